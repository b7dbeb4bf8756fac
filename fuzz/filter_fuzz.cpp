// Feeds arbitrary text to the filter expression compiler and runs what compiles.
// First byte: the number of rules (0-15); the rest: the expression.
#include "vantrel/engine/crawl/EvalFilters.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int rules = data[0] % 16;
    std::string expr(reinterpret_cast<const char*>(data + 1), size - 1);

    TFilterList list;
    for (int i = 0; i < rules; ++i)
        list.Add(i % 2 ? fkExclude : fkInclude, static_cast<TFilterField>(i % 10),
                 static_cast<TFilterMatch>(i % 6), std::string(1, static_cast<char>('a' + i)));
    try {
        list.Program = CompileExpression(expr, rules, nullptr);
    } catch (const EExpressionError& e) {
        if (e.Position < 1 || static_cast<size_t>(e.Position) > expr.size() + 1) std::abort();
        return 0;
    }
    // A program that compiled leaves exactly one value and names declared rules only.
    int depth = 0;
    for (const auto& step : list.Program) {
        if (step.Op == eoOperand) {
            if (step.Operand < 1 || step.Operand > rules) std::abort();
            ++depth;
        } else if (step.Op != eoNot) {
            --depth;
        }
    }
    if (depth != 1) std::abort();
    list.AdvancedFiltering = true;
    (void)FilterAccepts(list, "http://h/a/b/c.gif?q=1", "image/gif", 12);
    return 0;
}
