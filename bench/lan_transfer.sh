#!/usr/bin/env bash
# A workspace brought between two namespaces joined by a veth pair, against the bare work it stands for.
#   bench/lan_transfer.sh BUILD_DIR [ROWS [ROUNDS [KIND]]]   (as root; pin it, e.g. taskset -c 10,11)
# KIND: "big" (short texts, the default) or "md5" (32 hex digits a cell, which hardly compress).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build=$(cd "$1" && pwd) rows=${2:-100000} rounds=${3:-3} kind=${4:-big}
bench="$build/bench/bench_lan_transfer"
tag="lt$$" na="lt$$-a" nb="lt$$-b"
pid=""
# The sender writes how long it held the shown workspace's lock for each copy it made.
trace=$(mktemp /tmp/lan-trace.XXXXXX)
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -f "$trace"
  ip netns del "$na" 2>/dev/null || true
  ip netns del "$nb" 2>/dev/null || true
}
trap cleanup EXIT
source "$here/../tests/lan/veth_pair.sh"
veth_pair "$na" "$nb" "$tag" 10.79.0.1 10.79.0.2
hex() { od -An -tx1 -N"$1" /dev/urandom | tr -d ' \n'; }
a=$(hex 16) b=$(hex 16) key=$(hex 32)
coproc SEND { exec ip netns exec "$nb" env -u http_proxy KELVRA_LAN_TRACE="$trace" "$bench" send "$rows" "$kind" "$b" "$a" "$key" 2>/dev/null; }
pid=$SEND_PID
read -r _ ws <&"${SEND[0]}"
echo "rows: $rows × 10 text columns ($kind); load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
ip netns exec "$na" env -u http_proxy "$bench" bring 10.79.0.2 8788 9100 "$a" "$b" "$key" "$rounds" "$ws" 2>/dev/null
if [ -s "$trace" ]; then
  awk '{print $2}' "$trace" | sort -n | awk '{a[NR] = $1} END {printf "sender held the workspace lock while copying: median %.0f ms, longest %.0f ms, over %d copies\n", a[int((NR + 1) / 2)], a[NR], NR}'
else
  echo "sender held no workspace lock (its copies read a connection of their own)"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
