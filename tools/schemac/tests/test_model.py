"""The facts the model derives from the test schemas, which the emitter relies on."""

import json
import math
import unittest

from compiler.model import to_json
from support import compile_text, test_schema_set

P2 = "kvt.schematest."
P3 = "kvt.schematest.three."


def message(name):
    return test_schema_set().messages[name]


def field(message_name, field_name):
    f = message(message_name).field_named(field_name)
    assert f is not None, f"{message_name}.{field_name}"
    return f


class PresenceTest(unittest.TestCase):
    def test_presence_bits_follow_layout_order_and_skip_fields_without_them(self):
        # Containers (maps here) first, then sub-messages, then scalars; oneof members have none.
        nested = message(P2 + "Nested")
        bits = {f.name: f.has_bit_index for f in nested.fields}
        self.assertEqual(bits, {
            "inner_by_name": 0, "sparse_by_key": 1, "counts": 2, "weight_by_id": 3,
            "inner": 4, "settings": 5, "color": 6, "after_choice": 7,
            "choice_int": None, "choice_string": None, "choice_inner": None,
            "choice_sparse": None, "other_bytes": None})
        self.assertEqual(nested.has_bit_count, 8)

    def test_presence_by_syntax_and_label(self):
        cases = [
            (P2 + "Scalars", "f_int32", "optional", True),
            (P2 + "Nested.Inner", "value", "optional", True),  # required
            (P2 + "Repeated", "r_int32", "repeated", False),
            (P2 + "Nested", "choice_int", "oneof", True),
            (P3 + "Implicit", "i32", "singular", False),
            (P3 + "Implicit", "text", "singular", False),
            (P3 + "Implicit", "explicit_i32", "optional", True),
            (P3 + "Implicit", "plain", "optional", True),  # messages always have presence
            (P3 + "Implicit", "labels", "repeated", False),
        ]
        for message_name, field_name, cardinality, presence in cases:
            with self.subTest(field=field_name):
                f = field(message_name, field_name)
                self.assertEqual(f.cardinality, cardinality)
                self.assertEqual(f.has_presence, presence)
        implicit = message(P3 + "Implicit")
        # Fields without explicit presence have no bit unless they are repeated.
        self.assertEqual([f.name for f in implicit.fields
                          if f.has_bit_index is not None and f.cardinality != "repeated"],
                         ["explicit_i32", "explicit_mode", "plain"])
        self.assertTrue(all(f.has_bit_index is not None
                            for f in implicit.fields if f.cardinality == "repeated"))


