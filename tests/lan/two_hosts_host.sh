#!/usr/bin/env bash
# One computer of the two-host test, run inside its namespace and key ring: its account-service stand-in on its
# own loopback, then kelvra-call answering one "NAME JSON" line at a time. A line starting with "!" runs in the
# shell instead (key-ring and file checks) and answers with its output on one line.
set -euo pipefail
call=$1 fake=$2 data=$3
shift 3
work=$(mktemp -d)
coproc SVC { exec "$fake" --cert-out "$work/ca.pem" "$@"; }
IFS= read -r base <&"${SVC[0]}"
export KELVRA_ACCOUNT_SERVICE="$base" KELVRA_ACCOUNT_SERVICE_CA="$work/ca.pem"
coproc KC { exec "$call" --data "$data" --stdin 2>>"$work/kelvra-call.log"; }
while IFS= read -r line; do
  if [[ $line == '!'* ]]; then
    out=$(eval "${line:1}" 2>&1) || true
    printf '%s\n' "${out//$'\n'/ }"
  else
    printf '%s\n' "$line" >&"${KC[1]}"
    IFS= read -r answer <&"${KC[0]}"
    printf '%s\n' "$answer"
  fi
done
