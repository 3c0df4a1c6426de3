#!/usr/bin/env python3
"""The real kelvra under Xvfb, driven through WebKitWebDriver: the embedded page
loads and calls native commands, a second launch hands over its file, a frame of
another origin gets no bridge, and app_quit exits 0 with the session saved."""
import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display import Desktop, WebDriver, screenshot  # noqa: E402

INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));"""

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


def colours(png):
    out = subprocess.run(["identify", "-format", "%k", png], capture_output=True, text=True, timeout=30)
    return int(out.stdout.strip() or 0)


def main(kelvra):
    signal.alarm(150)  # nothing may hang CI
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
        wd.start(wrapper, ["--automation"])

        # The embedded page loads, learns its label and calls native commands.
        wd.wait_for("return document.readyState === 'complete' && !!window.__KELVRA__")
        check(wd.run("return window.__KELVRA__.label") == "main", "the page knows its label")
        wd.run("window.__e2eEarly = null; window.__KELVRA__.invoke('window_list', {})"
               ".then(v => window.__e2eEarly = {ok: true, v}, e => window.__e2eEarly = {ok: false, e: String(e)});"
               "return true")
        time.sleep(0.7)
        check(wd.run("return window.__e2eEarly") is None, "a call made while the state is built is not answered yet")
        try:
            fd = os.open(gate, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            fd = None
            check(False, "the state build reads current.json (%s)" % e)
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
        shot = os.path.join(desk.tmp, "shot.png")
        screenshot(desk, shot)
        check(colours(shot) > 8, "the screenshot is not blank")

        # A frame of another origin gets no bridge.
        wd.run("""const f = document.createElement('iframe');
                  f.sandbox = 'allow-scripts'; f.id = 'foreign'; f.srcdoc = '<p>other</p>';
                  document.body.appendChild(f);""")
        time.sleep(0.5)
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
        second = subprocess.run([kelvra, "--some-flag", "book.csv"], cwd=folder, env=env, timeout=20,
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
        deadline = time.time() + 20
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
    finally:
        desk.close()
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(os.path.abspath(sys.argv[1])))
