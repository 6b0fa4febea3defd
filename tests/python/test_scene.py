# SPDX-License-Identifier: MIT
"""qrn.load, qrn.demo and Scene.save against qrninfo --json of the same build: the same values,
floats bit for bit; hostile files raise and never crash the interpreter."""

import ast
import os
import pathlib
import random
import subprocess

import numpy as np
import pytest

import qrn
from conftest import CORPUS, QRNDEMO, QRNINFO, bits, tool_json


def same_f32(module_values, report_values):
    """Float32 arrays equal bit for bit; NaN where the report says "NaN" (it keeps no payload)."""
    got = np.ascontiguousarray(module_values, dtype=np.float32)
    flat = [
        {"NaN": np.nan, "Infinity": np.inf, "-Infinity": -np.inf}[v] if isinstance(v, str) else v
        for v in np.array(report_values, dtype=object).reshape(-1)
    ]
    want = np.array(flat, dtype=np.float32).reshape(got.shape)
    assert np.array_equal(np.isnan(got), np.isnan(want))
    keep = ~np.isnan(want)
    assert np.array_equal(got.view(np.uint32)[keep], want.view(np.uint32)[keep])


def assert_scene_is_report(scene, report):
    assert report["ok"]
    assert scene.physics_loaded == report["physicsLoaded"]
    assert scene.info_text == report["infoText"]
    assert scene.beeps == report["beeps"]
    meshes = scene.mesh_objects
    assert [m.name for m in meshes] == [m["name"] for m in report["meshObjects"]]
    for m, r in zip(meshes, report["meshObjects"]):
        assert (m.kind, m.mode, m.visible) == (r["class"], r["mode"], r["visible"])
        assert m.face_group_count == len(r["faceGroups"])
        for view, key in ((m.vertices, "vertices"), (m.normals, "normals"), (m.tex_coords, "texCoords")):
            assert view.shape == (len(r[key]), 3)
            same_f32(view, r[key] or np.zeros((0, 3)))
    assert [x["name"] for x in scene.materials] == [x["name"] for x in report["materials"]]

    def flatten(bones, parent, out):
        for b in bones:
            out.append((b["id"], b["name"], parent))
            flatten(b["children"], b["id"], out)
        return out

    assert scene.skeleton["bones"] == flatten(report["skeleton"]["bones"], -1, [])
    assert scene.skeleton["frames"] == len(report["skeleton"]["frames"])
    assert [(a["name"], a["start_frame"], a["end_frame"]) for a in scene.animations] == [
        (a["name"], a["startFrame"], a["endFrame"]) for a in report["animations"]
    ]
    bodies, geoms = scene.bodies, scene.geoms
    rb, rg = report["bodys"], report["geoms"]
    assert bodies["name"] == [b["name"] for b in rb]
    for key, width in (("position", 3), ("size", 3), ("orientation", 4)):
        same_f32(bodies[key], [b[key] for b in rb] or np.zeros((0, width)))
    same_f32(bodies["mass"], [b["mass"] for b in rb])
    assert geoms["name"] == [g["name"] for g in rg]
    assert geoms["type"].tolist() == [g["geomType"] for g in rg]
    assert geoms["body"].tolist() == [g["bodyIndex"] for g in rg]
    same_f32(geoms["size"], [g["size"] for g in rg] or np.zeros((0, 3)))
    assert [links.tolist() for links in geoms["mesh_links"]] == [g["meshLinks"] for g in rg]
    assert scene.joint_count == report["joints"]


LOADS = [
    ("demo.qrn", []),
    ("skinned_physics.qrn", ["--actor"]),  # skinned, with a skeleton, loaded as an actor
    ("many-bones-and-skinned-meshes.qrn", ["--actor"]),
    ("mesh.qrn", []),  # no physics chunk
    ("demo.qrn", ["--no-physics"]),
]


@pytest.mark.parametrize("name,options", LOADS)
def test_load_gives_what_qrninfo_reports(name, options):
    path = os.path.join(CORPUS, "loader", name)
    scene = qrn.load(path, physics="--no-physics" not in options, actor="--actor" in options)
    assert_scene_is_report(scene, tool_json(QRNINFO, "--json", *options, path))


