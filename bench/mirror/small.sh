#!/bin/bash
# Copies a two-page site (index.html linking b.html) from nginx on loopback with our
# site download and with wget2, RUNS times each in turn, and prints the median wall
# seconds of each and their ratio. On a site this small the time is the fixed cost of a
# run (start, end of run, finish), not the transfer.
#
#   bench/mirror/small.sh [RUNS]        RUNS defaults to 20
#
# SITERUN  our headless site-run driver (default: the one in build/)
# COUNT=instructions
#          counts the instructions of RUNS copies by each instead of timing them (bench/count.sh:
#          perf stat where the counters are open, else callgrind) and prints the medians, to
#          compare one change with the last on a loaded machine
# Uses hyperfine when installed, else GNU time; wget2 and GNU time are installed with
# apt-get when missing. The output folder is removed before every run.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
RUNS=${1:-20}
BUILD_DIR=${BUILD_DIR:-build}
SITERUN=${SITERUN:-$ROOT/$BUILD_DIR/vantrel/cli/vantrel-siterun}

need=()
command -v wget2 >/dev/null || need+=(wget2)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
[ -x "$SITERUN" ] || { echo "small: no driver at $SITERUN" >&2; exit 1; }

. tools/demo-site/serve-nginx.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/small-bench-XXXXXX")
cleanup() {
  nginx_stop
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$WORK/site" "$WORK/h"
printf '<html><head><title>A</title></head><body><a href="b.html">b</a></body></html>\n' >"$WORK/site/index.html"
printf '<html><head><title>B</title></head><body><a href="index.html">a</a></body></html>\n' >"$WORK/site/b.html"
nginx_start "$WORK/site"
URL="http://127.0.0.1:$NGINX_PORT/index.html"
OUT=$WORK/out
OURS="$SITERUN --url $URL --folder $OUT/ --paralel 8 --home $WORK/h"
THEIRS="wget2 -q --mirror --page-requisites --convert-links --no-parent --max-threads=8 -P $OUT $URL"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                             else printf "%.4f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "${COUNT:-}" = instructions ]; then
  . bench/count.sh
  for r in $(seq 1 "$RUNS"); do
    rm -rf "$OUT"
    count_instructions $OURS >>"$WORK/n.ours" 2>/dev/null
    rm -rf "$OUT"
    count_instructions $THEIRS >>"$WORK/n.wget2" 2>/dev/null
  done
  printf 'two-page site, %s runs each, median instructions (%s)\n' "$RUNS" "$(count_tool)"
  printf 'ours   %.0f\nwget2  %.0f\n' "$(median <"$WORK/n.ours")" "$(median <"$WORK/n.wget2")"
  exit 0
fi

if command -v hyperfine >/dev/null; then
  hyperfine -N -w 2 -r "$RUNS" -p "rm -rf $OUT" --export-json "$WORK/h.json" -n ours "$OURS" -n wget2 "$THEIRS" >&2
  ours=$(python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$WORK/h.json")
  theirs=$(python3 -c 'import json,sys; print("%.4f" % json.load(open(sys.argv[1]))["results"][1]["median"])' "$WORK/h.json")
else
  for r in $(seq 1 "$RUNS"); do
    rm -rf "$OUT"
    /usr/bin/time -f %e -a -o "$WORK/t.ours" $OURS >/dev/null
    rm -rf "$OUT"
    /usr/bin/time -f %e -a -o "$WORK/t.wget2" $THEIRS
  done
  ours=$(median <"$WORK/t.ours")
  theirs=$(median <"$WORK/t.wget2")
fi
printf 'two-page site, %s runs each, median wall seconds\n' "$RUNS"
printf 'ours   %s\nwget2  %s\nratio  %s\n' "$ours" "$theirs" "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')"
