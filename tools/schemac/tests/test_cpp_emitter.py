"""Decisions of the C++ emitter that the runtime reads as data: enum validation data, the
lookup table of high field numbers, fast-table slots, map info, extension ranges, classes the
runtime provides and what it refuses."""

import os
import tempfile
import unittest

from compiler.cpp_emitter import FileEmitter, emit, enum_validation_data
from compiler import file_record
from compiler.errors import ErrorList
from compiler.frontend import compile_files
from compiler.parse_tables import choose_fast_entries, lookup_table
from support import REPO, compile_text



def compile_files_from(files, root):
    with tempfile.TemporaryDirectory() as directory:
        for name, text in files.items():
            with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
                f.write(text)
        return compile_files([os.path.join(directory, root)], [directory])


def record_of(schema_set, name):
    return file_record.encode(schema_set, schema_set.files[name])


class EnumValidationDataTest(unittest.TestCase):
    def test_runs_bitmaps_and_search_trees(self):
        cases = [
            # A run of six, then 7 as bit 1 of a 32-bit bitmap.
            ([0, 1, 2, 3, 4, 5, 7], [6 << 16, 32, 0b10]),
            # Far values go to a breadth-first search tree.
            ([0, 1, 2, 900, 998, 999, 1000, 1001, 99997, 99998, 99999, 2147483647],
             [3 << 16, 9 << 16, 99997, 1000, 99999, 998, 1001, 99998, 2147483647, 900, 999]),
            # A negative first value is kept in 16 bits.
            ([-1, 0, 1, 2, 3, 4, 100000], [0xFFFF | 6 << 16, 1 << 16, 100000]),
            # A first value beyond 16 bits: no run; 5 in the bitmap, the rest searched.
            ([-(1 << 31), 5], [0, 32 | 1 << 16, 1 << 5, 1 << 31]),
        ]
        for values, words in cases:
            with self.subTest(values=values):
                self.assertEqual(enum_validation_data(values), words)


class LookupTableTest(unittest.TestCase):
    def test_blocks_and_groups_of_high_numbers(self):
        numbers = list(range(1, 22)) + [26, 36, 60, 62, 69] + list(range(76, 82))
        skipmap, words = lookup_table(numbers)
        self.assertEqual(skipmap, 0xFFFFFFFF & ~((1 << 21) - 1) & ~(1 << 25))
        self.assertEqual(words, [36, 0, 3, 0xFFFE, 22, 0xFAFF, 23, 0xC0FD, 25, 0xFFFF, 0xFFFF])

    def test_a_far_number_starts_a_new_block(self):
        _, words = lookup_table([1000, 2000])
        self.assertEqual(words, [1000, 0, 1, 0xFFFE, 0, 2000, 0, 1, 0xFFFE, 1, 0xFFFF, 0xFFFF])


class FastTableTest(unittest.TestCase):
    def slots(self, body):
        schema_set = compile_text('syntax = "proto2";\nmessage M {\n' + body + '}\n')
        fields = schema_set.messages["M"].fields
        return [None if s is None else (s.field.number, s.handler)
                for s in choose_fast_entries(fields, schema_set)]

    def test_slots_follow_the_tag_bytes(self):
        # Field 16 lands on slot 16 of a 32-entry table, 17 on slot 17.
        slots = self.slots("optional int32 a = 1; optional sint64 b = 16; repeated int32 c = 17;")
        self.assertEqual(len(slots), 32)
        self.assertEqual(slots[1], (1, "FastV32S1"))
        self.assertEqual(slots[16], (16, "FastZ64S2"))
        self.assertEqual(slots[17], (17, "FastV32R2"))

    def test_the_smallest_table_that_serves_every_candidate(self):
        slots = self.slots("optional string a = 1; repeated fixed64 b = 2 [packed = true];")
        # Two entries: the slot is bit 3 of the tag.
        self.assertEqual(slots, [(2, "FastF64P1"), (1, "FastBS1")])

    def test_fields_without_a_fast_form(self):
        # Oneof members, three-byte tags and weak fields take the slow path only.
        slots = self.slots("oneof o { int32 a = 1; } optional int32 far = 4096;"
                           "optional M weak_m = 2 [weak = true];")
        self.assertEqual(slots, [None])

    def test_string_storages_pick_their_handlers(self):
        slots = self.slots("optional bytes i = 1 [inlined = true]; optional string c = 2 [ctype = CORD];"
                           "repeated bytes cs = 3 [ctype = CORD];"
                           "optional bytes p = 4 [ctype = STRING_PIECE];")
        self.assertEqual([s for s in slots if s is not None],
                         [(1, "FastBiS1"), (2, "FastBcS1"), (3, "FastBcR1")])


    def test_compact_strings_and_lazy_fields_pick_their_handlers(self):
        slots = self.slots("optional bytes m = 1 [compact_string = true]; optional M l = 2 [lazy = true];"
                           "optional M u = 3 [unverified_lazy = true];"
                           "oneof o { M lo = 4 [lazy = true]; }")
        # An unverified lazy field sets the context's lazy mode: the slow path does that.
        self.assertEqual(sorted(s for s in slots if s is not None), [(1, "FastBmS1"), (2, "FastMlS1")])


