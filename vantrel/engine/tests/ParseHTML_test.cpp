/*
 * Feeds markup to TParseHTML and compares what it reports, flattened into one text log, with a
 * table's expected log or with the log of another run. Recorders bind the handler slots of a
 * tokenizer before the parse, and the tests read the log and the list of open tags after it. Input
 * comes from memory, from files cut into blocks of chosen sizes, or from a forwarding source, and
 * the results have to agree. Which handlers are bound is itself under test, since it decides how
 * tags are read. Later tests cover tag lists, renaming handlers, caps and linear running time.
 */
#include "vantrel/engine/html/ParseHTML.h"

#include "platform/core/Paths.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <random>

namespace {

// Keeps three forms apart in the logs: a bare name ("selected"), a name with an empty value ("g=")
// and a quoted value. The quote is written on both sides whenever Quote is non-zero, even if the
// input lacked the closing one: title="abc cut off by the end is logged as title="abc".
std::string FormatAttr(const TAttr& a) {
    std::string s = a.Name;
    if (a.HasValue) {
        s += "=";
        if (a.Quote) s += a.Quote;
        s += a.Value;
        if (a.Quote) s += a.Quote;
    }
    return s;
}

// Writes the tag as it was understood, not as it was typed: blanks are evened out and the name is
// the lower-cased one. So "<a b = c d= e=f g=>" comes out as "<a b=c d=e=f g=>".
std::string FormatTag(const TTag& t) {
    std::string s = "<" + t.Name();
    for (TAttr* a : t) s += " " + FormatAttr(*a);
    return s + ">";
}

// Records every event of a tokenizer as one line: "kind:payload | kind:payload ...".
// The notify events (no payload) are recorded only when asked for, as "*Name".
struct Recorder {
    // Assigns the slots of p outright, so handlers bound earlier are lost; anything that wants to
    // chain onto a Recorder has to be built after it. The lambdas hold this, so the Recorder must
    // stay in place and alive for as long as p parses.
    explicit Recorder(TParseHTML& p, bool notifies = false) {
        // Each call makes a handler that keeps only the pointer to its label. That works because
        // the labels are string literals, which outlive the parse.
        auto note = [this](const char* what) {
            return [this, what](TParseHTML*) { Put(std::string("*") + what); };
        };
        // Besides adding lines to the log, binding these slots changes how the tokenizer reads:
        // with them set, it takes the long way that the comparison tests need for their full run.
        if (notifies) {
            p.OnTagStart = note("TagStart");
            p.OnTag = note("Tag");
            p.OnAttr = note("Attr");
            p.OnText = note("Text");
            p.OnCommentStart = note("CommentStart");
            p.OnComment = note("Comment");
            p.OnScriptStart = note("ScriptStart");
            p.OnScript = note("Script");
            p.OnScriptStringStart = note("StringStart");
            p.OnScriptString = note("String");
        }
        auto text = [this](const char* what) {
            return [this, what](TParseHTML*, const std::string& s) { Put(std::string(what) + ":" + s); };
        };
        p.OnTextDone = text("text");
        // The name comes here as written ("read:A"), while OnTagDone and OnTagEnd report the tag's
        // lower-cased one ("done:a"). The tables rely on seeing both.
        p.OnTagRead = text("read");
        p.OnCloseTagRead = text("close");
        p.OnParameter = text("param");
        p.OnCommentDone = text("comment");
        p.OnCommentEnd = text("commentend");
        p.OnScriptDone = text("sdone");
        p.OnScriptEnd = text("send");
        p.OnScriptSectionDone = text("sect");
        p.OnAttrDone = [this](TParseHTML*, TAttr* a) { Put("attr:" + FormatAttr(*a)); };
        p.OnTagDone = [this](TParseHTML*, TTag* t) { Put("done:" + t->Name()); };
        p.OnTagEnd = [this](TParseHTML*, TTag* t) { Put("end:" + FormatTag(*t)); };
        p.OnScriptStringDone = [this](TParseHTML*, const std::string& s, char q) {
            Put(std::string("str") + q + ":" + s);
        };
        p.OnScriptStringEnd = [this](TParseHTML*, const std::string& s, char q) {
            Put(std::string("strend") + q + ":" + s);
        };
        // The message is checked on the spot against ErrorMessage(code) and then left out of the
        // log, so the expected texts need just the code and the detail, as in "err5:b".
        p.OnError = [this](TParseHTML*, int code, const std::string& msg, const std::string& s) {
            EXPECT_EQ(msg, TParseHTML::ErrorMessage(code));
            Put("err" + std::to_string(code) + ":" + s);
        };
    }
    void Put(const std::string& s) { log += (log.empty() ? "" : " | ") + s; }
    std::string log;
};

// Must be called after the parse, which leaves unclosed tags in the list. A single open tag with
// an empty name gives the same empty text as no open tag at all, so the row for "<>x" expects ""
// without telling the two apart.
std::string OpenNames(TParseHTML& p) {
    std::string s;
    for (int i = 0; i < p.OpenTags.Count(); ++i) s += (i ? "," : "") + p.OpenTags.GetTag(i)->Name();
    return s;
}

// Up to 39 of the pieces, drawn at random: the markup of the random-run tests.
template <size_t N>
std::string RandomMarkup(std::mt19937& rng, const char* const (&pieces)[N]) {
    // The count is drawn first and may be 0, which gives an empty input. Raw mt19937 output with a
    // plain modulo is the same on every platform, so a fixed seed repeats the same inputs;
    // changing the pieces or adding a draw changes the inputs that follow. Pieces are C strings,
    // so one that holds a NUL would add nothing.
    std::string input;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) input += pieces[rng() % N];
    return input;
}

// One row: scripts is copied to EnableScripts before the parse, and events has to match the
// Recorder's log exactly, separators included.
struct Case {
    const char* name;
    std::string input;
    bool scripts;
    std::string events;
    std::string open;  // tags left open, oldest first
};

