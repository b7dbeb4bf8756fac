#pragma once
// One running instance per program folder. The first start takes a lock file and listens
// on a local socket beside it (user access only); a later start hands its parameters to
// that socket and ends before any window appears. When the running instance does not
// answer in time, a later start goes on only if the lock's owner is gone (a crashed
// instance); a live but silent owner means the later start must end, since two instances
// would share every file.
//
// Window thread only; the event fires from the event loop.
#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace plat {

class TOneInstance : public QObject {
  public:
    static constexpr int kMaxParams = 10;
    static constexpr int kMaxParamLength = 300;
    static constexpr int kWaitMs = 10000;

    enum class TOutcome {
        First,       // this is the running instance now
        HandedOver,  // the running instance took the parameters; end now
        OwnerBusy,   // an instance holds the lock but did not answer; end now
    };

    using TStartedEvent = std::function<void(const std::vector<std::string>& params)>;

    // folder: where the lock and the socket live (the program folder).
    explicit TOneInstance(const std::string& folder, QObject* parent = nullptr);
    ~TOneInstance() override;

    TOutcome Check(const std::vector<std::string>& params);

    // In the running instance, for each later start, with its parameters.
    TStartedEvent OnInstanceStarted;
    // Each of the two hand-over steps waits at most this long.
    int WaitMs = kWaitMs;

    // The first kMaxParams parameters, each cut to kMaxParamLength characters.
    static std::vector<std::string> CutParameters(const std::vector<std::string>& params);
    static std::string Encode(const std::vector<std::string>& params);
    // False while incomplete; a message beyond the limits is cut to them.
    static bool Decode(const std::string& data, std::vector<std::string>& params, bool& bad);

    const std::string& SocketPath() const { return socketPath_; }

  private:
    bool Listen();
    bool HandOver(const std::vector<std::string>& params);
    void Accept();

    std::string socketPath_;
    QLockFile lock_;
    QLocalServer* server_ = nullptr;
};

}  // namespace plat
