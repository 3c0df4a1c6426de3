"""A private X display and D-Bus session for driving the real kelvra, and a
small WebDriver client (WebKitWebDriver speaks plain HTTP + JSON)."""
import ctypes
import json
import os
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
        deadline = time.time() + 15
        while not number.endswith(b"\n"):
            if time.time() > deadline:
                raise RuntimeError("Xvfb did not start")
            number += os.read(r, 16)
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

    def env(self, **extra):
        e = dict(os.environ)
        e.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "XDG_DATA_HOME": self.data,
            "NO_AT_BRIDGE": "1",
            "GTK_USE_PORTAL": "0",
            # The DMA-BUF renderer paints nothing an X screenshot can see under Xvfb.
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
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


class WebDriver:
    def __init__(self, desktop, env):
        self.port = free_port()
        self.proc = subprocess.Popen(["WebKitWebDriver", "--port=%d" % self.port], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        desktop.procs.append(self.proc)
        self.base = "http://127.0.0.1:%d" % self.port
        self.session = None
        deadline = time.time() + 10
        while True:
            try:
                self.request("GET", "/status", timeout=2)
                break
            except (urllib.error.URLError, ConnectionError):
                if time.time() > deadline:
                    raise RuntimeError("WebKitWebDriver did not start")
                time.sleep(0.1)

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as r:
                return json.loads(r.read() or b"null").get("value")
        except urllib.error.HTTPError as e:
            raise RuntimeError("WebDriver %s %s: %s" % (method, path, e.read().decode(errors="replace")))

    def start(self, binary, args, timeout=30):
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": args}}}}
        v = self.request("POST", "/session", caps, timeout=timeout)
        self.session = v["sessionId"]

    def s(self, path):
        return "/session/%s%s" % (self.session, path)

    def run(self, script, *args):
        return self.request("POST", self.s("/execute/sync"), {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.request("POST", self.s("/execute/async"), {"script": script, "args": list(args)})

    def wait_for(self, script, timeout=15, *args):
        deadline = time.time() + timeout
        while True:
            v = self.run(script, *args)
            if v:
                return v
            if time.time() > deadline:
                raise AssertionError("timed out waiting for: " + script)
            time.sleep(0.1)


    # Elements, through the W3C element commands, so typing and clicking go
    # through WebKit's real input path (React sees genuine input events).
    ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

    def find(self, css, timeout=15, using="css selector"):
        """The first element matching css (or an XPath with using="xpath"), waiting for it to appear."""
        deadline = time.time() + timeout
        while True:
            found = self.request("POST", self.s("/elements"), {"using": using, "value": css})
            if found:
                return found[0][self.ELEMENT]
            if time.time() > deadline:
                raise AssertionError("timed out waiting for element: " + css)
            time.sleep(0.1)

    def click(self, element):
        self.request("POST", self.s("/element/%s/click" % element), {})

    def type(self, element, text):
        self.request("POST", self.s("/element/%s/value" % element), {"text": text})

    def clear(self, element):
        self.request("POST", self.s("/element/%s/clear" % element), {})

    def text(self, element):
        return self.request("GET", self.s("/element/%s/text" % element))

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
               " document.addEventListener('mousemove', e => window.__xy = [e.screenX - e.clientX, e.screenY - e.clientY], true); }"
               " return true")
        w, h = wd.run("return [window.innerWidth, window.innerHeight]")
        sx, sy = wd.run("return [window.screenX, window.screenY]")
        for dx in (0, 1):  # the second move makes an event even when the pointer was already there
            self._move(sx + w // 2 + dx, sy + h // 2, 50)
        got = wd.run("return window.__xy")
        if not got:
            raise AssertionError("the page saw no pointer move from the X display")
        return got

    def _points(self, *where):
        ox, oy = self._origin()
        return [(x + ox, y + oy) for x, y in (self.wd._point(w) for w in where)]

    def drag(self, start, end, button=WebDriver.LEFT, steps=6, step_ms=30):
        (x0, y0), (x1, y1) = self._points(start, end)
        self._move(x0, y0, step_ms)
        self._button(button, True, step_ms)
        for i in range(1, steps + 1):
            self._move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps, step_ms)
        self._button(button, False)

    def press(self, where, button=WebDriver.LEFT):
        (x, y), = self._points(where)
        self._move(x, y, 30)
        self._button(button, True)
        self._button(button, False)


def screenshot(desktop, path):
    """The whole X screen, as a person would see it."""
    subprocess.run(["import", "-window", "root", path], env=desktop.env(), check=True, timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