class LazyVerificationTest(unittest.TestCase):
    def test_types_under_verified_lazy_fields_get_their_policies(self):
        schema_set = compile_text(
            'syntax = "proto2";\n'
            'message Top { optional Body body = 1 [lazy = true]; optional Top none = 2; }\n'
            'message Body { optional int32 a = 3; optional int32 far = 90; optional Part part = 4;'
            '  repeated int32 run = 5 [packed = true]; required int32 must = 66; }\n'
            'message Part { required int32 x = 1; }\n')
        source = emit(schema_set, list(schema_set.files.values()))["t.schema.cc"]
        # Only the types below the lazy field, Top itself not.
        self.assertNotIn("Top::InternalVerify", source)
        self.assertIn("static constexpr uint32_t numbers[] = {66, 90};", source)
        self.assertIn("VerifyInt32FilteredLookup{0x8ull, numbers, 2}", source)
        self.assertIn("{34, &::Part::InternalVerify}", source)
        self.assertIn("{42, &::KVTx_proto2::internal::VerifyPackedVarintInt32}", source)
        # A required field numbered above 64 is tracked in a writable copy of the tags.
        self.assertIn("uint32_t required_tags[] = {528};", source)
        self.assertIn("VerifyRequiredAlwaysLookupImpl", source)
        self.assertIn("VerifyRequiredFilteredLookupImpl<::KVTx_proto2::internal::VerifyClosedEnumNoOp>"
                      "{{}, 0x2ull, required_tags, 1}", source)


class StringStorageTest(unittest.TestCase):
    def test_defaults_on_other_storages_are_refused_with_a_position(self):
        schema_set = compile_text('syntax = "proto2";\n'
                                  'message A { optional bytes c = 1 [ctype = CORD, default = "x"]; }\n')
        with self.assertRaises(ErrorList) as raised:
            emit(schema_set, list(schema_set.files.values()))
        self.assertEqual([str(e).split(":", 1)[1] for e in raised.exception.errors],
                         ["2:28: field 'c': a default value on a field stored as cord is not "
                          "supported by the C++ emitter"])


class MapTest(unittest.TestCase):
    SCHEMA = ('syntax = "proto2";\n'
              'message M {\n'
              '  map<sint64, E> by_key = 1;\n'
              '  map<string, V> by_name = 2;\n'
              '  map<bool, double> flags = 3;\n'
              '}\n'
              'message V { optional int32 x = 1; }\n'
              'enum E { E_ZERO = 0; E_TWO = 2; }\n')

    def emitter(self, text):
        schema_set = compile_text(text)
        return schema_set, FileEmitter(schema_set, next(iter(schema_set.files.values())), False)

    def test_map_info_of_keys_and_values(self):
        schema_set, emitter = self.emitter(self.SCHEMA)
        fields = {f.name: f for f in schema_set.messages["M"].fields}
        # Key tag, key flags (1 signed, 2 zig-zag), value tag, value flags, map flags (1 supported,
        # 2 the field is the map, 8 a closed enum value with its data in the next entry).
        expected = {
            "by_key": ("0x08, 3, 0x10, 0, 11", "E_internal_data_"),
            "by_name": ("0x0a, 0, 0x12, 0, 3", "::V::_table_.header"),
            "flags": ("0x08, 0, 0x11, 0, 3", "FieldAux()"),
        }
        for name, (info, second) in expected.items():
            with self.subTest(name=name):
                aux = emitter.map_aux(fields[name], False)
                self.assertIn("MapAuxInfo{" + info + ", {}}", aux[0])
                self.assertIn(second, aux[1])

    def test_map_value_types_are_defined_before_their_holders(self):
        _, emitter = self.emitter(self.SCHEMA)
        order = [m.name for m in emitter.declaration_order]
        self.assertLess(order.index("V"), order.index("M"))

    def test_maps_holding_each_other_are_refused_with_a_position(self):
        schema_set = compile_text('syntax = "proto2";\n'
                                  'message A { map<int32, B> b = 1; }\n'
                                  'message B { map<int32, A> a = 1; }\n')
        with self.assertRaises(ErrorList) as raised:
            emit(schema_set, list(schema_set.files.values()))
        self.assertEqual([str(e).split(":", 1)[1] for e in raised.exception.errors],
                         ["2:9: message 'A': map values that hold each other are not supported "
                          "by the C++ emitter"])


