/*
 * Checks both layout strategies through exact positions, so a change in placement order,
 * tie-breaking or reuse shows up as a failed case. Most cases allocate a few rectangles, release
 * some, and then see where the next request lands, which reveals the cursor or the free list
 * without access to private state. The guillotine cases also compare the free list itself, in its
 * exact order.
 */
#include "Vector/base/texture_atlas_layout_guillotine.h"
#include "Vector/base/texture_atlas_layout_shelf.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_texture_atlas_layout_test {

using kvtcore::vector::TextureAtlasLayout;
using kvtcore::vector::TextureAtlasLayoutGuillotine;
using kvtcore::vector::TextureAtlasLayoutGuillotineFactory;
using kvtcore::vector::TextureAtlasLayoutShelfFactory;
using kvtcore::vector::TextureAtlasRegion;
using kvtcore::KVTx_base::reffed_ptr;

// Holds expected rectangles without texture coordinates, so tables stay short.
struct Rect {
  int x, y, w, h;
};

// The factory is a temporary; the layout it returns does not depend on it afterwards.
reffed_ptr<TextureAtlasLayout> Shelf(int w, int h) {
  return TextureAtlasLayoutShelfFactory().Create(w, h);
}

// REQUIRE ends the test case on a refusal, so callers never go on with the -1 filler values.
TextureAtlasRegion Allocate(TextureAtlasLayout& layout, int w, int h) {
  TextureAtlasRegion region{-1, -1, -1, -1, {}, {}};
  REQUIRE(layout.AllocateRegion(w, h, &region));
  return region;
}

void CheckAt(const TextureAtlasRegion& r, int x, int y) {
  CHECK(r.x == x);
  CHECK(r.y == y);
}

TEST_CASE("texture coordinates run v against the rows") {
  auto layout = Shelf(100, 200);
  TextureAtlasRegion r{10, 20, 30, 40, {}, {}};
  // The region need not be allocated: the result depends only on its rectangle and the layout's
  // size. The top-left v is (20 + 40) / 200 = 0.3 and the bottom-right v is 20 / 200 = 0.1.
  layout->SetTextureCoordinates(&r);
  CHECK(r.top_left_texture_coordinate.x == doctest::Approx(0.1));
  CHECK(r.top_left_texture_coordinate.y == doctest::Approx(0.3));
  CHECK(r.bottom_right_texture_coordinate.x == doctest::Approx(0.4));
  CHECK(r.bottom_right_texture_coordinate.y == doctest::Approx(0.1));
  // Coordinates take no part in equality.
  CHECK(r == TextureAtlasRegion{10, 20, 30, 40, {}, {}});
}

TEST_CASE("shelves fill left to right and open below the tallest") {
  auto layout = Shelf(1024, 1024);
  // After two rectangles the cursor is at 40, and 40 + 1000 exceeds 1024, so the third opens a
  // shelf at y = 20, the height of the tallest before it. The last one ends exactly at 1000 + 24 =
  // 1024, which still fits.
  const struct {
    int w, h, x, y;
  } cases[] = {{10, 20, 0, 0}, {30, 10, 10, 0}, {1000, 5, 0, 20}, {24, 3, 1000, 20}};
  for (const auto& c : cases) {
    CAPTURE(c.w);
    const TextureAtlasRegion r = Allocate(*layout, c.w, c.h);
    CheckAt(r, c.x, c.y);
    CHECK(r.width == c.w);
    CHECK(r.height == c.h);
  }
  CHECK(layout->AllocatedRegionsCount() == 4);
}

