// Road attributes both tile kinds carry: speed limits and conditions, safety cameras and the
// other small records, names with their one required field, maneuver attributes with their
// extension set, and the packed tables. Expected bytes come from testdata/make_fixtures.py.

#include "messages/arena.h"
#include "messages/parse_context.h"
#include "messages/weak_repeated_ptr_field.h"
#include "schemas/pathfinder/road_attributes.schema.h"
#include "schemas/pathfinder/wire_cases_for_test.h"

#include <doctest/doctest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using pathfinder_test::Bytes;
using pathfinder_test::Hex;
using pathfinder_test::Wire;

// Presence, not value, decides what is written. Field 10 of the maneuver attributes defaults to 3,
// yet setting it to 3 still produces the bytes 50 03. Each row builds one message and compares its
// bytes with the stored fixture of the same name.
TEST_CASE("road attribute messages write present fields, defaults included, in number order") {
  using pathfinder::ManeuverAttributes;
  // The build step is a function, not a finished string, so it runs inside the loop after the
  // fixture name is captured and a failure in it is reported with that name.
  struct Case {
    const char* fixture;
    std::function<std::string()> build;
  };
  const Case cases[] = {
      {"time_point_field_8",
       [] { return Bytes<pathfinder::TimePoint>([](auto& m) { m.set_field_8(1); }); }},
      {"time_point_field_1_zero",
       [] { return Bytes<pathfinder::TimePoint>([](auto& m) { m.set_field_1(0); }); }},
      {"speed_limit_source_from_sign",
       [] {
         return Bytes<pathfinder::SpeedLimit>(
             [](auto& m) { m.set_source_type(pathfinder::SpeedLimit::IMPLICIT_FROM_SIGN); });
       }},
      {"speed_limit_category_statutory",
       [] {
         return Bytes<pathfinder::SpeedLimit>(
             [](auto& m) { m.set_category(pathfinder::SpeedLimit::STATUTORY); });
       }},
      {"condition_field_2_minus_1",
       [] { return Bytes<pathfinder::Condition>([](auto& m) { m.set_field_2(-1); }); }},
      {"speed_limit_cluster_component",
       [] {
         // Neither the cluster nor its component has a field set, but adding an element is enough
         // for it to be written, as a tag with a length.
         return Bytes<pathfinder::SpeedLimit>(
             [](auto& m) { m.add_condition_cluster()->add_condition_component(); });
       }},
      {"safety_camera_fixed_empty",
       [] {
         // Calling the mutable accessor selects the oneof member even though nothing is stored in
         // it, so an empty camera is still written.
         return Bytes<pathfinder::SafetyCamera>([](auto& m) { m.mutable_fixed_safety_camera(); });
       }},
      {"safety_camera_zone_2",
       [] {
         return Bytes<pathfinder::SafetyCamera>([](auto& m) {
           m.mutable_zone_safety_camera()->set_field_1(pathfinder::ZoneSafetyCamera::FIELD1_2);
         });
       }},
      {"safety_camera_fixed_1_100",
       [] {
         return Bytes<pathfinder::SafetyCamera>([](auto& m) {
           m.mutable_fixed_safety_camera()->set_field_1(pathfinder::FixedSafetyCamera::FIELD1_1);
           // The second mutable call returns the sub-message the first one created, so both fields
           // end up in the same camera.
           m.mutable_fixed_safety_camera()->set_field_2(100);
         });
       }},
      {"slope_300_minus_1",
       [] {
         return Bytes<pathfinder::Slope>([](auto& m) {
           m.set_field_1(300);
           m.set_field_2(-1);
         });
       }},
      {"slope_64", [] { return Bytes<pathfinder::Slope>([](auto& m) { m.set_field_2(64); }); }},
      {"positioned_sign_field_2_minus_1",
       [] { return Bytes<pathfinder::PositionedSign>([](auto& m) { m.set_field_2(-1); }); }},
      {"upcoming_object_buffer_minus_1",
       [] { return Bytes<pathfinder::UpcomingObjectBuffer>([](auto& m) { m.set_field_1(-1); }); }},
      {"built_up_area_false",
       [] { return Bytes<pathfinder::BuiltUpArea>([](auto& m) { m.set_field_1(false); }); }},
      {"pdata_name_a",
       [] { return Bytes<pathfinder::PDataName>([](auto& m) { m.set_field_1("A"); }); }},
      {"pdata_name_a_en",
       [] {
         return Bytes<pathfinder::PDataName>([](auto& m) {
           m.set_field_1("A");
           m.set_language("en");
         });
       }},
      {"pdata_sign_a",
       [] {
         // The name inside the sign gets its required text; without it the sign would not count as
         // initialised.
         return Bytes<pathfinder::PDataSign>([](auto& m) { m.add_name()->set_field_1("A"); });
       }},
      {"pdata_toll_minus_2",
       [] {
         // A negative enum value is sign-extended to 64 bits on the wire, so it takes a ten-byte
         // varint.
         return Bytes<pathfinder::PDataToll>(
             [](auto& m) { m.set_field_1(pathfinder::PDataToll::FIELD1_MINUS_2); });
       }},
      {"border_location_field_3",
       [] { return Bytes<pathfinder::BorderLocationName>([](auto& m) { m.set_field_3(1); }); }},
      {"maneuver_pedestrian_walkway",
       [] {
         return Bytes<ManeuverAttributes>(
             [](auto& m) { m.set_maneuver_type(ManeuverAttributes::MANEUVER_PEDESTRIAN_WALKWAY); });
       }},
      {"maneuver_field_20",
       [] { return Bytes<ManeuverAttributes>([](auto& m) { m.set_field_20(true); }); }},
      {"maneuver_field_16",
       [] { return Bytes<ManeuverAttributes>([](auto& m) { m.set_field_16(1.0); }); }},
      {"maneuver_field_10",
       [] { return Bytes<ManeuverAttributes>([](auto& m) { m.set_field_10(3); }); }},
      {"segment_experiment_1_2_300",
       [] {
         return Bytes<pathfinder::SegmentExperiment>([](auto& m) {
           // The list is packed: its elements share one tag and one length instead of carrying a
           // tag each.
           for (const int v : {1, 2, 300}) m.add_field_1(v);
         });
       }},
      {"segment_launch_config_7_5",
       [] {
         return Bytes<pathfinder::SegmentLaunchConfig>([](auto& m) {
           m.set_field_1(7);
           m.add_field_4(5);
         });
       }},
      {"segment_launch_config_minus_1",
       [] { return Bytes<pathfinder::SegmentLaunchConfig>([](auto& m) { m.add_field_4(-1); }); }},
      {"lane_boundary_marks_0_3",
       [] {
         return Bytes<pathfinder::LaneBoundaryMarks>([](auto& m) {
           // A zero in a repeated field is an element like the others and must be written, or the
           // list would come back shorter.
           m.add_field_1(0);
           m.add_field_1(3);
         });
       }},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    const std::string written = c.build();
    // The bytes are captured as hex because the raw string is mostly unprintable in a failure
    // message.
    CAPTURE(Hex(written));
    CHECK(written == Wire()[c.fixture]);
  }
  // An empty packed list writes nothing, not even a tag with length zero.
  CHECK(pathfinder::SegmentExperiment().SerializeAsString().empty());
}

