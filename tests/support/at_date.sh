#!/usr/bin/env bash
# Runs a command, and every process it starts, with the clock moved to a chosen local date and time.
#
#   at_date.sh 'YYYY-MM-DD[ HH:MM[:SS]]' [ZONE] -- command [args...]
#
# One offset for all of them (libfaketime's "+Ns"), taken once here: the clock keeps running, and the
# app, kelvra-call, the page and the test script agree on the time whenever each of them starts.
# ZONE (for instance Europe/Berlin) becomes TZ, for the days when the clocks change. The time
# defaults to 10:00, well away from midnight, so a run does not cross into the next day.
set -euo pipefail
when="${1:?usage: at_date.sh DATE [ZONE] -- command...}"; shift
zone=""
if [ "${1:-}" != "--" ]; then zone="${1:-}"; shift; fi
[ "${1:-}" = "--" ] || { echo "at_date.sh: expected -- before the command" >&2; exit 2; }
shift
command -v faketime >/dev/null || { echo "at_date.sh: faketime is not installed (scripts/setup installs it)" >&2; exit 2; }
case "$when" in *" "*) ;; *) when="$when 10:00:00" ;; esac
[ -n "$zone" ] && export TZ="$zone"
target="$(date -d "$when" +%s)"
offset=$(( target - $(date +%s) ))
sign="+"; [ "$offset" -lt 0 ] && { sign="-"; offset=$(( -offset )); }
# The display scripts name their pictures after the day, so runs at several days keep theirs apart.
export KELVRA_TEST_AT="${when%% *}${zone:+@${zone//\//-}}"
# File times stay as stored. libfaketime moves them by taking one semaphore that every process under it shares,
# on each stat(); a process killed while holding it (as ending a WebDriver session kills the app) leaves every
# other process's next stat() waiting for ever, and a restarted app then never finishes starting.
export NO_FAKE_STAT=1
# The wrapper names its semaphore and shared memory after its own process id, which is this one's after
# exec, and refuses to start when they exist ("sem_open: File exists"). Any found are left by a wrapper
# that was killed before it could remove them, whose id this process has now.
rm -f "/dev/shm/sem.faketime_sem_$$" "/dev/shm/faketime_shm_$$"
exec faketime -f "${sign}${offset}s" "$@"
