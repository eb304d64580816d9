#!/usr/bin/env bash
# Runs the SystemProxyWine cases of the Windows test program under Wine in a
# prefix of its own, whose user proxy settings they may change freely: other
# Wine tests of the same run share the build's prefix and must not see them.
# Around it: a network of its own (nothing else reaches its ports), a hosts
# file that names the simulator portal.localhost, a portal simulator of its
# own (with the test run's trusted CA, plain http on port 80 for detection's
# wpad.dat), two counting proxies (tools/connect_proxy.py), one of which asks
# for a sign-in, and for automatic detection a host name in a DNS domain and
# a DNS responder that the cases steer (tools/test_dns.py).
#   system_proxy_wine.sh TEST_PROGRAM SOURCE_DIR [GTEST_ARGS...]
# (a --gtest_filter among the arguments narrows the cases; PEMRA_WINEDEBUG
# sets WINEDEBUG for a closer look).
# Exits 77 (skipped) where no network, mount and host name namespace can be had.
set -euo pipefail

if [ -z "${PEMRA_OWN_NETNS:-}" ]; then
  flags=-rnmu
  [ "$(id -u)" -ne 0 ] || flags=-nmu
  if command -v ip >/dev/null && unshare "$flags" true 2>/dev/null; then
    PEMRA_OWN_NETNS=1 exec unshare "$flags" "$0" "$@"
  fi
  echo "system_proxy_wine: no network, mount and host name namespace here; skipped" >&2
  exit 77
fi
ip link set lo up
# Detection looks for wpad.<the host's DNS domain>.
hostname pc.campus.localhost

program="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
src="$2"
shift 2
: "${PEMRA_SIM_DIR:?names the simulator folder of the test run, for its trusted CA}"

work="$(mktemp -d "$(dirname "$program")/system-proxy.XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator under a name that is not the local machine's to the client;
# names that only DNS knows come from the responder.
{
  grep -v -w -e localhost /etc/hosts || true
  echo "127.0.0.1 localhost portal.localhost pc.campus.localhost pc"
} >"$work/hosts"
echo "nameserver 127.0.0.1" >"$work/resolv.conf"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/resolv.conf" /etc/resolv.conf

mkdir -p "$work/sim"
cp "$PEMRA_SIM_DIR/ca.crt" "$PEMRA_SIM_DIR/ca.key" "$work/sim/"
python3 "$src/tools/portal_sim/portal_sim.py" --dir "$work/sim" --http-port 80 --quiet \
  >"$work/sim.log" 2>&1 &
pids+=($!)
python3 "$src/tools/test_dns.py" --dir "$work/dns" >"$work/dns.log" 2>&1 &
pids+=($!)
python3 "$src/tools/connect_proxy.py" --dir "$work/proxy" >"$work/proxy.log" 2>&1 &
pids+=($!)
python3 "$src/tools/connect_proxy.py" --dir "$work/authproxy" --demand-auth \
  >"$work/authproxy.log" 2>&1 &
pids+=($!)
ready() { for f in sim/port proxy/port authproxy/port dns/port; do [ -s "$work/$f" ] || return 1; done; }
for _ in $(seq 1 200); do ready && break; sleep 0.1; done
if ! ready; then
  cat "$work"/*.log >&2
  echo "system_proxy_wine: the simulator, a proxy or the DNS responder did not start" >&2
  exit 1
fi

export WINEPREFIX="$work/prefix" WINEDEBUG="${PEMRA_WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
"$src/scripts/wine-prefix" "$WINEPREFIX"

# The variables would decide alone; these cases are about the system's settings.
unset HTTPS_PROXY https_proxy HTTP_PROXY http_proxy NO_PROXY no_proxy ALL_PROXY all_proxy
export PEMRA_SIM_DIR="$work/sim" PEMRA_SYSPROXY_DIR="$work"
status=0
timeout 300 wine "$program" --gtest_filter='SystemProxyWine.*' "$@" 2>&1 | tee "$work/run.log" || status=$?
[ "$status" -eq 0 ] || { tail -n 20 "$work/sim.log" >&2; exit "$status"; }
# Here every case has what it needs: a skip would hide a fault.
if grep -q '^\[  SKIPPED \]' "$work/run.log" || ! grep -q '^\[  PASSED  \] [1-9]' "$work/run.log"; then
  echo "system_proxy_wine: a case was skipped or none ran" >&2
  exit 1
fi
