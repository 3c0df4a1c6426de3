#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring,
# so key-ring tests never touch the user's own.
set -euo pipefail
if [ "${1:-}" != "--inner" ]; then
  exec timeout 300 dbus-run-session -- "$0" --inner "$@"
fi
shift
export HOME="$(mktemp -d)"
export XDG_DATA_HOME="$HOME/.local/share" XDG_RUNTIME_DIR="$HOME/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
# The newline matters: without it no login keyring is created.
eval "$(echo "" | gnome-keyring-daemon --unlock --components=secrets)"
export KELVRA_TEST_KEYRING=1
status=0
"$@" || status=$?
kill "${GNOME_KEYRING_PID:-}" 2>/dev/null || true
rm -rf "$HOME"
exit $status
