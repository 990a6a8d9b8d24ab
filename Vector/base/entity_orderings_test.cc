#include "Vector/base/entity_orderings.h"
#include "renderer/fake_renderer_objects_test_util.h"

#include <doctest/doctest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace kvt_vector_entity_orderings_test {
using namespace kvtcore::vector;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::renderer::BaseEntity;
using kvtcore::renderer::testing::FakeEntity;
using kvtcore::renderer::testing::Make;

// Two entities, `low` at the lower address, so that a tie of orderings is seen to fall back to it.
struct Pair {
  reffed_ptr<BaseEntity> low, high;
  Pair() {
    reffed_ptr<BaseEntity> a =
        Make<FakeEntity>("a", std::vector<kvtcore::renderer::KVTPassID>{1}, nullptr);
    reffed_ptr<BaseEntity> b =
        Make<FakeEntity>("b", std::vector<kvtcore::renderer::KVTPassID>{1}, nullptr);
    if (reinterpret_cast<uintptr_t>(a.get()) < reinterpret_cast<uintptr_t>(b.get())) {
      low = a, high = b;
    } else {
      low = b, high = a;
    }
  }
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

TEST_CASE("z orderings compare sub-pass, zoom, plane, grade signed, then sub-order and "
          "within-grade unsigned") {
  struct Case {
    ZOrdering first, second;
  } cases[] = {
      {{0, 10, 0, 0, 1, 0}, {0, 10, 0, 0, 0xFFFFFFFF, 0}},  // s = 1 before s = 0xFFFFFFFF
      {{0, 10, kMin, 5, 9, 9}, {0, 10, -3, 0, 0, 0}},       // the lowest plane below every other
      {{-1, 99, 99, 99, 9, 9}, {0, 0, 0, 0, 0, 0}},         // sub-pass first
      {{0, 16, 2, 5, 0, 0}, {0, 16, 2, 5, 1, 0}},           // sub-order before within-grade
      {{0, 16, 1, 9, 0, 0}, {0, 16, 2, 5, 0, 0}},           // plane before grade
      {{0, 16, 2, 5, 0, 4294967294u}, {0, 16, 2, 5, 0, 4294967295u}},  // the largest w last
      {{0, 10, 2, -1, 0, 0}, {0, 10, 2, 0, 0, 0}},                     // grade signed
      {{0, 10, 2, 0, 0, 7}, {0, 10, 2, 0, 0, 0x80000000}},             // w unsigned
  };
  for (const Case& c : cases) {
    // The first ordering goes to the higher address, so that only the fields can order it first.
    Pair pair;
    pair.high->SetOrdering(std::make_unique<ZOrdering>(c.first));
    pair.low->SetOrdering(std::make_unique<ZOrdering>(c.second));
    CHECK(ZOrdering::Compare(pair.high, pair.low));
    CHECK_FALSE(ZOrdering::Compare(pair.low, pair.high));
  }
  // Equal orderings, and entities without one, fall back to the addresses.
  Pair same;
  same.low->SetOrdering(std::make_unique<ZOrdering>(0, 1, 2, 3, 4, 5));
  same.high->SetOrdering(std::make_unique<ZOrdering>(0, 1, 2, 3, 4, 5));
  CHECK(ZOrdering::Compare(same.low, same.high));
  CHECK_FALSE(ZOrdering::Compare(same.high, same.low));
  Pair bare;
  bare.high->SetOrdering(std::make_unique<ZOrdering>(-9, 0, 0, 0, 0, 0));
  CHECK(ZOrdering::Compare(bare.low, bare.high));
}

TEST_CASE("screen-y and draw orderings: y, NaN ties, and entities without an ordering") {
  Pair by_y;
  by_y.high->SetOrdering(std::make_unique<ScreenYOrdering>(10.0f, 99, 99, 99));
  by_y.low->SetOrdering(std::make_unique<ScreenYOrdering>(20.0f, 0, 0, 0));
  CHECK(ScreenYOrdering::Compare(by_y.high, by_y.low));
  CHECK_FALSE(ScreenYOrdering::Compare(by_y.low, by_y.high));

  // A NaN y ties whatever the later fields say: the lower address wins both ways round.
  Pair nan;
  nan.high->SetOrdering(std::make_unique<ScreenYOrdering>(kNaN, 0, 0, 0));
  nan.low->SetOrdering(std::make_unique<ScreenYOrdering>(5.0f, 9, 9, 9));
  CHECK(ScreenYOrdering::Compare(nan.low, nan.high));
  CHECK_FALSE(ScreenYOrdering::Compare(nan.high, nan.low));

  // Without an ordering an entity draws first.
  Pair missing;
  missing.low->SetOrdering(std::make_unique<ScreenYOrdering>(-1e9f, 0, 0, 0));
  CHECK(ScreenYOrdering::Compare(missing.high, missing.low));
  CHECK_FALSE(ScreenYOrdering::Compare(missing.low, missing.high));
  missing.low->SetOrdering(std::make_unique<DrawOrdering>(kMin, 0.0f, 0, 0, DrawOrdering::Layer{}));
  CHECK(DrawOrdering::Compare(missing.high, missing.low));
  CHECK_FALSE(DrawOrdering::Compare(missing.low, missing.high));

  // The draw order wins before y; a NaN y then ties; the layer compares unsigned.
  Pair draw;
  draw.high->SetOrdering(std::make_unique<DrawOrdering>(1, 100.0f, 0, 0, DrawOrdering::Layer{}));
  draw.low->SetOrdering(std::make_unique<DrawOrdering>(2, -100.0f, 0, 0, DrawOrdering::Layer{}));
  CHECK(DrawOrdering::Compare(draw.high, draw.low));
  draw.high->SetOrdering(std::make_unique<DrawOrdering>(2, kNaN, 0, 0, DrawOrdering::Layer{}));
  CHECK(DrawOrdering::Compare(draw.low, draw.high));
  draw.high->SetOrdering(std::make_unique<DrawOrdering>(2, 1.0f, 7, 3, DrawOrdering::Layer{1}));
  draw.low->SetOrdering(
      std::make_unique<DrawOrdering>(2, 1.0f, 7, 3, static_cast<DrawOrdering::Layer>(0x80000000u)));
  CHECK(DrawOrdering::Compare(draw.high, draw.low));
  // Within a draw order the run group, then the rank, win before y.
  draw.high->SetOrdering(
      std::make_unique<DrawOrdering>(2, 100.0f, 9, 9, DrawOrdering::Layer{}, 0, 8));
  draw.low->SetOrdering(std::make_unique<DrawOrdering>(2, -100.0f, 0, 0, DrawOrdering::Layer{}, 1));
  CHECK(DrawOrdering::Compare(draw.high, draw.low));
  draw.low->SetOrdering(
      std::make_unique<DrawOrdering>(2, -100.0f, 0, 0, DrawOrdering::Layer{}, 0, 9));
  CHECK(DrawOrdering::Compare(draw.high, draw.low));
  // At one y, the label's key (what it shows and where, then its copy) wins before its id,
  // which follows the order its tile came in.
  const auto at_zero = [](uint64_t li, DrawOrdering::StableKey k) {
    return std::make_unique<DrawOrdering>(2, 0.0f, li, 0, DrawOrdering::Layer{}, 0, 0, k);
  };
  draw.high->SetOrdering(at_zero(9, {1, 0}));
  draw.low->SetOrdering(at_zero(1, {2, 0}));
  CHECK(DrawOrdering::Compare(draw.high, draw.low));
  draw.high->SetOrdering(at_zero(9, {2, 3}));
  draw.low->SetOrdering(at_zero(1, {2, 4}));
  CHECK(DrawOrdering::Compare(draw.high, draw.low));
  draw.low->SetOrdering(at_zero(10, {2, 3}));
  CHECK(DrawOrdering::Compare(draw.high, draw.low));
  // A run takes the key of the label, its element and layer, and the copy.
  const DrawOrdering text(2, 0.0f, 9, 1, DrawOrdering::Layer{2}, 0, 0, {5, 3});
  const DrawOrdering icon(2, 0.0f, 9, 0, DrawOrdering::Layer{0}, 0, 0, {5, 3});
  CHECK(text.StableOrder().key != icon.StableOrder().key);
  CHECK(text.StableOrder().copy == 3);
}

TEST_CASE("orderings print with their short class names") {
  CHECK(PlaneGradeZOrdering(3, 7).StringValue() == "<PlaneGradeZOrdering: p=3 g=7}>");
  CHECK(ZOrdering(5, 14, -2, 3, 0xFFFFFFFF, 4).StringValue() ==
        "<ZOrdering: Z=14 p=-2 g=3 s=-1 w=4>");
  CHECK(ScreenYOrdering(1.5f, 42, -7, 0).StringValue() ==
        "<ScreenYOrdering: y=1.500000 f=42 g=-7 l=0>");
  CHECK(DrawOrdering(-1, 2.0f, 9, 3, DrawOrdering::Layer{2}, 4, 8).StringValue() ==
        "<DrawOrdering: o=-1 g=4 r=8 y=2.000000 li=9 ei=3 l=2>");
  CHECK(PlaneGradeZOrdering(1, 9) < PlaneGradeZOrdering(2, -5));
  CHECK(PlaneGradeZOrdering(2, -5) < PlaneGradeZOrdering(2, 0));
}

}  // namespace kvt_vector_entity_orderings_test
