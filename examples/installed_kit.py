"""What the examples' checks share: the built kit installed into a temporary prefix, an example
copied out of the tree and built against that prefix alone, and the local map-data service to
run it against. Each check script imports this module from the folder above its own."""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Where an example may take long: the kit draws on the real clock.
RUN_TIMEOUT_S = 120


def run(command, timeout=600, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=timeout, **kwargs)


class Checks:
    """Failed checks, collected so that one run lists them all."""

    def __init__(self):
        self.failures = []

    def __call__(self, ok, what):
        if not ok:
            self.failures.append(what)
        return ok


def check_example(target, run_example, success, after_install=None, configure_args=None):
    """The whole check of one example, as its script's main: parses the options CTest passes
    (kit/CMakeLists.txt), installs the kit into a temporary prefix, calls `after_install(args,
    prefix, check)` when given, builds the example against the prefix (configured with the
    options `configure_args(args)` adds, when given), starts the local map-data service and
    calls `run_example(args, program, url, work, check)` with the path of its `target`. Prints
    each failed check, or `success`; returns the exit status."""
    parser = argparse.ArgumentParser()
    for option in ("--build", "--example", "--compiler", "--mapserver", "--mapserver-args",
                   "--ca-file", "--data", "--check-demo", "--source"):
        parser.add_argument(option, required=True)
    parser.add_argument("--sanitize", default="")
    args = parser.parse_args()
    check = Checks()
    work = tempfile.mkdtemp(prefix=f"{target}-")
    service = None
    try:
        prefix = os.path.join(work, "prefix")
        if install(args, prefix, check):
            if after_install is not None:
                after_install(args, prefix, check)
            extra = configure_args(args) if configure_args is not None else []
            program = build_example(args, prefix, work, target, check, extra)
            if program is not None:
                service, url = start_service(args)
                run_example(args, program, url, work, check)
    finally:
        stop_service(service)
        shutil.rmtree(work, ignore_errors=True)
    for failure in check.failures:
        print("FAILED:", failure)
    if not check.failures:
        print(success)
    return 1 if check.failures else 0


def run_quietly(program, arguments, args, work, check, home="home"):
    """Runs the example with a fresh home; it must end well and write nothing on standard
    error. The finished process, for its output."""
    ran = run([program, *arguments], timeout=RUN_TIMEOUT_S,
              env=example_env(args, os.path.join(work, home)))
    check(ran.returncode == 0, f"the example failed ({ran.returncode}):\n{ran.stderr}")
    check(ran.stderr == "", f"the example wrote on standard error:\n{ran.stderr}")
    return ran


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


def tree_roots(args):
    """The kit's source and build folders, which nothing built outside the tree may name."""
    return [os.path.realpath(args.source), os.path.realpath(args.build)]


def install(args, prefix, check):
    """Installs the built kit into `prefix`; False (with the failure checked) when it fails."""
    installed = run(["cmake", "--install", args.build, "--prefix", prefix])
    return check(installed.returncode == 0, f"install failed:\n{installed.stderr}")


def cxx_sources(folder):
    """The example's C++ sources: the kit's header is C++, so only they can reach the kit."""
    return sorted(name for name in os.listdir(folder) if name.endswith(".cc"))


def build_example(args, prefix, work, target, check, extra_args=()):
    """Copies the example out of the tree, builds it against `prefix` alone and returns the path
    of its program `target`, or None (with the failure checked). Of the kit, the example must
    include its one header alone (besides headers of its own folder), and no compile or link
    line of any of its targets may name the kit's tree."""
    own = set(os.listdir(args.example))
    includes = set()
    for name in cxx_sources(args.example):
        found = [n for n in kit_includes(os.path.join(args.example, name)) if n not in own]
        check(set(found) <= {"KVTKit/KVTKit.h"},
              f"{name} includes {found}, not the kit's one header alone")
        includes.update(found)
    check("KVTKit/KVTKit.h" in includes, "no source of the example includes <KVTKit/KVTKit.h>")
    source, build = os.path.join(work, "src"), os.path.join(work, "build")
    shutil.copytree(args.example, source, ignore=shutil.ignore_patterns("*.py", "*.md"))
    configured = run(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                      f"-DCMAKE_CXX_COMPILER={args.compiler}",
                      "-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld",
                      "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", f"-DCMAKE_PREFIX_PATH={prefix}",
                      *extra_args])
    if not check(configured.returncode == 0, f"configuring the example failed:\n"
                 f"{configured.stdout}{configured.stderr}"):
        return None
    built = run(["cmake", "--build", build])
    if not check(built.returncode == 0, f"building the example failed:\n{built.stdout}"):
        return None
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = " ".join(entry["command"] for entry in json.load(f))
    link = run(["ninja", "-C", build, "-t", "commands"]).stdout
    for what, text in (("compile", commands), ("link", link)):
        leaks = leaked_paths(text, tree_roots(args))
        check(not leaks, f"the example's {what} line names the kit's tree {leaks}: {text}")
    return os.path.join(build, target)


def start_service(args):
    """The local map-data service on a free port, and its URL."""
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


def stop_service(service):
    """Closing its input ends the service; one that does not end in time is killed."""
    if service is None:
        return
    service.stdin.close()
    try:
        service.wait(timeout=10)
    except subprocess.TimeoutExpired:
        service.kill()
        service.wait()


def example_env(args, home):
    """The environment an example runs in: a fresh home, the service's certificate authority,
    and the kit's resource bundle found in the installed package."""
    env = dict(os.environ, XDG_DATA_HOME=home, KVT_EXTRA_CA_FILE=args.ca_file)
    env.pop("KVT_RESOURCE_DIR", None)
    return env
