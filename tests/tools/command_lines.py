#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The command line of every installed program and tool, and its man page.

One table, a row per program: --version prints "NAME VERSION" (the build's
version) and --help prints "Usage: NAME ...", both with status 0 and without
a display (no DISPLAY, no WAYLAND_DISPLAY, QT_QPA_PLATFORM unset); an unknown
option is a usage error (status 2, "NAME: problem" and the usage on standard
error, nothing on standard output), also without a display. The two programs
let Qt take its own options first, so they are given "-platform offscreen"
before the unknown option too, which also shows that Qt's options still
reach Qt. The programs that open a window, started without a display, end
with status 1 and one line "NAME: cannot open a window: ..." on standard
error, and leave nothing in the temporary folder.

The man page BUILD/man/NAME.1 renders without a warning, has a NAME line
"NAME - summary" and the sections a page needs in their order, names the
build's version, and its OPTIONS list exactly the options its program's
--help names, so the two cannot drift apart.

Every failure is listed, by program; the status is 1 when there is one.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "FILES", "EXAMPLES", "SEE ALSO"]
# The programs whose command line Qt reads first: an argument left after Qt
# took its own is a usage error, so a platform is given to let Qt start.
QT_READS_FIRST = {"tumbler_a", "tumbler_b"}
# The programs that need a window, and the arguments of a start that would
# open one.
WINDOWED = {"tumbler_a": [], "tumbler_b": [], "qrnview": [], "form_screenshot": ["picture.png"]}
# An option, not a hyphen inside a word: "-h", "--no-physics", never "comma-separated".
OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][A-Za-z0-9-]*")


def bare_environment():
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env["LANG"] = "C.UTF-8"
    return env


def run(command, env=None):
    """The finished command; one that runs on (a window opened) counts as status "timeout"."""
    try:
        return subprocess.run(command, capture_output=True, text=True, env=env or bare_environment(),
                              stdin=subprocess.DEVNULL, timeout=30)
    except subprocess.TimeoutExpired as e:
        text = lambda b: b.decode(errors="replace") if isinstance(b, bytes) else (b or "")
        return subprocess.CompletedProcess(command, "timeout", text(e.stdout), text(e.stderr))


def page_sections(page_text):
    """The page's sections, name -> list of source lines, in order."""
    sections, current = {}, None
    for line in page_text.splitlines():
        m = re.match(r'^\.SH\s+"?([^"]*)"?\s*$', line)
        if m:
            current = m.group(1).strip()
            sections[current] = []
        elif current is not None:
            sections[current].append(line)
    return sections


def page_options(option_lines):
    """The options the tags of the OPTIONS section name (the line after each .TP)."""
    options, after_tp = set(), False
    for line in option_lines:
        if after_tp:
            options.update(OPTION.findall(line.replace("\\-", "-").replace("\\fB", " ").replace("\\fP", " ")))
        after_tp = line.startswith(".TP")
    return options


