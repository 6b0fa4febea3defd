#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The faults a user can meet, each with the real program under an X server.

For every case a fresh folder becomes the program's current directory; the
program is started, every error message box it shows is counted and
dismissed, Start is pressed (after a failed start-up it must be disabled and
stay so), and the window is closed as a window manager closes it. Each case checks the number of message
boxes, that the window stayed up and answered, that closing ended the process
with status 0, and that the folder holds afterwards exactly what it held
before. Needs DISPLAY (run under xvfb-run, whose X server has the Composite
extension) and xdotool.

    fault_table.py --program PATH --scene PATH --texture PATH --qrndemo PATH [--hide-ode PATH]
                   [--starve-memory PATH] [--only TEXT]
"""

import argparse
import ctypes
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# ------------------------------------------------------------------ X helpers


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


_x11 = ctypes.CDLL("libX11.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XInternAtom.restype = ctypes.c_ulong
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.c_void_p
_x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                           ctypes.c_ulong, ctypes.c_int]
_x11.XGetPixel.restype = ctypes.c_ulong
_x11.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.c_void_p]
# A window can go between finding it and reading it (a message box answered,
# a program ending): the request then fails, which Xlib's own handler would
# answer by ending this script.
_IGNORE_X_ERRORS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda display, event: 0)
_x11.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler(ctypes.cast(_IGNORE_X_ERRORS, ctypes.c_void_p))

_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_composite = ctypes.CDLL("libXcomposite.so.1")
_composite.XCompositeRedirectWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
_display = None


def x_display():
    """This script's own connection to the X server, open while it runs
    (the windows it keeps the contents of stay kept while it is open)."""
    global _display
    if not _display:
        _display = _x11.XOpenDisplay(None)
        if not _display:
            raise RuntimeError("cannot open the X display")
    return _display


def keep_contents(window):
    """Has the X server keep window's contents off screen (Composite), so that
    its pixels read as the program drew them even while another test's
    window lies over it: GUI tests that run beside this one show their own
    forms at the same place on the same X server."""
    _composite.XCompositeRedirectWindow(x_display(), window, 0)  # CompositeRedirectAutomatic
    _x11.XSync(x_display(), 0)


def window_pixels(window, x, y, width, height, step=1):
    """The window's pixels in the rectangle, on a grid of every step-th one,
    as rows of (red, green, blue); None when they cannot be read (the window
    went)."""
    image = _x11.XGetImage(x_display(), window, x, y, width, height, 0xFFFFFFFF, 2)  # ZPixmap
    if not image:
        return None
    try:
        rows = []
        for row in range(0, height, step):
            pixels = []
            for column in range(0, width, step):
                p = _x11.XGetPixel(image, column, row)
                pixels.append(((p >> 16) & 255, (p >> 8) & 255, p & 255))
            rows.append(pixels)
        return rows
    finally:
        _x11.XDestroyImage(image)


VIEW_TOP = 41  # the viewer lies below the 41-pixel panel
BACKGROUND = (183, 183, 183)


def drawn_pixels(window):
    """Pixels of the viewer, on a grid of every fourth one, that are not its
    background grey: 0 when the view shows no scene at all."""
    geometry = subprocess.run(["xdotool", "getwindowgeometry", str(window)], capture_output=True,
                              text=True).stdout
    width, height = (int(v) for v in geometry.split("Geometry:")[1].split()[0].split("x"))
    rows = window_pixels(window, 0, VIEW_TOP, width, height - VIEW_TOP, step=4)
    if rows is None:
        raise RuntimeError("cannot read the window's pixels")
    return sum(any(abs(a - b) > 3 for a, b in zip(rgb, BACKGROUND)) for row in rows for rgb in row)


def close_window(window):
    """Sends WM_DELETE_WINDOW, as a window manager's close button does."""
    display = _x11.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    event = _Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = window
    event.xclient.message_type = _x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = _x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.xclient.data[1] = 0  # CurrentTime
    _x11.XSendEvent(display, window, 0, 0, ctypes.byref(event))
    _x11.XFlush(display)
    _x11.XCloseDisplay(display)


