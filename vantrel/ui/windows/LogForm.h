#pragma once
// The "Event Log" window of a TLog: a memo of the lines written while it is shown and a
// "Hide" button. It only listens to the engine's log; the file side is all in TLog.
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class TLog;

class TLogForm : public QWidget {
  public:
    // The log must outlive the form (the form detaches itself when destroyed).
    explicit TLogForm(TLog& log, QWidget* parent = nullptr);
    ~TLogForm() override;

    QPlainTextEdit* Lines() const { return lines_; }
    void Button1Click();

  private:
    TLog& log_;
    QWidget* panel1_;
    QPushButton* button1_;
    QPlainTextEdit* lines_;
};
