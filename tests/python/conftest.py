# SPDX-License-Identifier: MIT
"""What the qrn module's tests share: the tools of the same build and their JSON."""

import json
import os
import subprocess

import numpy as np
import pytest

QRNSIM = os.environ.get("QRNSIM", "qrnsim")
QRNINFO = os.environ.get("QRNINFO", "qrninfo")
QRNDEMO = os.environ.get("QRNDEMO", "qrndemo")
CORPUS = os.environ.get("QRN_CORPUS", "")


def tool_json(*args, cwd=None):
    """Runs a tool with --json and returns its report."""
    done = subprocess.run([*args], capture_output=True, text=True, cwd=cwd)
    assert done.stdout, done.stderr
    return json.loads(done.stdout)


def f32(values):
    """A report's float32 numbers ("NaN", "Infinity" as strings) as float32 bits."""

    def one(v):
        if isinstance(v, str):
            return {"NaN": np.nan, "Infinity": np.inf, "-Infinity": -np.inf}[v]
        return v

    a = np.array(values, dtype=object)
    flat = [one(v) for v in a.reshape(-1)] if a.size else []
    return np.array(flat, dtype=np.float32).reshape(a.shape).view(np.uint32)


def bits(a):
    return np.ascontiguousarray(a, dtype=np.float32).view(np.uint32)


@pytest.fixture
def demo_file(tmp_path):
    import qrn

    path = tmp_path / "ode_world_01.qrn"
    qrn.demo(path=path)
    return path
