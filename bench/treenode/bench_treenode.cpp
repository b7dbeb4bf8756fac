// Wide sibling lists under one node: a filter text of many siblings read through the
// filter tree's own reader, and plain nodes inserted and deleted one by one.
// Arguments: the number of siblings; the second is 1 for equal texts, 0 for distinct ones.
#include "oskavel/engine/base/TreeNode.h"
#include "oskavel/engine/filter/FilterNode.h"
#include "oskavel/engine/filter/Filters.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

class TextNode : public CTreeNode {
  public:
    explicit TextNode(std::string text) : text_(std::move(text)) {}
    std::string GetText() const override { return text_; }

  private:
    std::string text_;
};

// Distinct texts in a scattered order, so each one lands somewhere inside the list.
std::string SiblingText(int i, bool equal) {
    if (equal) return "same";
    char text[16];
    std::snprintf(text, sizeof text, "%08u", static_cast<unsigned>(i) * 2654435761u % 100000000u);
    return text;
}

std::string FilterText(int count, bool equal) {
    std::string text;
    for (int i = 0; i < count; ++i) text += equal ? std::string("{3;1}") : "{1;1," + std::to_string(i) + "}";
    return text;
}

void BM_ReadFilterText(benchmark::State& state) {
    const std::string text = FilterText(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        CNoFilter root;
        LoadFilterTree(root, text);
        benchmark::DoNotOptimize(root.GetChildCount());
        state.PauseTiming();
        root.GetChildren().DeleteAll();
        state.ResumeTiming();
    }
}

void Fill(CTreeNode& root, int count, bool equal) {
    for (int i = 0; i < count; ++i) root.AddChild(new TextNode(SiblingText(i, equal)));
}

void BM_Insert(benchmark::State& state) {
    for (auto _ : state) {
        TextNode root("root");
        Fill(root, static_cast<int>(state.range(0)), state.range(1) != 0);
        benchmark::DoNotOptimize(root.GetChildCount());
        state.PauseTiming();
        root.GetChildren().DeleteAll();
        state.ResumeTiming();
    }
}

// Each child deleted on its own, from the front, as a user or the crawl removes nodes.
void BM_DeleteEach(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TextNode root("root");
        Fill(root, static_cast<int>(state.range(0)), state.range(1) != 0);
        state.ResumeTiming();
        while (root.GetChildCount() > 0) delete root.GetChild(0);
    }
}

void BM_DeleteAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        TextNode root("root");
        Fill(root, static_cast<int>(state.range(0)), state.range(1) != 0);
        state.ResumeTiming();
        root.GetChildren().DeleteAll();
    }
}

// Every child visited in order, by iteration and by index.
void BM_Visit(benchmark::State& state) {
    TextNode root("root");
    Fill(root, static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        size_t sum = 0;
        for (const CTreeNode* child : root.GetChildren()) sum += reinterpret_cast<size_t>(child);
        for (int i = 0; i < root.GetChildCount(); ++i) sum += reinterpret_cast<size_t>(root.GetChild(i));
        benchmark::DoNotOptimize(sum);
    }
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int equal : {1, 0})
        for (int count : {40000, 160000, 640000}) b->Args({count, equal});
    b->Unit(benchmark::kMillisecond)->Iterations(1);
}

BENCHMARK(BM_ReadFilterText)->Apply(Sizes);
BENCHMARK(BM_Insert)->Apply(Sizes);
BENCHMARK(BM_DeleteEach)->Apply(Sizes);
BENCHMARK(BM_DeleteAll)->Apply(Sizes);
BENCHMARK(BM_Visit)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
