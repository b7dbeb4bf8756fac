/*
 * Checks how the address shown in a browser is fetched over DDE, with a scripted service in place
 * of the real one. TGrabber looks for a browser among the top-level windows, connects to its
 * service, requests the window's data and takes the first field of the reply. FakeDde notes
 * connects and requests in one list, so the tests can check their order, and its flags make single
 * stages fail. A failure at one of these stages is expected to give an empty address.
 */
#include "vantrel/ui/intake/Grabber.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct QuotedRow {
    const char* name;
    std::string reply;
    std::string field;
};

class FirstQuotedField : public ::testing::TestWithParam<QuotedRow> {};

TEST_P(FirstQuotedField, TakesTheFirstFieldWithoutItsQuotes) {
    EXPECT_EQ(TGrabber::FirstQuotedField(GetParam().reply), GetParam().field);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FirstQuotedField,
    ::testing::Values(QuotedRow{"QuotedThenMoreFields", R"("http://a.example/","A page","")",
                                "http://a.example/"},
                      QuotedRow{"NoQuotes", "http://a.example/", "http://a.example/"},
                      QuotedRow{"UnquotedFirstField", R"(http://a.example/,"A")", "http://a.example/,"},
                      QuotedRow{"OpenQuoteOnly", R"("http://a.example/)", "http://a.example/"},
                      QuotedRow{"TwoCharacters", "ab", ""}, QuotedRow{"TwoQuotes", R"("")", ""},
                      QuotedRow{"ThreeCharacters", R"("a")", "a"}, QuotedRow{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A scripted exchange: its windows, the services that answer, and what was asked.
class FakeDde : public plat::TDdeService {
  public:
    bool Initialize() override { return canInitialize; }
    void Uninitialize() override { ++uninitialized; }
    std::vector<plat::TDdeWindow> TopLevelWindows() override { return windows; }
    std::unique_ptr<plat::TDdeConversation> Connect(const std::string& service,
                                                    const std::string& topic) override {
        // Noted before the answer is decided, so a refused connect is listed too.
        asked.push_back(service + "|" + topic);
        if (!answers) return nullptr;
        // The conversation refers back to this object, which therefore has to outlive it.
        return std::make_unique<Conversation>(*this);
    }

    bool canInitialize = true;
    bool answers = true;
    bool replies = true;
    std::string reply;
    std::vector<plat::TDdeWindow> windows;
    std::vector<std::string> asked;
    int uninitialized = 0;

  private:
    struct Conversation : plat::TDdeConversation {
        explicit Conversation(FakeDde& o) : owner(o) {}
        bool Request(const std::string& item, int timeoutMs, std::string& data) override {
            owner.asked.push_back(item + "|" + std::to_string(timeoutMs));
            // The data is filled in even when the request is to fail, so the caller has to go by
            // the returned value.
            data = owner.reply;
            return owner.replies;
        }
        FakeDde& owner;
    };
};

TEST(Grabber, TheFirstBrowserInWindowOrderIsAskedAndItsReplysFirstFieldTaken) {
    FakeDde dde;
    dde.windows = {{"Notes", "editor"}, {"News - Netscape", "MozillaWindowClass"}, {"Home", "IEFrame"}};
    // The s suffix keeps the zero byte and the text after it in the string, so the reply carries
    // trailing garbage as a raw buffer might.
    dde.reply = "\"http://a.example/\",\"A\"\0garbage"s;
    {
        TGrabber grabber(dde);
        EXPECT_EQ(grabber.FindBrowser(), TGrabber::bkNetscape);
        EXPECT_EQ(grabber.GetBrowserURL(), "http://a.example/");
    }
    // One connect, then one request with a limit of 1000 ms; FindBrowser itself asks nothing.
    EXPECT_EQ(dde.asked, (std::vector<std::string>{"NETSCAPE|WWW_GetWindowInfo", "0xFFFFFFFF|1000"}));
    // Checked after the inner block, when the grabber is gone: the service is released once.
    EXPECT_EQ(dde.uninitialized, 1);

    dde.asked.clear();
    // With the windows in the other order, the other browser is asked.
    dde.windows = {{"Home", "IEFrame"}, {"News - Netscape", "x"}};
    EXPECT_EQ(TGrabber(dde).GetBrowserURL(), "http://a.example/");
    EXPECT_EQ(dde.asked.front(), "IExplore|WWW_GetWindowInfo");
}

struct FailureRow {
    const char* name;
    // A plain function pointer is enough, since the rows' lambdas capture nothing.
    void (*spoil)(FakeDde&);
};

class GrabberFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(GrabberFailure, GivesAnEmptyAddress) {
    FakeDde dde;
    dde.windows = {{"Netscape", "x"}};
    dde.reply = R"("http://a.example/")";
    // Starts from a browser window and a well-formed reply, then spoils one thing. A tab within
    // the address or a length of 3000 characters makes the result empty, not cleaned up or
    // shortened.
    GetParam().spoil(dde);
    EXPECT_EQ(TGrabber(dde).GetBrowserURL(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GrabberFailure,
    ::testing::Values(FailureRow{"NoInstance", [](FakeDde& d) { d.canInitialize = false; }},
                      FailureRow{"NoBrowser",
                                 [](FakeDde& d) {
                                     d.windows = {{"Notes", "editor"}};
                                 }},
                      FailureRow{"NoServer", [](FakeDde& d) { d.answers = false; }},
                      FailureRow{"NoReplyInTime", [](FakeDde& d) { d.replies = false; }},
                      FailureRow{"EmptyReply", [](FakeDde& d) { d.reply.clear(); }},
                      FailureRow{"ControlCharacter", [](FakeDde& d) { d.reply = "\"http://a\tb/\""; }},
                      FailureRow{"OverLong",
                                 [](FakeDde& d) { d.reply = "\"" + std::string(3000, 'a') + "\""; }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
