// The vector map view's accessibility: the on-screen items it offers and their order, counts
// and indexes, the map element, what a screen reader reads, and swipes and scrolls on the map.

#include "mapview/KVTVectorMapView_test_util.h"

#include <doctest/doctest.h>

namespace kvt_vector_map_view_test {

class Marker : public KVTEntityAccessibleUIItem {
 public:
  explicit Marker(platform::coregraphics::Rect frame) : frame(frame) {}
  platform::coregraphics::Rect accessibilityFrame() const override { return frame; }
  platform::coregraphics::Rect frame;
};

TEST_CASE("accessibility offers the on-screen items, rebuilt once per transaction") {
  Map map;
  auto& v = *map.view;
  auto on = std::make_shared<Marker>(platform::coregraphics::Rect{{10, 10}, {20, 20}});
  auto off = std::make_shared<Marker>(platform::coregraphics::Rect{{900, 10}, {20, 20}});
  auto empty = std::make_shared<Marker>(platform::coregraphics::Rect{{10, 10}, {0, 0}});
  v.addAccessibleUIItem(on);
  CHECK(v.accessibilityElements().empty());  // off until the owner turns elements on
  CHECK(on->accessibilityContainer() != nullptr);

  v.setAccessibilityElementsEnabled(true);
  v.setEnableMapIsAccessibilityElement(true);
  const int before = v.visibleAccessibilityRebuilds();
  v.startAccessibleUIItemTransaction();
  for (int i = 0; i < 10; ++i) v.addAccessibleUIItem(std::make_shared<Marker>(on->frame));
  v.addAccessibleUIItem(off);
  v.addAccessibleUIItem(empty);
  v.commitAccessibleUIItemTransaction();
  CHECK(v.visibleAccessibilityRebuilds() == before + 1);
  const auto elements = v.accessibilityElements();
  REQUIRE(elements.size() == 12);
  CHECK(elements.front() == on);
  CHECK(elements.back() == v.mapAccessibilityElement());

  v.removeAccessibleUIItem(on);
  CHECK(on->accessibilityContainer() == nullptr);
  CHECK(v.accessibilityElements().size() == 11);
}

// Keeps the place its handler gives it, as overlays do.
class PlacedMarker : public Marker {
 public:
  using Marker::Marker;
  uint32_t registrationIndex() const override { return place; }
  void setRegistrationIndex(uint32_t index) override { place = index; }
  uint32_t place = kNoRegistrationIndex;
};

TEST_CASE("items taken away one by one leave the others offered in registration order") {
  const platform::coregraphics::Rect frame{{10, 10}, {20, 20}};
  // Twelve items, every third of which keeps no place of its own.
  const struct {
    const char* removed;
    const char* left;
  } cases[] = {
      {"abcdefghi", "jkl"},  // first to last, as a host takes markers away
      {"lkjihgfed", "abc"},  // last to first
      {"acegikbd", "fhjl"},  // every other one, then more
      {"fgehdicj", "abkl"},  // from the middle outwards
  };
  for (const auto& c : cases) {
    CAPTURE(c.removed);
    Map map;
    auto& v = *map.view;
    v.setAccessibilityElementsEnabled(true);
    std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>> all;
    for (int i = 0; i < 12; ++i) {
      if (i % 3 == 2) {
        all.push_back(std::make_shared<Marker>(frame));
      } else {
        all.push_back(std::make_shared<PlacedMarker>(frame));
      }
      v.addAccessibleUIItem(all.back());
    }
    const auto order = [&] {
      std::string names;
      for (const auto& item : v.accessibilityElements()) {
        const auto it = std::find(all.begin(), all.end(), item);
        names += it == all.end() ? '?' : static_cast<char>('a' + (it - all.begin()));
      }
      return names;
    };
    std::string expected = "abcdefghijkl";
    for (const char* r = c.removed; *r != 0; ++r) {
      const auto& item = all[*r - 'a'];
      v.removeAccessibleUIItem(item);
      CHECK(item->accessibilityContainer() == nullptr);
      expected.erase(expected.find(*r), 1);
      if (r == c.removed + 2) CHECK(order() == expected);
    }
    CHECK(order() == c.left);
    // A removed item registered again comes last; a replacement takes the old one's place.
    const auto& back = all[c.removed[0] - 'a'];
    v.addAccessibleUIItem(back);
    auto replacement = std::make_shared<PlacedMarker>(frame);
    all.push_back(replacement);  // 'm'
    v.replaceAccessibleUIItem(all[c.left[1] - 'a'], replacement);
    const std::string left = c.left;
    CHECK(order() == left.substr(0, 1) + "m" + left.substr(2) + c.removed[0]);
    v.removeAccessibleUIItem(replacement);
    v.removeAccessibleUIItem(all[c.left[0] - 'a']);
    CHECK(order() == left.substr(2) + c.removed[0]);
  }
}

TEST_CASE("an item registered twice is taken away whole by one removal") {
  Map map;
  auto& v = *map.view;
  v.setAccessibilityElementsEnabled(true);
  const platform::coregraphics::Rect frame{{10, 10}, {20, 20}};
  auto twice = std::make_shared<PlacedMarker>(frame);
  auto other = std::make_shared<PlacedMarker>(frame);
  v.addAccessibleUIItem(twice);
  v.addAccessibleUIItem(other);
  v.addAccessibleUIItem(twice);
  CHECK(v.accessibilityElements() ==
        std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>>{twice, other, twice});
  v.removeAccessibleUIItem(twice);
  CHECK(v.accessibilityElements() ==
        std::vector<std::shared_ptr<KVTEntityAccessibleUIItem>>{other});
  v.removeAccessibleUIItem(other);
  CHECK(v.accessibilityElements().empty());
}

TEST_CASE("the offered items are counted and indexed, and the map element stands for the view") {
  Map map;
  auto& v = *map.view;
  auto on = std::make_shared<Marker>(platform::coregraphics::Rect{{10, 10}, {20, 20}});
  auto off = std::make_shared<Marker>(platform::coregraphics::Rect{{900, 10}, {20, 20}});
  v.addAccessibleUIItem(on);
  v.addAccessibleUIItem(off);
  v.setEnableMapIsAccessibilityElement(true);
  const auto element = v.mapAccessibilityElement();
  // Counting follows the switch; finding by index does not.
  CHECK(v.accessibilityElementCount() == 0);
  CHECK(v.accessibilityElementAtIndex(1) == element);
  // Registered while elements are off, after the query above: offered once they are on.
  auto late = std::make_shared<Marker>(on->frame);
  v.addAccessibleUIItem(late);
  v.setAccessibilityElementsEnabled(true);
  CHECK(v.accessibilityElementCount() == 3);
  const struct {
    std::shared_ptr<KVTEntityAccessibleUIItem> item;
    int64_t index;
  } cases[] = {{on, 0}, {late, 1}, {element, 2}, {off, -1}, {nullptr, -1}};
  for (const auto& c : cases) CHECK(v.indexOfAccessibilityElement(c.item) == c.index);
  CHECK(v.accessibilityElementAtIndex(3) == nullptr);

  CHECK_FALSE(v.isAccessibilityElement());
  CHECK(element->isAccessibilityElement());
  CHECK(element->accessibilityContainer() != nullptr);
  CHECK(element->accessibilityTraits() == uint64_t{1} << 12);  // adjustable
  v.setAccessibilityLabel("Harbour map");
  CHECK(element->accessibilityLabel() == "Harbour map");
  element->accessibilityElementDidBecomeFocused();
  CHECK(v.accessibilityItemSelected() == element);
  v.accessibilityElementDidLoseFocus(on);  // whatever element is passed
  CHECK(v.accessibilityItemSelected() == nullptr);
  const float zoom = v.cameraZoomLevel();
  element->accessibilityIncrement();
  CHECK(v.cameraZoomLevel() > zoom);
  element->accessibilityDecrement();
  CHECK(v.cameraZoomLevel() == doctest::Approx(zoom));
}

class NamedMarker : public Marker {
 public:
  NamedMarker(platform::coregraphics::Rect frame, std::string name)
      : Marker(frame), name(std::move(name)) {}
  std::optional<std::string> accessibilityLabel() const override { return name; }
  std::string name;
};

TEST_CASE("a screen reader asking the view as a container reads each item's label and frame") {
  Map map;
  auto& v = *map.view;
  const platform::coregraphics::Rect frame{{30, 40}, {50, 20}};
  v.addAccessibleUIItem(std::make_shared<NamedMarker>(frame, "Harbour"));
  v.addAccessibleUIItem(std::make_shared<Marker>(platform::coregraphics::Rect{{5, 5}, {8, 8}}));
  platform::uikit::View& container = v;
  // Nothing to read while elements are off, even for an index that exists.
  CHECK(container.accessibilityElementCount() == 0);
  CHECK_FALSE(container.accessibilityElementReadingAtIndex(0).has_value());

  v.setAccessibilityElementsEnabled(true);
  REQUIRE(container.accessibilityElementCount() == 2);
  const auto named = container.accessibilityElementReadingAtIndex(0);
  REQUIRE(named.has_value());
  CHECK(named->label == "Harbour");
  CHECK(named->frame.origin.x == 30);
  CHECK(named->frame.origin.y == 40);
  CHECK(named->frame.size.width == 50);
  CHECK(named->frame.size.height == 20);
  // An item without a label reads as empty; past the end there is nothing.
  CHECK(container.accessibilityElementReadingAtIndex(1)->label.empty());
  CHECK_FALSE(container.accessibilityElementReadingAtIndex(2).has_value());
}

TEST_CASE("swipes on the map element zoom a step and scrolls pan half the view") {
  Map map;
  auto& v = *map.view;
  const float zoom = v.cameraZoomLevel();
  v.accessibilityIncrement();
  CHECK(v.cameraZoomLevel() > zoom);
  v.accessibilityDecrement();
  CHECK(v.cameraZoomLevel() == doctest::Approx(zoom));

  const int32_t x = v.cameraPosition().target.x();
  // Right: the map moves right under the finger, bringing in what lay west.
  CHECK(v.accessibilityScroll(1));
  CHECK(v.cameraPosition().target.x() < x);
  const int32_t west = v.cameraPosition().target.x();
  CHECK(v.accessibilityScroll(5));  // next: no move
  CHECK(v.cameraPosition().target.x() == west);
}

}  // namespace kvt_vector_map_view_test
