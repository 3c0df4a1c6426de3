#!/usr/bin/env python3
"""The Save menu's "Back up everything" and "Restore from a backup…" in the real kelvra
under Xvfb, through the real GTK file dialogs typed into with X keys: the desk ZIP is
written, the restore brings the workspace back as "… (restored)", the toast and the
workspace button say so, and a picture of the screen is kept.

    backup_e2e.py KELVRA KELVRA_CALL FAKE_ACCOUNT_SERVICE ARTIFACT_DIR
"""
import ctypes
import json
import os
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from suite import account_env, check, fill_sign_in, run_suite, shot  # noqa: E402
from display import PATIENCE, Desktop, WebDriver  # noqa: E402

SAVE = "button[title='Export, back up, and restore your data']"
TOAST = "const t = document.querySelector('.toast'); return t && t.innerText"
WS_NAME = "const n = document.querySelector('.ws-name'); return n && n.innerText"

ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore = ERROR_HANDLER(lambda d, e: 0)  # a dialog that went away between looks is no failure


class WindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class Keys:
    """The X keyboard through the XTEST extension, and finding a top-level window by its title."""

    SHIFT, CTRL, RETURN = 0xFFE1, 0xFFE3, 0xFF0D
    NAMES = {"/": "slash", "-": "minus", "_": "underscore", ".": "period", " ": "space", "~": "asciitilde"}

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                      ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                      ctypes.POINTER(ctypes.c_uint)]
        self.x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_char_p)]
        self.x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int]
        self.x.XKeycodeToKeysym.restype = ctypes.c_ulong
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.x.XSetErrorHandler(_ignore)
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("no X display %s" % display)

    def windows(self, w=None):
        w = self.x.XDefaultRootWindow(self.dpy) if w is None else w
        root, parent, kids, n = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.dpy, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(kids), ctypes.byref(n)):
            return []
        out = [kids[i] for i in range(n.value)]
        if kids:
            self.x.XFree(kids)
        return out

    def shown(self, w):
        a = WindowAttributes()
        return bool(self.x.XGetWindowAttributes(self.dpy, w, ctypes.byref(a))) and a.map_state == 2  # IsViewable

    def titled(self, title):
        for w in self.windows():
            if not self.shown(w):
                continue
            name = ctypes.c_char_p()
            if self.x.XFetchName(self.dpy, w, ctypes.byref(name)) and name.value:
                if name.value.decode(errors="replace") == title:
                    return w
        return None

    def focus(self, w):
        self.x.XSetInputFocus(self.dpy, w, 1, 0)  # RevertToPointerRoot, CurrentTime
        self.x.XSync(self.dpy, 0)

    def _code(self, keysym):
        return self.x.XKeysymToKeycode(self.dpy, keysym)

    def key(self, keysym, *mods):
        codes = [self._code(m) for m in mods]
        code = self._code(keysym)
        if self.x.XKeycodeToKeysym(self.dpy, code, 0) != keysym and self.SHIFT not in mods:
            codes.append(self._code(self.SHIFT))
        for c in codes:
            self.t.XTestFakeKeyEvent(self.dpy, c, 1, 0)
        self.t.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.t.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        for c in reversed(codes):
            self.t.XTestFakeKeyEvent(self.dpy, c, 0, 0)
        self.x.XSync(self.dpy, 0)
        time.sleep(0.02)

    def type(self, text):
        for ch in text:
            self.key(self.x.XStringToKeysym(self.NAMES.get(ch, ch).encode()))


def make_table(call, data):
    env = dict(os.environ, XDG_DATA_HOME=data)
    spec = {"name": "Orders", "columns": ["id", "city"], "rows": [["1", "Oslo"], ["2", "Lima"]]}
    out = subprocess.run([call, "create_table", json.dumps(spec)], env=env, capture_output=True, text=True, timeout=120)
    if '"rows":2' not in out.stdout.replace(" ", ""):
        raise RuntimeError("create_table did not make the table: %r %r" % (out.stdout, out.stderr))


