#!/usr/bin/env python3
"""examples/plugin as a host outside this repository builds it: a library of its own that holds
the kit, built against the installed kit alone (see ../installed_kit.py), and a program in C
that loads it with dlopen, has it draw a map, unloads it with dlclose and returns from main, run
against the local map-data service; then the same program compiled as C++ on libc++ and linked as
docs/HOST.md says; then the program that loads that library and a second one, linked on its own,
into one process, both into its global scope and each into its own, and has each draw. Each
picture must show the sample map's sea and land; nothing on standard error, neither at the
unloading nor at the process's end after it. The library may export its C interface, the GL
driver's unwind registration and the standard library's own names, none of the kit's.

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
from installed_kit import check_example, run, run_quietly  # noqa: E402

HOST = runpy.run_path(os.path.join(HERE, "..", "host", "check_host.py"), run_name="check_host")


# What docs/HOST.md has a program on libc++ that loads the plugin put on its link line, so that
# the GL driver's unwind tables reach the GNU unwinder, not LLVM's, which refuses them aloud.
GNU_UNWINDER_FIRST = "-Wl,--push-state,--no-as-needed,-lgcc_s,--pop-state"


def sanitizer_link_options(args):
    """A sanitized kit's runtimes must be in the program, which the library cannot bring: the
    program links them, with their C++ part, which the kit's C++ code needs even in a program in
    C, and the C++ ABI library that part needs. That library brings LLVM's unwinder into the
    program, so the program puts the GNU one first, as docs/HOST.md says."""
    if not args.sanitize:
        return []
    return [f"-fsanitize={args.sanitize}", "-fsanitize-link-c++-runtime", GNU_UNWINDER_FIRST,
            "-lc++abi"]


def configure_args(args):
    """The program in C is built by the C compiler beside the kit's C++ one."""
    options = [f"-DCMAKE_C_COMPILER={re.sub(r'clang[+][+]', 'clang', args.compiler)}"]
    if args.sanitize:
        flags = " ".join(["-fuse-ld=lld", *sanitizer_link_options(args)])
        options.append(f"-DCMAKE_EXE_LINKER_FLAGS={flags}")
    return options


def libcxx_program(args, work, check):
    """The host's program compiled as C++ on libc++, linked as the guide says; None when it
    does not build (with the failure checked)."""
    program = os.path.join(work, "kvt_plugin_host_libcxx")
    source = os.path.join(work, "src")
    command = [args.compiler, "-stdlib=libc++", "-fuse-ld=lld", GNU_UNWINDER_FIRST, "-x", "c++",
               os.path.join(source, "main.c"), "-I", source, "-o", program]
    built = run(command + sanitizer_link_options(args))
    return program if check(built.returncode == 0, f"the C++ program failed to build:\n"
                                                   f"{built.stderr}") else None


# What a library that holds the kit exports besides its own interface: the GL driver's unwind
# registration (platform/gles/jit_frame_registration.h), the linker's markers (the bounds of
# sections the sanitizers' runtimes read among them), and the standard library's names (its
# types keep their visibility, so that their type information is one across libraries).
KIT_EXPORTS = {"__register_frame", "__deregister_frame"}
LINKER_EXPORTS = {"_edata", "_end", "__bss_start", "_init", "_fini"}


def linker_name(name):
    return name in LINKER_EXPORTS or name.startswith(("__start_", "__stop_"))


def standard_library_name(name):
    """Whether a mangled name is the standard library's: in its namespace, or the type
    information of a function or pointer type (such as void())."""
    return "St3__1" in name or re.match(r"_ZT[IS][FP]", name) is not None


def check_exports(plugin, check):
    """The names the library exports: its C interface and nothing of the kit but KIT_EXPORTS."""
    listed = run(["nm", "-D", "--defined-only", "--format=posix", plugin])
    if not check(listed.returncode == 0, f"nm failed on {plugin}:\n{listed.stderr}"):
        return
    names = {line.split()[0] for line in listed.stdout.splitlines() if line.strip()}
    check(KIT_EXPORTS | {"kvt_map_plugin_draw"} <= names,
          f"{plugin} exports {sorted(names)}, not its interface and the registration")
    foreign = sorted(name for name in names - KIT_EXPORTS - {"kvt_map_plugin_draw"}
                     if not linker_name(name) and not standard_library_name(name))
    check(not foreign, f"{plugin} exports {len(foreign)} names of the kit: {foreign[:20]}")


def run_example(args, program, url, work, check):
    plugin = os.path.join(os.path.dirname(program), "libkvt_map_plugin.so")
    place = [str(HOST["CITY"][0]), str(HOST["CITY"][1]), str(HOST["ZOOM"])]
    demo = HOST["load_module"](args.check_demo)
    check_exports(plugin, check)
    for name, host in (("C", program), ("libc++", libcxx_program(args, work, check))):
        if host is None:
            continue
        picture = os.path.join(work, f"map-{name}.png")
        ran = run_quietly(host, [plugin, url, *place, picture], args, work, check,
                          home=f"home-{name}")
        if ran.returncode == 0:
            check(ran.stdout == f"host: {picture}\n", f"the {name} host did not say so:\n"
                                                      f"{ran.stdout}")
            HOST["check_picture"](demo, args.data, picture, check)
    # Two copies of the kit in one process, with one home: each library its own.
    second = os.path.join(os.path.dirname(program), "libkvt_second_map_plugin.so")
    two = os.path.join(os.path.dirname(program), "kvt_two_plugins_host")
    for scope in ("global", "local"):
        pictures = [os.path.join(work, f"map-{scope}-{i}.png") for i in (1, 2)]
        ran = run_quietly(two, [scope, plugin, second, url, *place, *pictures], args, work, check,
                          home=f"home-two-{scope}")
        if ran.returncode == 0:
            said = "".join(f"host: {picture}\n" for picture in pictures)
            check(ran.stdout == said, f"the host of two plugins ({scope}) did not say so:\n"
                                      f"{ran.stdout}")
            for picture in pictures:
                HOST["check_picture"](demo, args.data, picture, check)


if __name__ == "__main__":
    sys.exit(check_example("kvt_plugin_host", run_example,
                           "plugin example: a library holding the installed kit, loaded with "
                           "dlopen by a program in C, drew the map and was unloaded",
                           configure_args=configure_args))
