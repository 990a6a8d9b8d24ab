"""The hand-written wire encoder and the fixtures it makes for the test schemas."""

import importlib.util
import os
import unittest

from support import TEST_SCHEMAS, test_schema_set

_module_info = importlib.util.spec_from_file_location(
    "make_wire_fixtures", os.path.join(TEST_SCHEMAS, "make_wire_fixtures.py"))
wire = importlib.util.module_from_spec(_module_info)
_module_info.loader.exec_module(wire)


class EncodingTest(unittest.TestCase):
    def test_primitives_against_known_encodings(self):
        cases = [
            (wire.varint(0), "00"),
            (wire.varint(150), "9601"),
            (wire.varint(300), "ac02"),
            (wire.varint(-1), "ffffffffffffffffff01"),  # negative int32: ten bytes
            (wire.varint((1 << 64) - 1), "ffffffffffffffffff01"),
            (wire.varint(zz := wire.zigzag(-1, 32)), "01"),
            (wire.varint(wire.zigzag(1, 32)), "02"),
            (wire.varint(wire.zigzag(-(1 << 31), 32)), "ffffffff0f"),
            (wire.varint(wire.zigzag(-(1 << 63), 64)), "ffffffffffffffffff01"),
            (wire.tag(1, wire.VARINT), "08"),
            (wire.tag(15, wire.LENGTH_DELIMITED), "7a"),
            (wire.tag(16, wire.VARINT), "8001"),
            (wire.tag(2047, wire.VARINT), "f87f"),
            (wire.tag(2048, wire.VARINT), "808001"),
            (wire.payload("fixed32", 1)[1], "01000000"),
            (wire.payload("sfixed64", -2)[1], "feffffffffffffff"),
            (wire.payload("float", 1.5)[1], "0000c03f"),
            (wire.payload("double", -2.25)[1], "00000000000002c0"),
            (wire.payload("string", "é")[1], "02c3a9"),
        ]
        self.assertEqual(zz, 1)
        for encoded, hex_text in cases:
            with self.subTest(expected=hex_text):
                self.assertEqual(encoded.hex(), hex_text)

    def test_groups_packed_fields_and_nesting(self):
        message = wire.Message("", [
            wire.F("g", 2, "group", wire.Message("", [wire.F("a", 1, "int32", 1)])),
            wire.F("p", 3, "packed sint32", [-1, 1, 64]),
            wire.F("m", 4, "message", wire.Message("", [wire.F("b", 1, "bool", True)])),
        ])
        self.assertEqual(message.encode().hex(), "13" "0801" "14" "1a04" "0102" "8001"
                                                 "2202" "0801")


class FixturesTest(unittest.TestCase):
    def test_committed_fixtures_are_what_the_script_makes(self):
        self.assertEqual(wire.main(["--check"]), 0)

    def test_same_as_targets_are_canonical_samples(self):
        by_file = {s.file: s for s in wire.SAMPLES}
        for sample in wire.SAMPLES:
            if sample.expectation.startswith("same-as:"):
                with self.subTest(sample=sample.file):
                    target = by_file[sample.expectation.split(":", 1)[1]]
                    self.assertEqual(target.expectation, "canonical")
                    self.assertEqual(target.message.type_name, sample.message.type_name)

    def test_descriptions_match_the_schemas(self):
        """Names, numbers and types in the samples agree with the test schemas, so a sample
        cannot quietly exercise a field other than the one it names."""
        schema_set = test_schema_set()
        # Raw bytes may stand for a string field: the invalid-UTF-8 samples need that.
        compatible = {"bytes": ("bytes", "string"), "enum": ("enum",),
                      "message": ("message",), "group": ("group",)}

        def check(message):
            if not message.type_name:  # raw content of an unknown group or message-set item
                return
            declared = schema_set.messages[message.type_name]
            for f in message.fields:
                if f.name == "?" or f.name.startswith("("):
                    continue
                if f.name.startswith("["):
                    schema_field = schema_set.extensions[f.name[1:-1]]
                    self.assertEqual(schema_field.extendee, message.type_name)
                else:
                    schema_field = declared.field_named(f.name)
                    self.assertIsNotNone(schema_field, f"{message.type_name}.{f.name}")
                self.assertEqual(schema_field.number, f.number, f.name)
                element_type = f.type.split(" ", 1)[-1]
                allowed = compatible.get(element_type, (element_type,))
                if schema_field.weak:
                    allowed += ("message",)  # a weak field's content is opaque bytes
                self.assertIn(schema_field.type, allowed, f.name)
                if isinstance(f.value, wire.Message):
                    self.assertEqual(f.value.type_name, schema_field.type_name, f.name)
                    check(f.value)

        for sample in wire.SAMPLES:
            with self.subTest(sample=sample.file):
                check(sample.message)


if __name__ == "__main__":
    unittest.main()
