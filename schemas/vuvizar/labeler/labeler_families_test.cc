// The labeler's inputs, requests and answers, label metadata, placed-label results, pass metrics,
// options and restrictions: hand-encoded fixtures read and written back byte for byte, defaults,
// closed enumerations, extensions, oneof switches, kept bytes and strict UTF-8.

#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/stored_tiles/client_vector_ops_metadata.schema.h"
#include "schemas/stored_tiles/cvo_feature_metadata.schema.h"
#include "schemas/stored_tiles/labeler.schema.platform.h"
#include "schemas/testdata/fixture_for_test.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/labeling_pass_metrics.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"
#include "schemas/vuvizar/labeler/placed_label_metadata.schema.h"

#include "messages/extension_set.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace kvt_labeler_families_test {

namespace vl = vuvizar::labeler;

// Writes seven bits at a time, lowest first, with the top bit set on every byte but the last: 150
// becomes 0x96 0x01. The do-while makes zero one byte, 0x00, where a plain while would give none.
// A negative number has to be passed as its 64-bit form, so -1 is UINT64_MAX and takes ten bytes.
std::string Varint(uint64_t value) {
  std::string out;
  do {
    const auto low = static_cast<char>(value & 0x7f);
    value >>= 7;
    out += static_cast<char>(low | (value ? 0x80 : 0));
  } while (value);
  return out;
}

// Wire type 0 leaves the low three bits of the tag empty. From field 16 on the tag takes two
// bytes: field 19 gives 152, written 0x98 0x01.
std::string VarintField(int number, uint64_t value) {
  return Varint(static_cast<uint64_t>(number) << 3) + Varint(value);
}

// The shift binds tighter than the |, so the 2 lands in the wire-type bits. The length counts the
// bytes of the payload: field 2 with "any" is 0x12 0x03 and the three letters.
std::string BytesField(int number, const std::string& payload) {
  return Varint(static_cast<uint64_t>(number) << 3 | 2) + Varint(payload.size()) + payload;
}

// Parses the bytes into a fresh T, runs the checks and returns what T and a copy of it write.
template <typename T>
std::string Reserialise(const std::string& bytes, const std::function<void(const T&)>& checks) {
  T message;
  // Stops the test case on a failed parse, as the checks would then read a half-filled message.
  REQUIRE(message.ParseFromString(bytes));
  checks(message);
  T copy(message);
  // The caller compares the returned bytes with the fixture, so together the two comparisons hold
  // the copy to the fixture as well.
  CHECK(copy.SerializeAsString() == message.SerializeAsString());
  return message.SerializeAsString();
}

// Hides the message type behind a function from bytes to bytes, so that messages of different
// classes fit in one array.
struct Family {
  const char* fixture;
  std::function<std::string(const std::string&)> reserialise;
};

// The lambda takes the checks by value because it outlives this call. The fixture name is kept as
// a bare pointer, so it has to be a string literal or something else that lives as long as the
// Family.
template <typename T>
Family Of(const char* fixture, std::function<void(const T&)> checks) {
  return {fixture, [checks](const std::string& bytes) { return Reserialise<T>(bytes, checks); }};
}

