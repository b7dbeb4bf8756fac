/*
 * Builds the tabbed options dialog and moves settings between it and the crawl engine.
 * RunOptionsDialog copies the engine's settings into plain page fields, runs the dialog modally,
 * and copies the fields back after OK. The pages follow one pattern: UpdateData moves values
 * between fields and controls, and EnableRule greys out what the current choices make pointless.
 * Fields must be filled before DoModal, because it loads them into the controls. OK asks the
 * tabbed pages in turn to accept their values, and the first refusal keeps the dialog open on that
 * page.
 */
#include "oskavel/ui/options/OptionsDlg.h"

#include "oskavel/engine/base/Base64Codec.h"
#include "oskavel/engine/base/Helpers.h"
#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/controls/WindowHelpers.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "oskavel/ui/options/OptionControls.h"
#include "platform/ui/core/UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The id given here is the number EnableControl later uses to find the control, so the two places
// must agree.
QCheckBox* Check(QWidget* parent, int id, const char* text) {
    return idNamed(new QCheckBox(text, parent), id);
}

// A maxLength of 0 leaves Qt's own limit in place, as for the sound file path.
QLineEdit* Edit(QWidget* parent, int id, int maxLength) {
    auto* e = idNamed(new QLineEdit(parent), id);
    if (maxLength > 0) e->setMaxLength(maxLength);
    return e;
}

QPushButton* Button(QWidget* parent, int id, const char* text) {
    return idNamed(new QPushButton(text, parent), id);
}

// The row has no parent yet; the addLayout call it is passed to takes it over.
QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* w : widgets) row->addWidget(w);
    return row;
}

int Ticked(const QCheckBox* c) { return c->isChecked() ? 1 : 0; }
void SetTicked(QCheckBox* c, int v) { c->setChecked(v != 0); }

// Gives 1 or 0 rather than the masked value, because the pages compare with 1: flags 12 and bit 8
// give 1, not 8, and the GetRight page needs m_folder == 1 to choose its second radio button.
int Bit(std::uint32_t flags, std::uint32_t bit) { return (flags & bit) != 0 ? 1 : 0; }
// Changes the named bit and leaves the others alone: flags 5 with bit 4 switched off become 1.
void PutBit(std::uint32_t& flags, std::uint32_t bit, int on) {
    if (on)
        flags |= bit;
    else
        flags &= ~bit;
}

// Joins name and password before encoding, so a token belongs to the name it was made with. That
// is why a changed name cannot go on using the old one.
std::string Token(const std::string& user, const std::string& password) {
    CBase64Codec codec;
    return codec.Encode(user + ":" + password);
}

}  // namespace

// ---- COptionsPage

COptionsPage::COptionsPage(int dialogId, const QString& title, QWidget* parent)
    : QWidget(parent), m_title(title) {
    // The page's dialog number serves both as its object name and as its help topic.
    setObjectName(QString::number(dialogId));
    SetHelpId(this, static_cast<unsigned>(dialogId));
}

// findChild searches the whole tree below the page, so it also reaches the Security buttons, which
// their layouts move into group boxes. An id without a control is passed over silently.
void COptionsPage::EnableControl(int id, bool enable) {
    if (QWidget* w = findChild<QWidget*>(QString::number(id))) w->setEnabled(enable);
}

// ---- General

CGeneralPage::CGeneralPage(QWidget* parent) : COptionsPage(151, "General", parent) {
    auto* layout = new QVBoxLayout(this);
    m_disconnectCheck = Check(this, 1038, "&Automatically disconnect modem after session ends");
    m_dialCheck = Check(this, 1039, "&Intelligent Modem Dial");
    m_agentEdit = Edit(this, 1043, 128);
    auto* agentButton = Button(this, 1045, "&Predefined browser user-agent strings...");
    m_logEdit = Edit(this, 1050, 279);
    auto* logButton = Button(this, 1051, "&...");
    m_infoCheck = Check(this, 1016, "&Show non-fatal/information log entries");
    layout->addWidget(m_disconnectCheck);
    layout->addWidget(m_dialCheck);
    layout->addWidget(BuddyLabel("&User-Agent String:", m_agentEdit));
    layout->addWidget(m_agentEdit);
    layout->addWidget(agentButton);
    layout->addWidget(BuddyLabel("&Log File:", m_logEdit));
    layout->addLayout(Row({m_logEdit, logButton}));
    layout->addWidget(m_infoCheck);
    layout->addStretch();

    // Connected to clicked, which setChecked does not emit, so loading the controls from the
    // fields does not start the rule halfway through.
    connect(m_dialCheck, &QCheckBox::clicked, this, [this] { EnableRule(); });
    connect(agentButton, &QPushButton::clicked, this, [this] {
        CUserAgentDlg dlg(this);
        // A cancelled chooser leaves the typed agent string as it was.
        if (dlg.exec() == QDialog::Accepted) m_agentEdit->setText(Q(dlg.m_agent));
    });
    connect(logButton, &QPushButton::clicked, this, [this] {
        std::string folder;
        if (!BrowseForFolder(this, LoadResString(kStrBrowseLogFolder), folder)) return;
        // The test for an empty string must come first, since back() on one is undefined. A folder
        // "/home/logs" gives "/home/logs/oskavel.log", and one already ending in "/" gets no
        // second slash.
        if (folder.empty() || folder.back() != '/') folder += '/';
        m_logEdit->setText(Q(folder + "oskavel.log"));
    });
}

