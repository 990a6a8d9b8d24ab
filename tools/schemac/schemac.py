#!/usr/bin/env python3
"""The schema compiler.

  schemac.py [-I DIR]... --check FILE...
  schemac.py [-I DIR]... --dump-ir [--layer engine|platform] [-o OUT] [--depfile DEP] FILE...
  schemac.py [-I DIR]... --cpp-out DIR [--mini-parse-tables] [--full] [--depfile DEP] FILE...
  schemac.py [-I DIR]... --platform-out DIR [--depfile DEP] FILE...

--check parses and checks the files and everything they import, as each of the two layers sees
them (the engine's classes and the platform layer's, see compiler/layers.py); --dump-ir also
writes the intermediate representation of one layer as JSON (by default the platform layer's,
with its platform class names; the engine's has the engine's names). Problems go to standard error as "path:line:column: message",
and the exit status is 1. Imports are looked up in the -I directories, in order (default: the
current directory); every FILE must lie inside one of them.

--cpp-out writes, for every FILE, a C++ header and source at its import name plus .h and .cc
under DIR; --mini-parse-tables adds to every class a second parse table whose fields are all
read by the mini-parse handlers (for tests that compare both paths); --full makes the classes
of every FILE that does not ask for the lite runtime full classes, which know their descriptor
(the file's record is embedded and registered at start-up). The depfile of --cpp-out names the
header of the first FILE as its target.

--platform-out writes, for every FILE, the platform layer's message classes (platform_messages/)
as a header and a source at its import name plus .platform.h and .platform.cc under DIR.
"""

import argparse
import json
import os
import sys

# The compiler runs from the source tree during builds; keep that tree free of bytecode caches.
sys.dont_write_bytecode = True

from compiler import layers  # noqa: E402
from compiler.errors import ErrorList  # noqa: E402
from compiler.frontend import compile_files, remove_unused_imports  # noqa: E402
from compiler.cpp_emitter import emit  # noqa: E402
from compiler import platform_emitter  # noqa: E402
from compiler.model import to_json  # noqa: E402


def _write_atomically(path, text):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, path)


def _depfile_text(target, schema_set):
    def escape(path):
        return os.path.abspath(path).replace("\\", "\\\\").replace(" ", "\\ ")
    deps = " \\\n  ".join(escape(f.path) for f in schema_set.files.values())
    return f"{escape(target)}: \\\n  {deps}\n"


def main(argv):
    parser = argparse.ArgumentParser(prog="schemac", description="Checks schema files.")
    parser.add_argument("-I", dest="import_dirs", action="append", default=[], metavar="DIR",
                        help="directory to search for imports (repeatable)")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true", help="parse and check only")
    mode.add_argument("--dump-ir", action="store_true", help="write the model as JSON")
    mode.add_argument("--cpp-out", metavar="DIR", help="write C++ classes under DIR")
    mode.add_argument("--platform-out", metavar="DIR", help="write platform message classes under DIR")
    mode.add_argument("--remove_unused_imports", action="store_true",
                      help="drop the imports the files do not use (with --in_place)")
    parser.add_argument("--in_place", action="store_true",
                        help="with --remove_unused_imports: rewrite the files themselves")
    parser.add_argument("--full", action="store_true",
                        help="with --cpp-out: full classes with descriptors and reflection for "
                             "files that do not ask for the lite runtime")
    parser.add_argument("--mini-parse-tables", action="store_true",
                        help="also emit tables without fast entries")
    parser.add_argument("--layer", choices=layers.LAYERS, default=layers.PLATFORM,
                        help="the layer whose view --dump-ir writes (default: platform)")
    parser.add_argument("-o", dest="output", help="output file of --dump-ir (default: stdout)")
    parser.add_argument("--depfile", help="write the schema files read, for the build system")
    parser.add_argument("files", nargs="+", metavar="FILE")
    args = parser.parse_args(argv)
    if args.depfile and not (args.output or args.cpp_out or args.platform_out):
        parser.error("--depfile needs -o, --cpp-out or --platform-out")
    if args.remove_unused_imports != args.in_place:
        parser.error("--remove_unused_imports and --in_place go together")
    if args.remove_unused_imports:
        try:
            remove_unused_imports(args.files, args.import_dirs)
        except ErrorList as e:
            for error in e.errors:
                print(error, file=sys.stderr)
            return 1
        return 0

    try:
        if args.check:
            # Each layer's view must hold on its own; report the first that fails.
            compile_files(args.files, args.import_dirs, layers.ENGINE, other_layer_roots=True)
            compile_files(args.files, args.import_dirs, layers.PLATFORM, other_layer_roots=True)
            layer = None
        elif args.cpp_out:
            layer = layers.ENGINE
        elif args.platform_out:
            layer = layers.PLATFORM
        else:
            layer = args.layer
        schema_set = compile_files(args.files, args.import_dirs, layer) if layer else None
        outputs = None
        if args.cpp_out:
            roots = [schema_set.files[name] for name in schema_set.roots]
            outputs = emit(schema_set, roots, mini_tables=args.mini_parse_tables, full=args.full)
        elif args.platform_out:
            roots = [schema_set.files[name] for name in schema_set.roots]
            outputs = platform_emitter.emit(schema_set, roots)
    except ErrorList as e:
        for error in e.errors:
            print(error, file=sys.stderr)
        if args.output and os.path.exists(args.output):
            os.remove(args.output)  # a stale output must not outlive the schema that broke it
        return 1

    if args.dump_ir:
        ir = to_json(schema_set)
        ir["layer"] = layer
        if layer == layers.PLATFORM:
            ir["platform"] = platform_emitter.platform_ir(schema_set)
        text = json.dumps(ir, indent=1) + "\n"
        if args.output:
            _write_atomically(args.output, text)
        else:
            sys.stdout.write(text)
    if outputs is not None:
        for relative, text in outputs.items():
            path = os.path.join(args.cpp_out or args.platform_out, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            _write_atomically(path, text)
    if args.depfile:
        # The build names the header of the first file as the step's first output.
        if args.platform_out:
            target = os.path.join(args.platform_out, schema_set.roots[0] + ".platform.h")
        else:
            target = args.output or os.path.join(args.cpp_out, schema_set.roots[0] + ".h")
        _write_atomically(args.depfile, _depfile_text(target, schema_set))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