TEST_CASE("every labeler message reads its hand-encoded fixture and writes it back unchanged") {
  // The checks read a selection of fields; whatever they leave out is still covered by the byte
  // comparison in the loop below.
  const Family families[] = {
      Of<vl::ViewportUpdate>("labeler_viewport_update.bin",
                             [](const vl::ViewportUpdate& m) {
                               CHECK(m.zoom() == 14.5f);
                               CHECK(m.exclusion_zones_size() == 2);
                               CHECK(m.viewport_bounds().size().x() == 100.0f);
                               CHECK(m.has_culling_frustum());
                               // The default of this field is 2, so a 0 has to be recorded as
                               // present and must not read as unset.
                               CHECK(m.culling_frustum() == 0);
                               CHECK(m.label_scaling_behavior() == 1);
                               CHECK(m.line_label_flip_strategy() == -3);
                               CHECK(m.has_projection_snapshot());
                             }),
      Of<vl::StyleUpdate>("labeler_style_update.bin",
                          [](const vl::StyleUpdate& m) {
                            CHECK(m.style_update_type_case() == 1000);
                            // The length is given because the text holds a zero byte, at which a
                            // conversion from const char* would stop: 2 escaped bytes and 10
                            // characters make 12.
                            CHECK(m.field_1000() == std::string("\xff\x00 any bytes", 12));
                          }),
      Of<vl::EpochResources>("labeler_epoch_resources.bin",
                             [](const vl::EpochResources& m) {
                               CHECK(m.epoch_resources_identifier().epoch() == 42);
                               CHECK(m.named_style_size() == 1);
                               CHECK(m.status() == 2);
                               CHECK(m.label_rank_parameters_data().min_rank_size() == 1);
                               // 0x80 alone is not UTF-8, and the message parsed all the same, so
                               // this field is not held to valid text.
                               CHECK(m.field_1000() == "\x80");
                             }),
      Of<vl::SelectedLabel>("labeler_selected_label.bin",
                            [](const vl::SelectedLabel& m) {
                              CHECK(m.label_identifier_oneof_case() == vl::SelectedLabel::kLabelIdentifier);
                              CHECK(m.label_identifier().mid() == "/m/0caf\xc3\xa9");
                              CHECK(m.world_based_vertex_encoding() == 6);
                              CHECK(m.skip_selected_style());
                              CHECK(m.has_light_selection());
                              CHECK(m.has_fallback_label());
                              CHECK(m.IsInitialized());
                            }),
      Of<vl::CalloutCandidate>("labeler_callout_candidate.bin",
                               [](const vl::CalloutCandidate& m) {
                                 REQUIRE(m.anchor_offsets_size() == 2);
                                 CHECK(m.anchor_offsets(0).anchor() == 7);
                                 CHECK(m.anchor_offsets(0).offset_y() == -2.0f);
                                 CHECK(m.anchor_offsets(1).anchor() == 9);
                               }),
      Of<vl::MeasureTextResponse>("labeler_measure_text_response.bin",
                                  [](const vl::MeasureTextResponse& m) {
                                    // Above 32 bits, so an id cut to 32 bits would read 0. The
                                    // shift needs the uint64_t operand, as 1 << 40 does not fit an
                                    // int.
                                    CHECK(m.request_id() == uint64_t{1} << 40);
                                    CHECK(m.size().x() == 31.5f);
                                    CHECK(m.ascent() == 9.5f);
                                    CHECK(m.bottom_overhang() == -1.0f);
                                  }),
      Of<vl::MeasureIconLayerRequests>(
          "labeler_measure_icon_layer_requests.bin",
          [](const vl::MeasureIconLayerRequests& m) {
            REQUIRE(m.requests_size() == 2);
            CHECK(m.requests(0).icon_layer_description().icon_layer_url() == "icons/pin.9.png");
            CHECK(m.requests(0).scale() == 2.0f);
            CHECK(m.requests(0).height() == -4);
            CHECK(m.requests(1).request_id() == 8);
          }),
      Of<vl::MeasureIconLayerResponse>("labeler_measure_icon_layer_response.bin",
                                       [](const vl::MeasureIconLayerResponse& m) {
                                         CHECK(m.size().y() == 8.0f);
                                         CHECK(m.nine_patch_regions().vertical_stretch_ranges(1) == 4);
                                         CHECK(m.status() == 2);
                                       }),
      Of<vl::DrapePointRequest>("labeler_drape_point_request.bin",
                                [](const vl::DrapePointRequest& m) {
                                  // Exact equality works because the eight bytes of the double are
                                  // carried over without arithmetic.
                                  CHECK(m.latitude_rad() == M_PI / 2);
                                  CHECK(m.altitude_m() == 12.34);
                                  CHECK(m.geometry_modification_params_case() ==
                                        vl::DrapePointRequest::kGeometrySnapParameters);
                                  CHECK(m.bundle_id() == UINT64_MAX);
                                }),
      Of<vl::DrapePointResponse>("labeler_drape_point_response.bin",
                                 [](const vl::DrapePointResponse& m) {
                                   CHECK(m.status() == 2);
                                   CHECK(m.geometry_result_case() == vl::DrapePointResponse::kWorldPoint);
                                   CHECK(m.world_point().z() == 3.0);
                                 }),
      Of<vl::StyleTableRequest>("labeler_style_table_request.bin",
                                [](const vl::StyleTableRequest& m) {
                                  CHECK(m.map_style() == 5);
                                  CHECK(m.request_id() == 99);
                                }),
      Of<vl::EpochResourcesResponse>("labeler_epoch_resources_response.bin",
                                     [](const vl::EpochResourcesResponse& m) {
                                       REQUIRE(m.epoch_resources_size() == 2);
                                       // An entry without a status reads the default 1, and the
                                       // second one has 2 stored; only the presence query tells a
                                       // stored 1 from none.
                                       CHECK_FALSE(m.epoch_resources(0).has_status());
                                       CHECK(m.epoch_resources(0).status() == 1);
                                       CHECK(m.epoch_resources(1).status() == 2);
                                     }),
      Of<vl::RunTasksResponse>("labeler_run_tasks_response.bin",
                               [](const vl::RunTasksResponse& m) {
                                 CHECK(m.has_next_pass_delay_ms());
                                 // -1 is also what this field reads when unset, so the value alone
                                 // would prove nothing; the presence check before it does.
                                 CHECK(m.next_pass_delay_ms() == -1);
                                 CHECK(m.has_labeler_status());
                                 CHECK(m.labeler_status() == 0);
                               }),
      Of<vl::LabelInteractivityMetadata>(
          "labeler_interactivity_friend.bin",
          [](const vl::LabelInteractivityMetadata& m) {
            CHECK(m.feature_case() == vl::LabelInteractivityMetadata::kFriendLabelMetadata);
            CHECK(m.friend_label_metadata().friend_id() == uint64_t{1} << 63);
            CHECK(m.has_label_bucket());
            CHECK(m.is_primary_invisible_hack_for_brelmo());
            CHECK(m.representation_tag() == -1);
            CHECK(m.translation_animation().polyline_traversal().vertices_size() == 6);
            CHECK(m.translation_animation().animation_duration_ms() == 250);
            CHECK(m.placeholder_id() == 5);
          }),
      Of<vl::LabelInteractivityMetadata>("labeler_interactivity_personal_place.bin",
                                         [](const vl::LabelInteractivityMetadata& m) {
                                           CHECK(m.feature_case() == 5);
                                           CHECK(m.is_non_interactive());
                                         }),
      Of<vl::LabelInteractivityMetadata>("labeler_interactivity_transit_station.bin",
                                         [](const vl::LabelInteractivityMetadata& m) {
                                           CHECK(m.feature_case() == 35);
                                         }),
      Of<vl::CalloutExtraOptions>("labeler_callout_extra_options.bin",
                                  [](const vl::CalloutExtraOptions& m) {
                                    CHECK(m.field_1() == 0.5f);
                                    CHECK(m.has_style_overrides());
                                    CHECK(m.field_3());
                                  }),
      Of<vl::LabelingPassMetrics>("labeler_pass_metrics.bin",
                                  [](const vl::LabelingPassMetrics& m) {
                                    const vl::LabelingPassTimingMetrics& t = m.timing_metrics();
                                    CHECK(t.pass_time_ns() == 1000);
                                    CHECK(t.annotations_time_ns() == 5000);
                                    CHECK(t.placement_time_ns() == 6000);
                                    CHECK(t.split_time_ns() == 7000);
                                    CHECK(m.field_6() == 6);
                                    CHECK(m.field_7(1) == uint64_t{1} << 40);
                                  }),
      Of<vl::PlacedLabelUpdate>(
          "labeler_placed_label_update.bin",
          [](const vl::PlacedLabelUpdate& m) {
            REQUIRE(m.placed_labels_size() == 1);
            const vl::PlacedLabel& label = m.placed_labels(0);
            CHECK(label.id() == 0xDEADBEEF);
            CHECK(label.anchor_placement_case() == vl::PlacedLabel::kAnchorLinePosition);
            CHECK(label.anchor_line_position().world_points_size() == 6);
            REQUIRE(label.elements_size() == 3);
            CHECK(label.elements(0).text().color() == 0xFF102030u);
            CHECK(label.elements(0).text().text_description().text() == "Rue");
            CHECK(label.elements(1).icon().layers(0).height() == 6);
            CHECK(label.elements(2).text_box().shape() == 6);
            CHECK(label.elements(2).text_box().drop_shadow_offset_x() == -1);
            CHECK(label.label_visibility() == 3);
            // 0.3 has no exact binary form, so this comparison allows a small error; values such
            // as 0.5 and 14.5 above are exact and are compared with ==.
            CHECK(label.depth_alpha().field_3() == doctest::Approx(0.3f));
            CHECK(label.tap_collision_groups_size() == 2);
            CHECK(m.removed_label_ids(1) == -1);
            CHECK(m.labeling_pass_metrics().timing_metrics().split_time_ns() == 7000);
            CHECK(m.counterfactual_experiment_ids(1) == -5);
            CHECK(m.counterfactual_labels(0).anchor_world_position().x() == 6.0e6);
            CHECK(m.label_behavior_mode() == 1);
            CHECK(m.map_loading_statuses_size() == 1);
            CHECK(m.polyline_avoidance_regions_size() == 1);
            // Checks that no required field is missing anywhere below the update, since the
            // question is passed down to submessages.
            CHECK(m.IsInitialized());
          }),
      Of<vl::MeasuredCalloutUpdate>("labeler_measured_callout_update.bin",
                                    [](const vl::MeasuredCalloutUpdate& m) {
                                      const vl::MeasuredCallout& callout = m.measured_callouts(0);
                                      REQUIRE(callout.placements_size() == 2);
                                      CHECK(callout.placements(0).anchor_point() == 7);
                                      CHECK(callout.placements(0).placed_label().z_grade() == 4);
                                      CHECK_FALSE(callout.placements(1).has_anchor_point());
                                      // The second placement has no anchor point of its own and
                                      // reads the default 1.
                                      CHECK(callout.placements(1).anchor_point() == 1);
                                      CHECK(callout.callout_candidate_id() == 12);
                                      CHECK(m.removed_callout_ids(1) == 2);
                                    }),
      Of<vl::LabelerOptions>("labeler_options.bin",
                             [](const vl::LabelerOptions& m) {
                               CHECK(m.identity_key_mode() == 2);
                               CHECK(m.has_extend_short_lines());
                               // The default is true, so with a stored false the loss of the
                               // presence bit would change the value read.
                               CHECK_FALSE(m.extend_short_lines());
                               CHECK(m.unpacker_coordinate_frame() == 2);
                               CHECK(m.bsp_tree_config().viewport_height_divisions() == 20.0f);
                               CHECK(m.line_label_scale_mode() == 0);
                               CHECK(m.drape_tolerance() == 0.75);
                               CHECK(m.has_default_in_animation_duration_ms());
                               CHECK(m.default_in_animation_duration_ms() == 0);
                               CHECK(m.default_out_animation_duration_ms() == 120);
                               CHECK_FALSE(m.ecef_drape_keys());
                             }),
      Of<vl::RestrictionsUpdate>(
          "labeler_restrictions_update.bin",
          [](const vl::RestrictionsUpdate& m) {
            REQUIRE(m.restrictions_size() == 7);
            // The seven entries use the members of the oneof in field order, so entry i reports
            // case i + 1. The typed reads below rely on the same order: entry 2 is the indoor
            // restriction, case 3.
            for (int i = 0; i < 7; ++i) CHECK(m.restrictions(i).restriction_case() == i + 1);
            CHECK(m.restrictions(0).ar_minimap_default_restriction().hidden_label_ids(1) ==
                  uint64_t{1} << 63);
            CHECK(m.restrictions(2).indoor_restriction().building_levels_size() == 2);
            CHECK(m.restrictions(2).indoor_restriction().viewed_level() == "L2");
            CHECK(m.restrictions(4).incident_restriction().hidden_incident_ids(0) == 0xFEEDFACE);
          }),
  };
  for (const Family& family : families) {
    const std::string fixture = family.fixture;
    CAPTURE(fixture);
    // Fixture throws when the file is missing, which fails the test case instead of comparing with
    // an empty string.
    const std::string bytes = zrc_test::Fixture(family.fixture);
    // Bytes are compared, not contents, so a fixture has to be in the writer's own form: the same
    // fields in another order, or a number in a longer varint than needed, would fail.
    CHECK(family.reserialise(bytes) == bytes);
  }
}