TEST_CASE("shelf refusals write nothing") {
  const struct {
    std::string what;
    int w, h;
    // Sizes placed first to set up the cursor; their x and y are ignored. Two of 60 x 10 leave it
    // at (60, 10), where 4 x 60 fits in width but would reach row 70 of 64. One of 50 x 40 forces
    // the 60 x 30 request onto a shelf at 40, which would also end at 70.
    std::vector<Rect> before;
  } cases[] = {
      {"wider than the layout, even empty", 65, 1, {}},
      {"fits beside but reaches below", 4, 60, {{0, 0, 60, 10}, {0, 0, 60, 10}}},
      {"a new shelf reaching below", 60, 30, {{0, 0, 50, 40}}},
      {"zero width", 0, 5, {}},
      {"negative height", 5, -1, {}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    auto layout = Shelf(64, 64);
    for (const Rect& r : c.before) Allocate(*layout, r.w, r.h);
    // The sentinel values differ from anything the layout would write, so a partial write on
    // refusal is caught.
    TextureAtlasRegion region{7, 7, 7, 7, {}, {}};
    CHECK_FALSE(layout->AllocateRegion(c.w, c.h, &region));
    CHECK(region == TextureAtlasRegion{7, 7, 7, 7, {}, {}});
  }
}

TEST_CASE("shelf reuse: exact fits keep their coordinates, larger free regions lose the rest") {
  // Doctest reruns this setup for each subcase. The four regions start at x = 0, 20, 60 and 120,
  // so the cursor stands at 125, and a result at (125, 0) means that the request went to the
  // shelves.
  auto layout = Shelf(256, 256);
  const TextureAtlasRegion a = Allocate(*layout, 20, 20);
  Allocate(*layout, 40, 40);
  const TextureAtlasRegion c = Allocate(*layout, 60, 60);
  Allocate(*layout, 5, 5);

  SUBCASE("an exact fit reuses the position and stored coordinates") {
    layout->ReleaseRegion(a);
    const TextureAtlasRegion again = Allocate(*layout, 20, 20);
    CHECK(again == a);
    CHECK(again.top_left_texture_coordinate == a.top_left_texture_coordinate);
  }
  SUBCASE("one pixel narrower goes to the shelves") {
    layout->ReleaseRegion(a);
    CheckAt(Allocate(*layout, 19, 20), 125, 0);
  }
  SUBCASE("the largest region larger in both directions wins") {
    // This region is allocated and released at once, leaving a free 40 x 40 that competes with the
    // larger 60 x 60.
    layout->ReleaseRegion(Allocate(*layout, 40, 40));  // another 40 x 40, at (125, 0)
    layout->ReleaseRegion(c);
    CheckAt(Allocate(*layout, 10, 10), c.x, c.y);
    // The rest of the 60 x 60 region is gone; a second 10 x 10 takes the 40 x 40.
    CheckAt(Allocate(*layout, 10, 10), 125, 0);
  }
  SUBCASE("equal in one dimension is never used") {
    layout->ReleaseRegion(c);
    CheckAt(Allocate(*layout, 60, 10), 125, 0);
  }
  SUBCASE("releasing twice or something never allocated is ignored") {
    layout->ReleaseRegion(a);
    layout->ReleaseRegion(a);
    layout->ReleaseRegion(TextureAtlasRegion{1, 2, 3, 4, {}, {}});
    CHECK(layout->AllocatedRegionsCount() == 3);
    CHECK(Allocate(*layout, 20, 20) == a);
    // Had the second release added a duplicate, this request would get the position of a again,
    // and two owners would share it.
    CheckAt(Allocate(*layout, 20, 20), 125, 0);
  }
}

TEST_CASE("releasing the last shelf region resets the layout") {
  auto layout = Shelf(64, 64);
  const TextureAtlasRegion a = Allocate(*layout, 10, 10);
  const TextureAtlasRegion b = Allocate(*layout, 10, 10);
  layout->ReleaseRegion(a);
  layout->ReleaseRegion(b);
  CHECK(layout->AllocatedRegionsCount() == 0);
  // Without the reset the cursor would still be at x = 20, and neither freed 10 x 10 could hold
  // this request.
  CheckAt(Allocate(*layout, 30, 30), 0, 0);
}

TEST_CASE("shelf growth recomputes v of every region; guillotine growth changes nothing") {
  auto shelf = Shelf(100, 100);
  const TextureAtlasRegion kept = Allocate(*shelf, 10, 50);
  const TextureAtlasRegion freed = Allocate(*shelf, 10, 50);
  shelf->ReleaseRegion(freed);
  TextureAtlasRegion none;
  // The request is too wide to sit beside the others, and a shelf at y = 50 would end at 110 of
  // 100 rows. The same request succeeds after the growth.
  CHECK_FALSE(shelf->AllocateRegion(100, 60, &none));
  shelf->ExpandToHeight(200);
  CHECK(shelf->height() == 200);
  // The freed region comes back with coordinates for the new height.
  const TextureAtlasRegion again = Allocate(*shelf, 10, 50);
  CHECK(again.top_left_texture_coordinate.y == doctest::Approx(0.25));
  // The caller's copy keeps its old value, 50 / 100; growth updates only the regions stored in the
  // layout.
  CHECK(kept.top_left_texture_coordinate.y == doctest::Approx(0.5));
  // The shelves gained room below.
  CheckAt(Allocate(*shelf, 100, 60), 0, 50);

  auto guillotine = TextureAtlasLayoutGuillotineFactory().Create(100, 100);
  const TextureAtlasRegion g = Allocate(*guillotine, 10, 50);
  guillotine->ExpandToHeight(200);
  // The guillotine layout ignores the growth, so its height, and with it v, stays as it was.
  CHECK(guillotine->height() == 100);
  TextureAtlasRegion copy = g;
  guillotine->SetTextureCoordinates(&copy);
  CHECK(copy.top_left_texture_coordinate == g.top_left_texture_coordinate);
}

std::vector<Rect> Free(const TextureAtlasLayoutGuillotine& layout) {
  std::vector<Rect> out;
  for (const TextureAtlasRegion& r : layout.free_rectangles()) {
    out.push_back({r.x, r.y, r.width, r.height});
  }
  return out;
}

// It lives in the namespace of Rect so that argument-dependent lookup finds it when std::vector
// compares elements.
bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}

