#pragma once
// TStripLinksTest: a developer's window that runs the download controller's older page
// rewriter on one page without downloading anything, and shows the page before and after.
// The level in the form is handed to the rewriter of a temporary TTestDownload; the
// global dial protection level is never changed. A failure (a level outside 0 … 4, a file
// that cannot be read or written) is shown in the page "Parsed".
//
// Window thread only.
#include "vantrel/engine/run/Download.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

// A download controller that is never shown nor started: only its rewriter is used.
class TTestDownload : public TDownload {
  public:
    using TDownload::TDownload;
};

class TStripLinksTest : public QDialog {
    Q_OBJECT

  public:
    // Any absolute address serves as the tested page's own address.
    static constexpr const char* kTestPageAddress = "http://www.example.com/test/test.html";

    explicit TStripLinksTest(QWidget* parent = nullptr);

    // The defaults of a new test: Parse, the current level, the program folder's
    // "test/test.html" as input (the shipped sample copied there when missing) and
    // "test/done.html" as output.
    void Prepare();
    // Prepare, then show modally.
    int Execute();
    void GoClick();

    QRadioButton* Parse;
    QRadioButton* RadioButton2;
    QLineEdit* Level;
    QCheckBox* FromFile;
    QLineEdit* FromFileName;
    QLineEdit* OutputFile;
    QPushButton* Go;
    QTabWidget* PageControl1;
    QPlainTextEdit* TxtOriginal;
    QPlainTextEdit* TxtParsed;
    QPlainTextEdit* TxtPreParsed;
};
