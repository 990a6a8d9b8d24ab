"""Splits the text of a schema file into tokens.

Lines and columns count from 1; a column counts characters, so a tab is one column. String literals
are decoded here (escapes resolved) into bytes, because a literal may be the default of a bytes field
and hold bytes that are not UTF-8; the parser decides later whether the bytes must be text.
"""

from dataclasses import dataclass

from .errors import Location, SchemaError

IDENT = "identifier"
INT = "integer"
FLOAT = "number"
STRING = "string"
SYMBOL = "symbol"
EOF = "end of file"

_SYMBOLS = set("{}[]()<>;,=.-+:")
_SIMPLE_ESCAPES = {
    "a": 0x07, "b": 0x08, "f": 0x0C, "n": 0x0A, "r": 0x0D, "t": 0x09, "v": 0x0B,
    "\\": 0x5C, "'": 0x27, '"': 0x22, "?": 0x3F,
}
_HEX = set("0123456789abcdefABCDEF")
_OCT = set("01234567")


@dataclass(frozen=True)
class Token:
    kind: str
    text: str           # as written in the file
    location: Location
    value: object = None  # int for INT, float for FLOAT, bytes for STRING

    def describe(self):
        return "end of file" if self.kind == EOF else f"'{self.text}'"


def _is_ident_start(c):
    return c.isascii() and (c.isalpha() or c == "_")


def _is_ident_char(c):
    return c.isascii() and (c.isalnum() or c == "_")


class Tokenizer:
    def __init__(self, text, path):
        self._text = text
        self._path = path
        self._pos = 0
        self._line = 1
        self._column = 1

    def _loc(self, line=None, column=None):
        return Location(self._path, line or self._line, column or self._column)

    def _error(self, message, line=None, column=None):
        raise SchemaError(self._loc(line, column), message)

    def _peek(self, ahead=0):
        i = self._pos + ahead
        return self._text[i] if i < len(self._text) else ""

    def _advance(self):
        c = self._text[self._pos]
        self._pos += 1
        if c == "\n":
            self._line += 1
            self._column = 1
        else:
            self._column += 1
        return c

    def tokens(self):
        result = []
        while True:
            token = self._next()
            result.append(token)
            if token.kind == EOF:
                return result

    def _skip_space_and_comments(self):
        while self._pos < len(self._text):
            c = self._peek()
            if c in " \t\r\n\f\v":
                self._advance()
            elif c == "/" and self._peek(1) == "/":
                while self._pos < len(self._text) and self._peek() != "\n":
                    self._advance()
            elif c == "/" and self._peek(1) == "*":
                line, column = self._line, self._column
                self._advance()
                self._advance()
                while not (self._peek() == "*" and self._peek(1) == "/"):
                    if self._pos >= len(self._text):
                        self._error("comment is not closed", line, column)
                    self._advance()
                self._advance()
                self._advance()
            else:
                return

    def _next(self):
        self._skip_space_and_comments()
        line, column = self._line, self._column
        start = self._pos
        if self._pos >= len(self._text):
            return Token(EOF, "", self._loc())
        c = self._peek()
        if _is_ident_start(c):
            while _is_ident_char(self._peek()):
                self._advance()
            return Token(IDENT, self._text[start:self._pos], self._loc(line, column))
        if c.isdigit() or (c == "." and self._peek(1).isdigit()):
            return self._number(line, column)
        if c in "\"'":
            return self._string(line, column)
        if c in _SYMBOLS:
            self._advance()
            return Token(SYMBOL, c, self._loc(line, column))
        self._error(f"unexpected character '{c}'")

    def _number(self, line, column):
        start = self._pos
        text = self._text
        is_float = False
        if self._peek() == "0" and self._peek(1) in ("x", "X"):
            self._advance()
            self._advance()
            if self._peek() not in _HEX or not self._peek():
                self._error("'0x' must be followed by hex digits", line, column)
            while self._peek() and self._peek() in _HEX:
                self._advance()
        else:
            while self._peek().isdigit():
                self._advance()
            if self._peek() == ".":
                is_float = True
                self._advance()
                while self._peek().isdigit():
                    self._advance()
            if self._peek() in ("e", "E") and self._peek():
                is_float = True
                self._advance()
                if self._peek() in ("+", "-") and self._peek():
                    self._advance()
                if not self._peek().isdigit():
                    self._error("exponent has no digits", line, column)
                while self._peek().isdigit():
                    self._advance()
        if _is_ident_char(self._peek()) or self._peek() == ".":
            self._error("a number must be followed by a space or a symbol, not "
                        f"'{self._peek()}'", line, column)
        literal = text[start:self._pos]
        loc = self._loc(line, column)
        if is_float:
            return Token(FLOAT, literal, loc, float(literal))
        if literal[:2] in ("0x", "0X"):
            return Token(INT, literal, loc, int(literal, 16))
        if len(literal) > 1 and literal[0] == "0":
            if any(d not in _OCT for d in literal):
                self._error(f"'{literal}' is not a valid octal number", line, column)
            return Token(INT, literal, loc, int(literal, 8))
        return Token(INT, literal, loc, int(literal))

    def _string(self, line, column):
        start = self._pos
        quote = self._advance()
        out = bytearray()
        while True:
            c = self._peek()
            if c == "" or c == "\n":
                self._error("string literal is not closed on its line", line, column)
            if c == quote:
                self._advance()
                break
            if c != "\\":
                out += self._advance().encode("utf-8")
                continue
            escape_line, escape_column = self._line, self._column
            self._advance()
            e = self._peek()
            if e in _SIMPLE_ESCAPES:
                self._advance()
                out.append(_SIMPLE_ESCAPES[e])
            elif e in _OCT and e:
                digits = ""
                while len(digits) < 3 and self._peek() in _OCT and self._peek():
                    digits += self._advance()
                value = int(digits, 8)
                if value > 0xFF:
                    self._error(f"octal escape '\\{digits}' is larger than one byte",
                                escape_line, escape_column)
                out.append(value)
            elif e in ("x", "X"):
                self._advance()
                digits = ""
                while len(digits) < 2 and self._peek() in _HEX and self._peek():
                    digits += self._advance()
                if not digits:
                    self._error("'\\x' must be followed by hex digits", escape_line, escape_column)
                out.append(int(digits, 16))
            elif e in ("u", "U"):
                self._advance()
                width = 4 if e == "u" else 8
                digits = ""
                while len(digits) < width and self._peek() in _HEX and self._peek():
                    digits += self._advance()
                code = int(digits, 16) if len(digits) == width else -1
                if code < 0 or code > 0x10FFFF or 0xD800 <= code <= 0xDFFF:
                    self._error(f"'\\{e}' must be followed by {width} hex digits naming a "
                                "Unicode scalar value", escape_line, escape_column)
                out += chr(code).encode("utf-8")
            else:
                self._error(f"unknown escape sequence '\\{e}'", escape_line, escape_column)
        return Token(STRING, self._text[start:self._pos], self._loc(line, column), bytes(out))


def tokenize(text, path):
    return Tokenizer(text, path).tokens()