// GoogleTest prints a failing row through this operator; without it, the row would show up as a
// dump of raw bytes.
std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// In "a < b" the text "a " ends at "<", the blank after it is skipped and b becomes a tag. The
// input stops before ">", so err6 comes after "done" and before "end", and b stays open. A "param"
// entry appears only for a name followed by "=", so "selected" has an "attr" entry alone. Inputs
// with NUL bytes give their length (8 for the row here), because a plain literal would stop at the
// first NUL.
const Case kCases[] = {
    {"TextThenTagAfterBlank", "a < b", false, "text:a  | read:b | done:b | err6: | end:<b>", "b"},
    {"RepeatedLessThan", "<<b>", false, "read:b | done:b | end:<b>", "b"},
    {"UnquotedValue", "<a href=x>", false, "read:a | param:href | attr:href=x | done:a | end:<a href=x>",
     "a"},
    {"SingleQuotedValueKeepsGt", "<a title='x>y'>", false,
     "read:a | param:title | attr:title='x>y' | done:a | end:<a title='x>y'>", "a"},
    {"DoubleQuotedValue", "<a href=\"x y\">", false,
     "read:a | param:href | attr:href=\"x y\" | done:a | end:<a href=\"x y\">", "a"},
    {"AttributeWithoutValue", "<option value=1 selected>", false,
     "read:option | param:value | attr:value=1 | attr:selected | done:option | end:<option value=1 selected>",
     "option"},
    {"NamesLowerCasedValuesNot", "<A HREF=X>", false,
     "read:A | param:HREF | attr:href=X | done:a | end:<a href=X>", "a"},
    {"BlanksAroundEqualsAndEqualsInValue", "<a b = c d= e=f g=>", false,
     "read:a | param:b | attr:b=c | param:d | attr:d=e=f | param:g | attr:g= | done:a | end:<a b=c d=e=f g=>",
     "a"},
    {"QuotedValueBrokenByLineBreak", "<a title=\"ab\ncd\">", false,
     "read:a | param:title | err7:\"ab | attr:title=\"ab\" | attr:cd\" | done:a | end:<a title=\"ab\" cd\">",
     "a"},
    {"NameStartingWithQuoteKeptAsWritten", "<a \"Big Name\"=v>", false,
     "read:a | param:\"Big Name\" | attr:\"Big Name\"=v | done:a | end:<a \"Big Name\"=v>", "a"},
    {"ReferencesNotDecoded", "<a title=\"&amp;\">&amp;</a>", false,
     "read:a | param:title | attr:title=\"&amp;\" | done:a | end:<a title=\"&amp;\"> | text:&amp; | close:a",
     ""},
    {"Doctype", "<!DOCTYPE html>", false, "read:!DOCTYPE | attr:html | done:!doctype | end:<!doctype html>",
     "!doctype"},
    {"EmptyTag", "<>x", false, "done: | end:<> | text:x", ""},
    {"UnterminatedTag", "<a href=x", false,
     "read:a | param:href | attr:href=x | done:a | err6: | end:<a href=x>", "a"},
    {"UnterminatedQuotedValue", "<a title=\"abc", false,
     "read:a | param:title | err7:\"abc | attr:title=\"abc\" | done:a | err6: | end:<a title=\"abc\">", "a"},
    {"NulBytesAreBlanks", std::string("a\0b<x\0y>", 8), false,
     std::string("text:a\0b", 8) + " | read:x | attr:y | done:x | end:<x y>", "x"},
    {"CloseWithoutOpen", "</b>", false, "err5:b | close:b", ""},
    {"CrossedClosingTags", "<b><i></b></i>", false,
     "read:b | done:b | end:<b> | read:i | done:i | end:<i> | close:b | close:i", ""},
    {"ClosingTagKeepsItsBlanks", "<a></a >", false, "read:a | done:a | end:<a> | close:a ", ""},
    {"TextAfterClosingTag", "<a></a b>x<p>", false,
     "read:a | done:a | end:<a> | err1:a b>x<p | close:a b>x<p", ""},
    {"ClosingTagCutOffByEnd", "<a></a", false, "read:a | done:a | end:<a> | err1:a | err6: | close:a", ""},
    {"EmptyClosingTag", "</>", false, "err5: | close:", ""},
    {"ClosingTagMatchesIgnoringCase", "<B>x</b>", false, "read:B | done:b | end:<b> | text:x | close:b", ""},
    {"UnclosedTagsStayOpen", "<html><body><p>x<br></body>", false,
     "read:html | done:html | end:<html> | read:body | done:body | end:<body> | read:p | done:p | end:<p> | "
     "text:x | read:br | done:br | end:<br> | close:body",
     "html,p,br"},
    {"EmptyComment", "<!---->", false, "comment: | commentend:", ""},
    {"CommentWithDashes", "<!-- a-b -- c --->t", false,
     "comment: a-b -- c - | commentend: a-b -- c - | text:t", ""},
    {"UnterminatedComment", "<!-- x", false, "comment: x | commentend: x | err2:", ""},
    {"CommentOpenerOnlyAtEnd", "<!-->", false, "comment:> | commentend:> | err2:", ""},
    {"StyleIsTextAndTags", "<style>a>b{c:d}</style>", true,
     "read:style | done:style | end:<style> | text:a>b{c:d} | close:style", ""},
    {"ScriptStringHoldsClosingTag", "<script>var s=\"</script>\";</script>", true,
     "read:script | done:script | end:<script> | sect:var s= | str\":</script> | strend\":</script> | sect:; "
     "| "
     "send:var s=\"</script>\"; | sdone:var s=\"</script>\"; | close:script",
     ""},
    {"ScriptsOffGiveTextAndTags", "<script>var s=\"</script>\";</script>", false,
     "read:script | done:script | end:<script> | text:var s=\" | close:script | text:\"; | err5:script | "
     "close:script",
     ""},
    {"LessThanInScriptIsScriptText", "<script>if(a<b)x();</script>", true,
     "read:script | done:script | end:<script> | sect:if(a<b)x(); | send:if(a<b)x(); | sdone:if(a<b)x(); | "
     "close:script",
     ""},
    {"ScriptInsideCommentMarkers", "<script> <!-- x=1; --> </script>", true,
     "read:script | done:script | end:<script> | send: <!-- x=1; --> | sect: <!-- x=1; --> | "
     "sdone: <!-- x=1; --> | close:script",
     ""},
    {"ScriptDashesThatDoNotEnd", "<script>a-->b;c--</script>", true,
     "read:script | done:script | end:<script> | sect:a-->b;c-- | send:a-->b;c-- | sdone:a-->b;c-- | "
     "close:script",
     ""},
    {"ScriptEndAllowsBlanksBeforeSlash", "<script>x< /SCRIPT>", true,
     "read:script | done:script | end:<script> | sect:x | send:x | sdone:x | close:SCRIPT", ""},
    {"ScriptStringEscapes", "<script>s='a\\'b\\\\';</script>", true,
     "read:script | done:script | end:<script> | sect:s= | str':a\\'b\\\\ | strend':a\\'b\\\\ | sect:; | "
     "send:s='a\\'b\\\\'; | sdone:s='a\\'b\\\\'; | close:script",
     ""},
    {"ScriptStringBrokenByLineBreak", "<script>a='x\n;</script>", true,
     "read:script | done:script | end:<script> | sect:a= | err4: | str':x | strend':x | sect:\n; | "
     "send:a='x\n; | sdone:a='x\n; | close:script",
     ""},
    // Quotes in comments and regular expressions open no string; the script still ends
    // at its closing tag (or at "-->" before it) inside a comment.
    {"ScriptLineCommentHoldsQuote", "<script>a=1;// it's\nb='x'</script>", true,
     "read:script | done:script | end:<script> | sect:a=1;// it's\nb= | str':x | strend':x | sect: | "
     "send:a=1;// it's\nb='x' | sdone:a=1;// it's\nb='x' | close:script",
     ""},
    {"ScriptBlockCommentHoldsQuotes", "<script>/* don't \"x\" **/'y'</script>", true,
     "read:script | done:script | end:<script> | sect:/* don't \"x\" **/ | str':y | strend':y | sect: | "
     "send:/* don't \"x\" **/'y' | sdone:/* don't \"x\" **/'y' | close:script",
     ""},
    {"ScriptRegexHoldsQuote", "<script>r=/[/']\\/'/g;s=a/2/'x'</script>", true,
     "read:script | done:script | end:<script> | sect:r=/[/']\\/'/g;s=a/2/ | str':x | strend':x | sect: | "
     "send:r=/[/']\\/'/g;s=a/2/'x' | sdone:r=/[/']\\/'/g;s=a/2/'x' | close:script",
     ""},
    {"ScriptRegexAfterKeyword", "<script>return /\"/.test(s)</script>", true,
     "read:script | done:script | end:<script> | sect:return /\"/.test(s) | send:return /\"/.test(s) | "
     "sdone:return /\"/.test(s) | close:script",
     ""},
    {"ScriptEndsInsideLineComment", "<script>// it's </script>x", true,
     "read:script | done:script | end:<script> | sect:// it's  | send:// it's  | sdone:// it's  | "
     "close:script | text:x",
     ""},
    {"ScriptCommentMarkersEndInLineComment", "<script><!--\nx=1;//-->\n</script>", true,
     "read:script | done:script | end:<script> | send:<!--\nx=1;//--> | sect:<!--\nx=1;//--> | "
     "sdone:<!--\nx=1;//--> | close:script",
     ""},
    {"ScriptCutOffByEnd", "<script>abc", true,
     "read:script | done:script | end:<script> | sect:abc | send:abc | sdone:abc | err3:", "script"},
    {"ScriptStringCutOffByEnd", "<script>a=\"bc", true,
     "read:script | done:script | end:<script> | sect:a= | err4: | err3: | str\":bc | strend\":bc", "script"},
    {"ParsingGoesOnAfterErrors", "</x><a b=\"c\n>t</a>", false,
     "err5:x | close:x | read:a | param:b | err7:\"c | attr:b=\"c\" | done:a | end:<a b=\"c\"> | text:t | "
     "close:a",
     ""},
};

class TokenizerCases : public ::testing::TestWithParam<Case> {
  protected:
    // The function returns a value, so it can't use ASSERT_TRUE, which needs a void return. A
    // failed write is reported but the test goes on with the path.
    std::string WriteInput(const std::string& text) {
        std::string path = dir.path().toStdString() + "/page.html";
        EXPECT_TRUE(plat::AtomicWriteFile(path, text));
        return path;
    }
    // Removes its folder when the fixture goes, and GoogleTest builds a new fixture for each test,
    // so the fixed name page.html never meets another row's file.
    QTemporaryDir dir;
};

TEST_P(TokenizerCases, StringSource) {
    const Case& c = GetParam();
    TParseHTML p;
    // Has to be set before ParseString: the same script text gives "sect" and "send" entries with
    // it on, and plain text and tag entries with it off.
    p.EnableScripts = c.scripts;
    Recorder r(p);
    p.ParseString(c.input);
    EXPECT_EQ(r.log, c.events);
    EXPECT_EQ(OpenNames(p), c.open);
}

// Every split of the input across file blocks must give the same events.
TEST_P(TokenizerCases, FileSourceAtEveryBlockSize) {
    const Case& c = GetParam();
    const std::string path = WriteInput(c.input);
    // Size 1 puts a block end after each byte; 2, 3 and 5 move the cuts to other places; 512 holds
    // any row's input whole. Tokenizer, recorder and source are made anew each time, as the log
    // would otherwise carry on from the round before.
    for (size_t block : {1, 2, 3, 5, 512}) {
        SCOPED_TRACE("block " + std::to_string(block));
        TParseHTML p;
        p.EnableScripts = c.scripts;
        Recorder r(p);
        TFileSource src(block);
        src.Open(path);
        p.ParseSource(src);
        EXPECT_EQ(r.log, c.events);
        EXPECT_EQ(OpenNames(p), c.open);
    }
    // ParseFile takes only the path and brings its own reading, so it is run once more apart from
    // the sources with a chosen block size.
    TParseHTML p;
    p.EnableScripts = c.scripts;
    Recorder r(p);
    p.ParseFile(path);
    EXPECT_EQ(r.log, c.events);
}

