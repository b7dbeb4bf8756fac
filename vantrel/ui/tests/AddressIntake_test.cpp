#include "vantrel/ui/intake/CBListener.h"
#include "vantrel/ui/intake/UrlShortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct CopiedRow {
    const char* name;
    std::string text;
    // Without a value when the text must leave no address pending; that is different from an empty
    // address.
    std::optional<std::string> pending;
};

class ClipboardTest : public ::testing::TestWithParam<CopiedRow> {};

TEST_P(ClipboardTest, LeavesAnAddressPendingOnlyForAnAddressLine) {
    EXPECT_EQ(CopiedAddress(GetParam().text), GetParam().pending);
}

const std::string kLongHost(kMaxAddressLength - 4, 'a');

// Capitals are recognised but kept as written. A control character or a tab inside the line makes
// it no address, while blanks around it do no harm.
INSTANTIATE_TEST_SUITE_P(
    Rows, ClipboardTest,
    ::testing::Values(CopiedRow{"HttpDropped", "http://a.example/x", "a.example/x"},
                      CopiedRow{"HttpInCapitals", "HTTP://A.EXAMPLE/", "A.EXAMPLE/"},
                      CopiedRow{"WwwKeptWhole", "www.a.example/x", "www.a.example/x"},
                      CopiedRow{"WwwInCapitals", "WWW.A.EXAMPLE", "WWW.A.EXAMPLE"},
                      CopiedRow{"OtherScheme", "ftp://a.example/", std::nullopt},
                      CopiedRow{"HttpsIsAnotherScheme", "https://a.example/", std::nullopt},
                      CopiedRow{"PlainText", "hello world", std::nullopt},
                      CopiedRow{"FirstLineOnly", "http://a.example/\r\nsecond line\r\n", "a.example/"},
                      CopiedRow{"LfLineBreak", "www.a.example\nmore", "www.a.example"},
                      CopiedRow{"BlanksTrimmed", "  \thttp://a.example/  \nx", "a.example/"},
                      CopiedRow{"AddressOnSecondLineOnly", "notes\nhttp://a.example/", std::nullopt},
                      CopiedRow{"SchemeAlone", "http://", std::nullopt},
                      CopiedRow{"ControlCharacter", "http://a.example/\x07", std::nullopt},
                      CopiedRow{"TabInside", "http://a.\texample/", std::nullopt},
                      CopiedRow{"AtTheLimit", "www." + kLongHost, "www." + kLongHost},
                      CopiedRow{"OverTheLimit", "www." + kLongHost + "a", std::nullopt},
                      CopiedRow{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
