#pragma once
// TCBListener: tells the main window when the clipboard changes, so an address the user
// copies can be offered as a new site. Never shown. Joining (SetListening on) reports the
// clipboard at once, as a change, so an address already there is offered too.
//
// Window thread only.
#include <QObject>
#include <functional>
#include <optional>
#include <string>

class TCBListener : public QObject {
  public:
    using TClipboardEvent = std::function<void(TCBListener* sender)>;

    explicit TCBListener(QObject* parent = nullptr);
    ~TCBListener() override;  // leaves

    void SetListening(bool on);
    bool Listening() const { return listening_; }
    // The clipboard's text (empty when there is none).
    std::string GetClipboardText() const;
    void SetOnClipboardChange(TClipboardEvent handler) { onChange_ = std::move(handler); }

  private:
    void changed();

    TClipboardEvent onChange_;
    QMetaObject::Connection connection_;
    bool listening_ = false;
};

// The clipboard test: the address a copied text leaves pending, or none. Only the first
// line counts, without blanks at its ends; a line longer than kMaxAddressLength or one
// holding control characters is no address. "http://" (any letter case) is dropped; a
// text starting "www." is taken whole; anything else leaves nothing.
std::optional<std::string> CopiedAddress(const std::string& text);
