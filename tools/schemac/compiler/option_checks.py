"""The options of files, messages, oneofs, enums and fields that the resolver accepts, and the
checks of each one's value (a mixin of the resolver's: the checks report through its collector
and record what they find on the model it builds)."""

import re

from . import model

INT32_MIN, INT32_MAX = -(1 << 31), (1 << 31) - 1
_INTEGER_RANGES = {
    "int32": (INT32_MIN, INT32_MAX), "sint32": (INT32_MIN, INT32_MAX),
    "sfixed32": (INT32_MIN, INT32_MAX),
    "int64": (-(1 << 63), (1 << 63) - 1), "sint64": (-(1 << 63), (1 << 63) - 1),
    "sfixed64": (-(1 << 63), (1 << 63) - 1),
    "uint32": (0, (1 << 32) - 1), "fixed32": (0, (1 << 32) - 1),
    "uint64": (0, (1 << 64) - 1), "fixed64": (0, (1 << 64) - 1),
}
_FILE_OPTIONS = ("optimize_for", "deprecated", "cpp_provided_header", "class_prefix", "root_class",
                 "merge_imported_registries", "merged_registries", "layer", "cpp_namespace",
                 "registered_name", "quiet_utf8", "implicit_weak_fields")
_MESSAGE_OPTIONS = ("message_set_wire_format", "deprecated", "isolation_prefix", "layer",
                    "static_equality", "class_name", "hash_function")
_ONEOF_OPTIONS = ("clear_name",)
_FIELD_OPTIONS = ("packed", "default", "deprecated", "weak", "ctype", "inlined", "lazy",
                  "unverified_lazy", "compact_string", "text_name", "layer", "engine_name",
                  "strict_utf8", "debug_redact")
# Values of the ctype option and the string storage each selects.
_CTYPES = {"STRING": "string", "CORD": "cord", "STRING_PIECE": "piece"}
_OPTIMIZE_FOR = ("SPEED", "CODE_SIZE", "LITE_RUNTIME")


def is_identifier(text):
    return bool(text) and (text[0].isalpha() or text[0] == "_") and text.isascii() and \
        all(c.isalnum() or c == "_" for c in text)


