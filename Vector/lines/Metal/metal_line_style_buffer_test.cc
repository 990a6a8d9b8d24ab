/*
 * Checks the Metal line style buffer through its public calls: sizing, colour conversion, record
 * layout, zoom filling and sharing between layers. A fixture test fills the zoom style table with
 * strokes per feature style, builds a buffer from lines that name those styles, then reads records
 * back by stroke, feature style and zoom. The first two cases call static helpers and need no
 * fixture. The sharing case depends on which shared pointers are alive at each step, so the order
 * of its statements matters.
 */
#include "Vector/lines/Metal/metal_line_style_buffer.h"
#include "Vector/lines/Metal/metal_lines_test_util.h"
#include "sdk/testing/scoped_test_registry.h"

#include <doctest/doctest.h>

#include <cstring>

namespace kvt_metal_line_style_buffer_test {
using namespace kvt_metal_lines_testing;
using kvtcore::vector::MetalLineStyleBuffer;
using Buffer = MetalLineStyleBuffer;

// Members are built in declaration order, so the registry exists before the resources are made and
// outlives them. The style table starts empty; a test fills it before calling Make.
struct Fixture {
  Fixture() : resources(MetalEntityResources(platform::metal::SystemDeviceKind::kRecording)) {
    REQUIRE(resources != nullptr);
  }
  std::shared_ptr<Buffer> Make(const std::vector<std::shared_ptr<KVTLine>>& lines, int32_t min_zoom,
                               int32_t max_zoom, bool markup = false) {
    return Buffer::Create(lines, table, min_zoom, max_zoom, resources->sharedResources(), markup,
                          "Line Styles");
  }
  SRLScopedTestRegistry registry;
  std::shared_ptr<KVTEntityResources> resources;
  ZoomStyleTable table;
};

const std::vector<std::vector<Point2D>> kRun = {{Point2D(0, 0), Point2D(100, 0)}};

TEST_CASE("buffer length is slots times the regions' record bytes") {
  struct Case {
    Buffer::StyleType type;
    uint64_t strokes, styles, length;
  };
  // The expected slots are strokes times one more than the styles: 2 strokes and 3 styles give 2 *
  // (3 + 1) = 8. A slot spans 23 zooms, so 32-byte line records take 736 bytes, 48 more per zoom
  // for caps make 1840, and another 48 for markup make 2944.
  const Case cases[] = {
      {Buffer::kStyleTypeBasic, 2, 3, 8 * 736},
      {Buffer::kStyleTypeTextured, 2, 3, 8 * 1840},
      {Buffer::kStyleTypeMarkup, 1, 1, 2 * 2944},
  };
  for (const Case& c : cases) {
    CAPTURE(c.type);
    CHECK(Buffer::LengthForStyleTypeAndCounts(c.type, c.strokes, c.styles) == c.length);
  }
}

TEST_CASE("colours are premultiplied and rounded") {
  // Checked with python3: [int(c * (0x80 / 255) + 0.5) for c in (255, 0, 0, 255)].
  struct Case {
    uint32_t argb;
    uint8_t rgba[4];
  };
  // Green 0x80 at alpha 0x40 becomes 128 * 64 / 255 = 32.1, rounded to 32. The input is packed
  // ARGB, while the output bytes run R, G, B, A.
  const Case cases[] = {
      {0x80FF0000, {128, 0, 0, 128}},
      {0xFF102030, {0x10, 0x20, 0x30, 0xFF}},
      {0x00FFFFFF, {0, 0, 0, 0}},
      {0x40FF8000, {64, 32, 0, 64}},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    Buffer::PremultipliedColorBytes(c.argb, out);
    CHECK(std::memcmp(out, c.rgba, 4) == 0);
  }
}

TEST_CASE("equal feature styles share one set of records and regions sit where they should") {
  Fixture f;
  f.table.Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16), MakeStroke(0x80FF0000, 8)});
  // One stamped stroke is enough to make the whole buffer textured, though style 1 has no stamp.
  f.table.Set(2, 0, 22, {MakeStroke(0xFF00FF00, 24, {}, "http://x/stamp.png")});
  // Two lines of style 1 (distinct objects, equal values) and one of style 2.
  auto buffer = f.Make({Line(1, kRun), Line(1, kRun), Line(2, kRun)}, 10, 12);
  REQUIRE(buffer != nullptr);
  CHECK(buffer->feature_style_count() == 2);
  CHECK(buffer->maximum_stroke_count() == 2);
  CHECK(buffer->style_type() == Buffer::kStyleTypeTextured);
  // Two feature styles plus the extra slot, for each of two strokes: 2 * (2 + 1) = 6. Style 2 has
  // a single stroke but is sized for the maximum.
  const uint64_t slots = 2 * 3;
  CHECK(buffer->cap_region_offset() == slots * 736);
  CHECK(buffer->length() == slots * 1840);

  const auto one = InlineStyle(1);
  const auto two = InlineStyle(2);
  const uint16_t a0 = buffer->BaseIndexForStrokeAndStyle(0, one);
  const uint16_t a1 = buffer->BaseIndexForStrokeAndStyle(1, one);
  const uint16_t b0 = buffer->BaseIndexForStrokeAndStyle(0, two);
  CHECK(a0 != 0);
  CHECK(b0 != 0);
  CHECK(a0 != b0);
  CHECK(a1 == a0 + 2);  // stroke j sits feature-style-count slots further
  // Index 0 means no record: a stroke past the maximum and an unknown style both get it.
  CHECK(buffer->BaseIndexForStrokeAndStyle(2, one) == 0);
  CHECK(buffer->BaseIndexForStrokeAndStyle(0, InlineStyle(9)) == 0);
  // With a base index of 3, for example, zoom 11 is record 3 * 23 + 11 = 80, at byte 2560; its cap
  // record has the same number, at 4416 + 80 * 48 = 8256.
  CHECK(buffer->StyleByteOffset(1, one, 11) == (uint64_t(a1) * 23 + 11) * 32);
  CHECK(buffer->CapByteOffset(1, one, 11) == slots * 736 + (uint64_t(a1) * 23 + 11) * 48);
  CHECK(buffer->StyleByteOffset(0, InlineStyle(9), 11) == 0);

  const auto* style = buffer->GetStyle(1, one, 11);
  REQUIRE(style != nullptr);
  CHECK(style->half_width == 0.5f);  // 8 eighths = 1 point wide
  const uint8_t expected[4] = {128, 0, 0, 128};
  CHECK(std::memcmp(style->color, expected, 4) == 0);
  CHECK(style->visible == 1);
}

