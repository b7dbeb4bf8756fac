# Sourced by tools/demo and bench/mirror/run.sh: serves one folder with nginx on a free
# loopback port through nginx-serve (built with the rest; the tests use the same
# launcher). nginx runs as our own child, as the calling user, with its config, pid and
# logs in a temporary folder of its own.
#
#   nginx_start ROOT [EXTRA_SERVER_CONF [nginx-serve option...]]
#                                 sets NGINX_PORT, NGINX_DIR (access.log is there), NGINX_PID
#   nginx_stop                    stops it (its folder goes with it)

NGINX_SERVE=${NGINX_SERVE:-${BUILD_DIR:-build}/tests/support/nginx-serve}

nginx_start() {
  local root=$1 extra=${2:-}
  shift $(($# < 2 ? $# : 2))
  local args=(--system-types --sendfile --worker-connections 1024 "$@")
  [ -n "$extra" ] && args+=(--conf "$extra")
  # A coprocess: its input is our pipe, so it also stops when this shell goes.
  coproc NGINX_SERVE_PROC { exec "$NGINX_SERVE" "${args[@]}" "$root"; }
  NGINX_PID=$NGINX_SERVE_PROC_PID
  if ! read -r -t 30 NGINX_PORT <&"${NGINX_SERVE_PROC[0]}" ||
     ! read -r -t 5 NGINX_DIR <&"${NGINX_SERVE_PROC[0]}"; then
    echo "nginx did not start" >&2
    nginx_stop
    return 1
  fi
}

nginx_stop() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}