// The row's name becomes the end of the test's name. GoogleTest wants these names unique within
// the suite and made of letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, TokenizerCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Which markup is reported as written in its plain form, and where it starts: "P@n" or
// "-@n" per tag, closing tag and comment.
struct PlainCase {
    const char* name;
    std::string input;
    std::string marks;
};

// Offsets count bytes from 0 to the first "<" of the markup. In the first row "<p>" takes 0 to 2,
// x is 3, the a tag takes 4 to 39, y is 40, so "</a>" starts at 41 and "<br/>" at 45. With a
// doubled "<<a>" the start is the first of the two, and the next tag begins at 4. Anything that
// would be written back differently, such as capitals in a tag name or two blanks, gets "-".
const PlainCase kPlainCases[] = {
    {"PlainTags", "<p>x<a class=\"c d\" href='h' id=i hidden>y</a><br/>", "P@0 P@4 P@41 P@45"},
    {"Comment", "a<!-- c -->b<!-- open", "P@1 -@12"},
    {"UpperCaseNames", "<A href=x></A><a HREF=x>", "-@0 P@10 -@14"},
    {"BlankNotOneSpace", "<a  b=1><a\tb=1><a\nb>", "-@0 -@8 -@15"},
    {"BlanksAroundEqualsOrEnd", "<a b =1><a b= 1><a b=1 ><a >", "-@0 -@8 -@16 -@24"},
    {"LeadingMarks", "<<a>< a></ a>", "-@0 -@4 -@8"},
    // The rest of a closing tag runs to the next ">"; cut off by the end, it has none.
    {"ClosingTagWithRest", "</a x>y<b>", "P@0"},
    {"ClosingTagCutOff", "</a x>", "-@0"},
    {"NoNameOrNoSpace", "<>< ><a<b>", "-@0 -@2 -@5"},
    {"QuotedNameKept", "<a \"B\"=1>", "P@0"},
    {"UnclosedValue", "<a b=\"x\ny\">", "-@0"},
    {"CutOff", "<a b=1", "-@0"},
};

class TokenizerPlain : public ::testing::TestWithParam<PlainCase> {};