// A number the enum does not define must not reach the field, because code switching over the enum
// would meet a value it has no case for. It is kept with the unknown fields instead, so a program
// that reads and rewrites the message does not lose it.
TEST_CASE("values outside a closed enum's set or range stay absent and are written back") {
  struct Case {
    const char* fixture;
    std::function<bool(const std::string&, std::string*)>
        parse;  // true when the field stayed absent
  };
  // Turns a message and a presence test into one parse function, so rows of different message
  // types fit the same table. Both are captured by value, and the lambda is mutable because
  // parsing changes its own copy of the message.
  const auto absent = [](auto msg, auto has) {
    return [msg, has](const std::string& in, std::string* out) mutable {
      REQUIRE(msg.ParseFromString(in));
      *out = msg.SerializeAsString();
      // True means the field is not present after the parse; the output string has been filled by
      // then.
      return !has(msg);
    };
  };
  using pathfinder::ManeuverAttributes;
  const auto maneuver_type = [](const ManeuverAttributes& m) { return m.has_maneuver_type(); };
  const Case cases[] = {
      {"speed_limit_source_3",
       absent(pathfinder::SpeedLimit(), [](const auto& m) { return m.has_source_type(); })},
      {"speed_limit_category_2",
       absent(pathfinder::SpeedLimit(), [](const auto& m) { return m.has_category(); })},
      {"zone_safety_camera_3",
       absent(pathfinder::ZoneSafetyCamera(), [](const auto& m) { return m.has_field_1(); })},
      {"pdata_toll_2",
       absent(pathfinder::PDataToll(), [](const auto& m) { return m.has_field_1(); })},
      {"maneuver_type_1", absent(ManeuverAttributes(), maneuver_type)},
      {"maneuver_type_2", absent(ManeuverAttributes(), maneuver_type)},
      {"maneuver_turn_type_7",
       absent(ManeuverAttributes(), [](const auto& m) { return m.has_turn_type(); })},
      {"maneuver_field_4_4",
       absent(ManeuverAttributes(), [](const auto& m) { return m.has_field_4(); })},
      {"maneuver_field_4_0",
       absent(ManeuverAttributes(), [](const auto& m) { return m.has_field_4(); })},
  };
  for (const Case& c : cases) {
    CAPTURE(c.fixture);
    const std::string& in = Wire()[c.fixture];
    std::string out;
    CHECK(c.parse(in, &out));
    // This must follow the parse call above, which fills the output. Equal bytes together with an
    // absent field show that the rejected value was carried along as unknown data.
    CHECK(Hex(out) == Hex(in));
  }

  // Values inside the range are stored.
  ManeuverAttributes maneuver;
  // The counterpart of the rows for 4 and 0 on the same field: a defined value is stored and
  // readable as its enumerator.
  REQUIRE(maneuver.ParseFromString(Wire()["maneuver_field_4_2"]));
  CHECK(maneuver.field_4() == ManeuverAttributes::SIDE_RIGHT);
  pathfinder::PDataName name;
  REQUIRE(name.ParseFromString(Wire()["pdata_name_field_9_4"]));
  CHECK(name.field_9() == pathfinder::PDataName::FIELD9_4);
  // The same object is reused and still holds FIELD9_4. Parsing clears it first, so the absent
  // field afterwards shows both that the new value was refused and that the old one did not
  // linger.
  REQUIRE(name.ParseFromString(Wire()["pdata_name_field_9_5"]));
  CHECK_FALSE(name.has_field_9());
}

