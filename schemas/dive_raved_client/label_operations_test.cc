// The engine's label render operations as the labeler reads them from tiles: defaults, values
// kept for later builds, registered extensions, element ids as hash keys, and the same bytes as
// the platform layer's classes of the family files.

#include "messages/arena.h"
#include "messages/static_reflection.h"
#include "platform_messages/test_bytes_for_test.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/map_element_id.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.h"
#include "schemas/testdata/fixture_for_test.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

namespace kvt_label_operations_test {

using dive_raved_client::LabelRenderOp;
using dive_raved_client::MapElementId;
using zrc_test::Bytes;
using kvt_tile_wire_test::Field;
using kvt_tile_wire_test::VarintField;
namespace reflection = KVTx_proto2::static_reflection;


// Several defaults here are not zero, and none of them is written. Readers must go through the
// getters or the has_ methods: an index of -1 means only that nothing was set, and the secondary
// position reads 9 while has_ says false.
TEST_CASE("an empty label operation writes nothing and reads its style defaults") {
  LabelRenderOp op;
  CHECK(op.ByteSizeLong() == 0);
  CHECK(op.SerializeAsString().empty());
  CHECK(op.multi_zoom_style_id() == -1);
  CHECK(op.multi_zoom_style_index() == -1);
  CHECK(op.secondary_relative_position() == LabelRenderOp::CenterLeftToCenterRight);
  CHECK_FALSE(op.has_secondary_relative_position());
  // A value other than the default is stored first, so that Clear has something to undo; it must
  // come back to -1 and not to 0.
  op.set_multi_zoom_style_id(4);
  op.Clear();
  CHECK(op.multi_zoom_style_id() == -1);
  dive_raved_client::LabelGroup group;
  CHECK(group.multi_zoom_style_index() == -1);
  CHECK(group.multi_zoom_style_id() == -1);
  CHECK(group.justification() == dive_raved_client::LabelGroup::CenterJustify);
  CHECK(group.SerializeAsString().empty());
}

TEST_CASE("values a build does not know are kept in place of the field and written back") {
  // Field 7 (tie point) with 16, outside 0 to 15; 15 is accepted.
  LabelRenderOp op;
  // Tag 0x38 is 7 * 8 + 0, field 7 as a varint, and 0x10 is 16. The value is not clamped or
  // dropped: the getter gives the default 9 while the original two bytes travel on as unknown.
  REQUIRE(op.ParseFromString(Bytes({0x38, 0x10})));
  CHECK_FALSE(op.has_secondary_relative_position());
  CHECK(op.secondary_relative_position() == 9);
  CHECK(op.unknown_fields() == Bytes({0x38, 0x10}));
  CHECK(op.SerializeAsString() == Bytes({0x38, 0x10}));
  // The same object is parsed again on purpose. Parsing starts from a cleared message, so the
  // unknown 16 must not survive next to the accepted 15.
  REQUIRE(op.ParseFromString(Bytes({0x38, 0x0F})));
  CHECK(op.secondary_relative_position() == LabelRenderOp::TopLeftToBottomRight);
  CHECK(op.unknown_fields().empty());

  // Anchor point 10 of a label position; field 27 (client styling) with bytes that are not a
  // message at all, written back as they came.
  dive_raved_client::AbsoluteLabelPosition position;
  // The same rule on another enumeration: 0x10 is the tag of field 2 and 0x0A the value 10, so the
  // getter gives Center and the bytes are written back.
  REQUIRE(position.ParseFromString(Bytes({0x10, 0x0A})));
  CHECK(position.anchor_point() == dive_raved_client::AbsoluteLabelPosition::Center);
  CHECK(position.SerializeAsString() == Bytes({0x10, 0x0A}));
  // The tag 0xDA 0x01 is 0x5A + 128 = 218 = 27 * 8 + 2, a length-delimited field 27 of three
  // bytes. Read as a tag, those three bytes give 131071, whose low three bits are 7, a wire type
  // that does not exist. The parse succeeds because the content is not looked into.
  const std::string styling = Bytes({0xDA, 0x01, 0x03, 0xFF, 0xFF, 0x07});
  REQUIRE(op.ParseFromString(styling));
  CHECK(op.has_client_vector_style_info());
  CHECK(op.SerializeAsString() == styling);
}

// The fixtures must already be in the order the writer uses, since the output is compared with
// them byte for byte. An extension added to a fixture has to be placed accordingly.
TEST_CASE("every registered extension parses into the extension set and is written back") {
  struct Case {
    const char* fixture;
    const KVTx_proto2::KVTx_MessageLite* prototype;
  };
  const Case cases[] = {
      {"label_op_every_extension.bin", &LabelRenderOp::default_instance()},
      {"container_every_extension.bin", &dive_raved_client::MapsMetadataContainer::default_instance()},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    const std::string bytes = zrc_test::Fixture(c.fixture);
    // New with a null arena allocates on the heap, so the test owns the message and deletes it at
    // the end of the pass. The prototype is used only to create a message of the right type.
    KVTx_proto2::KVTx_MessageLite* message = c.prototype->New(nullptr);
    REQUIRE(message->ParseFromString(bytes));
    // Not one number left over among the unknown fields: each one is registered.
    CHECK(message->ByteSizeLong() == bytes.size());
    CHECK(message->SerializeAsString() == bytes);
    delete message;
  }
  // The loop sees its messages through the base type, which has no typed extension access, so the
  // operation is parsed again as a LabelRenderOp. This also shows directly that nothing was left
  // among its unknown fields.
  LabelRenderOp op;
  REQUIRE(op.ParseFromString(zrc_test::Fixture("label_op_every_extension.bin")));
  CHECK(op.unknown_fields().empty());
  CHECK(op.HasExtension(dive_raved_client::transit_station_entrance_metadata));
  CHECK(op.GetExtension(dive_raved_client::feature_type_category_for_label) ==
        dive_raved::FeatureSelector::TYPE_COUNTRY);
  dive_raved_client::LabelElement element;
  // The extension's content is itself a message: Field wraps {field 1 = 7} under the extension
  // number, and the 7 is read back as named_style_id.
  REQUIRE(element.ParseFromString(Field(168744375, VarintField(1, 7))));
  CHECK(element.HasExtension(dive_raved_client::legend_named_style_for_label_element));
  CHECK(element.GetExtension(dive_raved_client::legend_named_style_for_label_element)
            .named_style_id() == 7);
}

// The limit counts every nested message, representations as well as operations, so 100 levels are
// about 50 steps of alternate representations. Data nested deeper is refused as a whole.
TEST_CASE("label operations nested past 100 messages fail the parse") {
  // Operations nest through their alternate representations (18), whose extension holders (7)
  // are operations again: two messages a step.
  auto nested = [](int messages) {
    std::string bytes = VarintField(11, 1);  // the innermost operation's rank
    // The bytes are built from the inside out, because each wrapper has to state the length of
    // what it holds. Odd levels use 18 and even ones 7, so level 1, the outermost, is a field of
    // the operation itself: nested(3) gives 18{7{18{rank}}}.
    for (int level = messages; level > 0; --level) {
      bytes = Field(level % 2 == 1 ? 18 : 7, bytes);
    }
    return bytes;
  };
  LabelRenderOp op;
  CHECK(op.ParseFromString(nested(100)));
  CHECK_FALSE(op.ParseFromString(nested(101)));
  CHECK_FALSE(op.ParseFromString(Bytes({0x0A, 0x05, 0x0A, 0x03, 0x0A})));  // lengths past the end
}

TEST_CASE("an extension number lands only on the message it is registered for") {
  // Interactivity metadata {fprint 9} under 53863091 on an operation; the same bytes under the
  // container's number 25000019 stay unknown on an operation.
  const std::string metadata = Bytes({0x21, 9, 0, 0, 0, 0, 0, 0, 0});
  const std::string on_op = Field(53863091, metadata);
  LabelRenderOp op;
  REQUIRE(op.ParseFromString(on_op));
  REQUIRE(op.HasExtension(dive_raved_client::interactivity_metadata_for_label));
  CHECK(op.GetExtension(dive_raved_client::interactivity_metadata_for_label).fprint() == 9);
  CHECK(op.unknown_fields().empty());

  const std::string container_number = Field(25000019, metadata);
  // Reusing the operation that just held the extension also shows that a new parse drops
  // extensions: HasExtension must be false although it was true before this line.
  REQUIRE(op.ParseFromString(container_number));
  CHECK_FALSE(op.HasExtension(dive_raved_client::interactivity_metadata_for_label));
  CHECK(op.unknown_fields() == container_number);
  CHECK(op.SerializeAsString() == container_number);

  // The bytes the operation could not place are read by the container, under whose type the number
  // is registered. Unknown bytes therefore lose nothing; they only need the right message type to
  // be understood.
  dive_raved_client::MapsMetadataContainer container;
  REQUIRE(container.ParseFromString(container_number));
  CHECK(container.GetExtension(dive_raved_client::MetadataExtensions::interactivity_metadata)
            .fprint() == 9);

  // The label-op legend style (168744374) on an element stays unknown.
  dive_raved_client::LabelElement element;
  // This number is one below the 168744375 that an element does accept, so mixing up the two gives
  // no parse error, only a style that is never found.
  const std::string op_style = Field(168744374, VarintField(1, 7));
  REQUIRE(element.ParseFromString(op_style));
  CHECK(element.unknown_fields() == op_style);
}

// An enumeration extension is checked against its values during the parse, just as a plain
// enumeration field is. An undefined number does not make the extension present; it is kept among
// the unknown fields.
TEST_CASE("the feature type category extensions take only the category's values") {
  struct Case {
    const char* what;
    std::string wire;
    bool typed;
  };
  // 116878127 and 25000023 as varints: TYPE_POI (2) is a value, 7 is none.
  const Case on_op[] = {
      {"a category", VarintField(116878127, 2), true},
      {"no category", VarintField(116878127, 7), false},
  };
  for (const Case& c : on_op) {
    CAPTURE(c.what);
    LabelRenderOp op;
    REQUIRE(op.ParseFromString(c.wire));
    // A value lands in exactly one place: in the extension set when it is defined, in the unknown
    // fields when it is not. Both checks therefore compare with the same flag, and the written
    // bytes are equal either way.
    CHECK(op.HasExtension(dive_raved_client::feature_type_category_for_label) == c.typed);
    CHECK(op.unknown_fields().empty() == c.typed);
    CHECK(op.SerializeAsString() == c.wire);
  }
  // Reading an unset extension is allowed and gives its default. Code that must tell an unset
  // category from an explicit TYPE_ALL has to ask HasExtension.
  LabelRenderOp unset;
  CHECK(unset.GetExtension(dive_raved_client::feature_type_category_for_label) ==
        dive_raved::FeatureSelector::TYPE_ALL);

  dive_raved_client::MapsMetadataContainer container;
  const std::string undefined = VarintField(25000023, 7);
  REQUIRE(container.ParseFromString(undefined));
  CHECK_FALSE(container.HasExtension(dive_raved_client::MetadataExtensions::feature_type_category));
  CHECK(container.unknown_fields() == undefined);
  // The defined value 17 replaces the undefined 7 in the same container, so the getter gives the
  // parsed category rather than a default.
  REQUIRE(container.ParseFromString(VarintField(25000023, 17)));
  CHECK(container.GetExtension(dive_raved_client::MetadataExtensions::feature_type_category) ==
        dive_raved::FeatureSelector::TYPE_COUNTRY);
}

TEST_CASE("geometry modifiers are one choice; set_allocated with null clears it") {
  LabelRenderOp op;
  op.mutable_geometry_snap_parameters()->set_strategy(
      dive_raved_client::GeometrySnapParameters::STRATEGY_2);
  // Asking for the mutable projection parameters is enough to select them and discard the snap
  // parameters set just before. References to the discarded member must not be used afterwards.
  op.mutable_geometry_projection_parameters()->set_strategy(
      dive_raved_client::GeometryProjectionParameters::STRATEGY_1);
  CHECK(op.geometry_modifier_case() == LabelRenderOp::kGeometryProjectionParameters);
  CHECK_FALSE(op.has_geometry_snap_parameters());
  // The message takes ownership of the new object, and the projection parameters chosen before are
  // released. Setting an empty object still selects the member, because the choice is recorded
  // apart from the content.
  op.set_allocated_geometry_snap_parameters(new dive_raved_client::GeometrySnapParameters());
  CHECK(op.geometry_modifier_case() == LabelRenderOp::kGeometrySnapParameters);
  // Null selects nothing: the case goes to not set instead of naming a member that has no object.
  op.set_allocated_geometry_snap_parameters(nullptr);
  CHECK(op.geometry_modifier_case() == LabelRenderOp::GEOMETRY_MODIFIER_NOT_SET);

  dive_raved_client::MapElementIdList_IdGroup group;
  // The list is filled before it is handed over. From set_allocated on, the group owns it, and the
  // null passed later frees it, so ids is not to be used after that.
  auto* ids = new dive_raved_client::MapElementIdList_Fixed64List();
  ids->add_field_1(1);
  group.set_allocated_fixed64_ids(ids);
  CHECK(group.id_list_type_case() == dive_raved_client::MapElementIdList_IdGroup::kFixed64Ids);
  group.set_allocated_fixed64_ids(nullptr);
  CHECK(group.id_list_type_case() == dive_raved_client::MapElementIdList_IdGroup::ID_LIST_TYPE_NOT_SET);

  // A singular field: null clears it and frees what it held.
  op.set_allocated_map_element_id(new MapElementId());
  CHECK(op.has_map_element_id());
  op.set_allocated_map_element_id(nullptr);
  CHECK_FALSE(op.has_map_element_id());
}

// Builds an id from two text columns of the hash table. A dash leaves the field unset, which is
// not the same as \"0\": presence enters both equality and the hash, so Id(\"0\", \"-\") and
// Id(\"-\", \"-\") are different keys.
MapElementId Id(const char* fprint, const char* space) {
  MapElementId id;
  if (std::string(fprint) != "-") id.set_fprint(std::stoull(fprint));
  if (std::string(space) != "-") id.set_namespace_number(std::stoi(space));
  return id;
}

// Two comparisons must be kept apart. Equality looks at presence and at which member of the oneof
// is set; equivalence treats a default value like an unset one. An unset id, a zero fprint and
// empty id bytes are thus equivalent, though the first two are not equal.
TEST_CASE("element ids: equality, equivalence and the hash fold") {
  using Impl = reflection::internal_equal::Impl<MapElementId>;
  MapElementId unset;
  MapElementId zero;
  zero.set_fprint(0);
  MapElementId empty_bytes;
  empty_bytes.set_id_bytes("");
  CHECK(Impl::EqualIgnoringExtensions(unset, MapElementId()));
  CHECK_FALSE(Impl::EqualIgnoringExtensions(unset, zero));
  CHECK(Impl::EquivalentIgnoringExtensions(unset, zero));
  CHECK(Impl::EquivalentIgnoringExtensions(zero, empty_bytes));
  CHECK(Impl::ApproximatelyEquivalentIgnoringExtensions(unset, empty_bytes));
  // The hash goes with equality, not with equivalence: an unset id and a zero one hash apart. A
  // hash table keyed by ids will therefore not find one by the other.
  CHECK(Impl::HashIgnoringExtensions(unset, 0) != Impl::HashIgnoringExtensions(zero, 0));

  MapElementId five = Id("5", "3");
  MapElementId named;
  named.set_id_bytes("5");
  named.set_namespace_number(3);
  // Both ids have the same namespace, and \"5\" looks like 5, but a number and bytes are different
  // members of the oneof and never compare equal.
  CHECK_FALSE(Impl::EqualIgnoringExtensions(five, named));
  // Unknown fields take no part.
  MapElementId five_later;
  // 0x28 0x01 adds a field 5 with value 1, which the id does not know. Ids that are equal must
  // also hash the same, so the hash has to leave it out just as equality does.
  REQUIRE(five_later.ParseFromString(five.SerializeAsString() + Bytes({0x28, 0x01})));
  CHECK(Impl::EqualIgnoringExtensions(five, five_later));
  CHECK(Impl::HashIgnoringExtensions(five, 0) == Impl::HashIgnoringExtensions(five_later, 0));
  // Both members of the oneof on the wire: the later one stays.
  REQUIRE(named.ParseFromString(Bytes({0x09, 5, 0, 0, 0, 0, 0, 0, 0, 0x12, 0x01, 'x'})));
  // The wire holds field 1 first (0x09, eight bytes) and field 2 after it (0x12, one byte), so the
  // bytes win over the number.
  CHECK(named.id_type_case() == MapElementId::kIdBytes);

  // With the seed fixed, the fold gives what an independent fold computed (python3).
  std::ifstream in(std::string(KVT_SCHEMAS_TESTDATA) + "/element_id_hashes.txt");
  // Stops here if the table cannot be opened, before the loop finds no lines to read.
  REQUIRE(in.good());
  std::string line;
  // The first line is read and thrown away, so the table must keep a line there that is not a
  // case.
  std::getline(in, line);
  // The hashes depend on the seed, so the table's values hold only under this one. It has to be in
  // place before the loop computes its first hash.
  reflection::internal_equal::ScopedHashSeedForTest seed(0x0123456789ABCDEF);
  int cases = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name, fprint, space, hash;
    // Four columns separated by white space: the name, the two arguments of Id, and the expected
    // hash, which is read as hexadecimal. A name with a space in it would shift the columns.
    fields >> name >> fprint >> space >> hash;
    CAPTURE(name);
    CHECK(Impl::HashIgnoringExtensions(Id(fprint.c_str(), space.c_str()), 0) ==
          std::stoull(hash, nullptr, 16));
    // The hasher that containers use must give the same result as the fold started at 0; otherwise
    // the table would vouch for only one of the two.
    CHECK(reflection::HasherIgnoringExtensions<MapElementId>()(Id(fprint.c_str(), space.c_str())) ==
          std::stoull(hash, nullptr, 16));
    ++cases;
  }
  // Without a count, a table cut short would pass with fewer checks or none. A case added to the
  // table needs this number raised.
  CHECK(cases == 6);
}

