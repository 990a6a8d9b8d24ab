/*
 * Tests which item a tap selects, and separately how place items compare and describe themselves.
 * The queue cases use items whose hit result is a plain field, so they exercise the order and the
 * choice, not the geometry; a real camera is still needed because each query builds its region
 * from one. Selections are fed back from tap to tap and compared as lists of names.
 */
#include "mapview/KVTPlaceEntityUIItem.h"
#include "mapview/TappableMapItemQueue.h"
#include "renderer/fake_renderer_objects_test_util.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <doctest/doctest.h>

#include <numbers>
#include <string>
#include <vector>

namespace kvt_tappable_map_item_queue_test {

using kvtcore::vector::TappableMapItemQueue;
using Item = TappableMapItemQueue::Item;

// All answers come from public fields that a case may change after registration. The ordering is
// the exception: the queue sorts by it, so it is set in the constructor and then left alone.
class TapItem : public KVTEntityTappableUIItem {
 public:
  TapItem(std::string name, uint16_t tapClass, int32_t z) : name(std::move(name)) {
    ordering.tapPriority.tapClass = tapClass;
    ordering.zOrder = {z, 0};
  }
  KVTEntityTapOrdering tapOrdering() const override { return ordering; }
  bool shouldMoveToEndOnTap() const override { return false; }
  bool isHitByTap(const kvtcore::model::WrappedFrustum2D&, const platform::coregraphics::Rect&,
                  platform::coregraphics::Point, const kvtcore::vector::Camera&) override {
    return hit;
  }
  void wasTapped() override {}
  // The relation set through `sameAs` runs one way: this item matches the other, but the other
  // does not match this one.
  bool matchesTappableUIItem(const KVTEntityTappableUIItem& other) const override {
    return &other == this || &other == sameAs;
  }
  bool implementsIsEnabled() const override { return true; }
  bool isEnabled() const override { return enabled; }

  std::string name;
  KVTEntityTapOrdering ordering;
  bool hit = true;
  bool enabled = true;
  const KVTEntityTappableUIItem* sameAs = nullptr;
};

// The target is 400 by 400 at scale 1, so the taps at (200, 200) fall on its centre.
struct Queue {
  Queue() {
    target =
        kvtcore::renderer::testing::Make<kvtcore::renderer::RenderTarget>(400, 400, 1.0f, 1.0f);
    camera = kvtcore::renderer::testing::Make<kvtcore::vector::Camera>(
        target,
        kvtcore::vector::CameraPosition({0, 0}, 10, 0, 0, 0, 0, std::numbers::pi / 6, 0, 0));
  }
  std::shared_ptr<TapItem> add(std::string name, uint16_t tapClass, int32_t z) {
    auto item = std::make_shared<TapItem>(std::move(name), tapClass, z);
    queue.insert(item);
    return item;
  }
  // Taps `count` times at the centre, each from the previous selection.
  std::vector<std::string> tap(int count, Item selected = nullptr) {
    std::vector<std::string> picked;
    for (int i = 0; i < count; ++i) {
      // Each answer becomes the current item of the next tap; "-" stands for a null answer.
      selected = queue.FindNextItemForTap(selected, {200, 200}, *camera);
      picked.push_back(selected ? static_cast<TapItem&>(*selected).name : "-");
    }
    return picked;
  }
  static std::vector<std::string> names(const std::vector<Item>& items) {
    std::vector<std::string> out;
    for (const Item& item : items) out.push_back(static_cast<TapItem&>(*item).name);
    return out;
  }