class MemberNameTest(unittest.TestCase):
    def test_clashing_member_names_are_refused_with_positions(self):
        cases = [
            ("repeated int32 foo = 1;\n  optional int32 foo_size = 2;",
             "t.schema:4:18: field 'foo_size' generates the member 'foo_size', as does field "
             "'foo' at line 3"),
            ("optional string has_bar = 1;\n  optional int32 bar = 2;",
             "t.schema:4:18: field 'bar' generates the member 'has_bar', as does field 'has_bar' "
             "at line 3"),
            ("oneof pick { int32 x = 1; }\n  optional int32 pick_case = 2;",
             "t.schema:4:18: field 'pick_case' generates the member 'pick_case', as does oneof "
             "'pick' at line 3"),
            ("optional int32 x = 1;\n  enum E { clear_x = 0; }",
             "t.schema:4:12: enum value 'clear_x' generates the member 'clear_x', as does field "
             "'x' at line 3"),
            ("optional int32 New = 1;",
             "t.schema:3:18: field 'New' generates the member 'New', which every message class "
             "has"),
            ("optional int32 M = 1;",
             "t.schema:3:18: field 'M' generates the member 'M', which every message class has"),
        ]
        for body, error in cases:
            with self.subTest(body=body):
                schema_set = compile_text('syntax = "proto2";\nmessage M {\n  ' + body + "\n}\n")
                with self.assertRaises(ErrorList) as raised:
                    emit(schema_set, [schema_set.files["t.schema"]])
                self.assertEqual([str(e).rsplit(os.sep, 1)[-1] for e in raised.exception.errors],
                                 [error])

    def test_a_field_and_its_own_overloads_do_not_clash(self):
        schema_set = compile_text('syntax = "proto2";\nmessage M {\n'
                                  '  repeated int32 a = 1; optional string b = 2;'
                                  '  map<int32, string> c = 3; optional M d = 4;\n}\n')
        self.assertIn("t.schema.h", emit(schema_set, [schema_set.files["t.schema"]]))


    def test_a_message_and_a_oneof_may_name_their_class_and_clearing_member(self):
        schema_set = compile_text(
            'syntax = "proto2";\npackage p;\n'
            'message Data { option class_name = "KVTx_Data"; message Inner {}\n'
            '  oneof section { option clear_name = "KVTx_clear_section"; int32 a = 1; Inner b = 2; } }\n'
            'message User { optional Data data = 1; optional Data.Inner inner = 2; }\n')
        out = emit(schema_set, [schema_set.files["t.schema"]])
        header = out["t.schema.h"]
        self.assertIn("class KVTx_Data final", header)
        self.assertIn("class Data_Inner final", header)
        self.assertIn("void KVTx_clear_section();", header)
        self.assertNotIn("clear_section()", header.replace("KVTx_clear_section()", ""))
        self.assertIn("::p::KVTx_Data", header + out["t.schema.cc"])
        self.assertNotIn("class Data final", header)

    def test_an_enumeration_may_name_its_name_function(self):
        schema_set = compile_text(
            'syntax = "proto2";\npackage p;\nmessage R { enum Status {\n'
            '  option name_function = "KVTx_R_Status_Name"; FOUND = 0; } }\n')
        out = emit(schema_set, [schema_set.files["t.schema"]])
        for text in (out["t.schema.h"], out["t.schema.cc"]):
            self.assertIn("const std::string& KVTx_R_Status_Name(int value)", text)
            self.assertNotIn(" R_Status_Name(", text)
            self.assertIn("bool R_Status_Parse(", text)

    def test_naming_options_must_be_identifiers(self):
        for body, error in [
                ('message M { option class_name = "9x"; }',
                 "class_name must be an identifier in quotes"),
                ('message M { oneof o { option clear_name = 3; int32 a = 1; } }',
                 "clear_name must be an identifier in quotes"),
                ('enum E { option name_function = "a b"; A = 0; }',
                 "name_function must be an identifier in quotes"),
                ('message M { oneof o { option packed = true; int32 a = 1; } }',
                 "unknown oneof option 'packed'")]:
            with self.subTest(body=body):
                with self.assertRaises(ErrorList) as raised:
                    compile_text('syntax = "proto2";\n' + body + "\n")
                self.assertIn(error, str(raised.exception.errors[0]))


