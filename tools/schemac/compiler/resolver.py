"""Resolves names, checks every rule of the language and builds the model.

Work happens in three passes over all loaded files, so that a file may use a type that a later
declaration (or another file) defines:
  1. declare: every message, enum, enum value, field, oneof and extension gets its full name in one
     symbol table; map fields get their entry message; names defined twice are reported here.
  2. check and resolve: per message and enum the rules that need no other declaration, then every type
     reference is resolved with the scoping rules and the rules that depend on the resolved type.
  3. derive: presence, has-bits, packing, closed enums, transforms, initialisation checks.

Scoping: a reference with a leading dot is a full name. Otherwise its first component is looked up in
the innermost scope first (the message that holds the reference), then each enclosing message, then
the package and its parents, then the root; the first scope that defines it wins, and the remaining
components are then looked up inside what was found. A type is visible only from its own file and
from files that import that file directly.
"""

from dataclasses import dataclass

from . import layout, model
from . import syntax_tree as st
from .errors import Collector
from .option_checks import INT32_MAX, INT32_MIN, OptionChecks, is_identifier
from .parser import SCALAR_TYPES

MAX_FIELD_NUMBER = (1 << 29) - 1
# Extensions of a message-set message are keyed by the item's type id, an int32.
MAX_MESSAGE_SET_NUMBER = (1 << 31) - 2
WIRE_RESERVED_FIRST, WIRE_RESERVED_LAST = 19000, 19999

_ZERO_DEFAULTS = {"bool": False, "string": "", "bytes": b"", "float": 0.0, "double": 0.0}

_ENUM_OPTIONS = ("allow_alias", "deprecated", "accepted_ranges", "isolation_prefix", "layer",
                 "engine_names_from_text", "name_function")
_ENUM_VALUE_OPTIONS = ("deprecated", "text_name")


@dataclass
class _Symbol:
    kind: str       # 'package', 'message', 'enum', 'enum value', 'field', 'oneof', 'extension'
    full_name: str
    file: str       # import name of the defining file ('' for packages)
    location: object
    target: object = None

    @property
    def is_type(self):
        return self.kind in ("message", "enum")


@dataclass
class _PendingField:
    """A field with what resolving it needs: the syntax node, its scope and its file."""
    node: st.Field
    field: model.Field
    scope: str      # where the field's type name is looked up
    file: st.File
    extend: st.Extend = None  # the extend block of an extension


def _join(scope, name):
    return f"{scope}.{name}" if scope else name


def json_name(name):
    out, upper_next = [], False
    for c in name:
        if c == "_":
            upper_next = True
        elif upper_next:
            out.append(c.upper())
            upper_next = False
        else:
            out.append(c)
    return "".join(out)


def map_entry_name(field_name):
    out, upper_next = [], True
    for c in field_name:
        if c == "_":
            upper_next = True
        elif upper_next:
            out.append(c.upper() if "a" <= c <= "z" else c)
            upper_next = False
        else:
            out.append(c)
    return "".join(out) + "Entry"


def _range_text(first, last):
    return str(first) if first == last else f"{first} to {last}"


