#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs examples of the documentation as a user would type them: each named
block (an indented code block of a Markdown file holding the given text) runs
line by line in bash, in a fresh empty folder, with the built tools first on
PATH. Fails on the first line that fails, naming it.

    doc_examples.py --tools DIR[:DIR...] FILE.md:TEXT [FILE.md:TEXT ...]
"""

import argparse
import os
import subprocess
import sys
import tempfile


def blocks(path):
    """The indented code blocks of a Markdown file, each a list of lines."""
    out, current = [], None
    previous_blank = True
    for line in open(path, encoding="utf-8").read().split("\n"):
        if line.startswith("    ") and (current is not None or previous_blank):
            if current is None:
                current = []
                out.append(current)
            current.append(line[4:])
        elif line.strip() == "" and current is not None:
            current = None
        elif line.strip() != "":
            current = None
        previous_blank = line.strip() == ""
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tools", required=True, help="folders of the built tools, ':' between them")
    ap.add_argument("examples", nargs="+", help="FILE.md:TEXT, the block of FILE.md that holds TEXT")
    args = ap.parse_args()
    env = dict(os.environ, PATH=args.tools + os.pathsep + os.environ.get("PATH", ""))
    failures = 0
    for example in args.examples:
        path, text = example.split(":", 1)
        found = [b for b in blocks(path) if any(text in line for line in b)]
        if len(found) != 1:
            print("%s: %d blocks hold %r, expected one" % (path, len(found), text))
            failures += 1
            continue
        with tempfile.TemporaryDirectory(prefix="doc_example_") as folder:
            # One shell for the block, so that a "cd" holds for the lines after it.
            script = "set -e\n" + "\n".join(found[0]) + "\n"
            run = subprocess.run(["bash", "-c", script], cwd=folder, env=env, capture_output=True, text=True)
            if run.returncode != 0:
                print("%s: the example holding %r failed (status %d):\n%s\n%s%s" %
                      (path, text, run.returncode, script, run.stdout[-2000:], run.stderr[-2000:]))
                failures += 1
            else:
                print("%s: the example holding %r ran" % (path, text))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
