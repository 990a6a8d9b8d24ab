// A selected marker's info window on a shown map view: the delegate's window, its contents in
// the kit's bubble, or the kit's bubble made from the marker's title and snippet, rebuilt when
// those change. Each scenario runs in a fresh run of the test binary.

#include "mapview/KVTInfoWindowView.h"
#include "platform/foundation/notification_center.h"
#include "platform/uikit/accessibility.h"
#include "sdk/api/mapview/map_view_test_util.h"
#include "sdk/api/overlays/KVTMarker.h"

#include <doctest/doctest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvt_map_view_info_window_test {

using kvt_map_view_testing::InFreshProcess;
using Rect = platform::coregraphics::Rect;
using ViewPtr = std::shared_ptr<platform::uikit::View>;

// Answers with the window or contents stored per marker and logs the windows that close.
class WindowSource : public KVTMapViewDelegate {
 public:
  bool implements(Method method) const override {
    return method == Method::kMapViewMarkerInfoWindow || method == Method::kMapViewMarkerInfoContents ||
           method == Method::kMapViewDidCloseInfoWindowOfMarker;
  }
  ViewPtr mapViewMarkerInfoWindow(KVTMapView&, const OverlayRef& marker) override {
    return Find(windows, marker);
  }
  ViewPtr mapViewMarkerInfoContents(KVTMapView&, const OverlayRef& marker) override {
    return Find(contents, marker);
  }
  void mapViewDidCloseInfoWindowOfMarker(KVTMapView&, const OverlayRef& marker) override {
    closed.push_back(marker);
  }
  std::map<const KVTOverlay*, ViewPtr> windows;
  std::map<const KVTOverlay*, ViewPtr> contents;
  std::vector<OverlayRef> closed;

 private:
  static ViewPtr Find(const std::map<const KVTOverlay*, ViewPtr>& views, const OverlayRef& key) {
    auto it = views.find(key.get());
    return it != views.end() ? it->second : nullptr;
  }
};

// The texts announced to the screen reader while it lives.
class Announcements {
 public:
  Announcements() {
    token_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        platform::uikit::kAccessibilityAnnouncementNotification, nullptr,
        [this](const platform::foundation::Notification& note) {
          auto it = note.userInfo.find(platform::uikit::kAccessibilityAnnouncementTextKey);
          const std::string* text =
              it != note.userInfo.end() ? it->second.getIf<std::string>() : nullptr;
          texts.push_back(text != nullptr ? *text : "(no text)");
        });
  }
  ~Announcements() {
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(token_);
  }
  std::vector<std::string> texts;

 private:
  platform::foundation::NotificationCenter::Token token_;
};

ViewPtr ViewOfSize(double width, double height) {
  return std::make_shared<platform::uikit::View>(Rect{{0, 0}, {width, height}});
}

constexpr char kDelegateTest[] =
    "the delegate's window is used as it is, its contents are wrapped in the kit's bubble";
