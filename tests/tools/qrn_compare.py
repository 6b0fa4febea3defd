# SPDX-License-Identifier: MIT
"""Comparison of the independent reader's object with what `qrninfo --json` prints: floats as
float32 bit patterns (NaN payloads aside), key by key, reporting the first difference's path.
Standard library only.
"""

import functools
import math
import struct
import subprocess
from fractions import Fraction

from qrn_reader import F32, F32Rows, Prefix, bits_of, nan_as_none, round_f32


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
    if isinstance(exp, Prefix):
        if isinstance(act, str) and act.startswith(exp.text):
            return None
        return path, "expected %r, got %r" % (exp, act)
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
