/*
 * Checks how an info window sizes its bubble, swaps its labels for a content view, wraps long text
 * and words its accessibility label. Each test declares a WithKitBundle before it makes a view, so
 * the bundle path is set while views load and is cleared only after they are destroyed. The sizing
 * test replaces text measurement with fixed sizes and can expect exact frames. The other tests
 * measure text for real, so where text decides a size they check limits, or a width that rounding
 * fixes.
 */
#include "mapview/KVTInfoWindowView.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/image_view.h"
#include "platform/uikit/label.h"

#include <doctest/doctest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace kvt_info_window_view_test {

using Rect = platform::uikit::Rect;
using Size = platform::uikit::Size;

// The views load their bubble halves from the kit's resource bundle, which the build packs
// beside the tests.
struct WithKitBundle {
  WithKitBundle() {
    platform::foundation::Bundle::setMainBundlePath(
        std::filesystem::path(KVT_RESOURCE_BUNDLE_DIR).parent_path());
  }
  // The main bundle path is process-wide, so it is emptied here to keep one test's setting out of
  // the next.
  ~WithKitBundle() { platform::foundation::Bundle::setMainBundlePath({}); }
};

// Frames pass through the layer's position and bounds, which may cost the last bit.
bool SameRect(const Rect& a, const Rect& b) {
  const auto near = [](double x, double y) { return std::abs(x - y) < 1e-9; };
  return near(a.origin.x, b.origin.x) && near(a.origin.y, b.origin.y) &&
         near(a.size.width, b.size.width) && near(a.size.height, b.size.height);
}

// Texts measure as the test says, so the bubble's arithmetic is seen without a font.
class MeasuredInfoWindowView final : public KVTInfoWindowView {
 public:
  MeasuredInfoWindowView() : KVTInfoWindowView(Rect{}) {}
  Size sizeForText(std::string_view text, const std::shared_ptr<const platform::coretext::Font>&,
                   Size, bool) const override {
    // A text without an entry measures as zero, so the keys must equal the strings given to
    // updateTitle. The font and the size limit play no part.
    const auto found = sizes.find(std::string(text));
    return found == sizes.end() ? Size{} : found->second;
  }
  std::map<std::string, Size> sizes;
};

TEST_CASE("the bubble fits title and snippet with rounded content and fixed insets") {
  WithKitBundle bundle;
  struct Case {
    Size title;
    Size snippet;
    Size view;
  };
  // The insets add 24 to the width and 22 to the height. In the second row the wider text, 101.2,
  // rounds to 104 and gives 128, while 20 + 20.3 = 40.3 rounds to 42 and gives 64.
  const Case cases[] = {
      // 18 points at least, rounded up to a multiple of 4; heights rounded up to even.
      {{9.3, 20.3}, {0, 0}, {44, 44}},
      {{101.2, 20}, {50, 20.3}, {128, 64}},
      {{30, 20}, {104, 18}, {128, 60}},
      {{0, 0}, {0, 0}, {44, 22}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.title.width);
    CAPTURE(c.snippet.width);
    auto view = std::make_shared<MeasuredInfoWindowView>();
    // The sizes must be in place before updateTitle, which measures the texts and lays out the
    // bubble.
    view->sizes = {{"Title", c.title}, {"Snippet", c.snippet}};
    view->updateTitle("Title", "Snippet");
    CHECK(SameRect(view->bounds(), Rect{{0, 0}, c.view}));
    CHECK(SameRect(view->frame(), Rect{{0, 0}, c.view}));
    CHECK(SameRect(view->title()->frame(), Rect{{12, 7}, c.title}));
    // Rounding applies to the bubble alone: the labels keep their measured sizes, so a title 20.3
    // high puts the snippet at 27.3.
    CHECK(SameRect(view->snippet()->frame(), Rect{{12, 7 + c.title.height}, c.snippet}));
    CHECK(SameRect(view->boxLeft()->frame(), Rect{{0, 0}, {c.view.width / 2, c.view.height}}));
    CHECK(SameRect(view->boxRight()->frame(),
                   Rect{{c.view.width / 2, 0}, {c.view.width / 2, c.view.height}}));
  }
}

TEST_CASE("a content view replaces the labels and the labels replace it again") {
  WithKitBundle bundle;
  auto view = KVTInfoWindowView::initWithFrame({});
  auto content = std::make_shared<platform::uikit::View>(Rect{{30, 30}, {10, 10}});
  view->updateContentView(content);
  // Content 10 high gives 44 here, not 10 + 22 = 32, so a content view's bubble has a minimum
  // height that empty labels, at 22, do not.
  CHECK(view->bounds().size == Size{44, 44});
  CHECK(content->superview() == view);
  // The origin the caller gave, 30 and 30, is replaced by the insets; the size stays.
  CHECK(SameRect(content->frame(), Rect{{12, 7}, {10, 10}}));
  CHECK(view->title()->superview() == nullptr);

  auto wide = std::make_shared<platform::uikit::View>(Rect{{0, 0}, {101.2, 40.3}});
  view->updateContentView(wide);
  CHECK(content->superview() == nullptr);
  CHECK(view->bounds().size == Size{128, 64});

  view->updateTitle("A", "");
  CHECK(wide->superview() == nullptr);
  CHECK(view->content() == nullptr);
  CHECK(view->title()->superview() == view);
  // One short letter: 18 points of content at least, rounded to 20.
  CHECK(view->bounds().size.width == 44);

  // No view at all: the smallest bubble.
  view->updateContentView(nullptr);
  CHECK(view->bounds().size == Size{44, 44});
  CHECK(view->title()->superview() == nullptr);
}

TEST_CASE("long text wraps at 276 points") {
  WithKitBundle bundle;
  auto view = KVTInfoWindowView::initWithFrame({});
  view->updateTitle("Short", "");
  const double oneLine = view->bounds().size.height;
  std::string snippet;
  for (int i = 0; i < 40; ++i) snippet += "word ";
  view->updateTitle("Short", snippet);
  CHECK(view->bounds().size.width <= 276 + 24);
  CHECK(view->snippet()->frame().size.width <= 276);
  // The snippet is 200 characters long, so at this width it must take several lines; more than 40
  // extra points rules out a single one.
  CHECK(view->bounds().size.height > oneLine + 40);
}

TEST_CASE("the accessibility label reads title and snippet unless one is set") {
  WithKitBundle bundle;
  struct Case {
    const char* title;
    const char* snippet;
    const char* label;
  };
  // The blank line separates two non-empty texts only; with one of them empty, no separator is
  // left over.
  const Case cases[] = {
      {"Pier", "Open late", "Pier\n\nOpen late"},
      {"Pier", "", "Pier"},
      {"", "Open late", "Open late"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    auto view = KVTInfoWindowView::initWithFrame({});
    view->updateTitle(c.title, c.snippet);
    CHECK(view->accessibilityLabel() == c.label);
    CHECK(view->titleText() == c.title);
  }
  auto view = KVTInfoWindowView::initWithFrame({});
  view->updateTitle("Pier", "Open late");
  view->setAccessibilityLabel("Harbour pier");
  CHECK(view->accessibilityLabel() == "Harbour pier");
}

}  // namespace kvt_info_window_view_test
