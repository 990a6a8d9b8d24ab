"""The two layers of family schema files and the engine's names: what each layer's compile sees,
how family names become engine names, and the C++ that the engine-only options produce."""

import os
import tempfile
import unittest

from compiler import layers
from compiler.cpp_emitter import emit
from compiler.errors import ErrorList
from compiler.frontend import compile_files

FAMILY = '''syntax = "proto2";
package fam;
import "engine_only.schema";
option class_prefix = "FAM";
message Op {
  optional int32 zGrade = 1;
  repeated int32 styleTransformTagArray = 2 [packed = true];
  optional string iconURLPrefix = 3;
  optional fixed64 id_p = 4;
  optional int32 renamed = 5 [engine_name = "kept_apart"];
  optional .eng.Id element_id = 6 [layer = "engine"];
  optional int32 platformOnly = 7 [layer = "platform"];
  optional string shared = 8 [layer = "platform"];
  optional bytes shared = 8 [layer = "engine"];
  oneof modifierChoice {
    int32 snapParameters = 9 [layer = "engine"];
  }
  extensions 100 to max;
}
message EngineOnly {
  option layer = "engine";
  optional int32 a = 1;
}
enum Encoding {
  option engine_names_from_text = true;
  WorldEncodingUnknown = 0;
  ScreenSpaceFloat = 5 [text_name = "SCREEN_FLOAT"];
}
extend Op {
  optional int32 extendedValue = 100;
}
'''
ENGINE_ONLY = '''syntax = "proto2";
package eng;
option layer = "engine";
option cpp_namespace = "KVTx_eng::inner";
message Id {
  option static_equality = true;
  oneof idType {
    fixed64 fprint = 1;
    bytes name = 2;
  }
  repeated int32 parts = 3;
}
message Holder {
  optional Id id = 1;
}
'''


class LayersTest(unittest.TestCase):
    def compile(self, layer, files=None):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        for name, text in (files or {"family.schema": FAMILY,
                                     "engine_only.schema": ENGINE_ONLY}).items():
            with open(os.path.join(self.directory.name, name), "w", encoding="utf-8") as f:
                f.write(text)
        return compile_files([os.path.join(self.directory.name, "family.schema")],
                             [self.directory.name], layer)

    def test_each_layer_sees_its_own_declarations(self):
        platform = self.compile(layers.PLATFORM)
        op = platform.messages["fam.Op"]
        self.assertEqual([(f.number, f.name, f.type) for f in op.fields],
                         [(1, "zGrade", "int32"), (2, "styleTransformTagArray", "int32"),
                          (3, "iconURLPrefix", "string"), (4, "id_p", "fixed64"),
                          (5, "renamed", "int32"), (7, "platformOnly", "int32"),
                          (8, "shared", "string")])
        self.assertEqual(op.oneofs, [])
        self.assertNotIn("fam.EngineOnly", platform.messages)
        self.assertNotIn("engine_only.schema", platform.files)
        self.assertEqual(platform.files["family.schema"].imports, [])

        engine = self.compile(layers.ENGINE)
        op = engine.messages["fam.Op"]
        self.assertEqual([(f.number, f.name, f.type) for f in op.fields],
                         [(1, "z_grade", "int32"), (2, "style_transform_tag", "int32"),
                          (3, "icon_url_prefix", "string"), (4, "id", "fixed64"),
                          (5, "kept_apart", "int32"), (6, "element_id", "message"),
                          (8, "shared", "bytes"), (9, "snap_parameters", "int32")])
        self.assertEqual([o.name for o in op.oneofs], ["modifier_choice"])
        self.assertEqual(op.oneofs[0].fields[0].oneof_index, 0)
        self.assertIn("fam.EngineOnly", engine.messages)
        self.assertEqual(engine.extensions_of("fam.Op")[0].name, "extended_value")
        self.assertEqual([v.name for v in engine.enums["fam.Encoding"].values],
                         ["WORLD_ENCODING_UNKNOWN", "SCREEN_FLOAT"])
        # Files without a class prefix keep their names.
        self.assertEqual(engine.messages["eng.Id"].oneofs[0].name, "idType")

    def test_the_other_layers_types_are_unknown_to_a_layer(self):
        text = FAMILY.replace('optional .eng.Id element_id = 6 [layer = "engine"];',
                              'optional .eng.Id element_id = 6;')
        with self.assertRaises(ErrorList) as caught:
            self.compile(layers.PLATFORM, {"family.schema": text,
                                           "engine_only.schema": ENGINE_ONLY})
        self.assertIn("unknown type '.eng.Id'", str(caught.exception.errors[0]))

    def test_a_bad_layer_is_an_error(self):
        text = FAMILY.replace('[layer = "platform"];\n  optional string',
                              '[layer = "both"];\n  optional string')
        with self.assertRaises(ErrorList) as caught:
            self.compile(layers.ENGINE, {"family.schema": text,
                                         "engine_only.schema": ENGINE_ONLY})
        self.assertIn('layer must be "engine" or "platform", not "both"',
                      str(caught.exception.errors[0]))

    def test_snake_case_splits_words_at_case_changes(self):
        cases = [("primary", False, "primary"), ("elementArray", True, "element"),
                 ("elementArray", False, "element_array"), ("URLTableArray", True, "url_table"),
                 ("fixed32Value", False, "fixed32_value"), ("description_p", False, "description"),
                 ("highlightColorRgb", False, "highlight_color_rgb"), ("zPlane", False, "z_plane"),
                 ("map_element_id", False, "map_element_id")]
        for name, repeated, expected in cases:
            with self.subTest(name=name):
                self.assertEqual(layers.snake_case(name, repeated), expected)

    def test_engine_code_takes_the_namespace_equality_and_set_allocated(self):
        engine = self.compile(layers.ENGINE)
        outputs = emit(engine, [engine.files["engine_only.schema"]])
        header = outputs["engine_only.schema.h"]
        self.assertIn("namespace KVTx_eng::inner {", header)
        self.assertIn("struct Impl<::KVTx_eng::inner::Id>", header)
        self.assertIn("void set_allocated_id(::KVTx_eng::inner::Id* value);", header)
        source = outputs["engine_only.schema.cc"]
        self.assertIn("state = CombinePresence(std::move(state), message.has_fprint());", source)

    def test_static_equality_refuses_what_it_cannot_fold(self):
        text = ENGINE_ONLY.replace("repeated int32 parts = 3;", "optional float ratio = 3;")
        engine = self.compile(layers.ENGINE, {"family.schema": FAMILY,
                                              "engine_only.schema": text})
        with self.assertRaises(ErrorList) as caught:
            emit(engine, [engine.files["engine_only.schema"]])
        self.assertIn("floating-point fields are not supported by static equality",
                      str(caught.exception.errors[0]))


if __name__ == "__main__":
    unittest.main()