// Covers the whole life of a required field: missing on a new message, present once set, missing
// again after a clear, and missing in parsed input, both directly and inside other messages.
TEST_CASE("a name's text is required; its language reads \"en\" until set") {
  pathfinder::PDataName name;
  CHECK(name.SerializeAsString().empty());
  CHECK(name.language() == "en");
  CHECK(name.field_3() == 1);
  // The default is -1, so an unset field can be mistaken for a stored -1 unless its presence is
  // checked.
  CHECK(name.field_7() == -1);
  CHECK(name.field_8() == -1);
  CHECK_FALSE(name.IsInitialized());
  name.set_field_1("A");
  // A language other than the default is used so that the clear below has something visible to
  // undo.
  name.set_language("fr");
  CHECK(name.IsInitialized());
  name.Clear();
  // Clearing must bring back the default text "en", not leave an empty string.
  CHECK(name.language() == "en");
  CHECK_FALSE(name.has_language());

  // A parse without the text reads every other field and marks the context, which the
  // checking entry point turns into a failure.
  const std::string& without = Wire()["pdata_name_without_field_1"];
  pathfinder::PDataName parsed;
  const char* ptr;
  // The context is built by hand to see its state after the parse. It allows 100 levels of
  // nesting, does not alias the input, and sets the start pointer itself, which is why that
  // pointer is declared without a value.
  KVTx_proto2::internal::ParseContext ctx(100, false, &ptr, std::string_view(without));
  ptr = parsed._InternalParse(ptr, &ctx);
  // A non-null pointer means the bytes were well formed. A missing required field is not a wire
  // error at this level; it is only noted in the context.
  CHECK(ptr != nullptr);
  CHECK(ctx.missing_required());
  // The value comes from the input and not from the default, so parsing went on despite the
  // missing text.
  CHECK(parsed.language() == "de");
  CHECK(parsed.field_7() == 5);
  CHECK_FALSE(parsed.ParseFromString(without));
  // The same bytes pass here and fail one line earlier; the two entry points differ only in the
  // check for required fields.
  CHECK(parsed.ParsePartialFromString(without));

  // The same mark comes up from a name inside a sign; the sign is not initialised.
  pathfinder::PDataSign sign;
  CHECK_FALSE(sign.ParseFromString(Wire()["pdata_sign_name_without_field_1"]));
  CHECK(sign.ParsePartialFromString(Wire()["pdata_sign_name_without_field_1"]));
  // The partial parse keeps the incomplete name, so the sign must still report that it is not
  // ready.
  CHECK_FALSE(sign.IsInitialized());

  pathfinder::BorderLocationName border;
  border.add_country()->set_field_1("X");
  CHECK(border.IsInitialized());
  // The country already has its text, so the change to uninitialised can only come from the new,
  // empty province.
  border.add_province();
  CHECK_FALSE(border.IsInitialized());
  pathfinder::PDataFacility facility;
  facility.add_name_on_sign();
  CHECK_FALSE(facility.IsInitialized());
  // An unset toll reads as the enumerator for minus one, not as zero.
  CHECK(pathfinder::PDataToll().field_1() == pathfinder::PDataToll::FIELD1_MINUS_1);
}