class OptionChecks:
    """The resolver's checks of options; it mixes them in."""

    def _options(self, options, allowed, what):
        """The options that are allowed and set once; the others are reported."""
        seen = set()
        for option in options:
            if option.name == "map_entry" and what == "message":
                self.errors.add(option.name_location,
                                "map_entry cannot be set by hand; declare a map<key, value> field")
            elif option.name not in allowed:
                self.errors.add(option.name_location, f"unknown {what} option '{option.name}'")
            elif option.name in seen:
                self.errors.add(option.name_location, f"option '{option.name}' is set twice")
            else:
                seen.add(option.name)
                yield option

    def _bool(self, option):
        value = option.value
        if value.kind == "identifier" and value.value in ("true", "false"):
            return value.value == "true"
        self.errors.add(value.location,
                        f"option '{option.name}' must be true or false, not {value.text}")
        return False

    def _file_options(self, file, out):
        for option in self._options(file.options, _FILE_OPTIONS, "file"):
            if option.name == "optimize_for":
                value = option.value
                if value.kind == "identifier" and value.value in _OPTIMIZE_FOR:
                    out.optimize_for = value.value
                else:
                    self.errors.add(value.location,
                                    f"optimize_for must be one of {', '.join(_OPTIMIZE_FOR)}, "
                                    f"not {value.text}")
            elif option.name in ("class_prefix", "root_class"):
                value = option.value
                # A package's classes may go without a prefix: class_prefix = "".
                empty_prefix = option.name == "class_prefix" and value.kind == "string" and not value.value
                if empty_prefix or value.kind == "string" and is_identifier(value.value.decode("ascii", "replace")):
                    setattr(out, option.name, value.value.decode("ascii"))
                else:
                    self.errors.add(value.location,
                                    f"{option.name} must be an identifier in quotes, not {value.text}")
            elif option.name == "cpp_provided_header":
                value = option.value
                if value.kind == "string" and value.value and value.value.isascii():
                    out.cpp_provided_header = value.value.decode("ascii")
                    out.cpp_provided_header_location = option.name_location
                else:
                    self.errors.add(value.location,
                                    f"cpp_provided_header must name a header, not {value.text}")
            elif option.name == "merge_imported_registries":
                out.merge_imported_registries = self._bool(option)
            elif option.name == "quiet_utf8":
                out.quiet_utf8 = self._bool(option)
            elif option.name == "implicit_weak_fields":
                out.implicit_weak_fields = self._bool(option)
            elif option.name == "layer":
                pass  # chose which compiles see the file (layers.py)
            elif option.name == "cpp_namespace":
                out.cpp_namespace = self._cpp_namespace(option)
            elif option.name == "registered_name":
                value = option.value
                if value.kind == "string" and value.value and value.value.isascii():
                    out.registered_name = value.value.decode("ascii")
                else:
                    self.errors.add(value.location,
                                    f"registered_name must be a file name, not {value.text}")
            elif option.name == "merged_registries":
                value = option.value
                names = [n.strip() for n in value.value.decode("ascii").split(",")] \
                    if value.kind == "string" and value.value.isascii() else []
                if not names or any(n not in out.imports for n in names):
                    self.errors.add(value.location,
                                    f"merged_registries must list imported files, not {value.text}")
                else:
                    out.merged_registries = names
            else:
                out.deprecated = self._bool(option)

    def _cpp_namespace(self, option):
        value = option.value
        text = value.value.decode("ascii", "replace") if value.kind == "string" else ""
        if text and all(is_identifier(part) for part in text.split("::")):
            return text
        self.errors.add(value.location,
                        f"cpp_namespace must be C++ names joined by \"::\", not {value.text}")
        return None

    def _identifier_option(self, option):
        value = option.value
        text = value.value.decode("ascii", "replace") if value.kind == "string" else ""
        if is_identifier(text):
            return text
        self.errors.add(value.location,
                        f"{option.name} must be an identifier in quotes, not {value.text}")
        return None

    def _oneof_clear_name(self, oneof):
        for option in self._options(oneof.options, _ONEOF_OPTIONS, "oneof"):
            return self._identifier_option(option)
        return None

    def _message_options(self, node, message, file):
        for option in self._options(node.options, _MESSAGE_OPTIONS, "message"):
            if option.name == "layer":
                continue  # chose which compiles see the message (layers.py)
            if option.name == "class_name":
                message.class_name = self._identifier_option(option)
                continue
            if option.name == "hash_function":
                message.hash_function = self._identifier_option(option)
                continue
            setattr(message, option.name, self._bool(option))
            if option.name == "message_set_wire_format" and file.syntax == "proto3":
                self.errors.add(option.name_location,
                                "message_set_wire_format is not allowed in proto3")
        if message.message_set_wire_format:
            if node.fields:
                self.errors.add(node.fields[0].name_location,
                                "a message with message_set_wire_format cannot have fields; "
                                "its content is extensions")

    # Pass 2: checks ------------------------------------------------------------------------------

    def _text_name(self, option):
        value = option.value
        if value.kind == "string" and value.value.isascii() and b"\0" not in value.value:
            return value.value.decode("ascii")
        self.errors.add(value.location, f"text_name must be a name in quotes, not {value.text}")
        return None

    def _accepted_ranges(self, option):
        """'1-99, 200' as [(1, 99), (200, 200)]: numbers a platform enumeration accepts beyond the
        values it lists."""
        value = option.value
        ranges = []
        text = value.value.decode("ascii", "replace") if value.kind == "string" else None
        try:
            for part in (text or "").split(","):
                # A range's ends may be negative: "-1-112" is -1 to 112.
                m = re.fullmatch(r"\s*(-?\d+)\s*(?:-\s*(-?\d+))?\s*", part)
                if m is None:
                    raise ValueError(part)
                ranges.append((int(m.group(1)), int(m.group(2) or m.group(1))))
        except ValueError:
            ranges = []
        if not ranges or any(first > last or first < INT32_MIN or last > INT32_MAX for first, last in ranges):
            self.errors.add(value.location,
                            f"accepted_ranges must list ranges of 32-bit numbers like \"1-9, 12\", not {value.text}")
            return []
        return ranges

    def _field_options(self, pending):
        node, field, file = pending.node, pending.field, pending.file
        repeated = node.label == "repeated" or node.type_name == "map"
        packed_option = None
        for option in self._options(node.options, _FIELD_OPTIONS, "field"):
            if option.name == "deprecated":
                field.deprecated = self._bool(option)
            elif option.name == "debug_redact":
                field.debug_redact = self._bool(option)
            elif option.name == "packed":
                packed_option = self._bool(option)
                if not repeated or node.type_name == "map" or \
                        (field.type is not None and field.type not in model.PACKABLE_TYPES):
                    self.errors.add(option.name_location,
                                    "'packed' applies only to repeated fields of number, bool or "
                                    "enum type")
                    packed_option = None
            elif option.name == "weak":
                field.weak = self._bool(option)
                if field.is_extension:
                    self.errors.add(option.name_location, "extensions cannot be weak")
                elif field.type is not None and field.type != "message" or \
                        node.type_name == "map":
                    self.errors.add(option.name_location,
                                    "'weak' applies only to fields of message type")
            elif option.name == "default":
                self._default_option(pending, option, repeated)
            elif option.name == "ctype":
                self._ctype_option(pending, option)
            elif option.name == "inlined":
                self._inlined_option(pending, option, repeated)
            elif option.name in ("lazy", "unverified_lazy"):
                self._lazy_option(pending, option, repeated)
            elif option.name == "compact_string":
                self._compact_string_option(pending, option, repeated)
            elif option.name == "text_name":
                # An empty name: the field has none, and the text form prints its number.
                field.text_name = self._text_name(option)
            elif option.name == "strict_utf8":
                self._strict_utf8_option(pending, option)
            elif option.name == "engine_name":
                value = option.value
                text = value.value.decode("ascii", "replace") if value.kind == "string" else ""
                if is_identifier(text):
                    field.engine_name = text
                else:
                    self.errors.add(value.location,
                                    f"engine_name must be a name in quotes, not {value.text}")
        if repeated and field.type in model.PACKABLE_TYPES:
            field.packed = packed_option if packed_option is not None else file.syntax == "proto3"

    def _strict_utf8_option(self, pending, option):
        # Text fields of proto2 files that must hold UTF-8: a parse of other bytes fails, as
        # every string field of a proto3 file does.
        if not self._bool(option):
            return
        node, field = pending.node, pending.field
        if node.type_name == "map" or (field.type is not None and field.type != "string"):
            self.errors.add(option.name_location, "'strict_utf8' applies only to string fields")
            return
        field.strict_utf8 = True

    def _string_storage_applies(self, pending, option):
        """Whether a storage option may be set on the field; reports why not."""
        node, field = pending.node, pending.field
        if field.is_extension:
            self.errors.add(option.name_location, f"'{option.name}' does not apply to extensions")
            return False
        if node.type_name == "map" or (field.type is not None and
                                       field.type not in ("string", "bytes")):
            self.errors.add(option.name_location,
                            f"'{option.name}' applies only to string and bytes fields")
            return False
        return field.type is not None

    def _ctype_option(self, pending, option):
        value = option.value
        if value.kind != "identifier" or value.value not in _CTYPES:
            self.errors.add(value.location,
                            f"ctype must be one of {', '.join(_CTYPES)}, not {value.text}")
            return
        if not self._string_storage_applies(pending, option):
            return
        field = pending.field
        if field.string_storage == "inlined" and value.value != "STRING":
            self.errors.add(option.name_location, "an inlined field is stored as a string")
            return
        if field.string_storage == "micro":
            self.errors.add(option.name_location, "a compact string has no other storage")
            return
        field.string_storage = _CTYPES[value.value]

    def _inlined_option(self, pending, option, repeated):
        inlined = self._bool(option)
        if not inlined or not self._string_storage_applies(pending, option):
            return
        field = pending.field
        if repeated or field.oneof_index is not None:
            self.errors.add(option.name_location,
                            "'inlined' applies only to singular fields outside oneofs")
            return
        if field.string_storage not in (None, "string"):
            self.errors.add(option.name_location, "an inlined field is stored as a string")
            return
        field.string_storage = "inlined"

    def _lazy_option(self, pending, option, repeated):
        if not self._bool(option):
            return
        node, field = pending.node, pending.field
        if field.is_extension or repeated or node.type_name == "map" or field.weak or \
                (field.type is not None and field.type != "message"):
            self.errors.add(option.name_location, f"'{option.name}' applies only to singular "
                                                  "message fields that are not extensions")
            return
        if field.lazy is not None and field.lazy != option.name:
            self.errors.add(option.name_location, "a field is either 'lazy' or 'unverified_lazy'")
            return
        field.lazy = option.name

    def _compact_string_option(self, pending, option, repeated):
        if not self._bool(option) or not self._string_storage_applies(pending, option):
            return
        field = pending.field
        if repeated:
            self.errors.add(option.name_location, "'compact_string' applies only to singular fields")
            return
        if field.string_storage not in (None, "string"):
            self.errors.add(option.name_location, "a compact string has no other storage")
            return
        field.string_storage = "micro"

    def _default_option(self, pending, option, repeated):
        field, file = pending.field, pending.file
        location = option.name_location
        if file.syntax == "proto3":
            self.errors.add(location, "default values are not allowed in proto3")
            return
        if repeated:
            self.errors.add(location, "repeated fields cannot have a default value")
            return
        if field.type in ("message", "group"):
            self.errors.add(location, "message fields cannot have a default value")
            return
        if field.type is None:
            return  # unresolved type: already reported
        value = self._default_value(field, option.value)
        if value is not None:
            field.default = value
            field.has_explicit_default = True

    def _default_value(self, field, constant):
        type_, text = field.type, constant.text
        location = constant.location

        def bad(reason=None):
            self.errors.add(location, reason or f"default value {text} is not a valid {type_}")

        if type_ in _INTEGER_RANGES:
            if constant.kind != "integer":
                return bad()
            low, high = _INTEGER_RANGES[type_]
            if not low <= constant.value <= high:
                return bad(f"default value {text} is out of range for {type_}")
            return constant.value
        if type_ in ("float", "double"):
            if constant.kind in ("integer", "number"):
                return float(constant.value)
            if constant.kind == "identifier" and constant.value in ("inf", "-inf", "nan", "-nan"):
                return float(constant.value)
            return bad()
        if type_ == "bool":
            if constant.kind == "identifier" and constant.value in ("true", "false"):
                return constant.value == "true"
            return bad()
        if type_ == "string":
            if constant.kind != "string":
                return bad()
            try:
                return constant.value.decode("utf-8")
            except UnicodeDecodeError:
                return bad(f"default value {text} is not valid UTF-8")
        if type_ == "bytes":
            if constant.kind != "string":
                return bad()
            return constant.value
        if type_ == "enum":
            enum = self.result.enums[field.type_name]
            if constant.kind != "identifier":
                return bad(f"default value {text} must name a value of enum '{enum.full_name}'")
            value = next((v for v in enum.values if v.name == constant.value), None)
            if value is None:
                return bad(f"'{text}' is not a value of enum '{enum.full_name}'")
            field.default_enum_value = value.name
            return value.number
        return bad()