TEST_CASE("zooms without strokes keep width and colour 0 and borrow texture fields") {
  Fixture f;
  // Two strokes from zoom 10 on, none below.
  f.table.Set(1, 10, 22, {MakeStroke(0xFF0000FF, 16, {4, 4}), MakeStroke(0xFF00FF00, 32, {8, 8})});
  auto buffer = f.Make({Line(1, kRun)}, 0, 22);
  REQUIRE(buffer != nullptr);
  const auto one = InlineStyle(1);
  const auto* at10 = buffer->GetStyle(0, one, 10);
  REQUIRE(at10 != nullptr);
  // A nonzero row here keeps the comparison in the loop from passing on two zeros.
  CHECK(at10->dash_row != 0);
  for (int32_t z = 0; z < 10; ++z) {
    CAPTURE(z);
    const auto* s0 = buffer->GetStyle(0, one, z);
    const auto* s1 = buffer->GetStyle(1, one, z);
    // Stroke 0 closed the gap: its dash row came back to the gap's zooms; stroke 1's did not.
    CHECK(s0->dash_row == at10->dash_row);
    CHECK(s1->dash_row == 0);
    CHECK(s0->half_width == 0);
    CHECK(s1->half_width == 0);
    CHECK(s0->color[3] == 0);
  }
}

