#!/usr/bin/env bash
# The Windows build's settings server under Wine, reached from outside by real
# Unix users: this user's connection is answered, another user's (uid 65534,
# which only root can switch to) is closed without a byte. Wine names no
# owning process for a TCP connection, so this is the check that tells them
# apart there.
#   other_user_wine.sh SETUP_PAGE_SERVER_EXE SOURCE_DIR
set -euo pipefail
server="$1"
src="$2"
if [ "$(id -u)" -ne 0 ] || ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
  echo "SKIP: switching to uid 65534 needs root"
  exit 77
fi

work="$(mktemp -d)"
chmod 755 "$work"
out="$work/server.out"
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  cat "$work/RavoApprovalTray/app.log" >&2 2>/dev/null || true
  exit 1
}

# Z: is the Unix root in a Wine prefix.
"$src/scripts/wine-run" "$server" "Z:${work//\//\\}" "https://localhost:1" >"$out" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 240); do
  port="$(sed -n 's/^port \([0-9]*\).*/\1/p' "$out" | head -n1)"
  [ -z "$port" ] || break
  kill -0 "$pid" 2>/dev/null || fail "the server ended: $(cat "$out")"
  sleep 0.25
done
[ -n "$port" ] || fail "the server did not start"

# Prints the status line and the body of the reply to GET /__alive (or
# "nothing"), and "closed" once the server has closed the connection.
probe() {
  python3 - "$port" <<'PY'
import socket, sys
port = int(sys.argv[1])
s = socket.create_connection(("127.0.0.1", port), timeout=20)
s.sendall(b"GET /__alive HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: close\r\n\r\n" % port)
got, closed = b"", False
try:
    while True:
        b = s.recv(4096)
        if not b:
            closed = True
            break
        got += b
except ConnectionResetError:
    closed = True
except socket.timeout:
    pass
head, _, body = got.partition(b"\r\n\r\n")
shown = "%s|%s" % (head.split(b"\r\n")[0].decode(), body.decode()) if got else "nothing"
print(shown, "closed" if closed else "open")
PY
}

mine="$(probe)"
case "$mine" in
  "HTTP/1.1 200 OK|ok closed") ;;
  *) fail "this user's connection got: $mine" ;;
esac
theirs="$(setpriv --reuid=65534 --regid=65534 --clear-groups bash -c "$(declare -f probe); port=$port; probe")"
[ "$theirs" = "nothing closed" ] || fail "another user's connection got: $theirs"
grep -q '设置页拒绝了另一个用户的连接' "$work/RavoApprovalTray/app.log" ||
  fail "the refusal was not logged"

python3 -c 'import sys, urllib.request
urllib.request.urlopen(urllib.request.Request("http://127.0.0.1:%s/quit" % sys.argv[1], data=b"",
                       method="POST"), timeout=20).read()' "$port" || fail "quit request failed"
wait "$pid" || fail "the server exited with $?"
pid=""
grep -q '^quit' "$out" || fail "the server did not quit: $(cat "$out")"
echo "ok: port $port answers this user and closes on uid 65534"
