#!/usr/bin/env python3
"""PDF output in the real kelvra under Xvfb, through the page's bridge: the paper
size, the text, the base names, the pruned staging area, two paths for two calls,
save_pdf over a file and into a missing folder, the viewer (missing, then a
recording one), the content policy (no local file, no loopback request, no
script), and a page that takes too long under a short time limit.

    pdf_e2e.py KELVRA [ARTIFACT_DIR]
"""
import http.server
import os
import re
import signal
import stat
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from display import PATIENCE, Desktop, WebDriver, screenshot  # noqa: E402

INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));"""

failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what, flush=True)
    if not cond:
        failures.append(what)


class TimedOut(Exception):
    pass


def on_alarm(*_):
    raise TimedOut()


def install_viewer(desk, record):
    """Makes a PDF viewer the desktop's default that writes the path it was handed into record."""
    apps = os.path.join(desk.data, "applications")
    os.makedirs(apps, exist_ok=True)
    viewer = os.path.join(desk.tmp, "viewer.sh")
    with open(viewer, "w") as f:
        f.write("#!/bin/sh\nprintf '%%s' \"$1\" > '%s'\n" % record)
    os.chmod(viewer, 0o755)
    with open(os.path.join(apps, "kelvra-test-viewer.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Test viewer\nExec=%s %%f\nMimeType=application/pdf;\n" % viewer)
    with open(os.path.join(desk.config, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\napplication/pdf=kelvra-test-viewer.desktop\n")


def pdfinfo(path):
    return subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60).stdout


def pdftext(path):
    return subprocess.run(["pdftotext", path, "-"], capture_output=True, text=True, timeout=60).stdout


def page(body, style=""):
    return "<!doctype html><html><head><meta charset='utf-8'><style>%s</style></head><body>%s</body></html>" % (style, body)


def launch(desk, kelvra, **env):
    wd = WebDriver(desk, desk.env(**env))
    wd.start(kelvra, ["--automation"])
    wd.wait_for("return document.readyState === 'complete' && !!window.__KELVRA__")
    return wd


def quit_app(wd):
    try:
        wd.run("window.__KELVRA__.invoke('app_quit'); return true")
    except Exception:  # noqa: BLE001 - the session ends with the app
        pass


class Quiet(http.server.SimpleHTTPRequestHandler):
    hits = []

    def log_message(self, *args):
        Quiet.hits.append(self.path)


def main(kelvra, artifacts):
    signal.signal(signal.SIGALRM, on_alarm)
    signal.alarm(400)
    desk = Desktop()
    server = None
    try:
        cache = os.path.join(desk.tmp, "cache")
        record = os.path.join(desk.tmp, "viewer-record")
        base_env = {"XDG_CACHE_HOME": cache}
        wd = launch(desk, kelvra, **base_env)
        call = lambda cmd, args: wd.run_async(INVOKE, cmd, args)  # noqa: E731
        staging = os.path.join(cache, "com.kelvra.app", "documents")

        a4 = page("<h1>Hello Kelvra</h1><p>Invoice text \u00e4 \u65e5</p>", "@page { size: A4; margin: 10mm }")
        r = call("pdf_path", {"name": "Invoice 2024/03", "html": a4})
        check(r.get("ok"), "pdf_path answers a path (%r)" % (r,))
        path = r.get("v") or ""
        check(re.fullmatch(re.escape(staging) + r"/[0-9a-f]{32}/Invoice-2024-03\.pdf", path) is not None,
              "the PDF is Invoice-2024-03.pdf in a job folder (%s)" % path)
        if path:
            check(open(path, "rb").read(4) == b"%PDF", "the file is a PDF")
            info = pdfinfo(path)
            check("(A4)" in info, "\"size: A4\" prints on A4 (%s)" % info.strip().replace("\n", "; ")[:200])
            text = pdftext(path)
            check("Hello Kelvra" in text and "Invoice text" in text, "its text can be read (%r)" % text[:80])
            job = os.path.dirname(path)
            check(os.listdir(job) == ["Invoice-2024-03.pdf"], "the staged HTML is removed (%r)" % os.listdir(job))
            check(stat.S_IMODE(os.stat(staging).st_mode) == 0o700 and stat.S_IMODE(os.stat(path).st_mode) == 0o600,
                  "the staging root is 0700 and the PDF 0600")

        letter = page("<p>Letter paper</p>", "@page { size:A4 }")
        r = call("pdf_path", {"name": "../../x", "html": letter})
        p1 = r.get("v") or ""
        check(os.path.basename(p1) == "x.pdf" and "(letter)" in pdfinfo(p1),
              "without \"size: A4\" the paper is Letter, and ../../x is x.pdf (%r)" % (r,))
        r2 = call("pdf_path", {"name": "../../x", "html": letter})
        check(r2.get("ok") and r2["v"] != p1, "two calls give two paths")

        # 25 old job folders and a plain file: the job prunes to 20, then adds its own.
        for i in range(25):
            os.makedirs(os.path.join(staging, "%032x" % (i + 1)), exist_ok=True)
        open(os.path.join(staging, "note.txt"), "w").close()
        r = call("pdf_path", {"name": "", "html": letter})
        folders = sorted(n for n in os.listdir(staging) if os.path.isdir(os.path.join(staging, n)))
        check(len(folders) == 21 and os.path.exists(os.path.join(staging, "note.txt")),
              "the staging area keeps 20 + 1 folders and the plain file (%d)" % len(folders))
        check(os.path.basename(r.get("v") or "") == "document.pdf", "an empty name gives document.pdf")

        out_dir = os.path.join(desk.tmp, "out")
        os.makedirs(out_dir)
        target = os.path.join(out_dir, "Invoice 7.pdf")
        with open(target, "w") as f:
            f.write("old")
        r = call("save_pdf", {"path": target, "html": a4})
        check(r == {"ok": True, "v": None} and open(target, "rb").read(4) == b"%PDF", "save_pdf replaces a file (%r)" % (r,))
        newest = sorted(n for n in os.listdir(staging) if os.path.isdir(os.path.join(staging, n)))[-1]
        check(os.listdir(os.path.join(staging, newest)) == ["Invoice-7.pdf"], "and renders under Invoice-7")
        r = call("save_pdf", {"path": os.path.join(desk.tmp, "missing", "a.pdf"), "html": a4})
        check(not r.get("ok") and r.get("e", "").startswith("Couldn't save the PDF: "), "a missing folder: %r" % (r,))

        # No viewer yet: the PDF exists, the opener's words come back.
        r = call("make_pdf", {"name": "View me", "html": a4})
        check(not r.get("ok") and r.get("e", "").startswith("Couldn't open the PDF: "), "no viewer: %r" % (r,))
        install_viewer(desk, record)
        got, deadline = None, time.time() + PATIENCE
        while got is None and time.time() < deadline:  # the desktop files are re-read once noticed
            r = call("make_pdf", {"name": "View me", "html": a4})
            if r.get("ok"):
                got = r["v"]
            else:
                time.sleep(1)
        seen = None
        while got and seen is None and time.time() < deadline:
            if os.path.exists(record):
                seen = open(record).read() or None  # the viewer may not have written it yet
            time.sleep(0.1)
        check(got is not None and seen == got and os.path.basename(got) == "View-me.pdf",
              "make_pdf opens the staged PDF in the viewer (%r, %r)" % (got, seen))

        # The content policy: no local file through a frame, no loopback request, no script.
        secret = os.path.join(desk.tmp, "secret.txt")
        with open(secret, "w") as f:
            f.write("SECRET-LOCAL-TEXT")
        served = os.path.join(desk.tmp, "served")
        os.makedirs(served)
        with open(os.path.join(served, "pixel.png"), "wb") as f:
            f.write(b"\x89PNG")
        handler = lambda *a, **k: Quiet(*a, directory=served, **k)  # noqa: E731
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        port = server.server_address[1]
        hostile = page("<p>Visible part</p><iframe src='file://%s' width=600 height=100></iframe>"
                       "<img src='http://127.0.0.1:%d/pixel.png'>"
                       "<script>document.body.insertAdjacentText('beforeend', 'SCRIPT RAN')</script>" % (secret, port))
        r = call("pdf_path", {"name": "hostile", "html": hostile})
        text = pdftext(r.get("v") or "") if r.get("ok") else ""
        check("Visible part" in text and "SECRET-LOCAL-TEXT" not in text and "SCRIPT RAN" not in text,
              "the frame and the script are absent (%r)" % text[:120])
        time.sleep(0.5)
        check(Quiet.hits == [], "and no request reached the loopback server (%r)" % Quiet.hits)
        quit_app(wd)

        # A short limit: a long page is not waited for.
        time.sleep(1)
        wd = launch(desk, kelvra, KELVRA_PDF_TIMEOUT_MS="1500", **base_env)
        rows = "".join("<tr><td>%d</td><td>row %d text</td><td>%d.00</td></tr>" % (i, i, i) for i in range(20000))
        started = time.time()
        r = wd.run_async(INVOKE, "pdf_path", {"name": "long", "html": page("<table>%s</table>" % rows)})
        check(r == {"ok": False, "e": "The document took too long to render."}, "a 20,000-row page times out (%r)" % (r,))
        check(time.time() - started < 30, "within the short limit")
        quit_app(wd)
    except TimedOut:
        failures.append("the script ran out of time")
    except Exception:  # noqa: BLE001
        traceback.print_exc()
        failures.append("the script stopped")
    finally:
        if failures and artifacts:
            try:
                os.makedirs(artifacts, exist_ok=True)
                screenshot(desk, os.path.join(artifacts, "pdf-e2e-failed.png"))
            except Exception:  # noqa: BLE001
                pass
        if server:
            server.shutdown()
        desk.close()
    print("%d failure(s)" % len(failures) if failures else "all passed", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
