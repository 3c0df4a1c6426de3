"""A private X display and D-Bus session for driving the real kelvra, and a
small WebDriver client (WebKitWebDriver speaks plain HTTP + JSON)."""
import ctypes
import json
import os
import select
import shutil
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


# How long a wait may take before it fails. CI runs the display tests side by side
# with the rest of the build on a busy machine, where the app can stall for seconds;
# a wait that holds costs only the time it takes, so the deadline is generous.
PATIENCE = 60


# The next save dialog answers with the clipboard's text instead of asking.
ANSWER_SAVE = """const [path, done] = arguments;
if (!window.__saveHook) {
  window.__saveHook = true;
  const plain = JSON.stringify;
  JSON.stringify = function (v, ...rest) {
    if (v && typeof v === 'object' && v.kind === 'shell' && v.service === 'dialog:save' && window.__answerSave) {
      window.__answerSave = false;
      v = Object.assign({}, v, {service: 'clipboard:read_text', args: {}});
    }
    return plain.call(this, v, ...rest);
  };
}
window.__KELVRA__.shell('clipboard:write_text', {text: path}).then(() => { window.__answerSave = true; done(true); }, e => done(String(e)));"""

class WaitTimeout(AssertionError):
    """A wait ran past its deadline; the message says what the screen showed."""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    """Xvfb on a free display number, a D-Bus session without activatable
    services (so no portals start), and a data directory of its own."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="kelvra-e2e-")
        self.procs = []
        self.closers = []  # run before the processes end
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(self.xvfb)
        number = b""
        deadline = time.time() + PATIENCE
        while not number.endswith(b"\n"):
            left = deadline - time.time()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                raise RuntimeError("Xvfb did not start within %d s" % PATIENCE)
            got = os.read(r, 16)
            if not got:
                raise RuntimeError("Xvfb ended before it named its display (exit %s)" % self.xvfb.poll())
            number += got
        os.close(r)
        self.display = ":" + number.decode().strip()
        conf = os.path.join(self.tmp, "bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONFIG.format(dir=self.tmp))
        self.bus = subprocess.Popen(["dbus-daemon", "--config-file=" + conf, "--nofork", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(self.bus)
        self.bus_address = self.bus.stdout.readline().decode().strip()
        self.data = os.path.join(self.tmp, "data")
        os.makedirs(self.data)
        # GTK settings of its own, not the user's. WebKit counts a WebDriver press as the
        # second of a double-click only within gtk-double-click-time (400 ms by default) of
        # the first, timed when it handles each; on a busy machine the page may still be
        # handling the first click then, and the double-click reaches it as two single clicks.
        self.config = os.path.join(self.tmp, "config")
        os.makedirs(os.path.join(self.config, "gtk-3.0"))
        with open(os.path.join(self.config, "gtk-3.0", "settings.ini"), "w") as f:
            f.write("[Settings]\ngtk-double-click-time=3000\n")

    def env(self, **extra):
        e = dict(os.environ)
        e.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "XDG_DATA_HOME": self.data,
            "XDG_CONFIG_HOME": self.config,
            # A cache of its own: rendering a PDF prunes the documents folder, and apps of
            # other scripts running at once would lose their half-made documents to it.
            "XDG_CACHE_HOME": os.path.join(self.tmp, "cache"),
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
            # The DMA-BUF renderer paints nothing an X screenshot can see under Xvfb.
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            # A loaded machine can take longer than the user's limit to start the render
            # window's web process; the scripts check the document, not the speed.
            "KELVRA_PDF_TIMEOUT_MS": "120000",
        })
        e.update(extra)
        return e

    def close(self):
        for c in reversed(self.closers):
            c()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
        shutil.rmtree(self.tmp, ignore_errors=True)


# What the screen shows, for a failure report: the page's place and focus, any error
# card, dialog, menu or toast, the elements asked about, and the start of its text.
DESCRIBE = """const show = arguments[0];
const name = e => !e ? 'none' : e.tagName.toLowerCase() + (e.id ? '#' + e.id : '')
  + (typeof e.className === 'string' && e.className.trim() ? '.' + e.className.trim().split(/\\s+/).join('.') : '');
const flat = (s, n) => { s = (s || '').replace(/\\s+/g, ' ').trim(); return s.length > n ? s.slice(0, n) + '…' : s; };
const out = [['page', location.href + ' (' + document.readyState + ', ' + innerWidth + 'x' + innerHeight
                        + (document.hasFocus() ? ', focused' : ', not focused') + ')'],
             ['keyboard focus', name(document.activeElement)]];
