// Opening a wide URL profile as the user does: the program's main window made as its
// start-up makes it (COskavelApp::InitInstance, offscreen platform), a click on its Open
// Profile button, the file dialog answering the profile's path. The time runs from the click
// until the window answers events again at once and has drawn itself (filter bar, tree and details
// views). Arguments as in bench_profile: the number of siblings, 1 equal / 0 distinct.
#include "bench/profile/WideProfile.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/filter/FilterNode.h"
#include "oskavel/ui/app/OskavelApp.h"
#include "oskavel/ui/filters/FilterBar.h"
#include "oskavel/ui/frame/MainFrame.h"
#include "oskavel/ui/frame/SplashWnd.h"
#include "oskavel/ui/options/GeneralSettings.h"
#include "platform/core/Registry.h"
#include "platform/ui/widgets/QtUiServices.h"
#include "platform/ui/widgets/SafeApplication.h"
#include "tests/support/main/TestHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The desktop's services, with the open-file dialog answering the profile's path; any
// other question ends the run instead of waiting for a user.
class BenchUi : public plat::QtUiServices {
  public:
    std::string answer;
    std::string OpenFileName(const plat::FileDialogRequest&) override { return answer; }
    int MessageBox(QWidget*, const std::string& text, const std::string&, unsigned) override {
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        std::abort();
    }
    plat::TModalResult MessageDlg(const std::string& text, plat::TMsgDlgType, plat::TMsgDlgButtons,
                                  int) override {
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        std::abort();
    }
};

BenchUi* g_ui = nullptr;
COskavelApp* g_app = nullptr;

// Runs the event loop until a zero timer fires within 5 ms of being set: nothing is
// pending any more and a user's key would be handled at once.
void WaitUntilResponsive() {
    for (;;) {
        QEventLoop loop;
        QElapsedTimer lag;
        qint64 waited = 0;
        lag.start();
        QTimer::singleShot(0, &loop, [&] {
            waited = lag.elapsed();
            loop.quit();
        });
        loop.exec();
        if (waited < 5) return;
    }
}

void BM_OpenProfileInWindow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    g_ui->answer = benchprofile::ProfileFile(count, state.range(1) != 0);
    CMainFrame& frame = *g_app->GetMainWnd();
    // The tool bar's Open Profile button.
    QToolBar* bar = frame.findChild<QToolBar*>("59392");
    QToolButton* openButton =
        bar ? qobject_cast<QToolButton*>(bar->widgetForAction(frame.Action(57601))) : nullptr;
    if (!openButton) {
        state.SkipWithError("no Open Profile button");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // A new untitled document with the default filter tree, as after the start (the
        // document going saves its tree as the last one, which the next one reads).
        LoadFilterTree(GetCrawlEngine().GetFilterRoot(), "");
        frame.FilterBar()->Content()->ShowNewTree();
        if (!frame.NewDocument()) {
            state.SkipWithError("no new document");
            break;
        }
        frame.activateWindow();
        if (!QTest::qWaitForWindowActive(&frame)) {
            state.SkipWithError("the window is not active");
            break;
        }
        WaitUntilResponsive();
        state.ResumeTiming();
        QTest::mouseClick(openButton, Qt::LeftButton);
        WaitUntilResponsive();
        frame.repaint();
        state.PauseTiming();
        if (GetCrawlEngine().GetFilterRoot().GetChildCount() != count) {
            state.SkipWithError("the profile did not load");
            break;
        }
        state.ResumeTiming();
    }
}

BENCHMARK(BM_OpenProfileInWindow)->Apply(benchprofile::WideProfiles);

}  // namespace

int main(int argc, char** argv) {
    testsupport::TestHome home;  // sets the offscreen platform unless one is chosen
    plat::SafeApplication qtApp(argc, argv);
    BenchUi ui;
    g_ui = &ui;
    plat::SetUiServices(&ui);
    // The first-run dialogs count as seen; no version check talks to a server.
    WriteGeneralInt("Shown Disclaimer",
                    static_cast<std::uint32_t>(std::lround(COskavelApp::GetProductVersion() * 100)));
    WriteGeneralInt("Notify Version", 0);
    WriteGeneralString("Save Directory", std::string(std::getenv("HOME")) + "/copy");
    int rc = 0;
    {
        COskavelApp app({{}, std::getenv("HOME")});
        if (!app.InitInstance()) return 1;
        g_app = &app;
        if (!QTest::qWaitForWindowExposed(app.GetMainWnd())) return 1;
        if (CSplashWnd* splash = CSplashWnd::Get()) QTest::mouseClick(splash, Qt::LeftButton);
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        rc = app.ExitInstance();
        g_app = nullptr;
    }
    plat::SetUiServices(nullptr);
    return rc;
}
