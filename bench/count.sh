# Sourced by the benches: counts the instructions one command executes, for comparing
# one change with the last on a noisy machine (wall time moves with the load, the
# count hardly does).
#
#   count_tool                  prints "perf" or "callgrind": what count_instructions uses
#   count_instructions CMD...   runs CMD once and prints its instruction count (user space,
#                               all threads) on stdout; CMD's own output goes to stderr
#
# perf stat is used where the processor's counters are open to us; in a VM without
# them (perf says "<not supported>") valgrind's callgrind counts instead: 20-50 times
# slower, and its figures are not comparable with perf's.

count_tool() {
  if [ -z "${COUNT_TOOL:-}" ]; then
    if command -v perf >/dev/null &&
       perf stat -x, -e instructions:u -- true 2>&1 >/dev/null | grep -q '^[0-9]'; then
      COUNT_TOOL=perf
    elif command -v valgrind >/dev/null; then
      COUNT_TOOL=callgrind
    else
      echo "count: neither perf counters nor valgrind here (apt-get install valgrind)" >&2
      return 1
    fi
  fi
  echo "$COUNT_TOOL"
}

count_instructions() {
  local tool out rc=0
  tool=$(count_tool) || return 1
  out=$(mktemp "${TMPDIR:-/tmp}/count-XXXXXX")
  case $tool in
    perf)
      perf stat -x, -e instructions:u -o "$out" -- "$@" >&2 || rc=$?
      awk -F, '$3 ~ /^instructions/ { print $1 }' "$out"
      ;;
    callgrind)
      valgrind -q --tool=callgrind --callgrind-out-file="$out" -- "$@" >&2 || rc=$?
      awk '/^(summary|totals):/ { n = $2 } END { print n }' "$out"
      ;;
  esac
  rm -f "$out"
  return $rc
}
