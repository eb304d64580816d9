#!/usr/bin/env bash
# The machine-wide install and the policies under Wine, in a prefix and a
# network of their own with a portal simulator of their own:
#  - /ALLUSERS installs under Program Files with the machine's Run value, an
#    uninstall entry for all users and config.defaults.json from its switches
#    (a bad one left out), and starts nothing;
#  - policies written with `reg add` into HKLM and HKCU steer pemra.exe: the
#    portal base (pointing it at the simulator), the pop-up rule (the machine's
#    value wins, the settings page reports it managed, config.json keeps the
#    user's own), and self-update off (no version request reaches the portal);
#  - with self-update on, the machine-wide program asks for the version but
#    downloads no installer (a user cannot replace it);
#  - the first start of a user without config.json takes config.defaults.json;
#  - the uninstaller removes the files and the machine's entries.
#   policy_allusers_wine.sh SETUP_EXE SOURCE_DIR
# Exits 77 (skipped) where no network namespace can be had.
set -euo pipefail

if [ -z "${PEMRA_OWN_NETNS:-}" ]; then
  flags=-rn
  [ "$(id -u)" -ne 0 ] || flags=-n
  if command -v ip >/dev/null && unshare "$flags" true 2>/dev/null; then
    PEMRA_OWN_NETNS=1 exec unshare "$flags" "$0" "$@"
  fi
  echo "policy_allusers_wine: no network namespace here; skipped" >&2
  exit 77
fi
ip link set lo up

setup="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
src="$2"
: "${PEMRA_SIM_DIR:?names the simulator folder of the test run, for its trusted CA}"

fail() {
  echo "FAIL: $*" >&2
  [ -z "${appdata:-}" ] || tail -n 30 "$appdata/app.log" >&2 || true
  exit 1
}

work="$(mktemp -d "$(dirname "$setup")/wine-allusers.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/sim"
cp "$PEMRA_SIM_DIR/ca.crt" "$PEMRA_SIM_DIR/ca.key" "$work/sim/"
python3 "$src/tools/portal_sim/portal_sim.py" --dir "$work/sim" --quiet >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$work/sim/port" ] && break; sleep 0.1; done
[ -s "$work/sim/port" ] || { cat "$work/sim.log" >&2; fail "the simulator did not start"; }
simport="$(cat "$work/sim/port")"

export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"
"$src/scripts/wine-prefix" "$WINEPREFIX"

user="$(ls "$WINEPREFIX/drive_c/users" | grep -v -x Public | head -n1)"
appdata="$WINEPREFIX/drive_c/users/$user/AppData/Roaming/RavoApprovalTray"
instdir="$WINEPREFIX/drive_c/Program Files/Pemra"
winexe='C:\Program Files\Pemra\pemra.exe'
pol='SOFTWARE\Policies\RavoApprovalTray'
uninst='Software\Microsoft\Windows\CurrentVersion\Uninstall\RavoApprovalTray'
runkey='Software\Microsoft\Windows\CurrentVersion\Run'

echo "-- machine-wide silent install with first-start settings"
timeout 120 wine "$setup" /S /ALLUSERS /POPUP=never /INTERVAL=300 /NEWS=banana /AUTOHIDE=0060 \
  || fail "installer exited with $?"
[ -f "$instdir/pemra.exe" ] || fail "pemra.exe not under Program Files"
[ -f "$instdir/uninstall.exe" ] || fail "no uninstaller"
[ -f "$instdir/allusers.marker" ] || fail "no machine-wide marker"
wine reg query "HKLM\\$runkey" /v RavoApprovalTray | grep -q 'Program Files\\Pemra\\pemra.exe' \
  || fail "no Run value for the machine"
wine reg query "HKLM\\$uninst" /v DisplayVersion >/dev/null || fail "no uninstall entry for all users"
if wine reg query "HKCU\\$uninst" >/dev/null 2>&1; then fail "a per-user uninstall entry was written"; fi
python3 - "$instdir/config.defaults.json" <<'PY' || fail "config.defaults.json is not what the switches said"
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
assert d == {"popup_on": "never", "interval_seconds": 300}, d
PY
[ ! -e "$appdata/app.log" ] || fail "the installer started the program"

