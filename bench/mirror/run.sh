#!/bin/bash
# Copies a whole documentation site from nginx on loopback with our site download
# (Paralel 8) and, side by side in the same run, with wget2, wget and httrack, each into
# its own temporary folder, and prints for each: files fetched (200 replies in nginx's
# log), wall and CPU seconds and peak memory (/usr/bin/time -v, medians of RUNS runs
# taken in turn A B C D A B C D ...), whether every local link of the copy resolves, and
# what the last copy misses when opened from disk in an offline Chromium
# (tests/support/browser/check-copy.js over its first BROWSER_PAGES pages).
#
#   bench/mirror/run.sh [RUNS] [SITE]   RUNS defaults to 3
#
# SITE     which documentation: python (default; /usr/share/doc/python3.11/html, Debian
#          python3.11-doc, made by Sphinx) or postgresql (/usr/share/doc/postgresql-doc-15/html,
#          Debian postgresql-doc-15, made by DocBook XSL); the package is installed when
#          missing
# DOCS     folder to serve instead (its package is not installed for it)
# START    the page the copy starts from, below DOCS (default index.html)
# TOOLS    which copiers, in order (default "ours wget2 wget httrack")
# SITERUN  our headless site-run driver (default: the one in build/)
# CRAWLER  the crawler's headless driver for the tool "oskavel" (8 workers; default: the
#          one in build/; bench/crawl/run.sh runs this script with it)
# DELAY_MS each crawler worker's pause after every object (unset: the driver's default, 50
#          ms as the program; 0 shows the engine's own speed)
# KEEP=1   keep the last copy of each tool and print where
# BROWSER_PAGES  pages the browser check opens in each copy (default 120; 0: no check)
# COUNT=instructions
#          instead of timing, runs each copier under an instruction counter (bench/count.sh:
#          perf stat -e instructions:u where the counters are open, else valgrind's
#          callgrind, which is much slower; the tool used is printed) and prints the
#          median count of each with the files fetched, so that a change can be set
#          against the last one on a loaded machine. A small DOCS keeps callgrind short.
# MAPS=1   instead of timing, runs each copier RUNS times under bench/mirror/peakmaps.py
#          and prints, for each run, where its resident memory was at its peak: mapped
#          files (shared libraries, the program) and anonymous memory (heap, allocator
#          arenas, stacks), largest first
#
# The comparison tools and GNU time are installed here with apt-get when missing; they
# are not build or test dependencies. Nothing leaves 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
RUNS=${1:-3}
case ${2:-python} in
  python) SITE_DOCS=/usr/share/doc/python3.11/html SITE_PACKAGE=python3.11-doc ;;
  postgresql) SITE_DOCS=/usr/share/doc/postgresql-doc-15/html SITE_PACKAGE=postgresql-doc-15 ;;
  *) echo "mirror: unknown site ${2} (python or postgresql)" >&2; exit 2 ;;
esac
DOCS=${DOCS:-$SITE_DOCS}
START=${START:-index.html}
TOOLS=${TOOLS:-ours wget2 wget httrack}
BUILD_DIR=${BUILD_DIR:-build}
SITERUN=${SITERUN:-$ROOT/$BUILD_DIR/vantrel/cli/vantrel-siterun}
CRAWLER=${CRAWLER:-$ROOT/$BUILD_DIR/bench/crawl/oskavel-crawl}
BROWSER_PAGES=${BROWSER_PAGES:-120}

need=()
for t in $TOOLS; do
  case $t in
    wget2 | wget | httrack) command -v "$t" >/dev/null || need+=("$t") ;;
  esac
done
[ -x /usr/bin/time ] || need+=(time)
[ -d "$DOCS" ] || need+=("$SITE_PACKAGE")
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  echo "mirror: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq >/dev/null
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
if [[ " $TOOLS " == *" ours "* && ! -x $SITERUN ]] || [ ! -x "$BUILD_DIR/tests/support/nginx-serve" ]; then
  tools/build >/dev/null
fi
[[ " $TOOLS " != *" oskavel "* || -x $CRAWLER ]] || cmake --build "$BUILD_DIR" --target oskavel-crawl >/dev/null
[[ " $TOOLS " != *" ours "* || -x $SITERUN ]] || { echo "mirror: no driver at $SITERUN" >&2; exit 1; }
[[ " $TOOLS " != *" oskavel "* || -x $CRAWLER ]] || { echo "mirror: no crawler at $CRAWLER" >&2; exit 1; }

. tools/demo-site/serve-nginx.sh
WORK=$(mktemp -d "${TMPDIR:-/tmp}/mirror-bench-XXXXXX")
cleanup() {
  nginx_stop
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
nginx_start "$DOCS"
SITE="http://127.0.0.1:$NGINX_PORT/"
URL="${SITE}${START}"
LOG="$NGINX_DIR/access.log"

copy() {  # tool, output folder; the same start address and folder limit for all
  local tool=$1 out=$2
  case $tool in
    ours) ${COUNTER:-} "$SITERUN" --url "$URL" --folder "$out/" --paralel 8 ;;
    oskavel) ${COUNTER:-} "$CRAWLER" --url "$URL" --folder "$out/" --threads 8 ${DELAY_MS:+--delay-ms "$DELAY_MS"} ;;
    wget2) ${COUNTER:-} wget2 -q --mirror --page-requisites --convert-links --no-parent --max-threads=8 \
             -P "$out" "$URL" ;;
    wget) ${COUNTER:-} wget -q --mirror --page-requisites --convert-links --no-parent -P "$out" "$URL" ;;
    httrack) ${COUNTER:-} httrack "$URL" -O "$out" -q -c8 --disable-security-limits -A1000000000 '-%c1000' ;;
    *) echo "unknown tool $tool" >&2; return 2 ;;
  esac
}

