"""Recursive-descent parser for schema files.

Accepts only the language the kit's schemas use; anything else stops with a message that names the
construct and its position. Checks that need no knowledge of other declarations (labels allowed by the
syntax level, group names, where a construct may appear) are made here; everything that needs names
resolved is the resolver's.
"""

from . import syntax_tree as st
from .errors import SchemaError
from .tokenizer import EOF, FLOAT, IDENT, INT, STRING, SYMBOL, tokenize

SCALAR_TYPES = (
    "double", "float", "int32", "int64", "uint32", "uint64", "sint32", "sint64",
    "fixed32", "fixed64", "sfixed32", "sfixed64", "bool", "string", "bytes",
)
LABELS = ("optional", "required", "repeated")
SYNTAXES = ("proto2", "proto3")

# Constructs of the wider language that the kit does not use, with a short reason in the error.
_UNSUPPORTED_STATEMENTS = {
    "service": "services are not supported",
    "rpc": "services are not supported",
    "edition": "editions are not supported; use syntax = \"proto2\" or \"proto3\"",
}


class Parser:
    def __init__(self, text, path, name):
        self._tokens = tokenize(text, path)
        self._i = 0
        self._file = st.File(path=path, name=name)

    # Token access ------------------------------------------------------------------------------

    def _peek(self, ahead=0):
        return self._tokens[min(self._i + ahead, len(self._tokens) - 1)]

    def _next(self):
        token = self._peek()
        if token.kind != EOF:
            self._i += 1
        return token

    def _at(self, text, ahead=0):
        token = self._peek(ahead)
        return token.kind in (SYMBOL, IDENT) and token.text == text

    def _accept(self, text):
        if self._at(text):
            return self._next()
        return None

    def _expect(self, text, what=None):
        token = self._peek()
        if not self._at(text):
            raise SchemaError(token.location,
                              f"expected {what or repr(text)}, found {token.describe()}")
        return self._next()

    def _expect_ident(self, what):
        token = self._peek()
        if token.kind != IDENT:
            raise SchemaError(token.location, f"expected {what}, found {token.describe()}")
        return self._next()

    def _expect_int(self, what):
        token = self._peek()
        if token.kind != INT:
            raise SchemaError(token.location, f"expected {what}, found {token.describe()}")
        return self._next()

    def _dotted_name(self, what, allow_leading_dot=False):
        """A name such as a.b.C, or .a.b.C for a type reference that starts at the root scope."""
        first = self._peek()
        text = ""
        if allow_leading_dot and self._accept("."):
            text = "."
        text += self._expect_ident(what).text
        while self._at("."):
            self._next()
            text += "." + self._expect_ident(f"a name after '.' in {what}").text
        return text, first.location

    # File level --------------------------------------------------------------------------------

    def parse(self):
        self._syntax()
        while self._peek().kind != EOF:
            token = self._peek()
            if self._accept(";"):
                continue
            if token.text == "package" and token.kind == IDENT:
                self._package()
            elif token.text == "import" and token.kind == IDENT:
                self._import()
            elif token.text == "option" and token.kind == IDENT:
                self._file.options.append(self._option_statement())
            elif token.text == "message" and token.kind == IDENT:
                self._file.messages.append(self._message())
            elif token.text == "enum" and token.kind == IDENT:
                self._file.enums.append(self._enum())
            elif token.text == "extend" and token.kind == IDENT:
                self._file.extends.append(self._extend())
            elif token.text == "syntax" and token.kind == IDENT:
                raise SchemaError(token.location, "the syntax statement must come first in the file")
            else:
                self._unsupported_or_unexpected(
                    token, "'message', 'enum', 'extend', 'import', 'package' or 'option'")
        return self._file

    def _unsupported_or_unexpected(self, token, expected):
        if token.kind == IDENT and token.text in _UNSUPPORTED_STATEMENTS:
            raise SchemaError(token.location, _UNSUPPORTED_STATEMENTS[token.text])
        raise SchemaError(token.location, f"expected {expected}, found {token.describe()}")

    def _syntax(self):
        token = self._peek()
        if not (token.kind == IDENT and token.text == "syntax"):
            if token.kind == IDENT and token.text in _UNSUPPORTED_STATEMENTS:
                raise SchemaError(token.location, _UNSUPPORTED_STATEMENTS[token.text])
            raise SchemaError(token.location,
                              "a schema file must start with syntax = \"proto2\"; or "
                              "syntax = \"proto3\";")
        self._next()
        self._expect("=")
        value = self._peek()
        if value.kind != STRING:
            raise SchemaError(value.location,
                              f"expected a string after 'syntax =', found {value.describe()}")
        self._next()
        syntax = value.value.decode("utf-8", "replace")
        if syntax not in SYNTAXES:
            raise SchemaError(value.location,
                              f"unknown syntax \"{syntax}\"; use \"proto2\" or \"proto3\"")
        self._file.syntax = syntax
        self._expect(";")

    def _package(self):
        token = self._next()
        if self._file.package_location is not None:
            raise SchemaError(token.location, "a file may have only one package statement")
        self._file.package, self._file.package_location = self._dotted_name("a package name")
        self._expect(";")

    def _import(self):
        self._next()
        token = self._peek()
        if token.kind == IDENT and token.text in ("public", "weak"):
            raise SchemaError(token.location, f"'import {token.text}' is not supported")
        if token.kind != STRING:
            raise SchemaError(token.location,
                              f"expected a file name in quotes, found {token.describe()}")
        self._next()
        self._file.imports.append(st.Import(token.value.decode("utf-8", "replace"),
                                            token.location))
        self._expect(";")

    # Options -----------------------------------------------------------------------------------

    def _option_name(self):
        token = self._peek()
        if self._at("("):
            raise SchemaError(token.location, "custom options are not supported")
        name, location = self._dotted_name("an option name")
        return name, location

    def _constant(self):
        token = self._peek()
        negative = False
        if self._at("-") or self._at("+"):
            negative = self._next().text == "-"
            token = self._peek()
            if token.kind == IDENT and token.text in ("inf", "nan"):
                self._next()
                return st.Constant("identifier", ("-" if negative else "") + token.text,
                                   ("-" if negative else "") + token.text, token.location)
            if token.kind not in (INT, FLOAT):
                raise SchemaError(token.location,
                                  f"expected a number after the sign, found {token.describe()}")
        if token.kind == IDENT:
            self._next()
            return st.Constant("identifier", token.text, token.text, token.location)
        if token.kind in (INT, FLOAT):
            self._next()
            value = -token.value if negative else token.value
            return st.Constant(token.kind, value, ("-" if negative else "") + token.text,
                               token.location)
        if token.kind == STRING:
            self._next()
            value = token.value
            # Adjacent literals join, as in C, so long defaults can span lines.
            while self._peek().kind == STRING:
                value += self._next().value
            return st.Constant(STRING, value, token.text, token.location)
        raise SchemaError(token.location, f"expected a value, found {token.describe()}")

    def _option_statement(self):
        self._next()
        name, location = self._option_name()
        self._expect("=")
        value = self._constant()
        self._expect(";")
        return st.Option(name, location, value)

    def _bracket_options(self):
        """[name = value, ...] after a field, enum value or extension range."""
        options = []
        if not self._accept("["):
            return options
        while True:
            name, location = self._option_name()
            self._expect("=")
            options.append(st.Option(name, location, self._constant()))
            if self._accept("]"):
                return options
            self._expect(",", "',' or ']'")

    # Messages ----------------------------------------------------------------------------------

    def _message(self):
        self._next()
        name = self._expect_ident("a message name")
        message = st.Message(name.text, name.location)
        self._message_body(message)
        return message

    def _message_body(self, message):
        self._expect("{")
        while not self._accept("}"):
            token = self._peek()
            if token.kind == EOF:
                raise SchemaError(token.location,
                                  f"expected '}}' to close message '{message.name}'")
            if self._accept(";"):
                continue
            word = token.text if token.kind == IDENT else None
            if word == "message" and self._peek(1).kind == IDENT:
                message.messages.append(self._message())
            elif word == "enum" and self._peek(1).kind == IDENT:
                message.enums.append(self._enum())
            elif word == "extend" and self._peek(1).kind in (IDENT, SYMBOL):
                message.extends.append(self._extend())
            elif word == "extensions" and self._peek(1).kind == INT:
                self._extensions(message)
            elif word == "reserved" and self._peek(1).kind in (INT, STRING):
                self._next()
                message.reserved.append(self._reserved(allow_negative=False))
            elif word == "option" and self._peek(1).kind in (IDENT, SYMBOL):
                message.options.append(self._option_statement())
            elif word == "oneof" and self._peek(1).kind == IDENT:
                self._oneof(message)
            elif word in _UNSUPPORTED_STATEMENTS:
                raise SchemaError(token.location, _UNSUPPORTED_STATEMENTS[word])
            else:
                self._field(message, message.fields, oneof=None)

    def _oneof(self, message):
        self._next()
        name = self._expect_ident("a oneof name")
        index = len(message.oneofs)
        message.oneofs.append(st.Oneof(name.text, name.location))
        self._expect("{")
        count = 0
        while not self._accept("}"):
            token = self._peek()
            if token.kind == EOF:
                raise SchemaError(token.location, f"expected '}}' to close oneof '{name.text}'")
            if self._accept(";"):
                continue
            if token.kind == IDENT and token.text == "option":
                message.oneofs[index].options.append(self._option_statement())
                continue
            self._field(message, message.fields, oneof=index)
            count += 1
        if count == 0:
            raise SchemaError(name.location, f"oneof '{name.text}' must have at least one field")

    def _field(self, message, fields, oneof, in_extend=False):
        """One field (plain, group or map) into `fields`; group bodies go to message.messages."""
        syntax = self._file.syntax
        label_token = None
        if self._peek().kind == IDENT and self._peek().text in LABELS:
            label_token = self._next()
        label = label_token.text if label_token else None
        type_token = self._peek()

        if type_token.kind == IDENT and type_token.text == "map" and self._at("<", 1):
            return self._map_field(message, fields, label_token, oneof, in_extend)

        if oneof is not None and label_token is not None:
            raise SchemaError(label_token.location, "fields in a oneof must not have a label")
        if label == "required" and syntax == "proto3":
            raise SchemaError(label_token.location, "required fields are not allowed in proto3")
        if label == "required" and in_extend:
            raise SchemaError(label_token.location, "extensions cannot be required")
        if label is None and oneof is None and syntax == "proto2":
            raise SchemaError(type_token.location,
                              "a field in a proto2 file needs a label: 'optional', 'required' "
                              "or 'repeated'")

        if type_token.kind == IDENT and type_token.text == "group" and self._peek(1).kind == IDENT:
            return self._group(message, fields, label_token, oneof)

        if type_token.kind != IDENT and not (type_token.kind == SYMBOL and type_token.text == "."):
            raise SchemaError(type_token.location,
                              f"expected a field type, found {type_token.describe()}")
        type_name, type_location = self._dotted_name("a field type", allow_leading_dot=True)
        name = self._expect_ident("a field name")
        self._expect("=", "'=' and a field number")
        number = self._field_number()
        options = self._bracket_options()
        self._expect(";")
        fields.append(st.Field(label, label_token.location if label_token else None,
                               type_name, type_location, name.text, name.location,
                               number.value, number.location, options, oneof))

    def _field_number(self):
        token = self._peek()
        if self._at("-"):
            raise SchemaError(token.location, "field numbers must be positive")
        return self._expect_int("a field number")

    def _group(self, message, fields, label_token, oneof):
        group_token = self._next()
        if self._file.syntax == "proto3":
            raise SchemaError(group_token.location, "groups are not allowed in proto3")
        name = self._expect_ident("a group name")
        if not name.text[0].isupper():
            raise SchemaError(name.location,
                              f"group name '{name.text}' must start with a capital letter")
        self._expect("=", "'=' and a field number")
        number = self._field_number()
        options = self._bracket_options()
        body = st.Message(name.text, name.location, is_group=True)
        self._message_body(body)
        message.messages.append(body)
        label = label_token.text if label_token else None
        fields.append(st.Field(label, label_token.location if label_token else None,
                               "group", group_token.location, name.text.lower(), name.location,
                               number.value, number.location, options, oneof, group=body))

    def _map_field(self, message, fields, label_token, oneof, in_extend):
        map_token = self._next()
        if label_token is not None:
            raise SchemaError(label_token.location, "map fields must not have a label")
        if oneof is not None:
            raise SchemaError(map_token.location, "map fields are not allowed in a oneof")
        if in_extend:
            raise SchemaError(map_token.location, "map fields cannot be extensions")
        self._expect("<")
        key = self._expect_ident("a map key type")
        if key.text not in SCALAR_TYPES or key.text in ("double", "float", "bytes"):
            raise SchemaError(key.location,
                              f"map key type must be an integer type, bool or string, not "
                              f"'{key.text}'")
        self._expect(",")
        if self._peek().kind == IDENT and self._peek().text == "map" and self._at("<", 1):
            raise SchemaError(self._peek().location, "map values cannot be maps")
        value, value_location = self._dotted_name("a map value type", allow_leading_dot=True)
        self._expect(">")
        name = self._expect_ident("a field name")
        self._expect("=", "'=' and a field number")
        number = self._field_number()
        options = self._bracket_options()
        self._expect(";")
        fields.append(st.Field(None, None, "map", map_token.location, name.text, name.location,
                               number.value, number.location, options, None,
                               map_key=key.text, map_key_location=key.location,
                               map_value=value, map_value_location=value_location))

    def _signed_int(self, what, allow_negative=True):
        sign = 1
        if allow_negative and self._accept("-"):
            sign = -1
        return sign * self._expect_int(what).value

    def _ranges(self, allow_negative):
        ranges = []
        while True:
            token = self._peek()
            if not allow_negative and self._at("-"):
                raise SchemaError(token.location, "field numbers must be positive")
            start = self._signed_int("a number", allow_negative)
            end = start
            if self._accept("to"):
                if not allow_negative and self._at("-"):
                    raise SchemaError(self._peek().location, "field numbers must be positive")
                end = st.MAX if self._accept("max") else \
                    self._signed_int("a number or 'max'", allow_negative)
            ranges.append(st.Range(start, end, token.location))
            if not self._accept(","):
                return ranges

    def _extensions(self, message):
        token = self._next()
        if self._file.syntax == "proto3":
            raise SchemaError(token.location, "extension ranges are not allowed in proto3")
        ranges = self._ranges(allow_negative=False)
        if self._at("["):
            raise SchemaError(self._peek().location, "extension range options are not supported")
        self._expect(";")
        message.extension_ranges.extend(ranges)

    def _reserved(self, allow_negative):
        if self._peek().kind == STRING:
            names = []
            while True:
                token = self._peek()
                if token.kind != STRING:
                    raise SchemaError(token.location,
                                      f"expected a name in quotes, found {token.describe()}")
                self._next()
                names.append((token.value.decode("utf-8", "replace"), token.location))
                if not self._accept(","):
                    break
            self._expect(";")
            return st.Reserved([], names)
        ranges = self._ranges(allow_negative)
        self._expect(";")
        return st.Reserved(ranges, [])

    # Enums -------------------------------------------------------------------------------------

    def _enum(self):
        self._next()
        name = self._expect_ident("an enum name")
        enum = st.Enum(name.text, name.location)
        self._expect("{")
        while not self._accept("}"):
            token = self._peek()
            if token.kind == EOF:
                raise SchemaError(token.location, f"expected '}}' to close enum '{name.text}'")
            if self._accept(";"):
                continue
            next_token = self._peek(1)
            if token.kind == IDENT and token.text == "option" and \
                    (next_token.kind == IDENT or self._at("(", 1)):
                enum.options.append(self._option_statement())
            elif token.kind == IDENT and token.text == "reserved" and \
                    (next_token.kind in (INT, STRING) or self._at("-", 1)):
                self._next()
                enum.reserved.append(self._reserved(allow_negative=True))
            else:
                value_name = self._expect_ident("an enum value name")
                self._expect("=", "'=' and a value")
                number_token = self._peek()
                number = self._signed_int("an enum value number")
                options = self._bracket_options()
                self._expect(";")
                enum.values.append(st.EnumValue(value_name.text, value_name.location, number,
                                                number_token.location, options))
        if not enum.values:
            raise SchemaError(name.location, f"enum '{name.text}' must have at least one value")
        return enum

    # Extensions --------------------------------------------------------------------------------

    def _extend(self):
        token = self._next()
        if self._file.syntax == "proto3":
            raise SchemaError(token.location, "extensions are not allowed in proto3")
        extendee, location = self._dotted_name("the name of the extended message",
                                               allow_leading_dot=True)
        extend = st.Extend(extendee, location, [])
        # Group bodies declared in an extend block belong to the scope that holds the block.
        holder = st.Message("", location)
        self._expect("{")
        while not self._accept("}"):
            token = self._peek()
            if token.kind == EOF:
                raise SchemaError(token.location, "expected '}' to close the extend block")
            if self._accept(";"):
                continue
            self._field(holder, extend.fields, oneof=None, in_extend=True)
        extend.group_bodies = holder.messages
        return extend


def parse(text, path, name):
    """Parses one file; `path` is used in messages, `name` is the file's import name."""
    return Parser(text, path, name).parse()