def test_demo_and_pile_are_qrndemos(tmp_path):
    scene = qrn.demo()
    written = qrn.demo(path=tmp_path / "demo.qrn")
    assert (tmp_path / "qrndemo_crate.png").exists()
    assert scene.to_bytes() == written.to_bytes()
    assert_scene_is_report(written, tool_json(QRNINFO, "--json", str(tmp_path / "demo.qrn")))
    pile = qrn.demo(pile=25)
    assert pile.body_count == 26  # the ground's World body and 25 boxes
    subprocess.run([QRNDEMO, "--pile", "25", str(tmp_path / "tool.qrn")], check=True)
    assert_scene_is_report(pile, tool_json(QRNINFO, "--json", str(tmp_path / "tool.qrn")))
    for bad in (-1, 100001):
        with pytest.raises(ValueError):
            qrn.demo(pile=bad)


def test_mesh_arrays_are_read_only_views():
    scene = qrn.demo()
    mesh = scene.mesh_objects[1]
    a, b = mesh.vertices, mesh.vertices
    assert np.shares_memory(a, b)  # both views of the loaded list, not copies
    with pytest.raises(ValueError):
        a[0, 0] = 1
    del scene, mesh
    assert np.isfinite(a).all()  # the view keeps the scene alive


def test_save_then_load_gives_the_same_scene(tmp_path):
    scene = qrn.demo()
    box_mesh = scene.mesh_objects[1].name
    added = scene.add_box("Added", (0.5, 0.25, 6), size=(1, 2, 0.5), mass=2.5, mesh=box_mesh)
    scene.set_body(2, position=(1, 2, 3), orientation=(0, 0, 0.3826834, 0.9238795), mass=np.float32(0.1))
    scene.remove_body(5)
    scene.info_text = "changed: caf\u00e9"
    target = tmp_path / "changed.qrn"
    scene.save(target)
    back = qrn.load(target)
    assert_scene_is_report(back, tool_json(QRNINFO, "--json", str(target)))
    assert back.bodies["name"] == scene.bodies["name"]
    assert back.bodies["name"][added - 1] == "Added"  # one body before it was removed
    for key in ("position", "size", "orientation", "mass"):
        assert np.array_equal(bits(back.bodies[key]), bits(scene.bodies[key]))
    assert back.geoms["body"].tolist() == scene.geoms["body"].tolist()
    assert back.info_text == "changed: caf\u00e9"
    assert [m.name for m in back.mesh_objects] == [m.name for m in scene.mesh_objects]
    assert sorted(os.listdir(tmp_path)) == ["changed.qrn"]


def test_save_keeps_what_it_did_not_load(tmp_path):
    # Skeleton, animations and meshes are copied as stored; loaded without physics, the file's
    # physics chunk is kept as it was.
    source = os.path.join(CORPUS, "loader", "skinned_physics.qrn")
    for physics in (True, False):
        target = tmp_path / f"copy-{physics}.qrn"
        qrn.load(source, physics=physics, actor=True).save(target)
        report = tool_json(QRNINFO, "--json", "--actor", str(target))
        want = tool_json(QRNINFO, "--json", "--actor", source)
        for key in ("meshObjects", "skeleton", "animations", "bodys", "geoms", "joints", "infoText"):
            assert report[key] == want[key], key
    with pytest.raises(ValueError):
        qrn.load(source, physics=False).add_body("B", (0, 0, 0))


@pytest.mark.parametrize(
    "change,error",
    [
        (lambda s: s.set_body(1, name="two\nlines"), qrn.FormatError),
        (lambda s: s.set_geom(1, name="nul\0byte"), qrn.FormatError),
    ],
)
def test_save_refuses_what_the_format_cannot_hold(tmp_path, change, error):
    target = tmp_path / "kept.qrn"
    target.write_bytes(b"what was there")
    scene = qrn.demo()
    change(scene)
    with pytest.raises(error):
        scene.save(target)
    assert target.read_bytes() == b"what was there"
    assert sorted(os.listdir(tmp_path)) == ["kept.qrn"]


