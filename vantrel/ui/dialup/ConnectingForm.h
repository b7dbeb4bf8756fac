#pragma once
// The dial-up windows' shared half: IsDialUpConnected and TConnecting, the "Connecting"
// progress window that dials a phone-book entry with up to ten attempts, or reuses a
// connection that is already open.
//
// The dial-up component's events are bound only while an attempt is shown: a report that
// arrives later (a line that drops hours after the dial) reaches no window.
//
// Window thread only. Created once and reused; the component is the caller's and outlives
// the window. Each dial is logged to "ras.log" in the program folder unless the component
// logs elsewhere.
#include <QDialog>
#include <string>

class QLabel;
class QPushButton;

namespace plat {
class TRAS;
}

// Refreshes the component's list of open connections; true when it holds one.
bool IsDialUpConnected(plat::TRAS& ras);

class TConnecting : public QDialog {
    Q_OBJECT

  public:
    explicit TConnecting(plat::TRAS& ras, QWidget* parent = nullptr);
    ~TConnecting() override;

    enum : int { crConnected = 0, crCancelled = 1, crFailed = 2, crDial = -1 };
    static constexpr int MaxAttempts = 10;

    // No questions and no message boxes while reusing or dialling.
    bool Silent = false;
    // Dialled instead of the entry's own number when not empty.
    std::string PhoneNumber;

    std::string EntryName;    // the entry being dialled
    int Result = crFailed;    // of the last dial
    int Attempt = 0;          // the current attempt, from 1
    std::string FailureText;  // the component's status text at the last failure

    // Dials entry (after trying an open connection when checkExisting); 0, 1 or 2.
    // While a dial is showing, a second call waits for it and returns its result.
    int Dial(const std::string& entry, bool checkExisting);
    // 0 an open connection is used, 1 cancelled, 2 failed, -1 nothing open: dial.
    int UseExistingConnection(const std::string& entry);

    void CancelClick();
    plat::TRAS& Ras() { return ras_; }

    QLabel* Connection;
    QLabel* LabAttempt;
    QLabel* Status;
    QPushButton* Cancel;

  protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

  private:
    void startAttempt();
    void bindEvents();
    void unbindEvents();
    void finish(int result, int modalResult);
    void failed(const std::string& text);

    plat::TRAS& ras_;
    bool attemptOpen_ = false;  // an attempt is shown and its events are bound
};
