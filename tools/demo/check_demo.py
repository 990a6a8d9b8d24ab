#!/usr/bin/env python3
"""End-to-end check of the demo host: runs it, then reads its pictures (maps and panoramas),
the service's request logs and the fresh tile caches it leaves, and checks that it wrote
nothing on standard error;
runs it again with the service stopped before the map is made, which must fail in time, name
the service and leave no process behind.

    check_demo.py --demo build/tools/demo/kvt_demo --out DIR --data data

Beside each picture the demo lists what a screen reader reads on the map (labels-<back
end>.json): both lists must name the placed labels alike, in the view and apart, and name
enough of the service's places, the largest with room among them, none under the map's
controls. The street map of a city (city-<back end>.png) must show every road class in view in
its colour, the lake in the water's, the holes of areas (a fountain's basin, an island) open and
nothing of what lies under the ground, and the data's attribution, and name enough streets
along their roads (read from the city's data with the service's own decoder), each name once in
a stretch of road a reader takes in, their letters inside their halos with no line across them,
and an OCR engine (tesseract) must read enough of those names. PNGs are decoded here
with zlib and struct alone. Colours of the base map come from the
service's style (data/mapserver/style.json); where the demo put its things on screen comes from
the lines it prints. Exits non-zero with every failed check listed."""

import argparse
import ctypes
import json
import os
import re
import subprocess
import sys
import time

# The checks live beside this script; the examples' checks load it by its path alone and read
# decode_png, rgb, near and sample from it.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from demo_check_common import (CITY_ICON, CITY_ICON_MIN_PIXELS, DEADLINE_S, SIDE, SLACK_S, check,
                               decode_png, failures, near, rgb)
from demo_check_map import (check_back_ends_agree, check_coastline_coverage, check_colour_absent,
                            check_colour_in_frames, check_dots, check_labels, check_labels_agree,
                            check_log_and_cache, check_named_places, check_picture, covers,
                            dot_frames, places_in_view, read_labels, sample, stroke_segments)
from demo_check_panorama import (check_panorama, check_panorama_model, check_panoramas_agree,
                                 panorama_model)
from demo_check_city import CITY_RUN, check_city


# ----- The demo's run

def run(demo, out, extra_env=None, timeout=None, options=()):
    env = dict(os.environ, **(extra_env or {}))
    started = time.monotonic()
    proc = subprocess.run([demo, *options, out], env=env, capture_output=True, text=True,
                          timeout=timeout)
    return proc, time.monotonic() - started


def check_brief(stdout, out, log):
    """The demo's standard output: per back end the map's path, time to ready and the labels it
    draws (on Metal as many as its log lists; on GL none, with the count placed), then the
    panorama's path and time to ready, then the city's path, time to ready and labels, then the
    log's path; nothing else."""
    expected = []
    for name in ("gl", "metal"):
        drawn = {}
        for run in (name, CITY_RUN + name):
            m = re.search(rf"^{run}: labels (\d+) ", log, re.M)
            labels = m[1] if m else r"\d+"
            drawn[run] = (rf"{labels} labels drawn" if name == "metal" else
                          re.escape("no labels drawn (GL draws none; ") + labels +
                          re.escape(" placed)"))
        expected += [re.escape(f"{name}: {os.path.join(out, f'map-{name}.png')}") +
                     rf" ready after \d+\.\d\d s, " + drawn[name],
                     re.escape(f"{name}: {os.path.join(out, f'panorama-{name}.png')}") +
                     r" ready after \d+\.\d\d s",
                     re.escape(f"{CITY_RUN}{name}: {os.path.join(out, f'city-{name}.png')}") +
                     rf" ready after \d+\.\d\d s, " + drawn[CITY_RUN + name]]
    expected.append(re.escape(f"log: {os.path.join(out, 'demo.log')}"))
    lines = stdout.splitlines()
    check(len(lines) == len(expected) and
          all(re.fullmatch(e, line) for e, line in zip(expected, lines)),
          f"the demo's output is not one line per picture and the log's path:\n{stdout}")


