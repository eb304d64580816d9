#!/usr/bin/env bash
# Runs the built installer silently under Wine in a prefix of its own and
# checks what a user relies on: the files land per user, config.json and the
# log stay, Pemra starts again, an update asks the running Pemra to quit and
# replaces it, and the uninstaller removes the files and the Run value but
# keeps the settings. Also checks the manifest tool against the built file.
#   installer_wine.sh SETUP_EXE SOURCE_DIR
set -euo pipefail
setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
src="$2"

fail() { echo "FAIL: $*" >&2; exit 1; }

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

echo "-- update over the running program"
wine reg add "$runkey" /v RavoApprovalTray /d "\"C:\\users\\$user\\AppData\\Local\\Programs\\Pemra\\pemra.exe\"" /f >/dev/null
timeout 120 wine "$setup" /S || fail "update install exited with $?"
grep -q '收到退出请求，退出' "$appdata/app.log" || fail "the running Pemra was not asked to quit"
# The program the update started is the third start (the second was --quit).
wait_starts 3 30
cmp -s "$appdata/config.json" "$work/config.before" || fail "config.json changed by the update"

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