# Where each tool's copy starts: ours says so, the others put it in a folder named after
# the server (httrack's own index.html above that is not the site's).
start_page() {
  case $1 in
    ours | oskavel) sed -n 's/^StartPage: //p' "$WORK/out.$1.$RUNS" ;;
    *) find "$WORK/$1" -mindepth 2 -maxdepth 2 -name index.html | head -1 ;;
  esac
}

# "missing (distinct files), network requests[ unstyled=pages]" of the copy in the browser.
browser_check() {
  [ "$BROWSER_PAGES" -gt 0 ] || { echo "-"; return; }
  local start
  start=$(start_page "$1")
  node tests/support/browser/check-copy.js --max-pages "$BROWSER_PAGES" "$start" >"$WORK/browser.$1" 2>&1 || true
  sed -nE 's/^pages=([0-9]+) missing=([0-9]+) \(([0-9]+) files\) network=([0-9]+)( unstyled=([0-9]+))?$/\2 (\3), \4\5/p' \
    "$WORK/browser.$1" | grep . || echo "not run: $(tail -1 "$WORK/browser.$1")"
}

ok200() { awk '$9 == 200' "$LOG" 2>/dev/null | wc -l; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2];
                                             else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

if [ "${COUNT:-}" = instructions ]; then
  . bench/count.sh
  COUNTER=count_instructions
  echo "mirror: counting instructions with $(count_tool)"
  for r in $(seq 1 "$RUNS"); do
    for t in $TOOLS; do
      out="$WORK/$t"
      rm -rf "$out"
      mkdir -p "$out"
      before=$(ok200)
      copy "$t" "$out" >"$WORK/count.$t.$r" 2>"$WORK/out.$t.$r" || echo "$t: exit $?" >&2
      after=$(ok200)
      echo "$((after - before))" >"$WORK/files.$t.$r"
    done
  done
  printf '\n%s, %s, %s run(s) each, medians, counted by %s\n\n' "$(date '+%Y-%m-%d %H:%M %Z')" "$DOCS" \
    "$RUNS" "$(count_tool)"
  printf '%-8s %6s %16s\n' tool files instructions
  for t in $TOOLS; do
    printf '%-8s %6s %16s\n' "$t" "$(cat "$WORK"/files.$t.* | median)" "$(cat "$WORK"/count.$t.* | median | awk '{ printf "%.0f", $1 }')"
  done
  exit 0
fi

if [ "${MAPS:-}" = 1 ]; then
  COUNTER="python3 $ROOT/bench/mirror/peakmaps.py --"
  printf '\n%s, %s, load %s, %s\n' "$(date '+%Y-%m-%d %H:%M %Z')" "$(nproc) CPUs" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" "$DOCS"
  for r in $(seq 1 "$RUNS"); do
    for t in $TOOLS; do
      out="$WORK/$t"
      rm -rf "$out"
      mkdir -p "$out"
      echo
      echo "$t, run $r:"
      copy "$t" "$out" 2>/dev/null || echo "$t: exit $?" >&2
    done
  done
  exit 0
fi

for r in $(seq 1 "$RUNS"); do
  for t in $TOOLS; do
    out="$WORK/$t"
    rm -rf "$out"
    mkdir -p "$out"
    before=$(ok200)
    rc=0
    /usr/bin/time -v -o "$WORK/time.$t.$r" bash -c "$(declare -f copy); $(declare -p URL SITERUN CRAWLER); DELAY_MS=${DELAY_MS:-} copy $t '$out'" \
      >"$WORK/out.$t.$r" 2>&1 || rc=$?
    after=$(ok200)
    echo "$((after - before))" >"$WORK/files.$t.$r"
    echo "$rc" >"$WORK/rc.$t.$r"
  done
done

printf '\n%s, %s, load %s\n' "$(date '+%Y-%m-%d %H:%M %Z')" "$(nproc) CPUs" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'served %s from %s, %s run(s) each, medians\n\n' "$DOCS" "$SITE" "$RUNS"
printf 'browser: missing (files), network, unstyled pages over the first %s pages of each copy\n\n' "$BROWSER_PAGES"
printf '%-8s %6s %7s %7s %7s %5s  %-28s %s\n' tool files wall_s cpu_s rss_MB exit \
  "links broken/checked, abs" "browser"
for t in $TOOLS; do
  files=$(cat "$WORK"/files.$t.* | median)
  wall=$(for f in "$WORK"/time.$t.*; do
           awk -F': ' '/Elapsed/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$f"
         done | median)
  cpu=$(for f in "$WORK"/time.$t.*; do
          awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.2f\n", u + s }' "$f"
        done | median)
  rss=$(for f in "$WORK"/time.$t.*; do
          awk -F': ' '/Maximum resident/ { printf "%.1f\n", $2 / 1024 }' "$f"
        done | median)
  codes=$(cat "$WORK"/rc.$t.* | sort -u | paste -sd/)
  links=$(python3 bench/mirror/linkcheck.py "$WORK/$t" --site "$SITE" --skip Vantrel --skip hts-cache \
            --show 0 | sed -E 's/.*local_links=([0-9]+) broken=([0-9]+) absolute_to_site=([0-9]+).*/\2\/\1, \3/' || true)
  printf '%-8s %6s %7s %7s %7s %5s  %-28s %s\n' "$t" "$files" "$wall" "$cpu" "$rss" "$codes" "$links" \
    "$(browser_check "$t")"
done
if [ "${KEEP:-0}" = 1 ]; then
  echo
  echo "copies and each run's output kept in $WORK (browser.TOOL: what the browser missed)"
fi
