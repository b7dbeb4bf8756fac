#!/bin/bash
# Whether crawling a copy again changes it: serves a copy of the documentation with nginx on
# loopback and crawls it with the program itself ("oskavel /q", offscreen, settings of its
# own) three times into one save folder, then changes one page on the server and crawls once
# more. Prints, per crawl, the summary line of its log, the number of requests and whether
# the copy and the requests are those of the crawl before; after the change, which files
# differ. Each copy's local links are checked (bench/mirror/linkcheck.py).
#
#   bench/crawl/second-crawl.sh [FLAGS]
#
# FLAGS is the "General"/"Flags" option word (default 16434397, the program's; 16434393 is the
# flat layout, option 0x4 off). DOCS names the folder to serve (default the python docs),
# START the page to start at (default index.html), CHANGE the page changed before the last
# crawl (default install/index.html). KEEP=1 keeps the work folder and prints where.
set -euo pipefail
cd "$(dirname "$0")/../.."
FLAGS=${1:-16434397}
DOCS=${DOCS:-/usr/share/doc/python3.11/html}
START=${START:-index.html}
CHANGE=${CHANGE:-install/index.html}
. bench/docs-server.sh
bench_work second-crawl
cp -rL "$DOCS" "$WORK/site"
serve_docs "$WORK/site"

H=$WORK/home
mkdir -p "$H/home" "$H/registry" "$H/data" "$H/config" "$H/run"
esc() { printf '%s' "$1" | sed 's/%/%25/g; s/ /%20/g'; }
printf 'plat-registry 1\nK \nK Software\nK Software\\Corradine\nK Software\\Corradine\\Oskavel\nK Software\\Corradine\\Oskavel\\General\nD Shown%%20Disclaimer 930\nD Notify%%20Version 0\nS Version%%20Server 127.0.0.1:9\nS Save%%20Directory %s\nS Flags %s\nS Log%%20File %s\nend 11\n' \
  "$(esc "$H/copy")" "$FLAGS" "$(esc "$H/run/crawl.log")" >"$H/registry/HKEY_CURRENT_USER.hive"

crawl() {
  : >"$NGINX_DIR/access.log"
  : >"$H/run/crawl.log"
  local rc=0
  (cd "$H/run" && HOME="$H/home" XDG_DATA_HOME="$H/data" XDG_CONFIG_HOME="$H/config" \
    XDG_RUNTIME_DIR="$H/run" REGISTRY_HOME="$H/registry" OSKAVEL_HOME="$H/data/oskavel" \
    QT_QPA_PLATFORM=offscreen timeout 600 "$BUILD_DIR_ABS/oskavel/ui/oskavel" /q "$SITE$START" 2>/dev/null) || rc=$?
  awk '{print $7}' "$NGINX_DIR/access.log" | sort >"$WORK/requests$1"
  rm -rf "$WORK/copy$1"
  cp -a "$H/copy" "$WORK/copy$1"
  echo "crawl $1: exit $rc, $(wc -l <"$WORK/requests$1") requests; $(grep -o 'Download complete.*\|Download aborted.*' "$H/run/crawl.log" | head -1)"
  grep -o '[0-9]* links processed.*' "$H/run/crawl.log" | tail -1 | sed 's/^/  /'
}
BUILD_DIR_ABS=$(realpath "$BUILD_DIR")

rc=0
crawl 1
for n in 2 3; do
  crawl $n
  if diff -r "$WORK/copy1" "$WORK/copy$n" >"$WORK/diff$n" 2>&1; then echo "  copy identical to crawl 1's"; else
    echo "  copy differs from crawl 1's:"; head -10 "$WORK/diff$n"; rc=1; fi
  if cmp -s "$WORK/requests1" "$WORK/requests$n"; then echo "  the same requests as crawl 1"; else
    echo "  other requests than crawl 1:"; diff "$WORK/requests1" "$WORK/requests$n" | head -10; rc=1; fi
done
# A change on the server, newer than the copy: the next crawl brings that page and no other.
printf '\n<!-- changed -->\n' >>"$WORK/site/$CHANGE"
touch -d '+1 minute' "$WORK/site/$CHANGE"
crawl 4
echo "  files that differ from crawl 3's copy:"
diff -rq "$WORK/copy3" "$WORK/copy4" | sed 's/^/    /' || true
for n in 1 4; do
  check=$(python3 bench/mirror/linkcheck.py "$WORK/copy$n" --site "$SITE" --show 0) || rc=1
  echo "crawl $n copy: $(tail -1 <<<"$check")"
done
[ "${KEEP:-0}" = 1 ] && echo "work folder kept in $WORK"
exit $rc