TEST_CASE("guillotine cuts the leftover along one line") {
  // The free lists are compared in order, the top piece before the right one, as AllocateRegion
  // pushes them.
  const struct {
    std::string what;
    int w, h;
    std::vector<Rect> free;
  } cases[] = {
      {"horizontal cut (ties included)", 100, 50, {{0, 50, 512, 462}, {100, 0, 412, 50}}},
      {"vertical cut", 50, 100, {{0, 100, 50, 412}, {50, 0, 462, 512}}},
      {"exact fill leaves nothing", 512, 512, {}},
      {"full width leaves only the top piece", 512, 12, {{0, 12, 512, 500}}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.what);
    reffed_ptr<TextureAtlasLayoutGuillotine> layout(new TextureAtlasLayoutGuillotine(512, 512),
                                                    kvtcore::KVTx_base::kAdoptReference);
    const TextureAtlasRegion r = Allocate(*layout, c.w, c.h);
    CHECK(r == TextureAtlasRegion{0, 0, c.w, c.h, {}, {}});
    CHECK(Free(*layout) == c.free);
  }
}

TEST_CASE("guillotine takes the smallest fit, the earliest of equals, and reuses releases whole") {
  reffed_ptr<TextureAtlasLayoutGuillotine> layout(new TextureAtlasLayoutGuillotine(100, 100),
                                                  kvtcore::KVTx_base::kAdoptReference);
  // The two halves fill the atlas without leftovers, so the free list is empty until they are
  // released.
  const TextureAtlasRegion top = Allocate(*layout, 100, 50);
  const TextureAtlasRegion bottom = Allocate(*layout, 100, 50);
  CheckAt(bottom, 0, 50);
  TextureAtlasRegion none;
  CHECK_FALSE(layout->AllocateRegion(1, 1, &none));
  layout->ReleaseRegion(top);
  layout->ReleaseRegion(bottom);
  layout->ReleaseRegion(bottom);  // ignored
  CHECK(Free(*layout) == std::vector<Rect>{{0, 0, 100, 50}, {0, 50, 100, 50}});
  // Two equal candidates: the earlier one in the free list.
  CheckAt(Allocate(*layout, 10, 10), 0, 0);
  // The smallest that holds it: the 90 x 50 piece, not the 100 x 50.
  CheckAt(Allocate(*layout, 90, 20), 10, 0);
  // One pixel wider than the atlas, so no free rectangle can hold it.
  CHECK_FALSE(layout->AllocateRegion(101, 1, &none));
  layout->Clear();
  // Clear brings back the single whole rectangle, although releases alone would have left the
  // pieces apart.
  CHECK(Free(*layout) == std::vector<Rect>{{0, 0, 100, 100}});
  CHECK(layout->AllocatedRegionsCount() == 0);
}

}  // namespace kvt_texture_atlas_layout_test
