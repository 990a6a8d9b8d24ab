"""Where each field of a generated class sits, and so which presence bit it takes.

The fields outside oneofs are laid out by family: repeated containers (maps among them), then
strings, then sub-messages, then scalars whose default is zero, then the other scalars. Keeping
the zero-default scalars together lets construction and Clear reset them as one block, and the
containers first keep the members that a parse touches most near the presence words.

Within a family the order packs members without padding and otherwise follows field numbers:
one-byte members are taken four at a time in number order and treated as one four-byte member,
four-byte members (and those runs) are paired into eight-byte units, and each step orders its
units by the mean field number of what they hold. A lone four-byte unit left over at the end of
a family waits for the next family: the zero-default family moves it to its end, the last family
to its start, so the two can share one eight-byte unit.

Presence bits follow this order: bit k belongs to the k-th member that has one. Every field
outside a oneof has one, repeated fields included, except a singular field without explicit
presence.
"""

from dataclasses import dataclass, field as dataclass_field

_FAMILIES = ("repeated", "string", "message", "zero", "other")

_SIZES = {"bool": 1, "int32": 4, "uint32": 4, "sint32": 4, "fixed32": 4, "sfixed32": 4,
          "float": 4, "enum": 4, "int64": 8, "uint64": 8, "sint64": 8, "fixed64": 8,
          "sfixed64": 8, "double": 8}


def _family(f):
    if f.cardinality == "repeated":
        return "repeated"
    if f.type in ("string", "bytes"):
        return "string"
    if f.type in ("message", "group"):
        return "message"
    return "zero" if _zero_default(f) else "other"


def _zero_default(f):
    value = f.default or 0
    if f.type in ("float", "double"):
        # -0.0 is not all-zero bytes.
        return str(float(value)) == "0.0"
    return value == 0


def _size(f):
    """The member's alignment: 8 for containers, strings and pointers, else the scalar's size."""
    if _family(f) in ("repeated", "string", "message"):
        return 8
    return _SIZES[f.type]


@dataclass
class _Unit:
    fields: list = dataclass_field(default_factory=list)
    place: float = 0.0

    @staticmethod
    def of(fields):
        return _Unit(list(fields), sum(f.number for f in fields) / len(fields))


def _family_order(fields, family):
    by_number = sorted(fields, key=lambda f: f.number)
    ones = [f for f in by_number if _size(f) == 1]
    fours = [_Unit.of([f]) for f in by_number if _size(f) == 4]
    fours += [_Unit.of(ones[i:i + 4]) for i in range(0, len(ones), 4)]
    fours.sort(key=lambda u: u.place)  # stable: equal places keep number order
    eights = [_Unit.of([f]) for f in by_number if _size(f) == 8]
    for i in range(0, len(fours), 2):
        pair = _Unit.of(fours[i].fields + (fours[i + 1].fields if i + 1 < len(fours) else []))
        if i + 1 == len(fours):
            pair.place = float("-inf") if family == _FAMILIES[-1] else float("inf")
        eights.append(pair)
    eights.sort(key=lambda u: u.place)
    return [f for unit in eights for f in unit.fields]


def layout_order(message):
    """The fields outside oneofs in the order the class holds them."""
    plain = [f for f in message.fields if f.oneof_index is None]
    order = []
    for family in _FAMILIES:
        order += _family_order([f for f in plain if _family(f) == family], family)
    return order


def takes_presence_bit(f):
    return f.oneof_index is None and f.cardinality in ("optional", "repeated")


def assign_presence_bits(message):
    """Numbers the presence bits in layout order; returns how many the message has."""
    index = 0
    for f in layout_order(message):
        if takes_presence_bit(f):
            f.has_bit_index = index
            index += 1
    return index
