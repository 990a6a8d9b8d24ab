"""The platform emitter: accessor clashes and platform options as schema errors with their
place, names of classes and roots, and the text-format names it records."""

import os
import tempfile
import unittest

import support  # noqa: F401  (puts the compiler on the path)
from compiler import platform_emitter
from compiler.errors import ErrorList
from compiler.frontend import compile_files


def generate(files):
    """({output name: text}, [error lines]) for {file name: text}, the first file the root."""
    with tempfile.TemporaryDirectory() as directory:
        for name, text in files.items():
            with open(os.path.join(directory, name), "w", encoding="utf-8") as f:
                f.write(text)
        first = os.path.join(directory, next(iter(files)))
        try:
            schema_set = compile_files([first], [directory])
            roots = [schema_set.files[n] for n in schema_set.roots]
            return platform_emitter.emit(schema_set, roots), []
        except ErrorList as e:
            return {}, [str(error).replace(directory + os.sep, "") for error in e.errors]


HEAD = 'syntax = "proto2";\noption class_prefix = "T";\n'


class ErrorsTest(unittest.TestCase):
    def test_each_problem_is_reported_at_its_place(self):
        cases = [
            ("optional int32 class = 1;", "t.schema:4:18: accessor 'class' of 'class' is a C++ keyword"),
            ("optional int32 data = 1;",
             "t.schema:4:18: accessor 'data' of 'data' clashes with a member of the message base class"),
            ("optional int32 size = 1;\n  optional int32 hasSize = 2;",
             "t.schema:5:18: accessor 'hasSize' of 'hasSize' clashes with an accessor of 'size'"),
            ("repeated int32 list = 1;\n  optional int32 list_Count = 2;",
             "t.schema:5:18: accessor 'list_Count' of 'list_Count' clashes with an accessor of 'list'"),
            ("optional int32 kindOneOfCase = 1;\n  oneof kind { int32 a = 2; }",
             "t.schema:5:22: accessor 'kindOneOfCase' of 'a' clashes with an accessor of 'kindOneOfCase'"),
            ("repeated group Entry = 1 {}\n  optional int32 entryArray = 2;",
             "t.schema:5:18: accessor 'entryArray' of 'entryArray' clashes with an accessor of 'entry'"),
            ('optional int32 a = 1 [text_name = 3];', "t.schema:4:37: text_name must be a name in quotes, not 3"),
            ('option isolation_prefix = 1;', "t.schema:4:29: option 'isolation_prefix' must be true or false, not 1"),
        ]
        for body, error in cases:
            with self.subTest(body=body):
                _, errors = generate({"t.schema": HEAD + "message M {\n  %s\n}\n" % body})
                self.assertEqual(errors, [error])

    def test_file_level_extensions_name_members_of_the_root_class(self):
        extendee = "message M {\n  extensions 10 to 20;\n}\n"
        cases = [
            ("extend M { optional int32 delete = 10; }", "t.schema:6:27: extension 'delete' is a C++ keyword"),
            ("extend M { optional int32 extensionRegistry = 10; }",
             "t.schema:6:27: extension 'extensionRegistry' clashes with a member of the root class"),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                _, errors = generate({"t.schema": HEAD + extendee + line + "\n"})
                self.assertEqual(errors, [error])
        # Inside a message the same names are members of that message's class, not the root's.
        _, errors = generate({"t.schema": HEAD + extendee +
                              "message S { extend M { optional int32 extensionRegistry = 10; } }\n"})
        self.assertEqual(errors, [])

    def test_options_of_files_and_enumerations(self):
        cases = [
            ('option root_class = "";', 't.schema:3:21: root_class must be an identifier in quotes, not ""'),
            ('enum E { option accepted_ranges = "9-1"; A = 1; }',
             't.schema:3:35: accepted_ranges must list ranges of 32-bit numbers like "1-9, 12", not "9-1"'),
            ('enum E { option accepted_ranges = "1-2147483648"; A = 1; }',
             't.schema:3:35: accepted_ranges must list ranges of 32-bit numbers like "1-9, 12", not "1-2147483648"'),
            ('enum E { option accepted_ranges = "1--"; A = 1; }',
             't.schema:3:35: accepted_ranges must list ranges of 32-bit numbers like "1-9, 12", not "1--"'),
            ('enum E { A = 1 [text_name = 7]; }', 't.schema:3:29: text_name must be a name in quotes, not 7'),
        ]
        for line, error in cases:
            with self.subTest(line=line):
                _, errors = generate({"t.schema": HEAD + line + "\n"})
                self.assertEqual(errors, [error])


class NamesTest(unittest.TestCase):
    def test_class_enum_and_root_names(self):
        out, errors = generate({"tile_parts.schema": HEAD + """
            message Outer {
              option isolation_prefix = true;
              message Inner { enum Kind { A = 1; } }
              optional int32 id_p = 1;
            }
            enum Kind { A = 2; }  // value names are scoped per enumeration
            extend Outer { optional int32 more = 10; }
            message Scope { extend Outer { optional int32 inner = 11; } }
        """.replace("optional int32 id_p = 1;", "optional int32 id_p = 1;\n  extensions 10 to 20;")})
        self.assertEqual(errors, [])
        header = out["tile_parts.schema.platform.h"]
        for declaration in ("class KVTx_TOuter final : public KVTx_ZRCMessage", "class TOuter_Inner final",
                            "enum TOuter_Inner_Kind : int32_t { TOuter_Inner_Kind_A = 1 };",
                            "enum TKind : int32_t { TKind_A = 2 };", "class TTilePartsRoot final",
                            "static const KVTx_ZRCExtensionDescriptor* more();",
                            "static const KVTx_ZRCExtensionDescriptor* inner();"):
            self.assertIn(declaration, header)
        source = out["tile_parts.schema.platform.cc"]
        self.assertIn('"TTilePartsRoot_more"', source)
        self.assertIn('"TScope_inner"', source)

    def test_a_root_may_keep_to_its_own_extensions(self):
        base = HEAD + "message Base { extensions 10 to 20; }\nextend Base { optional int32 based = 10; }\n"
        for merge, merged in (("", True), ("option merge_imported_registries = false;\n", False)):
            with self.subTest(merge=merge):
                out, errors = generate({
                    "top.schema": HEAD + merge + 'import "base.schema";\nextend Base { optional int32 top = 11; }\n',
                    "base.schema": base})
                self.assertEqual(errors, [])
                source = out["top.schema.platform.cc"]
                self.assertEqual("r->addExtensions(TBaseRoot::extensionRegistry());" in source, merged)
                self.assertIn('"TTopRoot_top"', source)

    def test_a_root_may_merge_some_imports_in_a_given_order(self):
        files = {"top.schema": "", "a.schema": HEAD + "message A { extensions 10 to 20; }\nextend A { optional int32 a = 10; }\n",
                 "b.schema": HEAD + 'import "a.schema";\nextend A { optional int32 b = 11; }\n',
                 "c.schema": HEAD + 'import "a.schema";\nextend A { optional int32 c = 12; }\n'}
        files["top.schema"] = HEAD + 'import "a.schema";\nimport "b.schema";\nimport "c.schema";\n' \
            'option merged_registries = "c.schema, a.schema";\n'
        out, errors = generate(files)
        self.assertEqual(errors, [])
        source = out["top.schema.platform.cc"]
        self.assertNotIn("TBRoot::extensionRegistry()", source)
        self.assertLess(source.index("TCRoot::extensionRegistry()"), source.index("TARoot::extensionRegistry()"))
        _, errors = generate(dict(files, **{"top.schema": HEAD + 'option merged_registries = "a.schema";\n'}))
        self.assertTrue(any("merged_registries" in e for e in errors))

    def test_an_enumeration_may_give_its_verifier_the_isolation_prefix(self):
        out, errors = generate({"t.schema": HEAD + "enum Plain { A = 0; }\n"
                                "enum Exported { option isolation_prefix = true; B = 0; C = 1; }\n"})
        self.assertEqual(errors, [])
        header, source = out["t.schema.platform.h"], out["t.schema.platform.cc"]
        self.assertIn("bool TPlain_IsValidValue(int32_t value);", header)
        self.assertIn("bool KVTx_TExported_IsValidValue(int32_t value);", header)
        self.assertIn("kValues, 2, KVTx_TExported_IsValidValue,", source)

    def test_a_message_may_route_its_hash_to_a_hand_written_function(self):
        out, errors = generate({"t.schema": HEAD + 'message Keyed { option hash_function = "KeyedHash";'
                                " optional string key = 1; }\nmessage Plain {}\n"})
        self.assertEqual(errors, [])
        header = out["t.schema.platform.h"]
        self.assertIn("uint64_t KeyedHash(const TKeyed& message);", header)
        self.assertIn("uint64_t hash() const override { return KeyedHash(*this); }", header)
        self.assertEqual(header.count("hash() const override"), 1)

    def test_files_without_a_class_prefix_give_clashing_names_the_ending_p(self):
        out, errors = generate({"t.schema": 'syntax = "proto2";\nmessage M { optional int32 data = 1; }\n'})
        self.assertEqual(errors, [])
        self.assertIn("int32_t data_p() const", out["t.schema.platform.h"])
        self.assertIn('{"data_p", ', out["t.schema.platform.cc"])

    def test_a_proto3_enumeration_may_start_elsewhere_only_in_platform_files(self):
        text = 'syntax = "proto3";\n%senum E { One = 1; }\n'
        self.assertEqual(generate({"t.schema": text % 'option class_prefix = "T";\n'})[1], [])
        self.assertEqual(generate({"t.schema": text % ""})[1],
                         ["t.schema:2:16: the first value of an enum in a proto3 file must be 0, the default"])


class TextNamesTest(unittest.TestCase):
    def test_only_names_the_derivation_misses_are_recorded(self):
        out, errors = generate({"t.schema": HEAD + """message M {
  optional string typeURL = 1 [text_name = "type_url"];
  repeated int32 mapTileArray = 2 [text_name = "map_tile"];
  optional int32 plain = 3;
  optional int32 hidden = 4 [text_name = ""];
}
"""})
        self.assertEqual(errors, [])
        # Two entries: key 1 "type_url" and key 4 with no name; map_tile follows from mapTileArray.
        block = [2, 1, 0] + list(b"type_url") + [0, 4, 0, 0]
        self.assertIn("kTextNames[] = {%s};" % ", ".join(map(str, block)), out["t.schema.platform.cc"])


class VerifierTest(unittest.TestCase):
    def test_verifiers_are_ranges_bitsets_or_tables(self):
        cases = [
            # Dense values: one range test.
            ("A = 0; B = 1; C = 2;", "", ["return value >= 0 && value <= 2;"]),
            # Sparse values and accepted ranges, negative ones included: one bitset from -2.
            ("A = -1; B = 3;", 'option accepted_ranges = "-2--2, 70-71";',
             ["kAccepted[] = {0x23u, 0x300u};", "static_cast<uint32_t>(-2);", "return i <= 73u"]),
            # Values too far apart for a bitset: a sorted table.
            ("A = 0; B = 2000000;", "", ["kListed[] = {0, 2000000};"]),
        ]
        for values, option, expected in cases:
            with self.subTest(values=values):
                out, errors = generate({"t.schema": HEAD + "enum E { %s %s }\n" % (option, values)})
                self.assertEqual(errors, [])
                for text in expected:
                    self.assertIn(text, out["t.schema.platform.cc"])

    def test_value_text_names_and_an_empty_prefix(self):
        out, errors = generate({"t.schema": 'syntax = "proto2";\noption class_prefix = "";\n'
                                'enum E { A = 0; AdTier1 = 9 [text_name = "AD_TIER_1"]; }\n'})
        self.assertEqual(errors, [])
        block = [1, 1, 0] + list(b"AD_TIER_1") + [0]
        self.assertIn("kTextNames[] = {%s};" % ", ".join(map(str, block)), out["t.schema.platform.cc"])
        self.assertIn("bool E_IsValidValue(int32_t value)", out["t.schema.platform.cc"])


if __name__ == "__main__":
    unittest.main()