TEST_CASE("fresh messages hold their stated defaults, unset, and Clear brings them back") {
  vl::LabelerOptions options;
  // Used before the setters and after Clear, so both states are held to the same list.
  const auto defaults = [](const vl::LabelerOptions& o) {
    CHECK(o.extend_short_lines());
    CHECK(o.reserve_buckets_on_overlap());
    CHECK(o.merge_search_results_into_areas());
    CHECK(o.ecef_drape_keys());
    CHECK(o.unpacker_coordinate_frame() == 1);
    CHECK(o.line_label_scale_mode() == 1);
    CHECK_FALSE(o.skip_icon_wait());
    CHECK_FALSE(o.has_extend_short_lines());
    CHECK_FALSE(o.has_unpacker_coordinate_frame());
    CHECK_FALSE(o.has_line_label_scale_mode());
    // The non-zero defaults are a matter of reading only and are not written.
    CHECK(o.SerializeAsString().empty());
  };
  defaults(options);
  // This switch defaults to true, so a Clear that only zeroed the fields would leave it false and
  // fail the second round of checks.
  options.set_extend_short_lines(false);
  options.set_ecef_drape_keys(false);
  options.set_unpacker_coordinate_frame(vl::LabelerOptions::UNPACKER_COORDINATE_FRAME_0);
  options.set_line_label_scale_mode(vl::LabelerOptions::LINE_LABEL_SCALE_MODE_NONE);
  options.mutable_bsp_tree_config()->set_leaf_capacity(9);
  options.Clear();
  defaults(options);
  CHECK_FALSE(options.has_bsp_tree_config());

  // None of the defaults from here to the viewport's is zero, so a fresh message cannot just be
  // zeroed memory.
  CHECK(vl::TranslationAnimation().animation_duration_ms() == 1000);
  CHECK(vl::EpochResources().status() == 1);
  CHECK(vl::RunTasksResponse().next_pass_delay_ms() == -1);
  CHECK(vl::CalloutCandidate_AnchorOffset().anchor() == 1);
  CHECK(vl::MeasuredCallout_Placement().anchor_point() == 1);
  CHECK(vl::MeasureIconLayerResponse().status() == 1);
  CHECK(vl::DrapePointResponse().status() == 1);
  CHECK(vl::ViewportUpdate().culling_frustum() == 2);

  vl::RunTasksResponse busy;
  // Both fields are written although one holds 0 and the other its default of -1, because they
  // were set. They come out in field order, not in the order of the calls.
  busy.set_labeler_status(vl::RunTasksResponse::LABELER_BUSY);
  busy.set_next_pass_delay_ms(-1);
  // A negative int32 is written as a ten-byte varint.
  CHECK(busy.SerializeAsString() == VarintField(1, UINT64_MAX) + VarintField(2, 0));
}