class ExtensionTest(unittest.TestCase):
    def test_ranges_are_written_in_number_order_and_extensions_registered(self):
        schema_set = compile_text(
            'syntax = "proto2";\n'
            'message M { optional int32 a = 1; extensions 5 to 9; optional int32 b = 10;'
            ' extensions 11 to 20; }\n'
            'extend M { optional int32 e = 5; repeated string s = 12; }\n'
            'message S { option message_set_wire_format = true; extensions 4 to max; }\n')
        out = emit(schema_set, list(schema_set.files.values()))
        source = next(text for path, text in out.items() if path.endswith(".cc"))
        serialize = source[source.index("M::_InternalSerialize"):]
        order = [serialize.index(part) for part in
                 ("WriteInt32ToArrayWithField<1>", "(&default_instance(), 5, 10,",
                  "WriteInt32ToArrayWithField<10>", "(&default_instance(), 11, 21,")]
        self.assertEqual(order, sorted(order))
        self.assertIn("RegisterExtension(&::M::default_instance(), 5, 5, false, false);", source)
        self.assertIn("RegisterExtension(&::M::default_instance(), 12, 9, true, false);", source)
        self.assertIn("MessageSetWireFormatParseLoopLite", source)
        self.assertIn("InternalSerializeMessageSetWithCachedSizesToArray", source)


class WeakRepeatedFormTest(unittest.TestCase):
    def test_only_implicit_weak_repeated_messages_take_the_weak_form(self):
        body = "message M { repeated M plain = 1; repeated M unlinked = 2 [weak = true]; }\n"
        plain = "::KVTx_proto2::RepeatedPtrField<::p::M> plain_;"
        weak_plain = "::KVTx_proto2::WeakRepeatedPtrField<::p::M> plain_;"
        unlinked = "::KVTx_proto2::WeakRepeatedPtrField<::KVTx_proto2::KVTx_MessageLite> unlinked_;"
        cases = [
            # A linked type is held plainly; only the field whose type is not linked is weak.
            ("", [plain, unlinked]),
            # A file whose message fields are all implicit-weak holds every one in the weak form.
            ("option implicit_weak_fields = true;\n", [weak_plain, unlinked]),
        ]
        for option, members in cases:
            with self.subTest(option=option):
                schema_set = compile_text('syntax = "proto2";\npackage p;\n' + option + body,
                                          "f.schema")
                header = emit(schema_set, [schema_set.files["f.schema"]])["f.schema.h"]
                for member in members:
                    self.assertIn(member, header)


