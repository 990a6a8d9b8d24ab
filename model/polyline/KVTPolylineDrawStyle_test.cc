/*
 * Exercises the style class through its public interface, mostly with tables of cases whose
 * captured label or value names the failing row. The tests cover what each factory stores, the
 * consumed colour codes, batching, equality with hashing, and how changes to a list style reach
 * its entries. Several build equal values as separate objects, because batching looks at the
 * identity of colours and textures while equality compares the components of fixed colours.
 */
#include "model/polyline/KVTPolylineDrawStyle.h"

#include "platform/uikit/color.h"
#include "renderer/gl/texture_state.h"

#include <doctest/doctest.h>

#include <limits>

namespace kvt_polyline_draw_style_test {

using Style = KVTPolylineDrawStyle;
using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::TextureState;
using platform::uikit::Color;

// Each call makes a new object, and styles compare texture states by pointer, so a test that needs
// one shared texture must keep the result and reuse it.
reffed_ptr<TextureState> Texture(unsigned name) {
  return reffed_ptr<TextureState>(new TextureState(name, 0, 1, 1, false), kAdoptReference);
}

TEST_CASE("each factory makes its draw mode with the palette code and fields it promises") {
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  const auto texture = Texture(7);
  // The entries differ in mode, width and priority, so the row for this list can show that the
  // width is the larger of 3 and 8 while the priority is 0, not taken from 1 or 4.
  const auto list = Style::styleWithStyleList({Style::styleWithStrokeWidth(3, 5, false, 1),
                                               Style::styleWithStrokeWidth(8, red, 4)},
                                              {10, 20});
  struct Case {
    Style::StylePtr style;
    int32_t mode;
    int32_t color_code;
    double width;
    int32_t priority;
    bool dim;
  };
  // Modes are written as plain numbers, so renumbering the enum fails here instead of passing
  // unnoticed.
  const Case cases[] = {
      {Style::styleWithStrokeWidth(2, 9, false, 3), 1, 9, 2, 3, false},
      {Style::styleWithStrokeWidth(2, 9, true, 3), 2, 9, 2, 3, true},
      {Style::styleWithStrokeWidth(4, red, 5), 3, 27, 4, 5, false},
      {Style::styleWithStrokeWidth(6, std::string("t"), std::string("c"), 1), 4, 27, 6, 1, false},
      {Style::styleWithStrokeWidth(6, texture, 1), 4, 27, 6, 1, false},
      {list, 5, 27, 8, 0, false},
      {Style::styleWithStrokeWidthTextureTint(5, red, 2), 6, 16, 5, 2, false},
      {Style::styleWithNamedStyle(11, {3, std::set<int32_t>{4}}, 2), 7, 27, 0, 2, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.mode);
    CHECK(c.style->drawMode() == c.mode);
    CHECK(c.style->textureStrokeColor() == c.color_code);
    CHECK(c.style->strokeWidth() == c.width);
    CHECK(c.style->relativeDrawPriority() == c.priority);
    CHECK(c.style->isDim() == c.dim);
    // Pointer comparison: copy() must return the same object, not an equal one.
    CHECK(c.style->copy() == c.style);
  }
  // These checks pick rows by position, so a row inserted above them shifts the indexes.
  CHECK(cases[3].style->textureKey() == "t");
  CHECK(cases[3].style->consumedTextureKey() == "c");
  CHECK(cases[4].style->textureState().get() == texture.get());
  CHECK(cases[4].style->textureKey().empty());
  CHECK(cases[6].style->strokeColor() == red);
  CHECK(cases[7].style->namedStyle() == 11);
  CHECK(cases[7].style->consumedStyle() == 3);
  CHECK(cases[7].style->styleTransforms() == std::set<int32_t>{4});
  // With no entry to raise it, the width stays at the starting value of the search for the widest.
  CHECK(Style::styleWithStyleList({}, {})->strokeWidth() == std::numeric_limits<double>::lowest());
}

TEST_CASE("the consumed part of a palette stroke takes its code from the colour table") {
  // Takes both ends of each range plus the codes just outside, where an off-by-one would show: 3
  // and 4 fall on either side of the first range, and 28 and -1 lie beyond the table.
  const std::pair<int32_t, int32_t> cases[] = {
      {3, 25},  {4, 6},   {7, 6},   {8, 26},  {11, 26}, {12, 14}, {15, 14}, {16, 26},
      {17, 25}, {20, 25}, {21, 26}, {24, 26}, {25, 25}, {26, 26}, {27, 27}, {28, 25},
      {-1, 25}, {0, 25}};
  for (const auto& [code, consumed] : cases) {
    CAPTURE(code);
    CHECK(Style::styleWithStrokeWidth(1, code, false, 0)->consumedStrokeColor() == consumed);
  }
}

TEST_CASE("spans combine only when one batch can draw both") {
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  // Same components, separate object: isEqual would accept it in place of red, but batching must
  // not.
  const auto same_red = Color::colorWithRed(1, 0, 0, 1);
  const auto texture = Texture(7);
  const auto other_texture = Texture(8);
  const KVTPolylineDrawStyleNamedStyleOptions options{0, std::nullopt};
  struct Case {
    std::string what;
    Style::StylePtr a;
    Style::StylePtr b;
    bool combine;
  };
  // Most rows differ in one respect from a pair that would combine, so a failure points at a
  // single condition. The accepted rows also pin down what is ignored: colour code and dimming for
  // palettes, priority for solid colours, width for textures, name and priority for named styles.
  const Case cases[] = {
      {"palette widths within 0.01, equal priority", Style::styleWithStrokeWidth(5.0, 3, false, 1),
       Style::styleWithStrokeWidth(5.005, 4, true, 1), true},
      {"palette priorities differ", Style::styleWithStrokeWidth(5.0, 3, false, 1),
       Style::styleWithStrokeWidth(5.005, 3, false, 2), false},
      {"palette widths 0.02 apart", Style::styleWithStrokeWidth(5.0, 3, false, 1),
       Style::styleWithStrokeWidth(5.02, 3, false, 1), false},
      {"one colour object, priorities differ", Style::styleWithStrokeWidth(2, red, 1),
       Style::styleWithStrokeWidth(2.001, red, 9), true},
      {"equal but distinct colours", Style::styleWithStrokeWidth(2, red, 1),
       Style::styleWithStrokeWidth(2, same_red, 1), false},
      {"solid and tint of one colour", Style::styleWithStrokeWidth(2, red, 1),
       Style::styleWithStrokeWidthTextureTint(2, red, 1), false},
      {"one texture state", Style::styleWithStrokeWidth(2, texture, 1),
       Style::styleWithStrokeWidth(9, texture, 1), true},
      {"two texture states", Style::styleWithStrokeWidth(2, texture, 1),
       Style::styleWithStrokeWidth(2, other_texture, 1), false},
      {"texture keys differ", Style::styleWithStrokeWidth(2, std::string("a"), std::string(""), 1),
       Style::styleWithStrokeWidth(2, std::string("b"), std::string(""), 1), false},
      {"named styles of any name", Style::styleWithNamedStyle(1, options, 0),
       Style::styleWithNamedStyle(2, options, 5), true},
      {"list styles never", Style::styleWithStyleList({}, {}), Style::styleWithStyleList({}, {}),
       false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Asks in one direction only, a against b.
    CHECK(c.a->combinesWith(*c.b) == c.combine);
  }
}

TEST_CASE("equal styles hash alike and differing fields break equality") {
  const auto red = Color::colorWithRed(1, 0, 0, 1);
  const auto same_red = Color::colorWithRed(1, 0, 0, 1);
  const auto a = Style::styleWithStrokeWidth(2, red, 1);
  const auto b = Style::styleWithStrokeWidth(2, same_red, 1);
  // The two colours are distinct objects, so this passes by comparing components; the hashes must
  // then match as well.
  CHECK(a->isEqual(b.get()));
  CHECK(a->hash() == b->hash());

  // Builds fresh entries on each call, so comparing two results forces isEqual to descend into the
  // list instead of stopping at shared pointers.
  const auto list = [](double width) {
    return Style::styleWithStyleList({Style::styleWithStrokeWidth(width, 3, false, 0)}, {1.5});
  };
  CHECK(list(3)->isEqual(list(3).get()));
  CHECK(list(3)->hash() == list(3)->hash());

  // Each entry departs from a: in width, colour, missing colour, priority, mode with its colour
  // code, or tags. Hashes are not required to differ: width 2.0001 hashes as 2 does, since both
  // give 20 tenths.
  const Style::StylePtr different[] = {
      Style::styleWithStrokeWidth(2.0001, red, 1),
      Style::styleWithStrokeWidth(2, Color::colorWithRed(0, 1, 0, 1), 1),
      Style::styleWithStrokeWidth(2, Style::ColorPtr(), 1),
      Style::styleWithStrokeWidth(2, red, 2),
      Style::styleWithStrokeWidthTextureTint(2, red, 1),
      a->styleByAddingStyleTransforms({1}),
  };
  for (const auto& style : different) CHECK_FALSE(a->isEqual(style.get()));
  CHECK_FALSE(list(3)->isEqual(list(4).get()));
  CHECK_FALSE(a->isEqual(nullptr));

  // No colour hashes as zero components; the cached value is stable.
  const auto plain = Style::styleWithStrokeWidth(1, 3, false, 0);
  // Zero marks an uncomputed hash, so a nonzero value here means this style's hash can be cached.
  CHECK(plain->hash() != 0);
  CHECK(plain->hash() == plain->hash());
}

TEST_CASE("priorities and transforms reach the listed styles of a list style") {
  const auto list = Style::styleWithStyleList({Style::styleWithStrokeWidth(3, 4, false, 1),
                                               Style::styleWithStrokeWidth(8, 4, false, 5)},
                                              {10, 20});
  // Entries move from 1 to 3 and from 5 to 7, while the list keeps priority 0, width 8 and its
  // sizes.
  const auto moved = list->styleByAddingRelativePriority(2);
  CHECK(moved->drawMode() == Style::kStyleList);
  CHECK(moved->relativeDrawPriority() == 0);
  CHECK(moved->strokeWidth() == 8);
  CHECK(moved->sizeList() == std::vector<double>{10, 20});
  REQUIRE(moved->styleList().size() == 2);
  CHECK(moved->styleList()[0]->relativeDrawPriority() == 3);
  CHECK(moved->styleList()[1]->relativeDrawPriority() == 7);

  const auto tagged = list->styleByAddingStyleTransforms({1});
  // The list must stay without a set, not merely have an empty one.
  CHECK_FALSE(tagged->styleTransforms().has_value());
  CHECK(tagged->styleList()[1]->styleTransforms() == std::set<int32_t>{1});

  // Starts with tag 2 so that adding 1 shows a union and not a replacement; the untagged stroke
  // below covers the start from no set.
  const auto named = Style::styleWithNamedStyle(4, {0, std::set<int32_t>{2}}, 0);
  CHECK(named->styleByAddingStyleTransforms({1})->styleTransforms() == std::set<int32_t>{1, 2});
  CHECK(Style::styleWithStrokeWidth(1, 3, false, 0)
            ->styleByAddingStyleTransforms({1})
            ->styleTransforms() == std::set<int32_t>{1});
  CHECK(named->styleByAddingRelativePriority(-3)->relativeDrawPriority() == -3);
}

}  // namespace kvt_polyline_draw_style_test