TEST_CASE("closed enumerations keep values outside their range as unknown fields, after the known") {
  struct Case {
    const char* name;
    std::string out_of_range;  // the field that is not stored
    std::string known;         // a field of higher number that is
    std::function<std::string(const std::string&)> reserialise;
  };
  // Returns a function that owns its copy of the message, so one row's input cannot reach another.
  // It is mutable because parsing changes that copy.
  auto serialise = [](auto message) {
    return [message](const std::string& bytes) mutable {
      REQUIRE(message.ParseFromString(bytes));
      return message.SerializeAsString();
    };
  };
  // Each input has the rejected field first. In the row for anchor 0 the known field is 0x15,
  // field 2 as four fixed bytes, holding 1.0f; its length is spelled out because of the zero
  // bytes. Rows with an empty known part check only that the field is kept. The status -1 is sent
  // as UINT64_MAX, the ten-byte form of a negative enumeration value.
  const Case cases[] = {
      {"options identity key mode 3", VarintField(3, 3), VarintField(8, 2),
       serialise(vl::LabelerOptions())},
      {"options coordinate frame 3", VarintField(7, 3), VarintField(8, 2),
       serialise(vl::LabelerOptions())},
      {"options line-label scale mode 2", VarintField(19, 2), VarintField(22, 1),
       serialise(vl::LabelerOptions())},
      {"viewport field 6 value 3", VarintField(6, 3), VarintField(10, 1),
       serialise(vl::ViewportUpdate())},
      {"viewport scaling behaviour 2", VarintField(7, 2), VarintField(10, 1),
       serialise(vl::ViewportUpdate())},
      {"epoch resources status 3", VarintField(4, 3), BytesField(8, "x"),
       serialise(vl::EpochResources())},
      {"run-tasks status 6", VarintField(2, 6), "", serialise(vl::RunTasksResponse())},
      {"icon response status -1", VarintField(4, UINT64_MAX), "",
       serialise(vl::MeasureIconLayerResponse())},
      {"anchor offset anchor 0", VarintField(1, 0), std::string("\x15\x00\x00\x80\x3f", 5),
       serialise(vl::CalloutCandidate_AnchorOffset())},
      {"placement anchor point 10", VarintField(1, 10), BytesField(2, ""),
       serialise(vl::MeasuredCallout_Placement())},
      {"placed label visibility 5", VarintField(8, 5), VarintField(9, 1),
       serialise(vl::PlacedLabel())},
      {"placed label field 21 value 3", VarintField(21, 3), "", serialise(vl::PlacedLabel())},
      {"text box shape 9", VarintField(5, 9), VarintField(6, 1), serialise(vl::PlacedTextBox())},
      {"update field 11 value 2", VarintField(11, 2), BytesField(13, ""),
       serialise(vl::PlacedLabelUpdate())},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    CAPTURE(name);
    // Known fields are written first and the unknown ones after them, so the two halves swap: for
    // the first row 0x18 0x03 0x40 0x02 comes back as 0x40 0x02 0x18 0x03.
    CHECK(c.reserialise(c.out_of_range + c.known) == c.known + c.out_of_range);
  }

  // A packed run keeps the values in range and sets the others aside one by one.
  vl::PlacedLabel label;
  // The run holds 1, 3 and 2. 1 and 2 are stored, and 3 turns into an unpacked field 21 of its
  // own, 0xA8 0x01 0x03, so its place between the others is lost.
  REQUIRE(label.ParseFromString(BytesField(21, std::string("\x01\x03\x02", 3))));
  CHECK(label.tap_collision_groups_size() == 2);
  CHECK(label.unknown_fields() == VarintField(21, 3));
  vl::LabelerOptions options;
  REQUIRE(options.ParseFromString(VarintField(7, 3)));
  // The rejected 3 does not mark the field as set, and the getter gives the default, not the 3;
  // callers see the number only among the unknown fields.
  CHECK_FALSE(options.has_unpacker_coordinate_frame());
  CHECK(options.unpacker_coordinate_frame() == 1);
}

