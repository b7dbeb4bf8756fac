/*
 * Finds a running browser among the top-level windows and asks it over DDE for its current
 * address. GetBrowserURL runs the whole path: FindBrowser picks the server name, one request is
 * made, and the reply is cut to its first field and checked. Without an initialized client it
 * stops at once.
 */
#include "vantrel/ui/intake/Grabber.h"

#include "platform/core/Text.h"
#include "vantrel/ui/intake/UrlShortcut.h"

TGrabber::TGrabber(plat::TDdeService& dde) : dde_(dde) { initialized_ = dde_.Initialize(); }

TGrabber::~TGrabber() {
    // Uninitialize pairs only with an Initialize that succeeded.
    if (initialized_) dde_.Uninitialize();
}

TGrabber::TBrowserKind TGrabber::FindBrowser() {
    for (const plat::TDdeWindow& w : dde_.TopLevelWindows()) {
        const std::string title = plat::LowerCase(w.Title.substr(0, kNameLength));
        const std::string cls = plat::LowerCase(w.ClassName.substr(0, kNameLength));
        if (cls == "ieframe") return bkExplorer;
        if (title.find("netscape") != std::string::npos) return bkNetscape;
    }
    return bkNone;
}

std::string TGrabber::GetBrowserURL() {
    if (!initialized_) return {};
    const TBrowserKind kind = FindBrowser();
    if (kind == bkNone) return {};
    auto conversation = dde_.Connect(kind == bkNetscape ? "NETSCAPE" : "IExplore", kTopic);
    if (!conversation) return {};
    std::string data;
    if (!conversation->Request(kItem, kTimeoutMs, data)) return {};
    // The reply is a zero-terminated text.
    data.resize(data.find('\0') == std::string::npos ? data.size() : data.find('\0'));
    std::string url = FirstQuotedField(data);
    // Another program's reply: an address no one could have typed is not taken.
    return IsAcceptableAddress(url) ? url : std::string();
}

std::string TGrabber::FirstQuotedField(const std::string& text) {
    if (text.size() <= 2) return {};
    // For the reply "abc","T" start is 1 and end is 4, so three characters come out: abc.
    const size_t start = text[0] == '"' ? 1 : 0;
    const size_t end = text.find('"', start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
