#!/usr/bin/env python3
"""PDF output in the real app under Xvfb: the print time after load of a 1-page and
a 500-page document (from the app's KELVRA_PDF_TRACE lines), beside the load itself.

    bench/pdf.py build/src/app/kelvra
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from display import Desktop, WebDriver  # noqa: E402

INVOKE = """const [cmd, args, done] = arguments;
window.__KELVRA__.invoke(cmd, args).then(v => done({ok: true, v}), e => done({ok: false, e: String(e)}));"""


def doc(pages):
    body = "".join("<section><h1>Page %d</h1><p>%s</p></section>"
                   % (i + 1, "Some invoice text. " * 40) for i in range(pages))
    return "<!doctype html><html><head><style>@page { size: A4 } section + section { page-break-before: always }</style></head><body>%s</body></html>" % body


def start_app(desk, kelvra, trace):
    """The real app under the desk's display, tracing each print job's times to `trace`."""
    wd = WebDriver(desk, desk.env(XDG_CACHE_HOME=os.path.join(desk.tmp, "cache"), KELVRA_PDF_TRACE=trace))
    wd.start(kelvra, ["--automation"])
    wd.wait_for("return document.readyState === 'complete' && !!window.__KELVRA__")
    return wd


def quit_app(wd):
    try:
        wd.run("window.__KELVRA__.invoke('app_quit'); return true")
    except Exception:  # noqa: BLE001
        pass


def pdf_info(path, key):
    """One line of what pdfinfo says of the file ("Pages", "Page size"), "?" when it says nothing."""
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
    return next((l.split(":", 1)[1].strip() for l in info.splitlines() if l.startswith(key + ":")), "?")


def main(kelvra):
    desk = Desktop()
    try:
        trace = os.path.join(desk.tmp, "trace.txt")
        wd = start_app(desk, kelvra, trace)
        for name, pages in (("warm-up", 1), ("one", 1), ("five-hundred", 500)):
            r = wd.run_async(INVOKE, "pdf_path", {"name": name, "html": doc(pages)})
            if not r.get("ok"):
                print("%s: %s" % (name, r.get("e")))
                continue
            print("%s: %s pages" % (name, pdf_info(r["v"], "Pages")))
        for line in open(trace):
            parts = dict(p.split("=") for p in line.split()[1:])
            print("%-14s load %8.1f ms, print after load %8.1f ms"
                  % (line.split()[0], float(parts["load_ms"]), float(parts["print_ms"])))
        quit_app(wd)
    finally:
        desk.close()


if __name__ == "__main__":
    main(sys.argv[1])
