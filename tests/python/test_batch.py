# SPDX-License-Identifier: MIT
"""qrn.batch and qrnbatch: resume after the run is killed, failing variants recorded, and the same
results, bit for bit, from the local pool and from a Dask scheduler with two workers on
127.0.0.1. Small batches: a dozen variants of the demo scene, 100 steps."""

import json
import os
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

import qrn
import qrn.batch

STEPS = 100
QRNBATCH = os.path.join(os.path.dirname(qrn.__file__), os.pardir, "qrnbatch")


def variants(count=12):
    return qrn.batch.perturbations(count, position=0.001, angle=0.2, seed=5)


def assert_same_results(a, b):
    assert sorted(a) == sorted(b)
    for vid in a:
        for key in ("positions", "orientations", "matrices", "boxes"):
            assert np.array_equal(a[vid][key].view(np.uint8), b[vid][key].view(np.uint8)), (vid, key)
        assert a[vid]["sim_time"] == b[vid]["sim_time"]


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    out = tmp_path_factory.mktemp("reference")
    summary = qrn.batch.run(qrn.demo(), variants(), STEPS, out=str(out), workers=2)
    assert summary["done"] == 12 and summary["failed"] == 0
    return qrn.batch.load_results(str(out))[1]


def test_results_are_the_simulations(reference):
    scene = qrn.batch.apply_variant(qrn.demo(), variants()[3])
    sim = qrn.Simulation(scene, engine="ode")
    sim.step(STEPS)
    assert np.array_equal(sim.matrices, reference["v00003"]["matrices"])
    assert not np.array_equal(reference["v00003"]["positions"], reference["v00004"]["positions"])


def test_failing_variants_are_recorded_and_the_batch_goes_on(tmp_path):
    bad = [
        {"id": "no-such-body", "bodies": {"nobody": {"move": [0, 0, 1]}}},
        {"id": "mass-negative", "bodies": {"*": {"mass": -1}}},  # the engine refuses the world
        {"id": "unknown-key", "colour": "red"},
    ]
    summary = qrn.batch.run(qrn.demo(), variants(3) + bad, 20, out=str(tmp_path), workers=2)
    assert summary["done"] == 3 and summary["failed"] == 3
    index = json.loads((tmp_path / "index.json").read_text())
    assert "no body is named 'nobody'" in index["variants"]["no-such-body"]["error"]
    assert "SimulationError" in index["variants"]["mass-negative"]["error"]
    assert index["variants"]["v00000"]["status"] == "done"


def test_a_killed_batch_resumes(tmp_path, reference):
    spec = tmp_path / "spec.json"
    spec.write_text(json.dumps(variants()))
    scene = tmp_path / "demo.qrn"
    qrn.demo(path=scene)
    out = tmp_path / "out"
    command = [sys.executable, QRNBATCH, str(scene), "--variants", str(spec), "--steps", str(STEPS),
               "--out", str(out), "--workers", "1"]
    first = subprocess.Popen(command, start_new_session=True, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and len(list(out.glob("v*.npz"))) < 3:
        time.sleep(0.05)
    os.killpg(first.pid, signal.SIGKILL)
    first.wait()
    done_before = len(list(out.glob("v*.npz")))
    assert 3 <= done_before < 12
    second = subprocess.run(command, capture_output=True, text=True)
    assert second.returncode == 0, second.stderr
    assert f"already done" in second.stdout
    skipped = int(second.stdout.split(" already done")[0].split()[-1])
    assert skipped == done_before
    assert_same_results(qrn.batch.load_results(str(out))[1], reference)
    assert not list(out.glob(".*"))  # no half-written file was left behind as a result


def start(command, **kwargs):
    return subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kwargs)


def test_a_dask_cluster_gives_the_same_results(tmp_path, reference):
    distributed = pytest.importorskip("distributed")
    dask = [sys.executable, "-m", "distributed.cli.dask_scheduler"]
    worker = [sys.executable, "-m", "distributed.cli.dask_worker"]
    scheduler_file = tmp_path / "scheduler.json"
    processes = [start([*dask, "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                        "--scheduler-file", str(scheduler_file)], cwd=tmp_path)]
    try:
        deadline = time.monotonic() + 60
        while not scheduler_file.exists() and time.monotonic() < deadline:
            time.sleep(0.1)
        for k in range(2):
            processes.append(start([*worker, "--nworkers", "1", "--nthreads", "1", "--no-dashboard",
                                    "--host", "127.0.0.1", "--scheduler-file", str(scheduler_file)],
                                   cwd=tmp_path))
        with distributed.Client(scheduler_file=str(scheduler_file), timeout=60) as client:
            client.wait_for_workers(2, timeout=120)
            out = tmp_path / "out"
            summary = qrn.batch.run(qrn.demo(), variants(), STEPS, out=str(out), client=client)
            assert summary["done"] == 12 and summary["failed"] == 0
            workers_used = {w for w, tasks in client.has_what().items()}
            assert len(workers_used) == 2
        assert_same_results(qrn.batch.load_results(str(out))[1], reference)
    finally:
        for p in reversed(processes):
            p.terminate()
        for p in processes:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()


def test_a_variant_that_kills_its_worker_is_recorded(tmp_path, monkeypatch):
    # The local pool's workers are forked from this process, so they run the patched function: it
    # ends its process as an engine crashing in it would.
    real = qrn.batch.run_variant

    def crashing(data, variant, steps, engine, every):
        if variant.get("id") == "v00001":
            os.abort()
        return real(data, variant, steps, engine, every)

    monkeypatch.setattr(qrn.batch, "run_variant", crashing)
    summary = qrn.batch.run(qrn.demo(), variants(4), 20, out=str(tmp_path), workers=2)
    assert (summary["done"], summary["failed"]) == (3, 1)
    assert "worker process died" in summary["failures"]["v00001"]
