#!/usr/bin/env python3
"""A 1,000-line invoice on the statement paper: the renderer's time (in Node, the page's engine family;
the record page's Print comes with the business apps) beside the real app printing the same page
(`pdf_path`, load and print after load from KELVRA_PDF_TRACE). Prints the ratios against the targets
(render at most 5% of the print alone, render and print at most 1.1x); never fails on a time.

    bench/documents.py build/src/app/kelvra
"""
import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from pdf import INVOKE, Desktop, pdf_info, quit_app, start_app  # noqa: E402


def render(out):
    got = subprocess.run(["npx", "vite-node", "--root", "..", "../bench/documents_html.ts", out],
                         cwd=os.path.join(here, "..", "frontend"), capture_output=True, text=True, check=True).stdout
    line = next(l for l in got.splitlines() if l.startswith("render_ms="))
    return float(line.split()[0].split("=")[1])


def main(kelvra):
    desk = Desktop()
    try:
        page = os.path.join(desk.tmp, "invoice.html")
        render_ms = render(page)
        html = open(page, encoding="utf-8").read()
        trace = os.path.join(desk.tmp, "trace.txt")
        wd = start_app(desk, kelvra, trace)
        for name in ("warm-up", "invoice"):
            r = wd.run_async(INVOKE, "pdf_path", {"name": name, "html": html})
            if not r.get("ok"):
                print("%s: %s" % (name, r.get("e")))
                return
            print("%s: %s pages, %s" % (name, pdf_info(r["v"], "Pages"), pdf_info(r["v"], "Page size")))
        last = open(trace).read().splitlines()[-1]
        parts = dict(p.split("=") for p in last.split()[1:])
        printed = float(parts["load_ms"]) + float(parts["print_ms"])
        print("render %.1f ms; print alone %.0f ms (load %.0f, print after load %.0f)"
              % (render_ms, printed, float(parts["load_ms"]), float(parts["print_ms"])))
        print("render / print alone %.3f (target <= 0.05); render and print / print alone %.3f (target <= 1.10)"
              % (render_ms / printed, (render_ms + printed) / printed))
        quit_app(wd)
    finally:
        desk.close()


if __name__ == "__main__":
    main(sys.argv[1])
