// Test entry for widget tests; ctest runs them on the offscreen platform.
//
// As in the engine tests' entry: scripted UI services with no answers, and escaped
// exceptions fail the test.
#include "platform/ui/widgets/SafeApplication.h"
#include "tests/support/ScriptedUi.h"

#include "tests/support/main/TestHome.h"
#include "tests/support/main/TsanSpawn.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testsupport::TestHome home;  // before anything reads the environment
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // for web engine views
    plat::SafeApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::ScriptedUi strictUi;
    plat::SetEscapedExceptionHandler([](const std::string& type, const std::string& what, const char* where) {
        ADD_FAILURE() << "exception escaped to the " << where << " boundary: " << type << ": " << what;
    });
    return RUN_ALL_TESTS();
}