# Starts the installed program, waits for its settings server and for the
# first check to reach the simulator's namespace $1.
start_pemra() {
  rm -f "$appdata/app.log"
  wine "$winexe" >/dev/null 2>&1 &
  pemra_pid=$!
  pids+=($!)
  local i=0
  until grep -q '设置页监听 127.0.0.1:' "$appdata/app.log" 2>/dev/null; do
    i=$((i + 1)); [ "$i" -le 240 ] || fail "Pemra did not start"; sleep 0.25
  done
  port="$(sed -n 's/.*设置页监听 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$appdata/app.log" | tail -n1)"
}
requests() { cat "$work/sim/ns/$1/requests.jsonl" 2>/dev/null || true; }
wait_request() {
  local i=0
  until requests "$1" | grep -q "$2"; do
    i=$((i + 1)); [ "$i" -le 240 ] || fail "no request for $2 in $1"; sleep 0.25
  done
}
settings() {
  python3 -c 'import sys, urllib.request
print(urllib.request.urlopen("http://127.0.0.1:%s/settings" % sys.argv[1], timeout=10).read().decode())' "$port"
}
quit_pemra() {
  python3 -c 'import sys, urllib.request
req = urllib.request.Request("http://127.0.0.1:%s/quit" % sys.argv[1], data=b"", method="POST")
urllib.request.urlopen(req, timeout=10).read()' "$port" || fail "quit request failed"
  local i=0
  while kill -0 "$pemra_pid" 2>/dev/null; do
    i=$((i + 1)); [ "$i" -le 120 ] || fail "Pemra did not quit"; sleep 0.25
  done
}

echo "-- policies in HKLM and HKCU: portal base, pop-up rule, self-update off"
mkdir -p "$appdata"
printf '{"token": "pat_policy_test", "popup_on": "new_approval"}' >"$appdata/config.json"
wine reg add "HKLM\\$pol" /v PortalBase /t REG_SZ /d "https://localhost:$simport/t-policy-off/" /f >/dev/null
wine reg add "HKLM\\$pol" /v PopupRule /t REG_SZ /d never /f >/dev/null
wine reg add "HKCU\\$pol" /v PopupRule /t REG_SZ /d new_any /f >/dev/null
wine reg add "HKCU\\$pol" /v DisableSelfUpdate /t REG_DWORD /d 1 /f >/dev/null
wine reg add "HKLM\\$pol" /v PollIntervalFixed /t REG_SZ /d "not a number" /f >/dev/null
start_pemra
wait_request t-policy-off 'pending_all'
wait_request t-policy-off 'notices/unread'
grep -q '策略生效：PopupRule = never（HKLM）' "$appdata/app.log" || fail "the machine's pop-up rule is not in force"
grep -q '策略生效：DisableSelfUpdate = 1（HKCU）' "$appdata/app.log" || fail "self-update off is not in force"
grep -q '策略 PollIntervalFixed（HKLM）的值 not a number 不能用，已忽略' "$appdata/app.log" \
  || fail "the bad value was not logged"
s="$(settings)"
python3 - "$s" <<'PY' || fail "the settings reply does not show the managed rule: $s"
import json, sys
s = json.loads(sys.argv[1])
assert s["popupOn"] == "never" and s["managed"] == ["popupOn"] and s["intervalSec"] == 30, s
PY
quit_pemra
if requests t-policy-off | grep -q '/portal/api/app/version'; then fail "a version request reached the portal"; fi
python3 - "$appdata/config.json" <<'PY' || fail "config.json took the policy's value"
import json, sys
c = json.load(open(sys.argv[1], encoding="utf-8"))
assert c.get("popup_on") == "new_approval" and "token" not in c and c.get("token_enc"), c
PY

echo "-- self-update on: the machine-wide program asks but downloads nothing"
wine reg delete "HKCU\\$pol" /v DisableSelfUpdate /f >/dev/null
wine reg add "HKLM\\$pol" /v PortalBase /t REG_SZ /d "https://localhost:$simport/t-policy-on" /f >/dev/null
start_pemra
wait_request t-policy-on 'pending_all'
wait_request t-policy-on '/portal/api/app/version'
grep -q '为所有用户安装：更新改为打开下载页' "$appdata/app.log" || fail "the machine-wide install was not recognised"
quit_pemra
if requests t-policy-on | grep -q '/downloads/'; then fail "the installer was downloaded in a user's session"; fi

echo "-- first start of a user: config.defaults.json"
wine reg delete "HKLM\\$pol" /f >/dev/null
wine reg delete "HKCU\\$pol" /f >/dev/null
rm -f "$appdata/config.json"
start_pemra
grep -q '首次启动，使用预设配置' "$appdata/app.log" || fail "the pre-seeded settings were not read"
s="$(settings)"
python3 - "$s" <<'PY' || fail "the pre-seeded settings are not in effect: $s"
import json, sys
s = json.loads(sys.argv[1])
assert s["popupOn"] == "never" and s["intervalSec"] == 300 and "managed" not in s, s
PY
quit_pemra

echo "-- machine-wide silent uninstall"
timeout 120 wine "$instdir/uninstall.exe" /S || fail "uninstaller exited with $?"
timeout 120 wineserver -w || true
[ ! -e "$instdir" ] || fail "install folder left behind: $(ls "$instdir")"
if wine reg query "HKLM\\$runkey" /v RavoApprovalTray >/dev/null 2>&1; then fail "machine Run value left behind"; fi
if wine reg query "HKLM\\$uninst" >/dev/null 2>&1; then fail "uninstall entry left behind"; fi
[ -f "$appdata/app.log" ] || fail "uninstall removed the user's log"
echo "policy_allusers: all checks passed"
