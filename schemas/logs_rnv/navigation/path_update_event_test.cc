// Path update events: sections holding one of two members, what each writes, handing a member
// to a section across arenas, merging sections, and recommendation bytes kept as they came.

#include "messages/arena.h"
#include "platform_messages/test_bytes_for_test.h"
#include "schemas/logs_rnv/navigation/path_update_event.schema.h"
#include "schemas/maps_tactile/shared/directions/recommended_filtering_results.schema.h"
#include "schemas/tile_wire_for_test.h"

#include <doctest/doctest.h>

#include <string>

namespace kvt_path_update_event_test {

using logs_rnv::navigation::PathUpdateEvent;
using Section = logs_rnv::navigation::PathUpdateEvent_PathSection;
using Polylines = logs_rnv::navigation::PathUpdateEvent_PathSection_PolylineSequence;
using Window = logs_rnv::navigation::PathUpdateEvent_PathSection_WindowOfPrev;
using zrc_test::Bytes;

TEST_CASE("a section writes the member it holds, and nothing when it holds none") {
  Section section;
  CHECK(section.SerializeAsString().empty());
  section.mutable_polylines()->add_field_2(-1);
  // 0x0A opens field 1 with 12 bytes inside; there 0x12 opens field 2 as a packed run of 10 bytes.
  // A negative int32 is sign-extended to 64 bits before it becomes a varint, so -1 alone fills all
  // ten.
  CHECK(section.SerializeAsString() ==
        Bytes({0x0A, 0x0C, 0x12, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
               0x01}));
  // Asking for the other member is enough to switch the section: the polylines are dropped, and
  // the window is present though empty, so it writes its tag and a zero length.
  section.mutable_window_of_prev();
  CHECK_FALSE(section.has_polylines());
  CHECK(section.SerializeAsString() == Bytes({0x12, 0x00}));
  section.KVTx_clear_section();
  CHECK(section.section_case() == Section::SECTION_NOT_SET);
  CHECK(Polylines().SerializeAsString().empty());
}

TEST_CASE("path update fields are written when set, zero included") {
  PathUpdateEvent event;
  // Set in the order 3, 1, 2, yet written under the tags 08, 12, 18: the field number decides the
  // order, not the calls.
  event.set_field_3(0);
  event.set_field_1(0);
  event.add_field_2();
  CHECK(event.SerializeAsString() == Bytes({0x08, 0x00, 0x12, 0x00, 0x18, 0x00}));
  PathUpdateEvent read;
  REQUIRE(read.ParseFromString(event.SerializeAsString()));
  CHECK(read.has_field_1());
  CHECK(read.field_2_size() == 1);
}

TEST_CASE("a member handed to a section is owned by the section's arena") {
  KVTx_proto2::Arena arena;
  auto* section = static_cast<Section*>(Section::default_instance().New(&arena));
  auto* heap_window = new Window;
  heap_window->set_field_1(4);
  // From here on `heap_window` must not be deleted by hand; it goes when `arena` does.
  section->set_allocated_window_of_prev(heap_window);  // the arena takes it over
  CHECK(section->window_of_prev().field_1() == 4);
  KVTx_proto2::Arena other;
  auto* foreign = static_cast<Polylines*>(Polylines::default_instance().New(&other));
  foreign->add_field_1(9);
  // The two arenas differ, so the section cannot adopt the pointer: `foreign` stays with `other`,
  // and the section gets a message at another address with the same 9 in it.
  section->set_allocated_polylines(foreign);  // copied onto the section's arena
  CHECK_FALSE(section->has_window_of_prev());
  REQUIRE(section->has_polylines());
  CHECK(&section->polylines() != foreign);
  CHECK(section->polylines().GetArena() == &arena);
  CHECK(section->polylines().field_1(0) == 9);
  // Null empties the oneof instead of storing a member.
  section->set_allocated_window_of_prev(nullptr);
  CHECK(section->section_case() == Section::SECTION_NOT_SET);

  Section heap;
  heap.set_allocated_polylines(new Polylines);  // same (no) arena: taken as it is
  CHECK(heap.has_polylines());
}

TEST_CASE("merging sections merges a shared member and replaces a different one") {
  Section into;
  into.mutable_polylines()->add_field_1(1);
  Section same;
  same.mutable_polylines()->add_field_1(2);
  // Both sides hold polylines, so the lists are joined: 1 from `into`, then 2 from `same`.
  into.MergeFrom(same);
  CHECK(into.polylines().field_1_size() == 2);
  Section other;
  other.mutable_window_of_prev()->set_field_2(7);
  into.MergeFrom(other);
  CHECK_FALSE(into.has_polylines());
  CHECK(into.window_of_prev().field_2() == 7);
  // A source that holds no member must leave the target's member alone.
  into.MergeFrom(Section());
  CHECK(into.window_of_prev().field_2() == 7);
}

TEST_CASE("recommendations not taken apart pass through parse, merge and write") {
  using Results = maps_tactile::shared::directions::KVTx_RecommendedFilteringResults;
  const std::string in = Bytes({0x0A, 0x02, 0xFF, 0x01, 0x10, 0x05, 0x1A, 0x01, 0x80});
  Results results;
  REQUIRE(results.ParseFromString(in));
  CHECK(results.field_2() == 5);
  CHECK(results.SerializeAsString() == in);
  Results merged;
  REQUIRE(merged.ParseFromString(Bytes({0x0A, 0x01, 0x07, 0x1A, 0x01, 0x06})));
  merged.MergeFrom(results);
  // Field 1 repeats, so its payloads stay apart as 07 and FF 01; field 3 is singular, so 06 and 80
  // are joined under one length of 2. Field 2 comes from `results`, as `merged` had none.
  CHECK(merged.SerializeAsString() ==
        Bytes({0x0A, 0x01, 0x07, 0x0A, 0x02, 0xFF, 0x01, 0x10, 0x05, 0x1A, 0x02, 0x06, 0x80}));
  CHECK(results.GetTypeName() == "maps_tactile.shared.directions.RecommendedFilteringResults");
}

}  // namespace kvt_path_update_event_test
