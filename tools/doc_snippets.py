#!/usr/bin/env python3
"""Writes a page's C++ snippets (its ```cpp fences) as one C++ source that includes the kit's
header, so that the build compiles what the page tells a host to write.

    doc_snippets.py --page docs/HOST.md --name docs/HOST.md --output host_doc_snippets.cc
    doc_snippets.py --page docs/HOST.md --name docs/HOST.md --snippet tap --function HostGuideTap \
        --output host_guide_tap.cc

A fence is read however it is written: three or more backticks or tildes, indented or not, the
language in any case after any spaces (cpp, c++ or cxx), closed by a run of the same character
at least as long. A snippet that declares a class or struct stands at namespace scope; every
other one is a statement, and the statements run in the page's order in one
function body, so a snippet may use what an earlier one made. What the page's prose has the host
make without showing it (a window, a map view, the style JSON, a loop's flag) the function takes
as parameters; a snippet that makes its own hides them. `#line` directives point each error at
the page's own line. A fence left open stops the script.

With --snippet, the script writes instead the one snippet that the page marks with
`<!-- snippet: NAME -->` on the line before its fence (blank lines between allowed), as a
function of those parameters named by --function, so that a test runs it as the page writes it."""

import argparse
import re
import sys

FENCE = re.compile(r"^(\s*)(`{3,}|~{3,})\s*([^\s`]*)[^`]*$")
CXX = {"cpp", "c++", "cxx"}
DECLARATION = re.compile(r"^(class|struct)\s")

MARK = re.compile(r"^\s*<!--\s*snippet:\s*(\S+)\s*-->\s*$")

# What a snippet may use without making it; the flag is the caller's, which a loop sees change.
PARAMETERS = ", ".join(f"[[maybe_unused]] {parameter}" for parameter in (
    "std::shared_ptr<platform::uikit::Window> window", "std::shared_ptr<KVTMapView> view",
    "std::string json", "const bool& done"))
HEADERS = ("#include <KVTKit/KVTKit.h>\n\n"
           "#include <chrono>\n#include <memory>\n#include <string>\n\n")


def fences(text):
    """Each fence of `text` as (language, first line number of its code, code), in order; raises
    ValueError for a fence that is never closed."""
    lines = text.split("\n")
    found = []
    i = 0
    while i < len(lines):
        opening = FENCE.match(lines[i])
        if not opening:
            i += 1
            continue
        indent, marker, language = opening.group(1), opening.group(2), opening.group(3).lower()
        closing = re.compile(r"^\s*" + re.escape(marker[0]) + "{" + str(len(marker)) + r",}\s*$")
        start = i + 1
        j = start
        while j < len(lines) and not closing.match(lines[j]):
            j += 1
        if j == len(lines):
            raise ValueError(f"line {i + 1}: the fence is never closed")
        code = [line[len(indent):] if line.startswith(indent) else line.lstrip()
                for line in lines[start:j]]
        found.append((language, start + 1, "\n".join(code)))
        i = j + 1
    return found


def is_declaration(code):
    for line in code.split("\n"):
        stripped = line.strip()
        if stripped and not stripped.startswith("//"):
            return bool(DECLARATION.match(stripped))
    return False


def source(text, name):
    """The C++ source of the page `text`, whose file is `name` in the #line directives."""
    declarations, statements = [], []
    for language, line, code in fences(text):
        if language not in CXX:
            continue
        part = f'#line {line} "{name}"\n{code}\n'
        (declarations if is_declaration(code) else statements).append(part)
    return "".join([
        f"// Made from {name} by tools/doc_snippets.py: the page's C++ snippets.\n", HEADERS,
        "namespace {\n\n", *declarations,
        f"\n[[maybe_unused]] void Snippets({PARAMETERS}) {{\n{{\n", *statements, "}\n}\n\n",
        "}  // namespace\n"])


def marked(text, snippet):
    """(first line number, code) of the C++ fence of `text` marked `snippet`; raises ValueError
    when no fence, or more than one, is so marked, or the marked one is not C++."""
    lines = text.split("\n")
    found = []
    for language, line, code in fences(text):
        before = line - 3  # the index of the line before the opening fence
        while before >= 0 and not lines[before].strip():
            before -= 1
        mark = MARK.match(lines[before]) if before >= 0 else None
        if mark and mark.group(1) == snippet:
            if language not in CXX:
                raise ValueError(f"line {line - 1}: the snippet {snippet} is not C++")
            found.append((line, code))
    if len(found) != 1:
        raise ValueError(f"{len(found)} fences are marked as the snippet {snippet}, not one")
    return found[0]


def runnable(text, name, snippet, function):
    """A C++ source defining `function`, which runs the snippet `snippet` of the page `text`."""
    line, code = marked(text, snippet)
    return "".join([
        f"// Made from {name} by tools/doc_snippets.py: its snippet {snippet}, to be run.\n",
        HEADERS, f"void {function}({PARAMETERS}) {{\n", f'#line {line} "{name}"\n{code}\n',
        "}\n"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--page", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--snippet")
    parser.add_argument("--function", default="RunSnippet")
    args = parser.parse_args()
    with open(args.page) as f:
        text = f.read()
    try:
        if args.snippet:
            written = runnable(text, args.name, args.snippet, args.function)
        else:
            written = source(text, args.name)
    except ValueError as error:
        print(f"{args.name}: {error}", file=sys.stderr)
        return 1
    with open(args.output, "w") as f:
        f.write(written)
    return 0


if __name__ == "__main__":
    sys.exit(main())
