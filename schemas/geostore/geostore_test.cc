// The geographic store's points, polylines, restrictions and field metadata: required fields,
// defaults of enumerations, values kept aside, the high field number of metadata, and the name
// tables of its value sets.

#include "platform_messages/test_bytes_for_test.h"
#include "schemas/geostore/geostore_enums.schema.h"
#include "schemas/geostore/geostore_features.schema.h"
#include "schemas/paint_protocol/feature_id.schema.h"
#include "schemas/paint_protocol/point.schema.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <string>

namespace kvt_geostore_test {

using zrc_test::Bytes;
using kvt_tile_wire_test::RoundTrip;

// Feeds hand-written wire bytes to the geostore messages and compares what they hold and what they
// write back. Tables carry a default instance of each message type, so one loop can run the same
// steps over unrelated types. Bytes that a message cannot place in a declared field must still
// come out again, after the known fields. The last case leaves the wire aside and looks up
// enumeration names and numbers.
TEST_CASE("a point or feature id missing a required field fails a complete parse only") {
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string bytes;
  };
  const Case cases[] = {
      {"a point without lng_e7", geostore::PointProto::default_instance(),
       Bytes({0x0D, 0x01, 0x00, 0x00, 0x00})},
      {"a polyline vertex without lng_e7", geostore::PolyLineProto::default_instance(),
       Bytes({0x0A, 0x05, 0x0D, 0x01, 0x00, 0x00, 0x00})},
      {"a feature id without fprint", geostore::KVTx_FeatureIdProto::default_instance(),
       Bytes({0x09, 1, 0, 0, 0, 0, 0, 0, 0})},
      {"a restriction's subpath without fprint", geostore::RestrictionProto::default_instance(),
       Bytes({0x0A, 0x09, 0x09, 1, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // The default instance serves only as a factory. With no arena given, the new message is on
    // the heap and belongs to this loop, which deletes it at the end of the pass.
    KVTx_proto2::KVTx_MessageLite* message = c.type.New(nullptr);
    CHECK_FALSE(message->ParseFromString(c.bytes));
    // The partial parse clears the message before reading, so nothing from the refused parse above
    // is left to be counted twice.
    REQUIRE(message->ParsePartialFromString(c.bytes));
    // The check reaches into nested messages: the polyline fails only because of the vertex inside
    // it.
    CHECK_FALSE(message->IsInitialized());
    std::string written;
    // The partial form of writing is used because the message still lacks a required field.
    CHECK(message->SerializePartialToString(&written));
    CHECK(written == c.bytes);
    delete message;
  }
}

TEST_CASE("a point reads its coordinates as signed and writes metadata last, under A2 1F") {
  geostore::PointProto point;
  REQUIRE(point.ParseFromString(
      Bytes({0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0x15, 0x02, 0x00, 0x00, 0x00})));
  // Four FF bytes in a fixed 32-bit field are -1 when read as signed and 4294967295 when not, so
  // the comparison is made on int32_t.
  CHECK(static_cast<int32_t>(point.lat_e7()) == -1);
  CHECK(static_cast<int32_t>(point.lng_e7()) == 2);
  // Calling the mutable accessor is enough to make an empty submessage present, so each one is
  // written as a tag and a zero length. Output follows field numbers, not call order: 7A is field
  // 15, and A2 1F is 34 + 31 * 128 = 4002, which is field 500 with wire type 2.
  point.mutable_metadata();
  point.mutable_temporary_data();
  CHECK(point.SerializeAsString() == Bytes({0x0D, 0xFF, 0xFF, 0xFF, 0xFF, 0x15, 0x02, 0x00, 0x00,
                                            0x00, 0x7A, 0x00, 0xA2, 0x1F, 0x00}));
  point.clear_metadata();
  point.clear_temporary_data();
  // What remains is two fixed 32-bit fields of one tag byte and four value bytes each.
  CHECK(point.SerializeAsString().size() == 10);
}

TEST_CASE("restriction and source defaults read until set and write nothing") {
  geostore::RestrictionProto restriction;
  CHECK(restriction.field_2() == geostore::RestrictionProto::RESTRICTION_TRAVEL_RESTRICTED);
  CHECK(restriction.field_2() == 17);
  // Presence decides what is written, so a field that merely reads as its default adds no bytes.
  CHECK(restriction.SerializeAsString().empty());
  geostore::InternalSourceSummaryProto source;
  CHECK(source.field_1() == geostore::DataSourceProvider::PROVIDER_UNKNOWN);
  CHECK(source.field_1() == 4369);
  CHECK(source.SerializeAsString().empty());
}

TEST_CASE("restriction and source fields keep values outside their sets aside, in order") {
  struct Case {
    const char* what;
    const KVTx_proto2::KVTx_MessageLite& type;
    std::string in;
    std::string out;
  };
  // Known values are written first and the ones kept aside after them. In 18 14 18 11, field 3
  // holds 20 and then 17; 20 is not in the set, so the output is 18 11 18 14. The varint 9C 22 is
  // 28 + 34 * 128 = 4380.
  const Case cases[] = {
      {"three travel categories, one tag each", geostore::RestrictionProto::default_instance(),
       Bytes({0x18, 0x11, 0x18, 0x12, 0x18, 0x13}), Bytes({0x18, 0x11, 0x18, 0x12, 0x18, 0x13})},
      {"travel category 20 is kept aside", geostore::RestrictionProto::default_instance(),
       Bytes({0x18, 0x14, 0x18, 0x11}), Bytes({0x18, 0x11, 0x18, 0x14})},
      {"style 4 is past the range", geostore::RestrictionProto::default_instance(),
       Bytes({0x20, 0x04, 0x20, 0x03}), Bytes({0x20, 0x03, 0x20, 0x04})},
      {"scope 2 is past the range", geostore::RestrictionProto::default_instance(),
       Bytes({0x40, 0x02}), Bytes({0x40, 0x02})},
      {"field 11 takes 0 to 4", geostore::RestrictionProto::default_instance(),
       Bytes({0x58, 0x04, 0x58, 0x05}), Bytes({0x58, 0x04, 0x58, 0x05})},
      {"provider 4380 is no value", geostore::InternalSourceSummaryProto::default_instance(),
       Bytes({0x08, 0x9C, 0x22}), Bytes({0x08, 0x9C, 0x22})},
      {"vehicle filter and travel pattern bytes are kept",
       geostore::RestrictionProto::default_instance(),
       Bytes({0x52, 0x02, 0xFF, 0xFF, 0x72, 0x01, 0x80}),
       Bytes({0x52, 0x02, 0xFF, 0xFF, 0x72, 0x01, 0x80})},
      {"schedule components are kept", geostore::TimeScheduleProto::default_instance(),
       Bytes({0x0A, 0x01, 0xFF}), Bytes({0x0A, 0x01, 0xFF})},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    CHECK(RoundTrip(c.type, c.in) == c.out);
  }
  geostore::InternalSourceSummaryProto source;
  REQUIRE(source.ParseFromString(Bytes({0x08, 0x9C, 0x22})));
  // The bytes survive the round trip, but the field itself counts as unset and reads its default.
  CHECK_FALSE(source.has_field_1());
  CHECK(source.field_1() == geostore::DataSourceProvider::PROVIDER_UNKNOWN);
  geostore::RestrictionProto restriction;
  REQUIRE(restriction.ParseFromString(Bytes({0x18, 0x14, 0x18, 0x11})));
  // Only 17 is counted; the 20 that was kept aside is not an element of the repeated field.
  CHECK(restriction.field_3_size() == 1);
}

TEST_CASE("geostore name tables") {
  CHECK(geostore::FeatureProto_TypeCategory_Name(274) == "TYPE_HIGHWAY");
  // A number without a name gives an empty string, not an error.
  CHECK(geostore::FeatureProto_TypeCategory_Name(13).empty());
  CHECK(geostore::FeatureProto_TypeCategory_Name(0xA701) == "TYPE_CAVE");
  CHECK(geostore::FeatureProto_TypeCategory_Name(255) == "TYPE_UNKNOWN");
  geostore::RestrictionProto_TravelCategory travel = geostore::RestrictionProto::TRAVEL_ANY;
  REQUIRE(geostore::RestrictionProto_TravelCategory_Parse("TRAVEL_TRUCK", &travel));
  CHECK(travel == 277);
  CHECK_FALSE(geostore::RestrictionProto_TravelCategory_Parse("travel_truck", &travel));
  // Matching is case-sensitive, and a failed parse leaves the output as it was, so the 277 from
  // the earlier success is still there.
  CHECK(travel == 277);
  CHECK(geostore::DataSourceProvider_Provider_Name(4369) == "PROVIDER_UNKNOWN");
  CHECK(geostore::DataSourceProvider_Provider_Name(70001) == "PROVIDER_INTERNAL_70001");
  CHECK(geostore::DataSourceProvider_Provider_Name(70015).empty());
  // Zero is not a listed category here; the unknown endpoint is 17, so a zeroed number has no
  // name.
  CHECK(geostore::SegmentProto_EndpointCategory_Name(0).empty());
  CHECK(geostore::SegmentProto_EndpointCategory_Name(17) == "ENDPOINT_UNKNOWN");
  CHECK(geostore::AccidentProneSpotProto_SourceAuthority_Name(1) ==
        "SOURCE_AUTHORITY_CHANDIAGARH_TRAFFIC_POLICE");
}

}  // namespace kvt_geostore_test