def parse(stdout):
    """Per back end: city, colours, widths, points and segments as the demo printed them."""
    backends = {}
    for line in stdout.splitlines():
        m = re.match(r"((?:city-)?(?:gl|metal)): (\w+) (.*)$", line)
        if not m:
            continue
        info = backends.setdefault(m[1], {"points": {}, "segments": []})
        kind, rest = m[2], m[3].split()
        if kind == "point":
            info["points"][rest[0]] = (float(rest[1]), float(rest[2]))
        elif kind == "segment":
            info["segments"].append((rest[0], tuple(float(v) for v in rest[1:5])))
        elif kind in ("colours", "widths"):
            info[kind] = dict(item.split("=") for item in rest)
        elif kind == "city":
            info["city"] = (rest[0], float(rest[1]), float(rest[2]), float(rest[4]))
        elif kind == "control":
            info.setdefault("controls", []).append(tuple(float(v) for v in rest[:4]))
        elif kind == "attribution":
            info["attribution"] = (tuple(float(v) for v in rest[:4]),
                                   m[3].split(None, 4)[4] if len(rest) > 4 else "")
        elif kind == "panorama" and rest[0] == "camera":
            info["panorama_camera"] = tuple(float(rest[i]) for i in (2, 4, 6))
        elif kind == "panorama" and rest[0] == "size":
            info["panorama_size"] = (int(float(rest[1])), int(float(rest[2])))
        elif kind == "panorama" and rest[0] == "overlay":
            info.setdefault("panorama_overlays", {})[rest[1]] = tuple(float(v) for v in rest[2:6])
        elif kind == "panorama":
            info["panorama"] = rest[0]
    return backends


def children_left(wait_s=10):
    """Processes re-parented to this script (a subreaper) once the demo exited, and still there
    after `wait_s`: a child in the middle of its exit (a sanitized one unmaps its shadow memory for
    seconds) is not yet a zombie, and is not one left behind."""
    me = os.getpid()
    deadline = time.monotonic() + wait_s
    while True:
        reap()
        left = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
            except OSError:
                continue
            fields = stat[stat.rfind(")") + 2:].split()
            if int(fields[1]) == me and fields[0] != "Z":
                left.append(stat[:stat.rfind(")") + 1])
        if not left or time.monotonic() >= deadline:
            return left
        time.sleep(0.1)


