#pragma once
// The "Plumeris Setup" main dialog: one page at a time above the Next and
// Cancel buttons. Controls are named after their resource ids ("1000", "IDOK").
#include "setup/Install.h"

#include <QDialog>
#include <QPointer>
#include <string>

class QLabel;
class QPushButton;

class TSetupDialog : public QDialog {
    Q_OBJECT
  public:
    // state carries the folders and the installer's seams; its
    // InstallFolder and ProgramsFolder are the defaults shown and used.
    explicit TSetupDialog(TSetupState state, QWidget* parent = nullptr);

    TSetupState& State() { return state_; }
    QWidget* CurrentPage() const { return page_; }

    // Shows a visible title at the place of the hidden anchor control of the current page.
    QLabel* AddPageTitle(int anchorId, const QString& text);
    // The folder picker (plat::BrowseForFolder) preselecting the folder edit's text;
    // "" when cancelled.
    std::string ChooseInstallFolder(QWidget* owner);

    // Closing is refused while the files are being copied, so the dialog never
    // ends under a running installation.
    void reject() override;

  private slots:
    void OnNext();
    void OnBrowse();

  private:
    void showPage(QWidget* page);
    QWidget* makeWelcomePage();
    QWidget* makeLicencePage();
    QWidget* makeDirectoryPage();
    QWidget* makeFinishedPage();
    QWidget* makePageBase(const char* id);
    QLabel* addAnchor(QWidget* page, int id, int x, int y);
    QLabel* addText(QWidget* page, const QString& text, int x, int y, int w, int h);

    TSetupState state_;
    QPointer<QWidget> page_;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool installing_ = false;
};
