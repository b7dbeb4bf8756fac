// Crawls one site with the crawl engine as the program does (default options: objects saved,
// links rewritten, the default filter keeping the crawl on the root's server) and prints
// what became of the objects. Only for the benchmark; the program itself has its window.
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/filter/FilterNode.h"

#include <QCoreApplication>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char kUsage[] =
    "Usage: oskavel-crawl --url URL --folder FOLDER [--threads N] [--delay-ms MS] [--list FILE]\n"
    "Prints Objects, Complete, Failed, Filtered and StartPage when the crawl has finished;\n"
    "--delay-ms sets each worker's pause after every object (default 50, as the program);\n"
    "--list writes one line per object: status, flags, address and info text.\n";

struct Counts {
    int objects = 0, complete = 0, failed = 0, filtered = 0;
};

// Walks without recursion: a deep site must not exhaust the stack.
Counts CountTree(CLinkNode& root, std::FILE* list) {
    Counts c;
    std::vector<CLinkNode*> todo{&root};
    while (!todo.empty()) {
        CLinkNode* n = todo.back();
        todo.pop_back();
        ++c.objects;
        if (list)
            std::fprintf(list, "%d %04x %s %s\n", static_cast<int>(n->GetStatus()), n->GetFlags(),
                         n->GetUrl().c_str(), n->GetInfoText().c_str());
        if (n->HasFlag(kLinkFiltered))
            ++c.filtered;
        else if (n->GetStatus() == kStatusComplete)
            ++c.complete;
        else if (n->GetStatus() == kStatusFailed)
            ++c.failed;
        for (int i = 0; i < n->GetChildCount(); ++i) todo.push_back(static_cast<CLinkNode*>(n->GetChild(i)));
    }
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::string url, folder, listFile;
    int threads = 8;
    int delayMs = 50;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--url")
            url = v;
        else if (a == "--folder")
            folder = v;
        else if (a == "--list")
            listFile = v;
        else if (a == "--threads")
            threads = std::atoi(v.c_str());
        else if (a == "--delay-ms" && !v.empty() && v.find_first_not_of("0123456789") == std::string::npos)
            delayMs = std::atoi(v.c_str());
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (url.empty() || folder.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (folder.back() != '/') folder += '/';

    CCrawlEngine& engine = GetCrawlEngine();
    SetLinkEngine(&engine);
    SettingsBlock s;
    s.saveDirectory = folder;
    s.threads = threads;
    engine.SetSettings(s);
    engine.GetQueue().SetObjectPauseMs(delayMs);
    LoadFilterTree(engine.GetFilterRoot(), "");  // the program's default: the root's server only

    QObject window;
    engine.SetNotifyWindow(&window, [&](int hint, CLinkNode*) {
        if (hint == HintCrawlFinished) app.quit();
    });
    auto* root = new CLinkNode;  // the tree owns the children; kept for the process's life
    if (!root->Init(url, 0) || !engine.StartCrawl(root)) {
        std::fprintf(stderr, "oskavel-crawl: cannot start at %s\n", url.c_str());
        return 1;
    }
    app.exec();
    engine.GetQueue().WaitForThreads(10000);
    engine.SetNotifyWindow(nullptr, nullptr);

    std::FILE* list = listFile.empty() ? nullptr : std::fopen(listFile.c_str(), "w");
    const Counts c = CountTree(*root, list);
    if (list) std::fclose(list);
    std::printf("Objects: %d\nComplete: %d\nFailed: %d\nFiltered: %d\n%s\nStartPage: %s\n", c.objects,
                c.complete, c.failed, c.filtered, TransferStats().FormatSummary().c_str(),
                root->GetLocalPath().c_str());
    std::fflush(stdout);
    // The objects and workers end with the process.
    std::_Exit(c.complete > 0 ? 0 : 1);
}