def xdotool(*args):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    return r.stdout.split() if r.returncode == 0 else []


def window_name(window):
    return subprocess.run(["xdotool", "getwindowname", str(window)], capture_output=True, text=True).stdout.strip()


def windows_of(pid):
    """Visible top-level windows of the program: (id, name)."""
    out = []
    # --all: a window must match both, not either (other tests may run the
    # same program on this X server at the same time).
    for w in xdotool("search", "--all", "--onlyvisible", "--pid", str(pid), "--classname", "^%s$" % MESSAGE_BOX_TITLE):
        out.append((int(w), window_name(w)))
    return out


# ------------------------------------------------------------ one program run


def stderr_tail(errors):
    """The last lines the program wrote to its standard error, for a failure's report."""
    errors.seek(0)
    lines = errors.read().decode(errors="replace").strip().splitlines()[-8:]
    return "".join("\n    " + line for line in lines)

MESSAGE_BOX_TITLE = None  # set from the program's name
POLL = 0.1  # seconds between two looks at the program's windows


def start_button_state(window):
    """"enabled" when the Start button (Button1: 75 x 25 pixels at (8, 8))
    shows its caption in black on its light face, "disabled" when in the
    grey of a disabled button (Start disables it once it has started the
    clock), None for anything else (not painted yet, the window gone)."""
    # The inside of the button, clear of its frame, where its caption is.
    rows = window_pixels(window, 12, 12, 67, 17)
    if rows is None:
        return None
    darkest = min(max(rgb) for row in rows for rgb in row)
    lightest = max(min(rgb) for row in rows for rgb in row)
    if lightest < 220:
        return None
    if darkest < 96:
        return "enabled"
    return "disabled" if 120 <= darkest <= 210 else None


def frames_per_second(caption):
    """The frame rate the main window's caption shows ("14.1 FPS", with the
    locale's decimal separator); 0 for any other caption."""
    if not caption.endswith(" FPS"):
        return 0.0
    try:
        return float(caption[:-4].replace(",", "."))
    except ValueError:
        return 0.0


class CaseStop(Exception):
    """Ends a run early: error says why, status is the exit status when the
    program ended."""

    def __init__(self, error, status=None, box=False):
        super().__init__(error)
        self.error, self.status, self.box = error, status, box


def wait_for(state, timeout, failure):
    """Polls state() until it gives a true value, which it returns; after
    timeout seconds the run stops with failure (which may hold %.0f for the
    timeout)."""
    deadline = time.monotonic() + timeout
    while True:
        value = state()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise CaseStop(failure % timeout if "%" in failure else failure)
        time.sleep(POLL)


def run_case(program, folder, **options):
    """run_once, started again (up to three times in all) when the program
    could not reach the X server: a busy virtual X server now and then
    refuses a connection, which says nothing of the program."""
    for attempt in range(3):
        boxes, status, error = run_once(program, folder, **options)
        if not (error and "could not connect to display" in error) or attempt == 2:
            return boxes, status, error
        time.sleep(1.0)


