# The project's own account service for one run of the app, when no other
# service is set. Sourced by scripts/run (and by the display test of a first run).
#
#   kelvra_local_account_service BIN [DATA [LISTEN]]
# starts BIN, waits for its address, exports KELVRA_ACCOUNT_SERVICE and
# KELVRA_ACCOUNT_SERVICE_CA, and says where it runs and, while it holds no
# account, how to make one. KELVRA_LOCAL_SERVICE_PID is its process;
# kelvra_stop_local_account_service stops it.

kelvra_local_account_service() {
  local bin="$1"
  local data="${2:-${XDG_DATA_HOME:-$HOME/.local/share}/kelvra-account-service}"
  local listen="${3:-127.0.0.1:8790}"
  local out base="" tries
  out="$(mktemp)"
  for tries in 1 2; do
    "$bin" serve --data "$data" --listen "$listen" >"$out" &
    KELVRA_LOCAL_SERVICE_PID=$!
    # The first line of its output is its address, written once it listens.
    local waited=0
    while [ "$waited" -lt 600 ]; do
      if [ "$(wc -l <"$out")" -ge 1 ]; then
        read -r base <"$out"
        break
      fi
      kill -0 "$KELVRA_LOCAL_SERVICE_PID" 2>/dev/null || break
      sleep 0.05
      waited=$((waited + 1))
    done
    [ -n "$base" ] && break
    kill "$KELVRA_LOCAL_SERVICE_PID" 2>/dev/null || true
    wait "$KELVRA_LOCAL_SERVICE_PID" 2>/dev/null || true
    KELVRA_LOCAL_SERVICE_PID=""
    # The usual port may be another program's: any free one serves this run as well.
    listen="${listen%:*}:0"
  done
  rm -f "$out"
  if [ -z "$base" ]; then
    echo "[run] the account service did not start (its reason is above)" >&2
    return 1
  fi
  export KELVRA_ACCOUNT_SERVICE="$base"
  export KELVRA_ACCOUNT_SERVICE_CA="$data/cert.pem"
  echo "[run] Kelvra's account service runs at $base for this run (accounts kept in $data)."
  if [ -z "$("$bin" list --data "$data" 2>/dev/null)" ]; then
    local add="$bin add you@example.com"
    [ "$data" != "${XDG_DATA_HOME:-$HOME/.local/share}/kelvra-account-service" ] && add="$add --data $data"
    echo "[run] It holds no account yet. Make one either way:"
    echo "[run]   - on the sign-in screen, \"Create your account →\" opens its sign-up page in your browser"
    echo "[run]     (the browser asks you to trust the service's own certificate, $KELVRA_ACCOUNT_SERVICE_CA);"
    echo "[run]   - or in a terminal: $add"
  fi
}

kelvra_stop_local_account_service() {
  if [ -n "${KELVRA_LOCAL_SERVICE_PID:-}" ]; then
    kill "$KELVRA_LOCAL_SERVICE_PID" 2>/dev/null || true
    wait "$KELVRA_LOCAL_SERVICE_PID" 2>/dev/null || true
    KELVRA_LOCAL_SERVICE_PID=""
  fi
}
