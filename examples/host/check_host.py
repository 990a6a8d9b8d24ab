#!/usr/bin/env python3
"""The kit as a host outside this repository uses it: installs the built kit into a temporary
prefix, builds examples/host (copied out of the tree) against that prefix alone, runs it against
the local map-data service and checks its picture; then runs it without the resource bundle,
which must fail with a clear message and status 1.

    check_host.py --build BUILD --example examples/host --compiler clang++-19 \
        --mapserver tools/mapserver/mapserver.py --mapserver-args BUILD/.../mapserver.args \
        --ca-file CA.pem --data data --check-demo tools/demo/check_demo.py

Exits non-zero with every failed check listed."""

import argparse
import json
import math
import os
import re
import runpy
import shutil
import subprocess
import sys
import tempfile

# The demo's city and zoom, and where its picture must show the sample map's sea and land.
CITY = (38.7223, -9.1393)
ZOOM = 7
WATER = (38.6, -11.0)
LAND = (39.6, -8.6)
SIDE = 512
RUN_TIMEOUT_S = 120

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def run(command, timeout=600, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


def load_module(path):
    """The demo's checks, run as a module of their own, with their names as attributes."""
    return argparse.Namespace(**runpy.run_path(path, run_name="check_demo"))


def screen_point(lat, lng):
    """Where a place lies in the 512 x 512 view centred on CITY at ZOOM (Web Mercator)."""
    def world(la, ln):
        s = math.sin(math.radians(la))
        return ((ln + 180) / 360, 0.5 - math.log((1 + s) / (1 - s)) / (4 * math.pi))
    scale = 256 * 2 ** ZOOM
    cx, cy = world(*CITY)
    x, y = world(lat, lng)
    return (SIDE / 2 + (x - cx) * scale, SIDE / 2 + (y - cy) * scale)


QUOTED_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def unresolved_includes(include_dir):
    """Every quoted include of an installed header that names no installed file, as (header,
    include) pairs: looked up, as the compiler would, beside the header, then in the package's
    include folders (include/ and include/KVTKit/). Includes inside a preprocessor branch count
    too: a host's configuration may take the branch the install's listing did not."""
    roots = [include_dir, os.path.join(include_dir, "KVTKit")]
    missing = []
    for folder, _, files in os.walk(include_dir):
        for name in files:
            header = os.path.join(folder, name)
            with open(header, errors="replace") as f:
                text = f.read()
            for included in QUOTED_INCLUDE.findall(text):
                places = [folder] + roots
                if not any(os.path.isfile(os.path.join(p, included)) for p in places):
                    missing.append((os.path.relpath(header, include_dir), included))
    return missing


def misplaced_headers(include_dir):
    """Installed files outside include/KVTKit/: the kit keeps to one folder of a host's path."""
    return sorted(name for name in os.listdir(include_dir) if name != "KVTKit")


def kit_includes(source):
    """The example's includes of anything but the standard library (quoted or with a slash)."""
    with open(source) as f:
        names = re.findall(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', f.read(), re.MULTILINE)
    return [name for name in names if "/" in name or name.endswith(".h")]


def leaked_paths(content, roots):
    """Each root that `content` (text or bytes) names, with the first place that names it."""
    leaks = []
    for root in roots:
        needle = root.encode() if isinstance(content, bytes) else root
        at = content.find(needle)
        if at >= 0:
            context = content[max(0, at - 40):at + len(needle) + 60]
            if isinstance(context, bytes):
                context = context.decode(errors="replace")
            leaks.append(f"{root} in {context!r}")
    return leaks


def start_service(args):
    with open(args.mapserver_args) as f:
        built = [line.rstrip("\n") for line in f if line.strip()]
    service = subprocess.Popen(
        [sys.executable, args.mapserver, "--port", "0", "--max-lifetime", "300"] + built,
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    line = service.stdout.readline()
    fields = dict(part.split("=", 1) for part in line.split()[1:] if "=" in part)
    if not line.startswith("mapserver ") or "url" not in fields:
        service.kill()
        raise RuntimeError(f"the local map-data service did not start: {line!r}")
    return service, fields["url"]


def main():
    parser = argparse.ArgumentParser()
    for option in ("--build", "--example", "--compiler", "--mapserver", "--mapserver-args",
                   "--ca-file", "--data", "--check-demo", "--source"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    demo = load_module(args.check_demo)
    tree_roots = [os.path.realpath(args.source), os.path.realpath(args.build)]

    work = tempfile.mkdtemp(prefix="kvt-host-")
    service = None
    try:
        prefix, source, build = (os.path.join(work, d) for d in ("prefix", "src", "build"))
        installed = run(["cmake", "--install", args.build, "--prefix", prefix])
        if not check(installed.returncode == 0, f"install failed:\n{installed.stderr}"):
            return report()
        # Nothing installed names the machine it was built on: not the package files, not the
        # headers, not the archive's file names, log lines, assertion texts or debug lines.
        for root, _, files in os.walk(prefix):
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    leaks = leaked_paths(f.read(), tree_roots)
                check(not leaks, f"{path} names the build's folders: {leaks}")
        include_dir = os.path.join(prefix, "include")
        check(os.path.isfile(os.path.join(include_dir, "KVTKit", "KVTKit.h")),
              "the package has no include/KVTKit/KVTKit.h")
        misplaced = misplaced_headers(include_dir)
        check(not misplaced, f"installed beside include/KVTKit/: {misplaced}")
        for header, included in unresolved_includes(include_dir):
            check(False, f"installed {header} includes {included}, which is not installed")
        host_includes = kit_includes(os.path.join(args.example, "main.cc"))
        check(host_includes == ["KVTKit/KVTKit.h"],
              f"the example includes {host_includes}, not the kit's one header alone")

        # The example alone, outside the tree: nothing but the prefix tells it where the kit is.
        shutil.copytree(args.example, source, ignore=shutil.ignore_patterns("*.py", "*.md"))
        configured = run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                          f"-DCMAKE_CXX_COMPILER={args.compiler}",
                          "-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld",
                          "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", f"-DCMAKE_PREFIX_PATH={prefix}"])
        if not check(configured.returncode == 0, f"configuring the example failed:\n"
                     f"{configured.stdout}{configured.stderr}"):
            return report()
        built = run(["cmake", "--build", build])
        if not check(built.returncode == 0, f"building the example failed:\n{built.stdout}"):
            return report()
        with open(os.path.join(build, "compile_commands.json")) as f:
            commands = " ".join(entry["command"] for entry in json.load(f))
        link = run(["ninja", "-C", build, "-t", "commands", "kvt_host_example"]).stdout
        for what, text in (("compile", commands), ("link", link)):
            leaks = leaked_paths(text, tree_roots)
            check(not leaks, f"the example's {what} line names the kit's tree {leaks}: {text}")
        program = os.path.join(build, "kvt_host_example")

        service, url = start_service(args)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(work, "home"),
                   KVT_EXTRA_CA_FILE=args.ca_file)
        env.pop("KVT_RESOURCE_DIR", None)
        picture = os.path.join(work, "map.png")
        ran = run([program, url + "/glm/mmap", str(CITY[0]), str(CITY[1]), str(ZOOM), picture],
                  timeout=RUN_TIMEOUT_S, env=env)
        check(ran.returncode == 0, f"the example failed ({ran.returncode}):\n{ran.stderr}")
        check(ran.stderr == "", f"the example wrote on standard error:\n{ran.stderr}")
        if ran.returncode == 0:
            check_picture(demo, args.data, picture)

        # Without the bundle: a clear message and status 1, not an abort.
        bundle = os.path.join(prefix, "share", "kvt", "Velmora.bundle")
        os.rename(bundle, bundle + ".away")
        env["XDG_DATA_HOME"] = os.path.join(work, "home-without-bundle")
        missing = run([program, url + "/glm/mmap", str(CITY[0]), str(CITY[1]), str(ZOOM),
                       os.path.join(work, "none.png")], timeout=RUN_TIMEOUT_S, env=env)
        check(missing.returncode == 1,
              f"without the bundle the example ended with {missing.returncode}:\n{missing.stderr}")
        check("host: the kit cannot start: " in missing.stderr and
              "requires Velmora.bundle" in missing.stderr,
              f"without the bundle the example said:\n{missing.stderr}")
    finally:
        if service is not None:
            service.stdin.close()
            try:
                service.wait(timeout=10)
            except subprocess.TimeoutExpired:
                service.kill()
                service.wait()
        shutil.rmtree(work, ignore_errors=True)
    return report()


def check_picture(demo, data_dir, picture):
    width, height, colour, rows = demo.decode_png(picture)
    if not check((width, height, colour) == (SIDE, SIDE, 6),
                 f"{picture}: {width} x {height}, colour type {colour}, not 512 x 512 RGBA"):
        return
    with open(os.path.join(data_dir, "mapserver", "style.json")) as f:
        styles = {s["name"]: s for s in json.load(f)["styles"]}
    for what, place, style in (("water", WATER, "water"), ("land", LAND, "land")):
        expected = demo.rgb(styles[style]["keyZooms"][0]["areaStyle"]["fillColorArgb"])
        point = screen_point(*place)
        pixel = demo.sample(rows, point)
        check(demo.near(pixel, expected, 3),
              f"{what} at {point}: {pixel[:3]}, expected the style's {expected}")


def report():
    for failure in failures:
        print("FAILED:", failure)
    if not failures:
        print("host example: installed, built outside the tree, drew the map, failed cleanly "
              "without its bundle")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
