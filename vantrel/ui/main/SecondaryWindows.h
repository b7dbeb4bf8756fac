#pragma once
// The smaller windows that the main window's commands open, each behind one entry point
// so the commands do not depend on how the window is built.
//
// The windows live in one TSecondaryWindows that the main window makes at its creation
// and frees with itself; while none exists (a form tested on its own) each entry point
// makes the window it needs for the one call.
//
// Window thread only.
#include <cstdint>
#include <memory>
#include <string>

class QWidget;
class TAbout;
class TAddSite;
class TFilterEditorForm;
class TFilterTestForm;
class TOptions;
class TSupport;
class TDeleteConfirm;
class TMainForm;
class TNews;
class TPausedSites;
class TSecret;
class TSiteWizardForm;
class TV2Status;

class TSecondaryWindows {
  public:
    // owner: the main window (null: none); folder: the program folder of the status
    // window's lists and of "active.dat" ("" the program's own).
    explicit TSecondaryWindows(QWidget* owner = nullptr, const std::string& folder = {});
    ~TSecondaryWindows();
    TSecondaryWindows(const TSecondaryWindows&) = delete;
    TSecondaryWindows& operator=(const TSecondaryWindows&) = delete;

    // The one in use (the newest alive); null when none.
    static TSecondaryWindows* Current();

    std::unique_ptr<TPausedSites> PausedSites;  // reads "active.dat" when made
    std::unique_ptr<TNews> News;
    std::unique_ptr<TDeleteConfirm> DeleteConfirm;
    std::unique_ptr<TSecret> Secret;
    std::unique_ptr<TAbout> About;
    std::unique_ptr<TV2Status> Status;
    std::unique_ptr<TOptions> Options;
    std::unique_ptr<TFilterEditorForm> FilterEditor;
    std::unique_ptr<TFilterTestForm> FilterTest;
    // Made by the main window over its site list and tree.
    std::unique_ptr<TSupport> Support;
    // Made anew by every add command and kept; nothing shows it (the wizard adds).
    std::unique_ptr<TAddSite> AddSite;
};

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

// The diagnostics form's box "Don't delete temp files": site runs keep the rewritten
// pages' ".temp" files.
bool DontDeleteTempFiles();

// The diagnostics form's box "Show all buttons".
bool ShowAllButtons();
void SetShowAllButtons(bool on);

// The address the running web browser shows; "" when there is none.
std::string BrowserShownAddress();

// Starts or stops listening to the clipboard for copied addresses.
void SetClipboardListening(TMainForm& form, bool on);

// Adds the sites of a multi-add (kind 0 favourites, 1 bookmarks, 2 text file, 3 HTML
// file) under treePath into folder, through the main window. A file that cannot be read
// is reported in an error box; the sites added before stay.
void AddSitesFromList(TMainForm& form, TSiteWizardForm& wizard, uint8_t kind, const std::string& treePath,
                      const std::string& folder, const std::string& fileName);