class PackingAndKindsTest(unittest.TestCase):
    def test_kind_and_packing(self):
        cases = [
            (P2 + "Repeated", "r_int32", "varint", False),
            (P2 + "Repeated", "p_int32", "packed_varint", True),
            (P2 + "Repeated", "p_sint64", "packed_varint", True),
            (P2 + "Repeated", "r_fixed32", "fixed", False),
            (P2 + "Repeated", "p_double", "packed_fixed", True),
            (P2 + "Repeated", "p_sparse", "packed_varint", True),
            (P2 + "Repeated", "r_string", "string", False),
            (P2 + "Repeated", "item", "message", False),
            (P2 + "Nested", "counts", "map", False),
            (P3 + "Implicit", "packed_by_default", "packed_varint", True),
            (P3 + "Implicit", "modes_list", "packed_varint", True),
            (P3 + "Implicit", "unpacked", "varint", False),
            (P3 + "Implicit", "texts", "string", False),
        ]
        for message_name, field_name, kind, packed in cases:
            with self.subTest(field=field_name):
                f = field(message_name, field_name)
                self.assertEqual((f.kind, f.packed), (kind, packed))

    def test_type_numbers_wire_types_and_widths(self):
        cases = [
            (P2 + "Scalars", "f_double", 1, 1, 64),
            (P2 + "Scalars", "f_float", 2, 5, 32),
            (P2 + "Scalars", "f_int64", 3, 0, 64),
            (P2 + "Scalars", "f_bool", 8, 0, 8),
            (P2 + "Scalars", "f_string", 9, 2, None),
            (P2 + "Repeated", "item", 10, 3, None),
            (P2 + "Nested", "inner", 11, 2, None),
            (P2 + "Scalars", "f_bytes", 12, 2, None),
            (P2 + "Scalars", "f_sparse", 14, 0, 32),
            (P2 + "Scalars", "f_sfixed64", 16, 1, 64),
            (P2 + "Scalars", "f_sint32", 17, 0, 32),
        ]
        for message_name, field_name, type_number, wire_type, bits in cases:
            with self.subTest(field=field_name):
                f = field(message_name, field_name)
                self.assertEqual((f.type_number, f.wire_type, f.value_bits),
                                 (type_number, wire_type, bits))

    def test_transforms(self):
        cases = [
            (P2 + "Scalars", "f_sint64", "zigzag"),
            (P2 + "Scalars", "f_sparse", "enum_validated"),  # 0-5 and 7
            (P2 + "Scalars", "f_level", "enum_range"),       # 1-3
            (P2 + "Scalars", "f_aliased", "enum_range"),     # -1-1, aliases counted once
            (P2 + "Scalars", "f_string", None),              # proto2 strings are not checked
            (P3 + "Implicit", "text", "utf8"),
            (P3 + "Implicit", "data", None),
            (P3 + "Implicit", "mode", None),                 # open enum
        ]
        for message_name, field_name, transform in cases:
            with self.subTest(field=field_name):
                self.assertEqual(field(message_name, field_name).transform, transform)

    def test_strict_utf8_option_checks_proto2_strings(self):
        schema_set = compile_text('syntax = "proto2";\nmessage A {\n'
                                  '  optional string checked = 1 [strict_utf8 = true];\n'
                                  '  optional string plain = 2 [strict_utf8 = false];\n'
                                  '  oneof o { string cord = 3 [strict_utf8 = true, ctype = CORD]; }\n}\n')
        fields = schema_set.messages["A"]
        self.assertEqual([fields.field_named(n).transform for n in ("checked", "plain", "cord")],
                         ["utf8", None, "utf8"])

    def test_quiet_utf8_file_option_keeps_checks_and_drops_report_names(self):
        text = ('syntax = "proto3";\n{option}message A {{\n  string s = 1;\n  bytes b = 2;\n}}\n')
        for option, reported in (("", True), ("option quiet_utf8 = true;\n", False),
                                 ("option quiet_utf8 = false;\n", True)):
            with self.subTest(option=option):
                fields = compile_text(text.format(option=option)).messages["A"]
                self.assertEqual(fields.field_named("s").transform, "utf8")
                self.assertEqual(fields.field_named("s").utf8_reported, reported)
                self.assertFalse(fields.field_named("b").utf8_reported)

    def test_json_names(self):
        self.assertEqual(field(P2 + "Scalars", "f_int32").json_name, "fInt32")
        self.assertEqual(field(P3 + "Implicit", "packed_by_default").json_name, "packedByDefault")


class EnumsTest(unittest.TestCase):
    def test_closedness_runs_and_defaults(self):
        enums = test_schema_set().enums
        sparse, level = enums[P2 + "Sparse"], enums[P2 + "Level"]
        aliased, mode = enums[P2 + "Aliased"], enums[P3 + "Mode"]
        self.assertTrue(sparse.closed and level.closed and aliased.closed)
        self.assertFalse(mode.closed)
        self.assertIsNone(sparse.value_range)
        self.assertEqual(level.value_range, (1, 3))
        self.assertEqual(aliased.distinct_values, [-1, 0, 1])
        self.assertEqual(level.default_value.name, "LEVEL_LOW")
        self.assertTrue(field(P2 + "Scalars", "f_sparse").closed_enum)
        self.assertFalse(field(P3 + "Implicit", "mode").closed_enum)

    def test_enum_values_belong_to_the_enclosing_scope(self):
        color = test_schema_set().enums[P2 + "Nested.Color"]
        self.assertEqual(color.values[0].full_name, P2 + "Nested.COLOR_RED")


