// The catch-all at the dispatch boundary of a headless program.
#include "platform/ui/core/SafeCoreApplication.h"

#include <gtest/gtest.h>
#include <QTimer>
#include <stdexcept>

using namespace plat;

namespace {

struct Escaped {
    // The handler gets its place as a const char*; keeping it as a string makes the later
    // comparisons compare text, not pointers.
    std::string type, what, where;
};

// Captures what reaches the boundary instead of failing the test.
class CatchAll : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ =
            SetEscapedExceptionHandler([this](const std::string& t, const std::string& w, const char* where) {
                seen.push_back({t, w, where});
            });
    }
    // The installed handler captures this fixture, so it must be replaced before the fixture is
    // destroyed.
    void TearDown() override { SetEscapedExceptionHandler(previous_); }
    std::vector<Escaped> seen;

  private:
    EscapedExceptionHandler previous_;
};

}  // namespace

TEST_F(CatchAll, ThrowingSlotsAreLoggedAndTheLoopGoesOn) {
    // The throwing slots below need this application's dispatch to catch them, so the test stops
    // here under any other.
    ASSERT_TRUE(dynamic_cast<SafeCoreApplication*>(QCoreApplication::instance()));
    bool laterRan = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("disk full"); });
    // A thrown int has no what(), so the handler gets the type name "int" and an empty text.
    QTimer::singleShot(0, [] { throw 42; });
    // Queued behind both throwing slots, so exit code 7 shows the loop outlived them.
    QTimer::singleShot(0, [&] {
        laterRan = true;
        QCoreApplication::exit(7);
    });
    EXPECT_EQ(QCoreApplication::exec(), 7);
    EXPECT_TRUE(laterRan);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].type, "std::runtime_error");
    EXPECT_EQ(seen[0].what, "disk full");
    EXPECT_EQ(seen[0].where, "event");
    EXPECT_EQ(seen[1].type, "int");
    EXPECT_EQ(seen[1].what, "");
}

TEST_F(CatchAll, AThrowingHandlerIsSwallowed) {
    // Replaces the fixture's recording handler; TearDown still restores the one saved before
    // SetUp.
    SetEscapedExceptionHandler(
        [](const std::string&, const std::string&, const char*) { throw std::logic_error("handler broke"); });
    bool laterRan = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("first"); });
    QTimer::singleShot(0, [&] {
        laterRan = true;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    EXPECT_TRUE(laterRan);
}
