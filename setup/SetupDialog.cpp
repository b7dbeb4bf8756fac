/*
 * Builds the installer's wizard window and moves it through four pages: welcome, licence,
 * destination folder and finished. OnNext is the state machine: state_.SetupPage picks the branch,
 * which shows the next page, relabels the Next button and stores the new number. showPage deletes
 * the old page, so page controls are looked up by object name on page_ when needed. On the folder
 * page OnNext takes the typed folder and runs InstallFiles to its end, with installing_ and
 * disabled buttons holding off a second start or a close. Titles go in only after showPage,
 * because AddPageTitle searches the current page.
 */
#include "setup/SetupDialog.h"

#include "platform/core/Text.h"
#include "platform/ui/core/UiServices.h"
#include "setup/Artwork.h"
#include "setup/PayloadTable.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

namespace {

// The dialog's layout in pixels (about 1.5 x 1.6 pixels per dialog unit).
constexpr int kWidth = 460, kHeight = 350;
// Pages stop at y 300 so they do not cover the controls the dialog itself owns: the separator at
// 304 and the buttons at 350 - 36 = 314.
constexpr int kPageHeight = 300;
// The picture ends at x 110, so text starts 12 pixels further on; 122 + 326 = 448 leaves the same
// 12 pixels on the right of the 460.
constexpr int kTextX = 122, kTextW = 326;

}  // namespace

TSetupDialog::TSetupDialog(TSetupState state, QWidget* parent) : QDialog(parent), state_(std::move(state)) {
    setObjectName("101");
    setWindowTitle("Plumeris Setup");
    setWindowIcon(SetupIcon());
    setFixedSize(kWidth, kHeight);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(8, kPageHeight + 4, kWidth - 16, 2);

    next_ = new QPushButton("&Next >", this);
    next_->setObjectName("IDOK");
    next_->setGeometry(kWidth - 190, kHeight - 36, 85, 26);
    next_->setDefault(true);
    cancel_ = new QPushButton("&Cancel", this);
    cancel_->setObjectName("IDCANCEL");
    cancel_->setGeometry(kWidth - 96, kHeight - 36, 85, 26);
    connect(next_, &QPushButton::clicked, this, &TSetupDialog::OnNext);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    state_.SetupPage = 0;
    showPage(makeWelcomePage());
    AddPageTitle(1009, "Welcome!");
}

QWidget* TSetupDialog::makePageBase(const char* id) {
    auto* page = new QWidget(this);
    page->setObjectName(id);
    page->setGeometry(0, 0, kWidth, kPageHeight);
    auto* picture = new QLabel(page);
    picture->setObjectName("111");
    picture->setGeometry(10, 10, 100, kPageHeight - 20);
    picture->setPixmap(SetupPicture(100, kPageHeight - 20));
    picture->setFrameShape(QFrame::Panel);
    picture->setFrameShadow(QFrame::Sunken);
    return page;
}

// Marks where AddPageTitle puts a title: the object name is the key and the top-left corner the
// position. The label itself stays hidden.
QLabel* TSetupDialog::addAnchor(QWidget* page, int id, int x, int y) {
    auto* anchor = new QLabel(page);
    anchor->setObjectName(QString::number(id));
    anchor->setGeometry(x, y, 10, 10);
    anchor->hide();
    return anchor;
}

