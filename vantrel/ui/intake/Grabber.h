#pragma once
// TGrabber: asks the running web browser for the address it shows, so a new site added
// without an address can start from it. Lives for one request; every failure (no client
// instance, no browser, no server, no reply in time) gives an empty address.
//
// Window thread only.
#include "platform/sys/Dde.h"

#include <string>

class TGrabber {
  public:
    enum TBrowserKind { bkNone = 0, bkNetscape = 1, bkExplorer = 2 };

    static constexpr const char* kTopic = "WWW_GetWindowInfo";
    static constexpr const char* kItem = "0xFFFFFFFF";
    static constexpr int kTimeoutMs = 1000;
    // Titles and class names are compared over this many characters.
    static constexpr size_t kNameLength = 200;

    // Uses the given exchange (not owned); by default the program's.
    explicit TGrabber(plat::TDdeService& dde = plat::DdeService());
    ~TGrabber();
    TGrabber(const TGrabber&) = delete;
    TGrabber& operator=(const TGrabber&) = delete;

    std::string GetBrowserURL();
    // The first top-level window that is a browser decides.
    TBrowserKind FindBrowser();
    // The first field of a browser's reply: without its opening quote, up to the next
    // quote or the end; a reply of 2 characters or fewer gives empty.
    static std::string FirstQuotedField(const std::string& text);

  private:
    plat::TDdeService& dde_;
    bool initialized_ = false;
};
