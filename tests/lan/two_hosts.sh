#!/usr/bin/env bash
# Two computers on one network: namespaces joined by a veth pair (no default route), each with its own key ring
# and account service. Automatic pairing, forgetting, pairing by code, being quiet and signing out, end to end.
#   two_hosts.sh KELVRA_CALL FAKE_ACCOUNT_SERVICE
set -euo pipefail
call=$1 fake=$2
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
keyring="$here/../support/with-keyring.sh"
tag="kl$$"
na="$tag-a" nb="$tag-b"
work=$(mktemp -d)
email=ana@example.com other=ben@example.com pw=pass-word-1
secret=5f4dcc3b5aa765d61d8327deb882cf995f4dcc3b5aa765d61d8327deb882cf99

skip_or_fail() {
  if [ "${CI:-}" = true ]; then echo "FAIL: $1"; exit 1; fi
  echo "SKIP: $1"; exit 77
}
pids=()
cleanup() {
  for fd in "${fds[@]:-}"; do eval "exec $fd>&-" 2>/dev/null || true; done
  for p in "${pids[@]:-}"; do kill "$p" 2>/dev/null || true; done
  ip netns del "$na" 2>/dev/null || true
  ip netns del "$nb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fds=()

source "$here/veth_pair.sh"
veth_pair "$na" "$nb" "$tag" 10.77.0.1 10.77.0.2 || skip_or_fail "this machine can't make network namespaces joined by a veth pair"

# start_host NAME NAMESPACE EMAIL [ENV=VALUE...]
start_host() {
  local name=$1 ns=$2 mail=$3
  shift 3
  mkfifo "$work/$name.in" "$work/$name.out"
  ip netns exec "$ns" env -u http_proxy -u https_proxy HOSTNAME="$name" "$@" "$keyring" "$here/two_hosts_host.sh" \
    "$call" "$fake" "$work/$name-data" --account "$mail:$pw" --lan-secret "$mail:$secret" \
    <"$work/$name.in" >"$work/$name.out" 2>"$work/$name.err" &
  pids+=($!)
  local w r
  exec {w}>"$work/$name.in"
  exec {r}<"$work/$name.out"
  fds+=("$w" "$r")
  eval "IN_$name=$w OUT_$name=$r"
}
# ask NAME LINE: prints the one-line answer.
ask() {
  local w r line
  eval "w=\$IN_$1 r=\$OUT_$1"
  printf '%s\n' "$2" >&"$w"
  if ! IFS= read -r -t 90 line <&"$r"; then echo "FAIL: $1 gave no answer to: $2" >&2; tail -5 "$work/$1.err" >&2; exit 1; fi
  printf '%s\n' "$line"
}
# j JSON PYTHON_EXPRESSION_OF_v
j() { python3 -c 'import json,sys; v=json.loads(sys.argv[1]); print(eval(sys.argv[2]))' "$1" "$2"; }
ok() {
  local out
  out=$(ask "$1" "$2")
  if [ "$(j "$out" 'isinstance(v, dict) and "error" in v')" = True ]; then echo "FAIL: $1 $2 -> $out" >&2; exit 1; fi
  printf '%s\n' "$out"
}
# until_true SECONDS HOST COMMAND EXPR: polls until EXPR holds for the answer.
until_true() {
  local end=$((SECONDS + $1)) out
  while :; do
    out=$(ask "$2" "$3")
    [ "$(j "$out" "$4")" = True ] && { printf '%s\n' "$out"; return 0; }
    if [ $SECONDS -ge $end ]; then echo "FAIL: waited $1 s on $2 for $4; last: $out" >&2; exit 1; fi
    sleep 0.3
  done
}
check() { if [ "$1" != "$2" ]; then echo "FAIL: $3: got '$1', wanted '$2'" >&2; exit 1; fi; }

start_host A "$na" "$email" http_proxy=http://127.0.0.1:9
start_host B "$nb" "$email" http_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9
start_host C "$nb" "$other"
for h in A B C; do
  mail=$email; [ $h = C ] && mail=$other
  ok $h "auth_login {\"email\":\"$mail\",\"password\":\"$pw\",\"remember\":true}" >/dev/null
  ok $h 'auth_status {}' >/dev/null
done
fp=$(printf '%s' "kelvra-lan-fp1$email" | sha256sum | cut -c1-16)
check "$(ask B "!secret-tool lookup service kelvra-lan user account:$fp")" "$secret" "B keeps the account's LAN secret"

echo "== automatic pairing"
ok A 'lan_auto {"on":true}' >/dev/null
ok B 'lan_auto {"on":true}' >/dev/null
ok A 'lan_share {"name":"Alpha"}' >/dev/null
ok B 'lan_share {"name":"Beta"}' >/dev/null
ok C 'lan_share {"name":"Gamma"}' >/dev/null
t0=$SECONDS
a=$(until_true 60 A 'lan_devices {}' 'len(v["paired"]) == 1')
b=$(until_true 60 B 'lan_devices {}' 'len(v["paired"]) == 1')
echo "paired automatically in $((SECONDS - t0)) s"
check "$(j "$a" 'v["paired"][0]["how"]')" auto "A's pairing"
check "$(j "$b" 'v["paired"][0]["how"]')" auto "B's pairing"
check "$(j "$a" 'v["paired"][0]["name"]')" Beta "A's paired name"
id_a=$(j "$b" 'v["paired"][0]["id"]') id_b=$(j "$a" 'v["paired"][0]["id"]')
a=$(until_true 60 A 'lan_devices {}' 'any(d["name"] == "Beta" for d in v["devices"])')
check "$(j "$a" '[d["name"] for d in v["devices"]]')" "['Beta']" "A lists only its account's device"

echo "== forget on both: no pairing again"
ok A "lan_forget {\"id\":\"$id_b\"}" >/dev/null
ok B "lan_forget {\"id\":\"$id_a\"}" >/dev/null
ok A 'lan_share {"name":"Again"}' >/dev/null   # announces afresh, under a new name
until_true 60 B 'lan_devices {}' 'any(d["name"] == "Again" for d in v["devices"]) and not v["auto_busy"]' >/dev/null
until_true 60 A 'lan_devices {}' 'any(d["name"] == "Beta" for d in v["devices"]) and not v["auto_busy"]' >/dev/null
check "$(j "$(ok A 'lan_devices {}')" 'len(v["paired"])')" 0 "A after forgetting"
check "$(j "$(ok B 'lan_devices {}')" 'len(v["paired"])')" 0 "B after forgetting"

echo "== pairing by code"
a=$(ok A 'lan_devices {}')
host=$(j "$a" '[d["host"] for d in v["devices"] if d["name"] == "Beta"][0]')
port=$(j "$a" '[d["port"] for d in v["devices"] if d["name"] == "Beta"][0]')
check "$host" 10.77.0.2 "B's address as A heard it"
view=$(ok A "lan_pair_begin {\"host\":\"$host\",\"port\":$port}")
code=$(j "$view" 'v["code"]') pid=$(j "$view" 'v["id"]')
b=$(until_true 30 B 'lan_devices {}' 'len(v["incoming"]) == 1')
check "$(j "$b" 'v["incoming"][0]["code"]')" "$code" "B shows A's code"
ok A "lan_pair_decide {\"id\":\"$pid\",\"yes\":true}" >/dev/null
ok B "lan_pair_decide {\"id\":\"$pid\",\"yes\":true}" >/dev/null
until_true 30 A "lan_pair_poll {\"id\":\"$pid\"}" 'v["phase"] == "paired"' >/dev/null
b=$(until_true 30 B 'lan_devices {}' 'len(v["paired"]) == 1')
check "$(j "$b" 'v["paired"][0]["how"]')" you "B's pairing by code"
check "$(j "$(ok A 'lan_devices {}')" 'v["paired"][0]["how"]')" you "A's pairing by code"
ka=$(ask A "!secret-tool lookup service kelvra-lan user $id_b")
kb=$(ask B "!secret-tool lookup service kelvra-lan user $id_a")
check "${#ka}" 64 "A's pairing key"
check "$ka" "$kb" "both key rings hold the same key"
if grep -rq "$ka" "$work"/*-data; then echo "FAIL: the pairing key was written to a file" >&2; exit 1; fi

echo "== bringing a workspace"
ok A 'workspace_create {"name":"Shop"}' >/dev/null
ok A 'create_table {"name":"Orders","columns":["id","city"],"rows":[["1","Oslo"],["2","Lima"]]}' >/dev/null
ok A 'create_table {"name":"Items","columns":["sku"],"rows":[["A-1"]]}' >/dev/null
shop=$(j "$(ok A 'workspace_list {}')" '[w["id"] for w in v if w["name"] == "Shop"][0]')
files=$(j "$(ok A 'attach_dir {}')" 'v')
ask A "!mkdir -p '$files/sub' && printf '%%PDF-1.4 two hosts' > '$files/sub/a.pdf' && echo made" >/dev/null
want=$(j "$(ok A 'list_datasets {}')" 'sorted([t["name"], t["rows"]] for t in v)')
list=$(ok B "lan_x_list {\"peer\":\"$id_a\"}")
check "$(j "$list" '[(w["name"], w["files"]) for w in v if w["id"] == "'"$shop"'"]')" "[('Shop', 1)]" "B lists A's Shop with its file"
ok B "lan_x_bring {\"peer\":\"$id_a\",\"items\":[[\"$shop\",\"Shop\"]]}" >/dev/null
phases=$(j "$(ok B 'lan_devices {}')" 'v["jobs"][-1]["phase"]')
b=$(until_true 60 B 'lan_devices {}' 'v["jobs"] and v["jobs"][-1]["phase"] in ("arrived", "failed")')
check "$(j "$b" 'v["jobs"][-1]["phase"] + " " + v["jobs"][-1]["error"]')" "arrived " "B's bring"
case $phases in waiting|fetching|arrived) ;; *) echo "FAIL: a bring starts waiting or fetching, not $phases" >&2; exit 1 ;; esac
first=$(j "$b" 'v["jobs"][-1]["arrived"]')
check "$(ask A "!ls '$work/A-data/accounts'/*/lan-out 2>/dev/null | wc -l")" 0 "A's staged copy is gone"
origins=$(ask B "!cat '$work/B-data/accounts'/*/lan-origins.json")
check "$(j "$origins" '[(o["root_device"], o["root_ws"]) for o in v if o["local"] == "'"$first"'"]')" "[('$id_a', '$shop')]" "B records where Shop came from"
echo "== bringing it again reuses what came the first time"
ok B "lan_x_bring {\"peer\":\"$id_a\",\"items\":[[\"$shop\",\"Shop\"]]}" >/dev/null
b=$(until_true 60 B 'lan_devices {}' 'len(v["jobs"]) == 2 and v["jobs"][-1]["phase"] in ("arrived", "failed")')
check "$(j "$b" 'v["jobs"][-1]["phase"]')" arrived "B's second bring"
check "$(j "$b" 'v["jobs"][-1]["reused"] == v["jobs"][-1]["total"] > 0')" True "every file of the second bring was here already"
check "$(j "$b" 'v["jobs"][-1]["name"]')" "Shop (from Again)" "the second copy's name"
ok B "workspace_switch {\"id\":\"$first\"}" >/dev/null
check "$(j "$(ok B 'list_datasets {}')" 'sorted([t["name"], t["rows"]] for t in v)')" "$want" "B's copy has A's tables and rows"
check "$(j "$(ok B 'attach_dir {}')" 'open(v + "/sub/a.pdf").read()')" "%PDF-1.4 two hosts" "the attached file came along in sub/"
echo "== an offer, declined"
ok A "lan_x_offer {\"peer\":\"$id_b\",\"ws\":[\"$shop\"]}" >/dev/null
b=$(until_true 30 B 'lan_devices {}' 'len(v["offers"]) == 1')
ok B "lan_x_answer {\"id\":\"$(j "$b" 'v["offers"][0]["id"]')\",\"yes\":false}" >/dev/null
check "$(j "$(ok B 'lan_devices {}')" 'len(v["offers"])')" 0 "the declined offer is gone"

echo "== quiet, then sign-out"
ok A 'lan_quiet {}' >/dev/null
until_true 60 B 'lan_devices {}' 'not any(d["name"] == "Again" for d in v["devices"])' >/dev/null
ok B 'auth_logout {}' >/dev/null
check "$(ask B "!secret-tool lookup service kelvra-lan user account:$fp")" "" "B's secret after signing out"
echo "two hosts: all passed"