TEST_CASE("only zooms 0 to 22 are written, and lines without strokes make no buffer") {
  Fixture f;
  // Table and requested range both run past 22, so the limit has to come from the buffer.
  f.table.Set(1, 5, 25, {MakeStroke(0xFF000000, 8)});
  auto buffer = f.Make({Line(1, kRun)}, 5, 25);
  REQUIRE(buffer != nullptr);
  CHECK(buffer->GetStyle(0, InlineStyle(1), 22) != nullptr);
  CHECK(buffer->GetStyle(0, InlineStyle(1), 23) == nullptr);
  // One stroke and one style give 1 * (1 + 1) = 2 slots, each with all 23 zooms although the range
  // starts at 5.
  CHECK(buffer->length() == 2 * 736);

  f.table.Set(2, 0, 22, {});
  // Style 2 has an empty stroke list and style 7 was never set; neither yields a stroke.
  CHECK(f.Make({Line(2, kRun), Line(7, kRun)}, 0, 22) == nullptr);
}

TEST_CASE("a markup buffer without consumed textures copies the stamp into the consumed fields") {
  Fixture f;
  f.table.Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16, {}, {}, {}, {}, 0, 0xFFFF0000)});
  auto markup =
      KVTMarkupLine::initWithPolyline(KVTPolyline2D::initWithVector(kRun[0]), InlineStyle(1), {});
  auto buffer = f.Make({markup}, 0, 22, /*markup=*/true);
  REQUIRE(buffer != nullptr);
  CHECK(buffer->style_type() == Buffer::kStyleTypeMarkup);
  const auto one = InlineStyle(1);
  for (int32_t z : {0, 11, 22}) {
    const auto* style = buffer->GetStyle(0, one, z);
    const auto* m = buffer->GetMarkupStyle(0, one, z);
    REQUIRE(m != nullptr);
    CHECK(std::memcmp(m->consumed_rect, style->stamp_rect, sizeof m->consumed_rect) == 0);
    CHECK(m->end_color[0] == 255);
    CHECK(m->end_color[2] == 0);
  }
}

TEST_CASE("layers of one look share one buffer, and only while a layer holds it") {
  Fixture f;
  f.table.Set(1, 0, 22, {MakeStroke(0xFF0000FF, 16)});
  f.table.Set(2, 0, 22, {MakeStroke(0xFF0000FF, 24)});
  // Each line brings its own feature style object, as each host shape does.
  auto first = f.Make({Line(1, kRun)}, 0, 22);
  REQUIRE(first != nullptr);
  // Compares pointers, not contents: the second call has to return the live buffer itself.
  CHECK(f.Make({Line(1, kRun)}, 0, 22) == first);
  CHECK(first->BaseIndexForStrokeAndStyle(0, InlineStyle(1)) != 0);

  struct Case {
    const char* what;
    std::vector<std::shared_ptr<KVTLine>> lines;
    int32_t min_zoom;
    bool markup;
  };
  // Each entry departs from the first look in one respect, so a lookup that ignored that respect
  // would return first and fail.
  const Case apart[] = {
      {"another width", {Line(2, kRun)}, 0, false},
      {"another zoom range", {Line(1, kRun)}, 5, false},
      {"a second feature style", {Line(1, kRun), Line(2, kRun)}, 0, false},
      {"markup records", {Line(1, kRun)}, 0, true},
  };
  for (const Case& c : apart) {
    CAPTURE(c.what);
    auto other = f.Make(c.lines, c.min_zoom, 22, c.markup);
    REQUIRE(other != nullptr);
    CHECK(other != first);
    // Equal again to itself: the registry keeps every look apart, not only the first.
    CHECK(f.Make(c.lines, c.min_zoom, 22, c.markup) == other);
  }

  // The style table changed the colour: the old buffer still draws the old colour for the layer
  // that holds it, and the new look gets its own.
  f.table.Set(1, 0, 22, {MakeStroke(0xFF00FF00, 16)});
  auto recoloured = f.Make({Line(1, kRun)}, 0, 22);
  CHECK(recoloured != first);
  // Byte 2 is blue, so 255 shows the old colour still stored after the table turned green.
  CHECK(first->GetStyle(0, InlineStyle(1), 3)->color[2] == 255);

  // The registry holds no layer's buffer alive.
  std::weak_ptr<Buffer> watched = first;
  // This is the last owner: the other pointers to this buffer were temporaries.
  first.reset();
  CHECK(watched.expired());
}

}  // namespace kvt_metal_line_style_buffer_test
