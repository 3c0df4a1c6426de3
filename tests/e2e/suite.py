"""The shared frame of the end-to-end scripts: checks that print as they go,
one time limit per test and one for the whole script, a picture of the screen
when a test failed."""
import os
import signal
import time
import traceback

failures = []


class TimedOut(Exception):
    pass


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
    return cond


def run_suite(tests, start, artifacts, prefix, start_limit, total=175):
    """Runs (test, seconds) pairs in order on the object start() makes; 0 when all passed."""
    end = time.time() + total  # the whole script, whatever happens inside

    def timed_out(*_):
        raise TimedOut()

    signal.signal(signal.SIGALRM, timed_out)
    os.makedirs(artifacts, exist_ok=True)
    for old in os.listdir(artifacts):  # a failure picture from an earlier run would mislead
        if old.startswith(prefix + "-failed-"):
            os.remove(os.path.join(artifacts, old))
    signal.alarm(start_limit)
    run = start()
    signal.alarm(0)
    try:
        for fn, limit in tests:
            print("-- " + fn.__name__, flush=True)
            before = len(failures)
            signal.alarm(max(1, min(limit, int(end - time.time()))))
            try:
                fn(run)
            except TimedOut:
                check(False, "%s finished within %d s" % (fn.__name__, limit))
            except Exception as e:  # noqa: BLE001 - one broken test must not hide the others
                traceback.print_exc()
                check(False, "%s ran (%s)" % (fn.__name__, e))
            finally:
                signal.alarm(0)
            if len(failures) > before:
                try:
                    run.shot("%s-failed-%s.png" % (prefix, fn.__name__))
                except Exception:  # noqa: BLE001
                    pass
    finally:
        run.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0
