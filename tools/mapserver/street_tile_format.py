"""A decoder of the public vector tile format, version 2 (python3 standard library only).

A tile is a protocol-buffer message of named layers (field 3). A layer holds its version
(field 15), name (1), features (2), the keys (3) and values (4) its features' tags index, and the
extent of its tile units (5, 4096 when absent). A value holds one of seven kinds (1 text, 2 float,
3 double, 4 int64, 5 uint64, 6 sint64, 7 bool). A feature holds an id (1), its tags as pairs of
key and value indices (2, packed), a geometry type (3: 1 point, 2 line, 3 polygon, 0 unknown)
and a geometry (4, packed 32-bit integers): commands `id | count << 3` (1 move to, 2 line to,
7 close path; the count takes the integer's other 29 bits), each move or line followed by its
points as zigzag deltas from the cursor (each the zigzag of a 32-bit signed integer), which runs
on through a whole feature and stays within 32-bit signed coordinates. A point is one move to
one point or more; each part of a line a move to one point and a line to one or more; each ring
of a polygon a move to one point, a line to two or more and a close path. Polygons are
rings: an exterior ring has a positive area by the shoelace formula in tile units (y down), its
holes a negative one, and each exterior ring starts a new polygon (a version 1 tile may wind its
first ring either way).

`decode_tile(data)` answers {layer name: Layer}. Whatever breaks those rules raises FormatError
naming the place (the layer by its name, or its number before its name is known, the feature or
value by its number in the layer, the byte or the geometry's integer) and the rule: a field cut
off, a varint past ten bytes or 64 bits, a length past its message, a field of the wrong wire type
or given twice where it comes once, a layer without a name or a version or of two of one name, a
version or extent the decoder does not know, a value not of exactly one kind, a feature without a
geometry type or a geometry or of an unknown type, a tag index past the layer's lists, a geometry
integer past 32 bits, a geometry whose commands break its type's rule or run past its integers, a
cursor moved past 32-bit coordinates, a line to the point the cursor is at, a ring of no area or a
polygon that starts with a hole. Nothing is read past the bytes given, and every list the decoder
builds is bounded by the number of bytes it came from.
"""

import struct

POINT, LINE, POLYGON = 1, 2, 3
MOVE_TO, LINE_TO, CLOSE_PATH = 1, 2, 7
DEFAULT_EXTENT = 4096
# The geometry's integers are 32-bit unsigned, and the cursor's coordinates 32-bit signed.
MAX_GEOMETRY_INTEGER = (1 << 32) - 1
MIN_COORDINATE, MAX_COORDINATE = -(1 << 31), (1 << 31) - 1
# The format's versions this decoder reads: 1 differs from 2 only in being less strict.
VERSIONS = (1, 2)


class FormatError(ValueError):
    """The bytes are not a tile of the public vector tile format."""


class Feature:
    """One feature: `id` (0 when absent), `kind` (POINT, LINE or POLYGON, 0 unknown), `tags`
    ({key: value}) and `geometry`: for points a list of (x, y); for lines a list of lines, each
    a list of (x, y); for polygons a list of polygons, each a list of rings (exterior first,
    then its holes), each ring a list of (x, y) without the closing point repeated. Points are in
    tile units of the layer's extent, y growing southwards."""

    __slots__ = ("id", "kind", "tags", "geometry")

    def __init__(self, feature_id, kind, tags, geometry):
        self.id = feature_id
        self.kind = kind
        self.tags = tags
        self.geometry = geometry


class Layer:
    __slots__ = ("name", "version", "extent", "features")

    def __init__(self, name, version, extent, features):
        self.name = name
        self.version = version
        self.extent = extent
        self.features = features


