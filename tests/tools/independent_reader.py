#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""An independent reader of the `qrn` model file, cross-checked against `qrninfo --json`.

qrn_reader.py reads a file as docs/format.md describes it, into the JSON object that
`qrninfo --json FILE` prints (with `--actor` for a `TGLActor`); it was written without looking at
the C++ loader, so that a misreading of the format in either one shows up as a disagreement.
qrn_generator.py writes random files, valid and corrupted (truncation, byte flips, huge counts,
lying sizes); this script runs qrninfo on each and compares the two objects with qrn_compare.py,
floats as float32 bit patterns. About half the files are loaded into an actor. Every sixth file
carries one rare feature in turn, and --require-coverage fails the run when the files missed a
path the check exists for.

    independent_reader.py --qrninfo PATH [--count N] [--seed S] [--keep DIR] [--require-coverage]
    independent_reader.py --dump FILE [--no-physics] [--actor]   (print this reader's object)

Exit status 0 when every file agrees, 1 on the first disagreement (file and key path printed).
Standard library only.
"""

import argparse
import json
import os
import random
import shutil
import sys
import tempfile

# The modules beside this script, wherever it is run from; no bytecode is left in the source tree.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True

from qrn_compare import Num, first_difference, run_qrninfo, to_plain  # noqa: E402
from qrn_generator import Gen  # noqa: E402
from qrn_reader import MAX_SKELETON_DEPTH, read_file  # noqa: E402

# Paths that a run of a few hundred generated files must take, so that agreement means something.
REQUIRED_PATHS = [
    "magic in another letter case", "magic rejected",
    "magic: a non-letter differing in bit 5 rejected", "version rejected", "chunk count <= 0",
    "unknown tag skipped", "tag with a zero byte skipped", "SKL1 after a mesh chunk skipped",
    "ANS1 skipped: no actor", "ANS1 skipped: no skeleton read before it",
    "SKL1: read", "SKL1: no bones", "SKL1: skeleton type 2 or more fails",
    "SKL1: negative bone count fails", "count past the end: bone records",
    "SKL1: parent not found fails", "SKL1: bones built before a failure stay",
    "SKL1: parent ID held by two bones, first in pre-order taken",
    "SKL1: first in pre-order is not the first built",
    "SKL1: %d levels built" % MAX_SKELETON_DEPTH,
    "SKL1: a tree deeper than %d levels fails" % MAX_SKELETON_DEPTH,
    "SKL1: a second skeleton fails", "SKL1: second chunk read in one load",
    "ANS1: animation read", "ANS1: frames numbered on across animations",
    "ANS1: animation without keys beeps", "ANS1: animation type not 1 fails",
    "ANS1: animations read before a failure stay", "ANS1: negative ItemCount fails",
    "ANS1: key count overflows", "ANS1: negative key count fails",
    "count past the end: animation keys",
    "mesh: skinned mesh group", "mesh: skinned, stored normals passed over",
    "mesh: bone indices 16-bit", "mesh: bone index outside the skeleton binds bone 0",
    "mesh: skinned normals summed at a shared vertex",
    "mesh: skinned, lists of different length beep",
    "mesh: skinned normal pass meets an index outside the vertices",
    "skeleton work: skinned meshes posed by the first frame", "skeleton work: no frame, skipped",
    "bytes after the last chunk", "negative DataSize fails", "short read ends the load",
    "INF1: read", "INF1: DataSize <= 0 gives empty text", "INF1 skipped: ItemCount not 1",
    "count past the end: INF1 text",
    "PHS1 skipped: physics not wanted", "PHS1 skipped: ItemCount not 1", "physics: read",
    "physics: second chunk read in one load", "physics false: version byte not 1",
    "physics false: short header", "physics false: negative count",
    "physics false: data past the end", "physics false: link index overflow",
    "physics false: blocks before the one past the end consumed",
    "physics: resume by DataSize after a failed read",
    "names: CR", "names: LF", "names: CR LF", "names: zero byte ends the text",
    "names: final break", "physics: fewer names than records", "physics: more names than records",
    "physics: MeshLinkCount <= 0", "physics: negative MeshLinkFirst, later entries taken",
    "physics: link range clipped at the list's end",
    "MSL1: negative ItemCount fails", "MSL1: more groups than bytes, earlier ones stay",
    "mesh: negative count fails",
    "mesh objects left by a failed load",
    "count past the end: vertices", "count past the end: face groups",
    "count past the end: vertex indices",
    "mesh: vertex indices 8-bit", "mesh: vertex indices 16-bit", "mesh: vertex indices 32-bit",
    "mesh: negative 32-bit index",
    "mesh: normal indices 8-bit", "mesh: normal indices 16-bit",
    "mesh: texture-coordinate indices 8-bit", "mesh: texture-coordinate indices 16-bit",
    "mesh: face group mode 0", "mesh: face group mode 1", "mesh: face group mode 2",
    "mesh: face group mode 3", "mesh: group marker not 1 beeps",
    "mesh: normal pass leaves lists of different length, beeps",
    "mesh: stored normals, group without normal indices: no pass",
    "mesh: normal pass meets an index outside the vertex list",
    "mesh: degenerate triangle", "mesh: computed normal with -0", "mesh: computed normal shared",
]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--qrninfo", help="path of the qrninfo command")
    ap.add_argument("--count", type=int, default=400)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", help="keep the generated files in this directory")
    ap.add_argument("--dump", help="print this reader's JSON object for FILE and exit")
    ap.add_argument("--no-physics", action="store_true", help="with --dump: PhysicsWanted false")
    ap.add_argument("--actor", action="store_true", help="with --dump: load into a TGLActor")
    ap.add_argument("--require-coverage", action="store_true",
                    help="fail when the generated files miss one of the paths the check is for")
    args = ap.parse_args()
    # A skeleton may be 1024 bones deep: its report nests twice as deep, and the JSON parser and
    # the comparison recurse once per level.
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))

    if args.dump:
        with open(args.dump, "rb") as f:
            rep = read_file(f.read(), args.dump, not args.no_physics, actor=args.actor)
        if rep is None:
            print("%s holds a material chunk, which this reader does not model"
                  % args.dump, file=sys.stderr)
            return 2
        print(json.dumps(to_plain(rep), indent=1))
        return 0
    if not args.qrninfo:
        ap.error("--qrninfo is required")

    rng = random.Random(args.seed)
    gen = Gen(rng)
    work = args.keep or tempfile.mkdtemp(prefix="qrn_independent_%d_" % os.getpid())
    os.makedirs(work, exist_ok=True)
    stats = {"ok": 0, "failed": 0, "physics": 0, "meshes": 0, "skinned": 0, "skeletons": 0,
             "frames": 0, "animations": 0, "not compared": 0}
    seen = set()
    try:
        for i in range(args.count):
            # Every sixth file carries one of the rare features, in turn.
            gen.force = Gen.FORCEABLE[(i // 6) % len(Gen.FORCEABLE)] if i % 6 == 0 else None
            data = gen.file()
            physics_wanted = rng.random() < 0.8
            path = os.path.join(work, "gen_%d_%04d.qrn" % (args.seed, i))
            with open(path, "wb") as f:
                f.write(data)
            expected = read_file(data, path, physics_wanted, seen, gen.actor)
            if expected is None:  # a corruption made a material chunk
                stats["not compared"] += 1
                if not args.keep:
                    os.remove(path)
                continue
            rc, out, err = run_qrninfo(args.qrninfo, path, physics_wanted, gen.actor)
            problem = None
            try:
                actual = json.loads(out, parse_float=Num)
            except ValueError as e:
                actual, problem = None, ("$", "qrninfo printed no JSON (%s); stderr: %s" % (e, err))
            if problem is None:
                problem = first_difference(expected, actual)
            if problem is None and rc != (0 if expected["ok"] else 1):
                problem = ("exit status", "expected %d, got %d" % (0 if expected["ok"] else 1, rc))
            if problem:
                keep = path[:-len(".qrn")] + "_kept.qrn"
                shutil.copyfile(path, keep)
                print("DISAGREEMENT on file %d (%s%s%s), kept as %s" % (
                    i, path, "" if physics_wanted else ", --no-physics",
                    ", --actor" if gen.actor else "", keep))
                print("  at %s: %s" % problem)
                return 1
            stats["ok" if expected["ok"] else "failed"] += 1
            stats["physics"] += 1 if expected["physicsLoaded"] else 0
            stats["meshes"] += len(expected["meshObjects"])
            stats["skinned"] += sum(m["class"] == "TSkeletonMeshObject"
                                    for m in expected["meshObjects"])
            stats["skeletons"] += 1 if expected["skeleton"]["bones"] else 0
            stats["frames"] += len(expected["skeleton"]["frames"])
            stats["animations"] += len(expected["animations"])
            if not args.keep:
                os.remove(path)
    finally:
        if not args.keep:
            for name in os.listdir(work):
                if not name.endswith("_kept.qrn"):
                    os.remove(os.path.join(work, name))
            if not os.listdir(work):
                os.rmdir(work)
    print("%d files agree: %d loaded, %d failed, %d with a physics chunk read, %d mesh objects"
          " (%d skinned), %d with bones, %d skeleton frames, %d animations;"
          " %d not compared (material chunk)"
          % (stats["ok"] + stats["failed"], stats["ok"], stats["failed"], stats["physics"],
             stats["meshes"], stats["skinned"], stats["skeletons"], stats["frames"],
             stats["animations"], stats["not compared"]))
    missing = [p for p in REQUIRED_PATHS if p not in seen]
    print("paths taken: %d of %d required (%d in all)" % (
        len(REQUIRED_PATHS) - len(missing), len(REQUIRED_PATHS), len(seen)))
    if missing:
        print("paths not taken: " + "; ".join(missing))
        if args.require_coverage:
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