def run_once(program, folder, env=None, budget=90.0, view=None, failed=False):
    """Runs program in folder (with env added to the environment); returns
    (message boxes, exit status, error). budget: seconds each stage may take
    (the start-up, Start being taken, the clock running). view: "blank" when
    the viewer must show nothing but its background after Start (no world,
    not even part of one), "drawn" when it must show a scene. failed: the
    start-up fails, so Start must be disabled from the first and a click
    on it must change nothing.

    Nothing waits for a fixed time. The programs show their start-up message
    boxes from the form's constructor, one at a time and each until it is
    answered, before the main window is shown: once the main window shows
    and no box does, start-up is over and every box was counted. Start then
    disables its button and starts the clock, whose progress repaints the
    view; the caption gives the frames drawn in each second. The second
    caption set after the button went grey counts only frames drawn since
    Start, so one above 0 FPS shows that the clock has run."""
    errors = tempfile.TemporaryFile()
    proc = subprocess.Popen([os.path.abspath(program)], cwd=folder, stdout=subprocess.DEVNULL, stderr=errors,
                            env=dict(os.environ, **(env or {})))
    boxes, seen_boxes = 0, set()

    def look(when):
        """The program's windows, split into (message boxes, main windows);
        stops the run when the program has ended."""
        if proc.poll() is not None:
            raise CaseStop("ended %s (status %s)%s" % (when, proc.returncode, stderr_tail(errors)), proc.returncode)
        wins = windows_of(proc.pid)
        return ([w for w, n in wins if n == MESSAGE_BOX_TITLE], [(w, n) for w, n in wins if n != MESSAGE_BOX_TITLE])

    def started_up():
        nonlocal boxes
        box_wins, mains = look("before its window was closed")
        for w in box_wins:
            if w not in seen_boxes:
                seen_boxes.add(w)
                boxes += 1
            # Dismissed by a message to the box itself: a key press would go
            # to whichever window has the focus, which may belong to another
            # program on this X server.
            close_window(w)
        return mains[0][0] if mains and not box_wins else None

    def running(then):
        """then(caption of the main window) while no box shows."""
        box_wins, mains = look("after Start")
        if box_wins:
            raise CaseStop("Start showed a message", box=True)
        return then(next((n for w, n in mains if w == main), ""))

    try:
        main = wait_for(started_up, budget, "the window did not come up within %.0f s")
        keep_contents(main)
        clicked = [0.0]

        def start_taken(caption):
            if clicked[0] and start_button_state(main) == "disabled":
                # Read now, after the button went grey: every caption set
                # later comes from a tick after Start.
                return window_name(main) or "?"
            if time.monotonic() - clicked[0] > 2.0:  # again when a click was not taken
                # Start is Button1: 75 x 25 pixels at (8, 8) in the panel along
                # the top. A click goes to the window on top there: raise ours first.
                xdotool("windowraise", str(main))
                xdotool("mousemove", "--window", str(main), "45", "20", "click", "1")
                clicked[0] = time.monotonic()
            return None

        def start_shown(caption):
            return start_button_state(main)

        if failed:
            # A failed start-up leaves no world to run: Start is disabled, and
            # a click on it shows no message and leaves it disabled.
            if wait_for(lambda: running(start_shown), budget, "Start was not drawn within %.0f s") != "disabled":
                return boxes, None, "Start is enabled after a failed start-up"
            xdotool("windowraise", str(main))
            xdotool("mousemove", "--window", str(main), "45", "20", "click", "1")
            if wait_for(lambda: running(start_shown), budget, "Start was not drawn within %.0f s") != "disabled":
                return boxes, None, "Start became enabled after a click"
        else:
            captions = [wait_for(lambda: running(start_taken), budget, "Start was not taken within %.0f s")]

            def clock_ran(caption):
                if caption and caption != captions[-1]:
                    captions.append(caption)
                return len(captions) >= 3 and frames_per_second(captions[-1]) > 0

            wait_for(lambda: running(clock_ran), budget, "the clock drew no frame within %.0f s of Start")
        if view:
            drawn = drawn_pixels(main)
            if (view == "blank") != (drawn == 0):
                return boxes, None, "the view shows %d drawn pixels after Start, expected it %s" % (drawn, view)
        close_window(main)
        try:
            status = proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            return boxes, None, "closing the window did not end the process within 20 s"
        return boxes, status, None
    except CaseStop as stop:
        return boxes + stop.box, stop.status, stop.error
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


# ---------------------------------------------------------------- the cases


def png_claiming(width, height):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))


def body_records(scene_bytes):
    """The offset of the first body record of the scene's physics chunk and
    the number of bodies; the records are 57 bytes each, the position's x, y
    and z at bytes 1, 5 and 9 of a record."""
    at = 20
    for _ in range(struct.unpack_from("<i", scene_bytes, 16)[0]):
        tag, size = scene_bytes[at:at + 4], struct.unpack_from("<i", scene_bytes, at + 4)[0]
        if tag == b"PHS1":
            names, geom_names, links, bodies = struct.unpack_from("<iiii", scene_bytes, at + 13)
            return at + 12 + 1 + 24 + max(names, 0) + max(geom_names, 0) + 4 * links, bodies
        at += 12 + size
    raise RuntimeError("the scene has no physics chunk")