def test_save_into_a_missing_folder_is_an_os_error(tmp_path):
    with pytest.raises(OSError, match="Cannot write"):
        qrn.demo().save(tmp_path / "missing" / "scene.qrn")


def test_bad_arguments_raise_value_or_index_errors():
    scene = qrn.demo()
    with pytest.raises(ValueError):
        scene.set_body(0, name="\u4e2d")  # not 8-bit text
    with pytest.raises(ValueError):
        scene.set_body(0, position=(1, 2))
    with pytest.raises(IndexError):
        scene.set_body(scene.body_count, mass=1)
    with pytest.raises(KeyError):
        scene.add_box("B", (0, 0, 0), mesh="no such mesh")
    assert scene.body_count == 37  # nothing was added by the refused box
    with pytest.raises(ValueError):
        scene.set_bodies(position=np.zeros((3, 3)))
    positions = scene.bodies["position"]
    positions[:, 2] += 1
    scene.set_bodies(position=positions)
    assert np.array_equal(scene.bodies["position"], positions)


def test_missing_and_broken_files_raise_load_errors(tmp_path):
    with pytest.raises(qrn.LoadError, match='File not found: "'):
        qrn.load(tmp_path / "missing.qrn")
    broken = tmp_path / "broken.qrn"
    broken.write_bytes(b"Quarn3D2" + bytes(12))
    with pytest.raises(qrn.LoadError, match=r"Something wrong in GLFileQRN \. \(GLFileQRN, line 171\)"):
        qrn.load(broken)
    assert issubclass(qrn.LoadError, qrn.Error)


def hostile_variants(data, rng):
    yield data
    for cut in sorted({8, 20, 32, len(data) // 3, len(data) // 2, len(data) - 1}):
        if 0 < cut < len(data):
            yield data[:cut]
    for _ in range(12):
        b = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            at = rng.randrange(20, len(b)) if len(b) > 20 else 0
            b[at : at + 4] = rng.choice([b"\xff\xff\xff\x7f", b"\x00\x00\x00\x80", bytes([rng.randrange(256)])])
        yield bytes(b)


def test_corpus_files_and_their_corruptions_load_or_raise(tmp_path):
    rng = random.Random(32)
    files = sorted(p for p in pathlib.Path(CORPUS).rglob("*") if p.is_file() and p.parent.name != "texture")
    assert files
    outcomes = {"loaded": 0, "raised": 0}
    for path in files:
        for k, data in enumerate(hostile_variants(path.read_bytes(), rng)):
            target = tmp_path / f"{path.stem}-{k}.qrn"
            target.write_bytes(data)
            for actor in (False, True):
                try:
                    qrn.load(target, actor=actor)
                    outcomes["loaded"] += 1
                except qrn.LoadError:
                    outcomes["raised"] += 1
            try:
                with qrn.Simulation(target, engine=rng.choice(["ode", "newton"])) as sim:
                    sim.step(3)
                    assert sim.positions.shape == (sim.box_count, 3)
            except (qrn.LoadError, qrn.SimulationError):
                pass
    assert outcomes["loaded"] and outcomes["raised"]


def test_docstrings_and_stub_cover_the_api():
    assert "qrnsim" in qrn.Simulation.__doc__
    assert "step" in qrn.Simulation.step.__doc__ or "steps" in qrn.Simulation.step.__doc__
    stub = pathlib.Path(qrn.__file__).with_name("_qrn.pyi")
    tree = ast.parse(stub.read_text())
    stubbed = {n.name: n for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    for name in ("load", "loads", "demo", "Scene", "Simulation", "MeshObject", "LoadError", "FormatError",
                 "SimulationError", "Error"):
        assert name in stubbed, name
    for cls in (qrn.Scene, qrn.Simulation, qrn.MeshObject):
        members = {n.name for n in stubbed[cls.__name__].body if isinstance(n, ast.FunctionDef)}
        public = {m for m in dir(cls) if not m.startswith("_")}
        assert public <= members, public - members
