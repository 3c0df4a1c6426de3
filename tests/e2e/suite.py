"""The shared frame of the end-to-end scripts: checks that print as they go,
one time limit per test and one for the whole script, a picture of the screen
when a test failed."""
import os
import signal
import subprocess
import time
import traceback

from display import screenshot

# The one account the account-service stand-in knows.
EMAIL, PASSWORD = "ana@example.com", "correct horse 7"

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


def account_env(desk, fake):
    """Starts the account-service stand-in on loopback; the app's environment that points at it."""
    cert = os.path.join(desk.tmp, "account-ca.pem")
    svc = subprocess.Popen([fake, "--cert-out", cert, "--account", "%s:%s" % (EMAIL, PASSWORD)],
                           stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    desk.procs.append(svc)
    base = svc.stdout.readline().strip()
    if not base.startswith("https://127.0.0.1:"):
        raise RuntimeError("the account-service stand-in did not start (%r)" % base)
    return desk.env(KELVRA_ACCOUNT_SERVICE=base, KELVRA_ACCOUNT_SERVICE_CA=cert)


def fill_sign_in(wd):
    """Types the stand-in's account into the sign-in screen and sends it."""
    wd.type(wd.find("input[type=email]"), EMAIL)
    wd.type(wd.find("input[type=password]"), PASSWORD)
    wd.click(wd.find("button.primary.wide"))


def shot(desk, artifacts, name):
    """A picture of the whole screen into the artifacts folder; its path."""
    path = os.path.join(artifacts, name)
    screenshot(desk, path)
    return path