TEST_CASE("the arena's constructors make a name empty or as a copy, on an arena or the heap") {
  KVTx_proto2::Arena arena;
  // The cast gives both list elements the type Arena*; a bare nullptr beside &arena would leave
  // the loop's element type impossible to deduce. A null arena means the heap.
  for (KVTx_proto2::Arena* on : {static_cast<KVTx_proto2::Arena*>(nullptr), &arena}) {
    CAPTURE(on != nullptr);
    pathfinder::PDataName* empty =
        KVTx_proto2::Arena::KVTx_DefaultConstruct<pathfinder::PDataName>(on);
    CHECK(empty->GetArena() == on);
    CHECK_FALSE(empty->has_field_1());
    CHECK(empty->language() == "en");
    empty->set_field_1("A");
    // Both fields are given values that differ from a new message, so a copy constructor that
    // dropped one would show.
    empty->set_language("fr");
    pathfinder::PDataName* copy = KVTx_proto2::Arena::KVTx_CopyConstruct(on, *empty);
    CHECK(copy->GetArena() == on);
    CHECK(copy->field_1() == "A");
    CHECK(copy->language() == "fr");
    CHECK(copy->SerializeAsString() == empty->SerializeAsString());
    // Only the heap objects are deleted here. Those on the arena are released when the arena goes
    // out of scope, and deleting them as well would free them twice.
    if (on == nullptr) {
      delete empty;
      delete copy;
    }
  }
}

// The failing name sits first, in the middle and last in turn, so a check that looks at one end
// only, or steps over an element, fails at least one row. An empty list counts as initialised
// because it has no element that could fail.
TEST_CASE("a repeated name field is initialised when every element is, whichever fails") {
  struct Case {
    std::vector<bool> with_text;
    bool initialised;
  };
  const Case cases[] = {
      {{}, true},
      {{true}, true},
      {{false}, false},
      {{true, true, true}, true},
      {{false, true, true}, false},
      {{true, false, true}, false},
      {{true, true, false}, false},
  };
  // Declared outside both loops, the arena outlives each list built on it, and its messages
  // accumulate until the test ends.
  KVTx_proto2::Arena arena;
  for (const Case& c : cases) {
    for (KVTx_proto2::Arena* on : {static_cast<KVTx_proto2::Arena*>(nullptr), &arena}) {
      CAPTURE(c.with_text.size());
      CAPTURE(on != nullptr);
      KVTx_proto2::WeakRepeatedPtrField<pathfinder::PDataName> names(on);
      for (const bool text : c.with_text) {
        pathfinder::PDataName* name = names.Add();
        // Elements must be created where their list lives, since an arena list does not delete
        // them one by one.
        CHECK(name->GetArena() == on);
        if (text) name->set_field_1("A");
      }
      CHECK(KVTx_proto2::internal::AllAreInitializedWeak(names) == c.initialised);

      // A sign holds its names in this form and checks them the same way.
      pathfinder::PDataSign sign;
      // The sign is a local without an arena while the list may be on one. Merging copies the
      // elements, so neither depends on the other's lifetime.
      sign.mutable_name()->MergeFrom(names);
      CHECK(sign.name_size() == static_cast<int>(c.with_text.size()));
      CHECK(sign.IsInitialized() == c.initialised);
    }
  }
}

