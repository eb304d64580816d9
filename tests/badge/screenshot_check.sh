#!/usr/bin/env bash
# Screenshot test of the real badge under Wine on a virtual display: starts the
# badge, takes a picture of the whole screen and checks the badge's place and
# its red count in it. The picture is kept as badge.png in the given folder.
# Usage: screenshot_check.sh BADGE_SHOW_EXE OUT_DIR   (inside scripts/with-display)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exe="$1"
out="$2"
mkdir -p "$out"
log="$out/badge_show.out"
: >"$log"
"$here/../../scripts/wine-run" "$exe" 60 >"$log" 2>"$out/badge_show.err" &
show=$!
cleanup() { kill "$show" 2>/dev/null || true; wait "$show" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 1 600); do
  grep -q '^badge ' "$log" && break
  kill -0 "$show" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^badge ' "$log"; then
  echo "the badge did not come up:" >&2
  cat "$log" "$out/badge_show.err" >&2
  exit 1
fi
sleep 1  # let the X server draw what Wine sent it
xwd -root -silent >"$out/badge.xwd"
status=0
python3 "$here/check_badge_shot.py" "$out/badge.xwd" "$out/badge.png" $(grep '^badge ' "$log" | head -n1) || status=$?
rm -f "$out/badge.xwd"  # the PNG holds the same picture
exit "$status"
