// Reads arbitrary bytes as a news list ("News.dat" or the server's "NewNews.dat").
// Whatever loads must write and read back to the same text.
#include "vantrel/engine/news/News.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInfoList list;
    list.LoadFromText(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text = list.SaveToText();
    TInfoList back;
    if (!back.LoadFromText(text) || back.SaveToText() != text) std::abort();
    for (const TInfoItem* it : list.Items) NewsLocalNameProblem(it->LocalFile);
    return 0;
}