class Run:
    def __init__(self, kelvra, call, fake, artifacts):
        self.kelvra, self.call, self.fake, self.artifacts = kelvra, call, fake, artifacts
        self.desk = Desktop()
        self.wd = None

    def open(self):
        make_table(self.call, self.desk.data)
        self.wd = WebDriver(self.desk, account_env(self.desk, self.fake))
        self.wd.start(self.kelvra, ["--automation"])
        fill_sign_in(self.wd)
        self.wd.find_ready(SAVE)
        self.keys = Keys(self.desk.display)

    def menu(self, label):
        self.wd.click_on(SAVE)
        self.wd.click_on("//button[@role='menuitem'][contains(normalize-space(.), %s)]" % json.dumps(label), using="xpath")

    def dialog(self, title):
        """The file dialog's window once it is up, with the keyboard on it."""
        w = self.wd.until(lambda: self.keys.titled(title), "the \u201c%s\u201d dialog" % title)
        time.sleep(0.5)  # drawn and ready for keys
        self.keys.focus(w)
        return w

    def submit(self, title):
        """Return until the dialog has gone: a completion pop-up may take the first one."""
        deadline = time.time() + PATIENCE
        while time.time() < deadline:
            self.keys.key(Keys.RETURN)
            for _ in range(30):
                if not self.keys.titled(title):
                    return
                time.sleep(0.1)
        raise RuntimeError("the \u201c%s\u201d dialog did not take the path" % title)

    def shot(self, name):
        return shot(self.desk, self.artifacts, name)

    def close(self):
        self.desk.close()


def back_up_and_restore(run):
    wd, keys = run.wd, run.keys
    before = wd.wait_for(WS_NAME)
    out = os.path.join(run.desk.tmp, "saved", "my_desk.zip")
    os.makedirs(os.path.dirname(out))

    run.menu("Back up everything")
    run.dialog("Back up everything")
    keys.key(keys.x.XStringToKeysym(b"a"), keys.CTRL)  # the suggested name, all of it
    keys.type(out)
    run.submit("Back up everything")
    toast = wd.until(lambda: (lambda t: t if t and "backed up" in t else None)(wd.run(TOAST)), "the back-up toast")
    check(toast == "Desk backed up \u2713", "the toast says the desk is backed up (%r)" % toast)
    check(os.path.exists(out), "the ZIP is where the dialog said")
    if os.path.exists(out):
        with zipfile.ZipFile(out) as z:
            names = z.namelist()
            check(names == [before + ".xlsx", "desk.json"], "it holds the workspace and desk.json (%r)" % names)
            check(json.loads(z.read("desk.json"))["workspaces"] == [{"name": before, "file": before + ".xlsx"}],
                  "desk.json names the workspace")

    run.menu("Restore from a backup")
    run.dialog("Restore from a backup")
    keys.key(keys.x.XStringToKeysym(b"l"), keys.CTRL)  # the location field
    time.sleep(0.3)
    keys.type(out)
    run.submit("Restore from a backup")
    toast = wd.until(lambda: (lambda t: t if t and "Restored" in t else None)(wd.run(TOAST)), "the restore toast")
    check(toast == "Restored 1 workspace from the Desk backup.", "the toast says what came back (%r)" % toast)
    name = wd.until(lambda: (lambda n: n if n and n != before else None)(wd.run(WS_NAME)), "the workspace button")
    check(name == before + " (restored)", "the workspace button shows the restored workspace (%r)" % name)
    tabs = wd.run("return [...document.querySelectorAll('.tab .name, .tab')].map(e => e.innerText).join(' | ')")
    check("Orders" in (tabs or ""), "its table is shown (%r)" % tabs)
    path = shot(run.desk, run.artifacts, "backup-e2e-restored.png")
    check(os.path.getsize(path) > 0, "a picture of the restored screen: %s" % path)


TESTS = [(back_up_and_restore, 240)]


def main(kelvra, call, fake, artifacts):
    return run_suite(TESTS, lambda: Run(kelvra, call, fake, artifacts), artifacts, "backup-e2e", start_limit=240, total=360)


if __name__ == "__main__":
    sys.exit(main(*(os.path.abspath(a) for a in sys.argv[1:5])))
