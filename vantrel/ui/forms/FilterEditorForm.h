#pragma once
// TFilterEditorForm: the "Filter Editor" dialog that edits one URL filter rule. The site
// wizard makes one for every New and Edit of a rule.
//
// A value may not hold a quote character (the site file could not read it back): OK is
// refused with a message while it does. Cancel and the close box always close.
//
// Window thread only.
#include "vantrel/engine/crawl/EvalFilters.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFilterEditorForm : public QDialog {
    Q_OBJECT

  public:
    explicit TFilterEditorForm(QWidget* parent = nullptr);
    ~TFilterEditorForm() override;

    static constexpr int HelpContext = 2060;

    // Shows the dialog for a new Include rule on "Entire path" / "Equals"; the rule of the
    // controls on OK, null otherwise.
    std::unique_ptr<TFilterItem> NewFilter();
    // Shows the dialog with the rule's fields; on OK writes them back and returns true.
    bool ChangeFilter(TFilterItem& rule);

    void FieldChange();
    void HelpClick();
    void OkClick();
    void ControlsToFilter(TFilterItem& rule) const;
    void FilterToControls(const TFilterItem& rule);
    // The quote ban: false, after telling the user, while the value holds a quote.
    bool ValueAcceptable();

    // The rule field of a Field list position and back (-1 / false when out of range).
    static bool FieldOfPosition(int position, TFilterField& field);
    static int PositionOfField(TFilterField field);

    QRadioButton* KindIf;
    QRadioButton* KindIfNot;
    QRadioButton* KindRequired;
    QComboBox* Field;
    QComboBox* Match;
    QLineEdit* Value;
    QLabel* ValueText;
    QPushButton* OK;
    QPushButton* Cancel;
    QPushButton* Help;

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int showCentred();
};
