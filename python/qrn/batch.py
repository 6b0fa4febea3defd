# SPDX-License-Identifier: MIT
"""Batch runs: many variants of one scene, each simulated in a worker process, on this machine or
on a Dask cluster, each result one .npz file in an output folder.

    import qrn, qrn.batch
    variants = qrn.batch.perturbations(1000, position=0.001, seed=1)
    summary = qrn.batch.run("tower.qrn", variants, steps=400, engine="ode", out="tower-runs")

A variant is a dict:

    {"id": "v0001",                  # the result's name (default: its index, "v00000", ...)
     "bodies": {SELECTOR: CHANGE},   # SELECTOR: a body index, a body name, or "*" (every body but
                                     # the World body); CHANGE: a dict of
                                     #   position [x, y, z], move [dx, dy, dz], drop h (z + h),
                                     #   turn [x, y, z, w] (a quaternion applied after the body's),
                                     #   orientation [x, y, z, w], scale s or [sx, sy, sz]
                                     #   (the body's and its geometries' sizes), mass m
     "seed": 7, "perturb": {"position": 0.001, "angle": 0.5}}
                                     # every body but the World body moved by up to 0.001 along
                                     # each axis and turned by up to 0.5 degrees about a random
                                     # axis, from a generator seeded with seed

A result file OUT/ID.npz holds positions (N, 3), orientations (N, 4) and matrices (N, 4, 4) of
every box after the last step (float32, as Simulation gives them), with every=K also
trajectory_positions and trajectory_orientations (one row per K steps, the start included),
boxes (N, 3), sim_time, steps and notices. OUT/index.json lists every variant: done (its file, its
wall and CPU seconds in the worker) or failed (the message). A variant whose file exists is not run again, so a stopped
batch resumes. A variant that fails, also by crashing its worker process, is recorded as failed
and the batch goes on.
"""

import concurrent.futures
import json
import math
import os
import tempfile
import threading
import time
from concurrent.futures.process import BrokenProcessPool

import numpy as np

import qrn

__all__ = ["run", "run_variant", "apply_variant", "perturbations", "load_results", "Summary"]


class Summary(dict):
    """What run() did: counts of done, skipped (done before) and failed variants, the failed ones'
    messages, the seconds it took and the variants per second."""

    def __str__(self):
        text = (
            f"{self['done']} done, {self['skipped']} already done, {self['failed']} failed "
            f"in {self['seconds']:.1f} s ({self['per_second']:.1f} variants/s)"
        )
        for vid, message in sorted(self["failures"].items()):
            text += f"\n  {vid}: {message}"
        return text


def perturbations(count, position=0.0, angle=0.0, seed=0):
    """count variants, each every body but the World body moved by up to position along each axis and
    turned by up to angle degrees, seeded seed, seed + 1, ..."""
    return [
        {"id": f"v{k:05d}", "seed": seed + k, "perturb": {"position": position, "angle": angle}}
        for k in range(count)
    ]


def _quat_mul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [
        aw * bx + ax * bw + ay * bz - az * by,
        aw * by - ax * bz + ay * bw + az * bx,
        aw * bz + ax * by - ay * bx + az * bw,
        aw * bw - ax * bx - ay * by - az * bz,
    ]


def _vector(value, n, what):
    v = np.asarray(value, dtype=np.float64).reshape(-1)
    if v.shape != (n,) or not np.isfinite(v).all():
        raise ValueError(f"{what} must be {n} finite numbers, not {value!r}")
    return v