  kvtcore::KVTx_base::reffed_ptr<kvtcore::renderer::RenderTarget> target;
  kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::Camera> camera;
  TappableMapItemQueue queue;
};

TEST_CASE("repeated taps on one spot take turns through the overlapping items of one class") {
  Queue q;
  q.add("C", 3, 1);
  q.add("A", 3, 3);
  q.add("B", 3, 2);
  // With nothing selected the first tap takes A, the highest. B and C follow downwards, and from C
  // the turn goes back to A.
  CHECK(q.tap(5) == std::vector<std::string>{"A", "B", "C", "A", "B"});
}

TEST_CASE("which item a tap selects from the current selection") {
  SUBCASE("a hit item of a higher class wins at once") {
    Queue q;
    // The lower class has the higher z (9 against 0), so the case shows that the class decides
    // first.
    auto low = q.add("low", 1, 9);
    q.add("high", 2, 0);
    CHECK(q.tap(1, low) == std::vector<std::string>{"high"});
  }
  SUBCASE("a lower class never takes the selection from a selected item still hit") {
    Queue q;
    auto high = q.add("high", 2, 0);
    q.add("low", 1, 9);
    CHECK(q.tap(2, high) == std::vector<std::string>{"high", "high"});
  }
  SUBCASE("a selected item no longer hit gives way to the top hit item") {
    Queue q;
    auto high = q.add("high", 2, 0);
    q.add("low", 1, 9);
    // Otherwise the same setup as the case before; only the lost hit lets the lower class win.
    high->hit = false;
    CHECK(q.tap(1, high) == std::vector<std::string>{"low"});
  }
  SUBCASE("the same place shown twice is never selected alternately") {
    Queue q;
    auto a = q.add("A", 3, 3);
    auto twin = q.add("twin", 3, 2);
    q.add("C", 3, 1);
    // From A the twin is passed over as a match, which leaves C. From C nothing lies below, so A
    // comes again.
    a->sameAs = twin.get();
    CHECK(q.tap(3) == std::vector<std::string>{"A", "C", "A"});
  }
  SUBCASE("a disabled item is never selected but is still found as hit") {
    Queue q;
    auto off = q.add("off", 3, 3);
    q.add("on", 3, 1);
    off->enabled = false;
    // On the second tap the only enabled item is already selected; no other candidate exists and
    // the selection stays.
    CHECK(q.tap(2) == std::vector<std::string>{"on", "on"});
    CHECK(Queue::names(q.queue.FindAllItemsForTap({200, 200}, *q.camera)) ==
          std::vector<std::string>{"off", "on"});
  }
  SUBCASE("nothing hit and nothing selected selects nothing") {
    Queue q;
    q.add("A", 3, 3)->hit = false;
    CHECK(q.tap(1) == std::vector<std::string>{"-"});
  }
}

TEST_CASE("an allow-list of one tap class sets the other classes aside") {
  Queue q;
  q.add("seven", 7, 0);
  q.add("five", 5, 0);
  q.add("nine", 9, 0);
  // Only class 7 stays active. The list then shows the active item first and the others after it,
  // highest class first: nine before five.
  q.queue.SetActiveTapClasses({true, {7}});
  CHECK(Queue::names(q.queue.to_nsarray()) == std::vector<std::string>{"seven", "nine", "five"});
  CHECK(q.tap(2) == std::vector<std::string>{"seven", "seven"});
  CHECK(Queue::names(q.queue.FindAllItemsForTap({200, 200}, *q.camera)) ==
        std::vector<std::string>{"seven"});
  // An item registered now is sorted by the allow-list too.
  q.add("eight", 8, 0);
  // The three set aside are nine, eight and five.
  CHECK(q.queue.inactiveItems().size() == 3);

  // The same classes with the opposite flag are taken as no change.
  q.queue.SetActiveTapClasses({false, {7}});
  CHECK(q.queue.ActiveTapClasses().is_allowlist_);
  // Had the flag been taken over, class 7 would be the one set aside and three items would be
  // active.
  CHECK(q.queue.activeItems().size() == 1);

  // Back to the empty deny-list: everything takes part again, highest class first.
  q.queue.SetActiveTapClasses({});
  CHECK(Queue::names(q.queue.to_nsarray()) ==
        std::vector<std::string>{"nine", "eight", "seven", "five"});
}

// Supplies only a title and a coordinate; matching and the description under test come from the
// base class.
class Place : public KVTPlaceEntityUIItem {
 public:
  Place(std::optional<std::string> title, KVTCoordinate c) : title(std::move(title)), c(c) {}
  std::optional<std::string> placeTitle() const override { return title; }
  KVTCoordinate placeCoordinate() const override { return c; }
  std::optional<std::string> title;
  KVTCoordinate c;
};

TEST_CASE("two place items are one place with equal titles within a ten-thousandth degree") {
  const Place a("Cafe", {10, 20});
  struct Case {
    std::optional<std::string> title;
    KVTCoordinate c;
    bool same;
  };
  // The first row differs by 0.00005 degrees on both axes and still matches; the second differs by
  // 0.0002 on one axis and does not. The last two share the coordinate, so the title alone
  // separates them.
  const Case cases[] = {
      {"Cafe", {10.00005, 20.00005}, true},
      {"Cafe", {10.0002, 20}, false},
      {"Bar", {10, 20}, false},
      {std::nullopt, {10, 20}, false},
  };
  for (const Case& c : cases) {
    CAPTURE(c.c.latitude);
    CHECK(a.matchesTappableUIItem(Place(c.title, c.c)) == c.same);
  }
  // Two missing titles do not count as equal, even at the same coordinate, yet an item still
  // matches itself.
  const Place untitled(std::nullopt, {10, 20});
  CHECK_FALSE(untitled.matchesTappableUIItem(Place(std::nullopt, {10, 20})));
  CHECK(untitled.matchesTappableUIItem(untitled));
}

TEST_CASE("a place item describes its coordinate only when valid and escapes line feeds") {
  // The title holds a real line feed, which must come out as a backslash followed by n.
  const std::string d = Place("Two\nlines", {1.5, -2.25}).description();
  CHECK(d.starts_with("<KVTPlaceEntityUIItem["));
  CHECK(d.ends_with("]: @(1.5,-2.25)Two\\nlines>"));
  // With neither a valid coordinate nor a title, nothing stands between the colon and the closing
  // bracket.
  CHECK(Place(std::nullopt, kKVTCoordinateInvalid).description().ends_with("]:>"));
}

}  // namespace kvt_tappable_map_item_queue_test
