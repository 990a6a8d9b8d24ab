#!/usr/bin/env python3
"""The viewer driven as a person would, on a virtual display (CTest's `viewer` test, label
"display", run under xvfb-run).

On each back end: start the viewer and wait until its map is ready; read the window's own pixels
from the X server (the map presents into the window) and find them in the viewer's screenshot;
click the marker and read the tap in the title and its info window in the window once the time
for a second click has passed, then click the sea and read that tap, the info window gone; drag
the map 100 pixels east with the pointer and find the coastline 100 +- 2 pixels further east in
the window; spin the wheel up twice and read in the window's title
that the zoom rose by two of the wheel's steps; turn the map with a right drag, find the compass
in the window and click it, and read that the map faces north again; close the window: status
0, nothing on standard error.

Then what must not break it, on the GL back end: a window resized far beyond the device's
limit (clamped) and down to nothing, the pointer and wheel far faster than frames, a display
that goes away, and no display at all.
"""

import argparse
import ctypes
import ctypes.util
import importlib.util
import os
import random
import re
import shutil
import subprocess
import sys
import threading
import time

SIDE = 400
# Zoom levels per wheel notch (kWheelZoomStep in pointer_gestures.h).
WHEEL_STEP = 0.5
DRAG = 100
DRAG_TOLERANCE = 2
READY_S = 60
STEP_S = 10
# The compass needle's north half (tools/demo/check_demo.py).
COMPASS_NEEDLE = (219, 68, 55)
# A click is a tap once no second click can make it a double click: the platform's tap
# interval (kMaximumTapInterval, platform/uikit/gesture_tap.h). The title must show it a frame
# later; reading the title (a process per look) and a loaded machine take the rest of the slack.
TAP_INTERVAL_S = 0.5
TAP_SLACK_S = 0.3
# The marker stands on the window's centre; its pin is drawn above that point.
MARKER_PIN = (SIDE // 2, SIDE // 2 - 14)
# Open sea, clear of the controls in the corners.
SEA = (40, SIDE // 2)

# CTest's SKIP_RETURN_CODE for this test.
SKIPPED = 77

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAIL: {what}", flush=True)
    return ok


def load_decoder():
    path = os.path.join(os.path.dirname(__file__), "..", "demo", "check_demo.py")
    found = importlib.util.spec_from_file_location("check_demo", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module.decode_png


decode_png = load_decoder()


def xdotool(*args, env=None):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True,
                          env=env, timeout=STEP_S).stdout.strip()


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def window_pixels(window, width, height):
    """What the X server shows of the window: rows of (r, g, b) tuples, top row first, as
    decode_png gives them; None when it cannot be read."""
    found = ctypes.util.find_library("X11")
    if not found:
        return None
    x = ctypes.cdll.LoadLibrary(found)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XGetImage.restype = ctypes.POINTER(_XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        return None
    try:
        # ZPixmap (2) of every plane.
        image = x.XGetImage(display, int(window), 0, 0, width, height, 0xFFFFFFFF, 2)
        if not image or image.contents.bits_per_pixel != 32:
            return None
        line = image.contents.bytes_per_line
        data = ctypes.string_at(image.contents.data, line * height)
        # 24-bit TrueColor in 32-bit pixels, blue in the lowest byte (Xvfb's little-endian).
        return [[(row[i + 2], row[i + 1], row[i]) for i in range(0, width * 4, 4)]
                for row in (data[y * line:(y + 1) * line] for y in range(height))]
    finally:
        x.XCloseDisplay(display)


def info_window_pixels(rows):
    """The near-white pixels above the marker's pin, where its info window opens."""
    cx, cy = SIDE // 2, SIDE // 2
    return sum(1 for y in range(cy - 75, cy - 35) for x in range(cx - 40, cx + 40)
               if min(rows[y][x]) >= 245)


class Viewer:
    """A running viewer: its output lines as they come, its window, its title."""

    def __init__(self, program, backend, out, env=None, side=SIDE):
        self.shots = os.path.join(out, f"shots-{backend}")
        home = os.path.join(out, f"home-{backend}")
        for d in (self.shots, home):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
        self.env = env
        self.process = subprocess.Popen(
            [program, f"--{backend}", "--size", f"{side}x{side}", "--home", home,
             "--screenshot", self.shots],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        self.lines, self.stderr = [], ""
        self.changed = threading.Condition()
        threading.Thread(target=self._read_stdout, daemon=True).start()
        self._stderr_reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_reader.start()
        self.window = None

    def _read_stdout(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.strip())
                self.changed.notify_all()

    def _read_stderr(self):
        self.stderr = self.process.stderr.read()

    def all_stderr(self):
        """Everything the ended viewer wrote on standard error (the reader may still be
        draining the pipe when the process has just ended)."""
        self._stderr_reader.join(timeout=STEP_S)
        return self.stderr

    def wait_line(self, pattern, start, seconds):
        """The first line from index `start` on that matches, or None after `seconds`."""
        deadline = time.monotonic() + seconds
        with self.changed:
            while True:
                for line in self.lines[start:]:
                    m = re.match(pattern, line)
                    if m:
                        return m
                left = deadline - time.monotonic()
                if left <= 0 or self.process.poll() is not None:
                    return None
                self.changed.wait(min(left, 0.2))

    def wait_ready(self):
        m = self.wait_line(r"viewer: ready (\d+)$", 0, READY_S)
        if m:
            self.window = m.group(1)
        return m is not None

    def title(self):
        return xdotool("getwindowname", self.window, env=self.env)

    def camera(self):
        m = re.search(r" z([-0-9.]+) bearing ([-0-9.]+) tilt ([-0-9.]+)", self.title())
        return tuple(float(v) for v in m.groups()) if m else None

    def wait_camera(self, accept, seconds=STEP_S):
        """The camera once `accept` takes it (polling the title), or the last one seen."""
        deadline = time.monotonic() + seconds
        camera = self.camera()
        while not (camera and accept(camera)) and time.monotonic() < deadline:
            time.sleep(0.1)
            camera = self.camera()
        return camera

    def wait_title(self, pattern, seconds=STEP_S):
        """The first match of `pattern` in the title (polled), or None after `seconds`."""
        deadline = time.monotonic() + seconds
        while True:
            m = re.search(pattern, self.title())
            if m or time.monotonic() >= deadline:
                return m
            time.sleep(0.02)

    def click_and_time_tap(self, x, y, pattern):
        """Clicks at (x, y); the seconds from the release until the title matches `pattern`
        (None when it never does)."""
        xdotool("mousemove", "--window", self.window, x, y, "mousedown", 1, env=self.env)
        time.sleep(0.05)
        xdotool("mouseup", 1, env=self.env)
        released = time.monotonic()
        if not self.wait_title(pattern, STEP_S):
            return None
        return time.monotonic() - released

    def picture(self):
        """What the window shows, as the X server has it (rows of (r, g, b), top row first)."""
        return window_pixels(self.window, SIDE, SIDE)

    def screenshot(self):
        """The viewer's own screenshot (key S) as decode_png gives it, or None."""
        start = len(self.lines)
        xdotool("mousemove", "--window", self.window, SIDE - 5, SIDE - 5, env=self.env)
        xdotool("key", "s", env=self.env)
        m = self.wait_line(r"viewer: screenshot (.*)$", start, STEP_S)
        return decode_png(m.group(1)) if m else None

    def drag(self, button, x0, y0, x1, y1, steps=1):
        w = self.window
        # One command for the press and the moves, 20 ms apart: a person's pace, whatever the
        # machine's load does to starting a command per step.
        moves = []
        for i in range(1, steps + 1):
            moves += ["sleep", 0.02, "mousemove", "--window", w, x0 + (x1 - x0) * i // steps,
                      y0 + (y1 - y0) * i // steps]
        xdotool("mousemove", "--window", w, x0, y0, "mousedown", button, *moves, env=self.env)
        # The pointer rests before it lets go: the map stops where it was dropped.
        time.sleep(0.3)
        xdotool("mouseup", button, env=self.env)

    def close(self):
        xdotool("windowclose", self.window, env=self.env)
        try:
            status = self.process.wait(timeout=STEP_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def settle():
    # Two frames' worth of the display link, and the labels' fades.
    time.sleep(0.6)


def horizontal_shift(before, after, largest=2 * DRAG):
    """The eastward shift that best lays `after` over `before`: mean difference over the rows of
    the middle half, columns clear of the window's corners."""
    a, b = before, after
    rows = range(SIDE // 4, 3 * SIDE // 4, 4)
    best, best_cost = None, None
    for dx in range(0, largest + 1):
        cost, count = 0, 0
        for y in rows:
            ra, rb = a[y], b[y]
            for x in range(0, SIDE - dx, 3):
                pa, pb = ra[x], rb[x + dx]
                cost += abs(pa[0] - pb[0]) + abs(pa[1] - pb[1]) + abs(pa[2] - pb[2])
                count += 1
        cost /= count
        if best_cost is None or cost < best_cost:
            best, best_cost = dx, cost
    return best


def find_colour(picture, colour, tolerance=24):
    """The middle of the pixels of `colour` in the window's top right quarter, or None."""
    rows = picture
    xs, ys = [], []
    for y in range(0, SIDE // 3):
        for x in range(SIDE // 2, SIDE):
            p = rows[y][x]
            if all(abs(p[i] - colour[i]) <= tolerance for i in range(3)):
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    return sum(xs) // len(xs), sum(ys) // len(ys)


def start_own_display():
    """An Xvfb of the check's own that answers a client, and its number; (None, None) when none
    starts. Servers that pick the lowest free number race each other for it when other checks
    run beside this one (one may take over the other's socket), so the number is drawn from a
    wide range, and the display must answer before the viewer uses it."""
    for number in random.sample(range(200, 30000), 5):
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "640x480x24",
                                   "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + STEP_S
        while server.poll() is None and time.monotonic() < deadline:
            answered = subprocess.run(["xdpyinfo", "-display", f":{number}"],
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if answered.returncode == 0:
                return server, number
            time.sleep(0.1)
        if server.poll() is None:
            server.kill()
        server.wait()
    return None, None


def check_display_gone(program, out, server, number):
    """The viewer on `server`'s display ends with one line and status 1 when it goes away."""
    env = dict(os.environ, DISPLAY=f":{number}")
    viewer = Viewer(program, "gl", out, env=env)
    try:
        check(viewer.wait_ready(), "display gone: the map is ready first")
        server.kill()
        server.wait()
        try:
            status = viewer.process.wait(timeout=STEP_S)
        except subprocess.TimeoutExpired:
            status = None
        stderr = viewer.all_stderr() if status is not None else viewer.stderr
        check(status == 1 and stderr == "viewer: the display went away\n",
              f"display gone: one line and status 1 (status {status}, {stderr!r})")
    finally:
        viewer.kill()
        if server.poll() is None:
            server.kill()
            server.wait()


def check_backend(program, backend, out):
    started = time.monotonic()
    viewer = Viewer(program, backend, out)
    try:
        if not check(viewer.wait_ready(), f"{backend}: the map is ready within {READY_S} s"):
            return
        settle()
        shot, shown = viewer.screenshot(), viewer.picture()
        if check(shot is not None and shown is not None,
                 f"{backend}: the S key writes a screenshot"):
            same = all(tuple(a[:3]) == tuple(b[:3]) for ra, rb in zip(shot[3][::7], shown[::7])
                       for a, b in zip(ra[::7], rb[::7]))
            check(same, f"{backend}: the screenshot is what the window shows")

        # A click is reported once no second click can come, and the tap on the marker opens
        # its info window.
        bound = TAP_INTERVAL_S + TAP_SLACK_S
        took = viewer.click_and_time_tap(*MARKER_PIN, r"\| tap on marker Lisbon$")
        taps = [took]
        check(took is not None and took <= bound,
              f"{backend}: a click on the marker is a tap in the title within {bound} s of the "
              f"release (took {took})")
        settle()
        shown = viewer.picture()
        check(shown and info_window_pixels(shown) > 400,
              f"{backend}: the marker's info window shows in the window "
              f"({shown and info_window_pixels(shown)} white pixels)")
        took = viewer.click_and_time_tap(*SEA, r"\| tap at 38\.\d+,-1\d\.\d+$")
        taps.append(took)
        check(took is not None and took <= bound,
              f"{backend}: a click on the sea is a tap in the title within {bound} s of the "
              f"release (took {took})")
        settle()
        shown = viewer.picture()
        check(shown and info_window_pixels(shown) < 50,
              f"{backend}: a tap on the map closes the info window "
              f"({shown and info_window_pixels(shown)} white pixels)")
        print(f"{backend}: taps in the title after "
              f"{', '.join('-' if t is None else f'{t:.2f}' for t in taps)} s", flush=True)

        settle()
        before = viewer.picture()
        viewer.drag(1, SIDE // 2 - DRAG // 2, SIDE // 2, SIDE // 2 + DRAG // 2, SIDE // 2)
        settle()
        after = viewer.picture()
        if check(before and after, f"{backend}: the window's pixels read"):
            shift = horizontal_shift(before, after)
            check(abs(shift - DRAG) <= DRAG_TOLERANCE,
                  f"{backend}: a {DRAG} px drag east moves the coastline {DRAG} +- "
                  f"{DRAG_TOLERANCE} px (moved {shift})")
        # The statistics (key F) count the frame on screen, which the map at rest keeps: not the
        # still frames after the drag, which draw nothing.
        xdotool("key", "--window", viewer.window, "f", env=viewer.env)
        drawn = viewer.wait_title(r"fps, (\d+) draws a frame")
        check(drawn and int(drawn.group(1)) > 0,
              f"{backend}: the statistics count the draws of the frame on screen after a drag "
              f"({drawn.group(0) if drawn else viewer.title()!r})")
        xdotool("key", "--window", viewer.window, "f", env=viewer.env)

        zoom = viewer.camera()[0]
        xdotool("mousemove", "--window", viewer.window, SIDE // 2, SIDE // 2, "click", 4,
                "click", 4, env=viewer.env)
        want = zoom + 2 * WHEEL_STEP
        camera = viewer.wait_camera(lambda c: abs(c[0] - want) < 0.01)
        check(abs(camera[0] - want) < 0.01,
              f"{backend}: two wheel notches zoom {zoom:.2f} -> {want:.2f} (got {camera[0]:.2f})")

        viewer.drag(3, SIDE // 2, SIDE // 2, SIDE // 2 + 80, SIDE // 2, steps=8)
        camera = viewer.wait_camera(lambda c: abs(c[1]) > 5)
        if check(abs(camera[1]) > 5, f"{backend}: a right drag turns the map (bearing {camera[1]})"):
            settle()
            turned = viewer.picture()
            compass = turned and find_colour(turned, COMPASS_NEEDLE)
            if check(compass, f"{backend}: the compass shows once the map is turned"):
                xdotool("mousemove", "--window", viewer.window, *compass, "click", 1,
                        env=viewer.env)
                camera = viewer.wait_camera(lambda c: abs(c[1]) < 0.05)
                check(abs(camera[1]) < 0.05,
                      f"{backend}: a click on the compass turns the map north (bearing {camera[1]})")

        status = viewer.close()
        check(status == 0, f"{backend}: closing the window ends the viewer with 0 (got {status})")
        stderr = viewer.all_stderr()
        check(stderr == "", f"{backend}: nothing on standard error: {stderr!r}")
    finally:
        viewer.kill()
    print(f"{backend}: {time.monotonic() - started:.1f} s", flush=True)


def check_hostile(program, out):
    viewer = Viewer(program, "gl", out)
    try:
        if not check(viewer.wait_ready(), f"hostile: the map is ready within {READY_S} s"):
            return
        w = viewer.window
        xdotool("windowsize", w, 10000, 10000)
        time.sleep(0.5)
        geometry = xdotool("getwindowgeometry", w)
        m = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        check(m and 1 <= int(m.group(1)) <= 4096 and 1 <= int(m.group(2)) <= 4096,
              f"hostile: a 10000 x 10000 window is clamped to the device's limit ({geometry!r})")
        # The smallest window X allows; the viewer draws nothing there and goes on.
        xdotool("windowsize", w, 1, 1)
        time.sleep(0.3)
        xdotool("windowsize", w, SIDE, SIDE)
        # Pointer and wheel far faster than frames.
        xdotool("mousemove", "--window", w, 50, 50, "mousedown", 1)
        for i in range(0, 300, 10):
            xdotool("mousemove", "--window", w, 50 + i % 300, 50 + (i * 7) % 300)
        xdotool("mouseup", 1)
        xdotool("mousemove", "--window", w, SIDE // 2, SIDE // 2, "click", "--repeat", 40,
                "--delay", 1, 4)
        camera = viewer.wait_camera(lambda c: c[0] >= 21)
        check(camera is not None and camera[0] <= 22,
              f"hostile: forty wheel notches leave the zoom in range ({camera})")
        check(viewer.screenshot() is not None, "hostile: the viewer still answers")
        status = viewer.close()
        check(status == 0, f"hostile: closing ends with 0 (got {status})")
        stderr = viewer.all_stderr()
        check(stderr == "", f"hostile: nothing on standard error: {stderr!r}")
    finally:
        viewer.kill()

    # A display of its own that goes away under the viewer.
    server, number = start_own_display()
    if check(server is not None, "display gone: a display of its own starts"):
        check_display_gone(program, out, server, number)

    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    result = subprocess.run([program, "--gl"], capture_output=True, text=True, env=env,
                            timeout=STEP_S)
    check(result.returncode == 1 and result.stderr.count("\n") == 1
          and "display" in result.stderr,
          f"no display: one line and status 1 ({result.returncode}, {result.stderr!r})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--viewer", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--on-virtual-display", action="store_true",
                        help="already under xvfb-run (the script starts itself so)")
    args = parser.parse_args()
    if not args.on_virtual_display:
        if shutil.which("xvfb-run") is None:
            print("SKIP: xvfb-run is not installed (scripts/setup installs it)")
            return SKIPPED
        # A display of its own, whatever display the caller has.
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -nolisten tcp",
                               sys.executable, __file__, *sys.argv[1:],
                               "--on-virtual-display"]).returncode
    os.makedirs(args.out, exist_ok=True)
    for backend in ("gl", "metal"):
        check_backend(args.viewer, backend, args.out)
    check_hostile(args.viewer, args.out)
    if failures:
        print(f"{len(failures)} failed", flush=True)
        return 1
    print("viewer: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