void CGeneralPage::OnInitDialog() {
    // Must run before EnableRule, which begins by reading the controls back into the fields. The
    // other way round, the still empty controls would wipe out the values loaded from the engine.
    UpdateData(false);
    EnableRule();
}

bool CGeneralPage::UpdateData(bool save) {
    if (save) {
        m_disconnect = Ticked(m_disconnectCheck);
        m_dial = Ticked(m_dialCheck);
        m_userAgent = S(m_agentEdit->text());
        m_logFile = S(m_logEdit->text());
        m_information = Ticked(m_infoCheck);
    } else {
        SetTicked(m_disconnectCheck, m_disconnect);
        SetTicked(m_dialCheck, m_dial);
        m_agentEdit->setText(Q(m_userAgent));
        m_logEdit->setText(Q(m_logFile));
        SetTicked(m_infoCheck, m_information);
    }
    return true;
}

void CGeneralPage::EnableRule() {
    UpdateData(true);
    // Bit 0 of the host's answer stands for a usable modem: 3 enables the dial box, 2 does not.
    // Without a host function it stays disabled.
    const bool modem = m_connectedState && (m_connectedState() & 1u) != 0;
    EnableControl(1039, modem);
    // Disconnecting depends on dialling being ticked as well. Disabling a box does not untick it,
    // so its value still goes back to the engine on OK.
    EnableControl(1038, modem && m_dial);
}

// ---- Save

CSavePage::CSavePage(QWidget* parent) : COptionsPage(105, "Save", parent) {
    auto* layout = new QVBoxLayout(this);
    m_types = idNamed(new CFileTypeCheckList(this), 1000);
    m_saveCheck = Check(this, 1010, "&Save downloaded sites in:");
    m_folderEdit = Edit(this, 1014, 300);
    auto* folderButton = Button(this, 1015, "&...");
    m_fullPathsCheck = Check(this, 1009, "Generate full paths");
    m_resumeCheck = Check(this, 1017, "&Resume partially downloaded local files");
    m_allTypesCheck = Check(this, 1023, "Save &All Types");
    m_adjustCheck = Check(this, 1027, "Adjust HTML for local &browsing");
    m_stripCheck = Check(this, 1028, "Strip &HTML tags");
    m_cacheCheck = Check(this, 1040, "Save pages to Internet &Explorer cache");
    m_localCheck = Check(this, 1149, "Use &local file if posslble");
    layout->addWidget(m_saveCheck);
    layout->addLayout(Row({m_folderEdit, folderButton}));
    layout->addWidget(m_fullPathsCheck);
    layout->addWidget(m_resumeCheck);
    layout->addWidget(m_adjustCheck);
    layout->addWidget(m_stripCheck);
    layout->addWidget(m_cacheCheck);
    layout->addWidget(m_localCheck);
    layout->addWidget(m_allTypesCheck);
    layout->addWidget(BuddyLabel("File &Types to save:", m_types));
    layout->addWidget(m_types);

    // These boxes re-run the rule when clicked. The remaining ones decide nothing about other
    // controls and are read when UpdateData next saves.
    for (QCheckBox* c : {m_saveCheck, m_allTypesCheck, m_adjustCheck, m_stripCheck, m_resumeCheck})
        connect(c, &QCheckBox::clicked, this, [this] { EnableRule(); });
    connect(folderButton, &QPushButton::clicked, this, [this] {
        // The current text goes in as the picker's folder value, and the edit changes only when
        // the picker succeeds.
        std::string folder = S(m_folderEdit->text());
        if (BrowseForFolder(this, LoadResString(kStrBrowseSaveFolder), folder))
            m_folderEdit->setText(Q(folder));
    });
}

void CSavePage::OnInitDialog() {
    UpdateData(false);
    EnableRule();
    // Ticks the types found in m_checked, so that string must be set before the dialog starts;
    // CopyOptionsIn does this.
    m_types->Init();
}