class _Reader:
    """Protocol-buffer fields of data[pos:end]."""

    def __init__(self, data, pos=0, end=None, what="tile"):
        self.data = data
        self.pos = pos
        self.end = len(data) if end is None else end
        self.what = what

    def fail(self, message, at=None):
        raise FormatError(f"{self.what}: {message} at byte {self.pos if at is None else at}")

    def done(self):
        return self.pos >= self.end

    def varint(self):
        value = shift = 0
        start = self.pos
        while True:
            if self.pos >= self.end:
                self.fail("a varint is cut off", start)
            byte = self.data[self.pos]
            self.pos += 1
            value |= (byte & 0x7F) << shift
            if not byte & 0x80:
                # The tenth byte holds the 64th bit alone.
                if shift == 63 and byte > 1:
                    self.fail("a varint past 64 bits", start)
                return value
            shift += 7
            if shift >= 70:
                self.fail("a varint runs past ten bytes", start)

    def field(self):
        key = self.varint()
        number, wire_type = key >> 3, key & 7
        if number == 0:
            self.fail("field number 0")
        return number, wire_type

    def take(self, size):
        if size > self.end - self.pos:
            self.fail(f"{size} bytes run past the end")
        start = self.pos
        self.pos += size
        return start, self.pos

    def length_delimited(self):
        return self.take(self.varint())

    def skip(self, wire_type):
        if wire_type == 0:
            self.varint()
        elif wire_type == 1:
            self.take(8)
        elif wire_type == 2:
            self.length_delimited()
        elif wire_type == 5:
            self.take(4)
        else:
            self.fail(f"wire type {wire_type}")

    def text(self, wire_type):
        if wire_type != 2:
            self.fail("a text field that is not length-delimited")
        start, end = self.length_delimited()
        try:
            return self.data[start:end].decode("utf-8")
        except UnicodeDecodeError:
            self.fail("text that is not UTF-8", start)

    def packed(self, wire_type):
        """The varints of a packed field (or one varint of an unpacked one)."""
        if wire_type == 0:
            return [self.varint()]
        if wire_type != 2:
            self.fail(f"a packed field of wire type {wire_type}")
        start, end = self.length_delimited()
        inner = _Reader(self.data, start, end, self.what)
        values = []
        while not inner.done():
            values.append(inner.varint())
        return values


def _zigzag(n):
    return (n >> 1) ^ -(n & 1)


def _signed64(n):
    n &= (1 << 64) - 1
    return n - (1 << 64) if n >> 63 else n


# A value's kinds by field number: (wire type, how its bytes read).
_VALUE_KINDS = {
    1: (2, lambda r: r.text(2)),
    2: (5, lambda r: struct.unpack_from("<f", r.data, r.take(4)[0])[0]),
    3: (1, lambda r: struct.unpack_from("<d", r.data, r.take(8)[0])[0]),
    4: (0, lambda r: _signed64(r.varint())),
    5: (0, lambda r: r.varint()),
    6: (0, lambda r: _zigzag(r.varint())),
    7: (0, lambda r: bool(r.varint())),
}


def _value(reader, start, end, index):
    """A layer's value: exactly one of the seven kinds."""
    inner = _Reader(reader.data, start, end, f"{reader.what}, value {index}")
    kinds = []
    while not inner.done():
        number, wire_type = inner.field()
        if number not in _VALUE_KINDS:
            inner.fail(f"a value of unknown type (field {number})")
        expected, read = _VALUE_KINDS[number]
        if wire_type != expected:
            inner.fail(f"a value (field {number}) of wire type {wire_type}")
        kinds.append(read(inner))
    if len(kinds) != 1:
        inner.fail(f"a value of {len(kinds)} kinds, not one", start)
    return kinds[0]


def ring_area(ring):
    """Twice the ring's signed area in tile units (positive for an exterior ring, y down)."""
    total = 0
    for i, (x0, y0) in enumerate(ring):
        x1, y1 = ring[(i + 1) % len(ring)]
        total += x0 * y1 - x1 * y0
    return total


# The commands each geometry type is made of, in the order they come, with their least and
# greatest counts (None: any), and the rule in words: a point is one move to of its points; a
# line, each of its parts a move to one point and a line on; a polygon, each of its rings a move
# to, a line on through two points at least and a close.
_GRAMMAR = {
    POINT: (((MOVE_TO, 1, None),), "a point is one move to one point or more"),
    LINE: (((MOVE_TO, 1, 1), (LINE_TO, 1, None)),
           "each part of a line is a move to one point and a line to one or more"),
    POLYGON: (((MOVE_TO, 1, 1), (LINE_TO, 2, None), (CLOSE_PATH, 1, 1)),
              "each ring of a polygon is a move to one point, a line to two or more and a close "
              "path"),
}
_COMMAND_NAMES = {MOVE_TO: "move to", LINE_TO: "line to", CLOSE_PATH: "close path"}


