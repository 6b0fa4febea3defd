# SPDX-License-Identifier: MIT
"""An independent reader of the `qrn` model file: what `qrninfo --json FILE` should print.

It follows docs/format.md (container, mesh, skeleton, animation and physics chunks) and was
written without looking at the C++ loader, so that a misreading of the format in either one shows
up as a disagreement. It computes the same JSON object that `qrninfo --json FILE` prints for a
`TGLFreeForm` owner, or for a `TGLActor` with `--actor`: meshes (plain, or skinned after a
skeleton: bone bindings and summed smooth normals), the skeleton's bone tree and frames, the
actor's animations, "INF1" text and the physics tables. Materials are not its business: a file
with a "MAL1" chunk is outside it and is not compared (the generator writes none).

"SKL1" is read only before the first "MSL1" chunk (later ones are skipped by their DataSize); a
second one is read too and fails when the first built bones. "ANS1" is read only by an actor
after a skeleton was read, and is skipped otherwise. The skeleton work after the last chunk (the
bones' global matrices in the first frame, the skinned meshes' bone-space copies) changes nothing
that qrninfo prints; without a frame it is skipped, so it never fails a load either way.

Where a reader has a choice, it takes our loader's, as docs/format.md gives them: a read that
delivers fewer bytes than asked consumes what is there and fails, and so does a count whose data
would run past the end (inside "PHS1" the physics read returns false instead, and the walk
resumes at the chunk's end by its DataSize, or where the read stopped when that is further; its
blocks are read one after the other, so one past the end leaves the stream after those before
it); skipping by a negative DataSize fails; negative counts in a mesh group fail; a face group
count is checked against 26 bytes per record; a triangle without a usable normal in single
precision contributes (0, 0, 0); a bone tree deeper than 1024 levels fails.

Standard library only.
"""

import math
import struct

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


class Prefix:
    """An expected text given by its start: qrninfo's errorDetail names where the load failed
    ("chunk 2 of 3 \"MSL1\" (header at offset 20, DataSize 96)"), then says why in words
    this reader does not model."""

    def __init__(self, text):
        self.text = text

    def __repr__(self):
        return "%r..." % self.text


def quoted(raw):
    """Bytes as the loader quotes them: printable ASCII but '"' and '\\' as is, the rest \\xNN."""
    return '"' + "".join(chr(c) if 0x20 <= c < 0x7F and c not in b'"\\' else "\\x%02X" % c for c in raw) + '"'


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
        self.where = "file header"  # the part of the file being read, as errorDetail names it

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
        for index in range(max(0, chunk_count)):
            self.where = "chunk %d of %d (header at offset %d)" % (index + 1, chunk_count, s.pos)
            tag = s.read(4)
            data_size = s.i32()
            item_count = s.i32()
            header_end = s.pos
            self.where = "chunk %d of %d %s (header at offset %d, DataSize %d)" % (
                index + 1, chunk_count, quoted(tag), header_end - 12, data_size)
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
        self.where = "skeleton binding after the last chunk"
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
            "errorDetail": None if ok else Prefix(self.where + ", at offset "),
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
