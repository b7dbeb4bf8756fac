/*
 * Runs a re-parse, repair, new-file search or folder import of a site behind a modal progress
 * window. The public entries all go through Execute, which makes a TReProcess for the call, and
 * the run reports back through ShowPhase and ShowProgress. Those pump messages, so a Cancel click
 * can arrive in mid-run; it only sets the dialog result, which ShowProgress passes on to the run.
 * running_ refuses a second run and keeps the window open until the work is over.
 */
#include "vantrel/ui/windows/ReParseForm.h"

#include "vantrel/ui/common/FormHelpers.h"

#include "platform/core/Text.h"
#include "platform/ui/core/IdleEvent.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/store/Site.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const char* const kNewFilesText =
    "I found new files on the site waiting to be downloaded.  Use update to fetch them.";
// The import's own wording, as users have always seen it.
const char* const kNewFilesImportText =
    "I found new files on the site waiting to be doanloaded.  Use update to fetch them.";

}  // namespace

TReParse::TReParse(QWidget* parent) : QDialog(parent) {
    setObjectName("ReParse");
    setWindowTitle("Re-Parse Site");
    SetDialogBorder(*this, false);
    setSizeGripEnabled(false);

    Prompt = PlainLabel(new QLabel("Re-Parsing", this));
    Prompt->setObjectName("Prompt");
    SiteName = PlainLabel(new QLabel(this));
    SiteName->setObjectName("SiteName");
    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Cancel = new QPushButton("Cancel", this);
    Cancel->setObjectName("Cancel");
    Cancel->setDefault(true);
    Cancel->setAutoDefault(true);
    connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Prompt);
    layout->addWidget(SiteName);
    layout->addWidget(Progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Cancel);
    buttons->addStretch();
    layout->addLayout(buttons);
    setFixedWidth(360);
    adjustSize();
}

TReParse::~TReParse() = default;

bool TReParse::ReParseSite(TSite& site) { return Execute(site, Entry::ReParse); }
bool TReParse::RepairSite(TSite& site) { return Execute(site, Entry::Repair); }
bool TReParse::FindNewFiles(TSite& site) { return Execute(site, Entry::FindNew); }
bool TReParse::ImportFolder(TSite& site) { return Execute(site, Entry::Import); }

bool TReParse::Execute(TSite& site, Entry entry) {
    if (running_) return false;
    // Indexed by the Entry value, so the order must match the enum: ReParse, Repair, FindNew,
    // Import.
    static const char* const captions[] = {"Re-Parsing Site", "Repairing Site", "Finding new files",
                                           "Importing"};
    setWindowTitle(captions[static_cast<int>(entry)]);
    SiteName->setText(plat::ToQString(site.Name));
    Prompt->setText("Re-Parsing");
    Progress->setRange(0, 100);
    Progress->setValue(0);
    // Clears a cancel left from an earlier run, which the first ShowProgress would otherwise pass
    // to this one.
    setResult(0);

    run_ = std::make_unique<TReProcess>(this);
    running_ = true;
    // Also cleans up when the run throws; otherwise running_ would stay true and every later call
    // be refused.
    struct Over {
        TReParse& w;
        ~Over() {
            w.running_ = false;
            w.run_.reset();
            w.hide();
        }
    } over{*this};

    setWindowModality(Qt::ApplicationModal);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    plat::ProcessMessages();

    switch (entry) {
    case Entry::ReParse: run_->ReParseSite(site); break;
    // Both do the same work; only the caption and the closing message differ.
    case Entry::Repair:
    case Entry::FindNew: run_->RepairSite(site); break;
    case Entry::Import: run_->ImportSite(site); break;
    }
    const bool found = run_->NewFiles > 0;
    // Must come before close() below, since closeEvent ignores a close while running_ is set.
    running_ = false;

    // A repair that finds nothing says Done, a search says so in words, and a re-parse says Done
    // whatever NewFiles holds.
    std::string message = "Done";
    if (entry == Entry::Repair && found) message = kNewFilesText;
    if (entry == Entry::FindNew) message = found ? kNewFilesText : "No new files were found.";
    if (entry == Entry::Import && found) message = kNewFilesImportText;
    plat::MessageDlg(message, plat::mtInformation, plat::mbOK, 0);
    close();
    return true;
}

void TReParse::CancelClick() {
    // The run looks at the result at its next progress report.
    setResult(plat::mrCancel);
}

void TReParse::ShowProgress(TReProcess& run) {
    // A range of 0 to 0 would turn the bar into a busy indicator, so a zero total becomes 1. Done
    // is capped because QProgressBar ignores values out of range: with Total 5 and Done 7 it shows
    // 5.
    Progress->setRange(0, run.Total > 0 ? run.Total : 1);
    Progress->setValue(std::min(run.Done, Progress->maximum()));
    // Pumped before the result is read, so a Cancel click handled here reaches the run in this
    // same call.
    plat::ProcessMessages();
    if (result() == plat::mrCancel) run.SetCancel(true);
}

void TReParse::ShowPhase(TReProcess& run) {
    Prompt->setText(TReProcess::PhaseText(run.Phase));
    plat::ProcessMessages();
}

void TReParse::ShowError(const std::string& text) { plat::MessageDlg(text, plat::mtError, plat::mbOK, 0); }

void TReParse::closeEvent(QCloseEvent* event) {
    if (running_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TReParse::reject() {
    // Escape presses Cancel, as the cancel button of the window.
    if (running_) {
        CancelClick();
        return;
    }
    QDialog::reject();
}