TEST_CASE("the label metadata extensions resolve and carry their messages") {
  struct Case {
    const KVTx_proto2::KVTx_MessageLite* extendee;
    int number;
  };
  const Case cases[] = {
      {&dive_raved_client::LabelRenderOp::default_instance(), 399787940},
      {&dive_raved_client::LabelRenderOp::default_instance(), 399787941},
      {&dive_raved_client::MapsMetadataContainer::default_instance(), 25000043},
      {&dive_raved_client::MapsMetadataContainer::default_instance(), 25000044},
      {&dive_raved_client::MapsMetadataContainer::default_instance(), 25000046},
      {&dive_raved_client::MapsMetadataContainer::default_instance(), 25000062},
  };
  for (const Case& c : cases) {
    CAPTURE(c.number);
    KVTx_proto2::internal::ExtensionInfo info;
    // Finds an extension only if its registration is linked in and has run. An unregistered number
    // would parse as an unknown field, and the typed reads below would then find nothing.
    CHECK(KVTx_proto2::internal::GeneratedExtensionFinder(c.extendee).Find(c.number, &info));
  }

  dive_raved_client::LabelRenderOp op;
  op.MutableExtension(vl::interactivity_metadata)->mutable_friend_label_metadata()->set_friend_id(4);
  op.MutableExtension(vl::callout_extra_options)->set_field_3(true);
  // Parsed into a second object, so that the values read below come from the bytes and not from
  // the memory of the first.
  dive_raved_client::LabelRenderOp parsed_op;
  REQUIRE(parsed_op.ParseFromString(op.SerializeAsString()));
  CHECK(parsed_op.GetExtension(vl::interactivity_metadata).friend_label_metadata().friend_id() == 4);
  CHECK(parsed_op.GetExtension(vl::callout_extra_options).field_3());

  using Container = dive_raved_client::MapsMetadataContainer;
  using dive_raved_client::MetadataExtensions;
  Container container;
  container.MutableExtension(MetadataExtensions::label_interactivity_metadata)->set_is_psm(true);
  // This extension is declared at namespace level, the other three inside MetadataExtensions; all
  // four go into the same container under different numbers.
  container.MutableExtension(vuvizar::cvo_feature_metadata)->set_identifier("layer-7");
  container.MutableExtension(MetadataExtensions::placed_label_logging_metadata)->set_is_selected(true);
  container.MutableExtension(MetadataExtensions::callout_extra_options)->set_field_1(2.0f);
  Container parsed;
  REQUIRE(parsed.ParseFromString(container.SerializeAsString()));
  CHECK(parsed.GetExtension(MetadataExtensions::label_interactivity_metadata).is_psm());
  CHECK(parsed.GetExtension(vuvizar::cvo_feature_metadata).identifier() == "layer-7");
  CHECK(parsed.GetExtension(MetadataExtensions::placed_label_logging_metadata).is_selected());
  CHECK(parsed.GetExtension(MetadataExtensions::callout_extra_options).field_1() == 2.0f);
}

