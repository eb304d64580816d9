#!/usr/bin/env bash
# Starts or stops the portal simulator for one ctest run, and makes the system
# trust its test CA (which is name-constrained to localhost) so that both the
# native client and WinHTTP under Wine accept its certificate.
set -euo pipefail
cmd="$1"; dir="$2"
root="$(cd "$(dirname "$0")/../.." && pwd)"
sim="$root/tools/portal_sim/portal_sim.py"
case "$cmd" in
  start)
    mkdir -p "$dir"
    if [ -f "$dir/pid" ] && kill -0 "$(cat "$dir/pid")" 2>/dev/null; then exit 0; fi
    rm -f "$dir/port"
    python3 "$sim" --make-ca-only --dir "$dir"
    "$root/tools/portal_sim/trust_ca.sh" "$dir/ca.crt" pemra-test-ca
    setsid python3 "$sim" --dir "$dir" --http-port auto </dev/null >"$dir/sim.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 100); do
      [ -s "$dir/port" ] && { echo "portal simulator on port $(cat "$dir/port")"; exit 0; }
      sleep 0.1
    done
    echo "portal simulator did not start:" >&2; cat "$dir/sim.log" >&2; exit 1
    ;;
  stop)
    if [ -f "$dir/pid" ]; then kill "$(cat "$dir/pid")" 2>/dev/null || true; rm -f "$dir/pid"; fi
    ;;
esac
