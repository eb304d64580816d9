#!/usr/bin/env bash
# Screenshot test of one real window on a virtual display (under Wine when
# the program is a Windows one, else natively): starts
# a program that shows the window and prints a line "NAME x y ..." once it is
# up, takes a picture of the whole screen and hands it with that line to a
# checker, which finds the shared part of every checker (shot_check.py, in this
# folder) on PYTHONPATH. The picture is kept as NAME.png in the given folder.
# Usage: window_shot.sh NAME SHOW_EXE CHECKER_PY OUT_DIR   (inside scripts/with-display)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
name="$1"
exe="$2"
checker="$3"
out="$4"
mkdir -p "$out"
log="$out/${name}_show.out"
: >"$log"
run=("$exe")
[[ "$exe" == *.exe ]] && run=("$here/../../scripts/wine-run" "$exe")
"${run[@]}" 60 >"$log" 2>"$out/${name}_show.err" &
show=$!
cleanup() { kill "$show" 2>/dev/null || true; wait "$show" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 1 900); do
  grep -q "^$name " "$log" && break
  kill -0 "$show" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "^$name " "$log"; then
  echo "the $name did not come up:" >&2
  cat "$log" "$out/${name}_show.err" >&2
  exit 1
fi
sleep 1  # let the X server draw what Wine sent it
xwd -root -silent >"$out/$name.xwd"
status=0
PYTHONPATH="$here${PYTHONPATH:+:$PYTHONPATH}" python3 "$checker" "$out/$name.xwd" "$out/$name.png" $(grep "^$name " "$log" | head -n1) || status=$?
rm -f "$out/$name.xwd"  # the PNG holds the same picture
exit "$status"
