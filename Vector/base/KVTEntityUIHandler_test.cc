/*
 * Exercises the process-wide table in which KVTEntityAccessibleUIItem keeps each item's container,
 * keyed by the item's address. The stub item overrides nothing but the pure virtual frame, so
 * setting, reading and destroying it run the base class's own table code. The first case covers
 * replacing, clearing and expiry, the second the erase done by the item's destructor.
 */
#include "Vector/base/KVTEntityUIHandler.h"

#include <doctest/doctest.h>

#include <memory>
#include <thread>
#include <vector>

namespace kvt_entity_ui_handler_test {

class Item : public KVTEntityAccessibleUIItem {
 public:
  platform::coregraphics::Rect accessibilityFrame() const override { return {}; }
};

class Container : public KVTAccessibilityContainer {
 public:
  void
  accessibilityElementDidBecomeFocused(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {
  }
  void
  accessibilityElementDidLoseFocus(const std::shared_ptr<KVTEntityAccessibleUIItem>&) override {}
  platform::coregraphics::Rect accessibilityFrameForRect(const kvtcore::model::Point2D&,
                                                         const kvtcore::model::Point2D&) override {
    return {};
  }
  platform::coregraphics::Rect accessibilityFrameForPoint(const kvtcore::model::Point2D&) override {
    return {};
  }
  platform::coregraphics::Rect
  accessibilityFrameForPoints(const std::vector<kvtcore::model::Point2D>&) override {
    return {};
  }
};

TEST_CASE("an item reads back its container until it is cleared or the container goes away") {
  auto first = std::make_shared<Item>(), second = std::make_shared<Item>();
  CHECK(first->accessibilityContainer() == nullptr);
  auto a = std::make_shared<Container>(), b = std::make_shared<Container>();
  first->setAccessibilityContainer(a);
  second->setAccessibilityContainer(b);
  CHECK(first->accessibilityContainer() == a);
  CHECK(second->accessibilityContainer() == b);
  first->setAccessibilityContainer(b);
  CHECK(first->accessibilityContainer() == b);
  // An empty weak_ptr counts as expired, so this erases the first item's entry and leaves the
  // second's alone.
  first->setAccessibilityContainer({});
  CHECK(first->accessibilityContainer() == nullptr);
  CHECK(second->accessibilityContainer() == b);
  // The table holds containers weakly, so this drops the last owner; the second item's entry
  // remains, but locking it now gives null.
  b.reset();
  CHECK(second->accessibilityContainer() == nullptr);
}

TEST_CASE("an item that went away leaves no container to an item made in its place, whatever "
          "thread it went away on") {
  // Outlives both rounds, so a leftover entry would still lock to a live container and fail the
  // check instead of passing as expired.
  auto container = std::make_shared<Container>();
  for (int round = 0; round < 2; ++round) {
    CAPTURE(round);
    std::vector<std::unique_ptr<Item>> items;
    for (int i = 0; i < 64; ++i) {
      items.push_back(std::make_unique<Item>());
      items.back()->setAccessibilityContainer(container);
    }
    if (round == 0) {
      items.clear();
    } else {
      // Joining at once ensures all 64 destructors have finished before new items are made.
      std::thread([&items] { items.clear(); }).join();
    }
    // Freed room is handed out again, so some of these sit where the old ones did.
    std::vector<std::unique_ptr<Item>> fresh;
    for (int i = 0; i < 64; ++i) fresh.push_back(std::make_unique<Item>());
    for (const auto& item : fresh) CHECK(item->accessibilityContainer() == nullptr);
  }
}

}  // namespace kvt_entity_ui_handler_test
