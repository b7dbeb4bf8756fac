#pragma once
// The smaller windows that the main window's commands open, each behind one entry point
// so the commands do not depend on how the window is built.
//
// Window thread only.
#include <cstdint>
#include <string>

class QWidget;
class TMainForm;
class TSiteWizardForm;

// The ticks of the delete dialog "DeleteConfirm" for a site.
struct TDeleteChoice {
    bool Site = true;           // "&Site details from the site list"
    bool Files = false;         // "&Files which have been stripped to your hard disk"
    bool FilesEnabled = false;  // the site's folder exists
};

// Runs the delete dialog for a site (category warning hidden) with the ticks of choice;
// true on OK, with the ticks as the user left them.
bool RunDeleteConfirm(QWidget* parent, TDeleteChoice& choice);

// The About box, modally.
void ShowAboutBox(QWidget* parent);

// The diagnostics form's box "Show all buttons".
bool ShowAllButtons();
void SetShowAllButtons(bool on);

// The address the running web browser shows; "" when there is none.
std::string BrowserShownAddress();

// Starts or stops listening to the clipboard for copied addresses.
void SetClipboardListening(TMainForm& form, bool on);

// Adds the sites of a multi-add (kind 0 favourites, 1 bookmarks, 2 text file, 3 HTML
// file) under treePath into folder, through the main window.
void AddSitesFromList(TMainForm& form, TSiteWizardForm& wizard, uint8_t kind, const std::string& treePath,
                      const std::string& folder, const std::string& fileName);
