"""A decoder of the public vector tile format, version 2 (python3 standard library only).

A tile is a protocol-buffer message of named layers (field 3). A layer holds its version
(field 15), name (1), features (2), the keys (3) and values (4) its features' tags index, and the
extent of its tile units (5, 4096 when absent). A feature holds an id (1), its tags as pairs of
key and value indices (2, packed), a geometry type (3: 1 point, 2 line, 3 polygon) and a
geometry (4, packed): commands `id | count << 3` (1 move to, 2 line to, 7 close path), each
move or line followed by its points as zigzag deltas from the cursor, which runs on through a
whole feature. Polygons are rings: an exterior ring has a positive area by the shoelace formula
in tile units (y down), its holes a negative one, and each exterior ring starts a new polygon.

`decode_tile(data)` answers {layer name: Layer}. Whatever is not that format (a field cut off,
a varint past ten bytes, a length past its message, a tag index past the layer's lists, a
geometry command that runs past its integers or whose count is zero) raises FormatError naming
the place; nothing is read past the bytes given, and every list the decoder builds is bounded
by the number of bytes it came from.
"""

import struct

POINT, LINE, POLYGON = 1, 2, 3
MOVE_TO, LINE_TO, CLOSE_PATH = 1, 2, 7
DEFAULT_EXTENT = 4096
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


def _value(reader, start, end):
    inner = _Reader(reader.data, start, end, reader.what)
    value = None
    while not inner.done():
        number, wire_type = inner.field()
        if number == 1:
            value = inner.text(wire_type)
        elif number == 2 and wire_type == 5:
            value = struct.unpack_from("<f", inner.data, inner.take(4)[0])[0]
        elif number == 3 and wire_type == 1:
            value = struct.unpack_from("<d", inner.data, inner.take(8)[0])[0]
        elif number == 4 and wire_type == 0:
            value = _signed64(inner.varint())
        elif number == 5 and wire_type == 0:
            value = inner.varint()
        elif number == 6 and wire_type == 0:
            value = _zigzag(inner.varint())
        elif number == 7 and wire_type == 0:
            value = bool(inner.varint())
        else:
            inner.skip(wire_type)
    return value


def ring_area(ring):
    """Twice the ring's signed area in tile units (positive for an exterior ring, y down)."""
    total = 0
    for i, (x0, y0) in enumerate(ring):
        x1, y1 = ring[(i + 1) % len(ring)]
        total += x0 * y1 - x1 * y0
    return total


def decode_geometry(commands, kind, what="geometry"):
    """The geometry of a feature of that kind from its command integers (see Feature)."""
    x = y = 0
    i = 0
    paths = []
    current = None
    closed = []
    while i < len(commands):
        command, count = commands[i] & 7, commands[i] >> 3
        i += 1
        if command in (MOVE_TO, LINE_TO):
            if count == 0 or i + 2 * count > len(commands):
                raise FormatError(f"{what}: command {command} with {count} points runs past "
                                  f"its {len(commands)} integers")
            if command == LINE_TO and current is None:
                raise FormatError(f"{what}: a line to before any move to")
            for _ in range(count):
                x += _zigzag(commands[i])
                y += _zigzag(commands[i + 1])
                i += 2
                if command == MOVE_TO:
                    current = [(x, y)]
                    paths.append(current)
                    closed.append(False)
                else:
                    current.append((x, y))
        elif command == CLOSE_PATH:
            if count != 1 or current is None:
                raise FormatError(f"{what}: a close path of count {count} or before any move to")
            closed[-1] = True
        else:
            raise FormatError(f"{what}: unknown command {command}")
    if kind == POINT:
        return [p for path in paths for p in path]
    if kind == LINE:
        return [path for path in paths if len(path) >= 2]
    if kind == POLYGON:
        polygons = []
        for path in paths:
            if len(path) > 1 and path[0] == path[-1]:
                path = path[:-1]
            if len(path) < 3:
                continue
            area = ring_area(path)
            if area > 0 or not polygons:
                # A first ring of negative area stands alone: version 1 tiles wind freely.
                polygons.append([path])
            elif area < 0:
                polygons[-1].append(path)
        return polygons
    return paths


def _feature(reader, start, end, keys, values, layer_name):
    inner = _Reader(reader.data, start, end, f"{reader.what}, layer {layer_name!r}")
    feature_id, kind, tags, commands = 0, 0, [], []
    while not inner.done():
        number, wire_type = inner.field()
        if number == 1 and wire_type == 0:
            feature_id = inner.varint()
        elif number == 2:
            tags = inner.packed(wire_type)
        elif number == 3 and wire_type == 0:
            kind = inner.varint()
        elif number == 4:
            commands = inner.packed(wire_type)
        else:
            inner.skip(wire_type)
    if len(tags) % 2:
        inner.fail(f"feature {feature_id} has an odd number of tag indices", start)
    properties = {}
    for k, v in zip(tags[::2], tags[1::2]):
        if k >= len(keys) or v >= len(values):
            inner.fail(f"feature {feature_id} names tag ({k}, {v}) beyond the layer's "
                       f"{len(keys)} keys and {len(values)} values", start)
        properties[keys[k]] = values[v]
    geometry = decode_geometry(commands, kind, f"{inner.what}, feature {feature_id}")
    return Feature(feature_id, kind, properties, geometry)


def _layer(reader, start, end):
    inner = _Reader(reader.data, start, end, reader.what)
    name, version, extent = None, 1, DEFAULT_EXTENT
    keys, values, feature_spans = [], [], []
    while not inner.done():
        number, wire_type = inner.field()
        if number == 1:
            name = inner.text(wire_type)
        elif number == 2 and wire_type == 2:
            feature_spans.append(inner.length_delimited())
        elif number == 3:
            keys.append(inner.text(wire_type))
        elif number == 4 and wire_type == 2:
            values.append(_value(inner, *inner.length_delimited()))
        elif number == 5 and wire_type == 0:
            extent = inner.varint()
        elif number == 15 and wire_type == 0:
            version = inner.varint()
        else:
            inner.skip(wire_type)
    if name is None:
        inner.fail("a layer without a name", start)
    if version not in VERSIONS:
        inner.fail(f"layer {name!r} of version {version}", start)
    if not 0 < extent <= 1 << 20:
        inner.fail(f"layer {name!r} of extent {extent}", start)
    features = [_feature(inner, s, e, keys, values, name) for s, e in feature_spans]
    return Layer(name, version, extent, features)


def decode_tile(data, what="tile"):
    """{layer name: Layer} of a tile's bytes; FormatError when they are not that format. A
    name given twice keeps its first layer, as the format asks of a tile's writer."""
    reader = _Reader(bytes(data), what=what)
    layers = {}
    while not reader.done():
        number, wire_type = reader.field()
        if number == 3 and wire_type == 2:
            layer = _layer(reader, *reader.length_delimited())
            layers.setdefault(layer.name, layer)
        else:
            reader.skip(wire_type)
    return layers