TEST_CASE("an interactivity metadata's feature oneof frees the member it replaces") {
  vl::LabelInteractivityMetadata metadata;
  metadata.mutable_placemark_metadata()->set_promoted_places_clicked_url_string(
      std::string(64, 'u'));  // a heap string the placemark must free with itself
  // Setting another member destroys the placemark metadata first. The checks below see only that
  // it is gone; memory that was not freed would show up under a leak checker.
  metadata.set_polyline_traversal_sprite_id(37);
  CHECK(metadata.feature_case() == vl::LabelInteractivityMetadata::kPolylineTraversalSpriteId);
  CHECK_FALSE(metadata.has_placemark_metadata());
  // Field number and value are both 37: the bytes are 0xA8 0x02 for the tag and 0x25 for the
  // value.
  CHECK(metadata.SerializeAsString() == VarintField(37, 37));

  metadata.mutable_friend_label_metadata()->set_field_3(std::string(64, 'f'));
  metadata.clear_feature();
  CHECK(metadata.feature_case() == 0);
  CHECK(metadata.SerializeAsString().empty());
}

TEST_CASE("a restriction of a kind the engine keeps as bytes writes those bytes back") {
  // A small well-formed message, 0x08 0x96 0x01 0x12 0x03 and the letters of "any", 8 bytes in
  // all.
  const std::string kept = VarintField(1, 150) + BytesField(2, "any");
  for (int number : {4, 6, 7}) {
    CAPTURE(number);
    vl::Restriction restriction;
    REQUIRE(restriction.ParseFromString(BytesField(number, kept)));
    CHECK(restriction.restriction_case() == number);
    CHECK(restriction.SerializeAsString() == BytesField(number, kept));
  }

  vl::Restriction restriction;
  restriction.mutable_indoor_restriction()->add_building_levels("L1");
  // This accessor switches the oneof and frees the indoor restriction made one line earlier, so a
  // pointer kept to it would dangle.
  restriction.mutable_incident_restriction()->add_hidden_incident_ids(3);
  CHECK_FALSE(restriction.has_indoor_restriction());
  // Reading a member that is not set gives an empty default instance and does not select it.
  CHECK(restriction.indoor_restriction().building_levels_size() == 0);
  vl::RestrictionsUpdate none;
  REQUIRE(none.ParseFromString(""));
  CHECK(none.restrictions_size() == 0);
}