def with_nan_body(scene_bytes, index=1):
    """The scene with the position x of body index (1 by default: the World
    body 0 is kept static) made NaN: a record the engine cannot take."""
    first, _ = body_records(scene_bytes)
    out = bytearray(scene_bytes)
    struct.pack_into("<f", out, first + 57 * index + 1, float("nan"))
    return bytes(out)


def with_bodies_at_one_point(scene_bytes):
    """The scene with every body after the World body 0 moved to (0, 0, 5)."""
    first, bodies = body_records(scene_bytes)
    out = bytearray(scene_bytes)
    for index in range(1, bodies):
        struct.pack_into("<fff", out, first + 57 * index + 1, 0.0, 0.0, 5.0)
    return bytes(out)


def scene_of_bone_indices(meshes, count):
    """A skeleton of two bones and meshes skinned meshes of count one-byte
    bone indices each: each binding table takes count x 8 bytes."""
    def chunk(tag, items, data):
        return tag + struct.pack("<ii", len(data), items) + data
    bones = struct.pack("<B", 0) + struct.pack("<hhi", 0, -1, 0) + struct.pack("<hhi", 1, 0, 0)
    mesh = (bytes(12) + struct.pack("<iBBB", 0, 0, 2, 1) + struct.pack("<ifff", 1, 0, 0, 0) +
            struct.pack("<ii", 0, 0) + struct.pack("<i", count) + b"\x01" * count + struct.pack("<ii", 0, 0))
    return (b"Quarn3D1QRN1" + struct.pack("<ii", 0, 2) + chunk(b"SKL1", 2, bones) +
            chunk(b"MSL1", meshes, mesh * meshes))