TEST_CASE(kDelegateTest) {
  InFreshProcess(kDelegateTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto source = std::make_shared<WindowSource>();
    view->setDelegate(source);

    struct Case {
      const char* name;
      ViewPtr window;
      ViewPtr contents;
      bool opens;
      platform::coregraphics::Size bubble;  // zero: the window is the delegate's own
    };
    const auto ownWindow = ViewOfSize(120, 60);
    const Case cases[] = {
        {"own window", ownWindow, ViewOfSize(50, 50), true, {}},
        // A window without area counts as none, whatever contents the delegate has.
        {"empty window", ViewOfSize(0, 60), ViewOfSize(50, 50), false, {}},
        // Width 101.2 rounds to 104 and height 40.3 to 42 inside the bubble's insets.
        {"wide contents", nullptr, ViewOfSize(101.2, 40.3), true, {128, 64}},
        {"small contents", nullptr, ViewOfSize(10, 10), true, {44, 44}},
        // Neither window nor contents nor texts.
        {"nothing", nullptr, nullptr, false, {}},
    };
    for (const Case& c : cases) {
      CAPTURE(c.name);
      auto marker = KVTMarker::markerWithPosition({51.2, -1.8});
      marker->setMap(view);
      source->windows[marker.get()] = c.window;
      source->contents[marker.get()] = c.contents;
      view->setSelectedMarker(marker);
      const ViewPtr& window = view->currentInfoWindow();
      CHECK((window != nullptr) == c.opens);
      if (window == nullptr) continue;
      if (c.bubble.width == 0) {
        CHECK(window == c.window);
        continue;
      }
      auto bubble = std::dynamic_pointer_cast<KVTInfoWindowView>(window);
      REQUIRE(bubble != nullptr);
      CHECK(bubble->content() == c.contents);
      CHECK(bubble->bounds().size.width == doctest::Approx(c.bubble.width));
      CHECK(bubble->bounds().size.height == doctest::Approx(c.bubble.height));
      // The delegate's windows do not follow the marker's texts.
      marker->setTitle("Renamed");
      CHECK(view->currentInfoWindow() == window);
      view->setSelectedMarker(nullptr);
    }
    f.frames(2);
  });
}

constexpr char kTextsTest[] =
    "a window made from title and snippet is rebuilt when they change and closes without them";
TEST_CASE(kTextsTest) {
  InFreshProcess(kTextsTest, 1, [] {
    kvt_map_view_testing::MapViewServices f;
    auto view = f.shownView();
    auto source = std::make_shared<WindowSource>();
    view->setDelegate(source);
    Announcements announced;

    auto marker = KVTMarker::markerWithPosition({51.2, -1.8});
    marker->setTitle("Old Sarum");
    marker->setSnippet("Hill fort");
    marker->setMap(view);
    view->setSelectedMarker(marker);
    auto first = std::dynamic_pointer_cast<KVTInfoWindowView>(view->currentInfoWindow());
    REQUIRE(first != nullptr);
    CHECK(first->titleText() == "Old Sarum");
    CHECK(first->content() == nullptr);
    CHECK(announced.texts == std::vector<std::string>{"Old Sarum\n\nHill fort"});
    f.frames(2);

    // An update that leaves the texts alone keeps the window.
    marker->setZIndex(3);
    CHECK(view->currentInfoWindow() == first);

    struct Step {
      std::optional<std::string> title;
      std::optional<std::string> snippet;
      const char* shown;  // null: no window
      size_t closes;
    };
    const Step steps[] = {
        {"Stonehenge", "Hill fort", "Stonehenge", 0},
        {std::nullopt, "Henge", "", 0},
        {std::nullopt, std::nullopt, nullptr, 1},
        // Texts given back open the kit's window again.
        {"Avebury", std::nullopt, "Avebury", 1},
    };
    for (const Step& step : steps) {
      CAPTURE(step.title.value_or("(nil)"));
      CAPTURE(step.snippet.value_or("(nil)"));
      const ViewPtr before = view->currentInfoWindow();
      marker->setTitle(step.title);
      marker->setSnippet(step.snippet);
      auto window = std::dynamic_pointer_cast<KVTInfoWindowView>(view->currentInfoWindow());
      CHECK(source->closed.size() == step.closes);
      if (step.shown == nullptr) {
        CHECK(view->currentInfoWindow() == nullptr);
        continue;
      }
      REQUIRE(window != nullptr);
      CHECK(window != before);
      CHECK(window->titleText() == step.shown);
    }
    f.frames(2);

    // A marker with neither text opens no window.
    auto bare = KVTMarker::markerWithPosition({51.3, -1.9});
    bare->setMap(view);
    view->setSelectedMarker(bare);
    CHECK(view->selectedMarker() == bare);
    CHECK(view->currentInfoWindow() == nullptr);
    CHECK(announced.texts.size() == 1);
  });
}

}  // namespace kvt_map_view_info_window_test