TEST_CASE("indoor restrictions refuse level names that are not UTF-8") {
  // Fields 1 to 4 each hold text and are tried one at a time, so a missing check on one of them is
  // not hidden by another's.
  for (int number : {1, 2, 3, 4}) {
    CAPTURE(number);
    vl::IndoorRestriction indoor;
    // 0xC3 0x89 is a complete two-byte character; 0xC9, used below, opens one too, but the letter
    // t cannot continue it.
    CHECK(indoor.ParseFromString(BytesField(number, "\xc3\x89tage")));
    // The refusal is logged under the field's name; kept off the test's standard error.
    bool refused = false;
    // The parse runs inside the capture and hands its answer out through refused. That flag starts
    // as false, so the check also fails if the function is never called.
    kvt_testing::StandardErrorOf(
        [&] { refused = !indoor.ParseFromString(BytesField(number, "\xc9tage")); });
    CHECK(refused);
  }
}

TEST_CASE("a placed label gives the same bytes in both layers, either way") {
  const std::string bytes = zrc_test::Fixture("labeler_placed_label_both_layers.bin");
  vl::PlacedLabel engine;
  REQUIRE(engine.ParseFromString(bytes));
  CHECK(engine.anchor_world_position().z() == 6.4e6);
  CHECK(engine.tap_collision_bounds_size() == 2);
  CHECK(engine.SerializeAsString() == bytes);

  std::optional<platform::foundation::Error> error;
  // Takes the engine's output, so the second class reads what the first one writes; the two have
  // to agree on field numbers and types for the bytes to match.
  auto platform = ZJRLPlacedLabel::parseFromData(engine.SerializeAsString(), &error);
  REQUIRE(platform);
  // Copied into a string because the view points into the data object, which may be gone after
  // this statement.
  const std::string platform_bytes(platform->data()->view());
  CHECK(platform_bytes == bytes);
  vl::PlacedLabel back;
  // Closes the loop in the other direction: what the platform class wrote has to be readable for
  // the engine and give the same bytes again.
  REQUIRE(back.ParseFromString(platform_bytes));
  CHECK(back.SerializeAsString() == bytes);
}

}  // namespace kvt_labeler_families_test
