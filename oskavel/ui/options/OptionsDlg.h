#pragma once
// The Options sheet: pages General, Save, Threads, Security and (when GetRight is installed)
// GetRight, and RunOptionsDialog, the body of the main frame's Options command: it copies the
// engine's settings into the pages, runs the sheet, and on OK copies them back, builds the
// credential tokens, has the document write the settings and (re)opens the log file.
//
// Each page holds plain fields (copied in before the sheet runs) and moves them to and from
// its controls (UpdateData); on OK every page reads its controls back, and a value out of
// range keeps the sheet open on that page.
// Thread rules: window thread only, while no crawl runs.
#include "oskavel/ui/controls/DialogFields.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>

class CCrawlEngine;
class CFileTypeCheckList;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

class COptionsPage : public QWidget {
    Q_OBJECT
  public:
    COptionsPage(int dialogId, const QString& title, QWidget* parent = nullptr);
    // Fields to controls, then the enabling rule.
    virtual void OnInitDialog() = 0;
    // save: controls to fields, checked; false keeps the sheet open. !save: fields to controls.
    virtual bool UpdateData(bool save) = 0;
    // Enables or disables the page's control of that id when it exists.
    void EnableControl(int id, bool enable);
    QString Title() const { return m_title; }

  private:
    QString m_title;
};

class CGeneralPage : public COptionsPage {
    Q_OBJECT
  public:
    explicit CGeneralPage(QWidget* parent = nullptr);
    void OnInitDialog() override;
    bool UpdateData(bool save) override;
    void EnableRule();

    int m_disconnect = 0;
    int m_dial = 0;
    std::string m_userAgent;
    std::string m_logFile;
    int m_information = 0;
    // The system's connected-state flags (1: a modem connection).
    std::function<unsigned()> m_connectedState;

  private:
    QCheckBox* m_disconnectCheck;
    QCheckBox* m_dialCheck;
    QLineEdit* m_agentEdit;
    QLineEdit* m_logEdit;
    QCheckBox* m_infoCheck;
};

class CSavePage : public COptionsPage {
    Q_OBJECT
  public:
    explicit CSavePage(QWidget* parent = nullptr);
    void OnInitDialog() override;
    bool UpdateData(bool save) override;
    void EnableRule();

    CFileTypeCheckList* m_types;  // carries "Save File Types" as its checked list
    int m_save = 0;
    std::string m_saveFolder;
    int m_fullPaths = 0;
    int m_resume = 0;
    int m_allTypes = 0;
    int m_adjust = 0;
    int m_strip = 0;
    int m_browserCache = 0;
    int m_localFile = 0;

  private:
    QCheckBox* m_saveCheck;
    QLineEdit* m_folderEdit;
    QCheckBox* m_fullPathsCheck;
    QCheckBox* m_resumeCheck;
    QCheckBox* m_allTypesCheck;
    QCheckBox* m_adjustCheck;
    QCheckBox* m_stripCheck;
    QCheckBox* m_cacheCheck;
    QCheckBox* m_localCheck;
};

class CThreadsPage : public COptionsPage {
    Q_OBJECT
  public:
    explicit CThreadsPage(QWidget* parent = nullptr);
    void OnInitDialog() override;
    bool UpdateData(bool save) override;
    void EnableRule();

    int m_timeLimit = 1;
    std::string m_unit = "Mins";
    int m_time = 30;
    int m_threads = 2;
    int m_delay = 0;
    int m_sound = 0;
    int m_restore = 0;
    std::string m_soundFile;
    int m_letFinish = 0;

  private:
    bool m_loading = true;
    // The seconds shown before a switch to minutes, and the minutes they became: switching
    // back while those minutes stand gives the seconds again (-1: none).
    int m_secondsBeforeMinutes = -1;
    int m_minutesFromSeconds = -1;
    QCheckBox* m_timeCheck;
    QComboBox* m_unitCombo;
    CSpinField m_timeField;
    CSpinField m_threadsField;
    CSpinField m_delayField;
    QCheckBox* m_soundCheck;
    QCheckBox* m_restoreCheck;
    QLineEdit* m_soundEdit;
    QCheckBox* m_finishCheck;
};

class CSecurityPage : public COptionsPage {
    Q_OBJECT
  public:
    explicit CSecurityPage(QWidget* parent = nullptr);
    void OnInitDialog() override;
    bool UpdateData(bool save) override;
    void EnableRule();

    std::string m_proxyPassword;
    std::string m_password;
    std::string m_proxyUsername;
    std::string m_username;
    int m_prompt = 0;
    // The names the stored tokens were built with, and whether a token is stored: a token
    // must not stay paired with another name.
    std::string m_storedUsername;
    std::string m_storedProxyUsername;
    bool m_hasToken = false;
    bool m_hasProxyToken = false;

  private:
    bool askPassword(std::string& password);
    void readControls();
    QPushButton* m_proxyButton;
    QPushButton* m_passwordButton;
    QLineEdit* m_proxyUserEdit;
    QLineEdit* m_userEdit;
    QCheckBox* m_promptCheck;
};

class CGetRightPage : public COptionsPage {
    Q_OBJECT
  public:
    explicit CGetRightPage(QWidget* parent = nullptr);
    void OnInitDialog() override;
    bool UpdateData(bool save) override;
    void EnableRule();

    int m_use = 1;
    int m_threshold = 100;
    int m_folder = 0;  // 1: GetRight's default download folder

  private:
    QCheckBox* m_useCheck;
    CSpinField m_thresholdField;
    QRadioButton* m_siteRadio;
    QRadioButton* m_defaultRadio;
};

class COptionsDlg : public QDialog {
    Q_OBJECT
  public:
    COptionsDlg(QWidget* parent, bool withGetRight);
    ~COptionsDlg() override;
    // Initialises every page and shows the page of "General"/"Last Tab".
    void InitPages();
    void accept() override;
    int DoModal();

    CSavePage m_savePage;
    CGeneralPage m_generalPage;
    CThreadsPage m_threadsPage;
    CSecurityPage m_securityPage;
    CGetRightPage m_getRightPage;
    QTabWidget* m_tabs;

  private:
    bool m_withGetRight;
    bool m_initialised = false;
};

// What the Options command needs of the rest of the program.
struct COptionsHost {
    std::function<bool()> isGetRightInstalled;  // null: not installed
    std::function<unsigned()> connectedState;   // null: no modem connection
    std::function<void()> saveSettings;         // the document's SaveSettings
};

// Engine to pages, and pages to engine (with the credential tokens).
void CopyOptionsIn(COptionsDlg& dlg, const CCrawlEngine& engine);
void CopyOptionsOut(const COptionsDlg& dlg, CCrawlEngine& engine);
// The Options command; true when the user pressed OK.
bool RunOptionsDialog(QWidget* frame, CCrawlEngine& engine, const COptionsHost& host);
