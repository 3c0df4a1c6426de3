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
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  ip netns del "$na" 2>/dev/null || true
  ip netns del "$nb" 2>/dev/null || true
}
trap cleanup EXIT
source "$here/../tests/lan/veth_pair.sh"
veth_pair "$na" "$nb" "$tag" 10.79.0.1 10.79.0.2
hex() { od -An -tx1 -N"$1" /dev/urandom | tr -d ' \n'; }
a=$(hex 16) b=$(hex 16) key=$(hex 32)
coproc SEND { exec ip netns exec "$nb" env -u http_proxy "$bench" send "$rows" "$kind" "$b" "$a" "$key" 2>/dev/null; }
pid=$SEND_PID
read -r _ ws <&"${SEND[0]}"
echo "rows: $rows × 10 text columns ($kind); load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
ip netns exec "$na" env -u http_proxy "$bench" bring 10.79.0.2 8788 9100 "$a" "$b" "$key" "$rounds" "$ws" 2>/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
