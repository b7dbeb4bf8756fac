#!/bin/bash
# Whether two builds of the crawl engine save the same copy: serves the documentation once
# with nginx on loopback and crawls it with each driver in turn into the same folder (so the
# server's port and the local paths written into the copy are the same for both), then
# compares the two copies byte for byte (diff -r) and checks every local link of each
# (bench/mirror/linkcheck.py). Exit status 0 when the copies are identical and no local
# link is broken.
#
#   bench/crawl/same-copy.sh OLD_DRIVER NEW_DRIVER [SITE]
#
# The drivers are oskavel-crawl programs (build one from another tree, or keep a copy of an
# older one); SITE is python (default) or postgresql, as for bench/mirror/run.sh; DOCS names
# another folder to serve. KEEP=1 keeps both copies and prints where.
set -euo pipefail
cd "$(dirname "$0")/../.."
OLD=$(realpath "$1")
NEW=$(realpath "$2")
. bench/docs-server.sh
docs_site "${3:-python}"
bench_work same-copy
serve_docs "$DOCS"

for side in old new; do
  driver=$OLD
  [ "$side" = new ] && driver=$NEW
  mkdir "$WORK/copy"
  "$driver" --url "${SITE}index.html" --folder "$WORK/copy/" --threads 8 >"$WORK/$side.out" 2>&1 ||
    echo "same-copy: $side driver exit $?" >&2
  mv "$WORK/copy" "$WORK/$side"
done

rc=0
echo "$(find "$WORK/old" -type f | wc -l) files (old), $(find "$WORK/new" -type f | wc -l) files (new)"
if diff -r "$WORK/old" "$WORK/new" >"$WORK/diff" 2>&1; then
  echo "copies identical"
else
  echo "copies differ:"
  head -20 "$WORK/diff"
  rc=1
fi
for side in old new; do
  check=$(python3 bench/mirror/linkcheck.py "$WORK/$side" --site "$SITE" --show 0) || rc=1
  echo "$side: $(tail -1 <<<"$check")"
done
[ "${KEEP:-0}" = 1 ] && echo "copies kept in $WORK/old and $WORK/new"
exit $rc
