"""The shared frame of the end-to-end scripts: checks that print as they go,
one time limit per test and one for the whole script, and when a test failed, what
the screen showed (into the log) and a picture of it."""
import json
import os
import signal
import subprocess
import time
import traceback

from display import PATIENCE, Desktop, WaitTimeout, WebDriver, screenshot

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


def first_line(e):
    """An exception's first line, for a check's one-line text."""
    return (str(e).splitlines() or [type(e).__name__])[0]


def report(run, name, described=False):
    """What the screen showed when a test failed, into the log, and a picture of it.
    described: a failed wait has printed the screen already."""
    wd = getattr(run, "wd", None)
    if wd is not None and wd.session and not described:
        print("   what the screen showed:\n" + wd.describe(), flush=True)
    if wd is not None and hasattr(wd, "said"):
        said = wd.said()
        if said:
            print("   the driver and the app said, last:\n" + "\n".join("   | " + x for x in said), flush=True)
    try:
        print("   picture: " + run.shot(name), flush=True)
    except Exception as e:  # noqa: BLE001 - the report must not hide the failure
        print("   picture: none (%s)" % e, flush=True)


def bounded_report(run, name, described=False):
    """report(), within a minute: a display that no longer answers must not hang the script."""
    signal.alarm(60)
    try:
        report(run, name, described)
    except TimedOut:
        print("   (the report took over 60 s)", flush=True)
    finally:
        signal.alarm(0)