def check(name, program, page, version):
    problems = []
    say = problems.append

    r = run([program, "--version"])
    if (r.returncode, r.stdout, r.stderr) != (0, f"{name} {version}\n", ""):
        say(f"--version: status {r.returncode}, out {r.stdout!r}, err {r.stderr[:200]!r}; "
            f"wanted 0 and {name + ' ' + version!r}")

    help_text = ""
    for option in ("--help", "-h"):
        r = run([program, option])
        if r.returncode != 0 or r.stderr or not r.stdout.startswith(f"Usage: {name} "):
            say(f"{option} without a display: status {r.returncode}, out {r.stdout[:100]!r}, "
                f"err {r.stderr[:300]!r}")
        elif not help_text:
            help_text = r.stdout
        elif r.stdout != help_text:
            say(f"{option} prints another text than --help")

    prefix = ["-platform", "offscreen"] if name in QT_READS_FIRST else []
    cases = [prefix + ["--no-such-option"]]
    if name in QT_READS_FIRST:
        cases.append(prefix + ["scene.qrn"])  # the programs take no FILE
        cases += [["--no-such-option"], ["scene.qrn"]]  # and without a display, no abort
    for arguments in cases:
        r = run([program, *arguments])
        # Qt may say something of its own first (XDG_RUNTIME_DIR not set).
        lines = r.stderr.splitlines()
        problem = next((i for i, line in enumerate(lines) if line.startswith(f"{name}: ")), None)
        if (r.returncode != 2 or r.stdout or problem is None or problem + 1 >= len(lines)
                or not lines[problem + 1].startswith(f"Usage: {name} ") or arguments[-1] not in lines[problem]):
            say(f"{' '.join(arguments)}: status {r.returncode}, out {r.stdout[:100]!r}, "
                f"err {r.stderr[:300]!r}; wanted 2, and '{name}: problem' naming {arguments[-1]} "
                f"then the usage on standard error")

    if name in WINDOWED:
        with tempfile.TemporaryDirectory() as temporary:
            env = dict(bare_environment(), TMPDIR=temporary)
            r = subprocess.run([program, *WINDOWED[name]], capture_output=True, text=True, env=env,
                               stdin=subprocess.DEVNULL, timeout=30, cwd=temporary)
            # Qt's runtime folder, which any Qt program makes there when
            # XDG_RUNTIME_DIR is not set, is shared, not left by this run.
            left = [f for f in os.listdir(temporary) if not f.startswith("runtime-")]
        if (r.returncode != 1 or r.stdout or len(r.stderr.splitlines()) != 1
                or not r.stderr.startswith(f"{name}: cannot open a window: ") or left):
            say(f"started without a display: status {r.returncode}, out {r.stdout[:100]!r}, "
                f"err {r.stderr[:300]!r}, left {left}; wanted 1 and one line "
                f"'{name}: cannot open a window: ...', nothing left behind")

    if not os.path.isfile(page):
        say(f"no man page {page}")
        return problems
    with open(page, encoding="utf-8") as f:
        text = f.read()
    man_env = dict(bare_environment(), MANWIDTH="80", MAN_DISABLE_SECCOMP="1")
    r = run(["man", "--warnings", "-l", page], man_env)
    if r.returncode != 0 or r.stderr:
        say(f"man --warnings -l: status {r.returncode}, {r.stderr.strip()[:500]}")
    r = run(["lexgrog", page])
    m = re.fullmatch(rf'.*: "{re.escape(name)} - (.+)"\n', r.stdout)
    if r.returncode != 0 or not m or m.group(1).lower().startswith("usage"):
        say(f"NAME line: {r.stdout.strip()!r}, wanted \"{name} - what it does\"")
    th = re.search(r"^\.TH\s+(.*)$", text, re.M)
    if not th or not re.search(rf"\b{re.escape(version)}\b", th.group(1)) or "@" in th.group(1):
        say(f".TH names not the version {version}: {th.group(0) if th else 'no .TH'}")
    sections = page_sections(text)
    if list(sections) != SECTIONS:
        say(f"sections {list(sections)}, wanted {SECTIONS}")
    if "@" in text.replace("\\(at", ""):
        say("a placeholder @...@ is left in the page")

    if help_text:
        in_help = set(OPTION.findall(help_text))
        in_page = page_options(sections.get("OPTIONS", []))
        if in_help != in_page:
            say(f"OPTIONS of the page and --help differ: only in --help {sorted(in_help - in_page)}, "
                f"only in the page {sorted(in_page - in_help)}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version-expected", required=True)
    ap.add_argument("--man-dir", required=True)
    ap.add_argument("programs", nargs="+", metavar="NAME=PATH")
    args = ap.parse_args()
    failed = 0
    for entry in args.programs:
        name, program = entry.split("=", 1)
        problems = check(name, program, os.path.join(args.man_dir, name + ".1"), args.version_expected)
        for p in problems:
            print(f"FAIL {name}: {p}")
        if not problems:
            print(f"ok   {name}")
        failed += bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