TEST_CASE("element id lists compare group by group and element by element") {
  using List = dive_raved_client::MapElementIdList;
  using ListImpl = reflection::internal_equal::Impl<List>;
  // Each id goes through mutable_fixed64_ids(), which also selects the oneof member. Called with
  // no ids, the loop would not run and the group would have no member set.
  auto group = [](std::initializer_list<uint64_t> ids) {
    dive_raved_client::MapElementIdList_IdGroup g;
    for (uint64_t id : ids) g.mutable_fixed64_ids()->add_field_1(id);
    return g;
  };
  // The two lists hold the same groups in opposite order: ab is {1, 2}, {3} and ba is {3}, {1, 2}.
  // They are not equal, so a list is a sequence here and not a set.
  List ab, ba, empty;
  *ab.add_field_1() = group({1, 2});
  *ab.add_field_1() = group({3});
  *ba.add_field_1() = group({3});
  *ba.add_field_1() = group({1, 2});
  CHECK(ListImpl::EqualIgnoringExtensions(ab, ab));
  CHECK_FALSE(ListImpl::EqualIgnoringExtensions(ab, ba));
  CHECK(ListImpl::EqualIgnoringExtensions(empty, List()));
  // Hashing a copy shows that the result comes from the content and not from where the objects lie
  // in memory.
  CHECK(ListImpl::HashIgnoringExtensions(ab, 0) == ListImpl::HashIgnoringExtensions(List(ab), 0));
  using GroupImpl = reflection::internal_equal::Impl<dive_raved_client::MapElementIdList_IdGroup>;
  // One group is the beginning of the other, so a comparison that walked only the shorter one
  // would call them equal. The byte lists below, \"ab\" and \"abc\", put the same question to a
  // single element.
  CHECK_FALSE(GroupImpl::EqualIgnoringExtensions(group({1, 2}), group({1, 2, 3})));
  dive_raved_client::MapElementIdList_BytesList short_bytes, long_bytes;
  short_bytes.add_field_1("ab");
  long_bytes.add_field_1("abc");
  CHECK_FALSE(reflection::internal_equal::Impl<dive_raved_client::MapElementIdList_BytesList>::
                  EqualIgnoringExtensions(short_bytes, long_bytes));
  // Three fingerprints: one length-delimited record of 24 bytes.
  dive_raved_client::MapElementIdList_Fixed64List three;
  // The ids are packed: 3 * 8 = 24 bytes of content, one byte for the tag 0x0A and one for the
  // length make the 26 checked below. Unpacked, each id would carry its own tag, 27 bytes in all.
  for (uint64_t id : {1, 2, 3}) three.add_field_1(id);
  CHECK(three.SerializeAsString().substr(0, 2) == Bytes({0x0A, 24}));
  CHECK(three.ByteSizeLong() == 26);
}

