#!/usr/bin/env bash
# kelvra-call end to end in a fresh data directory.
set -euo pipefail
bin="$1"
dir="$(mktemp -d)"; trap 'rm -rf "$dir"' EXIT
out="$("$bin" --data "$dir" table_columns '{"name":"none"}' Nope '{}' table_columns '{}' 2>/dev/null)"
expected='[]
{"error":"Command Nope not found"}
{"error":"invalid args `name` for command `table_columns`: command table_columns missing required key name"}'
if [ "$out" != "$expected" ]; then
  echo "unexpected output:"; echo "$out"; exit 1
fi
# The data directory holds an account with its workspace database.
ls "$dir"/accounts/*/workspaces/*.duckdb >/dev/null
# Without --data it follows XDG_DATA_HOME.
XDG_DATA_HOME="$dir/xdg" "$bin" table_columns '{"name":"x"}' >/dev/null 2>&1
test -d "$dir/xdg/com.kelvra.app/accounts"
echo "kelvra-call: 1 passed, 0 failed"