bool CSavePage::UpdateData(bool save) {
    // The type list is not covered in either direction: Init fills it, and COptionsDlg::accept
    // calls its Collect before this method.
    if (save) {
        m_save = Ticked(m_saveCheck);
        m_saveFolder = S(m_folderEdit->text());
        m_fullPaths = Ticked(m_fullPathsCheck);
        m_resume = Ticked(m_resumeCheck);
        m_allTypes = Ticked(m_allTypesCheck);
        m_adjust = Ticked(m_adjustCheck);
        m_strip = Ticked(m_stripCheck);
        m_browserCache = Ticked(m_cacheCheck);
        m_localFile = Ticked(m_localCheck);
    } else {
        SetTicked(m_saveCheck, m_save);
        m_folderEdit->setText(Q(m_saveFolder));
        SetTicked(m_fullPathsCheck, m_fullPaths);
        SetTicked(m_resumeCheck, m_resume);
        SetTicked(m_allTypesCheck, m_allTypes);
        SetTicked(m_adjustCheck, m_adjust);
        SetTicked(m_stripCheck, m_strip);
        SetTicked(m_cacheCheck, m_browserCache);
        SetTicked(m_localCheck, m_localFile);
    }
    return true;
}

void CSavePage::EnableRule() {
    UpdateData(true);
    const bool save = m_save != 0;
    // Control 1149, the use of a local file, is missing from this list on purpose of the rule: it
    // stays enabled even when nothing is saved.
    for (int id : {1009, 1014, 1015, 1028, 1017, 1023, 1040}) EnableControl(id, save);
    // Adjusting links has no meaning once the tags are stripped. With saving and stripping both
    // ticked, 1028 stays enabled and 1027 is greyed out.
    EnableControl(1027, save && !m_strip);
    EnableControl(1000, save && !m_allTypes);
    // Writes back the values just read. This cannot start the rule again, because the check boxes
    // are connected through clicked and the folder edit is not connected to it.
    UpdateData(false);
}

// ---- Threads

CThreadsPage::CThreadsPage(QWidget* parent) : COptionsPage(106, "Threads", parent) {
    auto* layout = new QVBoxLayout(this);
    m_timeCheck = Check(this, 1024, "Maximum Total Download T&ime:");
    m_unitCombo = idNamed(new QComboBox(this), 1041);
    // Added before the handler below is connected, because the first item becomes current at once
    // and would trigger it. The two texts also act as keys: m_unit is compared with "Mins" here
    // and in CopyOptionsOut, so changing a caption means changing those tests.
    m_unitCombo->addItems({"Mins", "Secs"});
    // The starting range suits "Mins", the item a new combo box shows first.
    m_timeField = MakeSpinField(this, 1004, 1006, 1, 120);
    m_threadsField = MakeSpinField(this, 1019, 1020, 1, 30);
    m_delayField = MakeSpinField(this, 1032, 1034, 0, 360);
    m_soundCheck = Check(this, 1113, "Play sound");
    m_restoreCheck = Check(this, 1114, "Restore window (if minimized)");
    m_soundEdit = Edit(this, 1115, 0);
    auto* soundButton = Button(this, 1116, "&...");
    m_finishCheck = Check(this, 1143, "Allow current files to finish if user manually aborts download");
    layout->addLayout(Row({m_timeCheck, m_timeField.edit, m_timeField.spin, m_unitCombo}));
    layout->addLayout(Row({BuddyLabel("Maximum number of &Threads:", m_threadsField.edit),
                           m_threadsField.edit, m_threadsField.spin}));
    layout->addLayout(Row({BuddyLabel("Inter-object &delay (single thread only):", m_delayField.edit),
                           m_delayField.edit, m_delayField.spin, new QLabel("seconds", this)}));
    layout->addWidget(m_soundCheck);
    layout->addWidget(m_restoreCheck);
    layout->addLayout(Row({BuddyLabel("&Sound File:", m_soundEdit), m_soundEdit, soundButton}));
    layout->addWidget(m_finishCheck);
    layout->addStretch();

    for (QCheckBox* c : {m_timeCheck, m_soundCheck, m_restoreCheck})
        connect(c, &QCheckBox::clicked, this, [this] { EnableRule(); });
    connect(m_threadsField.edit, &QLineEdit::textChanged, this, [this] {
        // While m_loading is set, numbers written by code do not run the rule; OnInitDialog clears
        // it after the first fill.
        if (!m_loading) EnableRule();
    });
    connect(m_unitCombo, &QComboBox::currentTextChanged, this, [this](const QString& unit) {
        // The time stays what it was in the other unit; the spin's new range must not cut
        // the number first (1830 seconds would become 120).
        const bool minutes = unit == "Mins";
        bool ok = false;
        const int shown = m_timeField.edit->text().trimmed().toInt(&ok);
        {
            // Narrowing the range may change the spin's value; blocking its signals keeps that
            // change from reaching listeners before the conversion is done.
            QSignalBlocker block(m_timeField.spin);
            m_timeField.SetRange(1, minutes ? 120 : 7200);
        }
        // Text that is not a whole number is left for the user to correct; only the range has
        // changed by now.
        if (!ok) return;
        long converted = 0;
        if (minutes) {
            // Rounds to the nearest minute and gives at least 1: 90 seconds become 2 minutes, and
            // 20 seconds become 1 instead of 0.
            converted = std::clamp<long>(std::lround(shown / 60.0), 1, 120);
            // Remembers both sides of the rounding. After 90 seconds became 2 minutes, switching
            // back with the 2 untouched restores 90 rather than 120; if the user typed 3
            // meanwhile, the result is 180.
            m_secondsBeforeMinutes = shown;
            m_minutesFromSeconds = static_cast<int>(converted);
        } else if (shown == m_minutesFromSeconds && m_secondsBeforeMinutes > 0) {
            // Only the unit changed there and back: the time is what it was.
            converted = m_secondsBeforeMinutes;
        } else {
            converted = static_cast<long>(shown) * 60;
        }
        // Keeps the result in the new unit's range, so 150 typed as minutes turns into 7200
        // seconds, not 9000.
        m_timeField.SetValue(static_cast<int>(std::clamp<long>(converted, 1, minutes ? 120 : 7200)));
    });
    connect(soundButton, &QPushButton::clicked, this, [this] {
        plat::FileDialogRequest request;
        request.defaultExt = "wav";
        request.filter = "Sound Files (*.wav)";
        request.fileName = S(m_soundEdit->text());
        std::string path = plat::Ui().OpenFileName(request);
        // An empty path means no file was picked, and the old one stays.
        if (!path.empty()) m_soundEdit->setText(Q(path));
    });
}

