#include "messages/fuzz/parse_check.h"

#include "messages/arena.h"
#include "messages/descriptor.schema.h"
#include "messages/full/unknown_field_set.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/message_lite.h"
#include "messages/test_wire_generator_for_test.h"
#include "messages/testdata/all_kinds.schema.h"
#include "messages/testdata/all_kinds3.schema.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/lazy_compact.schema.h"
#include "messages/testdata/lazy_compact3.schema.h"
#include "messages/testdata/proto2_kinds.schema.h"
#include "messages/testdata/proto2_maps_extensions.schema.h"
#include "messages/testdata/proto3_kinds.schema.h"
#include "schemas/dive_raved_client/label_render_op_extensions.schema.h"
#include "schemas/dive_raved_client/metadata_extensions.schema.h"
#include "schemas/geostore/geostore_features.schema.h"
#include "schemas/logging_flags/visual_element_lite.schema.h"
#include "schemas/logs/duration_report.schema.h"
#include "schemas/logs_rnv/navigation/path_update_event.schema.h"
#include "schemas/maps_rnv_camera/camera_mode.schema.h"
#include "schemas/maps_rnv_camera/controller_api_track.schema.h"
#include "schemas/maps_rnv_camera/nav_camera_mode.schema.h"
#include "schemas/maps_rnv_guidance/trip.schema.h"
#include "schemas/maps_tactile/shared/directions/recommended_filtering_results.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_protocol/indoor.schema.h"
#include "schemas/paint_protocol/spotlight_metadata.schema.h"
#include "schemas/paint_protocol/tile_coordinate.schema.h"
#include "schemas/pathfinder/routile.schema.h"
#include "schemas/pathfinder/snaptile.schema.h"
#include "schemas/tactile_directions/directions/directions_common.schema.h"
#include "schemas/tactile_directions/directions/directions_polyline.schema.h"
#include "schemas/tactile_directions/directions/directions_result_common.schema.h"
#include "schemas/tactile_directions/directions/directions_step.schema.h"
#include "schemas/tactile_directions/directions/traffic.schema.h"
#include "schemas/tactile_directions/directions/waypoint_result.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "schemas/vuvizar/labeler/placed_label.schema.h"

#include <cstdio>
#include <string_view>

