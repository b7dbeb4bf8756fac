// Opening a wide URL profile as the user does: the program's main window made as its
// start-up makes it (COskavelApp::InitInstance, offscreen platform), a click on its Open
// Profile button, the file dialog answering the profile's path. The time runs from the click
// until the window answers events again at once and has drawn itself (filter bar, tree and details
// views). Arguments as in bench_profile: the number of siblings and the shape.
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
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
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
    bool realPicker = false;  // the program's own file dialog, driven by the bench
    std::string OpenFileName(const plat::FileDialogRequest& r) override {
        return realPicker ? plat::QtUiServices::OpenFileName(r) : answer;
    }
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

// A new untitled document with the default filter tree, as after the start (the document
// going saves its tree as the last one, which the next one reads), in an active window that
// answers at once. false when that cannot be had.
bool FreshWindow(benchmark::State& state, CMainFrame& frame) {
    LoadFilterTree(GetCrawlEngine().GetFilterRoot(), "");
    frame.FilterBar()->Content()->ShowNewTree();
    if (!frame.NewDocument()) {
        state.SkipWithError("no new document");
        return false;
    }
    frame.activateWindow();
    if (!QTest::qWaitForWindowActive(&frame)) {
        state.SkipWithError("the window is not active");
        return false;
    }
    WaitUntilResponsive();
    return true;
}

void BM_OpenProfileInWindow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    g_ui->answer = benchprofile::ProfileFile(count, static_cast<int>(state.range(1)));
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
        if (!FreshWindow(state, frame)) break;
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

// As a user opens one from the menu: Alt+F, O, the path typed into the program's own file
// dialog, Enter. The time runs from the Enter until the window answers again and has drawn
// itself.
void BM_OpenProfileFromMenu(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QString path =
        QString::fromStdString(benchprofile::ProfileFile(count, static_cast<int>(state.range(1))));
    CMainFrame& frame = *g_app->GetMainWnd();
    g_ui->realPicker = true;
    for (auto _ : state) {
        if (!FreshWindow(state, frame)) break;
        QElapsedTimer clock;
        QTimer typist;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name = picker ? picker->findChild<QLineEdit*>("fileNameEdit") : nullptr;
            if (!name || !picker->isVisible()) return;
            typist.stop();
            name->setText(path);
            clock.start();
            QTest::keyClick(name, Qt::Key_Return);
        });
        typist.start(10);
        QTest::keyClick(&frame, Qt::Key_F, Qt::AltModifier);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            state.SkipWithError("Alt+F opened no menu");
            break;
        }
        QTest::keyClick(menu, Qt::Key_O);  // returns once the command has run
        WaitUntilResponsive();
        frame.repaint();
        if (!clock.isValid() || GetCrawlEngine().GetFilterRoot().GetChildCount() != count) {
            state.SkipWithError("the profile did not load");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
    }
    g_ui->realPicker = false;
}

BENCHMARK(BM_OpenProfileFromMenu)->Apply(benchprofile::WideProfiles)->UseManualTime();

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
