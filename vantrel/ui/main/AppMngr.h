#pragma once
// The hidden application manager: keeps Vantrel to one running instance per program
// folder. A later start hands its parameters over and ends; the running instance comes
// to the front, goes to the task bar and passes the parameters on.
#include "platform/sys/OneInstance.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QWidget;

class TAppMngr : public QObject {
  public:
    using TParametersEvent = std::function<void(QObject* sender, const std::vector<std::string>& params)>;

    explicit TAppMngr(const std::string& folder, QObject* parent = nullptr);

    // Before any window: false when this start must end now (handed over, or an
    // instance that holds the files does not answer; the user was told).
    bool Check(const std::vector<std::string>& params);
    void SetMainWindow(QWidget* window) { main_ = window; }
    void OneInstance1InstanceStarted(const std::vector<std::string>& params);

    TParametersEvent OnParameters;
    plat::TOneInstance& OneInstance1() { return oneInstance_; }

  private:
    plat::TOneInstance oneInstance_;
    QPointer<QWidget> main_;
};