def decode_geometry(commands, kind, what="geometry", version=2):
    """The geometry of a feature of that kind from its command integers (see Feature)."""
    grammar, rule = _GRAMMAR.get(kind, (None, None))
    if commands and max(commands) > MAX_GEOMETRY_INTEGER:
        at = next(i for i, n in enumerate(commands) if n > MAX_GEOMETRY_INTEGER)
        raise FormatError(f"{what}: integer {at} ({commands[at]}) is past 32 bits")
    # A parameter moves the cursor by at most half of itself, rounded up: where the integers
    # (and their count) sum to less than 2^32, the cursor cannot leave 32-bit coordinates and
    # its points need no check, as no tile of real data comes near.
    check_cursor = sum(commands) + len(commands) >= 1 << 32
    step = 0  # the place in the grammar of the next command
    x = y = 0
    i = 0
    paths = []
    while i < len(commands):
        command, count = commands[i] & 7, commands[i] >> 3
        at = i
        i += 1
        if command not in _COMMAND_NAMES:
            raise FormatError(f"{what}: unknown command {command} at integer {at}")
        if command == CLOSE_PATH:
            if count != 1 or not paths:
                raise FormatError(f"{what}: a close path of count {count} or before any move to")
        else:
            # A count of 0 breaks the type's rule, which the grammar below names.
            if i + 2 * count > len(commands):
                raise FormatError(f"{what}: command {command} with {count} points runs past "
                                  f"its {len(commands)} integers")
            if command == LINE_TO and not paths:
                raise FormatError(f"{what}: a line to before any move to")
        if grammar is not None:
            expected, least, most = grammar[step]
            if (command != expected or count < least or (most is not None and count > most) or
                    (kind == POINT and paths)):
                raise FormatError(f"{what}: a {_COMMAND_NAMES[command]} of {count} at integer "
                                  f"{at}, but {rule}")
            step = (step + 1) % len(grammar)
        if command == CLOSE_PATH:
            continue
        for _ in range(count):
            dx, dy = _zigzag(commands[i]), _zigzag(commands[i + 1])
            if command == LINE_TO and dx == dy == 0:
                raise FormatError(f"{what}: a line to the point it is at (a repeated point) at "
                                  f"integer {i}")
            x += dx
            y += dy
            if check_cursor and not (MIN_COORDINATE <= x <= MAX_COORDINATE and
                                     MIN_COORDINATE <= y <= MAX_COORDINATE):
                raise FormatError(f"{what}: the cursor moves past 32-bit coordinates, to "
                                  f"({x}, {y}), at integer {i}")
            i += 2
            if command == MOVE_TO:
                paths.append([(x, y)])
            else:
                paths[-1].append((x, y))
    if grammar is not None and (step != 0 or not paths):
        raise FormatError(f"{what}: {'a geometry cut short' if paths else 'an empty geometry'}, "
                          f"but {rule}")
    if kind == POINT:
        return [p for path in paths for p in path]
    if kind == LINE:
        return paths
    if kind == POLYGON:
        polygons = []
        for path in paths:
            if len(path) > 1 and path[0] == path[-1]:
                path = path[:-1]
            area = ring_area(path) if len(path) >= 3 else 0
            if area > 0 or (not polygons and version == 1):
                # A first ring of negative area stands alone: version 1 tiles wind freely.
                polygons.append([path])
            elif area < 0 and polygons:
                polygons[-1].append(path)
            elif version != 1:
                raise FormatError(f"{what}: " + ("a ring of no area" if area == 0 else
                                                 "a hole (a ring of negative area) before any "
                                                 "exterior ring"))
        return polygons
    return paths


def _once(inner, seen, number, name):
    if number in seen:
        inner.fail(f"two {name} fields")
    seen.add(number)


def _expect(inner, number, wire_type, expected, name):
    if wire_type != expected:
        inner.fail(f"its {name} (field {number}) of wire type {wire_type}")


# A feature's fields: number, wire type and name. Each comes once at most.
_FEATURE_FIELDS = {1: (0, "id"), 2: (2, "tags"), 3: (0, "geometry type"), 4: (2, "geometry")}


