"""Where generated classes hold their fields, and the presence bits that follow from it."""

import os
import unittest

from compiler import layout
from support import REPO, compile_files, compile_text


def descriptor_schema():
    return compile_files([os.path.join(REPO, "messages", "descriptor.schema")], [REPO])


class LayoutOrderTest(unittest.TestCase):
    def test_descriptor_records_take_bits_in_layout_order(self):
        schema_set = descriptor_schema()
        file_record = schema_set.messages["proto2.FileDescriptorProto"]
        self.assertEqual([f.has_bit_index for f in file_record.fields],
                         [8, 9, 0, 5, 6, 7, 1, 2, 3, 4, 12, 13, 10, 14, 11])
        # Field numbers from bit 0 up: containers, strings, sub-messages, zero-default scalars
        # (one-byte ones run together), then scalars with other defaults.
        cases = {
            "FileDescriptorProto": [3, 4, 5, 6, 7, 10, 11, 15, 1, 2, 12, 13, 8, 9, 14],
            "DescriptorProto": [2, 3, 4, 5, 6, 8, 9, 10, 1, 7, 11],
            "FieldDescriptorProto": [1, 2, 6, 7, 10, 8, 3, 9, 17, 4, 5],
            "EnumDescriptorProto": [2, 4, 5, 1, 3, 6],
            "ExtensionRangeOptions": [2, 999, 1, 50, 3],
            "FieldOptions": [11, 19, 20, 999, 21, 22, 1, 2, 3, 5, 10, 6, 12, 14, 15, 16, 17, 13],
            "ServiceOptions": [999, 34, 20, 33, 16],
            "UninterpretedOption": [2, 3, 7, 8, 4, 5, 6],
            "SourceCodeInfo.Location": [1, 2, 6, 3, 4],
        }
        for name, numbers in cases.items():
            with self.subTest(message=name):
                m = schema_set.messages["proto2." + name]
                by_bit = sorted((f for f in m.fields if f.has_bit_index is not None),
                                key=lambda f: f.has_bit_index)
                self.assertEqual([f.number for f in by_bit], numbers)
                self.assertEqual(m.has_bit_count, len(numbers))

    def test_small_members_share_units_without_padding(self):
        schema_set = compile_text("""
            syntax = "proto2";
            package t;
            message M {
              optional bool a = 1;
              optional int64 wide = 2 [default = 7];
              optional int32 b = 3;
              optional bool c = 4;
              optional int32 d = 9 [default = 1];
              oneof o { int32 e = 5; }
              optional bool f = 6;
            }
        """)
        m = schema_set.messages["t.M"]
        # The bools form one four-byte unit (mean number 11/3) paired with b; the lone int32 with
        # a default leads its family so it can share a unit with the last zero-default one.
        self.assertEqual([f.name for f in layout.layout_order(m)], ["b", "a", "c", "f", "d", "wide"])
        self.assertIsNone(m.field_named("e").has_bit_index)


if __name__ == "__main__":
    unittest.main()
