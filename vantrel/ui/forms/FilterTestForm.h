#pragma once
// TFilterTestForm: the "Test Filters" dialog. The user types an address, a MIME type and a
// size, and the form tells at once whether the site's filters would download such a file,
// without any network access. Every change of the three inputs evaluates again.
//
// Window thread only. The site is the opener's; the form only reads it (and prepares its
// filter list, as a download would).
#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class TSite;

class TFilterTestForm : public QDialog {
    Q_OBJECT

  public:
    explicit TFilterTestForm(QWidget* parent = nullptr);
    ~TFilterTestForm() override;

    // The site whose filters are tested; null: Evaluate does nothing. Evaluate is not
    // called here, the opener calls it after handing a site over.
    TSite* Site = nullptr;
    void SetSite(TSite* site) { Site = site; }

    // Shows the verdict of the site's filters in Output; a compile error of the site's
    // expression shows "Error: " and its message.
    void Evaluate();

    // Shows the dialog modally at the screen centre.
    int Execute();

    QPlainTextEdit* Note;
    QLineEdit* Address;
    QLineEdit* MimeType;
    QSpinBox* Size;
    QLabel* Output;
    QPushButton* Close;
};