def apply_variant(scene, variant):
    """Changes scene (a qrn.Scene) as variant says; ValueError for a variant that makes no sense."""
    if not isinstance(variant, dict):
        raise ValueError(f"a variant is a dict, not {variant!r}")
    unknown = set(variant) - {"id", "bodies", "seed", "perturb"}
    if unknown:
        raise ValueError(f"unknown variant keys {sorted(unknown)}")
    bodies = scene.bodies
    names = bodies["name"]
    movable = [i for i, n in enumerate(names) if n.lower() != "world"]

    def select(selector):
        if selector == "*":
            return movable
        if isinstance(selector, int) or (isinstance(selector, str) and selector.isdigit()):
            i = int(selector)
            if not 0 <= i < len(names):
                raise ValueError(f"body {i} does not exist (the scene has {len(names)})")
            return [i]
        if selector not in names:
            raise ValueError(f"no body is named {selector!r}")
        return [names.index(selector)]

    position = bodies["position"].astype(np.float64)
    orientation = bodies["orientation"].astype(np.float64)
    size = bodies["size"].astype(np.float64)
    mass = bodies["mass"].astype(np.float64)
    scale = np.ones((len(names), 3))
    for selector, change in (variant.get("bodies") or {}).items():
        if not isinstance(change, dict):
            raise ValueError(f"the change of body {selector!r} must be a dict")
        bad = set(change) - {"position", "move", "drop", "turn", "orientation", "scale", "mass"}
        if bad:
            raise ValueError(f"unknown body changes {sorted(bad)}")
        for i in select(selector):
            if "position" in change:
                position[i] = _vector(change["position"], 3, "position")
            if "move" in change:
                position[i] += _vector(change["move"], 3, "move")
            if "drop" in change:
                position[i, 2] += _vector(change["drop"], 1, "drop")[0]
            if "orientation" in change:
                orientation[i] = _vector(change["orientation"], 4, "orientation")
            if "turn" in change:
                orientation[i] = _quat_mul(_vector(change["turn"], 4, "turn"), orientation[i])
            if "scale" in change:
                s = np.asarray(change["scale"], dtype=np.float64).reshape(-1)
                scale[i] *= _vector(np.broadcast_to(s, (3,)) if s.size == 1 else s, 3, "scale")
            if "mass" in change:
                mass[i] = _vector(change["mass"], 1, "mass")[0]
    if "perturb" in variant:
        spec = variant["perturb"] or {}
        bad = set(spec) - {"position", "angle"}
        if bad:
            raise ValueError(f"unknown perturbations {sorted(bad)}")
        rng = np.random.default_rng(int(variant.get("seed", 0)))
        reach = float(spec.get("position", 0.0))
        angle = math.radians(float(spec.get("angle", 0.0)))
        for i in movable:
            position[i] += rng.uniform(-reach, reach, 3)
            axis = rng.normal(size=3)
            axis /= np.linalg.norm(axis) or 1.0
            half = rng.uniform(-angle, angle) / 2
            orientation[i] = _quat_mul([*(axis * math.sin(half)), math.cos(half)], orientation[i])
    scene.set_bodies(position=position, orientation=orientation, size=size * scale, mass=mass)
    geoms = scene.geoms
    for j, body in enumerate(geoms["body"]):
        if 0 <= body < len(names) and not (scale[body] == 1).all():
            scene.set_geom(j, size=geoms["size"][j] * scale[body])
    return scene


def run_variant(scene, variant, steps, engine="ode", every=0):
    """Runs one variant of scene (a Scene, or a file's bytes) in this process; returns its result
    as a dict of arrays (what the .npz holds)."""
    if isinstance(scene, (bytes, bytearray)):
        scene = qrn.loads(bytes(scene))
    scene = apply_variant(scene.copy(), variant)
    with qrn.Simulation(scene, engine=engine) as sim:
        trajectory_positions, trajectory_orientations = [], []
        if every:
            trajectory_positions.append(sim.positions)
            trajectory_orientations.append(sim.orientations)
        left = steps
        while left > 0:
            n = min(left, every) if every else left
            sim.step(n)
            left -= n
            if every:
                trajectory_positions.append(sim.positions)
                trajectory_orientations.append(sim.orientations)
        result = {
            "positions": sim.positions,
            "orientations": sim.orientations,
            "matrices": sim.matrices,
            "boxes": sim.boxes,
            "sim_time": np.float64(sim.time),
            "steps": np.int64(sim.steps),
            "notices": np.array(sim.notices, dtype=str),
        }
        if every:
            result["trajectory_positions"] = np.stack(trajectory_positions)
            result["trajectory_orientations"] = np.stack(trajectory_orientations)
    return result


# One Simulation runs in a process at a time: a worker with several threads (a Dask worker's
# default) runs its variants one after another.
_ONE_AT_A_TIME = threading.Lock()


def _timed_variant(data, variant, steps, engine, every):
    # What a worker runs: the result or the variant's own error, never an exception of the
    # variant's making, so that the batch tells a failed variant from a lost worker.
    with _ONE_AT_A_TIME:
        start, cpu = time.perf_counter(), time.process_time()
        try:
            result = run_variant(data, variant, steps, engine, every)
            outcome = {"result": result}
        except Exception as error:  # noqa: BLE001 - every failure of a variant is recorded
            outcome = {"error": f"{type(error).__name__}: {error}"}
        outcome["seconds"] = time.perf_counter() - start
        outcome["cpu_seconds"] = time.process_time() - cpu
        return outcome


def _write_atomically(path, write):
    folder = os.path.dirname(path) or "."
    fd, temporary = tempfile.mkstemp(dir=folder, prefix=".", suffix=".part")
    try:
        with os.fdopen(fd, "wb") as f:
            write(f)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _variant_ids(variants):
    ids = []
    for k, v in enumerate(variants):
        vid = str(v.get("id", f"v{k:05d}")) if isinstance(v, dict) else f"v{k:05d}"
        if not vid or "/" in vid or vid.startswith("."):
            raise ValueError(f"variant id {vid!r} cannot name a file")
        ids.append(vid)
    if len(set(ids)) != len(ids):
        raise ValueError("variant ids must be unique")
    return ids


def load_results(out):
    """The index of a batch folder and its results: {id: dict of arrays} for the variants done."""
    with open(os.path.join(out, "index.json")) as f:
        index = json.load(f)
    results = {}
    for vid, entry in index["variants"].items():
        if entry["status"] == "done":
            with np.load(os.path.join(out, entry["file"])) as data:
                results[vid] = {key: data[key] for key in data.files}
    return index, results


