// The body step of one object, in its plain form: the body is read in chunks and saved to
// the local file when saving is on and its type is to be saved. Link finding and rewriting
// build on this step.
#include "oskavel/engine/base/OutputFile.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "platform/core/Text.h"
#include "platform/inet/HttpFile.h"
#include "platform/ui/core/UiServices.h"

namespace {

// A body file that can be given up: a body cut short never replaces a complete copy.
class CBodyFile final : public COutputFile {
  public:
    void Abandon() {
        Fail("incomplete body");
        Close();
    }
};

// Whether the ";" list names type (its parameters left out); an empty list names all.
bool isTypeToSave(const std::string& list, std::string type) {
    if (list.empty()) return true;
    const size_t semi = type.find(';');
    if (semi != std::string::npos) type.erase(semi);
    type = plat::TrimBlanks(type);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        const std::string entry = plat::TrimBlanks(list.substr(start, end - start));
        if (!entry.empty() && plat::SameTextAscii(entry, type)) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

bool CLinkNode::ReadObjectBody() {
    plat::inet::CHttpFile* request = GetRequest();
    // Unchanged or read from the local copy: the saved file stands.
    if (!request || HasFlag(kLinkUnchanged) || HasFlag(kLinkLocalCopy)) return true;
    CLinkEngine& engine = LinkEngine();
    SetStatus(kStatusReading);
    engine.NotifyViews(kHintObjectChanged, this);

    std::unique_ptr<CBodyFile> file;
    const std::string path = GetLocalPath();
    if (engine.TestOption(kOptSave) && !path.empty() &&
        isTypeToSave(engine.GetSaveFileTypes(), GetMimeType())) {
        file = std::make_unique<CBodyFile>();
        if (!file->Open(path, COutputFile::modeCreate | COutputFile::modeWrite | COutputFile::typeBinary))
            file.reset();
    }
    const std::int64_t start = plat::TickCount();
    SetStartTick(start);
    SetBytesRead(0);
    std::uint64_t total = 0;
    try {
        for (;;) {
            if (engine.GetStopState() == 2) {
                if (file) file->Abandon();
                return false;
            }
            const unsigned n = request->Read(GetReadBuffer(), static_cast<unsigned>(kReadBufferSize));
            if (n == 0) break;
            SetReadChunkSize(n);
            AddBytesRead(n);
            total += n;
            SetElapsedMs(static_cast<std::uint32_t>(plat::TickCount() - start));
            if (file && !file->Write(GetReadBuffer(), n)) {
                file->Abandon();
                file.reset();
            }
        }
    } catch (...) {
        if (file) file->Abandon();
        engine.AddTransferTime(static_cast<double>(plat::TickCount() - start), static_cast<double>(total));
        throw;
    }
    SetElapsedMs(static_cast<std::uint32_t>(plat::TickCount() - start));
    engine.AddTransferTime(static_cast<double>(GetElapsedMs()), static_cast<double>(total));
    if (file) {
        SetFlags(kLinkSaved);
        SetLocalFile(std::move(file));  // closed and stamped when Download ends
    }
    return true;
}

void CLinkNode::QueueChildren() {}
