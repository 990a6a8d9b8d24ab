"""The symbol check: from the built archives, which libraries' code each library really calls;
a call to a library it does not link, or a circle of calls, fails."""

import collections
import concurrent.futures
import os
import shutil
import subprocess

from libgraph.graph import GraphError, find_cycles
from libgraph.includes import link_closures

NM_CANDIDATES = ("llvm-nm-19", "llvm-nm")
# Letters of `nm -P` for a definition another archive's reference resolves to: text, data,
# read-only data, zero-filled data (weak and common definitions are every user's own).
STRONG = set("TDRBS")


def _archive_symbols(nm, archive):
    """(strongly defined, undefined, weakly defined) names of an archive."""
    result = subprocess.run([nm, "-P", "--no-sort", archive], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise GraphError(f"{nm} failed on {archive}: {result.stderr.strip()}")
    defined, undefined, weak = set(), set(), set()
    for line in result.stdout.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[0].endswith(":") or line.endswith(":"):
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(name)
        elif kind in STRONG:
            defined.add(name)
        elif kind != "?":
            weak.add(name)
    return defined, undefined - defined - weak, weak


def find_nm():
    for candidate in NM_CANDIDATES:
        found = shutil.which(candidate)
        if found:
            return found
    raise GraphError("the symbol check needs llvm-nm-19 (Debian's llvm-19)")


def symbol_uses(model, libraries, nm):
    """{library: {library whose definitions it uses: [a few of the symbols]}}, from the
    archives the build made: which libraries' code another library's code really calls."""
    archives = {}
    for name in sorted(libraries):
        target = model.targets.get(name)
        if target is None or target.kind != "STATIC_LIBRARY":
            continue
        paths = [path for path in target.artifacts if path.endswith(".a")]
        if not paths:
            continue
        if not os.path.isfile(paths[0]):
            raise GraphError(f"{paths[0]} is not built: the symbol check reads the build's archives")
        archives[name] = paths[0]
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        tables = dict(zip(archives, pool.map(lambda path: _archive_symbols(nm, path),
                                             archives.values())))
    definers = collections.defaultdict(set)
    for name, (defined, _, _) in tables.items():
        for symbol in defined:
            definers[symbol].add(name)
    uses = collections.defaultdict(dict)
    for name, (_, undefined, _) in tables.items():
        for symbol in sorted(undefined):
            for other in definers.get(symbol, ()):
                if other != name:
                    uses[name].setdefault(other, []).append(symbol)
    return uses


def _demangled(symbols):
    tool = shutil.which("llvm-cxxfilt-19") or shutil.which("llvm-cxxfilt") or shutil.which("c++filt")
    if not tool:
        return symbols
    result = subprocess.run([tool], input="\n".join(symbols), stdout=subprocess.PIPE, text=True)
    lines = result.stdout.splitlines()
    return lines if len(lines) == len(symbols) else symbols


def check_symbols(uses, links, placement=None):
    """[errors]: a library that calls code of a library it does not link, directly or through
    the libraries it links, and a cycle of libraries calling each other's code."""
    closures = link_closures(links)
    errors = []
    for name in sorted(uses):
        if placement is not None and placement.get(name, -1) is None:
            continue
        for other in sorted(uses[name]):
            if other in closures.get(name, set()):
                continue
            symbols = uses[name][other]
            sample = "; ".join(_demangled(symbols[:3]))
            errors.append(f"unlinked symbols: {name} uses {len(symbols)} symbols defined only in "
                          f"{other}, which it does not link ({sample})")
    graph = {name: set(others) for name, others in uses.items()}
    for cycle in find_cycles(graph):
        errors.append("symbol cycle: " + " -> ".join(cycle))
    return errors
