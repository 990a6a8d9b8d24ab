#!/usr/bin/env python3
"""examples/host_library as a host outside this repository builds it: a project that names only
the compiler and standard library the kit documents, with a library of its own built with the
toolchain's defaults that passes std::function objects to the kit and from it, against the
installed kit alone (see ../installed_kit.py), run against the local map-data service. Its
picture must show the sample map's sea and land; nothing on standard error.

    check_host_library.py --build BUILD --example examples/host_library --compiler clang++-19 \\
        --mapserver tools/mapserver/mapserver.py --mapserver-args BUILD/.../mapserver.args \\
        --ca-file CA.pem --data data --check-demo tools/demo/check_demo.py --source .

Exits non-zero with every failed check listed."""

import os
import runpy
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from installed_kit import check_example, run_quietly  # noqa: E402

HOST = runpy.run_path(os.path.join(HERE, "..", "host", "check_host.py"), run_name="check_host")


def run_example(args, program, url, work, check):
    picture = os.path.join(work, "map.png")
    place = [str(HOST["CITY"][0]), str(HOST["CITY"][1]), str(HOST["ZOOM"])]
    ran = run_quietly(program, [url, *place, picture], args, work, check)
    if ran.returncode == 0:
        HOST["check_picture"](HOST["load_module"](args.check_demo), args.data, picture, check)


if __name__ == "__main__":
    sys.exit(check_example("kvt_host_library_example", run_example,
                           "host library example: built against the installed kit with a "
                           "library of its own; its picture shows the map"))
