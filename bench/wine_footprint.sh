#!/usr/bin/env bash
# The Windows build under Wine beside its floor, in one run on the display it
# is given (scripts/bench): the floor program (bench/floor/win_tray.cpp) once
# it has drawn, and the stripped pemra.exe without a token once it has
# settled, each in the MinGW build's prefix. Prints figures as
# "FIGURE VALUE UNIT [target: ...]"; the program is ended with its own --quit.
# Usage: wine_footprint.sh FLOOR_EXE PEMRA_EXE WINEPREFIX
set -euo pipefail
floor="$1"; program="$2"
export WINEPREFIX="$3" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
root="$(cd "$(dirname "$0")/.." && pwd)"
[ -f "$WINEPREFIX/.pemra-ready" ] || "$root/scripts/wine-prefix" "$WINEPREFIX" >&2
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Without a token the program opens its settings page: a stand-in opener
# keeps a browser out of the measurement.
mkdir -p "$work/bin"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"
export PATH="$work/bin:$PATH"

kb() { sed -n "s/^$2:[[:space:]]*\([0-9]*\) kB/\1/p" "/proc/$1/status"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
threads() { ls "/proc/$1/task" | wc -l; }

wine "$floor" "Z:${work//\//\\}\\ready" >/dev/null 2>&1 &
fp=$!
for _ in $(seq 1 300); do [ -f "$work/ready" ] && break; sleep 0.1; done
[ -f "$work/ready" ] || { echo "the floor program did not draw under Wine" >&2; kill "$fp"; exit 1; }
sleep 2
floor_rss=$(kb "$fp" VmRSS); floor_anon=$(kb "$fp" RssAnon); floor_threads=$(threads "$fp")
kill "$fp"; wait "$fp" 2>/dev/null || true

wine "$program" >/dev/null 2>&1 &
pp=$!
sleep 12
kill -0 "$pp" 2>/dev/null || { echo "pemra.exe ended under Wine before it was measured" >&2; exit 1; }
rss=$(kb "$pp" VmRSS); anon=$(kb "$pp" RssAnon); pthreads=$(threads "$pp")
wine "$program" --quit >/dev/null 2>&1 || true
for _ in $(seq 1 100); do kill -0 "$pp" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pp" 2>/dev/null && kill "$pp"
wait "$pp" 2>/dev/null || true

echo "wine.rss_mb.floor $(mb "$floor_rss") MB [target: none, the Windows floor program after it drew]"
echo "wine.anon_mb.floor $(mb "$floor_anon") MB [target: none, reported only]"
echo "wine.rss_mb.no_token $(mb "$rss") MB [target: none, pemra.exe without a token, settled]"
echo "wine.anon_mb.no_token $(mb "$anon") MB [target: none, reported only]"
echo "wine.rss_ratio.no_token $(awk -v a="$rss" -v b="$floor_rss" 'BEGIN { printf "%.2f", a / b }') x [target: none, goal 1.8: resident over the floor's]"
echo "wine.threads.no_token $pthreads  [target: none, the floor has $floor_threads]"