def reap():
    try:
        while os.waitpid(-1, os.WNOHANG)[0] > 0:
            pass
    except ChildProcessError:
        pass



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--demo", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--data", required=True)
    args = parser.parse_args()
    # Orphans of the demo come to this script, so that a stray process is seen.
    PR_SET_CHILD_SUBREAPER = 36
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)

    with open(os.path.join(args.data, "mapserver", "style.json")) as f:
        styles = {s["name"]: s for s in json.load(f)["styles"]}
    style = {"water": rgb(styles["water"]["keyZooms"][0]["areaStyle"]["fillColorArgb"]),
             "land": rgb(styles["land"]["keyZooms"][0]["areaStyle"]["fillColorArgb"]),
             "border": rgb(styles["border"]["keyZooms"][0]["lineStyle"]["strokeStyleArray"][0]
                           ["colorArgb"]),
             "coastline": rgb(styles["coastline"]["keyZooms"][0]["lineStyle"]
                              ["strokeStyleArray"][0]["colorArgb"])}
    with open(os.path.join(args.data, "mapserver", "places.json")) as f:
        places = {p["name"]: (p["latitude"], p["longitude"]) for p in json.load(f)["places"]}
    in_view = None

    out = os.path.abspath(args.out)
    proc, _ = run(args.demo, out, timeout=2 * (DEADLINE_S + SLACK_S))
    left = children_left()
    check(not left, f"the demo left processes behind: {left}")
    if not check(proc.returncode == 0, f"the demo failed ({proc.returncode}):\n{proc.stderr}"):
        return report()
    # A normal start is quiet: the kit's children write nothing on standard error.
    check(proc.stderr == "", f"the demo wrote on standard error:\n{proc.stderr}")
    with open(os.path.join(out, "demo.log")) as f:
        log = f.read()
    check_brief(proc.stdout, out, log)
    backends = parse(log)
    pictures = {}
    labels = {}
    text_colour = rgb(styles["city_label"]["keyZooms"][0]["labelStyle"]["textColor"])
    for name in ("gl", "metal"):
        path = os.path.join(out, f"map-{name}.png")
        check(f"{name}: {path}" in proc.stdout, f"the demo did not print the path {path}")
        width, height, colour, rows = decode_png(path)
        if not check((width, height, colour) == (SIDE, SIDE, 6),
                     f"{path}: {width} x {height}, colour type {colour}, not 512 x 512 RGBA"):
            continue
        info = backends.get(name)
        if not check(info and "city" in info, f"the demo printed nothing of {name}'s map"):
            continue
        city = info["city"]
        check(places.get(city[0]) == (city[1], city[2]) and city[3] == int(city[3]) and
              0 <= city[3] <= 8, f"{name}: {city} is not a place of places.json at a whole "
              f"zoom of the sample data")
        pictures[name] = rows
        labels[name] = read_labels(name, out, log)
        check_picture(name, rows, info, style, [f for _, f in labels[name] or ()])
        check_log_and_cache(name, out, info)
        check_dots(name, rows, info)
        if in_view is None:
            in_view = places_in_view(info, os.path.abspath(args.data))
        if labels[name] is not None:
            check_labels(name, labels[name], info)
            check_named_places(name, labels[name], in_view)
        if name == "gl":
            check_colour_absent(name, rows, text_colour, "label text")
            check_colour_absent(name, rows, CITY_ICON, "city icon")
        elif labels[name] is not None:
            named = {place for _, place, _, _ in in_view}
            boxes = covers(info)
            check_colour_in_frames(name, rows, text_colour, 48, 5, labels[name], named,
                                   "label text", boxes)
            # The icon is drawn at its own size, its inside untouched by antialiasing.
            check_colour_in_frames(name, rows, CITY_ICON, 8, CITY_ICON_MIN_PIXELS, labels[name],
                                   named, "city icon", boxes)
    for name in ("gl", "metal"):
        check_city(name, out, backends.get(CITY_RUN + name), os.path.abspath(args.data), styles,
                   style, log)
    if len(pictures) == 2:
        widths = {s: max(k["lineStyle"]["strokeStyleArray"][0]["width"]
                         for k in styles[s]["keyZooms"]) for s in ("border", "coastline")}
        strokes = stroke_segments(backends["gl"], os.path.abspath(args.data), widths)
        listed = [item for name in ("gl", "metal") for item in labels.get(name) or ()]
        listed += dot_frames(backends["metal"])
        if labels.get("gl") is not None and labels.get("metal") is not None:
            check_labels_agree(labels["gl"], labels["metal"])
        check_back_ends_agree(pictures["gl"], pictures["metal"], strokes, listed)
        check_coastline_coverage(pictures["gl"], pictures["metal"], strokes, style, listed)

    panoramas = {}
    model = None
    for name in ("gl", "metal"):
        info = backends.get(name) or {}
        path = os.path.join(out, f"panorama-{name}.png")
        if not check("panorama_size" in info and "panorama_camera" in info and
                     os.path.exists(path), f"the demo showed no panorama with {name}"):
            continue
        width, height, colour, rows = decode_png(path)
        if not check((width, height, colour) == (*info["panorama_size"], 6),
                     f"{path}: {width} x {height}, colour type {colour}, not "
                     f"{info['panorama_size']} RGBA"):
            continue
        panoramas[name] = rows
        check_panorama(name, rows, info)
        if model is None:
            model = panorama_model(info, os.path.abspath(args.data))
        check_panorama_model(name, rows, info, model)
    if len(panoramas) == 2:
        check_panoramas_agree(panoramas["gl"], panoramas["metal"], *backends["gl"]["panorama_size"])

    # The service gone before the map is made: a reason naming it, within the deadline; told
    # to be verbose, the demo shows what its log holds, the service's address among it.
    stopped, seconds = run(args.demo, os.path.join(out, "stopped"),
                           {"KVT_DEMO_STOP_SERVICE_FIRST": "1"}, timeout=DEADLINE_S + 2 * SLACK_S,
                           options=["--verbose"])
    left = children_left()
    check(stopped.returncode != 0, "the demo succeeded with the service stopped")
    check(seconds <= DEADLINE_S + SLACK_S, f"the demo took {seconds:.0f} s to give up")
    check("unreachable" in stopped.stderr,
          f"the demo did not name the unreachable service:\n{stopped.stderr}")
    check(not left, f"the failed demo left processes behind: {left}")
    check(re.search(r"^service: \S+", stopped.stdout, re.M),
          f"the verbose demo did not show its log:\n{stopped.stdout}")
    return report()


def report():
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("demo: pictures, service log, tile cache and failure behaviour as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
