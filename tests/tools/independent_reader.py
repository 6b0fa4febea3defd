#!/usr/bin/env python3
"""An independent reader of the `qrn` model file, cross-checked against `qrninfo --json`.

The reader below follows the documented format (container, mesh, skeleton, animation and physics
chunks) and was written without looking at the C++ loader, so that a misreading of the format in
either one shows up as a disagreement. It computes the same JSON object that `qrninfo --json FILE`
prints for a `TGLFreeForm` owner, or for a `TGLActor` with `--actor`: meshes (plain, or skinned
after a skeleton: bone bindings and summed smooth normals), the skeleton's bone tree and frames,
the actor's animations, "INF1" text and the physics tables. Materials are not its business: a
file with a "MAL1" chunk is outside it and is not compared (the generator writes none).

"SKL1" is read only before the first "MSL1" chunk (later ones are skipped by their DataSize); a
second one is read too and fails when the first built bones. "ANS1" is read only by an actor
after a skeleton was read, and is skipped otherwise. The skeleton work after the last chunk (the
bones' global matrices in the first frame, the skinned meshes' bone-space copies) changes nothing
that qrninfo prints; without a frame it is skipped, so it never fails a load either way.

Where the format leaves the choice open, it takes the loader's documented decisions: a read that
delivers fewer bytes than asked consumes what is there and fails, and so does a count whose data
would run past the end (inside "PHS1" the physics read returns false instead, and the walk
resumes at the chunk's end by its DataSize, or where the read stopped when that is further; its
blocks are read one after the other, so one past the end leaves the stream after those before
it); skipping by a negative DataSize fails; negative counts in a mesh group fail; a face group
count is checked against 26 bytes per record; a triangle without a usable normal in single
precision contributes (0, 0, 0); a bone tree deeper than 1024 levels fails.

The script also generates random files, valid and corrupted (truncation, byte flips, huge counts,
lying sizes), runs qrninfo on each and compares the two objects, floats as float32 bit patterns.
About half the files are loaded into an actor. Every sixth file carries one rare feature in turn,
and --require-coverage fails the run when the files missed a path the check exists for.

    independent_reader.py --qrninfo PATH [--count N] [--seed S] [--keep DIR] [--require-coverage]
    independent_reader.py --dump FILE [--no-physics] [--actor]   (print this reader's object)

Exit status 0 when every file agrees, 1 on the first disagreement (file and key path printed).
Standard library only.
"""

import argparse
import functools
import json
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from fractions import Fraction

INT32_MIN = -(1 << 31)
INT32_MAX = (1 << 31) - 1
LOAD_FAILURE = "Something wrong in GLFileQRN . (GLFileQRN, line 171)"

# ---------------------------------------------------------------------------------------------
# float32 values and arithmetic
# ---------------------------------------------------------------------------------------------


class F32:
    """A float32 value kept as its bit pattern, so -0 and NaN payloads survive."""

    __slots__ = ("bits",)

    def __init__(self, bits):
        self.bits = bits & 0xFFFFFFFF

    @staticmethod
    def of(x):
        """Round a Python float (double) to the nearest float32."""
        return F32(struct.unpack("<I", struct.pack("<f", round_f32(x)))[0])

    @property
    def value(self):
        return struct.unpack("<f", struct.pack("<I", self.bits))[0]

    def is_nan(self):
        return (self.bits & 0x7F800000) == 0x7F800000 and (self.bits & 0x007FFFFF) != 0

    def __repr__(self):
        return "F32(%r, 0x%08x)" % (self.value, self.bits)


class F32Rows:
    """A list of float32 vectors as bit-pattern tuples, compared with qrninfo's in bulk."""

    __slots__ = ("rows",)

    def __init__(self, rows):
        self.rows = rows


def nan_as_none(bits):
    return None if (bits & 0x7F800000) == 0x7F800000 and (bits & 0x007FFFFF) else bits


def round_f32(x):
    """The float32 nearest to the double x (ties to even), returned as a double.

    One IEEE operation on float32 operands done in double and rounded once to float32 gives the
    correctly rounded float32 result for +, -, *, / and sqrt, so this emulates float arithmetic."""
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def f_sub(a, b):
    return round_f32(a - b)


def f_mul(a, b):
    return round_f32(a * b)


def f_add(a, b):
    return round_f32(a + b)


def face_normal(p1, p2, p3):
    """Unit normal of the triangle, in float32 steps.

    A triangle whose squared cross-product length comes out zero (also when the squares
    underflow), infinite or NaN has no usable direction in single precision; it contributes the
    zero vector, so no NaN or infinity enters a normal list."""
    ux, uy, uz = f_sub(p2[0], p1[0]), f_sub(p2[1], p1[1]), f_sub(p2[2], p1[2])
    vx, vy, vz = f_sub(p3[0], p1[0]), f_sub(p3[1], p1[1]), f_sub(p3[2], p1[2])
    cx = f_sub(f_mul(uy, vz), f_mul(uz, vy))
    cy = f_sub(f_mul(uz, vx), f_mul(ux, vz))
    cz = f_sub(f_mul(ux, vy), f_mul(uy, vx))
    len2 = f_add(f_add(f_mul(cx, cx), f_mul(cy, cy)), f_mul(cz, cz))
    if len2 == 0.0 or math.isinf(len2) or math.isnan(len2):
        return (0.0, 0.0, 0.0)
    inv = round_f32(1.0 / round_f32(math.sqrt(len2)))
    return (f_mul(cx, inv), f_mul(cy, inv), f_mul(cz, inv))