class RuntimeProvidedClassTest(unittest.TestCase):
    """The runtime's MessageSet, declared by messages/message_set.schema, is used, never made."""

    HEAD = ('syntax = "proto2";\n'
            'package user;\n'
            'import "messages/message_set.schema";\n')

    def emit_user(self, body):
        """emit() of a file user.schema that holds HEAD and body; the output or the errors."""
        with tempfile.TemporaryDirectory() as directory:
            path = os.path.join(directory, "user.schema")
            with open(path, "w", encoding="utf-8") as f:
                f.write(self.HEAD + body)
            schema_set = compile_files([path], [directory, REPO])
            try:
                return emit(schema_set, [schema_set.files["user.schema"]]), []
            except ErrorList as e:
                return None, [str(error).replace(directory + os.sep, "") for error in e.errors]

    def test_extensions_and_weak_fields_use_the_runtime_class(self):
        out, errors = self.emit_user(
            'message Detail {\n'
            '  extend KVTx_proto2.bridge.MessageSet { optional Detail detail = 4301; }\n'
            '  optional int32 id = 1;\n'
            '  optional KVTx_proto2.bridge.MessageSet more = 2 [weak = true];\n'
            '}\n')
        self.assertEqual(errors, [])
        header = out["user.schema.h"]
        self.assertIn('#include "messages/message_set.h"', header)
        self.assertNotIn("message_set.schema.h", header)
        self.assertIn("ExtensionIdentifier<::KVTx_proto2::bridge::MessageSet, ::user::Detail, 11,",
                      header)
        self.assertIn("RegisterMessageExtension(&::KVTx_proto2::bridge::MessageSet::"
                      "default_instance(), 4301, 11,", out["user.schema.cc"])

    def test_other_uses_are_refused_with_positions(self):
        cases = [
            ("message M { optional KVTx_proto2.bridge.MessageSet set = 1; }\n",
             "user.schema:4:52: field 'set': 'KVTx_proto2.bridge.MessageSet' comes from "
             "'messages/message_set.h' and can be held only by a weak field"),
            ("message M { repeated KVTx_proto2.bridge.MessageSet sets = 1; }\n",
             "user.schema:4:52: field 'sets': 'KVTx_proto2.bridge.MessageSet' comes from "
             "'messages/message_set.h' and can be held only by a weak field"),
            ("message M { map<int32, KVTx_proto2.bridge.MessageSet> by_id = 1; }\n",
             "user.schema:4:55: field 'by_id': 'KVTx_proto2.bridge.MessageSet' comes from "
             "'messages/message_set.h' and can be held only by a weak field"),
            ("message M { extensions 10 to 20; }\n"
             "extend M { optional KVTx_proto2.bridge.MessageSet set = 10; }\n",
             "user.schema:5:51: extension 'set': 'KVTx_proto2.bridge.MessageSet' comes from "
             "'messages/message_set.h' and can only be extended"),
        ]
        for body, error in cases:
            with self.subTest(body=body):
                self.assertEqual(self.emit_user(body)[1], [error])

    def test_a_verified_lazy_field_needs_its_type_generated_with_it(self):
        out, errors = self.emit_user(
            'import "messages/testdata/lazy_compact.schema";\n'
            'message M { optional kvt.schematest.lazy.Leaf unchecked = 1 [unverified_lazy = true]; }\n')
        self.assertEqual(errors, [])
        _, errors = self.emit_user(
            'import "messages/testdata/lazy_compact.schema";\n'
            'message M { optional kvt.schematest.lazy.Leaf checked = 1 [lazy = true]; }\n')
        self.assertEqual(errors, ["user.schema:5:47: lazy field 'checked': "
                                  "'kvt.schematest.lazy.Leaf' must be generated with it, for its "
                                  "bytes to be checked"])

    def test_the_declaration_itself_is_not_generated(self):
        path = os.path.join(REPO, "messages", "message_set.schema")
        schema_set = compile_files([path], [REPO])
        with self.assertRaises(ErrorList) as raised:
            emit(schema_set, [schema_set.files["messages/message_set.schema"]])
        self.assertEqual([str(e).split(":", 1)[1] for e in raised.exception.errors],
                         ["9:8: 'messages/message_set.schema' is imported, not generated: its "
                          "classes come from 'messages/message_set.h'"])



