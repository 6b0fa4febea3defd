# SPDX-License-Identifier: MIT
"""qrnbatch: qrn.batch.run from a shell."""

import argparse
import json
import os
import sys

USAGE_EXIT = 2

DESCRIPTION = """Runs every variant of the qrn scene SCENE for N steps, in worker processes on this
machine or on a Dask cluster, and writes one .npz result per variant and index.json into DIR.
A variant already done (its file in DIR) is skipped, so a stopped batch resumes. SPEC.json is a
list of variants, or {"count": C, "seed": S, "perturb": {"position": P, "angle": A}} for C
variants with every body but the World body moved by up to P and turned by up to A degrees
(see docs/python.md)."""


def parse(argv):
    p = argparse.ArgumentParser(prog="qrnbatch", description=DESCRIPTION,
                                epilog="Exit status: 0 every variant done, 1 some failed or the batch "
                                       "could not run, 2 usage error.")
    p.add_argument("scene", metavar="SCENE", help="the qrn file the variants change")
    p.add_argument("--variants", metavar="SPEC.json", required=True, help="the variants")
    p.add_argument("--steps", metavar="N", type=int, required=True, help="steps after the start")
    p.add_argument("--out", metavar="DIR", required=True, help="the folder of the results")
    p.add_argument("--engine", choices=["ode", "newton"], default="ode", help="the engine (default ode)")
    p.add_argument("--every", metavar="K", type=int, default=0, help="also keep the poses every K steps")
    p.add_argument("--scheduler", metavar="ADDR", help="a Dask scheduler's address, e.g. tcp://host:8786")
    p.add_argument("--workers", metavar="K", type=int, help="local worker processes (default: one per core)")
    p.add_argument("--version", action="version", version="qrnbatch (qrn-tumbler)")
    args = p.parse_args(argv)
    if args.steps < 0 or args.every < 0 or (args.workers is not None and args.workers < 1):
        p.error("--steps and --every must be 0 or more, --workers 1 or more")
    if args.scheduler and args.workers:
        p.error("--workers is for local runs; a cluster's workers are its own")
    return args


def variants_of(spec):
    if isinstance(spec, list):
        return spec
    if isinstance(spec, dict) and "count" in spec:
        import qrn.batch

        perturb = spec.get("perturb", {})
        return qrn.batch.perturbations(int(spec["count"]), position=float(perturb.get("position", 0)),
                                       angle=float(perturb.get("angle", 0)), seed=int(spec.get("seed", 0)))
    raise ValueError("SPEC.json must hold a list of variants or {\"count\": ...}")


def main(argv=None):
    args = parse(sys.argv[1:] if argv is None else argv)
    import qrn
    import qrn.batch

    try:
        with open(args.variants) as f:
            variants = variants_of(json.load(f))
        scene = qrn.load(args.scene)
    except (OSError, ValueError, qrn.Error) as error:
        print(f"qrnbatch: {error}", file=sys.stderr)
        return 1

    def bar(done, total):
        width = 40
        filled = width * done // max(total, 1)
        sys.stderr.write(f"\r[{'#' * filled}{'.' * (width - filled)}] {done}/{total}")
        if done == total:
            sys.stderr.write("\n")
        sys.stderr.flush()

    client = None
    try:
        if args.scheduler:
            from distributed import Client

            client = Client(args.scheduler, timeout=30)
        summary = qrn.batch.run(scene, variants, args.steps, engine=args.engine, out=args.out, client=client,
                                workers=args.workers, every=args.every,
                                progress=bar if sys.stderr.isatty() or os.environ.get("QRNBATCH_PROGRESS") else None)
    except (OSError, ValueError, qrn.Error) as error:
        print(f"qrnbatch: {error}", file=sys.stderr)
        return 1
    finally:
        if client is not None:
            client.close()
    print(f"qrnbatch: {summary}")
    return 0 if summary["failed"] == 0 else 1
