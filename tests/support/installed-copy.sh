#!/bin/bash
# Installs the programs into a temporary prefix and copies a small site from a loopback
# nginx with the INSTALLED vantrel-siterun, so the installed tree is known to work on its
# own: programs in bin/, their pages found in share/ beside them, not in the sources.
#   installed-copy.sh CMAKE BUILD_DIR SOURCE_DIR
set -euo pipefail
CMAKE=$1 BUILD=$2 SOURCE=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/installed-copy-XXXXXX")
NGINX_SERVE="$BUILD/tests/support/nginx-serve"
. "$SOURCE/tools/demo-site/serve-nginx.sh"
cleanup() {
  nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
"$CMAKE" --install "$BUILD" --prefix "$prefix" >"$work/install.txt" || {
  cat "$work/install.txt" >&2
  fail "cmake --install"
}
for f in bin/vantrel bin/vantrel-siterun bin/oskavel bin/plumeris-setup \
  share/vantrel/html/protected.html share/vantrel/html/whatsnew.html \
  share/vantrel/splashf.jpg share/vantrel/help/index.html \
  share/applications/vantrel.desktop share/applications/oskavel.desktop \
  share/applications/plumeris-setup.desktop; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# Marks the installed page, so a copy taken from the sources instead would show.
echo "<!-- installed -->" >>"$prefix/share/vantrel/html/protected.html"

mkdir -p "$work/www/docs"
cat >"$work/www/index.html" <<'HTML'
<html><head><title>Start</title></head>
<body><a href="docs/one.html">one</a> <a href="mailto:someone@example.invalid">mail</a></body></html>
HTML
echo '<html><body><a href="../index.html">back</a></body></html>' >"$work/www/docs/one.html"
nginx_start "$work/www"

rc=0
(cd "$work" && "$prefix/bin/vantrel-siterun" --url "http://127.0.0.1:$NGINX_PORT/index.html" \
  --folder "$work/copy/" --home "$work/home" --paralel 2 --timeout-ms 5000) >"$work/run.txt" 2>&1 || rc=$?
nginx_stop
[ "$rc" = 0 ] || {
  cat "$work/run.txt" >&2
  fail "vantrel-siterun ended with $rc"
}
start=$(sed -n 's/^StartPage: //p' "$work/run.txt")
[ -n "$start" ] && [ -f "$start" ] || fail "start page missing: '$start'"
[ -f "$work/copy/docs/one.html" ] || fail "linked page not copied"
grep -q "installed" "$work/home/vantrel/html/protected.html" || fail "shipped pages not taken from share/"
[ -f "$work/home/vantrel/Globals.dat" ] || fail "settings not saved"

# The window programs start from the installed tree; Vantrel sets its folder up there too.
export QT_QPA_PLATFORM=offscreen
VANTREL_HOME=$work/gui "$prefix/bin/vantrel" --smoke || fail "vantrel --smoke"
[ -f "$work/gui/Globals.dat" ] && [ -f "$work/gui/html/whatsnew.html" ] || fail "vantrel start and end"
"$prefix/bin/oskavel" --smoke || fail "oskavel --smoke"
"$prefix/bin/plumeris-setup" --smoke || fail "plumeris-setup --smoke"
echo "installed tree works: $start"