for (const [k, css] of [['error card', '.guard'], ['dialog', '.dialog, [role=dialog]'], ['menu', '.menu'], ['toast', '.toast']]) {
  const e = document.querySelector(css);
  if (e) out.push([k, flat(e.innerText, 400)]);
}
const g = document.querySelector('.grid-view');
if (g) {
  const pos = [...g.querySelectorAll('[data-pos]')].map(r => +r.dataset.pos);
  const cur = g.querySelector('.g-cell.cursor');
  const row = cur && cur.closest('[data-pos]');
  out.push(['grid', 'rows ' + (pos.length ? Math.min(...pos) + '-' + Math.max(...pos) : 'none') + ' drawn (0-based)'
            + ', cursor on ' + (row ? 'row ' + row.dataset.pos + ' column ' + [...row.querySelectorAll('.g-cell')].indexOf(cur) : 'none')
            + (g.querySelector('.g-editor') ? ', editor open' : '')]);
}
if (show) {
  let found = [];
  try { found = [...document.querySelectorAll(show)]; } catch (e) { found = []; }
  out.push([show, found.length + ' found' + (found.length ? ': ' + found.slice(0, 3).map(e => flat(e.outerHTML, 500)).join(' | ') : '')]);
}
if (window.__toasts && window.__toasts.length) out.push(['toasts kept', flat(JSON.stringify(window.__toasts.slice(-6)), 600)]);
out.push(['text', flat(document.body ? document.body.innerText : '', 1500)]);
return out;"""


# Keeps every toast the page shows, in order, however briefly: a toast lasts a few
# seconds, and on a loaded machine one poll of the page can take about as long.
WATCH_TOASTS = """window.__toasts = window.__toasts || [];
if (arguments[0]) window.__toasts.length = 0;
if (!window.__toastObs) {
  window.__toastObs = new MutationObserver(() => {
    const t = document.querySelector('.toast');
    const s = t ? t.innerText.trim() : null;
    if (s && window.__toasts[window.__toasts.length - 1] !== s) window.__toasts.push(s);
  });
  window.__toastObs.observe(document.body, {childList: true, subtree: true, characterData: true});
}
return true;"""


class WebDriver:
    # WebDriver's own limit for a script; the HTTP wait for an answer is longer still,
    # so a slow script fails with the driver's words rather than a bare socket time-out.
    SCRIPT_MS = 120_000
    # How long a request waits for the driver's answer: fixed here, so raising SCRIPT_MS alone does not
    # lengthen it; a script whose steps take minutes raises both.
    HTTP_WAIT_S = SCRIPT_MS / 1000 + 30

    def __init__(self, desktop, env):
        self.port = free_port()
        # Kept for a failure report: the app runs under the driver, and a web process that
        # stopped or ran out of memory says so only here.
        self.log_path = os.path.join(desktop.tmp, "webdriver-%d.log" % self.port)
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                         stdout=log, stderr=subprocess.STDOUT)
        desktop.procs.append(self.proc)
        self.base = "http://127.0.0.1:%d" % self.port
        self.session = None
        deadline = time.time() + PATIENCE
        while True:
            try:
                self.request("GET", "/status", timeout=5)
                break
            except (urllib.error.URLError, ConnectionError, TimeoutError):
                if time.time() > deadline:
                    raise RuntimeError("WebKitWebDriver did not answer within %d s (exit %s)"
                                       % (PATIENCE, self.proc.poll()))
                time.sleep(0.1)

    # Lines that flood the log and say nothing about a failure: GTK's warnings about synthetic events, and
    # dconf's about a session bus without its service.
    NOISE = ("Gtk-CRITICAL", "Gtk-WARNING", "dconf-WARNING")

    def said(self, last=15):
        """The driver's and the app's last lines, without the noise above."""
        try:
            with open(self.log_path, errors="replace") as f:
                lines = [x.rstrip() for x in f if x.strip() and not any(n in x for n in self.NOISE)]
        except OSError:
            return []
        return [x[:300] for x in lines[-last:]]

    def request(self, method, path, body=None, timeout=None):
        if timeout is None:
            timeout = self.HTTP_WAIT_S
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("WebDriver %s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def start(self, binary, args, timeout=180, answer_first_run=True, **caps_extra):
        """Launches the app and waits for its first page; a busy machine can take a minute.
        answer_first_run: the main screen's first-run questions count as answered.
        caps_extra: further capabilities (acceptInsecureCerts=True for a browser on a test service)."""
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": args},
            "timeouts": {"script": self.SCRIPT_MS}, **caps_extra}}}
        started = time.time()
        try:
            v = self.request("POST", "/session", caps, timeout=timeout)
        except Exception as e:
            raise RuntimeError("the app's WebDriver session did not start within %d s (%.0f s spent): %s"
                               % (timeout, time.time() - started, e)) from e
        self.session = v["sessionId"]
        if answer_first_run:
            self.answer_first_run()

    # The first-run questions of the main screen, answered as a returning user would have:
    # the keys question ("Decide later"), stored before the main screen mounts so it never asks,
    # and the tour's welcome card, answered "Not now" whenever it shows.
    FIRST_RUN = """
    try {
      if (!localStorage.getItem('kelvra_keys_v2'))
        localStorage.setItem('kelvra_keys_v2', JSON.stringify({preset: 'airtable', sets: {}, asked: true}));
    } catch (e) {}
    if (!window.__kelvraWelcomeAnswered) {
      window.__kelvraWelcomeAnswered = true;
      // A test that takes the tour itself sets __kelvraTourWanted first.
      const skip = () => { if (window.__kelvraTourWanted) return; const b = document.querySelector('.tour-welcome [data-tour-skip]'); if (b) b.click(); };
      new MutationObserver(skip).observe(document.documentElement, {subtree: true, childList: true});
    }
    return true;"""

    def answer_first_run(self):
        self.request("POST", self.s("/execute/sync"), {"script": self.FIRST_RUN, "args": []})

    def s(self, path):
        return "/session/%s%s" % (self.session, path)

    def run(self, script, *args):
        return self.request("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": list(args)})

    def watch_toasts(self, clear=False):
        """Starts keeping the page's toasts (again after a reload); clear forgets those kept."""
        self.run(WATCH_TOASTS, clear)

    def toasts(self):
        """Every toast kept since watch_toasts, in order."""
        return self.run("return (window.__toasts || []).slice()") or []

    def toast_since(self, test, after, what, timeout=PATIENCE):
        """Waits for a toast that passes test: the one showing now, or one kept from index
        after on (a toast lasts seconds, and a busy machine can poll past it). Keeps the
        toasts from then on, again after a reload. (text, how many are kept)."""
        script = WATCH_TOASTS.replace("return true;", "") + (
            "const t = document.querySelector('.toast');"
            "return [t ? t.innerText.trim() : null, window.__toasts.slice()];")

        def seen():
            now, kept = self.run(script, False)
            for t in [now] + kept[after:]:
                if t and test(t):
                    return t, len(kept)
            return None
        return self.until(seen, what, timeout, show=".toast")

    def wait_toast(self, want, after=0, timeout=PATIENCE):
        """The first toast kept from index after on that is want (a text, or a test on the
        text); a time-out names every toast kept."""
        test = want if callable(want) else (lambda t: t == want)
        try:
            return self.until(lambda: next((t for t in self.toasts()[after:] if test(t)), None),
                              "the toast %s" % ("asked for" if callable(want) else repr(want)), timeout, show=".toast")
        except WaitTimeout as e:
            raise WaitTimeout("%s\n   | toasts kept: %r" % (e, self.toasts())) from None

    # ---- waiting: every wait is a condition with a deadline, and one that fails
    # says what the screen showed, so a CI log alone explains it.

    def describe(self, show=None):
        """What the screen shows now, as lines for a failure report; never raises."""
        lines = []
        try:
            here = self.request("GET", self.s("/window"), timeout=10)
            lines.append("window %s of %s" % (here, self.request("GET", self.s("/window/handles"), timeout=10)))
        except Exception as e:  # noqa: BLE001 - a report must not fail in its turn
            lines.append("windows: unknown (%s)" % str(e)[:200])
        try:
            page = self.request("POST", self.s("/execute/sync"), {"script": DESCRIBE, "args": [show]}, timeout=20)
            lines += ["%s: %s" % (k, v) for k, v in page or []]
        except Exception as e:  # noqa: BLE001
            lines.append("page: unreadable (%s)" % str(e)[:200])
        return "\n".join("   | " + line for line in lines)

    def timed_out(self, what, timeout, last=None, show=None):
        """The error for a wait that ran out, with the screen's state in its message."""
        msg = "timed out after %g s waiting for %s" % (timeout, what)
        if last is not None:
            msg += "\n   | last seen: %s" % repr(last)[:600]
        return WaitTimeout(msg + "\n" + self.describe(show))

    def until(self, read, what, timeout=PATIENCE, show=None, every=0.1):
        """Calls read() until it gives something true, and returns that."""
        deadline = time.time() + timeout
        while True:
            v = read()
            if v:
                return v
            if time.time() > deadline:
                raise self.timed_out(what, timeout, v, show)
            time.sleep(every)

    def wait_for(self, script, timeout=PATIENCE, *args, show=None):
        """Runs script until it returns something true, and returns that."""
        return self.until(lambda: self.run(script, *args), script, timeout, show)

    def poll(self, read, want, timeout=PATIENCE, every=0.05):
        """read()'s value once it equals want, or its last value at the deadline: for a
        check that prints what it got."""
        deadline = time.time() + timeout
        got = read()
        while got != want and time.time() < deadline:
            time.sleep(every)
            got = read()
        return got

    def settle(self, read, quiet=1.0, timeout=PATIENCE):
        """read()'s value once it has stayed the same for quiet seconds (or at the deadline):
        what the page still does after an input has had its time."""
        deadline = time.time() + timeout
        last, since = read(), time.time()
        while time.time() - since < quiet and time.time() < deadline:
            time.sleep(0.1)
            v = read()
            if v != last:
                last, since = v, time.time()
        return last

    def idle(self):
        """Returns once the page has drawn two frames and run its queued tasks, so the input
        sent before has been handled; under load that can take far longer than on a quiet machine.
        A window not shown yet draws no frames: there its queued tasks are enough."""
        self.run_async("const done = arguments[0]; let over = false;"
                       "const end = () => { if (!over) { over = true; done(true); } };"
                       "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(end, 0)));"
                       "if (document.hidden || !innerWidth) setTimeout(() => setTimeout(end, 0), 0);")

    # Elements, through the W3C element commands, so typing and clicking go
    # through WebKit's real input path (React sees genuine input events).
    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def find(self, css, timeout=PATIENCE, using="css selector"):
        """The first element matching css (or an XPath with using="xpath"), waiting for it to appear."""
        def look():
            found = self.request("POST", self.s("/elements"), {"using": using, "value": css})
            return found[0][self.ELEMENT] if found else None
        return self.until(look, "element " + css, timeout, show=css if using == "css selector" else None)

    def find_ready(self, css, timeout=PATIENCE, using="css selector"):
        """The first element matching css once it is shown and not disabled: one a person could use."""
        def look():
            found = self.request("POST", self.s("/elements"), {"using": using, "value": css})
            for f in found or []:
                el = f[self.ELEMENT]
                try:
                    ok = self.run("const e = arguments[0], r = e.getBoundingClientRect();"
                                  "return !e.disabled && !e.closest('[disabled],[aria-disabled=true]') && r.width > 0 && r.height > 0",
                                  {self.ELEMENT: el})
                except RuntimeError:  # gone while looked at
                    ok = False
                if ok:
                    return el
            return None
        return self.until(look, "element %s, shown and enabled" % css, timeout,
                          show=css if using == "css selector" else None)

    # WebDriver errors that mean "the page moved under the click": React drew the
    # element anew, or something lay over it for a moment. Trying again is safe.
    RETRYABLE = ("stale element", "element click intercepted", "element not interactable", "no such element")

    def click(self, element):
        self.request("POST", self.s("/element/%s/click" % element), {})

    def _act_on(self, css, act, retryable, timeout, using="css selector"):
        """Finds the element once it is usable and acts on it, again if React redrew it meanwhile."""
        deadline = time.time() + timeout
        while True:
            el = self.find_ready(css, max(1, deadline - time.time()), using)
            try:
                return act(el)
            except RuntimeError as e:
                if not any(r in str(e) for r in retryable) or time.time() > deadline:
                    raise
                if "not interactable" in str(e):
                    # WebKit's driver leaves a partly shown element where it is, also when its
                    # middle is outside the screen's scrolled area: bring it to the middle, as a
                    # person scrolls to it.
                    try:
                        self.run("arguments[0].scrollIntoView({block: 'center', inline: 'center'}); return true",
                                 {self.ELEMENT: el})
                    except RuntimeError:
                        pass
                time.sleep(0.1)

    def click_on(self, css, timeout=PATIENCE, using="css selector"):
        """Clicks the element matching css once it is usable."""
        return self._act_on(css, self.click, self.RETRYABLE, timeout, using)

    def type_on(self, css, text, timeout=PATIENCE):
        """Types into the element matching css once it is usable (a stale element takes no key)."""
        return self._act_on(css, lambda el: self.type(el, text), ("stale element",), timeout)

    def type(self, element, text):
        self.request("POST", self.s("/element/%s/value" % element), {"text": text})

    def clear(self, element):
        self.request("POST", self.s("/element/%s/clear" % element), {})

    def text(self, element):
        return self.request("GET", self.s("/element/%s/text" % element))

    def focused(self, css, timeout=PATIENCE):
        """Waits until the element matching css holds the keyboard focus: keys sent before
        would go elsewhere."""
        return self.until(lambda: self.run("const e = document.querySelector(arguments[0]);"
                                           "return !!e && document.activeElement === e", css),
                          "the keyboard focus on " + css, timeout, show=css)

    # Input through WebDriver actions: WebKit turns them into real key and mouse events.
    CTRL, ENTER = "\ue009", "\ue007"

    def keys(self, *combo):
        """Presses the keys together (modifiers first), then lets them go."""
        down = [{"type": "keyDown", "value": k} for k in combo]
        up = [{"type": "keyUp", "value": k} for k in reversed(combo)]
        self.request("POST", self.s("/actions"), {"actions": [{"type": "key", "id": "kb", "actions": down + up}]})

    def double_click(self, element):
        press = [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
        moves = [{"type": "pointerMove", "duration": 0, "origin": {self.ELEMENT: element}, "x": 0, "y": 0}]
        self.request("POST", self.s("/actions"), {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": moves + press + press}]})

    # Counts the page's presses and double-clicks, to tell a double-click WebKit
    # delivered as two single clicks from one the page did not act on.
    WATCH_CLICKS = """if (!window.__clicks) {
  window.__clicks = [];
  const note = what => window.__clicks.push(what + ' @' + Math.round(performance.now() - window.__clicksFrom) + 'ms');
  document.addEventListener('mousedown', e => note('down' + e.detail), true);
  document.addEventListener('dblclick', () => note('dblclick'), true);
}
window.__clicks.length = 0;
window.__clicksFrom = performance.now();
return true;"""

    def double_click_until(self, css, opened, what, timeout=PATIENCE):
        """Double-clicks the element matching css until opened() is true, and returns its value.
        WebKit may still deliver a double-click as two single clicks when the page is slow to
        handle the first (see Desktop's GTK settings). Only a double-click that reached the
        page as two single clicks is sent again; one the page saw as a double-click has until
        the deadline to open what it should."""
        deadline = time.time() + timeout
        sent = []
        while True:
            self.run(self.WATCH_CLICKS)
            self.double_click(self.find(css, max(1, deadline - time.time())))
            while True:
                v = opened()
                if v:
                    return v
                clicks = self.run("return window.__clicks.slice()")
                two_singles = sum(c.startswith("down") for c in clicks) >= 2 and not any(
                    c.startswith("dblclick") for c in clicks)
                if two_singles or time.time() > deadline:
                    break
                time.sleep(0.1)
            sent.append(clicks)
            if not two_singles:
                raise self.timed_out("%s after a double-click on %s (the page saw %r)" % (what, css, sent),
                                     timeout, show=css)
            print("   (the page saw two single clicks, %r: double-clicking again)" % (clicks,), flush=True)

    # Buttons as W3C numbers them.
    LEFT, RIGHT = 0, 2

    def centre(self, element, dx=0, dy=0):
        """Viewport coordinates of an element's centre, moved by (dx, dy)."""
        box = self.run("const r = arguments[0].getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
                       {self.ELEMENT: element})
        return round(box[0] + dx), round(box[1] + dy)

    def _point(self, where):
        return self.centre(where) if isinstance(where, str) else (round(where[0]), round(where[1]))

    def drag(self, start, end, button=LEFT, steps=6, step_ms=30):
        """Presses a button at start, moves to end in steps and lets go there. start and
        end are elements (their centres) or viewport points (x, y)."""
        (x0, y0), (x1, y1) = self._point(start), self._point(end)
        moves = [{"type": "pointerMove", "duration": step_ms, "origin": "viewport",
                  "x": round(x0 + (x1 - x0) * i / steps), "y": round(y0 + (y1 - y0) * i / steps)}
                 for i in range(1, steps + 1)]
        self.pointer([{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x0, "y": y0},
                      {"type": "pointerDown", "button": button}, {"type": "pause", "duration": step_ms}]
                     + moves + [{"type": "pointerUp", "button": button}])

    def press(self, where, button=LEFT):
        """One press and release of a button at an element's centre or a viewport point."""
        x, y = self._point(where)
        self.pointer([{"type": "pointerMove", "duration": 0, "origin": "viewport", "x": x, "y": y},
                      {"type": "pointerDown", "button": button}, {"type": "pointerUp", "button": button}])

    def pointer(self, actions):
        self.request("POST", self.s("/actions"), {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})

    # Windows: handles are WebDriver's own; the page's label tells them apart.
    def handles(self):
        return self.request("GET", self.s("/window/handles"))

    def wait_handles(self, n, timeout=PATIENCE):
        """The window handles once there are at least n: a window just opened takes a while to show."""
        return self.until(lambda: (lambda h: h if len(h) >= n else None)(self.handles()),
                          "%d window handles" % n, timeout)

    def switch_to(self, handle):
        self.request("POST", self.s("/window"), {"handle": handle})

    def page_text(self):
        return self.run("return document.body ? document.body.innerText : ''") or ""


class XPointer:
    """The display's own pointer, moved and pressed through the XTEST extension: GTK and
    WebKit get the X events a mouse would make. Same drag and press as WebDriver's, for
    what its actions get wrong: WebKitGTK 2.50 reports the release of a right button
    pressed through WebDriver as button 0 with the right button still held, where X
    input releases button 2."""

    def __init__(self, desktop, wd):
        self.wd = wd
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtest = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(desktop.display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + desktop.display)
        desktop.closers.append(lambda: self.x11.XCloseDisplay(self.dpy))

    def _sync(self, pause_ms):
        self.x11.XSync(self.dpy, 0)
        time.sleep(pause_ms / 1000)

    def _move(self, x, y, pause_ms=10):
        self.xtest.XTestFakeMotionEvent(self.dpy, -1, int(x), int(y), 0)
        self._sync(pause_ms)

    def _button(self, button, down, pause_ms=30):
        self.xtest.XTestFakeButtonEvent(self.dpy, button + 1, 1 if down else 0, 0)  # X counts buttons from 1
        self._sync(pause_ms)

    def _origin(self):
        """Where the page's viewport starts on the screen, from where a move lands."""
        wd = self.wd
        wd.run("window.__xy = null; if (!window.__xyWatch) { window.__xyWatch = true;"
               " document.addEventListener('mousemove', e => { window.__xy = [e.screenX - e.clientX, e.screenY - e.clientY];"
               " window.__lastMove = [e.clientX, e.clientY]; }, true);"
               " window.__ups = 0; document.addEventListener('pointerup', () => { window.__ups++; }, true); }"
               " return true")
        w, h = wd.run("return [window.innerWidth, window.innerHeight]")
        sx, sy = wd.run("return [window.screenX, window.screenY]")
        # An X event reaches the page through GTK and WebKit's two processes: on a busy
        # machine that takes a while, so the pointer keeps moving until the page saw it.
        deadline = time.time() + PATIENCE
        step = 0
        while True:
            for dx in (0, 1):  # the second move makes an event even when the pointer was already there
                self._move(sx + w // 2 + dx, sy + h // 2, 50)
            got = None
            wait = time.time() + min(5, 1 + step)
            while not got and time.time() < wait:
                got = wd.run("return window.__xy")
                time.sleep(0.05)
            if got:
                return got
            if time.time() > deadline:
                raise wd.timed_out("the page to see a pointer move from the X display", PATIENCE)
            step += 1

    def _points(self, *where):
        ox, oy = self._origin()
        return [(x + ox, y + oy) for x, y in (self.wd._point(w) for w in where)]

    def drag(self, start, end, button=WebDriver.LEFT, steps=6, step_ms=30):
        (x0, y0), (x1, y1) = self._points(start, end)
        self._move(x0, y0, step_ms)
        self._button(button, True, step_ms)
        for i in range(1, steps + 1):
            self._move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, step_ms)
        self._followed(x1, y1)
        ups = self.wd.run("return window.__ups")
        self._button(button, False)
        # On a busy machine the release can reach the page after the next click: the drag
        # would still be going on under it.
        self.wd.until(lambda: self.wd.run("return window.__ups") > ups, "the page to see the button let go")

    def _followed(self, x, y):
        """Waits until the page has seen the pointer at screen point (x, y) and drawn since, as
        a person lets go once the screen shows where the drag is: on a busy machine X events
        can reach the page faster than it draws, and the checks read what it drew."""
        ox, oy = self.wd.run("return window.__xy") or (0, 0)
        self.wd.until(lambda: self.wd.run("const m = window.__lastMove;"
                                          "return !!m && Math.abs(m[0] - arguments[0]) <= 1 && Math.abs(m[1] - arguments[1]) <= 1",
                                          x - ox, y - oy),
                      "the page to see the pointer at (%d, %d)" % (x - ox, y - oy))
        self.wd.idle()

    def press(self, where, button=WebDriver.LEFT):
        (x, y), = self._points(where)
        self._move(x, y, 30)
        self._button(button, True)
        self._button(button, False)



class _WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class _SelectionEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("requestor", ctypes.c_ulong), ("selection", ctypes.c_ulong),
                ("target", ctypes.c_ulong), ("property", ctypes.c_ulong), ("time", ctypes.c_ulong)]


class _Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("selection", _SelectionEvent), ("pad", ctypes.c_long * 24)]


# Xlib ends the process on an X error by default; a window that closes while looked at
# (or takes the focus before it is viewable) must only fail that one request.
_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


class XKeys:
    """Key presses into a named top-level window (a GTK file dialog) through XTEST. A GTK
    entry whose text is selected owns the PRIMARY selection, so after Ctrl+A its text can be
    read back: enter_path types a path until the dialog's field holds exactly that."""

    IS_VIEWABLE, SELECTION_NOTIFY = 2, 31

    def __init__(self, desktop):
        x = self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
        x.XSetErrorHandler.restype = ctypes.c_void_p
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_WindowAttributes)]
        x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        x.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        x.XConvertSelection.argtypes = [ctypes.c_void_p] + [ctypes.c_ulong] * 5
        x.XCheckTypedWindowEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.POINTER(_Event)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                         ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int)]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        x.XSetErrorHandler(_X_ERROR_HANDLER)
        self.dpy = x.XOpenDisplay(desktop.display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display " + desktop.display)
        desktop.closers.append(lambda: x.XCloseDisplay(self.dpy))
        root = x.XDefaultRootWindow(self.dpy)
        self.me = x.XCreateSimpleWindow(self.dpy, root, 0, 0, 1, 1, 0, 0, 0)  # asks for the selection, never shown
        self.utf8 = x.XInternAtom(self.dpy, b"UTF8_STRING", 0)
        self.prop = x.XInternAtom(self.dpy, b"KELVRA_E2E_SELECTION", 0)

    def window(self, title):
        """The viewable top-level window called title, or None."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, self.x.XDefaultRootWindow(self.dpy), ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(kids), ctypes.byref(n)):
            return None
        found = None
        for i in range(n.value):
            name, attrs = ctypes.c_char_p(), _WindowAttributes()
            if self.x.XFetchName(self.dpy, kids[i], ctypes.byref(name)) and name.value:
                if (name.value.decode(errors="replace") == title
                        and self.x.XGetWindowAttributes(self.dpy, kids[i], ctypes.byref(attrs))
                        and attrs.map_state == self.IS_VIEWABLE):
                    found = kids[i]
        if n.value:
            self.x.XFree(kids)
        return found

    def focus(self, title, timeout=PATIENCE):
        """Waits until the window called title is viewable and gives it the keyboard."""
        deadline = time.time() + timeout
        while True:
            w = self.window(title)
            if w:
                self.x.XSetInputFocus(self.dpy, w, 2, 0)  # RevertToParent; there is no window manager
                self.x.XSync(self.dpy, 0)
                return w
            if time.time() > deadline:
                raise WaitTimeout("timed out after %g s waiting for a window called %r" % (timeout, title))
            time.sleep(0.02)

    def _key(self, keysym, shift=False):
        code = self.x.XKeysymToKeycode(self.dpy, keysym)
        shift_code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(b"Shift_L"))
        if shift:
            self.t.XTestFakeKeyEvent(self.dpy, shift_code, 1, 0)
        self.t.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.t.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        if shift:
            self.t.XTestFakeKeyEvent(self.dpy, shift_code, 0, 0)
        self.x.XSync(self.dpy, 0)

    NAMES = {"/": "slash", ".": "period", "-": "minus", "_": "underscore", " ": "space", ",": "comma", "~": "asciitilde"}

    def type(self, text):
        for ch in text:
            sym = self.x.XStringToKeysym(self.NAMES.get(ch, ch).encode())
            code = self.x.XKeysymToKeycode(self.dpy, sym)
            self._key(sym, shift=self.x.XkbKeycodeToKeysym(self.dpy, code, 0, 0) != sym)

    def press(self, name, ctrl=False):
        ctrl_code = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(b"Control_L"))
        if ctrl:
            self.t.XTestFakeKeyEvent(self.dpy, ctrl_code, 1, 0)
        self._key(self.x.XStringToKeysym(name.encode()))
        if ctrl:
            self.t.XTestFakeKeyEvent(self.dpy, ctrl_code, 0, 0)
            self.x.XSync(self.dpy, 0)

    def selection(self, timeout):
        """The PRIMARY selection's text, or None when nobody owns it or no answer came in time."""
        self.x.XConvertSelection(self.dpy, 1, self.utf8, self.prop, self.me, 0)  # XA_PRIMARY, CurrentTime
        self.x.XSync(self.dpy, 0)
        ev, deadline = _Event(), time.time() + timeout
        while not self.x.XCheckTypedWindowEvent(self.dpy, self.me, self.SELECTION_NOTIFY, ctypes.byref(ev)):
            if time.time() > deadline:
                return None
            time.sleep(0.02)
        if not ev.selection.property:
            return None
        kind, fmt, n, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ubyte)()
        if self.x.XGetWindowProperty(self.dpy, self.me, self.prop, 0, 1 << 16, 1, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                     ctypes.byref(n), ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
            return None
        try:
            return ctypes.string_at(data, n.value).decode(errors="replace")
        finally:
            self.x.XFree(data)

    def answer_yes(self, title, timeout=PATIENCE):
        """Answers Yes in the message box called title, by the Yes button's mnemonic; again if the box missed the keys."""
        deadline = time.time() + timeout
        alt = self.x.XKeysymToKeycode(self.dpy, self.x.XStringToKeysym(b"Alt_L"))
        while True:
            self.focus(title, max(1, deadline - time.time()))
            self.t.XTestFakeKeyEvent(self.dpy, alt, 1, 0)
            self._key(self.x.XStringToKeysym(b"y"))
            self.t.XTestFakeKeyEvent(self.dpy, alt, 0, 0)
            self.x.XSync(self.dpy, 0)
            if self.closed(title, 5):
                return
            if time.time() > deadline:
                raise WaitTimeout("the message box %r never took Yes" % title)

    def closed(self, title, timeout):
        """Whether the window called title is gone (or no longer viewable) within timeout."""
        deadline = time.time() + timeout
        while self.window(title):
            if time.time() > deadline:
                return False
            time.sleep(0.02)
        return True

    def enter_path(self, title, path, location=False, timeout=PATIENCE):
        """Types path into the file dialog called title and presses Return once its field holds
        exactly that. A dialog just mapped may still be drawing and drop the first keys, and its
        completion may add text; each try selects the field's whole text and types over it. The
        completion list, filled in as folders load, can show up just as Return comes and take it:
        the dialog stays open with the path still in its field. Then Return is pressed again, with
        no typing in between, which would only call the list up once more.
        location: an open dialog, whose path field Ctrl+L shows and focuses first."""
        deadline = time.time() + timeout
        self.focus(title, timeout)
        held, tries = None, 0
        while True:
            tries += 1
            if location:
                self.press("l", ctrl=True)
            self.press("a", ctrl=True)
            self.type(path)
            self.press("a", ctrl=True)
            # The dialog answers once it has handled the keys before; on a busy machine that is late.
            wait = time.time() + min(10, 2 * tries)
            while time.time() < wait:
                held = self.selection(max(0.1, wait - time.time()))
                if held == path:
                    break
                time.sleep(0.1)
            if held == path:
                if tries > 1:
                    print("   (the dialog %r held the path on try %d)" % (title, tries), flush=True)
                for presses in range(1, 5):
                    self.press("Return")
                    if self.closed(title, min(30, 5 * presses * tries)):
                        return
                    # Only a dialog that still has the keyboard and the path gets Return again: a key
                    # after it closed would land in the window below.
                    held = self.selection(2)
                    if held != path or not self.has_focus(title):
                        break
                    print("   (the dialog %r stayed open after Return %d on try %d)" % (title, presses, tries), flush=True)
            if time.time() > deadline:
                raise WaitTimeout("timed out after %g s typing %r into the dialog %r (%d tries; its field held %r)"
                                  % (timeout, path, title, tries, held))
            self.focus(title, max(1, deadline - time.time()))

    def has_focus(self, title):
        """Whether the keyboard is in the viewable window called title (or a window inside it)."""
        w = self.window(title)
        if not w:
            return False
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        self.x.XGetInputFocus(self.dpy, ctypes.byref(focus), ctypes.byref(revert))
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        kids, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        f = focus.value
        while f and f != w:
            # Up the tree to the top-level window holding the focus.
            if not self.x.XQueryTree(self.dpy, f, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
                return False
            if n.value:
                self.x.XFree(kids)
            f = parent.value if parent.value != root.value else 0
        return f == w


def screenshot(desktop, path):
    """The whole X screen, as a person would see it."""
    subprocess.run(["import", "-window", "root", path], env=desktop.env(), check=True, timeout=PATIENCE,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
