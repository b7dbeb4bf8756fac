#!/bin/bash
# Instructions of our tokenizer and of libgumbo over the same documentation tree, for
# comparing one change with the last on a noisy machine: bench_tokenizer --passes runs
# a fixed number of passes under the counter of bench/count.sh (perf stat -e
# instructions:u where the counters are open, else valgrind's callgrind), less a run
# with no pass (listing the tree, starting the program).
#
#   bench/tokenizer/count.sh [PASSES]      PASSES defaults to 1
#
# DOCS   tree to read (default /usr/share/doc/python3.11/html)
# CASES  which cases (default "ours gumbo"; also lean, scan, rewrite: see bench_tokenizer)
# BENCH  the bench binary (default: the one in build/)
set -euo pipefail
cd "$(dirname "$0")/../.."
PASSES=${1:-1}
DOCS=${DOCS:-/usr/share/doc/python3.11/html}
CASES=${CASES:-ours gumbo}
BENCH=${BENCH:-${BUILD_DIR:-build}/bench/tokenizer/bench_tokenizer}
[ -x "$BENCH" ] || { echo "count: no bench at $BENCH (cmake --build build --target bench_tokenizer)" >&2; exit 1; }
. bench/count.sh
echo "counting with $(count_tool), $PASSES pass(es) over $DOCS"
for c in $CASES; do
  base=$(count_instructions "$BENCH" --root="$DOCS" --passes="$c:0" 2>/dev/null)
  full=$(count_instructions "$BENCH" --root="$DOCS" --passes="$c:$PASSES" 2>/dev/null)
  printf '%-6s %16s instructions (%s with the start)\n' "$c" "$((full - base))" "$full"
done