TEST_CASE("a label-op group and common style data give the same bytes in both layers") {
  struct Case {
    const char* fixture;
    KVTx_proto2::KVTx_MessageLite* engine;
    std::function<std::string(const std::string&)> platform;
  };
  // These two live outside the table because its rows only point to them, and the checks after the
  // loop read what the loop parsed into them.
  dive_raved_client::LabelRenderOpGroup group;
  dive_raved_client::CommonStyleData style_data;
  const Case cases[] = {
      {"label_op_group_both_layers.bin", &group,
       [](const std::string& bytes) {
         // The platform class returns nothing usable when a parse fails. Turning that into the
         // text \"no parse\" makes the failure show up as a plain mismatch instead of a null
         // dereference.
         std::optional<platform::foundation::Error> error;
         auto parsed = KVTx_LQVCLabelRenderOpGroup::parseFromData(bytes, &error);
         return parsed ? std::string(parsed->data()->view()) : std::string("no parse");
       }},
      {"common_style_data_both_layers.bin", &style_data,
       [](const std::string& bytes) {
         std::optional<platform::foundation::Error> error;
         auto parsed = KVTx_LQVCCommonStyleData::parseFromData(bytes, &error);
         return parsed ? std::string(parsed->data()->view()) : std::string("no parse");
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    const std::string bytes = zrc_test::Fixture(c.fixture);
    REQUIRE(c.engine->ParseFromString(bytes));
    // The platform class is given the engine's output and not the fixture, so the bytes pass
    // through both layers in turn, and each must reproduce them exactly.
    const std::string engine_bytes = c.engine->SerializeAsString();
    CHECK(engine_bytes == bytes);
    CHECK(c.platform(engine_bytes) == bytes);
  }
  // What the engine read, as the labeler sees it.
  REQUIRE(group.label_op_size() == 2);
  // Equal bytes alone would also result if fields had been kept as unknown. Reading them through
  // the typed getters shows that they were understood, negative numbers and non-ASCII text
  // included.
  const LabelRenderOp& point = group.label_op(0);
  CHECK(point.primary().element(0).text() == "Café");
  CHECK(point.primary().element(0).sprite_x_pos(0) == -3);
  CHECK(point.representation_placement_instruction(0).representation_preference_value() == -2);
  CHECK(group.label_op(1).line_position().vertex_data().size() == 24);
  CHECK(style_data.transform(0).output_style_id(2) == -50);
}

}  // namespace kvt_label_operations_test
