# SPDX-License-Identifier: MIT
"""qrn: the qrn model format and both engines of the tumbler programs, from Python.

    import qrn
    scene = qrn.load("ode_world_01.qrn")          # or qrn.demo(), qrn.demo(pile=1000)
    scene.bodies["position"]                      # (N, 3) float32
    sim = qrn.Simulation(scene, engine="newton")  # the programs' start-up, one step
    sim.step(400)
    sim.positions, sim.orientations, sim.matrices

Batch runs of many variants of a scene, on this machine or a Dask cluster:
qrn.batch (imported on first use). See docs/python.md.
"""

from ._qrn import (  # noqa: F401
    Error,
    FormatError,
    LoadError,
    MeshObject,
    Scene,
    Simulation,
    SimulationError,
    __version__,
    demo,
    load,
    loads,
)

__all__ = [
    "Error",
    "FormatError",
    "LoadError",
    "MeshObject",
    "Scene",
    "Simulation",
    "SimulationError",
    "batch",
    "demo",
    "load",
    "loads",
]


def __getattr__(name):
    # qrn.batch pulls in the process pool and, when asked for, Dask: only on use.
    if name == "batch":
        import importlib

        return importlib.import_module(".batch", __name__)
    raise AttributeError(f"module 'qrn' has no attribute {name!r}")