class DefaultsTest(unittest.TestCase):
    def test_effective_defaults(self):
        cases = [
            ("f_double", 1.5, True), ("f_float", -math.inf, True),
            ("f_int64", -(1 << 63), True), ("f_uint64", (1 << 64) - 1, True),
            ("f_sint64", 63, True), ("f_bool", True, True),
            ("f_string", 'caf\u00e9 "quoted"\n', True), ("f_bytes", b"\x00\xfftail", True),
            ("f_sparse", 7, True), ("f_fixed32", 0, False),
            ("f_level", 1, False),  # a closed enum starts at its first value, not at zero
        ]
        for name, value, explicit in cases:
            with self.subTest(field=name):
                f = field(P2 + "Scalars", name)
                self.assertEqual((f.default, f.has_explicit_default), (value, explicit))
        self.assertEqual(field(P2 + "Scalars", "f_sparse").default_enum_value, "SPARSE_SEVEN")
        self.assertEqual(field(P2 + "Scalars", "f_level").default_enum_value, "LEVEL_LOW")
        self.assertIsNone(field(P2 + "Repeated", "r_int32").default)
        self.assertIsNone(field(P2 + "Nested", "inner").default)


class StructureTest(unittest.TestCase):
    def test_oneofs_group_their_members_in_order(self):
        nested = message(P2 + "Nested")
        self.assertEqual([(o.name, o.index, [f.name for f in o.fields]) for o in nested.oneofs],
                         [("choice", 0, ["choice_int", "choice_string", "choice_inner",
                                         "choice_sparse"]),
                          ("other", 1, ["other_bytes"])])
        self.assertEqual(field(P2 + "Nested", "other_bytes").oneof_index, 1)

    def test_map_fields_get_entry_messages_with_key_1_and_value_2(self):
        cases = [
            ("inner_by_name", "InnerByNameEntry", ("string", None, None),
             ("message", P2 + "Nested.Inner", None)),
            ("sparse_by_key", "SparseByKeyEntry", ("sint64", None, "zigzag"),
             ("enum", P2 + "Sparse", "enum_validated")),
        ]
        for name, entry_name, key, value in cases:
            with self.subTest(field=name):
                f = field(P2 + "Nested", name)
                entry = message(P2 + "Nested." + entry_name)
                self.assertTrue(entry.is_map_entry)
                self.assertEqual((f.cardinality, f.type_name, f.wire_type),
                                 ("repeated", entry.full_name, 2))
                self.assertEqual([(x.name, x.number) for x in entry.fields],
                                 [("key", 1), ("value", 2)])
                self.assertEqual((f.map.key.type, f.map.key.type_name, f.map.key.transform), key)
                self.assertEqual((f.map.value.type, f.map.value.type_name,
                                  f.map.value.transform), value)
        labels = field(P3 + "Implicit", "labels")
        self.assertEqual((labels.map.key.transform, labels.map.value.transform), ("utf8", "utf8"))

    def test_weak_fields(self):
        self.assertTrue(field(P2 + "Plain", "unlinked").weak)
        self.assertFalse(field(P2 + "Plain", "scalars").weak)

    def test_groups(self):
        item = field(P2 + "Repeated", "item")
        self.assertEqual((item.type, item.type_name), ("group", P2 + "Repeated.Item"))
        self.assertTrue(message(P2 + "Repeated.Item").is_group)

    def test_scoping_prefers_the_innermost_declaration(self):
        self.assertEqual(field(P2 + "Shadow", "inner_level").type_name, P2 + "Shadow.Level")
        self.assertEqual(field(P2 + "Shadow", "outer_level").type_name, P2 + "Level")
        self.assertEqual(field(P2 + "Shadow", "package_level").type_name, P2 + "Level")
        self.assertEqual(field(P2 + "Holder", "inners").type_name, P2 + "Nested.Inner")
        self.assertEqual(field(P3 + "Implicit", "plain").type_name, P2 + "Plain")

    def test_initialization_checks_follow_required_fields_and_extensions_down(self):
        cases = [
            ("Nested.Inner", True, True), ("Nested", False, True), ("Holder", False, True),
            ("Extendable", False, True), ("Container", False, True),
            ("Plain", False, False), ("Scalars", False, False), ("Repeated", False, False),
        ]
        for name, own, anywhere in cases:
            with self.subTest(message=name):
                m = message(P2 + name)
                self.assertEqual((m.has_required_fields, m.needs_initialization_check),
                                 (own, anywhere))
        self.assertFalse(message(P3 + "Implicit").needs_initialization_check)

    def test_extensions(self):
        schema_set = test_schema_set()
        on_extendable = schema_set.extensions_of(P2 + "Extendable")
        self.assertEqual([(e.number, e.full_name) for e in on_extendable], [
            (100, P2 + "ext_int32"), (101, P2 + "ext_packed"), (102, P2 + "ext_sparse"),
            (103, P2 + "ext_message"), (104, P2 + "extgroup"), (150, P2 + "Scope.scoped"),
            (1000, P2 + "ext_strings")])
        by_name = {e.name: e for e in on_extendable}
        self.assertTrue(by_name["ext_packed"].packed)
        self.assertTrue(by_name["ext_sparse"].closed_enum)
        self.assertEqual(by_name["extgroup"].type_name, P2 + "ExtGroup")
        self.assertEqual(by_name["scoped"].extension_scope, P2 + "Scope")
        self.assertEqual(by_name["ext_int32"].extension_scope, "kvt.schematest")
        self.assertEqual(message(P2 + "Extendable").extension_ranges,
                         [(100, 199), (1000, (1 << 29) - 1)])
        container = message(P2 + "Container")
        self.assertTrue(container.message_set_wire_format)
        self.assertEqual(container.extension_ranges, [(4, (1 << 31) - 2)])
        self.assertEqual([e.number for e in schema_set.extensions_of(container.full_name)],
                         [2000000000])

    def test_files(self):
        files = test_schema_set().files
        self.assertEqual(list(files), ["messages/testdata/proto2_kinds.schema",
                                       "messages/testdata/proto2_maps_extensions.schema",
                                       "messages/testdata/proto3_kinds.schema"])
        three = files["messages/testdata/proto3_kinds.schema"]
        self.assertEqual((three.syntax, three.package, three.lite),
                         ("proto3", "kvt.schematest.three", True))
        self.assertEqual(three.imports, ["messages/testdata/proto2_kinds.schema"])


class JsonFormTest(unittest.TestCase):
    def test_values_json_cannot_hold_are_spelled_out(self):
        data = json.loads(json.dumps(to_json(test_schema_set())))
        scalars = next(m for m in data["files"][0]["messages"] if m["name"] == "Scalars")
        defaults = {f["name"]: f["default"] for f in scalars["fields"]}
        self.assertEqual(defaults["f_float"], "-inf")
        self.assertEqual(defaults["f_bytes"], {"hex": "00ff7461696c"})

    def test_recursive_messages_resolve(self):
        schema_set = compile_text('syntax = "proto2";\nmessage A { optional B b = 1; }\n'
                                  'message B { optional A a = 1; required int32 x = 2; }\n')
        self.assertTrue(schema_set.messages["A"].needs_initialization_check)

    def test_weak_fields_need_no_initialization_check(self):
        # A weak field's kept bytes always count as initialised, even when its type has
        # required fields.
        schema_set = compile_text('syntax = "proto2";\nmessage A { optional B b = 1 [weak = true]; }\n'
                                  'message B { required int32 x = 1; }\n')
        self.assertFalse(schema_set.messages["A"].needs_initialization_check)


if __name__ == "__main__":
    unittest.main()
