#!/usr/bin/env bash
# Pairing's speed between two namespaces joined by a veth pair: lan_pair_begin from one host against the real
# Kelvra on the other, beside two bare POSTs to a handler doing the same crypto; then lan_devices in process.
#   bench/lan_pairing.sh BUILD_DIR [ROUNDS]   (as root; pin it, e.g. taskset -c 10,11)
set -euo pipefail
build=$(cd "$1" && pwd) rounds=${2:-40}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bench="$build/bench/bench_lan_pairing" call="$build/kelvra-call" fake="$build/tests/fakes/kelvra-fake-account-service"
tag="lb$$" email=ana@example.com pw=pass-word-1
na="$tag-a" nb="$tag-b"
work=$(mktemp -d)
pids=()
cleanup() {
  exec 7>&- 2>/dev/null || true
  for p in "${pids[@]:-}"; do kill "$p" 2>/dev/null || true; done
  ip netns del "$na" 2>/dev/null || true
  ip netns del "$nb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$here/../tests/lan/veth_pair.sh"
veth_pair "$na" "$nb" "$tag" 10.78.0.1 10.78.0.2

# The other computer: the real Kelvra, signed in and findable, and the bare handler beside it.
mkfifo "$work/in" "$work/out"
ip netns exec "$nb" env -u http_proxy -u https_proxy HOSTNAME=Beta "$here/../tests/support/with-keyring.sh" \
  "$here/../tests/lan/two_hosts_host.sh" "$call" "$fake" "$work/b-data" --account "$email:$pw" \
  <"$work/in" >"$work/out" 2>"$work/b.err" &
pids+=($!)
exec 7>"$work/in" 8<"$work/out"
ask() { printf '%s\n' "$1" >&7; IFS= read -r -t 60 line <&8; printf '%s\n' "$line"; }
ask "auth_login {\"email\":\"$email\",\"password\":\"$pw\",\"remember\":true}" >/dev/null
ask 'auth_status {}' >/dev/null
ask 'lan_share {"name":"Beta"}' >/dev/null
ip netns exec "$nb" "$bench" serve-bare 9099 &
pids+=($!)
for _ in $(seq 100); do ip netns exec "$na" bash -c 'exec 3<>/dev/tcp/10.78.0.2/9099' 2>/dev/null && break; sleep 0.1; done

echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
ip netns exec "$na" env -u http_proxy -u https_proxy "$bench" ask 10.78.0.2 8788 9099 "$email" "$rounds"
"$bench" devices "$rounds"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