TEST_CASE("maneuver attributes: defaults, names through both lists, extensions first") {
  pathfinder::ManeuverAttributes maneuver;
  CHECK(maneuver.SerializeAsString().empty());
  CHECK(maneuver.field_4() == pathfinder::ManeuverAttributes::SIDE_UNSPECIFIED);
  CHECK(maneuver.field_10() == 3);
  CHECK(maneuver.field_14() == pathfinder::ManeuverAttributes::CHANGE_NEVER);
  CHECK(maneuver.IsInitialized());
  // The message has no required field of its own that is unset here, as the check before shows;
  // the nameless element alone makes it uninitialised.
  maneuver.add_final_level_name();
  CHECK_FALSE(maneuver.IsInitialized());
  maneuver.mutable_final_level_name(0)->set_field_1("L1");
  CHECK(maneuver.IsInitialized());

  // No extension is registered: a number above the regular fields is kept as unknown bytes
  // and written after every regular field.
  const std::string in =
      Wire()["maneuver_field_20"] + std::string("\xA8\x01\x05", 3) + Wire()["maneuver_field_10"];
  pathfinder::ManeuverAttributes parsed;
  REQUIRE(parsed.ParseFromString(in));
  CHECK(parsed.field_10() == 3);
  CHECK(parsed.field_20());
  // The input order was field 20, field 21, field 10. The output is 50 03 (field 10 = 3), A0 01 01
  // (field 20 = true), then the kept A8 01 05, whose tag 168 is 21 times 8, so field 21 as a
  // varint with value 5.
  CHECK(Hex(parsed.SerializeAsString()) == "50 03 A0 01 01 A8 01 05");
  // A swap exchanges fields, lists and kept bytes.
  pathfinder::ManeuverAttributes other;
  other.add_initial_level_name()->set_field_1("L0");
  other.set_field_4(pathfinder::ManeuverAttributes::SIDE_LEFT);
  // Taken before the swap, because afterwards this content belongs to the other object.
  const std::string other_bytes = other.SerializeAsString();
  parsed.Swap(&other);
  CHECK(Hex(other.SerializeAsString()) == "50 03 A0 01 01 A8 01 05");
  CHECK(parsed.SerializeAsString() == other_bytes);

  // After the swap this object holds a level name and SIDE_LEFT, so the clear has both a list and
  // an enum to reset.
  parsed.Clear();
  CHECK(parsed.SerializeAsString().empty());
  CHECK(parsed.field_4() == pathfinder::ManeuverAttributes::SIDE_UNSPECIFIED);
}

TEST_CASE("packed lists accept both forms, keep any boundary mark and merge by appending") {
  pathfinder::SegmentExperiment experiment;
  // The input carries one tag per element. A parser has to accept that form for a packed field,
  // but writing it back gives the packed form.
  REQUIRE(experiment.ParseFromString(Wire()["segment_experiment_unpacked_1_2"]));
  CHECK(Hex(experiment.SerializeAsString()) == Hex(Wire()["segment_experiment_1_2"]));
  pathfinder::SegmentExperiment target;
  target.add_field_1(3);
  // Merging appends and does not replace: 3 was there first, then 1 and 2 follow in their own
  // order.
  target.MergeFrom(experiment);
  REQUIRE(target.field_1_size() == 3);
  CHECK(target.field_1(0) == 3);
  CHECK(target.field_1(1) == 1);
  CHECK(target.field_1(2) == 2);

  pathfinder::LaneBoundaryMarks marks;
  REQUIRE(marks.ParseFromString(Wire()["lane_boundary_marks_1000"]));
  REQUIRE(marks.field_1_size() == 1);
  // Unlike the closed enum fields tested above, this list stores the number itself, so 1000
  // appears as an ordinary element and callers must expect marks they do not know.
  CHECK(marks.field_1(0) == 1000);
  CHECK(Hex(marks.SerializeAsString()) == Hex(Wire()["lane_boundary_marks_1000"]));
}

