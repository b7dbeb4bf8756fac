#pragma once
// The client side of dynamic data exchange: the programs ask a running web browser for
// the address it shows. Two parts: the list of top-level windows (to tell which browser
// runs) and conversations with a service on a topic.
//
// This desktop has no such exchange, so the system form (SystemDdeService) lists no
// windows and connects to nothing; tests install a scripted service with SetDdeService.
//
// Window thread only.
#include <memory>
#include <string>
#include <vector>

namespace plat {

struct TDdeWindow {
    std::string Title;
    std::string ClassName;
};

class TDdeConversation {
  public:
    virtual ~TDdeConversation() = default;
    // A synchronous request of item in the text format; false when it fails or no reply
    // came within timeoutMs. data gets the reply's bytes as sent (a terminating zero and
    // whatever follows it included).
    virtual bool Request(const std::string& item, int timeoutMs, std::string& data) = 0;
};

class TDdeService {
  public:
    virtual ~TDdeService() = default;
    // A client instance for one request; false when none can be made.
    virtual bool Initialize() = 0;
    virtual void Uninitialize() = 0;
    // The top-level windows in the system's order (front to back).
    virtual std::vector<TDdeWindow> TopLevelWindows() = 0;
    // A conversation with the service on the topic; null when nobody answers.
    virtual std::unique_ptr<TDdeConversation> Connect(const std::string& service,
                                                      const std::string& topic) = 0;
};

// The system's form: an instance is made, but there are no windows and no servers.
TDdeService& SystemDdeService();
// The service in use: the system's unless one was set.
TDdeService& DdeService();
// Sets the service (not owned; null restores the system's); returns the previous one.
TDdeService* SetDdeService(TDdeService* service);

}  // namespace plat
