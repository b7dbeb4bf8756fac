/*
 * Brings the window program up in a fixed order and takes it down in reverse. The dial-up
 * component comes first because the settings hook and the main window both get a raw pointer to
 * it. The program start follows, then the main window, which the single-instance manager, when
 * given, is pointed at.
 */
#include "vantrel/ui/main/ProgramMain.h"

#include "platform/core/Paths.h"
#include "platform/sys/Ras.h"
#include "vantrel/engine/store/Settings.h"
#include "vantrel/ui/main/AppMngr.h"
#include "vantrel/ui/main/MainForm.h"
#include "vantrel/ui/windows/WelcomeForm.h"

TProgramMain::TProgramMain(const TProgramStart& start, TAppMngr* appMngr) {
    ras_ = std::make_unique<plat::TRAS>(start.RasService);
    ras_->LogFileName = plat::ProgramFolder("vantrel") + "/ras.log";
    // The settings read the phone book (a first start with entries defaults to dial-up).
    Settings::PhoneBook = [ras = ras_.get()](std::vector<std::string>& entries) {
        ras->GetPhoneBookEntries();
        entries = ras->PhoneBook;
        return true;
    };
    // Must follow the hook above, or the settings would be read without a phone book.
    program_.Start(start.Program);
    TMainForm::TOptions options;
    options.CommandLine = start.CommandLine;
    options.Ras = ras_.get();
    options.RunWelcome = [before = start.BeforeWelcome](QWidget* owner) {
        TWelcome welcome(owner);
        if (before) before(welcome);
        welcome.Execute();
    };
    mainForm_ = std::make_unique<TMainForm>(options);
    if (appMngr) {
        appMngr->SetMainWindow(mainForm_.get());
        appMngr->OnParameters = [form = mainForm_.get()](QObject* sender, const std::vector<std::string>& p) {
            form->HandleParameters(sender, p);
        };
    }
}

TProgramMain::~TProgramMain() { End(); }

void TProgramMain::End() {
    if (ended_) return;
    ended_ = true;
    mainForm_->FormClose();
    mainForm_.reset();
    // The settings are saved once the main window has closed.
    program_.Stop();
    // The hook holds a raw pointer to ras_, which is destroyed after this, so it must not outlive
    // the object.
    Settings::PhoneBook = nullptr;
}