def run(scene, variants, steps, engine="ode", out="qrnbatch-out", client=None, workers=None, every=0,
        progress=None):
    """Runs every variant of scene (a Scene or a path) for steps steps on engine, writing OUT/ID.npz
    per variant and OUT/index.json. Without client: worker processes on this machine (workers, default
    one per core). With client, a dask.distributed.Client: on its cluster. Variants whose file exists
    are skipped. progress(done, total), when given, is called after each variant. Returns a Summary."""
    if engine not in ("ode", "newton"):
        raise ValueError(f'engine must be "ode" or "newton", not {engine!r}')
    if not isinstance(steps, int) or steps < 0:
        raise ValueError("steps must be a whole number, 0 or more")
    if not isinstance(every, int) or every < 0:
        raise ValueError("every must be a whole number, 0 or more")
    if not isinstance(scene, qrn.Scene):
        scene = qrn.load(scene)
    data = scene.to_bytes()
    variants = list(variants)
    ids = _variant_ids(variants)
    os.makedirs(out, exist_ok=True)
    index_path = os.path.join(out, "index.json")
    entries = {}
    if os.path.exists(index_path):
        try:
            with open(index_path) as f:
                entries = json.load(f).get("variants", {})
        except (OSError, ValueError):
            entries = {}
    entries = {vid: e for vid, e in entries.items() if vid in ids}
    todo = []
    skipped = 0
    for vid, variant in zip(ids, variants):
        if os.path.exists(os.path.join(out, vid + ".npz")):
            entries.setdefault(vid, {"status": "done", "file": vid + ".npz", "seconds": None})
            entries[vid]["status"] = "done"
            entries[vid]["file"] = vid + ".npz"
            skipped += 1
        else:
            todo.append((vid, variant))
    failures = {}
    counts = {"done": 0}
    total = len(ids)
    start = time.perf_counter()

    def save_index():
        index = {"engine": engine, "steps": steps, "every": every, "scene": scene.path,
                 "variants": {vid: entries[vid] for vid in ids if vid in entries}}
        _write_atomically(index_path, lambda f: f.write(json.dumps(index, indent=1).encode()))

    def record(vid, outcome):
        if "result" in outcome:
            result = outcome["result"]
            _write_atomically(os.path.join(out, vid + ".npz"), lambda f: np.savez(f, **result))
            entries[vid] = {"status": "done", "file": vid + ".npz", "seconds": outcome["seconds"],
                            "cpu_seconds": outcome["cpu_seconds"]}
            counts["done"] += 1
        else:
            entries[vid] = {"status": "failed", "error": outcome["error"], "seconds": outcome.get("seconds")}
            failures[vid] = outcome["error"]
        save_index()
        if progress:
            progress(skipped + counts["done"] + len(failures), total)

    save_index()
    if client is None:
        _run_local(data, todo, steps, engine, every, workers or os.cpu_count() or 1, record)
    else:
        _run_dask(client, data, todo, steps, engine, every, record)
    seconds = time.perf_counter() - start
    ran = counts["done"] + len(failures)
    return Summary(done=counts["done"], skipped=skipped, failed=len(failures), failures=failures,
                   seconds=seconds, per_second=ran / seconds if seconds > 0 else 0.0)


def _run_local(data, todo, steps, engine, every, workers, record):
    pending = list(todo)
    while pending:
        lost = []
        with concurrent.futures.ProcessPoolExecutor(max_workers=workers) as pool:
            futures = {pool.submit(_timed_variant, data, v, steps, engine, every): (vid, v) for vid, v in pending}
            pending = []
            for future in concurrent.futures.as_completed(futures):
                vid, variant = futures[future]
                try:
                    record(vid, future.result())
                except BrokenProcessPool:
                    lost.append((vid, variant))
        # A worker died (an engine crashing in its process): every variant it took down with it
        # runs again alone, so that the one that kills its process is the one recorded as failed.
        for vid, variant in lost:
            with concurrent.futures.ProcessPoolExecutor(max_workers=1) as alone:
                try:
                    record(vid, alone.submit(_timed_variant, data, variant, steps, engine, every).result())
                except BrokenProcessPool:
                    record(vid, {"error": "its worker process died (the engine crashed)"})


def _run_dask(client, data, todo, steps, engine, every, record):
    from distributed import as_completed

    shared = client.scatter(data, broadcast=True)
    futures = {}
    for vid, variant in todo:
        future = client.submit(_timed_variant, shared, variant, steps, engine, every, pure=False)
        futures[future] = vid
    for future in as_completed(list(futures)):
        vid = futures[future]
        try:
            record(vid, future.result())
        except Exception as error:  # noqa: BLE001 - a lost worker (KilledWorker) or a cancelled task
            record(vid, {"error": f"{type(error).__name__}: {error}"})
