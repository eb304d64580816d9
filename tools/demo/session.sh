#!/usr/bin/env bash
# One run of the guided tour against the demo build: the portal simulator on
# port 18443, Pemra under Wine (or natively) on a display, the tour driven by
# tools/demo/tour.mjs, then "--quit" and nothing left running.
# Usage: tools/demo/session.sh [--check] [--native] [--isolated] BUILD_DIR OUT_DIR
# PEMRA_SESSION_STATE names the folder for the simulator, the Wine prefix and
# the run's files (default BUILD_DIR); one run at a time per folder.
#   --check     fail on the first unmet expectation (the end-to-end test)
#   --native    run the Linux build of BUILD_DIR instead of pemra.exe
#   --isolated  run in a network namespace of its own, so that other running
#               copies of Pemra (ports 17865-17885) and port 18443 do not meet
#               this run; implies a virtual display, and is the default
#               whenever the display is a virtual one anyway
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

mode=demo native=0 isolated=0
while [ $# -gt 0 ]; do
  case "$1" in
    --check) mode=check ;;
    --native) native=1 ;;
    --isolated) isolated=1 ;;
    *) break ;;
  esac
  shift
done
[ $# -eq 2 ] || { echo "usage: $0 [--check] [--native] [--isolated] BUILD_DIR OUT_DIR" >&2; exit 2; }
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"

# On a virtual display nothing needs the host's network: keep to ourselves.
if [ "${PEMRA_VIRTUAL_DISPLAY:-}" = 1 ] || [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  isolated=1
fi
if [ "$isolated" = 1 ] && [ "${PEMRA_SESSION_NETNS:-}" != 1 ]; then
  if unshare -n true 2>/dev/null; then
    flags=()
    [ "$mode" = check ] && flags+=(--check)
    [ "$native" = 1 ] && flags+=(--native)
    exec unshare -n env PEMRA_SESSION_NETNS=1 PEMRA_VIRTUAL_DISPLAY=1 \
      bash -c 'ip link set lo up && exec "$@"' session "$0" "${flags[@]}" "$build" "$out"
  fi
  echo "session: no network namespace available; running beside whatever else listens" >&2
  export PEMRA_VIRTUAL_DISPLAY=1
fi

state="${PEMRA_SESSION_STATE:-$build}"
run="$state/demo-run"  # everything of this run that is not a screenshot
sim_dir="$state/portal_sim"
mkdir -p "$run" "$sim_dir"
exec 8>"$state/session.lock"
flock -w 900 8 || { echo "session: another run uses $state" >&2; exit 1; }
rm -f "$out"/*.png "$run"/opened.txt "$run"/*.out

# The simulator's CA, trusted beside the test suite's own (both are
# name-constrained to localhost), so that the program accepts the simulator.
python3 "$root/tools/portal_sim/portal_sim.py" --make-ca-only --dir "$sim_dir"
"$root/tools/portal_sim/trust_ca.sh" "$sim_dir/ca.crt" pemra-demo-ca

# Links the program opens go to this recorder instead of a real browser.
mkdir -p "$run/bin"
cat >"$run/bin/pemra-open-link" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$run/opened.txt"
EOF
chmod +x "$run/bin/pemra-open-link"
ln -sf pemra-open-link "$run/bin/xdg-open"  # the Linux build's way to a browser
export PATH="$run/bin:$PATH"

if [ "$native" = 1 ]; then
  program="$build/src/pemra"
  app_dir="$run/appdata/RavoApprovalTray"
  export APPDATA="$run/appdata" LOCALAPPDATA="$run/localappdata" BROWSER=pemra-open-link
  rm -rf "$run/appdata" "$run/localappdata"
else
  program="$build/src/pemra.exe"
  export WINEPREFIX="$state/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
  "$root/scripts/wine-prefix" "$WINEPREFIX"
  users="$WINEPREFIX/drive_c/users/$(id -un)"
  app_dir="$users/AppData/Roaming/RavoApprovalTray"
  # A fresh start: no settings, no downloaded or installed update from before.
  rm -rf "$app_dir" "$users/AppData/Local/RavoApprovalTray" "$users/AppData/Local/Programs/Pemra"
fi
[ -x "$program" ] || { echo "session: $program is missing; build first" >&2; exit 1; }

exec "$root/scripts/with-display" "$here/session_inner.sh" "$mode" "$native" "$program" \
  "$app_dir" "$sim_dir" "$run" "$out"
