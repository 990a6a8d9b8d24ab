// The metadata that label operations carry: defaults, enumeration ranges that keep other values
// aside, bytes of types the engine does not take apart, and the name tables of the paint and
// annotation enumerations.

#include "platform_messages/test_bytes_for_test.h"
#include "schemas/dive_raved/custom_styling.schema.h"
#include "schemas/dive_raved/place_metadata.schema.h"
#include "schemas/dive_raved_client/render_op_metadata.schema.h"
#include "schemas/logging_flags/annotation_data.schema.h"
#include "schemas/maps_versatile/annotations/annotation_enums.schema.h"
#include "schemas/maps_versatile/render_op_enums.schema.h"
#include "schemas/paint_client/client_vector_metadata.schema.h"
#include "schemas/paint_protocol/feature_metadata.schema.h"
#include "schemas/paint_protocol/paint_request.schema.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_metadata_test {

using zrc_test::Bytes;
using kvt_tile_wire_test::RoundTrip;

// The field has a declared default of 2 and tracks presence separately, so a reader sees 2 in
// three states: never set, cleared, and parsed with a number the enumeration does not have. Only
// has_field_3() and the unknown bytes tell them apart.
TEST_CASE("a major event's kind reads 2 until set, and values past 2 are kept aside") {
  dive_raved::MajorEventMetadata event;
  CHECK(event.field_3() == dive_raved::MajorEventMetadata::FIELD3_2);
  CHECK_FALSE(event.has_field_3());
  CHECK(event.SerializeAsString().empty());
  // Setting the default explicitly still makes the field present, so it is written: tag 0x18 is 3
  // * 8 + 0, field 3 as a varint, followed by the value 2.
  event.set_field_3(dive_raved::MajorEventMetadata::FIELD3_2);
  CHECK(event.SerializeAsString() == Bytes({0x18, 0x02}));
  // Parsing replaces the earlier content, so the 2 set above is gone. The 3 goes to the unknown
  // fields with its tag, and the getter falls back to the default.
  REQUIRE(event.ParseFromString(Bytes({0x18, 0x03})));
  CHECK_FALSE(event.has_field_3());
  CHECK(event.field_3() == dive_raved::MajorEventMetadata::FIELD3_2);
  CHECK(event.unknown_fields() == Bytes({0x18, 0x03}));
  // Clear has to restore the declared default, not zero.
  event.Clear();
  CHECK(event.field_3() == dive_raved::MajorEventMetadata::FIELD3_2);
}

TEST_CASE("metadata keeps what it does not know and writes it back") {
  // Each row gives the bytes read and the bytes expected back. They differ where writing reorders
  // or repacks: typed fields come first in field order, and values kept aside follow them.
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string in;
    std::string out;
  };
  // Every byte has its continuation bit set, so the first varint never ends and a parser that
  // tried to read this as a message would fail. The rows using it pass only if the field is
  // carried as plain bytes.
  const std::string not_a_message = Bytes({0xFF, 0xFF, 0xFF});
  // In the feature tag row, 0xA5 0x07 is 0x25 + 7 * 128 = 933. The packed list of three bytes
  // holds 933 and 5; the 933 is written back as a packed list of two bytes, and the 5 follows as a
  // single varint under tag 0x08.
  const Case cases[] = {
      {"photo pin 4 accepted, 5 kept aside", dive_raved::CategoricalSearchMetadata::default_instance(),
       Bytes({0x28, 0x05, 0x28, 0x04}), Bytes({0x28, 0x04, 0x28, 0x05})},
      {"entrance kinds 1, 6, 2: 6 kept aside",
       dive_raved::TransitStationEntranceMetadata::default_instance(),
       Bytes({0x10, 0x01, 0x10, 0x06, 0x10, 0x02}), Bytes({0x10, 0x01, 0x10, 0x02, 0x10, 0x06})},
      {"an air quality scale of any bytes", dive_raved::AirQualityMetadata::default_instance(),
       Bytes({0x4A, 0x03}) + not_a_message, Bytes({0x4A, 0x03}) + not_a_message},
      {"a visual element's impression data", dive_raved::VisualElementMetadata::default_instance(),
       Bytes({0x3A, 0x03}) + not_a_message, Bytes({0x3A, 0x03}) + not_a_message},
      {"interactivity field 12 with 3", dive_raved_client::InteractivityMetadata::default_instance(),
       Bytes({0x60, 0x03}), Bytes({0x60, 0x03})},
      {"interactivity fields 17 and 23 of any bytes",
       dive_raved_client::InteractivityMetadata::default_instance(),
       Bytes({0xBA, 0x01, 0x01, 0xFF, 0x8A, 0x01, 0x02, 0x08, 0x80}),
       Bytes({0x8A, 0x01, 0x02, 0x08, 0x80, 0xBA, 0x01, 0x01, 0xFF})},
      {"charging ports, each kept as it came",
       dive_raved_client::ElectricVehicleChargingStationMetadata::default_instance(),
       Bytes({0x0A, 0x01, 0xFF, 0x0A, 0x00}), Bytes({0x0A, 0x01, 0xFF, 0x0A, 0x00})},
      {"an empty packed list of opening hours is not written",
       dive_raved::OnMapOpeningHours::default_instance(), Bytes({0x1A, 0x00, 0x12, 0x01, 'a'}),
       Bytes({0x12, 0x01, 'a'})},
      {"feature tags: 933 typed, 5 kept aside", dive_raved::SdkFeatureTypeInfo::default_instance(),
       Bytes({0x0A, 0x03, 0xA5, 0x07, 0x05}), Bytes({0x0A, 0x02, 0xA5, 0x07, 0x08, 0x05})},
      {"a use case of 79 kept aside, a client-side one of 79 stored",
       logs_tactile::AnnotationVizeduvionData::default_instance(), Bytes({0x08, 0x4F, 0x50, 0x4F}),
       Bytes({0x50, 0x4F, 0x08, 0x4F})},
  };
  // CAPTURE names the row in a failure message, and CHECK lets the remaining rows run after one
  // fails.
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(RoundTrip(c.type, c.in) == c.out);
  }
  // Equal bytes do not show what a reader gets, so the same input is parsed again to see that the
  // list holds one tag and that the 5 is not counted.
  dive_raved::SdkFeatureTypeInfo tags;
  REQUIRE(tags.ParseFromString(Bytes({0x0A, 0x03, 0xA5, 0x07, 0x05})));
  REQUIRE(tags.field_1_size() == 1);
  CHECK(tags.field_1(0) == dive_raved::CSFT_PARK);
}

