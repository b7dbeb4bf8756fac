#pragma once
// TReturnComboBox: the browser page's address box. An editable combo box that reports
// Enter (also inside a dialog, where Enter would otherwise press the default button) and
// a choice from its list as events. Its list is the owner's: typed text is never added
// on its own.
//
// Window thread only.
#include <QComboBox>

#include <functional>

class TReturnComboBox : public QComboBox {
    Q_OBJECT

  public:
    explicit TReturnComboBox(QWidget* parent = nullptr);

    std::function<void()> OnItemSelected;
    std::function<void()> OnReturn;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};