def build_cases(program, scene, texture, qrndemo, hide_ode, starve_memory):
    scene_bytes = open(scene, "rb").read()
    tex_name = os.path.basename(texture)

    def with_scene(extra=None):
        def setup(d):
            shutil.copy(scene, os.path.join(d, "ode_world_01.qrn"))
            shutil.copy(texture, os.path.join(d, tex_name))
            if extra:
                extra(d)
        return setup

    def write(name, data):
        return lambda d: open(os.path.join(d, name), "wb").write(data)

    def replace_texture(make):
        def extra(d):
            os.remove(os.path.join(d, tex_name))
            make(os.path.join(d, tex_name))
        return extra

    def unreadable(d):
        with_scene()(d)
        os.chmod(os.path.join(d, "ode_world_01.qrn"), 0)

    def pile(d):
        subprocess.run([qrndemo, "--pile", "1000", os.path.join(d, "ode_world_01.qrn")], check=True,
                       stdout=subprocess.DEVNULL)

    def crowd(d):
        pile(d)
        name = os.path.join(d, "ode_world_01.qrn")
        data = with_bodies_at_one_point(open(name, "rb").read())
        open(name, "wb").write(data)

    # 1,000 boxes in one another: both engines keep 32 of them in collision
    # and say once, at start-up, that they left the others out.

    # (name, setup, message boxes expected[, options of run_case])
    failed = {"failed": True}  # a failed start-up
    cases = [
        ("the demo scene", with_scene(), 0, {"view": "drawn"}),
        ("a missing scene file", lambda d: None, 1, failed),
        ("a damaged scene file", write("ode_world_01.qrn", scene_bytes[: len(scene_bytes) // 2]), 1, failed),
        ("a scene file that is a directory", lambda d: os.mkdir(os.path.join(d, "ode_world_01.qrn")), 1, failed),
        ("a scene file that is a FIFO", lambda d: os.mkfifo(os.path.join(d, "ode_world_01.qrn")), 1, failed),
        ("records the engine cannot take", write("ode_world_01.qrn", with_nan_body(scene_bytes)), 1,
         {"view": "blank", "failed": True}),
        # The ground and 19 boxes have their visual copies when body 20 is
        # refused: none of them may stay, drawn or simulated.
        ("a record refused half way through the start-up",
         with_scene(lambda d: write("ode_world_01.qrn", with_nan_body(scene_bytes, 20))(d)), 1,
         {"view": "blank", "failed": True}),
        ("a missing texture", with_scene(replace_texture(lambda p: None)), 0),
        ("an undecodable texture", with_scene(replace_texture(lambda p: open(p, "wb").write(b"not a png"))), 1,
         failed),
        ("a huge texture", with_scene(replace_texture(lambda p: open(p, "wb").write(png_claiming(20000, 20000)))),
         1, failed),
        ("a texture name that is a FIFO", with_scene(replace_texture(os.mkfifo)), 0),
        ("a texture name that is a device", with_scene(replace_texture(lambda p: os.symlink("/dev/zero", p))), 0),
        ("a texture name that is a directory", with_scene(replace_texture(os.mkdir)), 0),
        # The clock cannot keep up with a 1,000-box pile: the window must still
        # take its close at once.
        ("closing the window during a long catch-up", pile, 0),
        ("1,000 boxes at one point", crowd, 1),
    ]
    if starve_memory:
        # The C++ heap has a budget of 64 MiB and stays exhausted until half
        # of it is given back; the scene's binding tables (64 of 1 MB) fill
        # it. Start-up must free what it built before its message box can
        # be made.
        cases.append(("running out of memory at start-up", write("ode_world_01.qrn", scene_of_bone_indices(64, 1 << 17)),
                      1, {"env": {"LD_PRELOAD": os.path.abspath(starve_memory)}, "failed": True}))
    if hide_ode:
        cases.append(("a missing ODE library", with_scene(), 1,
                      {"env": {"LD_PRELOAD": os.path.abspath(hide_ode)}, "failed": True}))
    if os.geteuid() != 0:  # root reads any file
        cases.append(("an unreadable scene file", unreadable, 1, failed))
    return cases


def listing(folder):
    out = {}
    for root, dirs, files in os.walk(folder):
        for n in dirs + files:
            p = os.path.join(root, n)
            st = os.lstat(p)
            out[os.path.relpath(p, folder)] = (stat.S_IFMT(st.st_mode), st.st_size, st.st_mtime_ns)
    return out


def main():
    global MESSAGE_BOX_TITLE
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True)
    ap.add_argument("--scene", required=True)
    ap.add_argument("--texture", required=True)
    ap.add_argument("--qrndemo", required=True, help="the demo scene writer, for a heavy scene")
    ap.add_argument("--hide-ode", help="a library to preload that hides ODE (programs that use it)")
    ap.add_argument("--starve-memory", help="a library to preload whose C++ heap refuses large requests")
    ap.add_argument("--only", help="run only the cases whose name contains this text")
    args = ap.parse_args()
    if not os.environ.get("DISPLAY"):
        print("fault_table.py: no DISPLAY; run under xvfb-run", file=sys.stderr)
        return 2
    MESSAGE_BOX_TITLE = os.path.basename(args.program)
    failures = 0
    for name, setup, want_boxes, *options in build_cases(args.program, args.scene, args.texture, args.qrndemo,
                                                          args.hide_ode, args.starve_memory):
        if args.only and args.only not in name:
            continue
        with tempfile.TemporaryDirectory(prefix="fault_table_") as d:
            os.chmod(d, 0o755)
            setup(d)
            before = listing(d)
            boxes, status, error = run_case(args.program, d, **(options[0] if options else {}))
            after = listing(d)
            problems = []
            if error:
                problems.append(error)
            if boxes != want_boxes:
                problems.append("%d message boxes, expected %d" % (boxes, want_boxes))
            if status != 0 and not error:
                problems.append("exit status %s" % status)
            if before != after:
                problems.append("the folder changed: %s" % sorted(set(before.items()) ^ set(after.items())))
            for p in os.listdir(d):  # let TemporaryDirectory remove it
                q = os.path.join(d, p)
                if not os.path.islink(q) and os.path.exists(q):
                    os.chmod(q, 0o755)
        print("%-40s %s" % (name, "ok" if not problems else "FAILED: " + "; ".join(problems)))
        failures += bool(problems)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