// Both numbers of the id are required, but only once the id exists. An entrance without one is
// complete; the first mutable_feature_id() call creates the id and with it the requirement.
TEST_CASE("an entrance with a feature id is complete only with both of its numbers") {
  dive_raved::TransitStationEntranceMetadata entrance;
  CHECK(entrance.IsInitialized());
  entrance.mutable_feature_id()->set_cell_id(1);
  CHECK_FALSE(entrance.IsInitialized());
  entrance.mutable_feature_id()->set_fprint(2);
  CHECK(entrance.IsInitialized());
}

// Each bucket is its own record under field 1, four bytes long: 0x08 with the id, then 0x10 with
// the count. The second record reads as id 7 and count 2.
TEST_CASE("density restrictions list their buckets in order") {
  dive_raved_client::LabelDensityRestrictions restrictions;
  REQUIRE(restrictions.ParseFromString(
      Bytes({0x0A, 0x04, 0x08, 0x00, 0x10, 0x05, 0x0A, 0x04, 0x08, 0x07, 0x10, 0x02})));
  REQUIRE(restrictions.bucket_size() == 2);
  CHECK(restrictions.bucket(0).bucket_id() == 0);
  CHECK(restrictions.bucket(1).bucket_id() == 7);
  CHECK(restrictions.bucket(1).max_label_count() == 2);
  dive_raved_client::TransitVehicleMetadata vehicle;
  CHECK_FALSE(vehicle.has_vehicle_token());
}

// A number without a value gives an empty name, not an error, so callers must test for emptiness.
TEST_CASE("the paint and annotation enumerations name their values") {
  CHECK(dive_raved::FeatureSelector_RenderedElementType_Name(0).empty());
  CHECK(dive_raved::FeatureSelector_RenderedElementType_Name(802) == "ELEMENT_LABEL_TEXT_FILL");
  CHECK(dive_raved::PaintRequest_OutputType_Name(6).empty());
  CHECK(dive_raved::PaintRequest_OutputType_Name(9) == "OUTPUT_OGC_3D_TILES");
  // Starting from a different value makes sure that the 933 checked below was stored by the parse.
  dive_raved::CustomStyleFeatureTag tag = dive_raved::CSFT__UNSPECIFIED;
  CHECK(dive_raved::CustomStyleFeatureTag_Parse("CSFT_PARK", &tag));
  CHECK(tag == 933);
  CHECK(dive_raved::CustomStylerDescription_VisibilityOption_State_Name(3) == "SIMPLIFIED");

  namespace ann = maps_versatile::annotations;
  CHECK(ann::UseCase_Name(13).empty());
  ann::UseCase use_case = ann::USE_CASE_UNKNOWN;
  CHECK(ann::UseCase_Parse("USE_CASE_GAS_PRICE", &use_case));
  CHECK(use_case == 1);
  // Names match by exact case. A failed parse leaves the output variable as it was, which the
  // unchanged 1 on the next line shows.
  CHECK_FALSE(ann::UseCase_Parse("use_case_gas_price", &use_case));
  CHECK(use_case == 1);
  CHECK(ann::UseCase_Name(55) == "USE_CASE_OMNIMAPS_BACKGROUD_MAP_POIS");
  CHECK(ann::SubtitleStyleTag_Name(40).empty());
  CHECK(maps_versatile::VectorRenderOpProto_ZGradeConstants_Name(10) == "VSTORE_Z_GRADE_DELTA");
  CHECK(maps_versatile::VectorRenderOpProto_ZGradeConstants_Name(0).empty());
  CHECK(maps_versatile::ExperimentalRenderOpTriggerId_Name(94274864) ==
        "GREENERY_EXPERIMENT_TRIGGER");
}

}  // namespace kvt_metadata_test
