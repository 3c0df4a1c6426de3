#!/usr/bin/env python3
"""The real kelvra under Xvfb, driven through WebKitWebDriver: the embedded page
loads and calls native commands, a second launch hands over its file, a frame of
another origin gets no bridge, and app_quit exits 0 with the session saved.

    shell_e2e.py KELVRA [ARTIFACT_DIR]   (failure pictures; a temporary folder without it)
"""
import errno
import json
import os
import signal
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display import PATIENCE, Desktop, WaitTimeout, WebDriver, screenshot  # noqa: E402

INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));"""

failures = []
report = None  # prints what the screen showed once the app is up


class TimedOut(Exception):
    pass


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)
        if report:
            report()


def reporter(desk, wd, artifacts):
    """What the screen showed at a failure, into the log, and a picture of it."""
    def report(described=False):
        n = len(failures)
        if n > 3:  # the first failures tell; later ones mostly follow from them
            return
        if wd.session and not described:
            print("   what the screen showed:\n" + wd.describe(), flush=True)
        try:
            os.makedirs(artifacts, exist_ok=True)
            path = os.path.join(artifacts, "shell-e2e-failed-%d.png" % n)
            screenshot(desk, path)
            print("   picture: " + path, flush=True)
        except Exception as e:  # noqa: BLE001 - the report must not hide the failure
            print("   picture: none (%s)" % e, flush=True)
    return report


def colours(png):
    out = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True, timeout=30)
    return int(out.stdout.strip() or 0)


def on_alarm(*_):
    raise TimedOut()


def main(kelvra, artifacts):
    global report
    # Nothing may hang CI; the whole script stays well inside its CTest TIMEOUT, and
    # the alarm raises, so the desktop's processes are ended on the way out.
    limit = 240
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(limit)
    started = time.time()
    desk = Desktop()
    try:
        exit_file = os.path.join(desk.tmp, "exit-code")
        env = desk.env(KELVRA_BIN=kelvra, KELVRA_EXIT_FILE=exit_file)
        wrapper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "record-exit.sh")
        # The page loads while the state is built. A pipe in place of current.json
        # holds the build until the page has called, so the early call must wait.
        root = os.path.join(desk.data, "com.kelvra.app")
        os.makedirs(root)
        gate = os.path.join(root, "current.json")
        os.mkfifo(gate)
        wd = WebDriver(desk, env)
        report = reporter(desk, wd, artifacts)
        wd.start(wrapper, ["--automation"])

        # The embedded page loads, learns its label and calls native commands.
        wd.wait_for("return document.readyState === 'complete' && !!window.__KELVRA__")
        check(wd.run("return window.__KELVRA__.label") == "main", "the page knows its label")
        wd.run("window.__e2eEarly = null; window.__KELVRA__.invoke('window_list', {})"
               ".then(v => window.__e2eEarly = {ok: true, v}, e => window.__e2eEarly = {ok: false, e: String(e)});"
               "return true")
        # The pipe opens for writing once the state build has it open for reading: on a
        # busy machine the build may get there late. Held open, it still gives nothing.
        fd, err = None, None
        deadline = time.time() + PATIENCE
        while fd is None and time.time() < deadline:
            try:
                fd = os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
            except OSError as e:
                if e.errno != errno.ENXIO:  # ENXIO: no reader yet
                    raise
                err = e
                time.sleep(0.05)
        check(fd is not None, "the state build reads current.json (%s)" % (err if fd is None else "it has it open"))
        # A wrong early answer would come within moments of the call reaching the shell.
        wd.idle()
        time.sleep(0.7)
        check(wd.run("return window.__e2eEarly") is None, "a call made while the state is built is not answered yet")
        if fd is not None:
            os.write(fd, b'{"email": ""}')
            os.close(fd)
        early = wd.wait_for("return window.__e2eEarly")
        check(early.get("ok") and [w["label"] for w in early["v"]] == ["main"],
              "and is answered once the state is ready (%r)" % (early,))
        wd.run("window.__e2eOpen = []; window.__KELVRA__.listen('open-file', e => window.__e2eOpen.push(e.payload));"
               "return true")
        if wd.run("return !!document.getElementById('answer')"):  # the built-in page
            wd.wait_for("return document.body.dataset.ready === 'yes'")
            check(wd.run("return document.getElementById('answer').textContent") == "main", "window_list answered")
            check(wd.wait_for("const t = document.getElementById('refusal').textContent; return t !== '…' && t")
                  == "Command no_such_command not found", "an unknown command is refused by name")
        else:  # the frontend: past its gate, on a screen of its own, not on its error card
            screen = wd.wait_for("""if (document.querySelector('.guard')) return 'error card';
                if (document.querySelector('.signin')) return 'sign-in';
                if (document.querySelector('.statusbar')) return 'main';
                return null;""")
            check(screen in ("sign-in", "main"), "the frontend drew its sign-in or main screen (got %s)" % screen)
            wd.idle()  # the page has drawn what it had, then
            time.sleep(0.5)  # a fault while drawing a moment later shows the card too
            check(not wd.run("return !!document.querySelector('.guard')"),
                  "and no error card: %r" % wd.run("const g = document.querySelector('.guard pre'); "
                                                    "return g && g.textContent"))
        r = wd.run_async(INVOKE, "no_such_command", {})
        check(r == {"ok": False, "e": "Command no_such_command not found"}, "an unknown command is refused by name")
        r = wd.run_async(INVOKE, "window_focus", {"label": "w-nope"})
        check(r == {"ok": False, "e": "That window has closed."}, "a command's error sentence reaches the page")
        check(wd.run("return window.__KELVRA__.label = 'w-x', window.__KELVRA__.label") == "main",
              "the page cannot change its label")
        # The screen is drawn a moment after the page has it: look again until it shows.
        shot = os.path.join(desk.tmp, "shot.png")
        screenshot(desk, shot)
        deadline = time.time() + PATIENCE
        while colours(shot) <= 8 and time.time() < deadline:
            time.sleep(0.5)
            screenshot(desk, shot)
        check(colours(shot) > 8, "the screenshot is not blank")

        # A frame of another origin gets no bridge. Its document must have loaded before
        # the probe, or the probe would run in the frame's empty first document.
        wd.run("""const f = document.createElement('iframe');
                  window.__foreignLoaded = false;
                  f.addEventListener('load', () => window.__foreignLoaded = true);
                  f.sandbox = 'allow-scripts'; f.id = 'foreign'; f.srcdoc = '<p>other</p>';
                  document.body.appendChild(f);""")
        wd.wait_for("return window.__foreignLoaded")
        frame = wd.run("return document.getElementById('foreign')")
        wd.request("POST", wd.s("/frame"), {"id": frame})
        probe = wd.run_async("""const done = arguments[0];
            const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kelvra;
            if (typeof window.__KELVRA__ !== 'undefined') { done('bridge object present'); return; }
            if (!h) { done('no handler'); return; }
            h.postMessage(JSON.stringify({token: 'guess', kind: 'invoke', cmd: 'window_list', args: {}}))
             .then(r => done(JSON.parse(r)), e => done('rejected'));""")
        check(probe in ("no handler", "rejected") or (isinstance(probe, dict) and probe.get("ok") is False
                                                       and "value" not in probe),
              "a foreign frame's command is refused (%r)" % (probe,))
        wd.request("POST", wd.s("/frame"), {"id": None})

        # A second launch with a relative file name reaches the running instance.
        folder = os.path.join(desk.tmp, "docs")
        os.makedirs(folder)
        with open(os.path.join(folder, "book.csv"), "w") as f:
            f.write("a,b\n1,2\n")
        second = subprocess.run([kelvra, "--some-flag", "book.csv"], cwd=folder, env=env, timeout=2 * PATIENCE,
                                capture_output=True, text=True)
        check(second.returncode == 0, "the second launch ends at once with 0")
        want = os.path.join(folder, "book.csv")
        got = wd.wait_for("return window.__e2eOpen[0]")
        check(got == want, "open-file carries the absolute path (%s)" % got)
        # The frontend may take the file itself when open-file arrives; the built-in page leaves it.
        builtin = wd.run("return !!document.getElementById('answer')")
        first = wd.run_async(INVOKE, "take_pending_file", {})
        check(first == {"ok": True, "v": want} or (not builtin and first == {"ok": True, "v": None}),
              "the file is pending (%r)" % (first,))
        check(wd.run_async(INVOKE, "take_pending_file", {}) == {"ok": True, "v": None}, "and taken only once")

        # A side window opens on the main window's workspace.
        r = wd.run_async(INVOKE, "window_open", {"label": "w-e2e", "title": "Side — Kelvra"})
        check(r == {"ok": True, "v": None}, "window_open opens a side window (%r)" % (r,))
        r = wd.run_async(INVOKE, "window_list", {})
        check(r["ok"] and [w["label"] for w in r["v"]] == ["main", "w-e2e"], "window_list lists both (%r)" % (r,))
        r = wd.run_async(INVOKE, "window_open", {"label": "w-e2e", "title": "again"})
        check(r == {"ok": False, "e": "That window is already open."}, "an open label is refused")

        # app_quit: exit 0, the window session written.
        wd.run("window.__KELVRA__.invoke('app_quit'); return true")
        deadline = time.time() + PATIENCE
        while not os.path.exists(exit_file) and time.time() < deadline:
            time.sleep(0.1)
        code = open(exit_file).read().strip() if os.path.exists(exit_file) else "none"
        check(code == "0", "app_quit exits with 0 (got %s)" % code)
        session = os.path.join(desk.data, "com.kelvra.app", "windows.json")
        ok = False
        if os.path.exists(session):
            text = open(session).read()
            s = json.loads(text)
            ok = (not text.endswith("\n") and s["main"]["label"] == "main" and s["main"]["w"] >= 720
                  and s["main_hidden"] is False and len(s["windows"]) == 1
                  and s["windows"][0]["label"] == "w-e2e" and s["windows"][0]["title"] == "Side — Kelvra"
                  and s["windows"][0]["workspace"] == "ws1")
        check(ok, "windows.json is written with both windows")
        wals = []
        for root, _, files in os.walk(desk.data):
            wals += [os.path.join(root, f) for f in files if f.endswith(".wal") and os.path.getsize(os.path.join(root, f))]
        check(not wals, "every workspace database is checkpointed (no write-ahead log left: %s)" % wals)
    except TimedOut:
        check(False, "the script finished within %d s" % limit)
    except Exception as e:  # noqa: BLE001 - reported like a failed check, with the screen
        traceback.print_exc()
        described = isinstance(e, WaitTimeout)
        what = "the script ran (%s)" % (str(e).splitlines() or [type(e).__name__])[0]
        failures.append(what)
        print("FAIL " + what, flush=True)
        if report:
            report(described)
    finally:
        signal.alarm(0)
        desk.close()
    print("shell-e2e: %.1f s in all (limit %d)" % (time.time() - started, limit), flush=True)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1]),
                  os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="shell-e2e-")))
