# Sourced by tools/demo and bench/mirror/run.sh: serves one folder with nginx on a free
# loopback port, from a config in a temporary folder of its own (pid, logs, temp files).
# nginx runs in the foreground as a single process, our own child, as the calling user,
# so it needs no root-only path and works for root and for a normal user alike.
#
#   nginx_start ROOT [EXTRA_SERVER_CONF]   sets NGINX_PORT, NGINX_DIR, NGINX_PID
#   nginx_stop                              stops it and removes NGINX_DIR

NGINX_BIN=${NGINX_BIN:-/usr/sbin/nginx}

nginx_start() {
  local root extra d port attempt i
  root=$(cd "$1" && pwd) || return 1
  extra=${2:-}
  d=$(mktemp -d "${TMPDIR:-/tmp}/nginx-serve-XXXXXX") || return 1
  mkdir -p "$d/tmp"
  NGINX_DIR=$d
  # A random port may be taken by the time nginx binds it; try a few.
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    cat >"$d/nginx.conf" <<CONF
daemon off;
master_process off;
pid $d/nginx.pid;
error_log $d/error.log warn;
events { worker_connections 1024; }
http {
  access_log $d/access.log;
  client_body_temp_path $d/tmp/body;
  proxy_temp_path $d/tmp/proxy;
  fastcgi_temp_path $d/tmp/fastcgi;
  uwsgi_temp_path $d/tmp/uwsgi;
  scgi_temp_path $d/tmp/scgi;
  include /etc/nginx/mime.types;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    server_name localhost;
    root $root;
$extra
  }
}
CONF
    "$NGINX_BIN" -p "$d" -c "$d/nginx.conf" -e "$d/error.log" >>"$d/stderr.log" 2>&1 &
    NGINX_PID=$!
    for i in $(seq 1 200); do
      if ! kill -0 "$NGINX_PID" 2>/dev/null; then break; fi
      if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        NGINX_PORT=$port
        return 0
      fi
      sleep 0.02
    done
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
  done
  echo "nginx did not start:" >&2
  cat "$d/stderr.log" "$d/error.log" >&2 2>/dev/null || true
  return 1
}

nginx_stop() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
  if [ -n "${NGINX_DIR:-}" ]; then
    rm -rf "$NGINX_DIR"
    NGINX_DIR=
  fi
}