// The height is fixed, so wrapped text that needs more than h pixels is cut off; longer wording
// needs a larger h.
QLabel* TSetupDialog::addText(QWidget* page, const QString& text, int x, int y, int w, int h) {
    auto* label = new QLabel(text, page);
    label->setGeometry(x, y, w, h);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QWidget* TSetupDialog::makeWelcomePage() {
    QWidget* page = makePageBase("105");
    addAnchor(page, 1009, kTextX, 14);
    addText(page,
            "This installation program will install Plumeris onto your computer.\n\nPress the Next button to "
            "start "
            "the installation. You can press the Cancel button now if you do not want to install Plumeris at "
            "this "
            "time.",
            kTextX, 50, kTextW, 150);
    return page;
}

QWidget* TSetupDialog::makeLicencePage() {
    QWidget* page = makePageBase("103");
    auto* edit = new QPlainTextEdit(page);
    edit->setObjectName("1003");
    edit->setGeometry(kTextX, 10, kTextW, kPageHeight - 20);
    edit->setReadOnly(true);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit->setPlainText(QString::fromUtf8(SetupLicenceText));
    return page;
}

// Leaves the folder edit empty; OnNext fills it once the page is current.
QWidget* TSetupDialog::makeDirectoryPage() {
    QWidget* page = makePageBase("104");
    addAnchor(page, 1010, kTextX, 14);
    addText(page, "Please select the directory where the Plumeris files are to be installed.", kTextX, 50,
            kTextW, 40);
    auto* group = new QGroupBox(page);
    group->setGeometry(kTextX, 110, kTextW, 60);
    auto* edit = new QLineEdit(group);
    edit->setObjectName("1000");
    edit->setGeometry(10, 22, kTextW - 110, 24);
    auto* browse = new QPushButton("&Browse", group);
    browse->setObjectName("1001");
    browse->setGeometry(kTextW - 92, 21, 82, 26);
    connect(browse, &QPushButton::clicked, this, &TSetupDialog::OnBrowse);
    return page;
}

// OnNext adds the four titles. Each anchor leaves room for a 20 pixel title above its text, as 8 +
// 20 = 28 does before the text at 30.
QWidget* TSetupDialog::makeFinishedPage() {
    QWidget* page = makePageBase("106");
    addAnchor(page, 1011, kTextX, 8);
    addText(page, "Plumeris has been successfully installed.", kTextX, 30, kTextW, 20);
    addAnchor(page, 1013, kTextX, 56);
    addText(page, "To run Plumeris, click on its icon in the Start Programs menu.", kTextX, 78, kTextW, 34);
    addAnchor(page, 1012, kTextX, 116);
    addText(
        page,
        "To remove Plumeris from your system, go to the Control Panel and double-click on \"Add/Remove "
        "Programs\".  Then double-click on \"Plumeris\".   Do not attempt to delete Plumeris's program files "
        "yourself!",
        kTextX, 138, kTextW, 84);
    addAnchor(page, 1014, kTextX, 226);
    addText(page, "Thank you for using Plumeris.\nPress the Finish button to exit this installation.", kTextX,
            248, kTextW, 44);
    return page;
}

// Takes a page that is already built, so for a moment both exist. page_ is null before the first
// page, where the delete does nothing.
void TSetupDialog::showPage(QWidget* page) {
    // One page window at a time: the old one goes before the new one shows.
    delete page_.data();
    page_ = page;
    page_->show();
}

// Returns nullptr when there is no page or the page has no such anchor. The title is a child of
// the page, so it is deleted with it.
QLabel* TSetupDialog::AddPageTitle(int anchorId, const QString& text) {
    if (!page_) return nullptr;
    auto* anchor = page_->findChild<QWidget*>(QString::number(anchorId));
    if (!anchor) return nullptr;
    auto* title = new QLabel(text, page_);
    title->setObjectName(QString("Title%1").arg(anchorId));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    title->setGeometry(QRect(anchor->mapTo(page_, QPoint(0, 0)), QSize(400, 20)));
    title->show();
    return title;
}

std::string TSetupDialog::ChooseInstallFolder(QWidget*) {
    std::string initial;
    if (page_)
        if (auto* edit = page_->findChild<QLineEdit*>("1000")) initial = plat::FromQString(edit->text());
    return plat::BrowseForFolder("Select a folder for \"Plumeris\" directory", initial);
}

// The name is looked for anywhere in the path: "/a/Tools" becomes "/a/Tools/Plumeris", "/" becomes
// "/Plumeris" without a doubled separator, and "/a/Plumeris Stuff" stays.
void TSetupDialog::OnBrowse() {
    std::string chosen = ChooseInstallFolder(this);
    if (chosen.empty()) return;
    // A folder already named for the product is taken as it is (exact case).
    if (chosen.find("Plumeris") == std::string::npos)
        chosen += chosen.back() == '/' ? "Plumeris" : "/Plumeris";
    if (auto* edit = page_ ? page_->findChild<QLineEdit*>("1000") : nullptr)
        edit->setText(plat::ToQString(chosen));
}

// Escape, the window's close button and Cancel all end up here, so this one test covers them
// during a copy.
void TSetupDialog::reject() {
    if (!installing_) QDialog::reject();
}

void TSetupDialog::OnNext() {
    switch (state_.SetupPage) {
    case 0:
        showPage(makeLicencePage());
        next_->setText("&Agree");
        state_.SetupPage = 1;
        break;
    case 1: {
        showPage(makeDirectoryPage());
        AddPageTitle(1010, "Select Destination Directory");
        next_->setText("&Next  >");
        if (auto* edit = page_->findChild<QLineEdit*>("1000"))
            edit->setText(plat::ToQString(state_.InstallFolder));
        state_.SetupPage = 2;
        break;
    }
    case 2: {
        auto* edit = page_ ? page_->findChild<QLineEdit*>("1000") : nullptr;
        // Read anew at each try, which also replaces a folder that an earlier try left in the
        // state with a trailing "/". A missing edit gives "", which is refused as an empty path.
        state_.InstallFolder = edit ? plat::FromQString(edit->text()) : std::string();

        auto* popup = new QDialog(this, Qt::Dialog);
        popup->setObjectName("112");
        popup->setWindowTitle("Copying");
        popup->setFixedSize(340, 20);
        auto* bar = new QProgressBar(popup);
        bar->setObjectName("1008");
        bar->setGeometry(0, 0, 340, 20);
        bar->setRange(0, static_cast<int>(kPayloadEntries.size()));
        bar->setValue(0);
        popup->move(mapToGlobal(QPoint((width() - 340) / 2, (height() - 20) / 2)));
        popup->show();
        state_.Progress = bar;
        next_->setEnabled(false);
        cancel_->setEnabled(false);

        installing_ = true;
        bool ok = InstallFiles(state_, this);
        installing_ = false;

        // Cleared before the popup is deleted, since the bar goes with it and the state would keep
        // a dangling pointer.
        state_.Progress = nullptr;
        delete popup;
        next_->setEnabled(true);
        if (!ok) {
            // Cancel comes back only after a failure; on the finished page it is still disabled.
            cancel_->setEnabled(true);
            return;  // the folder page stays for another try
        }
        showPage(makeFinishedPage());
        next_->setText("&Finish");
        AddPageTitle(1011, "Installation Completed!");
        AddPageTitle(1013, "Running Plumeris");
        AddPageTitle(1012, "Uninstalling Plumeris");
        AddPageTitle(1014, "Please see the on-line help for more information!");
        state_.SetupPage = 3;
        break;
    }
    default: accept(); break;
    }
}
