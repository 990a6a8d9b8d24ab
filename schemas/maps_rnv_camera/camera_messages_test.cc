// The camera package's messages: the bytes they write (presence decides, not value), what
// parsing does with oneofs, closed enums, packed lists, strict UTF-8 and kept bytes, their
// defaults, and the name tables. Expected bytes are written out by hand.

#include "schemas/maps_rnv_camera/camera_config.schema.h"
#include "schemas/maps_rnv_camera/camera_enums.schema.h"
#include "schemas/maps_rnv_camera/camera_mode.schema.h"
#include "schemas/maps_rnv_camera/camera_state.schema.h"
#include "schemas/maps_rnv_camera/controller_api_track.schema.h"
#include "schemas/maps_rnv_camera/nav_camera_mode.schema.h"
#include "schemas/tile_wire_for_test.h"
#include "testing/standard_error.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>

namespace {

namespace cam = maps_rnv_camera;
using kvt_tile_wire_test::Field;
using kvt_tile_wire_test::Hex;
using kvt_tile_wire_test::VarintField;

// Fills a new T and gives its bytes as hex. T cannot be deduced from a lambda through
// std::function, so callers name it, and that is what lets them write `auto&` for the parameter.
template <typename T>
std::string Written(const std::function<void(T&)>& fill) {
  T message;
  fill(message);
  return Hex(message.SerializeAsString());
}

TEST_CASE("camera messages write the fields that are set, whatever their value") {
  // `written` is a function, not a string, so each message is built inside the loop, after CAPTURE
  // has named the row.
  struct Case {
    const char* name;
    std::function<std::string()> written;
    const char* hex;
  };
  const Case cases[] = {
      {"no camera mode", [] { return Written<cam::CameraModeProto>([](auto&) {}); }, ""},
      {"an empty follow member",
       [] {
         // The mode takes ownership of the new message. Being the chosen member is what makes it
         // written: tag 1A (field 3, length-delimited) and length 0.
         return Written<cam::CameraModeProto>(
             [](auto& m) { m.set_allocated_follow_camera_mode(new cam::FollowCameraModeProto); });
       },
       "1A 00"},
      {"an override duration of zero",
       [] { return Written<cam::OverrideCameraModeProto>([](auto& m) { m.set_field_2(0.0); }); },
       "11 00 00 00 00 00 00 00 00"},
      {"an override type replacing the duration",
       [] {
         // The two fields share a oneof, so setting the type removes the duration; its nine bytes
         // from the row above must not appear.
         return Written<cam::OverrideCameraModeProto>([](auto& m) {
           m.set_field_2(0.0);
           m.set_field_1(cam::OverrideCameraModeProto_Field1_FIELD1_2);
         });
       },
       "08 02"},
      {"a new screen information", [] { return Written<cam::ScreenInfoProto>([](auto&) {}); }, ""},
      {"a screen scale set to its default",
       [] { return Written<cam::ScreenInfoProto>([](auto& m) { m.set_field_1(1.0); }); },
       "09 00 00 00 00 00 00 F0 3F"},
      {"a packed fallback status",
       [] {
         // A packed list has one tag and one length for the whole run, 0A 03, and then the values
         // in the order they were added, with neither sorting nor removal of the zero.
         return Written<cam::CameraFallbackStatusProto>([](auto& m) {
           m.add_field_1(cam::CameraFallbackStatusProto_Field1_FIELD1_0);
           m.add_field_1(cam::CameraFallbackStatusProto_Field1_FIELD1_7);
           m.add_field_1(cam::CameraFallbackStatusProto_Field1_FIELD1_3);
         });
       },
       "0A 03 00 07 03"},
      {"a negative open enum as ten bytes",
       [] {
         // Enum values travel as int32 varints, so -1 is sign-extended to 64 bits. 60 is the tag
         // of field 12 (12 * 8 = 96).
         return Written<cam::MapContainerDataProto>(
             [](auto& m) { m.set_field_12(static_cast<cam::Platform>(-1)); });
       },
       "60 FF FF FF FF FF FF FF FF FF 01"},
      {"a route overview margin equal to its default",
       [] {
         // 25 is also what an unset field 3 reads as, but calling the setter marks it present, so
         // 18 19 is written all the same.
         return Written<cam::NavRouteOverviewCameraModeProto>([](auto& m) { m.set_field_3(25); });
       },
       "18 19"},
      {"an orientation key switched to overhead north-up",
       [] {
         using Key =
             cam::DriveCameraConfigMapEntryProto_DriveCameraConfigMapKey_DriveCameraOrientationKey;
         // The first member goes away together with the flag set in it. What remains is the empty
         // second member: tag 12 for field 2, length 0.
         return Written<Key>([](auto& m) {
           m.mutable_drive_oblique_bearing_up_follow()->set_field_2(true);
           m.set_allocated_drive_overhead_north_up_follow(new Key::DriveOverheadNorthUpFollow);
         });
       },
       "12 00"},
      {"a device information of 99",
       [] { return Written<cam::DeviceInformation>([](auto& m) { m.set_field_1(99); }); }, "08 63"},
      {"a navigation mode switched to a point on the route",
       [] {
         // Setting a value deep inside the follow mode does not protect it: choosing another
         // member drops it whole, leaving only tag 42 (field 8) and length 0.
         return Written<cam::NavigationCameraModeProto>([](auto& m) {
           m.mutable_follow_camera_mode()->set_field_1(
               cam::NavFollowCameraModeProto_Field1_FIELD1_1);
           m.mutable_inspect_point_on_route_camera_mode();
         });
       },
       "42 00"},
      {"an empty track", [] { return Written<cam::ControllerApiTrackProto>([](auto&) {}); }, ""},
      {"a track of two empty calls",
       [] {
         // Elements of a repeated field are written even when empty, one 0A 00 for each, so the
         // count survives a round trip.
         return Written<cam::ControllerApiTrackProto>([](auto& m) {
           m.add_field_1();
           m.add_field_1();
         });
       },
       "0A 00 0A 00"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    CHECK(c.written() == c.hex);
  }
}

TEST_CASE("defaults read without presence, and Clear restores them") {
  cam::ScreenInfoProto screen;
  CHECK(screen.field_1() == 1.0);
  CHECK(screen.field_2() == 1.0);
  screen.set_field_2(3.5);
  // Clear returns the field to its declared default of 1.0 rather than to zero, and drops its
  // presence.
  screen.Clear();
  CHECK(screen.field_2() == 1.0);
  CHECK_FALSE(screen.has_field_2());

  cam::NavRouteOverviewCameraModeProto overview;
  // Only field 1 is changed first; the other three must read their defaults whether or not they
  // were ever touched.
  overview.set_field_1(7);
  overview.Clear();
  CHECK(overview.field_1() == 100);
  CHECK(overview.field_2() == 100);
  CHECK(overview.field_3() == 25);
  CHECK(overview.field_4() == 10);
  CHECK(overview.SerializeAsString().empty());

  const cam::FnmPrototypeNavFollowCameraModeProto prototype;
  CHECK(prototype.field_2() == 500);
  CHECK(prototype.field_4() == 300);
  CHECK(prototype.field_5());
  // The value true comes from the default alone, so a caller who needs to know whether it was sent
  // has to ask has_field_5().
  CHECK_FALSE(prototype.has_field_5());
}

TEST_CASE("parsing keeps the last oneof member and sets values outside closed enums aside") {
  SUBCASE("camera mode: field 3 then field 9 leaves the arrival member") {
    cam::CameraModeProto mode;
    // Both members are on the wire. The second one seen replaces the first, so the follow mode and
    // the 2 inside it are lost, and 4A 00 is field 9 with nothing in it.
    REQUIRE(mode.ParseFromString(Field(3, VarintField(1, 2)) + Field(9, "")));
    CHECK(mode.camera_mode_case() == cam::CameraModeProto::kArrivalCameraMode);
    CHECK_FALSE(mode.has_follow_camera_mode());
    CHECK(Hex(mode.SerializeAsString()) == "4A 00");
  }
  SUBCASE("camera mode: member 7 keeps its bytes as they came") {
    // The payload mixes raw bytes with field number 900, so an exact match on writing shows that
    // nothing in it was dropped or reordered.
    const std::string kept = Field(1, "\xFF\x01") + VarintField(900, 5);
    cam::CameraModeProto mode;
    REQUIRE(mode.ParseFromString(Field(7, kept)));
    CHECK(mode.camera_mode_case() == cam::CameraModeProto::kFreeDriveOverviewCameraMode);
    CHECK(mode.SerializeAsString() == Field(7, kept));
  }
  SUBCASE("override type 3 is outside 0 to 2") {
    cam::OverrideCameraModeProto override_mode;
    // A refused number must not select the oneof member either. It lands in the unknown fields
    // with its tag, as 08 03.
    REQUIRE(override_mode.ParseFromString(VarintField(1, 3)));
    CHECK_FALSE(override_mode.has_field_1());
    CHECK(override_mode.type_or_duration_case() ==
          cam::OverrideCameraModeProto::TYPE_OR_DURATION_NOT_SET);
    CHECK(Hex(override_mode.unknown_fields()) == "08 03");
  }
  SUBCASE("a packed fallback run holding 8 keeps the others in order") {
    cam::CameraFallbackStatusProto status;
    // The explicit length 3 is needed because the run starts with a zero byte, where a plain C
    // string would end.
    REQUIRE(status.ParseFromString(Field(1, std::string("\x00\x08\x07", 3))));
    REQUIRE(status.field_1_size() == 2);
    CHECK(status.field_1(0) == cam::CameraFallbackStatusProto_Field1_FIELD1_0);
    CHECK(status.field_1(1) == cam::CameraFallbackStatusProto_Field1_FIELD1_7);
    // Only the refused element leaves the run. It is kept as an ordinary varint field, tag 08 and
    // value 8, no longer packed.
    CHECK(Hex(status.unknown_fields()) == "08 08");
  }
  SUBCASE("snapshot state 10 is taken, 11 set aside") {
    cam::CameraSnapshotProto snapshot;
    REQUIRE(snapshot.ParseFromString(VarintField(3, 10)));
    CHECK(snapshot.field_3() == cam::CameraSnapshotProto_Field3_FIELD3_10);
    // ParseFromString clears the message first, so the 10 taken just before cannot linger and make
    // has_field_3() true.
    REQUIRE(snapshot.ParseFromString(VarintField(3, 11)));
    CHECK_FALSE(snapshot.has_field_3());
    CHECK(Hex(snapshot.unknown_fields()) == "18 0B");
  }
  SUBCASE("navigation mode: field 4 is not a member and leaves the case alone") {
    cam::NavigationCameraModeProto mode;
    // Field 4 is stored as an unknown field, tag 22 and length 2, and follows the known 1A 00 on
    // writing. The case stays on the follow mode, although field 4 came later.
    REQUIRE(mode.ParseFromString(Field(3, "") + Field(4, "\x08\x01")));
    CHECK(mode.nav_camera_mode_case() == cam::NavigationCameraModeProto::kFollowCameraMode);
    CHECK(Hex(mode.SerializeAsString()) == "1A 00 22 02 08 01");
  }
  SUBCASE("orientation key: the member last on the wire wins") {
    cam::DriveCameraConfigMapEntryProto_DriveCameraConfigMapKey_DriveCameraOrientationKey key;
    // Field 2 is put before field 1 on purpose: position on the wire decides, not the higher
    // number.
    REQUIRE(key.ParseFromString(Field(2, VarintField(1, 4)) + Field(1, VarintField(1, 9))));
    CHECK(key.has_drive_oblique_bearing_up_follow());
    CHECK_FALSE(key.has_drive_overhead_north_up_follow());
    CHECK(key.drive_oblique_bearing_up_follow().field_1() == 9);
  }
  SUBCASE("open enums keep any int32") {
    cam::DeviceInformation device;
    // All 64 bits set is cut down to the int32 -1, and sign extension on writing brings back the
    // same ten bytes.
    REQUIRE(device.ParseFromString(VarintField(1, ~uint64_t{0})));
    CHECK(device.field_1() == -1);
    CHECK(Hex(device.SerializeAsString()) == "08 FF FF FF FF FF FF FF FF FF 01");
  }
  SUBCASE("a call's update type 6 and enum 6 are set aside, 7 and 5 taken") {
    cam::ControllerApiTrackProto_ApiCallProto call;
    REQUIRE(call.ParseFromString(VarintField(9, 6) + VarintField(1, 6)));
    CHECK_FALSE(call.has_field_9());
    CHECK_FALSE(call.has_field_1());
    // The refused values keep their order of arrival, field 9 (48) before field 1 (08), not the
    // order of their numbers.
    CHECK(Hex(call.unknown_fields()) == "48 06 08 06");
    REQUIRE(call.ParseFromString(VarintField(9, 7) + VarintField(1, 5)));
    CHECK(call.field_9() == cam::ARRIVAL_UPDATE);
    CHECK(call.field_1() == cam::ControllerApiTrackProto_ApiCallProto_Field1_FIELD1_5);
  }
  SUBCASE("a debug tag that is not UTF-8 fails the parse") {
    cam::CameraConfigMapValueProto value;
    // C3 A9 is a complete two-byte character. C3 alone, used below, announces a second byte that
    // never comes.
    CHECK(value.ParseFromString(Field(11, "tag \xC3\xA9")));
    // The refusal is logged; kept off the test's standard error.
    bool parsed = true;
    // `parsed` starts out true, so the check after this passes only if the lambda ran and the
    // parse was refused.
    kvt_testing::StandardErrorOf([&] { parsed = value.ParseFromString(Field(11, "tag \xC3")); });
    CHECK_FALSE(parsed);
  }
}

TEST_CASE("live trips and merged tracks keep their order") {
  cam::LiveTripsCameraModeProto trips;
  for (int segment = 0; segment < 2; ++segment) {
    auto* route = trips.add_field_1();
    // Each point carries its own position, route * 10 + point, so the 12 checked below can only be
    // point 2 of route 1.
    for (int point = 0; point < 3; ++point) route->add_field_1()->set_field_1(segment * 10 + point);
  }
  cam::LiveTripsCameraModeProto parsed;
  REQUIRE(parsed.ParseFromString(trips.SerializeAsString()));
  REQUIRE(parsed.field_1_size() == 2);
  CHECK(parsed.field_1(1).field_1(2).field_1() == 12);
  CHECK(parsed.field_1(0).field_1(1).field_1() == 1);

  cam::ControllerApiTrackProto track, more;
  track.add_field_1()->set_field_10(true);
  more.add_field_1()->set_field_1(cam::ControllerApiTrackProto_ApiCallProto_Field1_FIELD1_2);
  // Merging appends the other track's calls after those already there; it does not merge them
  // pairwise, so each call keeps only its own field.
  track.MergeFrom(more);
  REQUIRE(track.field_1_size() == 2);
  CHECK(track.field_1(0).has_field_10());
  CHECK(track.field_1(1).has_field_1());
}

TEST_CASE("camera enumerations have name tables") {
  // A number with no enumerator gives an empty name, not an error.
  CHECK(cam::KVTx_MapMode_Name(5).empty());
  CHECK(cam::KVTx_MapMode_Name(2) == "MAP_MODE_NORMAL25D");
  cam::MapMode mode = cam::UNKNOWN_MAP_MODE;
  REQUIRE(cam::MapMode_Parse("MAP_MODE_NORMAL3D", &mode));
  CHECK(mode == 3);
  // An unknown name is reported through the return value, so callers have to test it before using
  // the output.
  CHECK_FALSE(cam::MapMode_Parse("MAP_MODE_NORMAL4D", &mode));
  CHECK(cam::KVTx_DriveCameraMoment_Name(12) == "SPARSE_MANEUVER_MOMENT");
  CHECK(cam::KVTx_Platform_Name(5) == "ERNV");
  // 6 is a gap between named values, which is why a parsed update type of 6 is set aside above
  // while 7 is taken.
  CHECK(cam::GoalStateProto_UpdateType_Name(6).empty());
  CHECK(cam::GoalStateProto_UpdateType_Name(7) == "ARRIVAL_UPDATE");
  cam::GoalStateProto_UpdateType update = cam::UNSPECIFIED;
  CHECK(cam::GoalStateProto_UpdateType_Parse("VIEW_MODE_CHANGE", &update));
  CHECK(update == 5);
}

}  // namespace
