# Sourced by the benches that copy the documentation from nginx on loopback, from the tree's
# top: builds the server helper when missing, and gives
#   docs_site NAME       DOCS for python or postgresql (an explicit DOCS wins)
#   bench_work PREFIX    a new work folder WORK, removed at exit with the server (KEEP=1 keeps it)
#   serve_docs FOLDER    nginx serving FOLDER, its address in SITE
BUILD_DIR=${BUILD_DIR:-build}
[ -x "$BUILD_DIR/tests/support/nginx-serve" ] || cmake --build "$BUILD_DIR" --target nginx-serve >/dev/null
. tools/demo-site/serve-nginx.sh

docs_site() {
  case $1 in
    python) DOCS=${DOCS:-/usr/share/doc/python3.11/html} ;;
    postgresql) DOCS=${DOCS:-/usr/share/doc/postgresql-doc-15/html} ;;
    *) echo "$(basename "$0"): unknown site $1 (python or postgresql)" >&2; exit 2 ;;
  esac
}

bench_work_cleanup() {
  nginx_stop
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}

bench_work() {
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
  trap bench_work_cleanup EXIT
  trap 'exit 130' INT TERM
}

serve_docs() {
  nginx_start "$1"
  SITE="http://127.0.0.1:$NGINX_PORT/"
}