TEST_CASE("a safety camera holds one kind; set_allocated_ works across heap and arena") {
  pathfinder::SafetyCamera parsed;
  // Both kinds are in the input. The later one wins, and the result writes the same bytes as a
  // camera that only ever had the zone.
  REQUIRE(parsed.ParseFromString(Wire()["safety_camera_fixed_then_zone"]));
  CHECK(parsed.safety_camera_data_case() == pathfinder::SafetyCamera::kZoneSafetyCamera);
  CHECK(Hex(parsed.SerializeAsString()) == Hex(Wire()["safety_camera_zone_2"]));

  // Nothing given: the oneof is emptied.
  parsed.set_allocated_fixed_safety_camera(nullptr);
  CHECK(parsed.safety_camera_data_case() == pathfinder::SafetyCamera::SAFETY_CAMERA_DATA_NOT_SET);

  KVTx_proto2::Arena arena;
  // New() returns a pointer to the base message type, hence the cast. With a null arena it
  // allocates on the heap. The value 42 lets the checks below recognise the content even after a
  // copy.
  const auto new_fixed = [](KVTx_proto2::Arena* on) {
    auto* camera = static_cast<pathfinder::FixedSafetyCamera*>(
        pathfinder::FixedSafetyCamera::default_instance().New(on));
    camera->set_field_2(42);
    return camera;
  };
  const auto new_camera = [&](KVTx_proto2::Arena* on) {
    return static_cast<pathfinder::SafetyCamera*>(
        pathfinder::SafetyCamera::default_instance().New(on));
  };
  // Where the holding camera and the camera given to it live; null stands for the heap.
  struct Case {
    const char* name;
    KVTx_proto2::Arena* holder;
    KVTx_proto2::Arena* member;
  };
  const Case cases[] = {
      {"heap into heap", nullptr, nullptr},
      {"heap into arena", &arena, nullptr},
      {"arena into heap", nullptr, &arena},
      {"arena into arena", &arena, &arena},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    pathfinder::SafetyCamera* holder = new_camera(c.holder);
    // The holder starts with the other kind, so handing over a fixed camera must also remove the
    // zone camera.
    holder->mutable_zone_safety_camera();
    pathfinder::FixedSafetyCamera* given = new_fixed(c.member);
    holder->set_allocated_fixed_safety_camera(given);
    CHECK(holder->safety_camera_data_case() == pathfinder::SafetyCamera::kFixedSafetyCamera);
    CHECK(holder->fixed_safety_camera().field_2() == 42);
    // The object itself is taken when the holder can own it (a heap camera is handed to the
    // holder's arena for deletion); an arena camera given to a heap holder is copied.
    const bool taken = c.holder == c.member || c.member == nullptr;
    CHECK((&holder->fixed_safety_camera() == given) == taken);
    // An object that was taken keeps its own arena value, so in heap into arena the member still
    // reports null although its holder is on the arena. A copy reports the holder's.
    CHECK(holder->fixed_safety_camera().GetArena() == (taken ? c.member : c.holder));
    // An arena camera copied to the heap stays with its arena; a heap one is owned now.
    if (c.holder == nullptr) delete holder;
  }
}

