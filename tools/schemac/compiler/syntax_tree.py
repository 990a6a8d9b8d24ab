"""Syntax tree of one schema file, as written: names are still unresolved text.

Every node keeps the locations that error messages point at (the name, the number, the type), so
that a later stage can say exactly which token is wrong.
"""

from dataclasses import dataclass, field
from typing import Optional

from .errors import Location

MAX = "max"  # the upper end of a range written as `max`


@dataclass
class Constant:
    """An option value. kind is 'identifier', 'integer', 'number' or 'string'; a leading minus sign
    is folded into `value` (and into the text of an identifier such as -inf)."""
    kind: str
    value: object
    text: str
    location: Location


@dataclass
class Option:
    name: str
    name_location: Location
    value: Constant


@dataclass
class Range:
    start: int
    end: object  # int (inclusive) or MAX
    location: Location


@dataclass
class Reserved:
    ranges: list
    names: list  # (name, location)


@dataclass
class Field:
    label: Optional[str]          # 'optional', 'required', 'repeated' or None when not written
    label_location: Optional[Location]
    type_name: str                # a scalar type name, 'group', a (dotted) type reference or 'map'
    type_location: Location
    name: str
    name_location: Location
    number: int
    number_location: Location
    options: list
    oneof: Optional[int] = None   # index into the message's oneofs
    group: Optional["Message"] = None  # body of a group field
    map_key: Optional[str] = None
    map_key_location: Optional[Location] = None
    map_value: Optional[str] = None
    map_value_location: Optional[Location] = None


@dataclass
class Oneof:
    name: str
    location: Location
    options: list = field(default_factory=list)


@dataclass
class Extend:
    extendee: str
    extendee_location: Location
    fields: list
    group_bodies: list = field(default_factory=list)  # bodies of group extensions


@dataclass
class Message:
    name: str
    location: Location
    fields: list = field(default_factory=list)       # declaration order, oneof members included
    oneofs: list = field(default_factory=list)
    messages: list = field(default_factory=list)     # nested messages, group bodies included
    enums: list = field(default_factory=list)
    extends: list = field(default_factory=list)
    extension_ranges: list = field(default_factory=list)
    reserved: list = field(default_factory=list)
    options: list = field(default_factory=list)
    is_group: bool = False


@dataclass
class EnumValue:
    name: str
    location: Location
    number: int
    number_location: Location
    options: list


@dataclass
class Enum:
    name: str
    location: Location
    values: list = field(default_factory=list)
    reserved: list = field(default_factory=list)
    options: list = field(default_factory=list)


@dataclass
class Import:
    name: str
    location: Location


@dataclass
class File:
    path: str                 # as opened, for messages
    name: str                 # import name, the file's identity
    syntax: str = "proto2"
    package: str = ""
    package_location: Optional[Location] = None
    imports: list = field(default_factory=list)
    options: list = field(default_factory=list)
    messages: list = field(default_factory=list)
    enums: list = field(default_factory=list)
    extends: list = field(default_factory=list)