void CThreadsPage::OnInitDialog() {
    UpdateData(false);
    m_loading = false;
    EnableRule();
}

bool CThreadsPage::UpdateData(bool save) {
    if (save) {
        m_timeLimit = Ticked(m_timeCheck);
        // Read before the time, because the unit decides the upper limit: 120 minutes or 7200
        // seconds, which are the same span.
        m_unit = S(m_unitCombo->currentText());
        // A refused number ends the save at once. Fields above it already hold new values and
        // those below keep their old ones, which does no harm to the engine because accept then
        // leaves the dialog open.
        if (!ReadIntField(this, m_timeField.edit, 1, m_unit == "Mins" ? 120 : 7200, m_time)) return false;
        if (!ReadIntField(this, m_threadsField.edit, 1, 30, m_threads)) return false;
        if (!ReadIntField(this, m_delayField.edit, 0, 360, m_delay)) return false;
        m_sound = Ticked(m_soundCheck);
        m_restore = Ticked(m_restoreCheck);
        m_soundFile = S(m_soundEdit->text());
        m_letFinish = Ticked(m_finishCheck);
    } else {
        SetTicked(m_timeCheck, m_timeLimit);
        // Must come before the time. Choosing "Secs" runs the unit handler, which widens the range
        // to 7200 and converts whatever number is on show; the next line then puts the real value
        // in. In the reverse order a stored 90 seconds would be converted as if it were minutes.
        m_unitCombo->setCurrentText(Q(m_unit));
        m_timeField.SetValue(m_time);
        m_threadsField.SetValue(m_threads);
        m_delayField.SetValue(m_delay);
        SetTicked(m_soundCheck, m_sound);
        SetTicked(m_restoreCheck, m_restore);
        m_soundEdit->setText(Q(m_soundFile));
        SetTicked(m_finishCheck, m_letFinish);
    }
    return true;
}

void CThreadsPage::EnableRule() {
    // The rule reads the controls without the range checks, so a half-typed number does not
    // raise a message while the user types.
    const bool limit = m_timeCheck->isChecked();
    EnableControl(1004, limit);
    EnableControl(1006, limit);
    EnableControl(1041, limit);
    // The delay applies to a single thread, so its controls are enabled for "1", spaces around it
    // ignored, and disabled for "10" or an empty field.
    const bool single = m_threadsField.edit->text().trimmed() == "1";
    EnableControl(1032, single);
    EnableControl(1034, single);
    const bool sound = m_soundCheck->isChecked();
    EnableControl(1115, sound);
    EnableControl(1116, sound);
}

// ---- Security