namespace kvt_fuzz {

namespace {

using KVTx_proto2::Arena;
using KVTx_proto2::KVTx_MessageLite;
using KVTx_proto2::internal::TcParseTableBase;

struct Type {
  const KVTx_MessageLite* prototype;
  const TcParseTableBase* fast;
  const TcParseTableBase* mini;
};

template <typename T>
Type TypeOf() {
  return {&T::default_instance(), &T::_table_.header, &T::_mini_table_.header};
}

// Classes of the kit's schemas have one table: only the fast path runs for them.
template <typename T>
Type SchemaTypeOf() {
  return {&T::default_instance(), &T::_table_.header, nullptr};
}

// Selectors from 100 up pick a class of the vector tile schema, with its registered
// extensions; below 100 the test schemas' classes keep the meaning saved inputs gave them.
constexpr size_t kFirstTileSchemaSelector = 100;
// The 28 selectors from 100 up reach only the first 28 schema classes: this one takes the
// schema class from the next byte, so every class of the table is reached. No saved input used
// it for the test schemas' class it picked before.
constexpr size_t kSchemaClassByNextByte = 99;

const Type& TileSchemaTypeAt(size_t index) {
  static const Type kTypes[] = {
      SchemaTypeOf<dive_raved_client::LabelRenderOpGroup>(),
      SchemaTypeOf<dive_raved_client::CommonStyleData>(),
      SchemaTypeOf<dive_raved_client::MultiZoomStyle>(),
      SchemaTypeOf<dive_raved_client::CompactMultiZoomStyle>(),
      SchemaTypeOf<dive_raved_client::MapsMetadataContainer>(),
      SchemaTypeOf<dive_raved_client::RenderOpAnnotationGroup>(),
      SchemaTypeOf<dive_raved_client::LabelingHint>(),
      // Place and feature messages that no extension of the container reaches.
      SchemaTypeOf<maps_util::TileCoordinateProto>(),
      SchemaTypeOf<maps::indoor::IndoorLevelProto>(),
      SchemaTypeOf<logs::VisualElementLiteProto>(),
      SchemaTypeOf<maps_tactile::directions::RenderableComponent>(),
      SchemaTypeOf<maps_tactile::directions::KVTx_CompactPolyline>(),
      SchemaTypeOf<maps_tactile::directions::Distance>(),
      SchemaTypeOf<maps_spotlight::LoggingMetadata>(),
      // Place, feature and logging messages that arrive in server data or logs.
      SchemaTypeOf<geostore::PolygonProto>(),
      SchemaTypeOf<geostore::RestrictionProto>(),
      SchemaTypeOf<logs::proto::vr::augmo::vizeduv::DurationReport>(),
      SchemaTypeOf<logs_rnv::navigation::PathUpdateEvent>(),
      SchemaTypeOf<maps_tactile::shared::directions::KVTx_RecommendedFilteringResults>(),
      // Directions steps (with their summaries), traffic and waypoint results.
      SchemaTypeOf<maps_tactile::directions::Step>(),
      SchemaTypeOf<maps_tactile::directions::KVTx_TrafficData>(),
      SchemaTypeOf<maps_tactile::directions::WaypointResult>(),
      // Directions requests and notices from the service.
      SchemaTypeOf<maps_tactile::directions::WaypointQuery>(),
      SchemaTypeOf<maps_tactile::directions::DrivingOptions>(),
      SchemaTypeOf<maps_tactile::directions::Notice>(),
      // The labeler's inputs, requests and answers, results, options and restrictions.
      SchemaTypeOf<vuvizar::labeler::ViewportUpdate>(),
      SchemaTypeOf<vuvizar::labeler::StyleUpdate>(),
      SchemaTypeOf<vuvizar::labeler::EpochUpdate>(),
      SchemaTypeOf<vuvizar::labeler::SelectedLabel>(),
      SchemaTypeOf<vuvizar::labeler::HoveredLabel>(),
      SchemaTypeOf<vuvizar::labeler::CalloutCandidate>(),
      SchemaTypeOf<vuvizar::labeler::MeasureTextRequests>(),
      SchemaTypeOf<vuvizar::labeler::MeasureTextResponse>(),
      SchemaTypeOf<vuvizar::labeler::MeasureIconLayerRequests>(),
      SchemaTypeOf<vuvizar::labeler::MeasureIconLayerResponse>(),
      SchemaTypeOf<vuvizar::labeler::DrapePointRequest>(),
      SchemaTypeOf<vuvizar::labeler::DrapePointResponse>(),
      SchemaTypeOf<vuvizar::labeler::StyleTableRequest>(),
      SchemaTypeOf<vuvizar::labeler::EpochResourcesRequest>(),
      SchemaTypeOf<vuvizar::labeler::EpochResourcesResponse>(),
      SchemaTypeOf<vuvizar::labeler::RunTasksResponse>(),
      SchemaTypeOf<vuvizar::labeler::PlacedLabelUpdate>(),
      SchemaTypeOf<vuvizar::labeler::MeasuredCalloutUpdate>(),
      SchemaTypeOf<vuvizar::labeler::LabelerOptions>(),
      SchemaTypeOf<vuvizar::labeler::RestrictionsUpdate>(),
      // Routing and snapping tiles of the offline routing data.
      SchemaTypeOf<pathfinder::Routile>(),
      SchemaTypeOf<pathfinder::RoutilesForCell>(),
      SchemaTypeOf<pathfinder::Snaptile>(),
      // Navigation camera modes, trips and the controller call track.
      SchemaTypeOf<maps_rnv_camera::CameraModeProto>(),
      SchemaTypeOf<maps_rnv_camera::NavigationCameraModeProto>(),
      SchemaTypeOf<maps_rnv_guidance::TripProto>(),
      SchemaTypeOf<maps_rnv_camera::ControllerApiTrackProto>(),
      // File records that descriptor databases and pools take from outside.
      SchemaTypeOf<KVTx_proto2::FileDescriptorProto>(),
      // Full classes: unknown fields go to unknown-field sets.
      SchemaTypeOf<kvt::fulltest::Kinds>(),
      SchemaTypeOf<kvt::fulltest::Pair>(),
  };
  return kTypes[index % std::size(kTypes)];
}

// The order is the meaning of the first input byte: keep it, so that saved inputs stay valid.
const Type& TypeAt(size_t index) {
  namespace gen = kvt::schematest::gen;
  static const Type kTypes[] = {
      TypeOf<kvt::schematest::Scalars>(),
      TypeOf<kvt::schematest::Repeated>(),
      TypeOf<kvt::schematest::Plain>(),
      TypeOf<gen::Singular>(),
      TypeOf<gen::RepeatedUnpackedShort>(),
      TypeOf<gen::RepeatedPackedShort>(),
      TypeOf<gen::Mixed>(),
      TypeOf<gen::Chain>(),
      TypeOf<kvt::schematest::gen3::Implicit>(),
      // Maps, extensions and message sets.
      TypeOf<kvt::schematest::Nested>(),
      TypeOf<kvt::schematest::Extendable>(),
      TypeOf<kvt::schematest::Container>(),
      TypeOf<kvt::schematest::three::Implicit>(),
      // Strings inlined, in cords and in pieces.
      TypeOf<gen::Stored>(),
      TypeOf<kvt::schematest::gen3::Stored3>(),
      TypeOf<gen::Ranged>(),
      // Lazily parsed message fields and compact strings.
      TypeOf<kvt::schematest::lazy::Holder>(),
      TypeOf<kvt::schematest::lazy::Leaf>(),
      TypeOf<kvt::schematest::lazy3::Holder3>(),
  };
  return kTypes[index % std::size(kTypes)];
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "parse check failed: %s\n", what);
  __builtin_trap();
}

struct Parsed {
  bool ok;
  std::string bytes;
  bool initialized = false;
};

// Map entries come in table order, which differs between two equal maps: compare the
// deterministic form, with entries sorted by key.
std::string SerializeDeterministic(const KVTx_MessageLite& msg) {
  std::string out;
  {
    KVTx_proto2::io::StringOutputStream stream(&out);
    KVTx_proto2::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    msg.SerializePartialToCodedStream(&coded);
  }
  return out;
}

// `block_size` 0 parses flat input, else a stream of blocks of that size.
Parsed Parse(const Type& type, std::string_view wire, const TcParseTableBase* table, Arena* arena,
             int block_size = 0) {
  KVTx_MessageLite* const msg = type.prototype->New(arena);
  const bool ok = block_size == 0 ? kvt_test::ParseWithTable(msg, wire, table)
                                  : kvt_test::ParseWithTable(msg, wire, block_size, table);
  Parsed out{ok, ""};
  if (out.ok) {
    out.bytes = SerializeDeterministic(*msg);
    out.initialized = msg->IsInitialized();
  }
  if (arena == nullptr) delete msg;
  return out;
}

// The wire bytes as unknown fields: on the heap and on an arena alike, and what a parsed set
// writes parses back and writes the same again (over-long varints come out short, so the first
// writing may differ from the input). Returns whether the set parsed.
bool CheckUnknownFieldSet(std::string_view wire) {
  KVTx_proto2::UnknownFieldSet heap;
  const bool ok = heap.ParseFromString(wire);
  Arena arena;
  KVTx_proto2::UnknownFieldSet on_arena(&arena);
  if (on_arena.ParseFromString(wire) != ok) Fail("unknown-field sets on arena and heap disagree");
  if (!ok) return false;
  std::string written, on_arena_written, again_written;
  heap.SerializeToString(&written);
  on_arena.SerializeToString(&on_arena_written);
  if (written != on_arena_written) Fail("unknown-field sets on arena and heap differ");
  KVTx_proto2::UnknownFieldSet again;
  if (!again.ParseFromString(written)) Fail("written unknown fields do not parse");
  again.SerializeToString(&again_written);
  if (again_written != written) Fail("written unknown fields parse into other records");
  return true;
}

}  // namespace