def _feature(reader, start, end, keys, values, index, version):
    inner = _Reader(reader.data, start, end, f"{reader.what}, feature {index}")
    feature_id, kind, tags, commands = 0, None, [], None
    seen = set()
    while not inner.done():
        number, wire_type = inner.field()
        if number not in _FEATURE_FIELDS:
            inner.skip(wire_type)
            continue
        expected, name = _FEATURE_FIELDS[number]
        _expect(inner, number, wire_type, expected, name)
        _once(inner, seen, number, name)
        if number == 1:
            feature_id = inner.varint()
        elif number == 2:
            tags = inner.packed(wire_type)
        elif number == 3:
            kind = inner.varint()
        else:
            commands = inner.packed(wire_type)
    if kind is None:
        inner.fail("no geometry type", start)
    if kind not in (0, POINT, LINE, POLYGON):
        inner.fail(f"geometry type {kind}", start)
    if commands is None:
        inner.fail("no geometry", start)
    if len(tags) % 2:
        inner.fail("an odd number of tag indices", start)
    properties = {}
    for k, v in zip(tags[::2], tags[1::2]):
        if k >= len(keys) or v >= len(values):
            inner.fail(f"tag ({k}, {v}) beyond the layer's {len(keys)} keys and "
                       f"{len(values)} values", start)
        properties[keys[k]] = values[v]
    geometry = decode_geometry(commands, kind, inner.what, version)
    return Feature(feature_id, kind, properties, geometry)


# A layer's fields that come once at most (its features, keys and values repeat).
_LAYER_FIELDS = {1: (2, "name"), 5: (0, "extent"), 15: (0, "version")}


def _layer(reader, start, end, index):
    """The layer of tile bytes [start, end), the index-th of its tile."""
    inner = _Reader(reader.data, start, end, f"{reader.what}, layer {index}")
    # The fields first, so that whatever is wrong with one is said of the layer by its name.
    fields = []
    while not inner.done():
        number, wire_type = inner.field()
        fields.append((number, wire_type, inner.pos))
        inner.skip(wire_type)

    def at(pos):
        inner.pos = pos
        return inner

    for number, wire_type, pos in fields:
        if number == 1:
            _expect(at(pos), 1, wire_type, 2, "name")
            inner.what = f"{reader.what}, layer {at(pos).text(wire_type)!r}"
            break
    name, version, extent = None, None, DEFAULT_EXTENT
    keys, value_spans, feature_spans = [], [], []
    seen = set()
    for number, wire_type, pos in fields:
        field = at(pos)
        if number in _LAYER_FIELDS:
            expected, field_name = _LAYER_FIELDS[number]
            _expect(field, number, wire_type, expected, field_name)
            _once(field, seen, number, field_name)
            if number == 1:
                name = field.text(wire_type)
            elif number == 5:
                extent = field.varint()
            else:
                version = field.varint()
        elif number in (2, 3, 4):
            _expect(field, number, wire_type, 2, ("feature", "key", "value")[number - 2])
            if number == 2:
                feature_spans.append(field.length_delimited())
            elif number == 3:
                keys.append(field.text(wire_type))
            else:
                value_spans.append(field.length_delimited())
    if name is None:
        inner.fail("a layer without a name", start)
    if version is None:
        inner.fail("a layer without a version", start)
    if version not in VERSIONS:
        inner.fail(f"a layer of version {version}", start)
    if not 0 < extent <= 1 << 20:
        inner.fail(f"a layer of extent {extent}", start)
    values = [_value(inner, s, e, i) for i, (s, e) in enumerate(value_spans)]
    features = [_feature(inner, s, e, keys, values, i, version)
                for i, (s, e) in enumerate(feature_spans)]
    return Layer(name, version, extent, features)


def decode_tile(data, what="tile"):
    """{layer name: Layer} of a tile's bytes; FormatError when they are not that format."""
    reader = _Reader(bytes(data), what=what)
    layers = {}
    count = 0
    while not reader.done():
        number, wire_type = reader.field()
        if number == 3:
            _expect(reader, number, wire_type, 2, "layer")
            at = reader.pos
            layer = _layer(reader, *reader.length_delimited(), count)
            if layer.name in layers:
                reader.fail(f"two layers named {layer.name!r}", at)
            layers[layer.name] = layer
            count += 1
        else:
            reader.skip(wire_type)
    return layers
