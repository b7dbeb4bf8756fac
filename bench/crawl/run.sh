#!/bin/bash
# The crawler's side-by-side benchmark: copies the python3.11 documentation from nginx on
# loopback with the crawl engine (8 workers, objects saved and links rewritten, as the
# program does; build/bench/crawl/oskavel-crawl), wget2 --mirror --max-threads=8 and
# httrack unthrottled with 8 connections, in turn in the same run, and prints files, wall,
# CPU, peak memory (medians), the local-link check and the offline browser check of each.
#
#   bench/crawl/run.sh [RUNS] [SITE]
#
# SITE is python (the default) or postgresql (the PostgreSQL 15 documentation, many small
# pages), as for bench/mirror/run.sh, which installs the documentation package when missing.
#
# The serving, timing and checking are bench/mirror/run.sh's (its settings apply: DOCS,
# START, KEEP, BROWSER_PAGES, MAPS=1 ...); TOOLS defaults to the three above.
#
# DELAY_MS=0          the workers make no pause after each object (default 50, as the
#                     program does), which shows the engine's own speed beside the paced crawl
# COUNT=instructions  counts each crawler's instructions instead of timing it (perf where the
#                     counters are open, else callgrind; bench/count.sh), so that one change
#                     can be set against the last on a loaded machine; TOOLS="oskavel wget2"
#                     leaves out httrack, which callgrind takes very long over
#
# bench/crawl/same-copy.sh OLD NEW crawls with two drivers and compares their copies.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target oskavel-crawl nginx-serve >/dev/null
TOOLS=${TOOLS:-oskavel wget2 httrack} exec bench/mirror/run.sh "$@"
