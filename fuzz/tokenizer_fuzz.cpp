// Fuzzes the HTML tokenizer: any input, with and without script handling, must parse to
// the end without a crash, a hang or unbounded memory, and a file read in small blocks
// or in one block must give exactly the events that the same bytes give from memory.
#include "vantrel/engine/html/ParseHTML.h"

#include <sys/mman.h>
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace {

void Bind(TParseHTML& p, std::string& log) {
    auto note = [&log](char k) { return [&log, k](TParseHTML*) { log += k; }; };
    auto text = [&log](char k) {
        return [&log, k](TParseHTML*, const std::string& s) {
            log += k;
            log += s;
            log += '\x01';
        };
    };
    p.OnTagStart = note('a');
    p.OnTag = note('b');
    p.OnAttr = note('c');
    p.OnText = note('d');
    p.OnCommentStart = note('e');
    p.OnComment = note('f');
    p.OnScriptStart = note('g');
    p.OnScript = note('h');
    p.OnScriptStringStart = note('i');
    p.OnScriptString = note('j');
    p.OnTagRead = text('A');
    p.OnCloseTagRead = text('B');
    p.OnParameter = text('C');
    p.OnTextDone = text('D');
    p.OnCommentDone = text('E');
    p.OnCommentEnd = text('F');
    p.OnScriptDone = text('G');
    p.OnScriptEnd = text('H');
    p.OnScriptSectionDone = text('I');
    p.OnAttrDone = [&log](TParseHTML*, TAttr* a) {
        log += 'J' + a->Name + '=' + a->Value + (a->HasValue ? '1' : '0') + a->Quote + '\x01';
    };
    p.OnTagDone = [&log](TParseHTML*, TTag* t) { log += 'K' + t->Name() + std::to_string(t->Count()); };
    p.OnTagEnd = [&log](TParseHTML*, TTag* t) { log += 'L' + t->Name() + std::to_string(t->Count()); };
    p.OnScriptStringDone = [&log](TParseHTML*, const std::string& s, char q) { log += 'M' + s + q; };
    p.OnScriptStringEnd = [&log](TParseHTML*, const std::string& s, char q) { log += 'N' + s + q; };
    p.OnError = [&log](TParseHTML*, int code, const std::string&, const std::string& s) {
        log += 'O' + std::to_string(code) + s + '\x01';
    };
}

// What the page rewriter reads of a tag: the tag as it ends, where it began and whether it
// was plain. How names and values are kept depends on the handlers bound; bound alone,
// these must read the same.
void LeanTag(std::string& log, TParseHTML* p, TTag* t) {
    log += 'L' + t->Name();
    for (int i = 0; i < t->Count(); ++i) {
        const TAttr* a = t->GetAttr(i);
        log += ' ' + a->Name + '=' + a->Value + (a->HasValue ? '1' : '0') + a->Quote;
    }
    log += (p->WrittenPlain() ? 'P' : 'p') + std::to_string(p->MarkupStart()) + '\x01';
}

void LeanError(std::string& log, int code, const std::string& s) {
    log += 'O' + std::to_string(code) + s + '\x01';
}

// The rest of what the page rewriter binds, each event with the source's offset as it
// comes (the rewriter cuts the page there). Chained after handlers bound before.
template <class F, class G>
void Chain(F& slot, G mine) {
    F before = slot;
    slot = [before, mine](auto... args) {
        if (before) before(args...);
        mine(args...);
    };
}

void LeanRest(TParseHTML& p, std::string& log, std::function<uint64_t()> at) {
    auto put = [&log, at](char k, const std::string& s) {
        log += k + s + '@' + std::to_string(at()) + '\x01';
    };
    auto mark = [](TParseHTML* q) {
        return std::string(q->WrittenPlain() ? "P" : "p") + std::to_string(q->MarkupStart());
    };
    Chain(p.OnTextDone, [put](TParseHTML*, const std::string& s) { put('D', s); });
    Chain(p.OnCloseTagRead, [put, mark](TParseHTML* q, const std::string& s) { put('B', s + mark(q)); });
    Chain(p.OnCommentEnd, [put, mark](TParseHTML* q, const std::string& s) { put('F', s + mark(q)); });
    Chain(p.OnScriptSectionDone, [put](TParseHTML*, const std::string& s) { put('I', s); });
    Chain(p.OnScriptStringDone, [put](TParseHTML* q, const std::string& s, char c) {
        put('M', s + c + (q->ScriptStringClosed() ? '1' : '0'));
    });
    Chain(p.OnTagEnd, [put](TParseHTML*, TTag*) { put('L', ""); });
}

// Filters that pass about half of what they are shown, logging it as its events would
// have been: with them bound, the log must be the same.
struct TPassing {
    std::string& log;
    const std::string& input;
    static bool Pass(uint64_t at) { return ((at * 2654435761u) >> 7) & 1; }
    static bool Tag(void* self, const TParseHTML::TTagPeek& t) {
        auto& me = *static_cast<TPassing*>(self);
        if (!Pass(t.Start)) return false;
        me.log += 'L' + std::string(t.Name);
        for (const TParseHTML::TAttrSpan& a : t)
            me.log += ' ' + std::string(a.Name()) + '=' + std::string(a.Value()) + (a.hasValue ? '1' : '0') +
                      a.quote;
        me.log += 'P' + std::to_string(t.Start) + '\x01';
        me.log += "L@" + std::to_string(t.End) + '\x01';
        return true;
    }
    // The bytes shown must be the input's there.
    static bool Text(void* self, uint64_t start, std::string_view bytes) {
        auto& me = *static_cast<TPassing*>(self);
        if (bytes != me.input.substr(start, bytes.size())) abort();
        if (!Pass(start)) return false;
        me.log += 'D' + std::string(bytes) + '@' + std::to_string(start + bytes.size()) + '\x01';
        return true;
    }
    static bool Close(void* self, uint64_t start, std::string_view bytes) {
        auto& me = *static_cast<TPassing*>(self);
        if (bytes != me.input.substr(start, bytes.size()) || bytes.size() < 3) abort();
        if (!Pass(start)) return false;
        me.log += 'B' + std::string(bytes.substr(2, bytes.size() - 3)) + 'P' + std::to_string(start) + '@' +
                  std::to_string(start + bytes.size()) + '\x01';
        return true;
    }
};

std::string OpenNames(TParseHTML& p) {
    std::string s;
    for (int i = 0; i < p.OpenTags.Count(); ++i) s += p.OpenTags.GetTag(i)->Name() + '\x01';
    return s;
}

// The same bytes as a file, through a memory file that needs no disk.
std::string MemoryFile(const uint8_t* data, size_t size, int& fd) {
    fd = memfd_create("page", 0);
    if (fd < 0) return {};
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    int fd = -1;
    const std::string path = MemoryFile(data, size, fd);
    for (bool scripts : {false, true}) {
        TParseHTML fromMemory;
        fromMemory.EnableScripts = scripts;
        std::string a, leanAll;
        Bind(fromMemory, a);
        {
            const auto tagEnd = fromMemory.OnTagEnd;
            fromMemory.OnTagEnd = [&leanAll, tagEnd](TParseHTML* p, TTag* t) {
                tagEnd(p, t);
                LeanTag(leanAll, p, t);
            };
            const auto error = fromMemory.OnError;
            fromMemory.OnError = [&leanAll, error](TParseHTML* p, int code, const std::string& m,
                                                   const std::string& s) {
                error(p, code, m, s);
                LeanError(leanAll, code, s);
            };
        }
        TStringSource allText(input);
        LeanRest(fromMemory, leanAll, [&allText] { return uint64_t(allText.Pos() - 1); });
        fromMemory.ParseSource(allText);
        if (static_cast<size_t>(fromMemory.OpenTags.Count()) > TParseHTML::kMaxRetained) abort();

        // Only what the page rewriter binds, from memory and from a file in one block or in
        // small ones: tags are then read in place where they lie whole.
        for (size_t block : {size_t(0), TParseHTML::kFileBlockSize, 1 + size % 13})
            for (bool filtered : {false, true}) {
                if (block && path.empty()) continue;
                TParseHTML lean;
                lean.EnableScripts = scripts;
                std::string l;
                TPassing passing{l, input};
                if (filtered) {
                    lean.TagFilter = &TPassing::Tag;
                    lean.TextFilter = &TPassing::Text;
                    lean.CloseFilter = &TPassing::Close;
                    lean.TagFilterContext = &passing;
                }
                lean.OnTagEnd = [&l](TParseHTML* p, TTag* t) { LeanTag(l, p, t); };
                lean.OnError = [&l](TParseHTML*, int code, const std::string&, const std::string& s) {
                    LeanError(l, code, s);
                };
                TStringSource text(input);
                TFileSource file(block ? block : 1);
                if (block) {
                    file.Open(path);
                    LeanRest(lean, l, [&file] { return file.Offset(); });
                    lean.ParseSource(file);
                } else {
                    LeanRest(lean, l, [&text] { return uint64_t(text.Pos() - 1); });
                    lean.ParseSource(text);
                }
                if (l != leanAll || OpenNames(fromMemory) != OpenNames(lean)) {
                    fprintf(stderr, "events differ with fewer handlers bound (block %zu%s)\n", block,
                            filtered ? ", filtered" : "");
                    abort();
                }
            }

        if (!path.empty()) {
            TParseHTML fromFile;
            fromFile.EnableScripts = scripts;
            std::string b;
            Bind(fromFile, b);
            TFileSource src(1 + size % 7);
            src.Open(path);
            fromFile.ParseSource(src);
            if (a != b || OpenNames(fromMemory) != OpenNames(fromFile)) {
                fprintf(stderr, "file and memory events differ\n");
                abort();
            }
            // Read in one block, as pages are: names and values are read where they lie.
            TParseHTML whole;
            whole.EnableScripts = scripts;
            std::string w;
            Bind(whole, w);
            whole.ParseFile(path);
            if (a != w || OpenNames(fromMemory) != OpenNames(whole)) {
                fprintf(stderr, "file in one block and memory events differ\n");
                abort();
            }
        }
    }
    TParseHTML script;
    std::string c;
    Bind(script, c);
    script.ParseScriptString(input);
    if (fd >= 0) close(fd);
    return 0;
}
