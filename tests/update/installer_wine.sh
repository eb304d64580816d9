#!/usr/bin/env bash
# Runs the built installer silently under Wine in a prefix of its own and
# checks what a user relies on: the files land per user, config.json and the
# log stay, Pemra starts again, an update asks the running Pemra to quit and
# replaces it, and the uninstaller removes the files and the Run value but
# keeps the settings. Also checks the manifest tool against the built file.
#   installer_wine.sh SETUP_EXE SOURCE_DIR
set -euo pipefail

# The settings ports (17865 and up) are the machine's: in a network namespace
# of its own the program under test can neither reach nor be reached by other
# tests' servers. Without namespaces the test still runs, unshielded.
if [ -z "${PEMRA_OWN_NETNS:-}" ]; then
  flags=-rn
  [ "$(id -u)" -ne 0 ] || flags=-n
  # Loopback must be brought up inside, which takes the ip tool.
  if command -v ip >/dev/null && unshare "$flags" true 2>/dev/null; then
    PEMRA_OWN_NETNS=1 exec unshare "$flags" "$0" "$@"
  fi
else
  ip link set lo up 2>/dev/null || true
fi

setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
src="$2"

fail() {
  echo "FAIL: $*" >&2
  [ -z "${appdata:-}" ] || tail -n 20 "$appdata/app.log" >&2 || true
  exit 1
}

work="$(mktemp -d "$(dirname "$setup")/wine-install.XXXXXX")"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
# No browser on the host: the program opens its settings page when it has no token.
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$src/scripts/wine-prefix" "$WINEPREFIX"

user="$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -n1)"
home="$WINEPREFIX/drive_c/users/$user"
appdata="$home/AppData/Roaming/RavoApprovalTray"
instdir="$home/AppData/Local/Programs/Pemra"
runkey='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'

# Waits (up to $2 seconds) for the log to hold $1 start entries.
wait_starts() {
  local want="$1" limit="$2" i=0
  while [ "$(grep -c '==== 启动 v' "$appdata/app.log" 2>/dev/null || true)" -lt "$want" ]; do
    i=$((i + 1))
    [ "$i" -le $((limit * 4)) ] || fail "Pemra did not start ($want starts expected)"
    sleep 0.25
  done
}

# Settings from an earlier version that must survive.
mkdir -p "$appdata"
printf '{"interval_seconds": 45, "skipped_version": "2.0.1"}' >"$appdata/config.json"
printf 'earlier log entry\n' >"$appdata/app.log"
cp "$appdata/config.json" "$work/config.before"

echo "-- fresh silent install"
timeout 120 wine "$setup" /S || fail "installer exited with $?"
[ -f "$instdir/pemra.exe" ] || fail "pemra.exe not installed"
[ -f "$instdir/uninstall.exe" ] || fail "uninstaller not written"
wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\RavoApprovalTray' \
  /v DisplayVersion >/dev/null || fail "no uninstall entry"
wait_starts 1 30
cmp -s "$appdata/config.json" "$work/config.before" || fail "config.json changed"
head -n1 "$appdata/app.log" | grep -q '^earlier log entry$' || fail "the log was not kept"

# Asks the running program to quit through its settings server; the program's
# own update quits it this way while the installer starts.
post_quit() {
  local port
  port="$(sed -n 's/.*设置页监听 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$appdata/app.log" | tail -n1)"
  [ -n "$port" ] || fail "no settings port in the log"
  python3 -c 'import sys, urllib.request
req = urllib.request.Request("http://127.0.0.1:%s/quit" % sys.argv[1], data=b"", method="POST",
                             headers={"Content-Type": "text/plain"})
urllib.request.urlopen(req, timeout=10).read()' "$port" || fail "quit request failed"
}

echo "-- update while the program is quitting by itself"
wine reg add "$runkey" /v RavoApprovalTray /d "\"C:\\users\\$user\\AppData\\Local\\Programs\\Pemra\\pemra.exe\"" /f >/dev/null
post_quit
timeout 120 wine "$setup" /S || fail "update install exited with $?"
wait_starts 2 30
# No "--quit" was needed, so nothing was started that could take over.
[ "$(grep -c '==== 启动 v' "$appdata/app.log")" -eq 2 ] || fail "unexpected extra start"
cmp -s "$appdata/config.json" "$work/config.before" || fail "config.json changed by the update"

echo "-- install over a program that keeps running"
timeout 120 wine "$setup" /S || fail "install over the running program exited with $?"
grep -q '已有实例在运行' "$appdata/app.log" || fail "the running Pemra was not asked to quit"
# Starts: the fresh install, the update, the asking --quit, the new program.
wait_starts 4 30

echo "-- silent uninstall"
timeout 120 wine "$instdir/uninstall.exe" /S || fail "uninstaller exited with $?"
# The uninstaller finishes from a copy of itself; wait for every process.
timeout 120 wineserver -w || true
[ ! -e "$instdir/pemra.exe" ] || fail "pemra.exe left behind"
[ ! -e "$instdir" ] || fail "install folder left behind"
if wine reg query "$runkey" /v RavoApprovalTray >/dev/null 2>&1; then fail "Run value left behind"; fi
cmp -s "$appdata/config.json" "$work/config.before" || fail "uninstall removed the settings"
[ -f "$appdata/app.log" ] || fail "uninstall removed the log"

echo "-- manifest for the built installer"
m="$(python3 "$src/tools/make_manifest.py" "$setup" --url "https://portal.example.edu/d/$(basename "$setup")" --notes "说明")"
want_sha="$(sha256sum "$setup" | cut -d' ' -f1)"
want_size="$(stat -c %s "$setup")"
python3 - "$m" "$want_sha" "$want_size" "$(basename "$setup")" <<'PY' || fail "manifest does not match the installer"
import json, sys
m = json.loads(sys.argv[1])
assert m["sha256"] == sys.argv[2], m
assert m["size"] == int(sys.argv[3]), m
assert sys.argv[4] == "ravo-approval-tray-setup-%s.exe" % m["latest"], m
assert m["notes"] == "说明" and m["url"].startswith("https://"), m
PY
echo "installer: all checks passed"
