#!/usr/bin/env bash
# A workspace brought between two namespaces joined by a veth pair, against the bare work it stands for.
#   bench/lan_transfer.sh BUILD_DIR [ROWS [ROUNDS]]   (as root; pin it, e.g. taskset -c 10,11)
set -euo pipefail
build=$(cd "$1" && pwd) rows=${2:-100000} rounds=${3:-3}
bench="$build/bench/bench_lan_transfer"
tag="lt$$" na="lt$$-a" nb="lt$$-b"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  ip netns del "$na" 2>/dev/null || true
  ip netns del "$nb" 2>/dev/null || true
}
trap cleanup EXIT
ip netns add "$na"
ip netns add "$nb"
ip link add "$tag-va" type veth peer name "$tag-vb"
ip link set "$tag-va" netns "$na"
ip link set "$tag-vb" netns "$nb"
ip -n "$na" addr add 10.79.0.1/24 dev "$tag-va"
ip -n "$nb" addr add 10.79.0.2/24 dev "$tag-vb"
for n in "$na" "$nb"; do ip -n "$n" link set lo up; done
ip -n "$na" link set "$tag-va" up
ip -n "$nb" link set "$tag-vb" up
hex() { od -An -tx1 -N"$1" /dev/urandom | tr -d ' \n'; }
a=$(hex 16) b=$(hex 16) key=$(hex 32)
coproc SEND { exec ip netns exec "$nb" env -u http_proxy "$bench" send "$rows" "$b" "$a" "$key" 2>/dev/null; }
pid=$SEND_PID
read -r _ ws <&"${SEND[0]}"
echo "rows: $rows × 10 text columns; load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
ip netns exec "$na" env -u http_proxy "$bench" bring 10.79.0.2 8788 9100 "$a" "$b" "$key" "$rounds" "$ws" 2>/dev/null
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
