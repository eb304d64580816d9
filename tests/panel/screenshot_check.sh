#!/usr/bin/env bash
# Screenshot test of the real card panel under Wine on a virtual display:
# shows three cards, takes a picture of the whole screen and checks the
# panel's place, its glass and its texts in it. The picture is kept as
# panel.png in the given folder.
# Usage: screenshot_check.sh PANEL_SHOW_EXE OUT_DIR   (inside scripts/with-display)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe="$1"
out="$2"
mkdir -p "$out"
log="$out/panel_show.out"
: >"$log"
"$here/../../scripts/wine-run" "$exe" 60 >"$log" 2>"$out/panel_show.err" &
show=$!
cleanup() { kill "$show" 2>/dev/null || true; wait "$show" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 1 900); do
  grep -q '^panel ' "$log" && break
  kill -0 "$show" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^panel ' "$log"; then
  echo "the panel did not come up:" >&2
  cat "$log" "$out/panel_show.err" >&2
  exit 1
fi
sleep 1  # let the X server draw what Wine sent it
xwd -root -silent >"$out/panel.xwd"
status=0
python3 "$here/check_panel_shot.py" "$out/panel.xwd" "$out/panel.png" $(grep '^panel ' "$log" | head -n1) || status=$?
rm -f "$out/panel.xwd"  # the PNG holds the same picture
exit "$status"