CSecurityPage::CSecurityPage(QWidget* parent) : COptionsPage(153, "Security", parent) {
    auto* layout = new QVBoxLayout(this);
    m_proxyButton = Button(this, 1033, LoadResString(kStrSetProxyPassword).c_str());
    m_passwordButton = Button(this, 1031, LoadResString(kStrSetPassword).c_str());
    m_proxyUserEdit = Edit(this, 1029, 63);
    m_userEdit = Edit(this, 1025, 63);
    m_promptCheck = Check(this, 1035, "&Prompt for password if these aren't valid.");
    auto* proxyGroup = new QGroupBox("Proxy Authorisation", this);
    auto* proxyLayout = new QVBoxLayout(proxyGroup);
    proxyLayout->addLayout(Row({BuddyLabel("User&name:", m_proxyUserEdit), m_proxyUserEdit}));
    proxyLayout->addWidget(m_proxyButton);
    auto* netGroup = new QGroupBox("Internet Authorisation", this);
    auto* netLayout = new QVBoxLayout(netGroup);
    netLayout->addLayout(Row({BuddyLabel("&Username:", m_userEdit), m_userEdit}));
    netLayout->addWidget(m_passwordButton);
    layout->addWidget(proxyGroup);
    layout->addWidget(netGroup);
    layout->addWidget(m_promptCheck);
    layout->addStretch();

    // Both name edits share one rule, so typing in either one makes it read the two together.
    connect(m_userEdit, &QLineEdit::textChanged, this, [this] { EnableRule(); });
    connect(m_proxyUserEdit, &QLineEdit::textChanged, this, [this] { EnableRule(); });
    connect(m_passwordButton, &QPushButton::clicked, this, [this] {
        std::string password;
        // Cancelling keeps a password entered earlier in the same dialog.
        if (!askPassword(password)) return;
        m_password = password;
        EnableRule();
    });
    connect(m_proxyButton, &QPushButton::clicked, this, [this] {
        std::string password;
        if (!askPassword(password)) return;
        m_proxyPassword = password;
        EnableRule();
    });
}

// Returns true and fills password only after OK; on cancel the caller's string is not touched.
bool CSecurityPage::askPassword(std::string& password) {
    CPasswordDlg dlg(this);
    if (dlg.exec() != QDialog::Accepted) return false;
    password = dlg.m_password;
    return true;
}

void CSecurityPage::OnInitDialog() {
    UpdateData(false);
    EnableRule();
}

// Kept apart from UpdateData because EnableRule needs it at each keystroke, while UpdateData may
// open the password dialog.
void CSecurityPage::readControls() {
    m_proxyUsername = S(m_proxyUserEdit->text());
    m_username = S(m_userEdit->text());
    m_prompt = Ticked(m_promptCheck);
}

bool CSecurityPage::UpdateData(bool save) {
    if (save) {
        readControls();
        // The stored token holds the name it was made with: a new name needs its password.
        if (m_hasToken && !m_username.empty() && m_username != m_storedUsername && m_password.empty()) {
            if (!askPassword(m_password)) return false;
        }
        // The same test for the proxy name. If this prompt is cancelled after the first was
        // answered, the first password is kept and the next OK does not ask for it again.
        if (m_hasProxyToken && !m_proxyUsername.empty() && m_proxyUsername != m_storedProxyUsername &&
            m_proxyPassword.empty()) {
            if (!askPassword(m_proxyPassword)) return false;
        }
        // Brings the button captions in line with passwords just entered through the prompts.
        EnableRule();
    } else {
        // Each edit's change runs the rule, which would read the other edit before it is set.
        QSignalBlocker proxyBlock(m_proxyUserEdit);
        QSignalBlocker userBlock(m_userEdit);
        m_proxyUserEdit->setText(Q(m_proxyUsername));
        m_userEdit->setText(Q(m_username));
        SetTicked(m_promptCheck, m_prompt);
    }
    return true;
}

void CSecurityPage::EnableRule() {
    readControls();
    EnableControl(1031, !m_username.empty());
    EnableControl(1033, !m_proxyUsername.empty());
    // A password entered here is dropped as soon as its name becomes empty, even for a moment
    // while the user retypes the name; it must then be entered again.
    if (m_username.empty()) m_password.clear();
    if (m_proxyUsername.empty()) m_proxyPassword.clear();
    // The caption follows the password entered in this dialog, not the stored token. A user with a
    // stored token therefore still sees the "set" wording at first.
    m_passwordButton->setText(
        QString::fromStdString(LoadResString(m_password.empty() ? kStrSetPassword : kStrChangePassword)));
    m_proxyButton->setText(QString::fromStdString(
        LoadResString(m_proxyPassword.empty() ? kStrSetProxyPassword : kStrChangeProxyPassword)));
}

// ---- GetRight

