// Fuzzes the link rewriter: any page, at any dial protection level and with any of its
// links taken for downloaded, is scanned with a plan (finding the links a scan without one
// finds) and written; where the plan holds,
// the copy written from it must be, byte for byte, the copy that parsing the page again
// writes. A parser is made per page, as the parse pool makes them, so each takes over what
// the one before it resolved.
#include "fuzz/FuzzFail.h"
#include "fuzz/FuzzHome.h"
#include "vantrel/engine/base/FileUtils.h"
#include "vantrel/engine/crawl/UrlUtils.h"
#include "vantrel/engine/html/StripParser.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), std::streamsize(data.size()));
    if (!f) Fail("cannot write the page");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string home = MakeFuzzHome("strip_fuzz");
    if (size < 2) return 0;
    const auto level = static_cast<TDialProtection>(data[0] % 5);
    const bool namesLocal = data[0] & 8;
    const uint8_t seed = data[1];
    const std::string site = home + "/site/", in = home + "/in.temp", out = site + "d/p.html";
    // Pages in a folder below the root, or at it.
    const std::string address = data[0] & 16 ? "http://h/d/p.html" : "http://h/p.html";
    writeFile(in, std::string(reinterpret_cast<const char*>(data) + 2, size - 2));
    std::filesystem::remove(out);

    auto setUp = [&](TStripParser& p) {
        p.SetLocalRoot(LocalFileAddress(site));
        p.SetRemoteRoot("http://h/");
        p.SetProtectedPage(site + "Vantrel/protected.html");
        p.SetDialProtection(level);
    };
    // Which addresses count as downloaded: any, by the input's choice.
    auto downloaded = [seed](const std::string& url) {
        unsigned h = seed;
        for (char c : url) h = h * 31 + static_cast<unsigned char>(c);
        return (h >> 3) & 1;
    };
    auto check = [&](TStripParser& p) {
        p.CheckLinkNamesLocal = namesLocal;
        p.OnCheckLink = [&, namesLocal](TStripParser* s, const std::string& url, std::string& local,
                                        bool& d) {
            d = downloaded(url);
            if (d && namesLocal) local = UrlToLocalUrl(url, s->LocalRoot, s->RemoteRoot);
        };
    };
    try {
        TPagePlan plan;
        // A scan that plans finds the links one that does not plan finds.
        std::string planned, unplanned;
        auto found = [](std::string& to) {
            return [&to](TStripParser*, const std::string& url, const std::string& local, int, bool href) {
                to += url + '\n' + local + (href ? "\nh\n" : "\n\n");
            };
        };
        {
            TStripParser p;
            setUp(p);
            p.OnFoundLink = found(planned);
            p.PlanInto(&plan);
            p.ParsePage(TStripParser::ModeCollect, in, out, address, 0);
        }
        {
            TStripParser p;
            setUp(p);
            p.OnFoundLink = found(unplanned);
            p.ParsePage(TStripParser::ModeCollect, in, out, address, 0);
        }
        if (planned != unplanned) Fail("a scan that plans found other links than one that does not");
        std::string parsed;
        {
            TStripParser p;
            setUp(p);
            check(p);
            p.ParsePage(TStripParser::ModeWrite, in, out, address, 0);
            parsed = readFile(out);
        }
        std::filesystem::remove(out);
        TStripParser p;
        setUp(p);
        check(p);
        if (p.WritePlanned(plan, in, out, address, 0)) {
            if (readFile(out) != parsed) Fail("the copy written from the plan is not the copy parsed again");
        } else if (std::filesystem::exists(out)) {
            Fail("a plan that does not hold wrote a copy");
        }
    } catch (const EInOutError&) {
        Fail("a page on disk could not be rewritten");
    }
    return 0;
}