TEST_P(TokenizerPlain, FromStringAndFile) {
    const PlainCase& c = GetParam();
    for (bool file : {false, true}) {
        SCOPED_TRACE(file ? "file" : "string");
        TParseHTML p;
        std::string marks;
        // Copied into three handlers, yet all copies add to the one marks string through the
        // reference, so tags, closing tags and comments land in input order. WrittenPlain and
        // MarkupStart are asked inside the event because they speak of the markup being reported.
        auto mark = [&marks](TParseHTML* s) {
            if (!marks.empty()) marks += ' ';
            marks += (s->WrittenPlain() ? "P@" : "-@") + std::to_string(s->MarkupStart());
        };
        p.OnTagEnd = [mark](TParseHTML* s, TTag*) { mark(s); };
        p.OnCloseTagRead = [mark](TParseHTML* s, const std::string&) { mark(s); };
        p.OnCommentEnd = [mark](TParseHTML* s, const std::string&) { mark(s); };
        if (file) {
            QTemporaryDir dir;
            const std::string path = dir.path().toStdString() + "/page.html";
            ASSERT_TRUE(plat::AtomicWriteFile(path, c.input));
            TFileSource src(3);  // markup split across blocks
            src.Open(path);
            p.ParseSource(src);
        } else {
            p.ParseString(c.input);
        }
        EXPECT_EQ(marks, c.marks);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerPlain, ::testing::ValuesIn(kPlainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What a page rewriter binds: the tag as it ends, whether it was plain and where it began,
// and the errors. How names and values are kept depends on the handlers bound (a name is
// kept for OnParameter); bound alone, these must read what they read with every handler.
struct LeanRecorder {
    // Binds two slots and nothing more; leaving the others empty is the point, since a bound
    // OnParameter or OnAttr would change how names are kept.
    explicit LeanRecorder(TParseHTML& p) {
        p.OnTagEnd = [this](TParseHTML* s, TTag* t) { Tag(s, t); };
        p.OnError = [this](TParseHTML*, int code, const std::string&, const std::string& s) {
            Error(code, s);
        };
    }
    // Also binds every other handler (through r), so that the long way is taken.
    LeanRecorder(TParseHTML& p, Recorder& r) {
        // Copies of the handlers already in p are taken before the slots are overwritten, and they
        // are called first and without a check for an empty one. So the Recorder must have been
        // bound to p before this constructor runs.
        const auto end = p.OnTagEnd;
        p.OnTagEnd = [this, end](TParseHTML* s, TTag* t) {
            end(s, t);
            Tag(s, t);
        };
        const auto error = p.OnError;
        p.OnError = [this, error](TParseHTML* s, int code, const std::string& m, const std::string& d) {
            error(s, code, m, d);
            Error(code, d);
        };
        (void)r;
    }
    // Each entry ends with a blank, which is why the expected texts do too. The tag is followed by
    // P or - and its start: after "t" and the nine bytes of <p a="1">, the q tag is logged with
    // P10.
    void Tag(TParseHTML* s, TTag* t) {
        log += FormatTag(*t) + (s->WrittenPlain() ? "P" : "-") + std::to_string(s->MarkupStart()) + " ";
    }
    void Error(int code, const std::string& s) { log += "err" + std::to_string(code) + ":" + s + " "; }
    std::string log;
};

struct LeanCase {
    const char* name;
    std::string input;
    std::string log;
};

// A line end inside a quoted value closes it early: c="x, line end, y"> gives err7, the value x
// and then a bare attribute named y". A slash straight after a quoted value becomes an attribute
// of its own, and the tag is not plain because no blank stood before it.
const LeanCase kLeanCases[] = {
    {"QuotedAttributes", "<a href=\"x.html\" class='c d' id=\"\">",
     "<a href=\"x.html\" class='c d' id=\"\">P0 "},
    {"CapitalsInNames", "<a HREF=\"X\" Class='Y'>", "<a href=\"X\" class='Y'>-0 "},
    {"QuotesInsideValues", "<a t=\"it's\" u='say \"hi\"'>", "<a t=\"it's\" u='say \"hi\"'>P0 "},
    {"TwoBlanksOrTab", "<a b=\"1\"  c=\"2\"\td=\"3\">", "<a b=\"1\" c=\"2\" d=\"3\">-0 "},
    {"NoBlankBetween", "<a b=\"1\"c=\"2\">", "<a b=\"1\" c=\"2\">-0 "},
    {"BlankBeforeEnd", "<a b=\"1\" >", "<a b=\"1\">-0 "},
    {"QuotedNameAfterQuotedValue", "<a b=\"1\" \"Q\"=\"2\">", "<a b=\"1\" \"Q\"=\"2\">P0 "},
    {"UnquotedAndBareAfterQuoted", "<a b=\"1\" c=2 d>", "<a b=\"1\" c=2 d>P0 "},
    {"ValueBrokenByLineEnd", "<a b=\"1\" c=\"x\ny\">", "err7:\"x <a b=\"1\" c=\"x\" y\">-0 "},
    {"EqualsWithBlanks", "<a b=\"1\" c = \"2\">", "<a b=\"1\" c=\"2\">-0 "},
    {"SlashEnd", "<br class=\"x\"/>", "<br class=\"x\" />-0 "},
    {"CutOffAfterValue", "<a b=\"1\"", "err6: <a b=\"1\">-0 "},
    {"CutOffInBlank", "<a b=\"1\" ", "err6: <a b=\"1\">-0 "},
    {"ValueRunsToEnd", "<a b=\"1", "err7:\"1 err6: <a b=\"1\">-0 "},
    {"EmptyNameBeforeEquals", "<a =\"1\" b=\"2\">", "<a =\"1\" b=\"2\">P0 "},
    {"HighBytes", "<a b=\"\xc3\xa9\" \xc3\xa9=\"x\">", "<a b=\"\xc3\xa9\" \xc3\xa9=\"x\">P0 "},
    {"SecondTagStart", "t<p a=\"1\"><q b='2' c=\"3\">", "<p a=\"1\">P1 <q b='2' c=\"3\">P10 "},
};

class TokenizerLean : public ::testing::TestWithParam<LeanCase> {};

TEST_P(TokenizerLean, ReadsWhatEveryHandlerReads) {
    const LeanCase& c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/page.html";
    ASSERT_TRUE(plat::AtomicWriteFile(path, c.input));
    // Block 0 stands for parsing from memory. 1 and 4 cut the tags in many places, and 64 KB holds
    // each row in one block.
    for (size_t block : {size_t(0), size_t(1), size_t(4), size_t(64 * 1024)}) {
        SCOPED_TRACE("block " + std::to_string(block));
        TParseHTML lean, full;
        LeanRecorder l(lean);
        // The order matters: r fills all the slots of full, then f wraps two of them. The other
        // way round, r would overwrite f's handlers and f.log would stay empty.
        Recorder r(full, true);
        LeanRecorder f(full, r);
        for (TParseHTML* p : {&lean, &full}) {
            if (block == 0) {
                p->ParseString(c.input);
            } else {
                // Made inside the loop because a source is used up by one parse; the second
                // tokenizer needs one that starts at the beginning again.
                TFileSource src(block);
                src.Open(path);
                p->ParseSource(src);
            }
        }
        EXPECT_EQ(l.log, c.log);
        // Both logs are held against the table, not just against each other, so a mistake shared
        // by the two ways of reading still shows.
        EXPECT_EQ(f.log, c.log);
        EXPECT_EQ(OpenNames(lean), OpenNames(full));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerLean, ::testing::ValuesIn(kLeanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same over random runs of attribute pieces, from memory and from files in blocks.
TEST(TokenizerRandomTest, FewerHandlersReadTheSame) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/r.html";
    // Many pieces are deliberately half of something: c=" opens a value that swallows the pieces
    // after it until a quote, a line end or the end of input, so the mix produces broken markup as
    // well as whole tags.
    const char* pieces[] = {"<a",        "<Img",     " ",        "  ",       "\t",    "\n", "href=\"x\"",
                            "SRC='y z'", "c=\"",     "='",       "=",        "\"",    "'",  ">",
                            "/>",        "</a>",     "t",        "=d",       "\"q\"", "<",  "e=\"f\">",
                            " g='h'",    " i=\"j\"", "<script>", "\xc3\x89", "k=\"\""};
    std::mt19937 rng(11);
    for (int round = 0; round < 400; ++round) {
        const std::string input = RandomMarkup(rng, pieces);
        ASSERT_TRUE(plat::AtomicWriteFile(path, input));
        // About a third of the rounds read from memory; the rest use blocks of 1 to 24 bytes,
        // small enough to cut inside most pieces' neighbours at some point.
        const size_t block = rng() % 3 == 0 ? 0 : 1 + rng() % 24;
        for (bool scripts : {false, true}) {
            TParseHTML lean, full;
            lean.EnableScripts = full.EnableScripts = scripts;
            LeanRecorder l(lean);
            Recorder r(full, true);
            LeanRecorder f(full, r);
            for (TParseHTML* p : {&lean, &full}) {
                if (block == 0) {
                    p->ParseString(input);
                } else {
                    TFileSource src(block);
                    src.Open(path);
                    p->ParseSource(src);
                }
            }
            // ASSERT stops at the first difference, so the message shows one input and block size
            // to reproduce it with, not hundreds that follow from it.
            ASSERT_EQ(l.log, f.log) << "input: " << input << " block " << block;
            ASSERT_EQ(OpenNames(lean), OpenNames(full));
        }
    }
}

// What the page rewriter binds, each event with where the source stands when it comes
// (the rewriter cuts the page by those offsets): text, tags, closing tags, comments and
// script pieces, and the errors. A tokenizer with only these bound reads tags in place at
// once; with every other handler bound too it takes the long way: both must agree.
struct RewriterView {
    using Offset = std::function<uint64_t()>;
    // The view adds itself behind whatever p already has bound. On a fresh tokenizer the slots are
    // empty and it is the lean reader; after a Recorder it sees the same events by the long way.
    // at is called anew for each event, so whatever it refers to must outlive the parse.
    RewriterView(TParseHTML& p, Offset at) : at_(std::move(at)) {
        Chain(p.OnTextDone, [this](TParseHTML*, const std::string& s) { Put("t[" + s + "]"); });
        Chain(p.OnTagEnd, [this](TParseHTML* q, TTag* t) { Put(FormatTag(*t) + Mark(q)); });
        Chain(p.OnCloseTagRead,
              [this](TParseHTML* q, const std::string& s) { Put("</" + s + ">" + Mark(q)); });
        Chain(p.OnCommentEnd,
              [this](TParseHTML* q, const std::string& s) { Put("<!--" + s + "-->" + Mark(q)); });
        Chain(p.OnScriptSectionDone, [this](TParseHTML*, const std::string& s) { Put("x[" + s + "]"); });
        // The last mark tells a closed string ("|") from one broken off ("-"): s='a followed by a
        // line end is logged as s'a- after its err4.
        Chain(p.OnScriptStringDone, [this](TParseHTML* q, const std::string& s, char c) {
            Put(std::string("s") + c + s + (q->ScriptStringClosed() ? "|" : "-"));
        });
        Chain(p.OnError, [this](TParseHTML*, int code, const std::string&, const std::string& s) {
            Put("err" + std::to_string(code) + ":" + s);
        });
    }
    // Keeps a handler bound before (a Recorder's) and calls it first.
    template <class F, class G>
    static void Chain(F& slot, G mine) {
        // The old handler is copied out first. Were the slot itself captured by reference, the new
        // handler would call itself without end. The check for an empty one is what lets the same
        // code serve the lean view.
        F before = slot;
        slot = [before, mine](auto... args) {
            if (before) before(args...);
            mine(args...);
        };
    }
    static std::string Mark(TParseHTML* q) {
        return (q->WrittenPlain() ? "P" : "-") + std::to_string(q->MarkupStart());
    }
    // The number after @ is where the source stands once the event's bytes are read. For <p
    // class="x">t</p>u that gives 13 after the tag, 14 after t, 18 after the closing tag and 19
    // after u.
    void Put(const std::string& s) { log += s + "@" + std::to_string(at_()) + " "; }
    Offset at_;
    std::string log;
};

// Filters that pass what they are shown (all, or every other one) and put into a view
// what its events would have put there.
struct PassingFilters {
    // All three filters get this object back through the one TagFilterContext pointer, so it must
    // stay alive and unmoved until the parse ends, and the view and input it refers to must as
    // well.
    PassingFilters(TParseHTML& p, RewriterView& view, const std::string& input, bool all)
        : view(view), input(input), all(all) {
        p.TagFilter = &Tag;
        p.TextFilter = &Text;
        p.CloseFilter = &Close;
        p.TagFilterContext = this;
    }
    // With all set, nothing is counted. Otherwise the first thing shown passes, the second does
    // not, the third does, and so on, counted across tags, text and closing tags together. What is
    // turned down must then come as an ordinary event.
    bool Passes() { return all || (++shown & 1); }
    // Takes the end offset from the filter's arguments instead of asking the view's at_(), so the
    // offsets handed to the filter are tested too.
    void Put(const std::string& s, uint64_t end) {
        view.log += s + "@" + std::to_string(end) + " ";
        ++passed;
    }
    // Rebuilds the entry OnTagEnd would have made. The name is not lower-cased and the mark is
    // always P, so a tag that is not plain, if it were shown here, would make this log differ from
    // the lean one.
    static bool Tag(void* self, const TParseHTML::TTagPeek& t) {
        auto& me = *static_cast<PassingFilters*>(self);
        if (!me.Passes()) return false;
        std::string s = "<" + std::string(t.Name);
        for (const TParseHTML::TAttrSpan& a : t)
            s += " " + FormatAttr(TAttr{std::string(a.Name()), std::string(a.Value()), a.hasValue, a.quote});
        me.Put(s + ">P" + std::to_string(t.Start), t.End);
        return true;
    }
    // The bytes shown are the source's there.
    static bool Text(void* self, uint64_t start, std::string_view bytes) {
        auto& me = *static_cast<PassingFilters*>(self);
        EXPECT_EQ(bytes, me.input.substr(start, bytes.size()));
        if (!me.Passes()) return false;
        me.Put("t[" + std::string(bytes) + "]", start + bytes.size());
        return true;
    }
    // The bytes are the whole closing tag as written, brackets included, so they go into the log
    // as they are. In <b>x</B> they are "</B>" with start 4, logged as "</B>P4@8", just like the
    // entry made from OnCloseTagRead.
    static bool Close(void* self, uint64_t start, std::string_view bytes) {
        auto& me = *static_cast<PassingFilters*>(self);
        EXPECT_EQ(bytes, me.input.substr(start, bytes.size()));
        if (!me.Passes()) return false;
        me.Put(std::string(bytes) + "P" + std::to_string(start), start + bytes.size());
        return true;
    }
    RewriterView& view;
    const std::string& input;
    bool all;
    int shown = 0, passed = 0;
};

// Reads input with only the rewriter's handlers, and with every handler, from memory
// (block 0) or from a file in blocks of that size; returns the lean view and checks
// that the full one, one with filters that pass all or every other thing they are shown,
// and the tags left open are the same.
std::string RewriterReads(const std::string& input, const std::string& path, size_t block, bool scripts) {
    // Run 0 has only the view's handlers, run 1 every handler, run 2 filters that pass everything,
    // run 3 filters that pass every other thing. Each is held against run 0, whose view is
    // returned.
    std::string views[4], open[4];
    for (int full = 0; full < 4; ++full) {
        TParseHTML p;
        p.EnableScripts = scripts;
        std::unique_ptr<Recorder> all;
        // Must come before the view is built: the Recorder overwrites the slots, and the view then
        // chains onto it.
        if (full == 1) all = std::make_unique<Recorder>(p, true);
        TStringSource text(input);
        // Built in either case so that src can point at it, but opened and read only when block is
        // not 0; the 1 merely gives the unused source a valid size.
        TFileSource file(block ? block : 1);
        TSource* src = &text;
        // Pos() runs one ahead of the number of bytes read, so 1 is taken off to match
        // file.Offset(). After the 13 bytes of <p class="x"> both ways must log @13.
        RewriterView::Offset at = [&text] { return uint64_t(text.Pos() - 1); };
        if (block) {
            file.Open(path);
            src = &file;
            at = [&file] { return file.Offset(); };
        }
        RewriterView view(p, at);
        std::unique_ptr<PassingFilters> filters;
        if (full >= 2) filters = std::make_unique<PassingFilters>(p, view, input, full == 2);
        p.ParseSource(*src);
        views[full] = view.log;
        open[full] = OpenNames(p);
    }
    // EXPECT lets the remaining runs be compared after a mismatch, and the message says which run
    // differed, which points to the handlers or to the filters.
    for (int other = 1; other < 4; ++other) {
        EXPECT_EQ(views[0], views[other]) << "block " << block << ", run " << other;
        EXPECT_EQ(open[0], open[other]) << "block " << block << ", run " << other;
    }
    return views[0];
}

struct RewriterCase {
    const char* name;
    std::string input;
    std::string view;  // "" where only lean and full are compared
};

std::ostream& operator<<(std::ostream& os, const RewriterCase& c) { return os << c.name; }

// "<a></a b>x<p>" shows how the offsets of one closing tag can differ: err1 comes at 12, before
// the last ">", and the closing tag itself at 13, after it. In "<br/>" the slash is part of the
// name and in "<br />" it is an attribute; both are plain. TagAcrossLargeBlock puts a 12-byte tag
// at 65530, so it runs over the block end at 65536.
const RewriterCase kRewriterCases[] = {
    {"PlainTagAndClose", "<p class=\"x\">t</p>u", "<p class=\"x\">P0@13 t[t]@14 </p>P14@18 t[u]@19 "},
    {"CapitalsAndBlanksInClose", "<B>x</B >", "<b>-0@3 t[x]@4 </B >P4@9 "},
    // A closing tag is reported as written, not as the name of the tag it closes.
    {"CapitalsInClose", "<b>x</B>", "<b>P0@3 t[x]@4 </B>P4@8 "},
    // A spare tag brings back the attributes it had; a tag made from it has its own only,
    // read at once or the long way.
    {"FewerAttributesThanTheSpare", "<a x=\"1\" y=\"2\"></a><a z=\"3\"></a><a>",
     "<a x=\"1\" y=\"2\">P0@15 </a>P15@19 <a z=\"3\">P19@28 </a>P28@32 <a>P32@35 "},
    {"LongWayAfterAttributesKept", "<a x=\"1\" y=\"2\"></a><a \"q\">",
     "<a x=\"1\" y=\"2\">P0@15 </a>P15@19 <a \"q\">P19@26 "},
    {"CloseWithRest", "<a></a b>x<p>", "<a>P0@3 err1:a b>x<p@12 </a b>x<p>P3@13 "},
    {"CloseCutByEnd", "<a></a", "<a>P0@3 err1:a@6 err6:@6 </a>-3@6 "},
    {"CloseNotOpen", "</x>y", "err5:x@3 </x>P0@4 t[y]@5 "},
    {"BlankBeforeCloseName", "</ a>x>y", "err5:@2 err1: a>x@6 </ a>x>P0@7 t[y]@8 "},
    {"TagCutInValue", "<a href=\"x", "err7:\"x@10 err6:@10 <a href=\"x\">-0@10 "},
    {"TagCutInName", "t<abc", "t[t]@1 err6:@5 <abc>-1@5 "},
    {"LineBreakInValue", "<a title=\"x\ny\">", "err7:\"x@11 <a title=\"x\" y\">-0@15 "},
    // A blank after "=" is skipped: the value is what follows it.
    {"UnquotedValues", "<a b=1 c= d=e>f>", "<a b=1 c=d=e>-0@14 t[f>]@16 "},
    {"QuotedName", "<a \"B c\"=1>", "<a \"B c\"=1>P0@11 "},
    // Quoted names are read at once too: up to the next quote, whatever lies between.
    {"DoctypeQuotedNames", "<!DOCTYPE html PUBLIC \"-//W3C//EN\" \"x.dtd\"><p>",
     "<!doctype html public \"-//W3C//EN\" \"x.dtd\">-0@43 <p>P43@46 "},
    {"QuotedNameAcrossGreaterThan", "<a \"b>c\"d=1 e>", "<a \"b>c\" d=1 e>-0@14 "},
    {"QuotedNameNotClosed", "<a \"b>c", "err6:@7 <a \"b>c>-0@7 "},
    {"LessThanInsideTag", "<a<b c>", "<a <b c>-0@7 "},
    {"EmptyNameOpenedAndClosed", "<>x</>", "<>-0@2 t[x]@3 </>P3@6 "},
    {"DoubleLessThan", "<<a>", "<a>-0@4 "},
    {"SlashesAndTabs", "<br/><br />\t<a\tb=1\n>", "<br/>P0@5 <br />P5@11 t[\t]@12 <a b=1>-12@20 "},
    {"CapitalNamesAndValues", "<A HREF=\"X\">", "<a href=\"X\">-0@12 "},
    {"CapitalAttributeNameOnly", "<a b=1 HREF=x>", "<a b=1 href=x>-0@14 "},
    {"NulBytesAreBlanks", std::string("<a\0b>", 5), "<a b>-0@5 "},
    {"Comment", "a<!-- -- -->b", "t[a]@1 <!-- -- -->P1@12 t[b]@13 "},
    {"ScriptWithTagsAndStrings", "<script>if(a<b)x=\"</script>\";</script><p>",
     "<script>P0@8 x[if(a<b)x=]@17 s\"</script>|@27 x[;]@29 </script>P29@38 <p>P38@41 "},
    {"ScriptCapitalsAndLineBreak", "<SCRIPT>s='a\n;</SCRIPT>",
     "<script>-0@8 x[s=]@10 err4:@12 s'a-@12 x[\n;]@14 </SCRIPT>P14@23 "},
    {"ManyAttributes",
     [] {
         std::string s = "<a";
         // Gives forty attributes, k0 to k39. The row has no written view, so the runs are only
         // compared with each other.
         for (int i = 0; i < 40; ++i) s += " k" + std::to_string(i) + "=\"v\"";
         return s + ">x</a>";
     }(),
     ""},
    {"LongName", "<" + std::string(5000, 'n') + " a=1>x</" + std::string(5000, 'n') + ">", ""},
    {"LongValue", "<a href=\"" + std::string(100000, 'v') + "\">x</a>", ""},
    // Tags across the end of a 64 KB block, and a page that ends right after a tag.
    {"TagAcrossLargeBlock", std::string(65530, 't') + "<a href=\"y\">z</a><b c=d>", ""},
    {"CloseAcrossLargeBlock", std::string(65533, 't') + "<i>z</i>", ""},
};

class TokenizerRewriterView : public ::testing::TestWithParam<RewriterCase> {};

TEST_P(TokenizerRewriterView, ReadsTheSameWithEveryHandler) {
    const RewriterCase& c = GetParam();
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/page.html";
    ASSERT_TRUE(plat::AtomicWriteFile(path, c.input));
    for (bool scripts : {true, false}) {
        SCOPED_TRACE(scripts ? "scripts" : "no scripts");
        // The table's views hold for scripts on. With scripts off, or with no view given, the lean
        // run from memory becomes the yardstick for the block sizes below.
        const std::string want =
            scripts && !c.view.empty() ? c.view : RewriterReads(c.input, path, 0, scripts);
        if (scripts && !c.view.empty()) {
            EXPECT_EQ(RewriterReads(c.input, path, 0, scripts), want);
        }
        // These sizes repeat all four runs from a file. The small ones cut within names, values
        // and closing tags, while 64 KB leaves the short rows whole and cuts only the long ones.
        for (size_t block : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64), size_t(64 * 1024)})
            EXPECT_EQ(RewriterReads(c.input, path, block, scripts), want) << "block " << block;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenizerRewriterView, ::testing::ValuesIn(kRewriterCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same over random markup, in memory and in files cut into blocks anywhere.
TEST(TokenizerRandomTest, RewriterReadsTheSameWithEveryHandler) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/r.html";
    const char* pieces[] = {"<a",         "<Img",      " ",    "  ",    "\t",  "\n",       "\r",
                            "href=\"x\"", "SRC='y z'", "c=\"", "='",    "=",   "\"",       "'",
                            ">",          "/>",        "</a>", "</A >", "</b", "</",       "t",
                            "<!--",       "-->",       "=d",   "\"q\"", "<",   "e=\"f\">", "<script>",
                            "</script>",  "\xc3\x89",  "<>",   "</ a>", "<p>"};
    std::mt19937 rng(23);
    for (int round = 0; round < 300; ++round) {
        const std::string input = RandomMarkup(rng, pieces);
        ASSERT_TRUE(plat::AtomicWriteFile(path, input));
        // A third of the rounds use a block larger than any input drawn here, so nothing is cut;
        // the others use 1 to 24 bytes and cut almost anywhere.
        const size_t block = rng() % 3 == 0 ? 64 * 1024 : 1 + rng() % 24;
        for (bool scripts : {false, true}) {
            // RewriterReads already compares its four runs for one source; calling it twice and
            // comparing the results also ties the file to memory.
            const std::string fromMemory = RewriterReads(input, path, 0, scripts);
            ASSERT_EQ(RewriterReads(input, path, block, scripts), fromMemory)
                << "input: " << input << " block " << block;
        }
    }
}

// What a filter passes is left out of the events and opened without attributes; what
// it is not shown (markup not plain, cut by the source's block) still comes as events.
TEST(TokenizerFilterTest, PassedTagsStayOpenAndScriptsAreStillRead) {
    // Two tags are not plain and so are never shown: "<P id=1>" for its capital and "<b x=1 >" for
    // the blank before its end. The closing tags "</P>" and "</i  >" are shown all the same. With
    // blocks of 20, ends fall at 20, inside the script tag (15 to 22), and at 60, inside the
    // closing i (56 to 61), so those two come as events instead.
    const std::string input = "<div class=\"a\"><script>x='<p>'</script><P id=1>t</P><i>u</i  ><b x=1 >";
    for (size_t block : {size_t(0), size_t(20), size_t(64 * 1024)}) {
        SCOPED_TRACE("block " + std::to_string(block));
        QTemporaryDir dir;
        const std::string path = dir.path().toStdString() + "/page.html";
        ASSERT_TRUE(plat::AtomicWriteFile(path, input));
        TParseHTML p;
        p.EnableScripts = true;
        std::string shown, events;
        // The filters below capture nothing and get their state only through the void pointer, so
        // this must live until the parse is over.
        struct Context {
            std::string& shown;
        } context{shown};
        p.TagFilterContext = &context;
        p.TagFilter = [](void* c, const TParseHTML::TTagPeek& t) {
            std::string& s = static_cast<Context*>(c)->shown;
            s += "<" + std::string(t.Name) + ":" + std::to_string(t.Count) + "@" + std::to_string(t.Start) +
                 "-" + std::to_string(t.End) + " ";
            // True means the filter has dealt with the tag: no OnTagEnd follows, but the tag is
            // still opened. That is why script mode starts after the passed script tag and x='<p>'
            // yields a script string, not a p tag.
            return true;
        };
        p.TextFilter = [](void* c, uint64_t a, std::string_view b) {
            static_cast<Context*>(c)->shown +=
                "t@" + std::to_string(a) + "-" + std::to_string(a + b.size()) + " ";
            return true;
        };
        p.CloseFilter = [](void* c, uint64_t a, std::string_view b) {
            static_cast<Context*>(c)->shown +=
                "/@" + std::to_string(a) + "-" + std::to_string(a + b.size()) + " ";
            return true;
        };
        p.OnTagEnd = [&events](TParseHTML*, TTag* t) { events += FormatTag(*t) + " "; };
        p.OnTextDone = [&events](TParseHTML*, const std::string& s) { events += "t[" + s + "] "; };
        p.OnCloseTagRead = [&events](TParseHTML*, const std::string& s) { events += "</" + s + "> "; };
        p.OnScriptStringDone = [&events](TParseHTML*, const std::string& s, char) {
            events += "s[" + s + "] ";
        };
        if (block == 0) {
            p.ParseString(input);
        } else {
            TFileSource src(block);
            src.Open(path);
            p.ParseSource(src);
        }
        if (block == 20) {
            // Blocks end inside the script tag and inside the closing i.
            EXPECT_EQ(shown, "<div:1@0-15 /@30-39 t@47-48 /@48-52 <i:0@52-55 t@55-56 ");
            EXPECT_EQ(events, "<script> s[<p>] <p id=1> </i  > <b x=1> ");
        } else {
            EXPECT_EQ(shown,
                      "<div:1@0-15 <script:0@15-23 /@30-39 t@47-48 /@48-52 <i:0@52-55 t@55-56 /@56-62 ");
            EXPECT_EQ(events, "s[<p>] <p id=1> <b x=1> ");
        }
        // Left open: div, passed without its attribute, and b; the script, p and i closed.
        ASSERT_EQ(OpenNames(p), "div,b");
        // The div was shown with one attribute (":1" in the log) but is kept with none, while b
        // came as an event and keeps its own. The ASSERT before this guards the look-ups by index.
        EXPECT_EQ(p.OpenTags.GetTag(0)->Count(), 0);
        EXPECT_EQ(p.OpenTags.GetTag(1)->Count(), 1);
    }
}

// Fixes where the notify events fall: *Attr comes before the attribute's name is reported, and a
// closing tag also raises *TagStart and *Tag but no "read". The empty "sect:" entries are the
// script text before and after the string, reported even though there is none.
TEST(TokenizerTest, NotifyEventsComeInOrder) {
    TParseHTML p;
    p.EnableScripts = true;
    Recorder r(p, true);
    p.ParseString("t<a b=c><!--x--><script>'s'</script>");
    EXPECT_EQ(
        r.log,
        "*Text | text:t | *TagStart | *Tag | read:a | *Attr | param:b | attr:b=c | done:a | end:<a b=c> | "
        "*CommentStart | *Comment | comment:x | commentend:x | *TagStart | *Tag | read:script | done:script "
        "| "
        "end:<script> | *ScriptStart | *Script | sect: | *StringStart | *String | str':s | strend':s | "
        "sect: | send:'s' | sdone:'s' | *TagStart | *Tag | close:script");
}

// No script tag is needed and EnableScripts is left alone. Since no closing tag ends the text, the
// log closes with err3 after the whole script has been reported.
TEST(TokenizerTest, ScriptStringAlone) {
    TParseHTML p;
    Recorder r(p);
    p.ParseScriptString("document.write('<a href=\"x.html\">');");
    EXPECT_EQ(
        r.log,
        "sect:document.write( | str':<a href=\"x.html\"> | strend':<a href=\"x.html\"> | sect:); | "
        "send:document.write('<a href=\"x.html\">'); | sdone:document.write('<a href=\"x.html\">'); | err3:");
}

TEST(TokenizerTest, ErrorMessages) {
    // The position in this array is the code. The last entry, code 8, lies past the named messages
    // and gets the same text as code 0.
    const char* want[] = {"Unknown HTML syntax error",
                          "Text after closing tag",
                          "Unterminated comment",
                          "Unterminated script",
                          "Unterminated string in a script",
                          "Closing found but tag isn't open",
                          "Unterminated tag",
                          "Unterminated string in attribute string",
                          "Unknown HTML syntax error"};
    for (int code = 0; code <= 8; ++code) EXPECT_STREQ(TParseHTML::ErrorMessage(code), want[code]);
}

// The a tag ends first, so tags is 1; "</b>" closes nothing, the handler throws out of ParseString
// and c is never read. The second parse adds x and y, giving 3 tags but only 2 open ones, as the a
// left by the first parse is gone.
TEST(TokenizerTest, ThrowingErrorHandlerStopsParseAndTokenizerIsReusable) {
    TParseHTML p;
    int tags = 0;
    p.OnTagEnd = [&](TParseHTML*, TTag*) { ++tags; };
    p.OnError = [](TParseHTML*, int, const std::string& msg, const std::string&) {
        throw std::runtime_error("Error in Sites File: " + msg);
    };
    EXPECT_THROW(p.ParseString("<a></b><c>"), std::runtime_error);
    EXPECT_EQ(tags, 1);
    p.OnError = nullptr;
    p.ParseString("<x><y>");
    EXPECT_EQ(tags, 3);
    EXPECT_EQ(p.OpenTags.Count(), 2);  // emptied when the second parse started
}

// The failure to open the file reaches the caller as an exception and not through OnError, so the
// log stays empty.
TEST(TokenizerTest, UnreadableFileThrowsBeforeAnyEvent) {
    TParseHTML p;
    Recorder r(p);
    EXPECT_THROW(p.ParseFile("/nonexistent/page.html"), EInOutError);
    EXPECT_EQ(r.log, "");
}

TEST(TokenizerTest, HandlerMayRenameAndEditTags) {
    TParseHTML p;
    // The new name is stored lower-cased, so "</link>" closes the former a although b was opened
    // after it. Only b is left, and looking for "LINK" finds nothing because the tag is closed,
    // not because of its capitals.
    p.OnTagEnd = [](TParseHTML*, TTag* t) {
        if (t->Name() == "a") {
            t->SetName("LINK");
            t->InsertAttr(0, "First", "1", true, '"');
        }
    };
    std::string closed;
    p.OnCloseTagRead = [&](TParseHTML*, const std::string& s) { closed += s; };
    p.ParseString("<a x=1><b></link>");
    ASSERT_EQ(p.OpenTags.Count(), 1);
    EXPECT_EQ(p.OpenTags.GetTag(0)->Name(), "b");
    EXPECT_EQ(p.OpenTags.Find("LINK"), nullptr);
}

// A tag renamed by a handler is found under its new name once, and only while it is open:
// closing it again is a closing tag of nothing open.
TEST(TokenizerTest, RenamedTagIsClosedOnce) {
    // The slot the renamed tag had is taken by the next tag opened ("p").
    for (const char* input : {"<a><i></b></i><p></b>", "<x><a><y></b></y><p></b>"}) {
        // In the first input a becomes b, so b and i are open. "</b>" and "</i>" close them, p
        // opens, and the last "</b>" finds nothing and gives the one expected error. The second
        // input does the same above an x that stays open.
        SCOPED_TRACE(input);
        TParseHTML p;
        p.OnTagEnd = [](TParseHTML*, TTag* t) {
            if (t->Name() == "a") t->SetName("b");
        };
        std::string errors;
        p.OnError = [&](TParseHTML*, int code, const std::string&, const std::string& s) {
            errors += std::to_string(code) + ":" + s + " ";
        };
        p.ParseString(input);
        EXPECT_EQ(errors, "5:b ");
        EXPECT_EQ(OpenNames(p), input[1] == 'x' ? "x,p" : "p");
    }
}

// Tags, attributes and closing names are compared with the ones before them to reuse what
// is already there: a name or value that differs from the last in a single byte, at any
// place and length, is still its own; a closing name that differs so closes nothing.
TEST(TokenizerTest, NamesDifferingInOneByteAreTheirOwn) {
    // Covers lengths 1 to 20 with the odd byte at each position, 210 pairs in all, read both ways.
    // For length 1 the input is <a a="a"></a><b b="b"></a></b>: the second "</a>" must give err5,
    // since only b is open, and "</b>" must then still close it.
    for (size_t n = 1; n <= 20; ++n) {
        for (size_t i = 0; i < n; ++i) {
            const std::string a(n, 'a');
            std::string b = a;
            b[i] = 'b';
            const std::string input = "<" + a + " " + a + "=\"" + a + "\"></" + a + "><" + b + " " + b +
                                      "=\"" + b + "\"></" + a + "></" + b + ">";
            const std::string want = "<" + a + " " + a + "=\"" + a + "\"></" + a + "><" + b + " " + b +
                                     "=\"" + b + "\">err5:" + a + "</" + a + "></" + b + ">";
            for (bool fast : {true, false}) {
                SCOPED_TRACE(input + (fast ? " read at once" : " read the long way"));
                TParseHTML p;
                std::string log;
                p.OnTagEnd = [&log](TParseHTML*, TTag* t) { log += FormatTag(*t); };
                p.OnCloseTagRead = [&log](TParseHTML*, const std::string& s) { log += "</" + s + ">"; };
                p.OnError = [&log](TParseHTML*, int code, const std::string&, const std::string& s) {
                    log += "err" + std::to_string(code) + ":" + s;
                };
                // An empty handler is enough: having OnAttr bound at all makes the tokenizer take
                // the long way, while the log stays comparable.
                if (!fast) p.OnAttr = [](TParseHTML*) {};
                p.ParseString(input);
                ASSERT_EQ(log, want);
                EXPECT_EQ(OpenNames(p), "");
            }
        }
    }
}

TEST(TagTest, AttributeLookups) {
    // Both class attributes are kept, and the look-up returns the newer one. A name that starts
    // with a quote keeps its capitals, so only FindAttrExact, which does not lower-case what it is
    // asked for, can find it.
    TTag t("DIV");
    EXPECT_EQ(t.Name(), "div");
    t.AddAttr("Class", "a", true, '"');
    t.AddAttr("\"Odd\"", "b", true, '\0');
    t.AddAttr("class", "c", true, '\0');
    EXPECT_EQ(t.FindAttr("CLASS")->Value, "c");  // the last one
    EXPECT_EQ(t.FindAttrExact("\"Odd\"")->Value, "b");
    EXPECT_EQ(t.FindAttr("\"Odd\""), nullptr);  // lower-cased look-up misses it
    EXPECT_EQ(t.FindAttrExact("CLASS"), nullptr);
    EXPECT_EQ(t.GetAttr(0)->Name, "class");
}

TEST(TagListTest, FindsAndRemovesNewestOfAName) {
    // The list goes from p, b, p to p, b: Remove takes the newest p, the first one is found next
    // and its pointer still holds, and b keeps index 1. Names are compared in lower case, and an
    // index equal to Count() throws.
    TTagList list;
    TTag* first = list.Add("P");
    list.Add("b");
    TTag* second = list.Add("p");
    EXPECT_EQ(list.Find("P"), second);
    EXPECT_TRUE(list.Remove("p"));
    EXPECT_EQ(list.Find("p"), first);
    EXPECT_FALSE(list.Remove("i"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetTag(1)->Name(), "b");
    EXPECT_THROW(list.GetTag(2), EListError);
}

// Many unclosed tags, then closings in the middle: order and look-ups stay right.
TEST(TagListTest, ManyRemovalsKeepOrder) {
    TTagList list;
    // Names repeat every ten, so there are 100 tags named t3. Removing 90 takes the newest, leaves
    // 910 tags with ten t3 near the front, and moves the last tag, a t9, from index 999 to 909.
    for (int i = 0; i < 1000; ++i) list.Add("t" + std::to_string(i % 10));
    for (int i = 0; i < 90; ++i) list.Remove("t3");
    EXPECT_EQ(list.Count(), 910);
    EXPECT_EQ(list.Find("t3")->Name(), "t3");
    int threes = 0;
    for (int i = 0; i < list.Count(); ++i) threes += list.GetTag(i)->Name() == "t3";
    EXPECT_EQ(threes, 10);
    EXPECT_EQ(list.GetTag(0)->Name(), "t0");
    EXPECT_EQ(list.GetTag(909)->Name(), "t9");
}

// ---- hostile input

TEST(TokenizerHostileTest, DeepNestingIsReportedButOpenListStaysBounded) {
    // Every tag is reported even when the open list no longer takes it in: ends counts all 300000,
    // while the list stays within kMaxRetained. The closing tag still finds an open a, so no error
    // is raised.
    const int n = 300000;
    std::string input;
    for (int i = 0; i < n; ++i) input += "<a>";
    input += "</a>";
    TParseHTML p;
    int ends = 0, errors = 0;
    p.OnTagEnd = [&](TParseHTML*, TTag*) { ++ends; };
    p.OnError = [&](TParseHTML*, int, const std::string&, const std::string&) { ++errors; };
    p.ParseString(input);
    EXPECT_EQ(ends, n);
    EXPECT_EQ(errors, 0);
    EXPECT_LE(static_cast<size_t>(p.OpenTags.Count()), TParseHTML::kMaxRetained);
    EXPECT_GT(p.OpenTags.Count(), 1000);
}

TEST(TokenizerHostileTest, ManyClosingTagsWithManyOpenTagsStayLinear) {
    // Quadratic look-ups would take minutes here.
    std::string input;
    // The 200000 closing b tags match nothing and must each be turned down without a walk through
    // the 200000 open tags. The 100000 closing a tags then leave exactly 100000 open, which only
    // works out if all the opened tags were kept.
    for (int i = 0; i < 200000; ++i) input += "<a>";
    for (int i = 0; i < 200000; ++i) input += "</b>";
    for (int i = 0; i < 100000; ++i) input += "</a>";
    TParseHTML p;
    int errors = 0;
    p.OnError = [&](TParseHTML*, int code, const std::string&, const std::string&) { errors += code == 5; };
    p.ParseString(input);
    EXPECT_EQ(errors, 200000);
    EXPECT_EQ(p.OpenTags.Count(), 100000);
}

TEST(TokenizerHostileTest, TooManyAttributesAreReportedThenDropped) {
    // A hundred more than the cap. OnAttrDone still fires for each one, the tag keeps
    // kMaxAttrsPerTag of them, and the error comes once, not a hundred times.
    const int n = TParseHTML::kMaxAttrsPerTag + 100;
    std::string input = "<a";
    for (int i = 0; i < n; ++i) input += " x";
    input += "><b>";
    TParseHTML p;
    int attrs = 0;
    std::string errors;
    p.OnAttrDone = [&](TParseHTML*, TAttr*) { ++attrs; };
    p.OnError = [&](TParseHTML*, int code, const std::string&, const std::string& s) {
        errors += std::to_string(code) + ":" + s + ";";
    };
    TTag* seen = nullptr;
    int kept = 0;
    p.OnTagEnd = [&](TParseHTML*, TTag* t) {
        if (t->Name() == "a") {
            // Count() is copied here, inside the event, so that the checks after the parse need no
            // access to the tag; seen is only compared with null.
            seen = t;
            kept = t->Count();
        }
    };
    p.ParseString(input);
    EXPECT_EQ(attrs, n);
    EXPECT_EQ(kept, TParseHTML::kMaxAttrsPerTag);
    EXPECT_EQ(errors, "8:Too many attributes;");
    EXPECT_NE(seen, nullptr);
}

class TokenizerFileHostileTest : public ::testing::Test {
  protected:
    QTemporaryDir dir;
};

// A run collected block by block must grow in linear time; with small fixed growth steps
// this size already takes minutes. (bench/tokenizer runs the 100 MB case.)
TEST_F(TokenizerFileHostileTest, HugeAttributeFromFile) {
    // 16 MB, that is 16777216 bytes, in a single value, so it is gathered over many blocks of the
    // file.
    const size_t size = 16u << 20;
    std::string input = "<a href=\"" + std::string(size, 'x') + "\">t";
    const std::string path = dir.path().toStdString() + "/big.html";
    ASSERT_TRUE(plat::AtomicWriteFile(path, input));
    // Drops the test's own copy of the input before parsing; from here on the text exists only in
    // the file.
    input = std::string();
    TParseHTML p;
    size_t valueSize = 0;
    std::string text;
    // Only the length is noted, so the test does not add a second 16 MB copy of the value.
    p.OnAttrDone = [&](TParseHTML*, TAttr* a) { valueSize = a->Value.size(); };
    p.OnTextDone = [&](TParseHTML*, const std::string& s) { text = s; };
    p.ParseFile(path);
    EXPECT_EQ(valueSize, size);
    EXPECT_EQ(text, "t");
}

TEST(TokenizerHostileTest, UnterminatedEverythingAndBinaryNeverStop) {
    std::mt19937 rng(7);
    std::string binary(1 << 20, '\0');
    // Keeps the low byte of each number, so all 256 byte values can occur, NUL and those from 128
    // up included.
    for (char& c : binary) c = static_cast<char>(rng());
    // Apart from the random bytes, each input repeats one opener or leaves one thing unclosed over
    // about a megabyte: a comment, a quoted value, a script, "<" and quoted names. Code that went
    // back to the start for each byte would take far too long here.
    const std::string inputs[] = {
        binary,
        "<!--" + std::string(1 << 20, '-'),
        "<a title=\"" + std::string(1 << 20, 'q'),
        "<script>" + std::string(1 << 18, '<') + std::string(1 << 18, '\''),
        std::string(1 << 20, '<'),
        "<a " + std::string(1 << 20, '"'),
    };
    for (const std::string& in : inputs) {
        for (bool scripts : {false, true}) {
            TParseHTML p;
            p.EnableScripts = scripts;
            size_t bytes = 0;
            p.OnTextDone = [&](TParseHTML*, const std::string& s) { bytes += s.size(); };
            // The check is that the parse comes to its end without throwing; what is reported for
            // such input is left open.
            EXPECT_NO_THROW(p.ParseString(in));
        }
    }
}

// Random HTML-like input: a file read in tiny blocks gives the same events as memory.
TEST(TokenizerRandomTest, FileSourceMatchesStringSource) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/r.html";
    const char* pieces[] = {"<",         ">",        "</", "<!--", "-->", "-",   "\"",
                            "'",         "=",        " ",  "\n",   "a",   "B",   "script",
                            "</script>", "<script>", "\\", "/",    "\0",  "x y", "<b c=d>"};
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        std::string input;
        int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) {
            const char* piece = pieces[rng() % (sizeof pieces / sizeof *pieces)];
            // The "\0" piece reads as an empty C string, so it is recognised by its first byte and
            // added as a single NUL. That is why this test builds its input itself instead of
            // using RandomMarkup.
            input += *piece ? std::string(piece) : std::string(1, '\0');
        }
        ASSERT_TRUE(plat::AtomicWriteFile(path, input));
        for (bool scripts : {false, true}) {
            TParseHTML a, b;
            a.EnableScripts = b.EnableScripts = scripts;
            Recorder ra(a, true), rb(b, true);
            a.ParseString(input);
            // Blocks of 1 to 4 bytes are shorter than "<!--" plus one more byte or "</script>", so
            // those markers are regularly split.
            TFileSource src(1 + rng() % 4);
            src.Open(path);
            b.ParseSource(src);
            ASSERT_EQ(ra.log, rb.log) << "input: " << input;
            ASSERT_EQ(OpenNames(a), OpenNames(b));
        }
    }
}

// A source of another class than the two the tokenizer reads in place: it takes the
// general reads, which must give the same events.
class TForwardingSource final : public TSource {
  public:
    // The call to Sync sets the flag before the first read, which matters for an empty text that
    // is at its end from the start.
    explicit TForwardingSource(std::string text) : in_(std::move(text)) { Sync(); }
    bool SkipTo(const TCharSet& set) override { return Sync(in_.SkipTo(set)); }
    bool SkipWhile(const TCharSet& set) override { return Sync(in_.SkipWhile(set)); }
    char ReadChar() override { return Sync(in_.ReadChar()); }
    size_t Read(char* dest, size_t count) override { return Sync(in_.Read(dest, count)); }
    bool FillUntil(TBuffer& b, const TCharSet& set) override { return Sync(in_.FillUntil(b, set)); }
    bool FillUntilChar(TBuffer& b, char c) override { return Sync(in_.FillUntilChar(b, c)); }
    bool FillWhile(TBuffer& b, const TCharSet& set) override { return Sync(in_.FillWhile(b, set)); }
    void Reset() override {
        in_.Reset();
        Sync();
    }
    char Peek() override { return Sync(in_.Peek()); }
    // Going back can leave the end again, so the flag has to be able to turn false here as well as
    // true.
    void Back(size_t count) override {
        in_.Back(count);
        Sync();
    }

  private:
    // The argument is evaluated before the body runs, so in Sync(in_.ReadChar()) the read happens
    // first and Eof() is asked afterwards. The default type lets calls that return nothing use
    // plain Sync().
    template <class T = int>
    T Sync(T v = T()) {
        eof_ = in_.Eof();
        return v;
    }
    TStringSource in_;
};

// Random input in the attribute and closing-tag forms read in place: memory, a file in
// blocks that cut them anywhere or nowhere, and a source read the general way agree.
TEST(TokenizerRandomTest, ReadInPlaceMatchesTheGeneralReads) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/r.html";
    const char* pieces[] = {
        "<a", "<Img", " ", "  ", "\t", "\n", "\r", "href=\"x\"", "SRC='y z'", "c=\"", "='", "=", "\"", "'",
        ">", "/>", "</a>", "</A >", "</b", "t", "<!--", "-->", "=d", "\"q\"", "<", "e=\"f\">", "<script>",
        // Capitals past the first 16 bytes of a name, and bytes from 128 up.
        "<abcdefghijklmnopQr", " abcdefghijklmnopqrsT=\"u\"", "</abcdefghijklmnopqR>", "\xc3\x89"};
    std::mt19937 rng(7);
    for (int round = 0; round < 300; ++round) {
        const std::string input = RandomMarkup(rng, pieces);
        ASSERT_TRUE(plat::AtomicWriteFile(path, input));
        for (bool scripts : {false, true}) {
            TParseHTML a, b, c;
            a.EnableScripts = b.EnableScripts = c.EnableScripts = scripts;
            Recorder ra(a, true), rb(b, true), rc(c, true);
            a.ParseString(input);
            // Blocks of 1 to 24 bytes: some rounds cut nearly every piece, others leave short
            // pieces whole, so both the in-place reads and their fallback at a block end get used.
            TFileSource file(1 + rng() % 24);
            file.Open(path);
            b.ParseSource(file);
            // Gets the same text as a, so any difference between ra and rc comes from the way of
            // reading and not from the input.
            TForwardingSource other(input);
            c.ParseSource(other);
            ASSERT_EQ(ra.log, rb.log) << "input: " << input;
            ASSERT_EQ(ra.log, rc.log) << "input: " << input;
            ASSERT_EQ(OpenNames(a), OpenNames(c));
        }
    }
}

}  // namespace
