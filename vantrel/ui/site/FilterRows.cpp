/*
 * Turns filter rules into readable sentences and keeps the row numbers in a filter expression
 * right when rows are swapped or removed. Both edits go through MapDigitRuns(), which hands over
 * whole numbers, so brackets and words pass unchanged.
 */
#include "vantrel/ui/site/FilterRows.h"

#include "vantrel/engine/crawl/EvalFilters.h"

#include <charconv>
#include <functional>

namespace {

// Calls run for each maximal run of digits and copies everything else.
std::string MapDigitRuns(const std::string& text, const std::function<std::string(const std::string&)>& run) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        // The run grows while characters stay of the same kind, so "1 and 12" splits into "1", "
        // and " and "12", and the 12 is not taken for a 1 and a 2.
        const bool digits = text[i] >= '0' && text[i] <= '9';
        while (j < text.size() && (text[j] >= '0' && text[j] <= '9') == digits) ++j;
        const std::string part = text.substr(i, j - i);
        out += digits ? run(part) : part;
        i = j;
    }
    return out;
}

const char* FieldText(TFilterField f) {
    switch (f) {
    case ffFile: return "file name ";
    case ffExtension: return "extension ";
    case ffPath: return "path ";
    case ffFolder: return "folder item ";
    case ffServer: return "server ";
    case ffQuery: return "query string ";
    case ffMimeType: return "mime-type ";
    case ffSize: return "size ";
    case ffEntirePath: return "entire path ";
    case ffEntireFileName: return "entire filename ";
    }
    return "unknown ";
}

const char* MatchText(TFilterMatch m) {
    switch (m) {
    case fmEqual: return "equals ";
    case fmNotEqual: return "doesn't equal ";
    case fmContains: return "contains ";
    case fmNotContains: return "doesn't contain ";
    case fmLarger: return "is larger than ";
    case fmSmaller: return "is smaller then ";
    }
    return "unknown ";
}

}  // namespace

// row counts from 0 and is shown from 1: row 0, numbered, with an include rule for a size larger
// than 100 gives "1) When size is larger than 100Kb".
std::string DescribeFilter(int row, const TFilterItem& rule, bool numbered) {
    std::string text = numbered ? std::to_string(row + 1) + ") " : "";
    switch (rule.Kind) {
    case fkInclude: text += numbered ? "When " : "Include when "; break;
    case fkExclude: text += "Exclude when "; break;
    case fkRequired: text += numbered ? "When " : "Require that "; break;
    // Replaces the text, so an unknown kind loses its row number as well.
    default: text = "(Unknown) ";
    }
    text += FieldText(rule.Field);
    text += MatchText(rule.Match);
    text += rule.Field == ffSize ? rule.Value + "Kb" : "\"" + rule.Value + "\"";
    if (text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string RenumberExpression(const std::string& expression, int a, int b) {
    const std::string as = std::to_string(a), bs = std::to_string(b);
    return MapDigitRuns(expression, [&](const std::string& run) {
        // Swaps both in one pass; replacing one after the other would merge them. With a = 1 and b
        // = 2, "1 and 12 or 2" becomes "2 and 12 or 1".
        return run == as ? bs : run == bs ? as : run;
    });
}

std::string RemoveFromExpression(const std::string& expression, int n) {
    return MapDigitRuns(expression, [&](const std::string& run) -> std::string {
        long long v = 0;
        auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), v);
        // A run too large for the number type is left as it is.
        if (ec != std::errc() || end != run.data() + run.size()) return run;
        if (v == n) return "[deleted]";
        // Rows after the removed one move up: for n = 2, "1 and 3 or 2" becomes "1 and 2 or
        // [deleted]".
        return v > n ? std::to_string(v - 1) : run;
    });
}