CGetRightPage::CGetRightPage(QWidget* parent) : COptionsPage(219, "GetRight", parent) {
    auto* layout = new QVBoxLayout(this);
    // The address is escaped before it goes into the HTML attribute, so a quote or "&" in it
    // cannot break the link.
    auto* link =
        idNamed(new QLabel(QStringLiteral("<a href=\"%1\">GetRight</a>")
                               .arg(QString::fromStdString(LoadResString(kStrGetRightPage)).toHtmlEscaped()),
                           this),
                1159);
    link->setTextFormat(Qt::RichText);
    connect(link, &QLabel::linkActivated, this,
            [](const QString& url) { plat::ShellExecute("open", S(url)); });
    m_useCheck = Check(this, 1154, "Use GetRight to download files larger than");
    m_thresholdField = MakeSpinField(this, 1152, 1153, 10, 5000);
    m_siteRadio = idNamed(new QRadioButton("As part of the locally saved website", this), 1155);
    m_defaultRadio = idNamed(new QRadioButton("In GetRight's default download folder", this), 1156);
    layout->addWidget(link);
    layout->addLayout(
        Row({m_useCheck, m_thresholdField.edit, m_thresholdField.spin, new QLabel("Kb", this)}));
    layout->addWidget(m_siteRadio);
    layout->addWidget(m_defaultRadio);
    layout->addStretch();
    connect(m_useCheck, &QCheckBox::clicked, this, [this] { EnableRule(); });
    // The choice is stored at the click because EnableRule sets the radio buttons from m_folder.
    // Without this, ticking the check box would bring back the previous choice.
    for (QRadioButton* r : {m_siteRadio, m_defaultRadio})
        connect(r, &QRadioButton::clicked, this, [this] { m_folder = m_defaultRadio->isChecked() ? 1 : 0; });
}

void CGetRightPage::OnInitDialog() {
    UpdateData(false);
    EnableRule();
}

bool CGetRightPage::UpdateData(bool save) {
    if (save) {
        m_use = Ticked(m_useCheck);
        // On a refused size m_folder is not read here, but the click handler has already kept it
        // current.
        if (!ReadIntField(this, m_thresholdField.edit, 10, 5000, m_threshold)) return false;
        m_folder = m_defaultRadio->isChecked() ? 1 : 0;
    } else {
        SetTicked(m_useCheck, m_use);
        m_thresholdField.SetValue(m_threshold);
        m_siteRadio->setChecked(m_folder == 0);
        m_defaultRadio->setChecked(m_folder == 1);
    }
    return true;
}

void CGetRightPage::EnableRule() {
    // Reads the check box directly instead of calling UpdateData, which would range-check the size
    // and could refuse it on a mere click.
    m_use = Ticked(m_useCheck);
    m_siteRadio->setChecked(m_folder == 0);
    m_defaultRadio->setChecked(m_folder == 1);
    for (int id : {1152, 1153, 1155, 1156}) EnableControl(id, m_use != 0);
}

// ---- COptionsDlg

COptionsDlg::COptionsDlg(QWidget* parent, bool withGetRight) : QDialog(parent), m_withGetRight(withGetRight) {
    setObjectName("COptionsDlg");
    setWindowTitle(QString::fromStdString(LoadResString(kStrOptionsCaption)));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName("Pages");
    m_tabs->addTab(&m_generalPage, m_generalPage.Title());
    m_tabs->addTab(&m_savePage, m_savePage.Title());
    m_tabs->addTab(&m_threadsPage, m_threadsPage.Title());
    m_tabs->addTab(&m_securityPage, m_securityPage.Title());
    // Without the tab the page still exists as a member. CopyOptionsIn and CopyOptionsOut pass its
    // values through, so its flags survive an OK unchanged.
    if (m_withGetRight) m_tabs->addTab(&m_getRightPage, m_getRightPage.Title());
    layout->addWidget(m_tabs);
    QDialogButtonBox* box = AddOkCancel(this);
    // Help shows the topic of the page on show, as F1 does.
    QPushButton* help = box->addButton(QDialogButtonBox::Help);
    help->setObjectName("9");  // the dialog's Help button
    connect(box, &QDialogButtonBox::helpRequested, this, [this] {
        if (QWidget* page = m_tabs->currentWidget()) ContextHelp(page);
    });
}

COptionsDlg::~COptionsDlg() {
    // Runs after OK and Cancel alike, but not for a dialog that was never initialised, which would
    // store a meaningless tab. The index must be read before the pages are detached below, since
    // removing them changes it.
    if (m_initialised) WriteGeneralInt("Last Tab", static_cast<std::uint32_t>(m_tabs->currentIndex()));
    // The pages are members; take them out of the tab widget before it deletes its children.
    for (QWidget* page : std::initializer_list<QWidget*>{&m_generalPage, &m_savePage, &m_threadsPage,
                                                         &m_securityPage, &m_getRightPage})
        page->setParent(nullptr);
}

