#pragma once
// The production UI services: real Qt dialogs, the desktop's opener, the system beep and,
// when built with Qt Multimedia, sound files.
// Install it once in a program's main: plat::SetUiServices(&services). Called from a
// worker thread, a dialog is shown on the window thread and the worker waits for it.
#include "platform/ui/core/UiServices.h"

#include <functional>
#include <memory>

class QObject;
class QUrl;

namespace plat {

// What ShellExecute opens for a target: web and mail addresses as they are, local paths
// (absolute, relative to the working folder, or file: addresses) as local files, the
// folder of a file for "explore". Refused, with why: other address kinds, and local
// programs or desktop launchers, since opening them would run them.
bool ShellTargetUrl(const std::string& verb, const std::string& target, QUrl& url, std::string& why);

class QtUiServices : public UiServices {
  public:
    TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons,
                            int helpContext) override;
    int MessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                   unsigned flags) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    std::string BrowseForFolder(const std::string& title, const std::string& initial) override;
    std::string OpenFileName(const FileDialogRequest& request) override;
    std::string SaveFileName(const FileDialogRequest& request) override;
    bool ShellExecute(const std::string& verb, const std::string& target) override;
    void ShowHelp(int helpContext) override;
    void Beep() override;
    // A ".wav" file through Qt Multimedia; the beep without it or when the file is missing.
    void PlaySound(const std::string& file) override;
    std::int64_t TickCount() override;

    QtUiServices();
    ~QtUiServices() override;

    // Where help requests go (the program's help window); until set they are logged.
    void SetHelpHandler(std::function<void(int)> handler) { help_ = std::move(handler); }

  private:
    std::function<void(int)> help_;
    std::unique_ptr<QObject> sound_;  // the sound playing, kept until the next one
};

}  // namespace plat