// The caller gets a heap object in both cases and must delete it. For a message on an arena this
// needs a copy, because the arena keeps ownership of the original.
TEST_CASE("release_ hands a sub-message to the caller, copied off an arena, and leaves none") {
  KVTx_proto2::Arena arena;
  for (KVTx_proto2::Arena* on : {static_cast<KVTx_proto2::Arena*>(nullptr), &arena}) {
    CAPTURE(on != nullptr);
    auto* condition = KVTx_proto2::Arena::KVTx_DefaultConstruct<pathfinder::Condition>(on);
    CHECK(condition->release_field_3() == nullptr);
    // Kept only to compare addresses after the release: on the heap the same object comes back, on
    // the arena a different one.
    pathfinder::TimePoint* held = condition->mutable_field_3();
    held->set_field_1(5);
    pathfinder::TimePoint* point = condition->release_field_3();
    REQUIRE(point != nullptr);
    CHECK(point->field_1() == 5);
    CHECK(point->GetArena() == nullptr);
    CHECK((point == held) == (on == nullptr));
    CHECK_FALSE(condition->has_field_3());
    // This has to be checked before the next mutable call, which makes the field present again.
    CHECK(condition->SerializeAsString().empty());
    // The field starts afresh: nothing of the released message shows through.
    CHECK_FALSE(condition->mutable_field_3()->has_field_1());
    // Deleted whether or not the parent is on the arena, unlike the parents at the end of the
    // loop.
    delete point;

    auto* camera = KVTx_proto2::Arena::KVTx_DefaultConstruct<pathfinder::SafetyCamera>(on);
    camera->mutable_fixed_safety_camera()->set_field_2(42);
    // Releasing the kind that is not selected gives null and must leave the selected one in place.
    CHECK(camera->release_zone_safety_camera() == nullptr);
    CHECK(camera->safety_camera_data_case() == pathfinder::SafetyCamera::kFixedSafetyCamera);
    pathfinder::FixedSafetyCamera* fixed = camera->release_fixed_safety_camera();
    REQUIRE(fixed != nullptr);
    CHECK(fixed->field_2() == 42);
    CHECK(fixed->GetArena() == nullptr);
    CHECK(camera->safety_camera_data_case() ==
          pathfinder::SafetyCamera::SAFETY_CAMERA_DATA_NOT_SET);
    CHECK(camera->SerializeAsString().empty());
    delete fixed;
    if (on == nullptr) {
      delete condition;
      delete camera;
    }
  }
}

// Looking up a name for an undefined number gives an empty string, and parsing matches letter case
// exactly. Callers have to test for both outcomes, as neither raises an error.
TEST_CASE("enum names of the road attributes: undefined numbers and other letter cases") {
  CHECK(pathfinder::Condition_RoadCondition_Name(258) == "OCCASION_CONDITIONS_ADVERSE_WET");
  CHECK(pathfinder::Condition_RoadCondition_Name(3).empty());
  CHECK(pathfinder::TimePoint_MonthOfYear_Name(0).empty());
  // Starts at a different month, so the check after the parse shows that the result was written.
  pathfinder::TimePoint_MonthOfYear month = pathfinder::TimePoint::JANUARY;
  CHECK(pathfinder::TimePoint_MonthOfYear_Parse("NEXT_JANUARY", &month));
  CHECK(month == pathfinder::TimePoint::NEXT_JANUARY);
  CHECK_FALSE(pathfinder::TimePoint_MonthOfYear_Parse("Next_January", &month));
  // Names belong to single enumerators: 3 has none, although its neighbour 4 does, and no combined
  // name is made up for it.
  CHECK(pathfinder::ManeuverAttributes_Flags_Name(3).empty());
  CHECK(pathfinder::ManeuverAttributes_Flags_Name(4) == "FLAG_MUTED");
  CHECK(pathfinder::ManeuverAttributes_ManeuverType_Name(2).empty());
  CHECK(pathfinder::SpeedLimit_SpeedLimitSourceType_Name(33) == "IMPLICIT_FROM_SIGN");
  pathfinder::ManeuverAttributes_TurnSide side = pathfinder::ManeuverAttributes::SIDE_LEFT;
  // A failed parse must leave the output as it was; side starts as SIDE_LEFT, so a stray write of
  // the right side would be seen.
  CHECK_FALSE(pathfinder::ManeuverAttributes_TurnSide_Parse("side_right", &side));
  CHECK(side == pathfinder::ManeuverAttributes::SIDE_LEFT);
}

}  // namespace