void COptionsDlg::InitPages() {
    // A second pass would load the fields over what the user has typed, so later calls do nothing.
    if (m_initialised) return;
    m_initialised = true;
    m_generalPage.OnInitDialog();
    m_savePage.OnInitDialog();
    m_threadsPage.OnInitDialog();
    m_securityPage.OnInitDialog();
    if (m_withGetRight) m_getRightPage.OnInitDialog();
    int last = static_cast<int>(ReadGeneralInt("Last Tab", 0));
    // The stored index may not fit this run: 4, the GetRight tab, is out of range when there are
    // four tabs, and the first page is shown instead.
    m_tabs->setCurrentIndex(last >= 0 && last < m_tabs->count() ? last : 0);
}

void COptionsDlg::accept() {
    for (int i = 0; i < m_tabs->count(); ++i) {
        // The cast relies on the tab widget holding nothing but COptionsPage objects; a plain
        // widget added as a tab would break it.
        auto* page = static_cast<COptionsPage*>(m_tabs->widget(i));
        // The ticks reach m_checked only here, and CopyOptionsOut stores that string. Collect
        // empties both lists first, so pressing OK again after a refusal does not double the
        // entries.
        if (page == &m_savePage) m_savePage.m_types->Collect();
        if (!page->UpdateData(true)) {
            // Shows the page that refused. QDialog::accept is not reached, so the result stays
            // open and the engine keeps its settings.
            m_tabs->setCurrentIndex(i);
            return;
        }
    }
    QDialog::accept();
}

int COptionsDlg::DoModal() {
    // Fills the controls before the window appears, so the page fields must be complete by this
    // call.
    InitPages();
    return exec();
}

// ---- the Options command

void CopyOptionsIn(COptionsDlg& dlg, const CCrawlEngine& engine) {
    // Works on a snapshot and sets fields only; the controls get these values later, in InitPages.
    const SettingsBlock s = engine.GetSettings();
    const std::uint32_t f = s.optionFlags;
    CGeneralPage& g = dlg.m_generalPage;
    g.m_disconnect = Bit(f, OptHangUp);
    g.m_dial = Bit(f, OptDial);
    g.m_information = Bit(f, OptLogDetails);
    g.m_userAgent = s.userAgent;
    g.m_logFile = s.logFile;

    CSavePage& sv = dlg.m_savePage;
    sv.m_save = Bit(f, OptSaveObjects);
    sv.m_fullPaths = Bit(f, OptKeepLayout);
    sv.m_resume = Bit(f, OptResume);
    sv.m_allTypes = Bit(f, OptSaveAllTypes);
    sv.m_adjust = Bit(f, OptRewriteLinks);
    sv.m_strip = Bit(f, OptStripTags);
    sv.m_browserCache = Bit(f, OptCacheWrite);
    sv.m_localFile = Bit(f, OptReadLocalCopy);
    sv.m_types->m_checked = s.saveFileTypes;
    // Shown and taken as this system writes paths: the folder picker fills in "/" paths, and a
    // "\" is an ordinary character of a folder name here.
    sv.m_saveFolder = s.saveDirectory;

    CThreadsPage& t = dlg.m_threadsPage;
    t.m_timeLimit = Bit(f, OptTimeLimit);
    t.m_sound = Bit(f, OptSound);
    t.m_restore = Bit(f, OptRestoreWindow);
    t.m_letFinish = Bit(f, OptGentleStop);
    t.m_soundFile = engine.GetSoundFile();
    // A profile or an old setting may hold what the fields do not take; shown within the
    // range, OK stores a value the page accepts instead of refusing one the user never typed.
    t.m_threads = std::clamp(s.threads, 1, 30);
    t.m_delay = std::clamp(s.objectDelay, 0, 360);
    // Whole minutes are shown as minutes and the rest as seconds: 1800 gives 30 "Mins", 90 gives
    // 90 "Secs". A stored 0 also passes this test and is shown as 1 minute, and 10800 is cut to
    // 120 minutes.
    if (s.maxTotalTime % 60 == 0) {
        t.m_time = std::clamp(s.maxTotalTime / 60, 1, 120);
        t.m_unit = "Mins";
    } else {
        t.m_time = std::clamp(s.maxTotalTime, 1, 7200);
        t.m_unit = "Secs";
    }

    CSecurityPage& sec = dlg.m_securityPage;
    sec.m_username = s.username;
    sec.m_proxyUsername = s.proxyUsername;
    sec.m_prompt = Bit(f, OptAskPassword);
    // The names as loaded are kept beside the editable ones, so a changed name can be told from an
    // untouched one when the page is saved and again in CopyOptionsOut.
    sec.m_storedUsername = s.username;
    sec.m_storedProxyUsername = s.proxyUsername;
    // The settings hold an encoded token rather than a password, so the page learns only whether
    // one exists and m_password starts without it.
    sec.m_hasToken = !s.password.empty();
    sec.m_hasProxyToken = !s.proxyPassword.empty();

    CGetRightPage& gr = dlg.m_getRightPage;
    gr.m_use = Bit(f, OptGetRight);
    gr.m_folder = Bit(f, OptGetRightFolder);
    gr.m_threshold = std::clamp(engine.GetGetRightThreshold(), 10, 5000);
}

