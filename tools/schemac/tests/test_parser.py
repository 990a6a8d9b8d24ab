"""Tokenizer and parser: what the language accepts and the message for each thing it refuses."""

import math
import unittest

from support import compile_text, errors_of

P2 = 'syntax = "proto2";\n'
P3 = 'syntax = "proto3";\n'

# (schema text, the one error it must produce). Line 1 is the syntax statement unless the case is
# about it.
SYNTAX_ERRORS = [
    ('message M {}', 't.schema:1:1: a schema file must start with syntax = "proto2"; or '
                     'syntax = "proto3";'),
    ('syntax = "proto4";', 't.schema:1:10: unknown syntax "proto4"; use "proto2" or "proto3"'),
    (P2 + 'syntax = "proto2";', 't.schema:2:1: the syntax statement must come first in the file'),
    (P2 + 'package a;\npackage b;', 't.schema:3:1: a file may have only one package statement'),
    (P2 + 'message M {\n  optional int32 a = 1\n}',
     "t.schema:4:1: expected ';', found '}'"),
    (P2 + 'message M {\n  optional int32 a = 1;', "t.schema:3:24: expected '}' to close "
                                                   "message 'M'"),
    (P2 + 'message M { int32 a = 1; }', "t.schema:2:13: a field in a proto2 file needs a label: "
                                        "'optional', 'required' or 'repeated'"),
    (P3 + 'message M { required int32 a = 1; }',
     't.schema:2:13: required fields are not allowed in proto3'),
    (P2 + 'message M { optional int32 a = -1; }', 't.schema:2:32: field numbers must be positive'),
    (P2 + 'message M { optional int32 a = x; }',
     "t.schema:2:32: expected a field number, found 'x'"),
    (P2 + 'message M { map<float, int32> m = 1; }',
     "t.schema:2:17: map key type must be an integer type, bool or string, not 'float'"),
    (P2 + 'message M { map<M, int32> m = 1; }',
     "t.schema:2:17: map key type must be an integer type, bool or string, not 'M'"),
    (P2 + 'message M { repeated map<int32, int32> m = 1; }',
     't.schema:2:13: map fields must not have a label'),
    (P2 + 'message M { map<int32, map<int32, int32>> m = 1; }',
     't.schema:2:24: map values cannot be maps'),
    (P2 + 'message M { oneof o { map<int32, int32> m = 1; } }',
     't.schema:2:23: map fields are not allowed in a oneof'),
    (P2 + 'message M { oneof o { optional int32 a = 1; } }',
     't.schema:2:23: fields in a oneof must not have a label'),
    (P2 + 'message M { oneof o { } }', "t.schema:2:19: oneof 'o' must have at least one field"),
    (P2 + 'message M { optional group g = 1 {} }',
     "t.schema:2:28: group name 'g' must start with a capital letter"),
    (P3 + 'message M { repeated group G = 1 {} }',
     't.schema:2:22: groups are not allowed in proto3'),
    (P3 + 'message M { extensions 1 to 5; }',
     't.schema:2:13: extension ranges are not allowed in proto3'),
    (P3 + 'message M {}\nextend M { int32 x = 1; }',
     't.schema:3:1: extensions are not allowed in proto3'),
    (P2 + 'message M { extensions 1 to 5 [verification = UNVERIFIED]; }',
     't.schema:2:31: extension range options are not supported'),
    (P2 + 'message E {}\nextend E { required int32 x = 1; }',
     't.schema:3:12: extensions cannot be required'),
    (P2 + 'enum E {}', "t.schema:2:6: enum 'E' must have at least one value"),
    (P2 + 'service S {}', 't.schema:2:1: services are not supported'),
    (P2 + 'import public "x.schema";', "t.schema:2:8: 'import public' is not supported"),
    (P2 + 'message M { optional int32 a = 1 [(custom) = 1]; }',
     't.schema:2:35: custom options are not supported'),
    (P2 + 'message M { optional int32 a = 1 [packed = true; }',
     "t.schema:2:48: expected ',' or ']', found ';'"),
    # Tokens.
    (P2 + 'message M { optional string s = 1 [default = "abc]; }',
     't.schema:2:46: string literal is not closed on its line'),
    (P2 + 'message M { optional string s = 1 [default = "a\\qb"]; }',
     "t.schema:2:48: unknown escape sequence '\\q'"),
    (P2 + 'message M { optional string s = 1 [default = "\\400"]; }',
     "t.schema:2:47: octal escape '\\400' is larger than one byte"),
    (P2 + 'message M { optional string s = 1 [default = "\\ud800"]; }',
     "t.schema:2:47: '\\u' must be followed by 4 hex digits naming a Unicode scalar value"),
    (P2 + 'message M { optional int32 a = 0x; }',
     "t.schema:2:32: '0x' must be followed by hex digits"),
    (P2 + 'message M { optional int32 a = 09; }', "t.schema:2:32: '09' is not a valid octal number"),
    (P2 + 'message M { optional int32 a = 1a; }',
     "t.schema:2:32: a number must be followed by a space or a symbol, not 'a'"),
    (P2 + 'message M { optional double d = 1 [default = 1e]; }',
     't.schema:2:46: exponent has no digits'),
    (P2 + '/* never closed\nmessage M {}', 't.schema:2:1: comment is not closed'),
    (P2 + 'message M { optional int32 a = 1; } @', "t.schema:2:37: unexpected character '@'"),
]


class SyntaxErrorsTest(unittest.TestCase):
    def test_each_refused_construct_is_reported_where_it_is(self):
        for text, expected in SYNTAX_ERRORS:
            with self.subTest(text=text):
                self.assertEqual(errors_of(text), [expected])


class LiteralsTest(unittest.TestCase):
    def test_literals_decode_to_their_values(self):
        cases = [
            ('int64', '0x7FFFFFFFFFFFFFFF', (1 << 63) - 1),
            ('int32', '-0x80000000', -(1 << 31)),
            ('uint32', '017', 15),
            ('int32', '0', 0),
            ('double', '1e3', 1000.0),
            ('double', '.5', 0.5),
            ('double', '-2.5E-1', -0.25),
            ('double', '7', 7.0),
            ('float', 'inf', math.inf),
            ('bytes', r'"\a\b\f\n\r\t\v\\\'\"\?"', b"\a\b\f\n\r\t\v\\'\"?"),
            ('bytes', r'"\0\12\101\x4\x41g"', b"\x00\nA\x04Ag"),
            ('string', r'"\u00e9\U0001F600"', "\u00e9\U0001F600"),
            ('string', "'single' \"joined\"", "singlejoined"),
            ('string', '"tab\tkept"', "tab\tkept"),
        ]
        for type_, literal, value in cases:
            with self.subTest(literal=literal):
                text = (P2 + "message M {\n  // a comment\n  /* and\n  another */\n"
                        f"  optional {type_} f = 1 [default = {literal}];\n}}\n")
                field = compile_text(text).messages["M"].fields[0]
                self.assertEqual(field.default, value)

    def test_nan_default(self):
        text = P2 + "message M { optional double d = 1 [default = -nan]; }"
        self.assertTrue(math.isnan(compile_text(text).messages["M"].fields[0].default))


if __name__ == "__main__":
    unittest.main()
