// Test entry for engine tests: an event loop without widgets.
//
// Every test runs with scripted UI services that have no answers, so an unexpected
// dialog fails the test instead of blocking it, and an exception that reaches the
// dispatch boundary fails the test instead of passing unnoticed.
#include "platform/ui/core/SafeCoreApplication.h"
#include "tests/support/ScriptedUi.h"

#include "tests/support/main/TestHome.h"
#include "tests/support/main/TsanSpawn.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::TestHome home;  // before anything reads the environment
    plat::SafeCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::ScriptedUi strictUi;
    plat::SetEscapedExceptionHandler([](const std::string& type, const std::string& what, const char* where) {
        ADD_FAILURE() << "exception escaped to the " << where << " boundary: " << type << ": " << what;
    });
    return RUN_ALL_TESTS();
}
