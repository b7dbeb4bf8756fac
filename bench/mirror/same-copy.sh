#!/bin/bash
# Whether two builds of the site download save the same copy: serves the documentation once
# with nginx on loopback and copies it with each vantrel-siterun in turn into the same
# folder (so the server's port and the local paths written into the copy are the same for
# both), then compares the two copies byte for byte (diff -r; the run's own records below
# Vantrel/, which hold the run's times, are compared by file list only) and checks every
# local link of each (bench/mirror/linkcheck.py). Exit status 0 when the copies are
# identical and no local link is broken.
#
#   bench/mirror/same-copy.sh OLD_SITERUN NEW_SITERUN [SITE]
#
# SITE is python (default) or postgresql, as for bench/mirror/run.sh; DOCS names another
# folder to serve. KEEP=1 keeps both copies and prints where.
set -euo pipefail
cd "$(dirname "$0")/../.."
OLD=$(realpath "$1")
NEW=$(realpath "$2")
. bench/docs-server.sh
docs_site "${3:-python}"
# The shipped pages (the dial protection page among them) for both, wherever each driver lies.
HTML=$(realpath vantrel/resources/html)
bench_work same-copy
serve_docs "$DOCS"

for side in old new; do
  driver=$OLD
  [ "$side" = new ] && driver=$NEW
  mkdir "$WORK/copy"
  "$driver" --url "${SITE}index.html" --folder "$WORK/copy/" --paralel 8 --html "$HTML" >"$WORK/$side.out" 2>&1 ||
    echo "same-copy: $side siterun exit $?" >&2
  mv "$WORK/copy" "$WORK/$side"
done

rc=0
echo "$(find "$WORK/old" -type f | wc -l) files (old), $(find "$WORK/new" -type f | wc -l) files (new)"
if diff -r -x Vantrel "$WORK/old" "$WORK/new" >"$WORK/diff" 2>&1 &&
   diff <(cd "$WORK/old" && find Vantrel | sort) <(cd "$WORK/new" && find Vantrel | sort) >>"$WORK/diff"; then
  echo "copies identical"
else
  echo "copies differ:"
  head -20 "$WORK/diff"
  rc=1
fi
for side in old new; do
  check=$(python3 bench/mirror/linkcheck.py "$WORK/$side" --site "$SITE" --skip Vantrel --show 0) || rc=1
  echo "$side: $(tail -1 <<<"$check")"
done
[ "${KEEP:-0}" = 1 ] && echo "copies kept in $WORK/old and $WORK/new"
exit $rc