class FullClassesTest(unittest.TestCase):
    def emit_files(self, files, root):
        with tempfile.TemporaryDirectory() as directory:
            for name, text in files.items():
                with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
                    f.write(text)
            schema_set = compile_files([os.path.join(directory, root)], [directory])
            try:
                return emit(schema_set, [schema_set.files[root]], full=True), []
            except ErrorList as e:
                return None, [str(error).split("/")[-1] for error in e.errors]

    def test_files_that_ask_for_the_lite_runtime_stay_lite(self):
        cases = [
            ('syntax = "proto2";\nmessage M { optional int32 a = 1; }\n', True),
            ('syntax = "proto2";\noption optimize_for = LITE_RUNTIME;\n'
             'message M { optional int32 a = 1; }\n', False),
        ]
        for text, full in cases:
            with self.subTest(text=text):
                out, errors = self.emit_files({"f.schema": text}, "f.schema")
                self.assertEqual(errors, [])
                self.assertEqual("public ::KVTx_proto2::Message " in out["f.schema.h"], full)
                self.assertEqual("AddDescriptorsRunner" in out["f.schema.cc"], full)

    def test_what_full_classes_cannot_serve_is_refused_with_positions(self):
        lite = 'syntax = "proto2";\noption optimize_for = LITE_RUNTIME;\nmessage L {}\n'
        cases = [
            ('syntax = "proto2";\nimport "lite.schema";\nmessage M { optional L l = 1; }\n',
             "f.schema:3:9: 'f.schema' has full classes and cannot import the lite file "
             "'lite.schema'"),
            ('syntax = "proto2";\nmessage M { optional M m = 1 [weak = true]; }\n',
             "f.schema:2:24: field 'm': weak fields of full classes are not supported by the "
             "C++ emitter"),
        ]
        for text, error in cases:
            with self.subTest(text=text):
                _, errors = self.emit_files({"f.schema": text, "lite.schema": lite}, "f.schema")
                self.assertEqual(errors, [error])

    def test_reflection_finds_strings_held_in_place_by_their_offset_and_donation_bit(self):
        text = ('syntax = "proto2";\nmessage M {\n  optional string s = 1 [inlined = true];\n'
                '  optional bytes c = 2 [ctype = CORD];\n}\n')
        out, errors = self.emit_files({"f.schema": text}, "f.schema")
        self.assertEqual(errors, [])
        # Presence word (has-bits, donation words, both index lists), its three offsets, the
        # field offsets (bit 0 marks the inlined string), has-bit indexes, donation indexes
        # (bit 0 of the first word stays the message's own).
        self.assertIn("0x191u, offsetof(::M, _impl_._has_bits_), "
                      "offsetof(::M, _impl_._inlined_string_donated_), 7, 9, "
                      "offsetof(::M, _impl_.s_) | 1u, offsetof(::M, _impl_.c_), 0, 1, 1, 0,",
                      out["f.schema.cc"])

    def test_reflection_finds_compact_strings_and_lazy_fields_by_their_offset_bits(self):
        text = ('syntax = "proto2";\nmessage M {\n'
                '  optional string s = 1 [compact_string = true];\n'
                '  optional M v = 2 [lazy = true];\n  optional M u = 3 [unverified_lazy = true];\n'
                '  oneof o { bytes c = 4 [compact_string = true]; M l = 5 [lazy = true]; }\n}\n')
        out, errors = self.emit_files({"f.schema": text}, "f.schema")
        self.assertEqual(errors, [])
        # Bit 1 marks a compact string, bit 0 a lazy field verified as it is kept; a field left
        # unverified is told by its options alone.
        self.assertIn("offsetof(::M, _impl_.s_) | 2u, offsetof(::M, _impl_.v_) | 1u, "
                      "offsetof(::M, _impl_.u_), offsetof(::M, _impl_.o_) | 2u, "
                      "offsetof(::M, _impl_.o_) | 1u,", out["f.schema.cc"])

    def test_a_registered_name_names_the_file_in_its_record_and_in_its_importers(self):
        base = ('syntax = "proto2";\npackage b;\noption registered_name = "net/base.proto";\n'
                'message B {}\n')
        user = 'syntax = "proto2";\nimport "base.schema";\nmessage U { optional b.B b = 1; }\n'
        _, errors = self.emit_files({"base.schema": base, "f.schema": user}, "f.schema")
        self.assertEqual(errors, [])
        schema_set = compile_files_from({"base.schema": base, "f.schema": user}, "f.schema")
        self.assertEqual(record_of(schema_set, "base.schema")[:16], b"\x0a\x0enet/base.proto")
        # Field 3 of the importer's record is its dependency, by the registered name.
        self.assertIn(b"\x1a\x0enet/base.proto", record_of(schema_set, "f.schema"))

        with self.assertRaises(ErrorList) as caught:
            compile_files_from(
                {"f.schema": 'syntax = "proto2";\noption registered_name = 3;\n'}, "f.schema")
        self.assertEqual([str(error).split("/")[-1] for error in caught.exception.errors],
                         ["f.schema:2:26: registered_name must be a file name, not 3"])


if __name__ == "__main__":
    unittest.main()
