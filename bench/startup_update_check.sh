#!/usr/bin/env bash
# Start-up with a slow update server: how long Ravelin takes to show its main window when the
# update server it is given answers at a crawl, against the goal of 2 s.
#
#   bench/startup_update_check.sh [build folder]     (default: build-rel)
#
# A local server stands in for the update server, in three kinds, one run each, after a run
# without an update server for reference:
#   dribble  TLS; answers the version document one byte every 2 s
#   404      TLS; answers 404 with a body that never ends, one byte every 2 s
#   stall    plain TCP; one byte every 2 s, so that the TLS handshake itself never ends
# The TLS kinds use a certificate made for the run, which the program trusts only where the
# system's certificate store takes it; when it is refused, the line says so (the check then
# ends at once and only the stall kind keeps it waiting).
# Ravelin runs with a settings folder of its own naming that server, on the X display $DISPLAY
# (default :57, started with Xvfb and openbox when no server answers there). The time is taken
# from the start of the program to the first poll (every 20 ms) that finds a visible window
# named "Ravelin"; with KEEP=1 the run's folders (settings, logs, a screenshot at 2 s when
# ImageMagick is there) are kept.
set -u
build=${1:-build-rel}
here=$(cd "$(dirname "$0")/.." && pwd)
program=$here/$build/src/app/ravelin
[ -x "$program" ] || { echo "no $program: build it first" >&2; exit 2; }
for tool in python3 openssl xdotool; do
  command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
export DISPLAY=${DISPLAY:-:57}

work=$(mktemp -d "${TMPDIR:-/tmp}/ravelin-startup-XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  if [ -n "${KEEP:-}" ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

if ! xdpyinfo >/dev/null 2>&1 && ! xwininfo -root >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1920x1080x24 >/dev/null 2>&1 &
  started+=($!)
  for _ in $(seq 50); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  started+=($!)
  sleep 0.5
fi

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1 || { echo "openssl failed" >&2; exit 2; }

cat >"$work/server.py" <<'EOF'
import socket, ssl, sys, threading, time
kind, port_file, cert, key = sys.argv[1:5]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(8)
open(port_file, "w").write(str(listener.getsockname()[1]))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)

def crawl(conn, data, endless):
    i = 0
    while endless or i < len(data):
        conn.sendall(data[i % len(data):i % len(data) + 1])
        i += 1
        time.sleep(2)

def serve(conn):
    try:
        if kind == "stall":
            crawl(conn, b"\x16", True)
            return
        conn = context.wrap_socket(conn, server_side=True)
        conn.recv(4096)
        if kind == "dribble":
            body = b'{"ravelin": {"url": "https://127.0.0.1/setup.exe", "version": {"maj": 99, "min": 0, "release": 0}}}'
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body))
            crawl(conn, body, False)
        else:
            conn.sendall(b"HTTP/1.1 404 Not Found\r\n\r\n")
            crawl(conn, b"not found ", True)
    except Exception:
        pass

while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
EOF

status=0
for kind in none dribble 404 stall; do
  home=$work/$kind
  mkdir -p "$home/config/Velmora Instruments" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  server=""
  if [ $kind != none ]; then
    rm -f "$work/port"
    python3 "$work/server.py" $kind "$work/port" "$work/cert.pem" "$work/key.pem" &
    server=$!
    started+=($server)
    for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
    port=$(cat "$work/port")
    printf '[Initialisation]\nRavelin\\UpdateServer=https://127.0.0.1:%s\n' "$port" \
      >"$home/config/Velmora Instruments/Merovan.ini"
  fi

  begin=$(date +%s%N)
  HOME=$home XDG_CONFIG_HOME=$home/config APPDATA=$home/data XDG_RUNTIME_DIR=$home/runtime \
    SSL_CERT_FILE=$work/cert.pem "$program" >"$home/out.txt" 2>&1 &
  app=$!
  started+=($app)
  shown=""
  shot=0
  while kill -0 $app 2>/dev/null; do
    now=$(date +%s%N)
    elapsed=$(( (now - begin) / 1000000 ))
    if [ -z "$shown" ] && xdotool search --onlyvisible --name '^Ravelin$' >/dev/null 2>&1; then shown=$elapsed; fi
    if [ $shot = 0 ] && [ $elapsed -ge 2000 ]; then
      command -v import >/dev/null && import -window root "$home/at-2s.png" 2>/dev/null
      shot=1
    fi
    [ -n "$shown" ] && [ $shot = 1 ] && break
    [ $elapsed -ge 15000 ] && break
    sleep 0.02
  done
  kill $app $server 2>/dev/null
  wait $app $server 2>/dev/null
  note=""
  grep -rqs "SSL handshake failed" "$home/data" && note=" (certificate refused: the check ended at once)"
  if [ -z "$shown" ]; then
    echo "$kind: the main window did not show within 15 s (goal: at most 2 s)  MISSES the goal"
    status=1
  else
    verdict="meets the goal"
    [ "$shown" -le 2000 ] || { verdict="MISSES the goal"; status=1; }
    printf '%-8s main window shown after %5d ms (goal: at most 2000 ms)  %s%s\n' "$kind:" "$shown" "$verdict" "$note"
  fi
done
exit $status
