"""The link graph cmake --graphviz writes, the layers of tools/library_layers.txt, each
library's layer, and the link check: no cycle, no link to a higher layer."""

import re

# Shapes cmake --graphviz gives the kinds of target that count as the kit's libraries.
LIBRARY_SHAPES = {"octagon": "static", "pentagon": "interface"}
IGNORE = "ignore"

NODE_RE = re.compile(
    r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"((?:[^"\\]|\\.)*)"\s*,\s*shape\s*=\s*(\w+)'
)
EDGE_RE = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')


class GraphError(Exception):
    """Input the script cannot read: a missing file, a malformed layer line, a failed cmake."""


def _read_dot(dot_text):
    """({node id: (name, shape)}, [(source id, target id)]) of a graph cmake --graphviz wrote."""
    nodes = {}
    edges = []
    for line in dot_text.splitlines():
        match = NODE_RE.match(line)
        if match:
            nodes[match.group(1)] = (match.group(2), match.group(3))
            continue
        match = EDGE_RE.match(line)
        if match:
            edges.append((match.group(1), match.group(2)))
    if not nodes:
        raise GraphError("the graph holds no targets: is it a file written by cmake --graphviz?")
    return nodes, edges


def read_links(dot_text):
    """Every target and what it links directly: {target: set of linked targets}, executables
    and system libraries included."""
    nodes, edges = _read_dot(dot_text)
    links = {name: set() for name, _ in nodes.values()}
    for source, target in edges:
        if source in nodes and target in nodes and source != target:
            links[nodes[source][0]].add(nodes[target][0])
    return links


def read_graph(dot_text):
    """Libraries and their links: {library: set of linked libraries}, kvt_* libraries only."""
    nodes, edges = _read_dot(dot_text)

    def is_library(node):
        name, shape = nodes.get(node, ("", ""))
        return name.startswith("kvt_") and shape in LIBRARY_SHAPES

    graph = {nodes[node][0]: set() for node in nodes if is_library(node)}
    for source, target in edges:
        if is_library(source) and is_library(target) and source != target:
            graph[nodes[source][0]].add(nodes[target][0])
    return graph


def read_layers(text, path="layers"):
    """[(layer name, [patterns])] bottom up; the ignore list comes back under IGNORE. A line
    that starts with white space and has no colon adds patterns to the layer above it."""
    layers = []
    seen = set()
    for number, raw in enumerate(text.splitlines(), start=1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if raw[0].isspace() and layers and ":" not in line:
            # An indented line continues the patterns of the layer above it.
            layers[-1][1].extend(line.split())
            continue
        name, colon, patterns = line.partition(":")
        name = name.strip()
        patterns = patterns.split()
        if not colon or not name or not patterns:
            raise GraphError(
                f"{path}:{number}: expected 'layer name: pattern...', got {raw.strip()!r}"
            )
        if name in seen:
            raise GraphError(f"{path}:{number}: layer {name!r} is declared twice")
        seen.add(name)
        layers.append((name, patterns))
    if not any(name != IGNORE for name, _ in layers):
        raise GraphError(f"{path}: no layers declared")
    return layers


def _pattern_regex(pattern):
    return re.compile("^" + ".*".join(re.escape(part) for part in pattern.split("*")) + "$")


def place(libraries, layers):
    """({library: layer index or None for ignored}, [errors]). Index 0 is the bottom layer."""
    compiled = []
    index = 0
    for name, patterns in layers:
        layer_index = None if name == IGNORE else index
        if name != IGNORE:
            index += 1
        for pattern in patterns:
            specificity = (1 << 20) if "*" not in pattern else len(pattern.replace("*", ""))
            compiled.append((_pattern_regex(pattern), pattern, specificity, name, layer_index))

    placement = {}
    errors = []
    for library in sorted(libraries):
        matches = [m for m in compiled if m[0].match(library)]
        if not matches:
            errors.append(f"{library} belongs to no layer: add it to tools/library_layers.txt")
            continue
        best = max(m[2] for m in matches)
        winners = {(m[3], m[4]) for m in matches if m[2] == best}
        if len(winners) > 1:
            names = ", ".join(sorted(f"{m[3]} ({m[1]})" for m in matches if m[2] == best))
            errors.append(f"{library} matches several layers equally: {names}")
            continue
        placement[library] = winners.pop()[1]
    return placement, errors


def find_cycles(graph):
    """Each cycle as a closed path [a, b, ..., a], one per strongly connected component."""
    index_of = {}
    low = {}
    stack = []
    on_stack = set()
    components = []
    counter = [0]

    # Iterative Tarjan: the graph is small, but recursion depth should not depend on it.
    for root in sorted(graph):
        if root in index_of:
            continue
        work = [(root, iter(sorted(graph[root])))]
        index_of[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in graph:
                    continue
                if child not in index_of:
                    index_of[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph[child]))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index_of[child])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index_of[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    components.append(set(component))

    cycles = []
    for component in components:
        start = min(component)
        # Shortest way back to the start within the component (breadth first).
        previous = {start: None}
        frontier = [start]
        found = None
        while frontier and found is None:
            following = []
            for node in frontier:
                for child in sorted(graph[node]):
                    if child == start:
                        found = node
                        break
                    if child in component and child not in previous:
                        previous[child] = node
                        following.append(child)
                if found is not None:
                    break
            frontier = following
        path = [start]
        node = found
        while node is not None and node != start:
            path.append(node)
            node = previous[node]
        path.append(start)
        path = [path[0]] + list(reversed(path[1:-1])) + [start]
        cycles.append(path)
    return sorted(cycles)


def check(graph, layers):
    """([errors], placement): every reason the graph breaks the layering."""
    placement, errors = place(graph, layers)
    # Ignored libraries (benchmark support) are not the kit's: their links do not count.
    kept = {
        library: {linked for linked in linked_set if placement.get(linked, -1) is not None}
        for library, linked_set in graph.items()
        if placement.get(library, -1) is not None
    }
    for cycle in find_cycles(kept):
        errors.append("link cycle: " + " -> ".join(cycle))
    names = [name for name, _ in layers if name != IGNORE]
    for library in sorted(kept):
        own = placement.get(library)
        if own is None:
            continue
        for linked in sorted(kept[library]):
            theirs = placement.get(linked)
            if theirs is not None and theirs > own:
                errors.append(
                    f"upward link: {library} (layer {names[own]}) links {linked} "
                    f"of the higher layer {names[theirs]}"
                )
    return errors, placement
