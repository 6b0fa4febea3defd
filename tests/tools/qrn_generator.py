# SPDX-License-Identifier: MIT
"""Random `qrn` files for the independent-reader check, valid and corrupted (truncation, byte
flips, huge counts, lying sizes). About half the files are meant for an actor. A forced feature
makes the next file carry one rare feature, so that every run covers it. Standard library only.
"""

import struct

from qrn_reader import INT32_MAX, INT32_MIN, bits_of, index_width, round_f32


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
