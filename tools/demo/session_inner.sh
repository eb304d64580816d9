#!/usr/bin/env bash
# The part of tools/demo/session.sh that needs the display: simulator, program,
# tour, and the clean-up that leaves no process behind, whatever happened.
# Usage (from session.sh): session_inner.sh MODE NATIVE PROGRAM APP_DIR SIM_DIR RUN_DIR OUT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
mode="$1" native="$2" program="$3" app_dir="$4" sim_dir="$5" run="$6" out="$7"
sim_port=18443  # the demo build's portal base names it

sim_pid="" app_pid="" tray_pid=""
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill "$app_pid" 2>/dev/null || true; fi
  if [ "$native" != 1 ]; then wineserver -k 2>/dev/null || true; fi
  if [ -n "$tray_pid" ]; then kill "$tray_pid" 2>/dev/null || true; fi
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  if [ -n "$app_pid" ]; then wait "$app_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

if [ "$native" != 1 ]; then
  # Wine's own menus and dialogs use Tahoma; map it to the CJK font too so the
  # tray menu's Chinese entries are legible, and send links to the recorder.
  for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2"; do
    timeout 60 wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'Noto Sans CJK SC' /f >/dev/null 2>&1
  done
  # The CJK font has no "✕" (the ignore entries' mark); a font link lets GDI
  # take the symbols it lacks from DejaVu Sans (Debian fonts-dejavu-core).
  timeout 60 wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v 'Noto Sans CJK SC' /t REG_MULTI_SZ /d 'DejaVuSans.ttf,DejaVu Sans' /f >/dev/null 2>&1
  timeout 60 wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d pemra-open-link /f >/dev/null 2>&1
fi

echo "demo: starting the portal simulator on port $sim_port"
rm -rf "$sim_dir/ns/default" "$sim_dir/port"
setsid python3 "$root/tools/portal_sim/portal_sim.py" --dir "$sim_dir" --port "$sim_port" \
  </dev/null >"$run/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 1 150); do
  [ -s "$sim_dir/port" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if [ "$(cat "$sim_dir/port" 2>/dev/null)" != "$sim_port" ]; then
  echo "demo: the portal simulator did not start on port $sim_port:" >&2
  cat "$run/sim.out" >&2
  exit 1
fi

echo "demo: starting $(basename "$program") on display $DISPLAY"
if [ "$native" = 1 ]; then
  # A system tray along the top left edge, where a desktop without one would
  # have its panel: the tour opens the menu from its icon. Without a session
  # bus the program uses it (the indicator's host needs one); on the user's
  # own desktop the desktop's tray stays in charge.
  if [ "${PEMRA_VIRTUAL_DISPLAY:-}" = 1 ] && command -v trayer >/dev/null; then
    setsid trayer --edge top --align left --widthtype request --height 32 --iconspacing 4 \
      --SetDockType false --SetPartialStrut false --transparent false --tint 0x303030 \
      </dev/null >"$run/trayer.out" 2>&1 &
    tray_pid=$!
    export PEMRA_TOUR_TRAY=1
    unset DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR
  fi
  setsid "$program" </dev/null >"$run/pemra.out" 2>&1 &
else
  setsid wine "$program" </dev/null >"$run/pemra.out" 2>&1 &
fi
app_pid=$!

# The full-screen window of the tour's presentation step, built beside the program.
fullscreen="$(dirname "$(dirname "$program")")/tools/fullscreen/fullscreen_window"
[ "$native" = 1 ] || fullscreen="$fullscreen.exe"
node "$here/tour.mjs" --mode "$mode" --native "$native" --program "$program" --pid "$app_pid" \
  --app-dir "$app_dir" --sim-dir "$sim_dir" --run "$run" --out "$out" --fullscreen "$fullscreen"
