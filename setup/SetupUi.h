#pragma once
// What the wizard asks of the desktop: error boxes and the folder picker.
// Tests replace it with a scripted one so no modal window ever blocks them.
#include <string>

class QWidget;

class TSetupUi {
public:
    virtual ~TSetupUi() = default;
    // A message box owned by owner, titled "Error", with the error icon and an OK button.
    virtual void ErrorBox(QWidget* owner, const std::string& text) = 0;
    // The folder picker (folders only) opened on initial; "" when cancelled.
    virtual std::string BrowseForFolder(QWidget* owner, const std::string& title, const std::string& initial) = 0;
};

// The desktop's own boxes and picker.
TSetupUi& DesktopSetupUi();