def bits_of(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


# ---------------------------------------------------------------------------------------------
# The reader
# ---------------------------------------------------------------------------------------------


class LoadFailed(Exception):
    """Anything that ends the load: the caller sees only the one failure text."""


class ShortRead(Exception):
    """A read that would deliver fewer bytes than asked."""


class OutOfScope(Exception):
    """The file holds a chunk that this reader does not model (materials)."""


class Stream:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def left(self):
        return max(0, len(self.data) - self.pos)

    def read(self, n):
        if n < 0:
            raise ShortRead()
        if n > self.left():
            # the bytes that are there are consumed, as a stream read does before it fails
            self.pos = max(self.pos, len(self.data))
            raise ShortRead()
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u8(self):
        return self.read(1)[0]

    def i16(self):
        return struct.unpack("<h", self.read(2))[0]

    def i32(self):
        return struct.unpack("<i", self.read(4))[0]

    def string(self):
        n = self.i32()
        if n <= 0:
            return b""
        return self.read(n)

    def float_block(self, rows, width):
        """rows x width float32: (bit-pattern tuples, value tuples), read in one go."""
        raw = self.read(4 * rows * width)
        bits = struct.unpack("<%dI" % (rows * width), raw)
        vals = struct.unpack("<%df" % (rows * width), raw)
        return list(zip(*[iter(bits)] * width)), list(zip(*[iter(vals)] * width))


def latin1(b):
    return b.decode("latin-1")


def index_width(n):
    if n <= 255:
        return 1
    if n <= 65535:
        return 2
    return 4


def read_count(s):
    """A count inside a mesh group: negative counts have no meaning and end the load."""
    n = s.i32()
    if n < 0:
        s.seen.add("mesh: negative count fails")
        raise LoadFailed()
    return n


def past_end(s, nbytes, what):
    """True (and noted) when a block of nbytes would run past the end of the stream."""
    if nbytes > s.left():
        s.seen.add("count past the end: " + what)
        return True
    return False


MAX_SKELETON_DEPTH = 1024  # deepest bone tree the loader builds (roots are level 1)
KEY_SIZE = 24  # a bone key: position and rotation, 3 float32 each


class Bone:
    __slots__ = ("id", "name", "children", "built")

    def __init__(self, bone_id, name, built):
        self.id, self.name, self.children, self.built = bone_id, name, [], built


class Load:
    """One load of a file into a fresh TGLFreeForm (a TGLActor with actor=True), mirroring what
    qrninfo reports."""

    def __init__(self, data, physics_wanted, seen, actor=False):
        self.s = Stream(data)
        self.s.seen = seen
        self.seen = seen  # names of the paths this load took, for the coverage summary
        self.physics_wanted = physics_wanted
        self.actor = actor
        self.skeleton_read = False
        self.bone_count = 0  # ItemCount of the last "SKL1" chunk read
        self.roots = []  # Bone trees
        self.frames = []  # (name, positions, rotations); vectors as float32 bit-pattern tuples
        self.animations = []  # dicts as qrninfo prints them
        self.physics_loaded = False
        self.info_text = b""
        self.beeps = 0
        self.meshes = []  # dicts; vector lists hold float32 bit-pattern tuples
        self.bodys = []
        self.geoms = []
        self.joints = 0
        self.physics_reads = 0
        self.meshes_seen = False

    # -- container -----------------------------------------------------------------------------

    def run(self):
        try:
            self.walk()
            return True
        except ShortRead:
            self.seen.add("short read ends the load")
        except LoadFailed:
            pass
        if self.meshes:
            self.seen.add("mesh objects left by a failed load")
        return False

    def walk(self):
        s, seen = self.s, self.seen
        magic = s.read(8)
        want = b"Quarn3D1"
        for a, b in zip(magic, want):
            if a == b:
                continue
            if not (chr(a).isascii() and chr(a).isalpha() and chr(a).lower() == chr(b).lower()):
                seen.add("magic rejected")
                if a ^ 0x20 == b:
                    seen.add("magic: a non-letter differing in bit 5 rejected")
                raise LoadFailed()
            seen.add("magic in another letter case")
        version = s.read(4)
        s.read(4)  # Reserved
        chunk_count = s.i32()
        if version != b"QRN1":
            seen.add("version rejected")
            raise LoadFailed()
        self.physics_loaded = False
        self.info_text = b""
        if chunk_count <= 0:
            seen.add("chunk count <= 0")
        for _ in range(max(0, chunk_count)):
            tag = s.read(4)
            data_size = s.i32()
            item_count = s.i32()
            header_end = s.pos
            if tag == b"PHS1" and self.physics_wanted and item_count == 1:
                ok = self.read_physics()
                self.physics_loaded = True
                self.physics_reads += 1
                if self.physics_reads == 2:
                    seen.add("physics: second chunk read in one load")
                if not ok:
                    seen.add("physics: resume by DataSize after a failed read")
                    # never back over what the failed read consumed
                    here = self.s.pos
                    self.skip(header_end, data_size)
                    self.s.pos = max(self.s.pos, here)
            elif tag == b"INF1" and item_count == 1:
                if data_size <= 0:
                    seen.add("INF1: DataSize <= 0 gives empty text")
                    self.info_text = b""
                else:
                    if past_end(s, data_size, "INF1 text"):
                        raise LoadFailed()
                    seen.add("INF1: read")
                    self.info_text = s.read(data_size)
            elif tag == b"MAL1":
                raise OutOfScope(tag.decode("latin-1"))
            elif tag == b"SKL1" and not self.meshes_seen:
                self.read_skeleton(item_count)
                if self.skeleton_read:
                    seen.add("SKL1: second chunk read in one load")
                self.bone_count = item_count
                self.skeleton_read = True
            elif tag == b"ANS1" and self.actor and self.skeleton_read:
                if item_count < 0:
                    seen.add("ANS1: negative ItemCount fails")
                    raise LoadFailed()
                for _ in range(item_count):
                    s.read(8)  # not interpreted
                    self.read_animation(s.i32())
            elif tag == b"MSL1":
                self.meshes_seen = True
                if item_count < 0:
                    seen.add("MSL1: negative ItemCount fails")
                    raise LoadFailed()
                for k in range(item_count):
                    if k > 0 and item_count * 16 > s.left() + 16 * k:
                        seen.add("MSL1: more groups than bytes, earlier ones stay")
                    s.read(12)  # mesh header, not interpreted
                    self.read_mesh_group()
            else:
                # PHS1 not wanted, INF1 with another ItemCount, SKL1 after a mesh chunk, ANS1
                # (the owner is no actor), and every unknown tag.
                if tag == b"PHS1":
                    seen.add("PHS1 skipped: " + ("ItemCount not 1" if self.physics_wanted
                                                  else "physics not wanted"))
                elif tag == b"INF1":
                    seen.add("INF1 skipped: ItemCount not 1")
                elif tag == b"SKL1":
                    seen.add("SKL1 after a mesh chunk skipped")
                elif tag == b"ANS1":
                    seen.add("ANS1 skipped: " + ("no skeleton read before it" if self.actor
                                                 else "no actor"))
                elif 0 in tag:
                    seen.add("tag with a zero byte skipped")
                else:
                    seen.add("unknown tag skipped")
                self.skip(header_end, data_size)
        if s.pos < len(s.data):
            seen.add("bytes after the last chunk")
        if self.skeleton_read:
            self.skeleton_work()

    def skeleton_work(self):
        """After the last chunk: the bones' global matrices in the first frame and the bone-space
        copies of the skinned mesh objects. Neither is part of the report, and a skeleton without
        frames has no pose, so the work is skipped; either way it changes nothing qrninfo prints
        and never fails the load."""
        if not any(m["class"] == "TSkeletonMeshObject" for m in self.meshes):
            return
        self.seen.add("skeleton work: skinned meshes posed by the first frame" if self.frames
                      else "skeleton work: no frame, skipped")

    def skip(self, header_end, data_size):
        if data_size < 0:
            self.seen.add("negative DataSize fails")
            raise LoadFailed()
        self.s.pos = header_end + data_size

    # -- skeleton and animation chunks ---------------------------------------------------------

    def read_skeleton(self, bone_count):
        """ReadSkeletonChunk: every bone record is read before the first bone is built; a failure
        while building keeps the bones built so far."""
        s, seen = self.s, self.seen
        if s.u8() >= 2:
            seen.add("SKL1: skeleton type 2 or more fails")
            raise LoadFailed()
        if bone_count < 0:
            seen.add("SKL1: negative bone count fails")
            raise LoadFailed()
        if past_end(s, 8 * bone_count, "bone records"):
            raise ShortRead()
        records = []
        for _ in range(bone_count):
            bone_id, parent_id = s.i16(), s.i16()
            records.append((bone_id, parent_id, latin1(s.string())))
        if self.roots:
            seen.add("SKL1: a second skeleton fails")
            raise LoadFailed()
        if bone_count == 0:
            seen.add("SKL1: no bones")
        depth = {}  # id(Bone) -> level, roots at 1
        for built, (bone_id, parent_id, name) in enumerate(records):
            bone = Bone(bone_id, name, built)
            if parent_id == -1:
                self.roots.append(bone)
                depth[id(bone)] = 1
                continue
            parent = self.first_bone(parent_id)
            if parent is None:
                seen.add("SKL1: parent not found fails")
                if self.roots:
                    seen.add("SKL1: bones built before a failure stay")
                raise LoadFailed()
            if depth[id(parent)] >= MAX_SKELETON_DEPTH:
                seen.add("SKL1: a tree deeper than %d levels fails" % MAX_SKELETON_DEPTH)
                raise LoadFailed()
            parent.children.append(bone)
            depth[id(bone)] = depth[id(parent)] + 1
            if depth[id(bone)] == MAX_SKELETON_DEPTH:
                seen.add("SKL1: %d levels built" % MAX_SKELETON_DEPTH)
        seen.add("SKL1: read")

    def first_bone(self, bone_id):
        """The first bone with this ID in depth-first pre-order, or None; notes when a later bone
        has the same ID."""
        matches = []
        stack = list(reversed(self.roots))
        while stack:
            b = stack.pop()
            if b.id == bone_id:
                matches.append(b)
            stack.extend(reversed(b.children))
        if len(matches) > 1:
            self.seen.add("SKL1: parent ID held by two bones, first in pre-order taken")
            if min(b.built for b in matches) != matches[0].built:
                self.seen.add("SKL1: first in pre-order is not the first built")
        return matches[0] if matches else None

    def read_animation(self, frame_count):
        """ReadAnimation for an actor: one animation body after its header."""
        s, seen = self.s, self.seen
        if s.u8() != 1:
            seen.add("ANS1: animation type not 1 fails")
            if self.animations:
                seen.add("ANS1: animations read before a failure stay")
            raise LoadFailed()
        s.read(5)  # ExtraData
        name = latin1(s.string())
        n = frame_count * self.bone_count
        if not INT32_MIN <= n <= INT32_MAX:
            seen.add("ANS1: key count overflows")
            raise LoadFailed()
        if n < 0:
            seen.add("ANS1: negative key count fails")
            raise LoadFailed()
        if n == 0:
            seen.add("ANS1: animation without keys beeps")
            self.beeps += 1
            return
        if n * KEY_SIZE > INT32_MAX:
            seen.add("ANS1: key bytes overflow")
            raise LoadFailed()
        if past_end(s, n * KEY_SIZE, "animation keys"):
            raise ShortRead()
        keys = s.float_block(2 * n, 3)[0]  # position, rotation, position, ...
        first = len(self.frames)
        if first > 0:
            seen.add("ANS1: frames numbered on across animations")
        bc = self.bone_count
        for f in range(frame_count):
            frame_keys = keys[2 * f * bc:2 * (f + 1) * bc]
            self.frames.append(("a%d" % (first + f), frame_keys[0::2], frame_keys[1::2]))
        self.animations.append({"name": name, "reference": "aarSkeleton", "startFrame": first,
                                "endFrame": len(self.frames) - 1})
        seen.add("ANS1: animation read")

    # -- mesh group ----------------------------------------------------------------------------

    def read_mesh_group(self):
        s, seen = self.s, self.seen
        name = s.string()
        s.u8()  # ReservedByte
        # Vector lists hold float32 bit patterns; vertex values are kept for the normal pass.
        skinned = self.skeleton_read
        mo = {"name": latin1(name), "mode": 0, "visible": True, "vertices": [], "normals": [],
              "texCoords": [], "faceGroups": [], "vertexValues": [], "boneBindings": [],
              "class": "TSkeletonMeshObject" if skinned else "TMeshObject"}
        if skinned:
            seen.add("mesh: skinned mesh group")
        self.meshes.append(mo)
        mo["mode"] = s.u8()
        mo["visible"] = s.u8() != 0

        vertex_count = read_count(s)
        if past_end(s, vertex_count * 12, "vertices"):
            raise ShortRead()
        mo["vertices"], mo["vertexValues"] = s.float_block(vertex_count, 3)

        normal_count = read_count(s)
        if past_end(s, normal_count * 12, "normals"):
            raise ShortRead()
        if skinned:
            # The stored normals are passed over; each vertex gets a sum of face normals, kept
            # as float values while the face groups add to it.
            s.pos += normal_count * 12
            if normal_count > 0:
                seen.add("mesh: skinned, stored normals passed over")
            mo["normals"] = [[0.0, 0.0, 0.0] for _ in range(vertex_count)]
        else:
            mo["normals"] = s.float_block(normal_count, 3)[0]

        tex_count = read_count(s)
        if past_end(s, tex_count * 8, "texture coordinates"):
            raise ShortRead()
        mo["texCoords"] = [(a, b, 0) for (a, b) in s.float_block(tex_count, 2)[0]]

        bone_index_count = read_count(s)
        # 8-bit bone indices up to 254 bones, 16-bit from 255. A plain mesh (no skeleton read,
        # so the bone count is 0) passes over them.
        bone_width = 1 if self.bone_count <= 254 else 2
        if past_end(s, bone_index_count * bone_width, "bone indices"):
            raise ShortRead()
        raw = s.read(bone_index_count * bone_width)
        if skinned and bone_index_count > 0:
            entries = struct.unpack("<%d%s" % (bone_index_count, "B" if bone_width == 1 else "H"),
                                    raw)
            if bone_width == 2:
                seen.add("mesh: bone indices 16-bit")
            for e in entries:
                if 0 <= e <= self.bone_count - 1:
                    mo["boneBindings"].append([e, F32.of(1.0)])
                else:
                    seen.add("mesh: bone index outside the skeleton binds bone 0")
                    mo["boneBindings"].append([0, F32.of(1.0)])

        s.i32()  # ReservedInt
        group_count = read_count(s)
        if past_end(s, group_count * 26, "face groups"):
            raise ShortRead()

        normal_index_of = None  # bit pattern -> first index, built on the first normal pass
        for _g in range(group_count):
            marker = s.i32()
            if marker != 1:
                seen.add("mesh: group marker not 1 beeps")
                self.beeps += 1
            fg = {"mode": 0, "materialName": "", "vertexIndices": [], "normalIndices": [],
                  "texCoordIndices": []}
            mo["faceGroups"].append(fg)
            fg["mode"] = s.u8()
            if fg["mode"] <= 3:
                seen.add("mesh: face group mode %d" % fg["mode"])
            s.string()  # GroupName
            s.u8()  # GroupFlag
            fg["materialName"] = latin1(s.string())
            vic = read_count(s)
            fg["vertexIndices"] = self.read_indices(vic, vertex_count, "vertex")
            nic = read_count(s)
            fg["normalIndices"] = self.read_indices(nic, normal_count, "normal")
            if skinned:
                self.smooth_normal_pass(mo, fg)
                if len(fg["vertexIndices"]) != len(fg["normalIndices"]):
                    seen.add("mesh: skinned, lists of different length beep")
                    self.beeps += 1
            elif nic == 0 and normal_count == 0:
                if normal_index_of is None:
                    normal_index_of = {}
                    for i, nv in enumerate(mo["normals"]):
                        normal_index_of.setdefault(nv, i)
                self.plain_normal_pass(mo, fg, normal_index_of)
                if len(fg["vertexIndices"]) != len(fg["normalIndices"]):
                    seen.add("mesh: normal pass leaves lists of different length, beeps")
                    self.beeps += 1
            elif nic == 0 and vic > 0:
                seen.add("mesh: stored normals, group without normal indices: no pass")
            tic = read_count(s)
            fg["texCoordIndices"] = self.read_indices(tic, tex_count, "texture-coordinate")

    def read_indices(self, count, element_count, kind):
        s = self.s
        w = index_width(element_count)
        if past_end(s, count * w, kind + " indices"):
            raise ShortRead()
        raw = s.read(count * w)
        fmt = {1: "<B", 2: "<H", 4: "<i"}[w]
        values = [x for (x,) in struct.iter_unpack(fmt, raw)]
        if values:
            self.seen.add("mesh: %s indices %d-bit" % (kind, 8 * w))
            if w == 4 and min(values) < 0:
                self.seen.add("mesh: negative 32-bit index")
        return values

    def smooth_normal_pass(self, mo, fg):
        """A skinned mesh's normals: each triangle's unit normal added to its three vertices'
        entries, which are not normalised; the normal indices become the vertex indices."""
        verts, normals = mo["vertexValues"], mo["normals"]
        vi = fg["vertexIndices"]
        fg["normalIndices"] = []
        for t in range(len(vi) // 3):
            a, b, c = vi[3 * t], vi[3 * t + 1], vi[3 * t + 2]
            for x in (a, b, c):
                if not 0 <= x < len(verts):
                    self.seen.add("mesh: skinned normal pass meets an index outside the vertices")
                    raise LoadFailed()
            nrm = face_normal(verts[a], verts[b], verts[c])
            for x in (a, b, c):
                entry = normals[x]
                if entry != [0.0, 0.0, 0.0] and nrm != (0.0, 0.0, 0.0):
                    self.seen.add("mesh: skinned normals summed at a shared vertex")
                for k in range(3):
                    entry[k] = f_add(entry[k], nrm[k])
            fg["normalIndices"].extend((a, b, c))

    def plain_normal_pass(self, mo, fg, index_of):
        verts = mo["vertexValues"]
        vi = fg["vertexIndices"]
        for t in range(len(vi) // 3):
            a, b, c = vi[3 * t], vi[3 * t + 1], vi[3 * t + 2]
            for x in (a, b, c):
                if not 0 <= x < len(verts):
                    self.seen.add("mesh: normal pass meets an index outside the vertex list")
                    raise LoadFailed()  # list index out of bounds
            nrm = face_normal(verts[a], verts[b], verts[c])
            key = tuple(bits_of(x) for x in nrm)
            if key == (0, 0, 0):
                self.seen.add("mesh: degenerate triangle")
            elif any(k == 0x80000000 for k in key):
                self.seen.add("mesh: computed normal with -0")
            idx = index_of.get(key)
            if idx is None:
                idx = len(mo["normals"])
                mo["normals"].append(key)
                index_of[key] = idx
            else:
                self.seen.add("mesh: computed normal shared")
            fg["normalIndices"].extend((idx, idx, idx))

    # -- physics chunk -------------------------------------------------------------------------

    def read_physics(self):
        """ReadPhysicsChunk: True when read and converted; False leaves the tables as they were,
        except for a failure during the conversion, which keeps what it stored."""
        s, seen = self.s, self.seen
        try:
            if s.u8() != 1:
                seen.add("physics false: version byte not 1")
                return False
            body_names_len, geom_names_len, link_total, body_count, geom_count, joint_count = \
                struct.unpack("<6i", s.read(24))
        except ShortRead:
            seen.add("physics false: short header")
            return False
        if min(link_total, body_count, geom_count, joint_count) < 0:
            seen.add("physics false: negative count")
            return False
        sizes = [max(0, body_names_len), max(0, geom_names_len), 4 * link_total,
                 57 * body_count, 69 * geom_count, 101 * joint_count]
        # The blocks are read one after the other: one that runs past the end fails the read
        # and leaves the stream after the blocks before it.
        blocks = []
        for i, size in enumerate(sizes):
            if past_end(s, size, "physics data"):
                seen.add("physics false: data past the end")
                if i > 0 and sum(sizes[:i]) > 0:
                    seen.add("physics false: blocks before the one past the end consumed")
                return False
            blocks.append(s.read(size))
        body_names, geom_names, raw_links, bodies, geoms, _joints = blocks  # joints: only counted
        links = list(struct.unpack("<%di" % link_total, raw_links))
        ok = self.convert_physics(body_names, geom_names, links, bodies, geoms,
                                  body_count, geom_count, joint_count)
        seen.add("physics: read" if ok else "physics false: link index overflow")
        return ok

    def convert_physics(self, body_names, geom_names, links, bodies, geoms,
                        body_count, geom_count, joint_count):
        seen = self.seen
        self.bodys = [{"name": "", "position": (0.0,) * 3, "size": (0.0,) * 3,
                       "orientation": (0.0,) * 4, "mass": 0.0} for _ in range(body_count)]
        self.geoms = [{"name": "", "geomType": 0, "bodyIndex": 0, "size": (0.0,) * 3,
                       "meshLinks": []} for _ in range(geom_count)]
        self.joints = joint_count
        bnames = split_lines(body_names, seen)
        gnames = split_lines(geom_names, seen)
        if len(bnames) < body_count or len(gnames) < geom_count:
            seen.add("physics: fewer names than records")
        if len(bnames) > body_count or len(gnames) > geom_count:
            seen.add("physics: more names than records")
        for i in range(body_count):
            r = bodies[57 * i:57 * (i + 1)]
            f = struct.unpack_from("<3f3f4f", r, 1)
            b = self.bodys[i]
            b["position"], b["size"], b["orientation"] = f[0:3], f[3:6], f[6:10]
            b["mass"] = struct.unpack_from("<f", r, 49)[0]
            b["name"] = latin1(bnames[i]) if i < len(bnames) else ""
        for i in range(geom_count):
            r = geoms[69 * i:69 * (i + 1)]
            g = self.geoms[i]
            g["geomType"] = r[0]
            g["bodyIndex"] = struct.unpack_from("<i", r, 1)[0]
            g["size"] = struct.unpack_from("<3f", r, 17)
            g["name"] = latin1(gnames[i]) if i < len(gnames) else ""
            first, count = struct.unpack_from("<2i", r, 57)
            if count <= 0:
                seen.add("physics: MeshLinkCount <= 0")
                continue
            last = first + count - 1  # the last k = first + n the loop forms
            lo, hi = max(first, 0), min(last, len(links) - 1)
            g["meshLinks"] = links[lo:hi + 1] if lo <= hi else []
            if first < 0 and g["meshLinks"]:
                seen.add("physics: negative MeshLinkFirst, later entries taken")
            if last >= len(links) and g["meshLinks"]:
                seen.add("physics: link range clipped at the list's end")
            if last > INT32_MAX:
                return False  # first + n overflows once the valid entries are taken
        return True

    # -- report --------------------------------------------------------------------------------

    def report(self, file_name, ok):
        def vec(v):
            return [F32.of(x) for x in v]

        def bones(lst):
            return [{"id": b.id, "name": b.name, "children": bones(b.children)} for b in lst]

        meshes = []
        for m in self.meshes:
            normals = m["normals"]
            if m["class"] == "TSkeletonMeshObject":
                normals = [tuple(bits_of(x) for x in v) for v in normals]
            meshes.append({
                "name": m["name"], "class": m["class"], "mode": m["mode"],
                "visible": m["visible"],
                "vertices": F32Rows(m["vertices"]),
                "normals": F32Rows(normals),
                "texCoords": F32Rows(m["texCoords"]),
                "boneBindings": m["boneBindings"],
                "faceGroups": [dict(fg) for fg in m["faceGroups"]],
            })
        return {
            "file": file_name,
            "ok": ok,
            "error": None if ok else LOAD_FAILURE,
            "beeps": self.beeps,
            "physicsLoaded": self.physics_loaded,
            "infoText": latin1(self.info_text),
            "meshObjects": meshes,
            "materials": [],
            "skeleton": {"bones": bones(self.roots),
                         "frames": [{"name": nm, "positions": F32Rows(pos),
                                     "rotations": F32Rows(rot)} for nm, pos, rot in self.frames]},
            "animations": [dict(a) for a in self.animations],
            "bodys": [{"name": b["name"], "position": vec(b["position"]), "size": vec(b["size"]),
                       "orientation": vec(b["orientation"]), "mass": F32.of(b["mass"])}
                      for b in self.bodys],
            "geoms": [{"name": g["name"], "geomType": g["geomType"], "bodyIndex": g["bodyIndex"],
                       "size": vec(g["size"]), "meshLinks": list(g["meshLinks"])}
                      for g in self.geoms],
            "joints": self.joints,
        }


def split_lines(text, seen):
    """Lines of a names text: CR, LF or CR LF end a line, a zero byte ends the text, and a final
    break opens no extra line."""
    z = text.find(b"\0")
    if z >= 0:
        seen.add("names: zero byte ends the text")
        text = text[:z]
    lines, start, i, n = [], 0, 0, len(text)
    while i < n:
        c = text[i]
        if c in (13, 10):
            lines.append(text[start:i])
            if c == 13 and i + 1 < n and text[i + 1] == 10:
                seen.add("names: CR LF")
                i += 1
            else:
                seen.add("names: CR" if c == 13 else "names: LF")
            start = i + 1
        i += 1
    if start < n:
        lines.append(text[start:])
    elif n > 0:
        seen.add("names: final break")
    return lines


def read_file(data, file_name, physics_wanted, seen=None, actor=False):
    """The object qrninfo should print (with --actor when actor is true), or None for a file
    outside this reader."""
    load = Load(data, physics_wanted, set() if seen is None else seen, actor)
    try:
        ok = load.run()
    except OutOfScope:
        return None
    return load.report(file_name, ok)


# ---------------------------------------------------------------------------------------------
# Comparison with qrninfo's JSON
# ---------------------------------------------------------------------------------------------


class Num:
    """A JSON number with a fraction or exponent, kept as its text."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return self.text


@functools.lru_cache(maxsize=65536)
def decimal_to_f32_bits(text):
    """The float32 nearest to the decimal text (ties to even), as its bit pattern."""
    d = float(text)
    f = round_f32(d)
    if f == d or math.isinf(d):
        return bits_of(f)
    # Rounding the nearest double once more can only go wrong when that double sits exactly
    # half-way between two float32s; then decide on the exact decimal value.
    b = bits_of(f)
    other = struct.unpack("<f", struct.pack("<I", b + 1 if abs(d) > abs(f) else b - 1))[0]
    if (f + other) / 2 != d:
        return b
    return exact_decimal_to_f32_bits(text)


def exact_decimal_to_f32_bits(text):
    neg = text.startswith("-")
    fr = Fraction(text.lstrip("-"))
    if fr == 0:
        return 0x80000000 if neg else 0
    d = float(fr)
    guess = bits_of(round_f32(d)) & 0x7FFFFFFF
    best = None
    for cand in (guess - 1, guess, guess + 1):
        if cand < 0 or cand >= 0x7F800000:
            continue
        exact = Fraction(struct.unpack("<f", struct.pack("<I", cand))[0])
        dist = abs(exact - fr)
        if best is None or dist < best[0] or (dist == best[0] and cand % 2 == 0):
            best = (dist, cand)
    if best is None:  # beyond the largest float32
        return (0x80000000 if neg else 0) | 0x7F800000
    return best[1] | (0x80000000 if neg else 0)


def actual_f32(a):
    """Bit pattern of a float printed by qrninfo, None for NaN, or raises ValueError."""
    if isinstance(a, Num):
        return decimal_to_f32_bits(a.text)
    if a == "NaN":
        return None
    if a == "Infinity":
        return 0x7F800000
    if a == "-Infinity":
        return 0xFF800000
    raise ValueError("not a float32: %r" % (a,))


def first_difference(exp, act, path="$"):
    """Path and description of the first difference, or None."""
    if isinstance(exp, F32Rows):
        if isinstance(act, list) and all(isinstance(r, list) for r in act):
            try:
                got = [tuple(actual_f32(x) for x in r) for r in act]
                if got == [tuple(nan_as_none(b) for b in r) for r in exp.rows]:
                    return None
            except ValueError:
                pass
        exp = [[F32(b) for b in r] for r in exp.rows]  # locate the difference one by one
    if isinstance(exp, F32):
        try:
            bits = actual_f32(act)
        except ValueError as e:
            return path, str(e)
        if exp.is_nan():
            return None if bits is None else (path, "expected NaN, got %r" % (act,))
        if bits != exp.bits:
            return path, "expected %r (0x%08x), got %r" % (exp.value, exp.bits, act)
        return None
    if isinstance(exp, dict):
        if not isinstance(act, dict):
            return path, "expected an object, got %r" % (act,)
        for k in exp:
            if k not in act:
                return path, "missing key %r" % k
            d = first_difference(exp[k], act[k], "%s.%s" % (path, k))
            if d:
                return d
        extra = [k for k in act if k not in exp]
        if extra:
            return path, "unexpected keys %r" % extra
        return None
    if isinstance(exp, (list, tuple)):
        if not isinstance(act, list):
            return path, "expected an array, got %r" % (act,)
        for i, (e, a) in enumerate(zip(exp, act)):
            d = first_difference(e, a, "%s[%d]" % (path, i))
            if d:
                return d
        if len(exp) != len(act):
            return path, "expected %d entries, got %d" % (len(exp), len(act))
        return None
    if type(exp) is not type(act) or exp != act:
        return path, "expected %r, got %r" % (exp, act)
    return None


def run_qrninfo(qrninfo, path, physics_wanted, actor):
    cmd = ([qrninfo, "--json"] + ([] if physics_wanted else ["--no-physics"])
           + (["--actor"] if actor else []) + [path])
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8", "replace")


def to_plain(x):
    """The reader's object as printable JSON (floats as numbers or the special strings)."""
    if isinstance(x, F32):
        v = x.value
        if math.isnan(v):
            return "NaN"
        if math.isinf(v):
            return "Infinity" if v > 0 else "-Infinity"
        return v
    if isinstance(x, F32Rows):
        return [[to_plain(F32(b)) for b in r] for r in x.rows]
    if isinstance(x, dict):
        return {k: to_plain(v) for k, v in x.items()}
    if isinstance(x, (list, tuple)):
        return [to_plain(v) for v in x]
    return x


# ---------------------------------------------------------------------------------------------
# Generator of random files
# ---------------------------------------------------------------------------------------------


class Writer:
    """Little-endian bytes, remembering where count and length fields stand."""

    def __init__(self):
        self.buf = bytearray()
        self.count_fields = []

    def u8(self, v):
        self.buf.append(v & 0xFF)

    def i32(self, v, count=False):
        if count:
            self.count_fields.append(len(self.buf))
        self.buf += struct.pack("<I", v & 0xFFFFFFFF)

    def f32bits(self, bits):
        self.buf += struct.pack("<I", bits & 0xFFFFFFFF)

    def raw(self, b):
        self.buf += b

    def string(self, b, length=None):
        self.i32(len(b) if length is None else length, count=True)
        if length is None or length > 0:
            self.raw(b)

    def chunk(self, tag, item_count, body, data_size=None):
        """A chunk header and data; body is a Writer whose count fields move along."""
        self.raw(tag)
        self.i32(len(body.buf) if data_size is None else data_size, count=True)
        self.i32(item_count, count=True)
        base = len(self.buf)
        self.count_fields += [base + o for o in body.count_fields]
        self.raw(bytes(body.buf))


SPECIAL_FLOATS = [0x7FC00000, 0xFFC00000, 0x7F800001, 0x7F800000, 0xFF800000, 0x00000001,
                  0x80000001, 0x007FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x80000000, 0x00000000]


class Gen:
    """Random files. Most decisions are random; `force` names one rare feature that the next file
    must carry (taken by the first place that can), so that every run covers it."""

    FORCEABLE = ["wide32", "groups_past_end", "indices_past_end", "more_mesh_groups", "cut_phs1",
                 "negative_mesh_count", "digit_case_magic", "skeleton_limits", "wide_bones",
                 "animation_fault", "second_skeleton"]
    # Forced features of a skinned model: the file starts with a skeleton, then meshes and
    # animations, and is loaded into an actor.
    SKINNED = ("skeleton_limits", "wide_bones", "animation_fault", "second_skeleton")

    def __init__(self, rng):
        self.r = rng
        self.force = None
        self.wide_vertices = False
        self.skeleton_limits = 0  # which limit the next forced skeleton tests
        self.animation_faults = 0  # which fault the next forced animation chunk carries
        self.second_with_bones = False
        self.actor = False
        self.bone_count = 0
        self.meshes_written = False

    def chance(self, p):
        return self.r.random() < p

    def forced(self, name):
        if self.force == name:
            self.force = None
            return True
        return False

    def text(self, lo=0, hi=8):
        r = self.r
        n = r.randint(lo, hi)
        pick = r.random()
        if pick < 0.6:
            return bytes(r.choice(b"abcXYZ_ 019") for _ in range(n))
        return bytes(r.randrange(256) for _ in range(n))

    def float_bits(self, scale):
        r = self.r
        p = r.random()
        if p < 0.55:
            return bits_of(round_f32(r.choice([0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 3.0]) * scale))
        if p < 0.85:
            return bits_of(round_f32(r.uniform(-10, 10) * scale))
        if p < 0.95:
            return r.choice(SPECIAL_FLOATS)
        return r.getrandbits(32)

    def float_block(self, w, count, scale):
        """count random floats; a large block repeats a pool of them, to stay quick."""
        if count <= 1000:
            vals = [self.float_bits(scale) for _ in range(count)]
        else:
            pool = [self.float_bits(scale) for _ in range(331)]
            vals = [pool[(i * 7 + i // 331) % 331] for i in range(count)]
        w.raw(struct.pack("<%dI" % count, *vals))

    def scale(self):
        return self.r.choice([1.0, 1.0, 1.0, 1.0, 1e-20, 1e-19, 1e19, 1e20, 0.1])

    def element_count(self, zero_bias):
        r = self.r
        if self.chance(zero_bias):
            return 0
        p = r.random()
        if p < 0.88:
            return r.randint(1, 12)
        if p < 0.997:
            return r.choice([254, 255, 256, 257, 300])
        return r.choice([65535, 65536])

    def indices(self, w, count, n, valid=0.97):
        r = self.r
        width = index_width(n)
        if width == 4:
            valid = min(valid, 0.9)  # signed 32-bit indices: negative ones must read back signed
        vals = []
        for _ in range(count):
            if n > 0 and self.chance(valid):
                vals.append(r.randrange(min(n, 40)) if self.chance(0.7) else r.randrange(n))
            elif width == 1:
                vals.append(r.randrange(256))
            elif width == 2:
                vals.append(r.randrange(65536))
            else:
                vals.append(r.choice([-1, INT32_MIN, INT32_MAX, n, n + 5, r.randrange(-100, 100)]))
        fmt = {1: "<B", 2: "<H", 4: "<i"}[width]
        for v in vals:
            w.raw(struct.pack(fmt, v))

    def mesh_group(self):
        r, w = self.r, Writer()
        if self.chance(0.05):
            w.i32(r.choice([0, -1, -7]), count=True)
        else:
            w.string(self.text())
        w.u8(r.randrange(256))
        w.u8(r.choice([0, 1, 2, 2, 2, r.randrange(256)]))
        w.u8(r.choice([1, 1, 1, 0, r.randrange(256)]))
        nv = self.element_count(0.05)
        nn = r.choice([0, 0, nv, self.element_count(0.3)])
        nt = r.choice([0, nv, self.element_count(0.3)])
        wide = self.forced("wide32")
        if wide:  # vertex and texture-coordinate indices in turn become signed 32-bit
            self.wide_vertices = not self.wide_vertices
            if self.wide_vertices:
                nv = nn = 65536
            else:
                nt = 65536
        # One of the group's eight counts may be negative (a count has no negative meaning).
        neg_at = r.randrange(8) if self.forced("negative_mesh_count") or self.chance(0.01) else -1
        written = [0]

        def put_count(v):
            bad = written[0] == neg_at
            w.i32(r.choice([-1, -3, INT32_MIN]) if bad else v, count=True)
            written[0] += 1

        scale = self.scale()
        put_count(nv)
        if self.chance(0.5):  # grid points: many equal and -0 normals, exact degenerates
            pool = [bits_of(round_f32(x * scale)) for x in (0.0, -0.0, 1.0, -1.0, 2.0)]
            w.raw(struct.pack("<%dI" % (3 * nv), *(r.choice(pool) for _ in range(3 * nv))))
        else:
            self.float_block(w, 3 * nv, scale)
        put_count(nn)
        self.float_block(w, 3 * nn, 1.0)
        put_count(nt)
        self.float_block(w, 2 * nt, 1.0)
        nb = r.choice([0, 0, nv, nv, r.randint(0, 5)])
        put_count(nb)
        bc = self.bone_count  # of the skeleton the loader will have read, 0 without one
        if bc <= 254:
            w.raw(bytes(r.randrange(bc) if bc > 0 and self.chance(0.9) else r.randrange(256)
                        for _ in range(nb)))
        else:
            w.raw(struct.pack("<%dH" % nb, *((r.randrange(bc) if self.chance(0.9)
                                              else r.choice([bc, bc + 1, 65535])) & 0xFFFF
                                             for _ in range(nb))))
        w.i32(r.getrandbits(32))
        groups = r.choice([1, 2] if wide or neg_at >= 5 else [0, 1, 1, 2, 3])
        if self.forced("groups_past_end"):
            w.i32(r.choice([1 << 20, 1 << 26, INT32_MAX]), count=True)
            written[0] += 1
        else:
            put_count(groups)
        for _ in range(groups):
            w.i32(1 if self.chance(0.85) else r.choice([0, 2, -1, 7]))
            w.u8(r.choice([0, 1, 2, 3, r.randrange(256)]))
            w.string(self.text(0, 5), length=None if self.chance(0.9) else r.choice([0, -3]))
            w.u8(r.randrange(256))
            w.string(self.text(0, 6), length=None if self.chance(0.9) else r.choice([0, -3]))
            vic = r.choice([0, 3, 6, 9, 12, 30, 7, 3 * r.randint(1, 20)])
            if self.chance(0.02) or self.forced("indices_past_end"):
                # a count that claims more indices than the file holds
                w.i32(r.choice([1 << 20, INT32_MAX, 1 << 30]), count=True)
                written[0] += 1
            else:
                put_count(vic)
            self.indices(w, vic, nv, valid=0.995)
            if nn == 0:
                nic = vic if self.chance(0.1) else 0
            else:
                nic = r.choice([vic, vic, 0, r.randint(0, 5)])
            put_count(nic)
            self.indices(w, nic, nn)
            tic = r.randint(4, 12) if wide else r.choice([0, vic, r.randint(0, 5)])
            put_count(tic)
            self.indices(w, tic, nt, valid=0.5 if wide else 0.97)
        return w

    def msl1(self, out):
        r = self.r
        self.meshes_written = True
        w = Writer()
        n = r.choice([0, 1, 1, 1, 2, 3])
        for _ in range(n):
            w.raw(bytes(r.randrange(256) for _ in range(12)))
            g = self.mesh_group()
            base = len(w.buf)
            w.count_fields += [base + o for o in g.count_fields]
            w.raw(bytes(g.buf))
        size = None if self.chance(0.8) else r.randint(-20, len(w.buf) + 20)
        p = r.random()
        if p < 0.015:
            n = r.choice([-1, INT32_MIN])
        elif p < 0.08 or self.forced("more_mesh_groups"):
            n = r.choice([n + 1, n + 2, INT32_MAX, 1 << 28])  # more groups than the chunk holds
        out.chunk(b"MSL1", n, w, size)

    def skl1(self, out):
        """A skeleton chunk. Before every mesh chunk it is read, and its bone count is the one
        the later mesh groups and animations are written for."""
        r = self.r
        read = not self.meshes_written
        clean = self.force in self.SKINNED  # a forced file needs its skeleton to load
        w = Writer()
        w.u8(r.choice([0, 1]) if clean or self.chance(0.96) else r.choice([2, 3, 255]))
        bones = []
        limit = -1
        if read and self.forced("skeleton_limits"):
            # in turn: a chain of 1024 levels loads, one of 1025 fails, and a bone count far
            # beyond the file or a negative one fails before any bone is built
            limit = self.skeleton_limits % 4
            self.skeleton_limits += 1
            bones = [(i, i - 1) for i in range(1025 if limit == 1 else 1024 if limit == 0 else 3)]
        elif read and self.forced("wide_bones"):
            bones = [(i, -1 if i == 0 else r.randrange(i)) for i in range(r.choice([255, 256]))]
        else:
            n = r.choice([0, 1, 2, 3, 3, 4, 5, 6, 8, 12])
            if clean:
                n = max(n, 3 if self.force == "animation_fault" else 1)
            for i in range(n):
                if clean or self.chance(0.9):
                    bone_id = i if self.chance(0.9) else r.randrange(max(1, i))  # a duplicate
                else:
                    bone_id = r.choice([-1, -32768, 32767, n, r.randrange(-5, 40)])
                if i == 0 or self.chance(0.15):
                    parent = -1
                elif clean or self.chance(0.97):
                    parent = r.choice(bones)[0]
                else:
                    parent = r.choice([i, n + 3, -2, 32767, r.randrange(-40, 40)])
                bones.append((bone_id, parent))
            if bones and self.chance(0.2):
                # The ID d is built first under a later root, then again under the first root,
                # which comes first in pre-order: a child of d belongs to the second one.
                d = r.choice([7, 100, -5])
                bones += [(30000, -1), (d, 30000), (d, bones[0][0]), (r.randrange(n + 1), d)]
        for bone_id, parent in bones:
            w.raw(struct.pack("<hh", bone_id, parent))
            w.string(self.text(0, 6), length=None if self.chance(0.95) else r.choice([0, -2]))
        count = len(bones)
        if limit == 2:
            count = r.choice([1 << 20, 1 << 28, INT32_MAX])
        elif limit == 3:
            count = r.choice([-1, -3, INT32_MIN])
        if not clean and self.chance(0.06):
            count = r.choice([count + 1, max(0, count - 1), -1, INT32_MIN, INT32_MAX])
        size = None if self.chance(0.85) else r.choice([0, -1, len(w.buf) + 4,
                                                        r.randint(0, len(w.buf))])
        out.chunk(b"SKL1", count, w, size)
        if read:
            self.bone_count = count

    def ans1(self, out):
        """An animation chunk, its keys sized for the bone count of the skeleton read before."""
        r = self.r
        bc = max(0, self.bone_count)
        # A forced fault comes in the last of at least two animations, in turn: a key count
        # that overflows, a negative one, keys running past the end, a wrong animation type;
        # or the chunk has a negative ItemCount.
        fault = -1
        if bc > 1 and self.forced("animation_fault"):
            fault = self.animation_faults % 5
            self.animation_faults += 1
        w = Writer()
        n = r.choice([0, 1, 1, 2, 2, 3])
        if fault >= 0:
            n = max(n, 2)
        for k in range(n):
            last_faulty = fault >= 0 and k == n - 1
            w.raw(bytes(r.randrange(256) for _ in range(8)))
            fc = r.choice([1, 1, 2, 3, 4] if fault >= 0 else [0, 1, 1, 2, 3, 4])
            if last_faulty and fault == 0:
                fc = r.choice([INT32_MAX // bc + 1, INT32_MAX, -(INT32_MAX // bc) - 2, INT32_MIN])
            elif last_faulty and fault == 1:
                fc = r.choice([-1, -3, -(INT32_MAX // bc)])
            elif last_faulty and fault == 2:
                fc = r.choice([1 << 16, 1 << 24]) // bc  # far more keys than the file holds
            elif self.chance(0.03) and fault < 0:
                fc = r.choice([-1, -3, INT32_MIN])
            w.i32(fc, count=True)
            if last_faulty and fault == 3:
                w.u8(r.choice([0, 2, 255]))
            else:
                w.u8(1 if fault >= 0 or self.chance(0.95) else r.choice([0, 2, 255]))
            w.raw(bytes(r.randrange(256) for _ in range(5)))
            w.string(self.text(0, 8), length=None if self.chance(0.95) else r.choice([0, -1]))
            keys = fc * bc
            if 0 < keys <= 20000:
                if fault < 0 and self.chance(0.03):
                    self.float_block(w, 6 * keys - r.randint(1, 6), 1.0)  # short: past the end
                else:
                    self.float_block(w, 6 * keys, 1.0)
        count = n
        if fault == 4:
            count = r.choice([-1, -2, INT32_MIN])
        elif fault < 0 and self.chance(0.05):
            count = r.choice([n + 1, -1, INT32_MIN, 0])
        size = None if self.chance(0.85) else r.choice([0, -1, len(w.buf) + 7,
                                                        r.randint(0, len(w.buf))])
        out.chunk(b"ANS1", count, w, size)

    def names_text(self, count):
        r = self.r
        names = [self.text(0, 5).replace(b"\r", b"").replace(b"\n", b"").replace(b"\0", b"")
                 for _ in range(count + r.choice([0, 0, -1, 1, -2]))]
        seps = [b"\r", b"\n", b"\r\n", b"\n\r"]
        t = b""
        for i, nm in enumerate(names):
            t += nm
            if i + 1 < len(names) or self.chance(0.4):
                t += r.choice(seps) if self.chance(0.7) else seps[2]
        if self.chance(0.15):
            pos = r.randint(0, len(t))
            t = t[:pos] + b"\0" + self.text(0, 6) + t[pos:]
        return t

    def phs1(self, out):
        r = self.r
        w = Writer()
        bc, gc, jc = r.randint(0, 5), r.randint(0, 5), r.randint(0, 3)
        lt = r.choice([0, 1, 4, 8])
        bn, gn = self.names_text(bc), self.names_text(gc)
        w.u8(1 if self.chance(0.92) else r.choice([0, 2, 255]))
        bnl = len(bn) if self.chance(0.9) else r.choice([0, -1, len(bn) - 1])
        gnl = len(gn) if self.chance(0.9) else r.choice([0, -5, len(gn) + 1])
        counts = [lt, bc, gc, jc]
        if self.chance(0.08):
            counts[r.randrange(4)] = r.choice([-1, INT32_MIN, -100])
        w.i32(bnl, count=True)
        w.i32(gnl, count=True)
        for c in counts:
            w.i32(c, count=True)
        w.raw(bn[:max(0, bnl)] if bnl <= len(bn) else bn + b"x" * (bnl - len(bn)))
        w.raw(gn[:max(0, gnl)] if gnl <= len(gn) else gn + b"y" * (gnl - len(gn)))
        for _ in range(lt):
            w.i32(r.choice([0, 1, 2, 3, r.randint(-5, 50), INT32_MAX]))
        for _ in range(bc):
            w.u8(r.randrange(256))
            for _ in range(10):
                w.f32bits(self.float_bits(1.0))
            for _ in range(2):
                w.i32(r.getrandbits(32))
            w.f32bits(self.float_bits(1.0))
            w.i32(r.getrandbits(32))
        for _ in range(gc):
            w.u8(1 if self.chance(0.8) else r.randrange(256))
            w.i32(r.choice([0, 1, 2, -1, r.getrandbits(32)]))
            for _ in range(3):
                w.i32(r.getrandbits(32))
            for _ in range(3):
                w.f32bits(self.float_bits(1.0))
            w.raw(bytes(r.randrange(256) for _ in range(16 + 12)))
            p = r.random()
            if p < 0.75:
                first, count = r.randint(-3, lt + 2), r.randint(-2, 5)
            elif p < 0.9:
                first, count = r.choice([-1, -2, INT32_MIN]), r.choice([1, 2, 3, INT32_MAX])
            else:
                first = r.choice([INT32_MAX, INT32_MAX - 1, INT32_MAX - 3, 1, 2])
                count = r.choice([2, 5, INT32_MAX, INT32_MAX - 1])
            w.i32(first, count=True)
            w.i32(count, count=True)
            w.i32(r.getrandbits(32))
        for _ in range(jc):
            w.raw(bytes(r.randrange(256) for _ in range(101)))
        size = None if self.chance(0.75) else r.choice([0, -1, -30, 25, len(w.buf) + 9,
                                                        r.randint(0, len(w.buf))])
        out.chunk(b"PHS1", 1 if self.chance(0.9) else r.choice([0, 2, -1]), w, size)

    def late_skl1(self, out):
        """A skeleton chunk after a mesh chunk, which is skipped; before any, a mesh chunk."""
        (self.skl1 if self.meshes_written else self.msl1)(out)

    def empty_skl1(self, out):
        w = Writer()
        w.u8(0)
        out.chunk(b"SKL1", 0, w)
        self.bone_count = 0

    def cut_phs1(self, out):
        """A physics chunk at the end of a file that ends inside its 25-byte header."""
        r = self.r
        w = Writer()
        w.raw(bytes([1]) + bytes(r.randrange(256) for _ in range(r.randint(0, 23))))
        out.chunk(b"PHS1", 1, w, r.choice([25, len(w.buf), 100, -1]))

    def inf1(self, out):
        r = self.r
        w = Writer()
        text = self.text(0, 20)
        if self.chance(0.2):
            text += b"\0\r\n\xe9" + self.text(0, 4)
        p = r.random()
        if p < 0.8:
            w.raw(text)
            out.chunk(b"INF1", 1 if self.chance(0.85) else r.choice([0, 2]), w)
        elif p < 0.9:
            out.chunk(b"INF1", 1, w, r.choice([0, -1, -12]))  # no data follows
        else:
            w.raw(text)
            out.chunk(b"INF1", 1, w, len(text) + r.choice([1, 50, 1 << 30]))

    def other(self, out):
        r = self.r
        tag = r.choice([b"ANS1", b"SKL1", b"phs1", b"Inf1", b"msl1", b"mal1", b"PHS\0", b"MS\0\0",
                        b"\0SL1", b"XXXX", b"skl1", bytes(r.randrange(256) for _ in range(4))])
        if tag == b"MAL1":
            tag = b"XXXX"  # materials are outside the reader
        w = Writer()
        w.raw(bytes(r.randrange(256) for _ in range(r.randint(0, 40))))
        p = r.random()
        size = None if p < 0.9 else r.choice([0, -1, len(w.buf) - 1, len(w.buf) + 3])
        out.chunk(tag, r.choice([0, 1, 2, 5, -1]), w, size)

    def file(self):
        r = self.r
        self.meshes_written = False
        w = Writer()
        magic = bytearray(b"Quarn3D1")
        if self.chance(0.3):
            magic = bytearray(bytes(c ^ 0x20 if chr(c).isalpha() and self.chance(0.5) else c
                                    for c in magic))
        if self.forced("digit_case_magic"):
            # "3" and "1" with bit 5 flipped are not letters: no case rule makes them match
            i = r.choice([5, 7])
            magic[i] ^= 0x20
        elif self.chance(0.015) and self.force not in self.SKINNED:
            i = r.choice([5, 7, 0, 6])
            magic[i] = r.choice([magic[i] ^ 0x20 if not chr(magic[i]).isalpha() else magic[i] ^ 1,
                                 ord("2")])
        w.raw(bytes(magic))
        w.raw(b"QRN1" if self.chance(0.985) or self.force in self.SKINNED
              else r.choice([b"qrn1", b"QRN2", b"QRn1", b"QRN\0"]))
        w.i32(r.getrandbits(32))
        chunks = []
        forcing = self.force is not None
        self.bone_count = 0
        self.actor = self.chance(0.5)
        if forcing and self.force in self.SKINNED:
            self.actor = True
            if self.force == "second_skeleton":
                # a first skeleton without bones lets a second one through; one with bones not
                self.second_with_bones = not self.second_with_bones
                chunks.append(self.skl1 if self.second_with_bones else self.empty_skl1)
            # animations before the meshes, so that no mesh fault ends the load first
            chunks += ([self.skl1, self.ans1, self.msl1] if self.force == "animation_fault"
                       else [self.skl1, self.msl1, self.ans1])
        elif forcing and self.force != "cut_phs1":
            chunks.append(self.msl1)
        elif self.chance(0.35):
            # a skinned model: skeleton, meshes, animations
            chunks += [self.skl1] * (2 if self.chance(0.08) else 1) + [self.msl1]
            if self.chance(0.7):
                chunks.append(self.ans1)
        for _ in range(r.choice([0, 1, 2, 3, 3, 4, 5, 6])):
            chunks.append(r.choice([self.msl1, self.msl1, self.phs1, self.phs1, self.inf1,
                                    self.other, self.late_skl1, self.ans1]))
        if self.chance(0.04) or self.forced("cut_phs1"):
            chunks.append(self.cut_phs1)
        n = len(chunks)
        if self.chance(0.12) and not forcing:
            n = r.choice([0, -1, INT32_MIN, max(0, n - 1), n + 1, INT32_MAX])
        w.i32(n, count=True)
        for c in chunks:
            c(w)
        if self.chance(0.1):
            w.raw(self.text(1, 30))
        return bytes(w.buf) if forcing else self.corrupt(w)

    def corrupt(self, w):
        r = self.r
        data = bytearray(w.buf)
        p = r.random()
        if p < 0.16 and len(data) > 0:
            del data[r.randrange(len(data)):]
        elif p < 0.28 and len(data) > 0:
            for _ in range(r.randint(1, 4)):
                i = r.randrange(len(data))
                data[i] ^= 1 << r.randrange(8) if self.chance(0.6) else r.randrange(1, 256)
        elif p < 0.4 and w.count_fields:
            o = r.choice(w.count_fields)
            v = r.choice([INT32_MAX, INT32_MIN, -1, 1 << 30, 1 << 28, 1 << 24, 65536, 256, 255])
            data[o:o + 4] = struct.pack("<I", v & 0xFFFFFFFF)
        return bytes(data)


# ---------------------------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------------------------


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
