# SPDX-License-Identifier: MIT
"""qrn.Simulation against qrnsim --json of the same build, bit for bit in both engines; the lock
released while stepping; pushes, closing and errors."""

import threading
import time

import numpy as np
import pytest

import qrn
from conftest import QRNSIM, bits, f32, tool_json

ENGINES = ["ode", "newton"]


def assert_run_is_qrnsim(sim, report):
    assert report["engine"] == sim.engine
    assert report["steps"] == sim.steps
    assert report["simTime"] == sim.time  # the same double
    assert (report["bodys"], report["geoms"], report["joints"]) == (
        sim.body_count,
        sim.geom_count,
        sim.joint_count,
    )
    boxes = report["boxes"]
    assert sim.boxes.tolist() == [[b["body"], b["geom"], -1 if b["mesh"] is None else b["mesh"]] for b in boxes]
    want = f32([b["matrix"] for b in boxes]).reshape(-1, 4, 4)
    assert np.array_equal(bits(sim.matrices), want)
    assert np.array_equal(bits(sim.positions), want[:, 3, :3])


@pytest.mark.parametrize("engine", ENGINES)
def test_trajectories_equal_qrnsim(demo_file, engine):
    scene = qrn.load(demo_file)
    for steps in (0, 150):
        report = tool_json(QRNSIM, "--json", "--engine", engine, "--steps", str(steps), str(demo_file))
        # From the file (qrnsim's start-up) and from the scene in memory: the same run.
        for source in (demo_file, scene):
            sim = qrn.Simulation(source, engine=engine)
            sim.step(steps)
            assert_run_is_qrnsim(sim, report)


@pytest.mark.parametrize("engine", ENGINES)
def test_a_changed_scene_runs_as_its_saved_file(tmp_path, engine):
    scene = qrn.demo()
    scene.add_box("Dropped", (0.2, 0.1, 9), size=(1, 1, 1), mesh=scene.mesh_objects[1].name)
    scene.set_body(3, orientation=(0.1, 0.2, 0.3, 0.9))
    scene.save(tmp_path / "changed.qrn")
    report = tool_json(QRNSIM, "--json", "--engine", engine, "--steps", "80", str(tmp_path / "changed.qrn"))
    sim = qrn.Simulation(scene, engine=engine)
    sim.step(80)
    assert_run_is_qrnsim(sim, report)


def test_orientations_are_the_matrices_rotations():
    scene = qrn.demo()
    scene.set_body(4, orientation=(0.3, -0.2, 0.5, 0.7))
    sim = qrn.Simulation(scene, engine="newton")
    sim.step(30)
    q = sim.orientations.astype(np.float64)
    assert np.allclose(np.linalg.norm(q, axis=1), 1, atol=1e-6)
    assert (q[:, 3] >= 0).all()
    x, y, z, w = q.T
    rows = np.stack(
        [
            np.stack([1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)], axis=1),
            np.stack([2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)], axis=1),
            np.stack([2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)], axis=1),
        ],
        axis=1,
    )
    assert np.allclose(rows, sim.matrices[:, :3, :3], atol=2e-6)


def test_another_thread_runs_while_a_step_runs():
    sim = qrn.Simulation(qrn.demo(pile=300), engine="ode")
    ticks = []
    span = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    try:
        start = time.perf_counter()
        sim.step(150)
        span = [start, time.perf_counter()]
    finally:
        done.set()
        counter.join()
    inside = [t for t in ticks if span[0] < t < span[1]]
    # A step that held the lock would let no tick in until it ended.
    assert len(inside) >= 3, (span, len(ticks))


def test_push_moves_a_box_and_refuses_bad_ones():
    scene = qrn.demo()
    quiet = qrn.Simulation(scene, engine="newton")
    quiet.step(5)
    before = quiet.positions
    pushed = qrn.Simulation(scene, engine="newton")
    pushed.step(4)
    box = 5
    centre = pushed.positions[box]
    pushed.push(box, (0, 400 * pushed.mass(box), 0), centre)
    pushed.step()
    assert pushed.positions[box, 1] > before[box, 1] + 1e-3
    ground = int(np.flatnonzero(pushed.boxes[:, 0] == 0)[0])  # the World body's box is static
    with pytest.raises(ValueError, match="static"):
        pushed.push(ground, (0, 1, 0), (0, 0, 0))
    with pytest.raises(ValueError):
        pushed.push(box, (np.nan, 0, 0), centre)
    with pytest.raises(ValueError):
        pushed.push(pushed.box_count, (0, 1, 0), centre)


def test_one_simulation_runs_at_a_time_and_errors_are_clear(tmp_path):
    first = qrn.Simulation(qrn.demo(), engine="ode")
    second = qrn.Simulation(qrn.demo(), engine="newton")
    assert first.closed and not second.closed
    with pytest.raises(qrn.SimulationError, match="another Simulation started"):
        first.step()
    with pytest.raises(ValueError):
        second.step(-1)
    with pytest.raises(ValueError, match="engine"):
        qrn.Simulation(qrn.demo(), engine="bullet")
    with pytest.raises(qrn.LoadError, match="File not found"):
        qrn.Simulation(tmp_path / "missing.qrn")
    with second:
        second.step(2)
    assert second.closed
    with pytest.raises(qrn.SimulationError):
        second.positions
