#!/usr/bin/env python3
"""examples/plugin as a host outside this repository builds it: a library of its own that holds
the kit, built against the installed kit alone (see ../installed_kit.py), and a program in C
that loads it with dlopen, has it draw a map, unloads it with dlclose and returns from main, run
against the local map-data service. Its picture must show the sample map's sea and land; nothing
on standard error, neither at the unloading nor at the process's end after it.

    check_plugin.py --build BUILD --example examples/plugin --compiler clang++-19 \\
        --mapserver tools/mapserver/mapserver.py --mapserver-args BUILD/.../mapserver.args \\
        --ca-file CA.pem --data data --check-demo tools/demo/check_demo.py --source .

Exits non-zero with every failed check listed."""

import os
import re
import runpy
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from installed_kit import check_example, run_quietly  # noqa: E402

HOST = runpy.run_path(os.path.join(HERE, "..", "host", "check_host.py"), run_name="check_host")


def configure_args(args):
    """The program in C is built by the C compiler beside the kit's C++ one. A sanitized kit's
    runtimes must be in the program, which the library cannot bring: the program links them."""
    options = [f"-DCMAKE_C_COMPILER={re.sub(r'clang[+][+]', 'clang', args.compiler)}"]
    if args.sanitize:
        options.append(f"-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -fsanitize={args.sanitize}")
    return options


def run_example(args, program, url, work, check):
    plugin = os.path.join(os.path.dirname(program), "libkvt_map_plugin.so")
    picture = os.path.join(work, "map.png")
    place = [str(HOST["CITY"][0]), str(HOST["CITY"][1]), str(HOST["ZOOM"])]
    ran = run_quietly(program, [plugin, url, *place, picture], args, work, check)
    if ran.returncode == 0:
        check(ran.stdout == f"host: {picture}\n", f"the host did not say so:\n{ran.stdout}")
        HOST["check_picture"](HOST["load_module"](args.check_demo), args.data, picture, check)


if __name__ == "__main__":
    sys.exit(check_example("kvt_plugin_host", run_example,
                           "plugin example: a library holding the installed kit, loaded with "
                           "dlopen by a program in C, drew the map and was unloaded",
                           configure_args=configure_args))
