#!/bin/sh
# Launched by WebKitWebDriver in place of kelvra, so the test learns the exit code.
"$KELVRA_BIN" "$@"
code=$?
echo "$code" > "$KELVRA_EXIT_FILE"
exit "$code"