void CopyOptionsOut(const COptionsDlg& dlg, CCrawlEngine& engine) {
    // Starts from the engine's current settings, so values and flag bits the dialog does not show
    // are carried over unchanged.
    SettingsBlock s = engine.GetSettings();
    std::uint32_t f = s.optionFlags;
    const CGeneralPage& g = dlg.m_generalPage;
    PutBit(f, OptHangUp, g.m_disconnect);
    PutBit(f, OptDial, g.m_dial);
    s.userAgent = g.m_userAgent;
    s.logFile = g.m_logFile;
    PutBit(f, OptLogDetails, g.m_information);

    const CThreadsPage& t = dlg.m_threadsPage;
    PutBit(f, OptSound, t.m_sound);
    PutBit(f, OptRestoreWindow, t.m_restore);
    PutBit(f, OptGentleStop, t.m_letFinish);

    const CSavePage& sv = dlg.m_savePage;
    s.saveDirectory = sv.m_saveFolder;
    s.saveFileTypes = sv.m_types->m_checked;
    PutBit(f, OptSaveObjects, sv.m_save);
    PutBit(f, OptKeepLayout, sv.m_fullPaths);
    PutBit(f, OptResume, sv.m_resume);
    PutBit(f, OptSaveAllTypes, sv.m_allTypes);
    PutBit(f, OptRewriteLinks, sv.m_adjust);
    PutBit(f, OptStripTags, sv.m_strip);
    PutBit(f, OptCacheWrite, sv.m_browserCache);
    PutBit(f, OptReadLocalCopy, sv.m_localFile);
    PutBit(f, OptTimeLimit, t.m_timeLimit);

    const CSecurityPage& sec = dlg.m_securityPage;
    s.username = sec.m_username;
    s.proxyUsername = sec.m_proxyUsername;
    PutBit(f, OptAskPassword, sec.m_prompt);
    // A new password makes a new token; a cleared name deletes its token, so no token is
    // left to be sent for a name that is gone.
    if (!sec.m_password.empty()) s.password = Token(sec.m_username, sec.m_password);
    // Covers a name changed from "ann" to "bob" with no password given: the token for "ann" is
    // removed instead of being kept under the new name.
    if (sec.m_username.empty() || (sec.m_password.empty() && sec.m_username != sec.m_storedUsername))
        s.password.clear();
    if (!sec.m_proxyPassword.empty()) s.proxyPassword = Token(sec.m_proxyUsername, sec.m_proxyPassword);
    if (sec.m_proxyUsername.empty() ||
        (sec.m_proxyPassword.empty() && sec.m_proxyUsername != sec.m_storedProxyUsername))
        s.proxyPassword.clear();

    const CGetRightPage& gr = dlg.m_getRightPage;
    PutBit(f, OptGetRight, gr.m_use);
    PutBit(f, OptGetRightFolder, gr.m_folder);

    s.threads = t.m_threads;
    s.objectDelay = t.m_delay;
    // The engine's limit is in seconds, so 2 "Mins" are stored as 120.
    s.maxTotalTime = t.m_unit == "Mins" ? t.m_time * 60 : t.m_time;
    // The flags were gathered in a local copy and must be put back before SetSettings, or the
    // changes to the check boxes would be lost.
    s.optionFlags = f;
    engine.SetSettings(s);
    engine.SetSoundFile(t.m_soundFile);
    engine.SetGetRightThreshold(gr.m_threshold);
}

bool RunOptionsDialog(QWidget* frame, CCrawlEngine& engine, const COptionsHost& host) {
    // The host's functions are optional; an unset one counts as not installed and hides the
    // GetRight tab.
    const bool getRight = host.isGetRightInstalled && host.isGetRightInstalled();
    COptionsDlg dlg(frame, getRight);
    // Needed before DoModal, because the General page calls it while the dialog is being
    // initialised.
    dlg.m_generalPage.m_connectedState = host.connectedState;
    CopyOptionsIn(dlg, engine);
    // Cancel leaves the engine's settings alone; only the last tab is still remembered, by the
    // dialog's destructor.
    if (dlg.DoModal() != QDialog::Accepted) return false;
    CopyOptionsOut(dlg, engine);
    // Comes after CopyOptionsOut, so the host saves with the new values already in the engine.
    if (host.saveSettings) host.saveSettings();
    // The log is reopened under the path the engine now reports; an empty path turns the log file
    // off.
    const std::string logFile = engine.GetLogFile();
    if (!logFile.empty())
        OpenLogFile(logFile);
    else
        CloseLogFile();
    SetLogInformationLines(engine.TestOption(OptLogDetails));
    return true;
}
