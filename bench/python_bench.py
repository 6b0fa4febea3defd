#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The Python module's figures: sim.step against qrnsim on a pile of boxes (CPU time), the cost of
reading every pose, and batch throughput on 1 and 2 local workers and on a Dask cluster of one
scheduler and two worker processes on 127.0.0.1, with the per-variant overhead against qrnsim.

    python3 bench/python_bench.py --build build/release [--pile 1000] [--steps 200]
                                  [--variants 200] [--batch-steps 400] [--no-dask]

Run it on the release build; on a shared machine the figures are noisy (CPU times less so).
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def qrnsim_cpu(qrnsim, scene, engine, steps):
    before = children_cpu()
    subprocess.run([qrnsim, "--engine", engine, "--steps", str(steps), "--json", scene], check=True,
                   stdout=subprocess.DEVNULL)
    return children_cpu() - before


def best(f, repeat):
    return min(f() for _ in range(repeat))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", required=True)
    p.add_argument("--pile", type=int, default=1000)
    p.add_argument("--steps", type=int, default=200)
    p.add_argument("--variants", type=int, default=200)
    p.add_argument("--batch-steps", type=int, default=400)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--no-dask", action="store_true")
    args = p.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))

    import qrn
    import qrn.batch

    qrnsim = os.path.join(args.build, "tools", "qrnsim", "qrnsim")
    work = tempfile.mkdtemp(prefix="qrn-bench-")
    pile = os.path.join(work, "pile.qrn")
    qrn.demo(pile=args.pile, path=pile)

    print(f"sim.step against qrnsim, a pile of {args.pile} boxes, {args.steps} steps (CPU seconds, best of "
          f"{args.repeat})")
    for engine in ("ode", "newton"):
        # qrnsim's stepping: a run of N steps less a run of none (load and start-up).
        tool = best(lambda: qrnsim_cpu(qrnsim, pile, engine, args.steps) - qrnsim_cpu(qrnsim, pile, engine, 0),
                    args.repeat)

        def python_steps():
            sim = qrn.Simulation(pile, engine=engine)
            start = time.process_time()
            sim.step(args.steps)
            return time.process_time() - start

        py = best(python_steps, args.repeat)
        print(f"  {engine:6s} qrnsim {tool:7.3f} s   sim.step {py:7.3f} s   overhead {100 * (py / tool - 1):+5.1f} %")

    sim = qrn.Simulation(pile, engine="ode")
    sim.step(50)
    n = sim.box_count
    print(f"reading every pose of {n} boxes (microseconds per 1,000 boxes, best of 200)")
    for name in ("positions", "orientations", "matrices"):
        def read():
            start = time.perf_counter()
            getattr(sim, name)
            return time.perf_counter() - start

        t = best(read, 200)
        print(f"  sim.{name:12s} {1e6 * t * 1000 / n:8.1f} us")
    sim.close()

    demo = os.path.join(work, "demo.qrn")
    qrn.demo(path=demo)
    scene = qrn.load(demo)
    variants = qrn.batch.perturbations(args.variants, position=0.001, seed=1)

    def wall(f):
        start = time.perf_counter()
        f()
        return time.perf_counter() - start

    one = best(lambda: wall(lambda: subprocess.run([qrnsim, "--steps", str(args.batch_steps), "--json", demo],
                                                    check=True, stdout=subprocess.DEVNULL)), args.repeat)
    one_cpu = best(lambda: qrnsim_cpu(qrnsim, demo, "ode", args.batch_steps), args.repeat)
    print(f"batch: {args.variants} variants of the demo scene x {args.batch_steps} steps (ode), wall time")
    print(f"  qrnsim alone, one run: {1000 * one:.1f} ms wall, {1000 * one_cpu:.1f} ms CPU (process start, load, "
          f"start-up, steps, JSON)")

    def in_worker(out, key="seconds"):
        index, _ = qrn.batch.load_results(out)
        seconds = sorted(e[key] for e in index["variants"].values() if e.get(key) is not None)
        return seconds[len(seconds) // 2]
    for workers in (1, 2):
        out = tempfile.mkdtemp(dir=work)
        s = qrn.batch.run(scene, variants, args.batch_steps, out=out, workers=workers)
        per = s["seconds"] / args.variants * workers
        print(f"  local, {workers} worker(s): {s['per_second']:6.1f} variants/s; {1000 * per:.1f} ms per variant "
              f"and worker ({1000 * (per - one):+.1f} ms against qrnsim alone); inside the worker "
              f"{1000 * in_worker(out):.1f} ms wall, {1000 * in_worker(out, 'cpu_seconds'):.1f} ms CPU (median)")
    if not args.no_dask:
        from distributed import Client

        sf = os.path.join(work, "scheduler.json")
        quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
        procs = [subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                   "--port", "0", "--no-dashboard", "--scheduler-file", sf], **quiet)]
        env = dict(os.environ, PYTHONPATH=os.path.join(args.build, "python"))
        try:
            while not os.path.exists(sf):
                time.sleep(0.1)
            for _ in range(2):
                procs.append(subprocess.Popen([sys.executable, "-m", "distributed.cli.dask_worker", "--nworkers", "1",
                                               "--nthreads", "1", "--no-dashboard", "--host", "127.0.0.1",
                                               "--scheduler-file", sf], env=env, **quiet))
            with Client(scheduler_file=sf) as client:
                client.wait_for_workers(2, timeout=120)
                out = tempfile.mkdtemp(dir=work)
                s = qrn.batch.run(scene, variants, args.batch_steps, out=out, client=client)
                per = s["seconds"] / args.variants * 2
                print(f"  dask, 2 workers:     {s['per_second']:6.1f} variants/s; {1000 * per:.1f} ms per variant "
                      f"and worker ({1000 * (per - one):+.1f} ms against qrnsim alone); inside the worker "
                      f"{1000 * in_worker(out):.1f} ms wall, {1000 * in_worker(out, 'cpu_seconds'):.1f} ms CPU (median)")
        finally:
            for proc in procs[::-1]:
                proc.terminate()
                proc.wait()


if __name__ == "__main__":
    main()