std::string CheckParseInput(const uint8_t* data, size_t size) {
  if (size == 0) return "empty";
  const size_t selector = data[0] & 0x7F;
  size_t header = 1;
  const Type* picked;
  if (selector == kSchemaClassByNextByte) {
    if (size < 2) return "empty";
    picked = &TileSchemaTypeAt(data[1]);
    header = 2;
  } else {
    picked = selector >= kFirstTileSchemaSelector
                 ? &TileSchemaTypeAt(selector - kFirstTileSchemaSelector)
                 : &TypeAt(selector);
  }
  const Type& type = *picked;
  const bool on_arena = (data[0] & 0x80) != 0;
  const std::string_view wire(reinterpret_cast<const char*>(data + header), size - header);

  Arena arena;
  Arena* const target = on_arena ? &arena : nullptr;
  const Parsed fast = Parse(type, wire, type.fast, target);
  if (type.mini != nullptr) {
    const Parsed mini = Parse(type, wire, type.mini, target);
    if (fast.ok != mini.ok) Fail("the fast and the mini-parse paths disagree on success");
    if (fast.bytes != mini.bytes) {
      Fail("the fast and the mini-parse paths parsed different messages");
    }
  }
  // Blocks of 7 bytes put field ends in every place relative to a buffer's end and its slop.
  const Parsed chunked = Parse(type, wire, type.fast, target, 7);
  if (chunked.ok != fast.ok) Fail("flat and chunked input disagree on success");
  if (chunked.bytes != fast.bytes) Fail("flat and chunked input parsed different messages");
  if (fast.ok) {
    const Parsed again = Parse(type, fast.bytes, type.fast, nullptr);
    if (!again.ok) Fail("serialised bytes do not parse");
    if (again.bytes != fast.bytes) Fail("serialised bytes parse into another message");
  }
  if (fast.ok && on_arena) {
    const Parsed heap = Parse(type, wire, type.fast, nullptr);
    if (heap.bytes != fast.bytes) Fail("arena and heap parses differ");
  }
  // The entry point with its required-field check succeeds exactly when the parse does and
  // leaves an initialised message.
  KVTx_MessageLite* const msg = type.prototype->New(nullptr);
  const bool complete = msg->ParseFromString(wire);
  delete msg;
  if (complete != (fast.ok && fast.initialized)) {
    Fail("the entry point's verdict differs from the parse and the initialisation check");
  }
  const bool unknown_ok = CheckUnknownFieldSet(wire);
  return std::string(type.prototype->GetTypeName()) + (fast.ok ? " parsed" : " rejected") +
         (unknown_ok ? ", unknown fields parsed" : ", unknown fields rejected");
}

}  // namespace kvt_fuzz