def run_suite(tests, start, artifacts, prefix, start_limit, total=175):
    """Runs (test, seconds) pairs in order on the object start() makes; 0 when all passed.
    start() only makes the object; its open() starts the app, within start_limit seconds,
    so a start that fails is reported like a test."""
    began = time.time()
    end = began + total  # the whole script, whatever happens inside
    if os.environ.get("KELVRA_TEST_AT"):  # the clock moved by tests/support/at_date.sh
        print("-- the clock reads %s" % time.strftime("%Y-%m-%d %H:%M %Z (%A)"), flush=True)

    def timed_out(*_):
        raise TimedOut()

    signal.signal(signal.SIGALRM, timed_out)
    os.makedirs(artifacts, exist_ok=True)
    for old in os.listdir(artifacts):  # a failure picture from an earlier run would mislead
        if old.startswith(prefix + "-failed-"):
            os.remove(os.path.join(artifacts, old))
    run = start()
    try:
        print("-- start", flush=True)
        signal.alarm(start_limit)
        try:
            run.open()
        except TimedOut:
            check(False, "the app started within %d s" % start_limit)
        except Exception as e:  # noqa: BLE001
            traceback.print_exc()
            check(False, "the app started (%s)" % first_line(e))
        finally:
            signal.alarm(0)
        print("   (start: %.1f s of %d)" % (time.time() - began, start_limit), flush=True)
        if failures:
            bounded_report(run, "%s-failed-start.png" % prefix)
            tests = []
        for fn, limit in tests:
            print("-- " + fn.__name__, flush=True)
            before = len(failures)
            described = False
            t0 = time.time()
            allowed = max(1, min(limit, int(end - t0)))
            signal.alarm(allowed)
            try:
                fn(run)
            except TimedOut:
                check(False, "%s finished within %d s" % (fn.__name__, allowed))
            except Exception as e:  # noqa: BLE001 - one broken test must not hide the others
                traceback.print_exc()
                described = isinstance(e, WaitTimeout)
                check(False, "%s ran (%s)" % (fn.__name__, first_line(e)))
            finally:
                signal.alarm(0)
            print("   (%s: %.1f s of %d)" % (fn.__name__, time.time() - t0, allowed), flush=True)
            if len(failures) > before:
                bounded_report(run, "%s-failed-%s.png" % (prefix, fn.__name__), described)
    finally:
        run.close()
    print("%s: %.1f s in all (limit %d)" % (prefix, time.time() - began, total), flush=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


class Run:
    """What every script's run starts from: the app to start, the account-service stand-in and the
    kelvra-call tool, a desktop of its own (data folder, display, the processes it ends) and, once a
    script's open() has started the app, its WebDriver session. A failed test's report takes shot();
    close() ends the desktop and everything started on it."""

    def __init__(self, kelvra, call, fake, artifacts):
        self.kelvra, self.artifacts = kelvra, artifacts
        # A script without the tool or the service passes None and gets no such name (some name a method so).
        if call is not None:
            self.call = call
        if fake is not None:
            self.fake = fake
        self.desk = Desktop()
        self.wd = None

    def shot(self, name):
        """A picture of the screen."""
        return shot(self.desk, self.artifacts, name)

    def close(self):
        self.desk.close()


def real_clock_env():
    """The environment without the moved clock of tests/support/at_date.sh, for the outside servers a
    script starts (a mail server keeps its own time, and dovecot stops answering under a moved one)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("FAKETIME")}
    kept = [p for p in env.get("LD_PRELOAD", "").split(":") if p and "faketime" not in p]
    if kept:
        env["LD_PRELOAD"] = ":".join(kept)
    else:
        env.pop("LD_PRELOAD", None)
    return env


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


def kelvra_call(call, data, cmd, args):
    """Runs one command with kelvra-call on the data folder, before the app starts; its answer."""
    env = dict(os.environ, XDG_DATA_HOME=data)
    out = subprocess.run([call, cmd, json.dumps(args)], env=env, capture_output=True, text=True, timeout=120)
    lines = out.stdout.strip().splitlines()
    answer = json.loads(lines[-1]) if lines else {"error": out.stderr}
    if isinstance(answer, dict) and "error" in answer:
        raise RuntimeError("%s failed: %r" % (cmd, answer))
    return answer


def _tree(pid):
    """The process pid's descendants, every thread's children included."""
    out = []
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for t in tasks:
        try:
            with open("/proc/%d/task/%s/children" % (pid, t)) as f:
                kids = [int(c) for c in f.read().split()]
        except OSError:
            continue
        for c in kids:
            out += [c] + _tree(c)
    return out


def end_app(wd, patience):
    """Ends the app's session and waits until its process and its page's processes are gone, so a new one
    can open the same workspace. WebKit's web and network processes outlive the app by a second or more,
    still holding the page's stored data, and a new app started beside them could hang on first load."""
    old = _tree(wd.proc.pid)
    wd.request("DELETE", wd.s(""))
    wd.session = None

    def alive(p):
        try:
            with open("/proc/%d/stat" % p) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False
    deadline = time.time() + patience
    while True:
        left = [p for p in old if alive(p)] + [p for p in _tree(wd.proc.pid) if p not in old]
        if not left:
            return
        if time.time() > deadline:
            raise AssertionError("the app was still running %d s after its session ended (processes %s)"
                                 % (patience, left))
        time.sleep(0.1)


def new_workspace(wd, name):
    """Makes a workspace through the workspace menu's prompt; this window then shows it."""
    wd.click_on(".ws-btn")
    wd.click_on("//div[@role='menu']//button[contains(normalize-space(.), 'New workspace')]", using="xpath")
    box = wd.find_ready(".dialog input")
    wd.until(lambda: wd.run("const b = arguments[0]; b.focus(); b.select();"
                            "return document.activeElement === b && b.selectionEnd - b.selectionStart === b.value.length",
                            {WebDriver.ELEMENT: box}), "the prompt's text selected")
    wd.type(box, name)
    wd.click_on("//div[@role='dialog']//button[normalize-space(.)='Create']", using="xpath")
    wd.until(lambda: wd.run("const b = document.querySelector('.ws-btn'); return !!b && b.innerText.trim() === arguments[0]", name),
             "the workspace %r shown" % name, 2 * PATIENCE)


def fill_sign_in(wd):
    """Types the stand-in's account into the sign-in screen and sends it."""
    wd.type_on("input[type=email]", EMAIL)
    wd.type_on("input[type=password]", PASSWORD)
    wd.click_on("button.primary.wide")


def shot(desk, artifacts, name):
    """A picture of the whole screen into the artifacts folder; its path."""
    path = os.path.join(artifacts, name)
    screenshot(desk, path)
    return path
