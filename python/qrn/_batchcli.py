# SPDX-License-Identifier: MIT
"""qrnbatch: qrn.batch.run from a shell, with the command line every tool of the project has
(--help, --version, usage errors with status 2)."""

import json
import os
import sys

USAGE = """Usage: qrnbatch SCENE --variants SPEC.json --steps N --out DIR [--engine ode|newton]
                [--every K] [--scheduler ADDR] [--workers K]
Runs every variant of the qrn scene SCENE for N steps after the start, in worker processes on
this machine or on a Dask cluster, and writes one .npz result per variant and index.json into
DIR. A variant already done (its file in DIR) is skipped, so a stopped batch resumes; a variant
that fails is recorded and the batch goes on. SPEC.json holds a list of variants, or
{"count": C, "seed": S, "perturb": {"position": P, "angle": A}}: C variants with every body but
the World body moved by up to P along each axis and turned by up to A degrees.

Options:
  --variants SPEC.json  the variants (see docs/python.md)
  --steps N             the steps each variant takes after the start, 0 or more
  --out DIR             the folder of the results (made when missing)
  --engine NAME         ode (the default), the engine of tumbler_a, or newton, that of tumbler_b
  --every K             also keep every box's pose every K steps
  --scheduler ADDR      run on the Dask cluster of this scheduler (tcp://host:8786)
  --workers K           local worker processes (default: one per core)
  -h, --help            print this text and exit
  --version             print the name and version and exit
Exit status: 0 every variant done, 1 a variant failed or the batch could not run, 2 usage error.
"""


class UsageError(Exception):
    pass


def whole(value, option, low):
    try:
        number = int(value, 10)
    except ValueError:
        number = None
    if number is None or number < low:
        raise UsageError(f"{option} needs a whole number from {low}, not \"{value}\"")
    return number


def parse(argv):
    options = {"engine": "ode", "every": 0, "scheduler": None, "workers": None}
    files = []
    k = 0
    takes = {"--variants", "--steps", "--out", "--engine", "--every", "--scheduler", "--workers"}
    while k < len(argv):
        arg = argv[k]
        if arg in ("-h", "--help"):
            return "help"
        if arg == "--version":
            return "version"
        if arg in takes:
            if k + 1 >= len(argv):
                raise UsageError(f"{arg} needs a value")
            value = argv[k + 1]
            k += 2
            if arg == "--steps":
                options["steps"] = whole(value, arg, 0)
            elif arg == "--every":
                options["every"] = whole(value, arg, 0)
            elif arg == "--workers":
                options["workers"] = whole(value, arg, 1)
            elif arg == "--engine":
                if value not in ("ode", "newton"):
                    raise UsageError(f"unknown engine \"{value}\"")
                options["engine"] = value
            else:
                options[arg[2:]] = value
            continue
        if len(arg) > 1 and arg.startswith("-"):
            raise UsageError(f"unknown option {arg}")
        files.append(arg)
        k += 1
    if not files:
        raise UsageError("SCENE is missing")
    if len(files) > 1:
        raise UsageError("only one SCENE may be given")
    for needed in ("variants", "steps", "out"):
        if needed not in options:
            raise UsageError(f"--{needed} is missing")
    if options["scheduler"] and options["workers"]:
        raise UsageError("--workers is for a local run; a cluster's workers are its own")
    options["scene"] = files[0]
    return options


def variants_of(spec):
    if isinstance(spec, list):
        return spec
    if isinstance(spec, dict) and "count" in spec:
        import qrn.batch

        perturb = spec.get("perturb", {})
        return qrn.batch.perturbations(int(spec["count"]), position=float(perturb.get("position", 0)),
                                       angle=float(perturb.get("angle", 0)), seed=int(spec.get("seed", 0)))
    raise ValueError('SPEC.json must hold a list of variants or {"count": ...}')


def progress_bar(done, total):
    width = 40
    filled = width * done // max(total, 1)
    sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{total}")
    if done == total:
        sys.stderr.write("\n")
    sys.stderr.flush()


def main(argv=None):
    try:
        options = parse(sys.argv[1:] if argv is None else argv)
    except UsageError as error:
        sys.stderr.write(f"qrnbatch: {error}\n{USAGE}")
        return 2
    if options == "help":
        sys.stdout.write(USAGE)
        return 0
    import qrn

    if options == "version":
        print(f"qrnbatch {qrn.__version__}")
        return 0
    import qrn.batch

    try:
        with open(options["variants"]) as f:
            variants = variants_of(json.load(f))
        scene = qrn.load(options["scene"])
    except (OSError, ValueError, qrn.Error) as error:
        print(f"qrnbatch: {error}", file=sys.stderr)
        return 1
    client = None
    try:
        if options["scheduler"]:
            from distributed import Client

            client = Client(options["scheduler"], timeout=30)
        bar = progress_bar if sys.stderr.isatty() or os.environ.get("QRNBATCH_PROGRESS") else None
        summary = qrn.batch.run(scene, variants, options["steps"], engine=options["engine"], out=options["out"],
                                client=client, workers=options["workers"], every=options["every"], progress=bar)
    except (OSError, ValueError, qrn.Error) as error:
        print(f"qrnbatch: {error}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    print(f"qrnbatch: {summary}")
    return 0 if summary["failed"] == 0 else 1
