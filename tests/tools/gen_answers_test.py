"""The answer types check on small made-up record texts: the types it writes, and each fault it must catch."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "gen_answers.py")
BOOKS = ('Line/filled\t{"account":"1200","cents":-250,"note":null}\n'
         'Line/default\t{"account":"","cents":0,"note":"x"}\n'
         'Sheet/filled\t{"lines":[{"account":"1","cents":5,"note":null}],"done":true,"tag":"a","odd":{"k":1}}\n'
         'Sheet/default\t{"lines":[],"done":false,"odd":{"k":0}}\n')
OTHER = 'Line/filled\t{"id":1,"tags":[],"gone":null}\nLine/default\t{"id":0,"tags":[],"gone":null}\n'

# (name, files, stale the written file first, exit, texts the output or the written file must hold)
CASES = [
    ("writes the types", {"books.tsv": BOOKS, "other.tsv": OTHER}, False, 0, [
        "export interface BooksLine {\n  account: string;\n  cents: number;\n  note: string | null;\n}",
        "  lines: BooksLine[];\n  done: boolean;\n  tag?: string;\n  odd: {\n    k: number;\n  };",
        "export interface OtherLine {\n  id: number;\n  tags: unknown[];\n  gone: unknown;\n}",
        "2 sets, as written"]),
    ("stale file", {"books.tsv": BOOKS}, True, 1, ["rerun it"]),
    ("line unreadable", {"books.tsv": BOOKS + "Broken/filled\tnot json\n"}, False, 1, ["books.tsv:5: not read"]),
]


def main():
    bad = 0
    for name, files, stale, want, texts in CASES:
        with tempfile.TemporaryDirectory() as root:
            records = os.path.join(root, "records")
            os.mkdir(records)
            for f, text in files.items():
                with open(os.path.join(records, f), "w") as out:
                    out.write(text)
            answers = os.path.join(root, "answers.ts")
            base = [sys.executable, SCRIPT, "--records", records, "--out", answers]
            subprocess.run(base, capture_output=True, text=True)  # writes the file
            if stale and os.path.exists(answers):
                with open(answers, "a") as f:
                    f.write("// edited by hand\n")
            run = subprocess.run(base + ["--check"], capture_output=True, text=True)
            out = run.stdout + run.stderr
            written = open(answers).read() if os.path.exists(answers) else ""
            missing = [t for t in texts if t not in out and t not in written]
            if run.returncode != want or missing:
                bad += 1
                print(f"FAIL {name}: exit {run.returncode} (wanted {want}), missing {missing}, output:\n{out}\n{written}")
            else:
                print(f"ok   {name}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