class Resolver(OptionChecks):
    def __init__(self, files, roots):
        self.files = files      # import name -> st.File, dependencies first
        self.roots = roots
        self.errors = Collector()
        self.symbols = {}
        self.visible_files = {name: {name, *[i.name for i in f.imports]}
                              for name, f in files.items()}
        self.result = model.SchemaSet(roots=list(roots))
        self.pending = []          # every _PendingField, in declaration order
        self.declared_messages = []  # (syntax node, model.Message, st.File) as written
        self.used_files = {}       # file name -> names of the files its references resolve to

    # Pass 1: declarations ------------------------------------------------------------------------

    def _define(self, kind, full_name, file, location, target=None):
        existing = self.symbols.get(full_name)
        if existing is not None:
            if kind == "package" and existing.kind == "package":
                return existing
            short = full_name.rsplit(".", 1)[-1]
            note = ""
            if "enum value" in (kind, existing.kind):
                note = " (enum values belong to the scope that holds their enum)"
            where = "as a package" if existing.kind == "package" else f"at {existing.location}"
            self.errors.add(location, f"'{short}' is already defined {where}{note}")
            return None
        symbol = _Symbol(kind, full_name, file, location, target)
        self.symbols[full_name] = symbol
        return symbol

    def declare_all(self):
        for file in self.files.values():
            out = model.File(file.name, file.path, file.syntax, file.package,
                             [i.name for i in file.imports])
            self.result.files[file.name] = out
            self._file_options(file, out)
            if file.package:
                parts = file.package.split(".")
                for i in range(1, len(parts) + 1):
                    self._define("package", ".".join(parts[:i]), "", file.package_location)
            for node in file.enums:
                out.enums.append(self._declare_enum(node, file, file.package, None))
            for node in file.messages:
                out.messages.append(self._declare_message(node, file, file.package, None))
            for extend in file.extends:
                out.extensions += self._declare_extend(extend, file, file.package, None, out)

    def _declare_message(self, node, file, scope, parent):
        full_name = _join(scope, node.name)
        message = model.Message(node.name, full_name, file.name, parent and parent.full_name,
                                node.location, is_group=node.is_group)
        self._define("message", full_name, file.name, node.location, message)
        self.result.messages[full_name] = message
        self.declared_messages.append((node, message, file))
        self._message_options(node, message, file)

        for nested in node.enums:
            message.nested_enums.append(self._declare_enum(nested, file, full_name, message))
        for nested in node.messages:
            message.nested_messages.append(self._declare_message(nested, file, full_name, message))

        for index, oneof in enumerate(node.oneofs):
            message.oneofs.append(model.Oneof(oneof.name, index, location=oneof.location,
                                              clear_name=self._oneof_clear_name(oneof)))
            self._define("oneof", _join(full_name, oneof.name), file.name, oneof.location)

        for field_node in node.fields:
            field = self._new_field(field_node, full_name, file)
            if field_node.oneof is not None:
                field.oneof_index = field_node.oneof
                message.oneofs[field_node.oneof].fields.append(field)
            message.fields.append(field)
            self._define("field", field.full_name, file.name, field_node.name_location, field)
            self.pending.append(_PendingField(field_node, field, full_name, file))
            if field_node.type_name == "map":
                message.nested_messages.append(
                    self._declare_map_entry(field_node, field, file, message))

        for extend in node.extends:
            message.extensions += self._declare_extend(extend, file, full_name, message, None)
        return message

    def _declare_map_entry(self, node, field, file, message):
        name = map_entry_name(node.name)
        full_name = _join(message.full_name, name)
        entry = model.Message(name, full_name, file.name, message.full_name, node.type_location,
                              is_map_entry=True)
        existing = self.symbols.get(full_name)
        if existing is not None:
            self.errors.add(node.name_location,
                            f"map field '{node.name}' needs the entry type name '{name}', which "
                            f"is already defined at {existing.location}")
        else:
            self._define("message", full_name, file.name, node.type_location, entry)
        self.result.messages[full_name] = entry
        field.type_name = full_name
        key = st.Field("optional", None, node.map_key, node.map_key_location, "key",
                       node.name_location, 1, node.number_location, [])
        value = st.Field("optional", None, node.map_value, node.map_value_location, "value",
                         node.name_location, 2, node.number_location, [])
        for part in (key, value):
            part_field = self._new_field(part, full_name, file)
            entry.fields.append(part_field)
            self.pending.append(_PendingField(part, part_field, message.full_name, file))
        field.map = model.MapInfo(full_name, entry.fields[0], entry.fields[1])
        return entry

    def _declare_extend(self, extend, file, scope, parent, file_out):
        for body in extend.group_bodies:
            if parent is not None:
                parent.nested_messages.append(self._declare_message(body, file, scope, parent))
            else:
                file_out.messages.append(self._declare_message(body, file, scope, None))
        declared = []
        for node in extend.fields:
            field = self._new_field(node, scope, file)
            field.is_extension = True
            field.extension_scope = scope
            self._define("extension", field.full_name, file.name, node.name_location, field)
            self.pending.append(_PendingField(node, field, scope, file, extend))
            declared.append(field)
        return declared

    def _new_field(self, node, scope, file):
        field = model.Field(node.name, _join(scope, node.name), node.number, node.label or "",
                            node.type_name, None, json_name(node.name), node.name_location)
        if node.type_name == "group":
            field.type = "group"
            field.type_name = _join(scope, node.group.name)
        elif node.type_name == "map":
            field.type = "message"
            field.label = ""
        elif node.type_name not in SCALAR_TYPES:
            field.type = None  # message or enum, known once resolved
        return field

    def _declare_enum(self, node, file, scope, parent):
        full_name = _join(scope, node.name)
        enum = model.Enum(node.name, full_name, file.name, parent and parent.full_name,
                          node.location, closed=file.syntax == "proto2")
        self._define("enum", full_name, file.name, node.location, enum)
        self.result.enums[full_name] = enum
        platform = self.result.files[file.name].class_prefix is not None
        for option in self._options(node.options, _ENUM_OPTIONS, "enum"):
            if option.name == "accepted_ranges":
                enum.accepted_ranges = self._accepted_ranges(option)
            elif option.name == "layer":
                pass  # chose which compiles see the enumeration (layers.py)
            elif option.name == "name_function":
                enum.name_function = self._identifier_option(option)
            else:
                setattr(enum, option.name, self._bool(option))
        for value in node.values:
            deprecated = False
            text_name = None
            for option in self._options(value.options, _ENUM_VALUE_OPTIONS, "enum value"):
                if option.name == "text_name":
                    text_name = self._text_name(option)
                else:
                    deprecated = self._bool(option)
            # Enum values are constants of the scope that holds the enum, as in C++; in files of
            # platform classes (a class prefix) each enumeration is a scope of its own.
            value_full_name = _join(full_name if platform else scope, value.name)
            enum.values.append(model.EnumValue(value.name, value_full_name, value.number,
                                               value.location, deprecated, text_name))
            self._define("enum value", value_full_name, file.name, value.location, enum)
        self._check_enum(node, enum, file)
        return enum

    # Options -------------------------------------------------------------------------------------


    def _number_ranges(self, ranges, upper, what):
        """Validated inclusive (first, last) pairs; `max` means `upper`."""
        out = []
        for r in ranges:
            last = upper if r.end == st.MAX else r.end
            if r.start > last:
                self.errors.add(r.location, f"{what} {r.start} to {last} is empty: the start is "
                                            "greater than the end")
                continue
            out.append((r.start, last, r.location))
        return out

    def _check_overlaps(self, named_ranges):
        """named_ranges: (description, first, last, location); reports each overlap once."""
        ordered = sorted(named_ranges, key=lambda r: (r[1], r[2]))
        for (a_what, a_first, a_last, _), (b_what, b_first, b_last, b_loc) in \
                zip(ordered, ordered[1:]):
            if b_first <= a_last:
                self.errors.add(b_loc, f"{b_what} {_range_text(b_first, b_last)} overlaps "
                                       f"{a_what} {_range_text(a_first, a_last)}")

    def _check_field_number(self, number, location, upper=MAX_FIELD_NUMBER):
        if number < 1 or number > upper:
            self.errors.add(location, f"field number {number} is out of range: field numbers go "
                                      f"from 1 to {upper}")
            return False
        if WIRE_RESERVED_FIRST <= number <= WIRE_RESERVED_LAST:
            self.errors.add(location, f"field number {number} is reserved for the wire format "
                                      f"({WIRE_RESERVED_FIRST} to {WIRE_RESERVED_LAST})")
            return False
        return True

    def check_messages(self):
        for node, message, file in self.declared_messages:
            self._check_message(node, message, file)

    def _check_message(self, node, message, file):
        reserved = []
        reserved_names = {}
        for r in node.reserved:
            for first, last, location in self._number_ranges(r.ranges, MAX_FIELD_NUMBER,
                                                             "reserved range"):
                if first < 1 or last > MAX_FIELD_NUMBER:
                    self.errors.add(location, f"reserved range {_range_text(first, last)} is out "
                                              f"of range: field numbers go from 1 to "
                                              f"{MAX_FIELD_NUMBER}")
                    continue
                reserved.append(("reserved range", first, last, location))
            for name, location in r.names:
                if not is_identifier(name):
                    self.errors.add(location, f"reserved name '{name}' is not a valid field name")
                elif name in reserved_names:
                    self.errors.add(location, f"name '{name}' is already reserved at line "
                                              f"{reserved_names[name].line}")
                else:
                    reserved_names[name] = location
        upper = MAX_MESSAGE_SET_NUMBER if message.message_set_wire_format else MAX_FIELD_NUMBER
        extension_ranges = [("extension range", first, last, location)
                            for first, last, location in
                            self._number_ranges(node.extension_ranges, upper, "extension range")]
        for _, first, last, location in extension_ranges:
            if first < 1 or last > upper:
                self.errors.add(location, f"extension range {_range_text(first, last)} is out "
                                          f"of range: field numbers go from 1 to {upper}")
        self._check_overlaps(reserved + extension_ranges)
        message.reserved_ranges = [(first, last) for _, first, last, _ in reserved]
        message.reserved_names = list(reserved_names)
        message.extension_ranges = sorted((first, last) for _, first, last, _ in extension_ranges)

        by_number = {}
        for field_node, field in zip(node.fields, message.fields):
            number, location = field_node.number, field_node.number_location
            if self._check_field_number(number, location):
                if number in by_number:
                    other = by_number[number]
                    self.errors.add(location, f"field number {number} is already used by "
                                              f"'{other.name}' at line {other.location.line}")
                else:
                    by_number[number] = field
                for what, first, last, _ in reserved + extension_ranges:
                    if first <= number <= last:
                        text = "is reserved" if what == "reserved range" else \
                            f"is inside the extension range {_range_text(first, last)}"
                        self.errors.add(location, f"field number {number} {text}")
            if field_node.name in reserved_names:
                self.errors.add(field_node.name_location,
                                f"field name '{field_node.name}' is reserved")


    def _check_enum(self, node, enum, file):
        # Platform enumerations may start elsewhere: their first value is the default either way.
        if file.syntax == "proto3" and node.values[0].number != 0 and \
                self.result.files[file.name].class_prefix is None:
            self.errors.add(node.values[0].number_location,
                            "the first value of an enum in a proto3 file must be 0, the default")
        reserved = []
        reserved_names = {}
        for r in node.reserved:
            for first, last, location in self._number_ranges(r.ranges, INT32_MAX,
                                                             "reserved range"):
                if first < INT32_MIN or last > INT32_MAX:
                    self.errors.add(location, "reserved enum values must fit in 32 bits")
                    continue
                reserved.append(("reserved range", first, last, location))
            for name, location in r.names:
                if not is_identifier(name):
                    self.errors.add(location, f"reserved name '{name}' is not a valid value name")
                else:
                    reserved_names[name] = location
        self._check_overlaps(reserved)
        enum.reserved_ranges = [(first, last) for _, first, last, _ in reserved]
        enum.reserved_names = list(reserved_names)

        first_with_number = {}
        aliased = False
        for value in node.values:
            if not INT32_MIN <= value.number <= INT32_MAX:
                self.errors.add(value.number_location,
                                f"enum value {value.number} does not fit in 32 bits")
            if value.number in first_with_number:
                aliased = True
                if not enum.allow_alias:
                    other = first_with_number[value.number]
                    self.errors.add(value.number_location,
                                    f"'{value.name}' uses the number {value.number} of "
                                    f"'{other.name}'; set option allow_alias = true to allow this")
            else:
                first_with_number[value.number] = value
            if any(first <= value.number <= last for _, first, last, _ in reserved):
                self.errors.add(value.number_location,
                                f"enum value number {value.number} is reserved")
            if value.name in reserved_names:
                self.errors.add(value.location, f"enum value name '{value.name}' is reserved")
        if enum.allow_alias and not aliased:
            option = next(o for o in node.options if o.name == "allow_alias")
            self.errors.add(option.name_location,
                            "allow_alias is set, but no two values share a number")

    # Pass 2: resolving ---------------------------------------------------------------------------

    def lookup(self, name, scope, file, location, what="type"):
        """Finds a type by reference; reports and returns None when it cannot."""
        if name.startswith("."):
            symbol = self.symbols.get(name[1:])
            if symbol is None:
                self.errors.add(location, f"unknown {what} '{name}'")
                return None
        else:
            first, _, rest = name.partition(".")
            parts = scope.split(".") if scope else []
            symbol = None
            not_a_type = None  # the innermost non-type found under the name, for the message
            for depth in range(len(parts), -1, -1):
                candidate = _join(".".join(parts[:depth]), first)
                found = self.symbols.get(candidate)
                if found is None:
                    continue
                if rest:
                    if found.kind not in ("package", "message"):
                        not_a_type = not_a_type or found
                        continue
                    full_name = _join(candidate, rest)
                    symbol = self.symbols.get(full_name)
                    if symbol is None:
                        self.errors.add(location,
                                        f"unknown {what} '{name}': '{first}' refers to "
                                        f"'{candidate}' here, which has no '{rest}' (a leading "
                                        f"'.' starts the lookup at the root)")
                        return None
                    break
                if found.is_type:
                    symbol = found
                    break
                not_a_type = not_a_type or found
            if symbol is None and not_a_type is not None:
                symbol = not_a_type
            if symbol is None:
                self.errors.add(location, f"unknown {what} '{name}'")
                return None
        if not symbol.is_type:
            article = "an" if symbol.kind[0] in "aeiou" else "a"
            self.errors.add(location, f"'{name}' is {article} {symbol.kind}, not a {what}")
            return None
        if symbol.file not in self.visible_files[file.name]:
            self.errors.add(location, f"'{symbol.full_name}' is defined in '{symbol.file}', "
                                      f"which '{file.name}' does not import")
            return None
        self.used_files.setdefault(file.name, set()).add(symbol.file)
        return symbol

    def resolve_all(self):
        for pending in self.pending:
            self._resolve_field(pending)
        # In source order, so that a reused extension number is reported where it is reused.
        file_order = {name: i for i, name in enumerate(self.files)}
        extensions = sorted((p for p in self.pending if p.field.is_extension),
                            key=lambda p: (file_order[p.file.name], p.node.number_location.line,
                                           p.node.number_location.column))
        extension_numbers = {}
        for pending in extensions:
            self._resolve_extension(pending, extension_numbers)

    def _resolve_field(self, pending):
        node, field, file = pending.node, pending.field, pending.file
        if field.type is None:
            symbol = self.lookup(node.type_name, pending.scope, file, node.type_location)
            if symbol is not None:
                field.type = symbol.kind
                field.type_name = symbol.full_name
                if symbol.kind == "enum" and symbol.target.closed and file.syntax == "proto3":
                    self.errors.add(node.type_location,
                                    f"enum '{symbol.full_name}' is closed (declared in a proto2 "
                                    "file) and cannot be used in a proto3 file")
        self._field_options(pending)


    def _resolve_extension(self, pending, extension_numbers):
        node, field, file, extend = pending.node, pending.field, pending.file, pending.extend
        symbol = self.lookup(extend.extendee, pending.scope, file, extend.extendee_location,
                             "message")
        if symbol is None:
            return
        if symbol.kind != "message":
            self.errors.add(extend.extendee_location,
                            f"'{symbol.full_name}' is an enum; only messages can be extended")
            return
        extendee = symbol.target
        field.extendee = extendee.full_name
        self.result.extensions[field.full_name] = field
        if not extendee.extension_ranges:
            self.errors.add(extend.extendee_location,
                            f"'{extendee.full_name}' declares no extension ranges")
            return
        upper = MAX_MESSAGE_SET_NUMBER if extendee.message_set_wire_format else MAX_FIELD_NUMBER
        number, location = node.number, node.number_location
        if not self._check_field_number(number, location, upper):
            return
        if not any(first <= number <= last for first, last in extendee.extension_ranges):
            ranges = ", ".join(_range_text(a, b) for a, b in extendee.extension_ranges)
            self.errors.add(location, f"extension number {number} is outside the extension "
                                      f"ranges of '{extendee.full_name}' ({ranges})")
        key = (extendee.full_name, number)
        if key in extension_numbers:
            other = extension_numbers[key]
            self.errors.add(location, f"extension number {number} of '{extendee.full_name}' is "
                                      f"already used by '{other.full_name}' at {other.location}")
        else:
            extension_numbers[key] = field
        if extendee.message_set_wire_format and \
                (field.type != "message" or node.label != "optional"):
            self.errors.add(node.name_location,
                            "extensions of a message_set_wire_format message must be optional "
                            "message fields")

    # Pass 3: derived facts -----------------------------------------------------------------------

    def derive(self):
        for pending in self.pending:
            self._derive_field(pending)
        for message in self.result.messages.values():
            message.has_bit_count = layout.assign_presence_bits(message)
            message.has_required_fields = any(f.required for f in message.fields)
        self._derive_initialization_checks()

    def _derive_field(self, pending):
        node, field, file = pending.node, pending.field, pending.file
        field.required = node.label == "required"
        field.type_number = model.TYPE_NUMBERS.get(field.type, 0)
        field.wire_type = model.wire_type_of(field.type)
        field.value_bits = model.value_bits_of(field.type)
        if node.type_name == "map":
            field.wire_type = model.WIRE_LENGTH_DELIMITED
        enum = self.result.enums.get(field.type_name) if field.type == "enum" else None
        if enum is not None:
            field.closed_enum = enum.closed

        if field.oneof_index is not None:
            field.cardinality = "oneof"
        elif node.label == "repeated" or node.type_name == "map":
            field.cardinality = "repeated"
        elif node.label in ("optional", "required") or field.type in ("message", "group"):
            field.cardinality = "optional"
        else:
            field.cardinality = "singular"  # proto3 field without a label: no presence
        field.has_presence = field.cardinality in ("optional", "oneof")

        if node.type_name == "map":
            field.kind = "map"
        elif field.type in ("message", "group"):
            field.kind = "message"
        elif field.type in ("string", "bytes"):
            field.kind = "string"
            if field.string_storage is None:
                field.string_storage = "string"
        elif field.type in model.VARINT_TYPES:
            field.kind = "packed_varint" if field.packed else "varint"
        else:
            field.kind = "packed_fixed" if field.packed else "fixed"

        if field.type in ("sint32", "sint64"):
            field.transform = "zigzag"
        elif enum is not None and enum.closed:
            field.transform = "enum_range" if enum.value_range else "enum_validated"
        elif field.type == "string" and (file.syntax == "proto3" or field.strict_utf8):
            field.transform = "utf8"
            field.utf8_reported = not self.result.files[file.name].quiet_utf8

        if field.cardinality != "repeated" and field.kind not in ("message", "map") and \
                not field.has_explicit_default:
            if enum is not None:
                field.default = enum.default_value.number
                field.default_enum_value = enum.default_value.name
            else:
                field.default = _ZERO_DEFAULTS.get(field.type, 0)

    def _derive_initialization_checks(self):
        messages = self.result.messages

        def message_types(message):
            for field in message.fields:
                # A weak field keeps its bytes unparsed, and kept bytes count as initialised.
                if field.weak:
                    continue
                if field.map is not None:
                    field = field.map.value
                if field.type in ("message", "group") and field.type_name in messages:
                    yield messages[field.type_name]

        for message in messages.values():
            message.needs_initialization_check = message.has_required_fields or \
                message.is_extendable
        changed = True
        while changed:  # fixed point: message types may refer to each other in cycles
            changed = False
            for message in messages.values():
                if not message.needs_initialization_check and \
                        any(m.needs_initialization_check for m in message_types(message)):
                    message.needs_initialization_check = True
                    changed = True


def resolve(files, roots):
    """Builds the model of the loaded files; raises ErrorList with every problem found."""
    resolver = Resolver(files, roots)
    resolver.declare_all()
    resolver.check_messages()
    resolver.resolve_all()
    resolver.errors.raise_if_any()
    resolver.derive()
    return resolver.result


def unused_imports(files, roots):
    """{root name: [names of its imports that no reference of the root resolves into]};
    raises ErrorList when the files do not check."""
    resolver = Resolver(files, roots)
    resolver.declare_all()
    resolver.check_messages()
    resolver.resolve_all()
    resolver.errors.raise_if_any()
    return {root: [i.name for i in files[root].imports
                   if i.name not in resolver.used_files.get(root, set())]
            for root in roots}

