/*
 * Keeps a process-wide record of the visible windows and the key window, and gives each window its
 * insets, traits and picture. The record holds weak pointers, so it never keeps a window alive,
 * and readers must lock each entry and skip the dead ones. Showing or hiding a window updates the
 * record along with the view's own flag. Inset changes are stored first and then announced down
 * the view tree, while traits are merged afresh on each request.
 */
#include "platform/uikit/window.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coregraphics/image.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"

#include <algorithm>
#include <cmath>

namespace platform::uikit {
namespace {

struct Windows {
  std::vector<std::weak_ptr<Window>> visible;
  std::weak_ptr<Window> key;
};

// Windows belong to the main thread, like every view.
Windows& AllWindows() {
  static Windows windows;
  return windows;
}

// NaN fails the comparison and infinity fails isfinite, so both give 0, as -3 does; 20 stays 20.
double NonNegative(double v) { return v > 0 && std::isfinite(v) ? v : 0; }

void NotifySafeArea(View& view) {
  view.safeAreaInsetsDidChange();
  // Walks a copy of the list, because a view's handler may add or remove subviews during the loop.
  // Parents are told before their children.
  for (auto& sub : std::vector(view.subviews())) NotifySafeArea(*sub);
}

}  // namespace

std::shared_ptr<Window> Window::init() {
  const ScreenSize size = Screen::mainScreen().bounds();
  return initWithFrame({{0, 0}, {size.width, size.height}});
}

std::shared_ptr<Window> Window::initWithFrame(const Rect& frame) {
  return std::make_shared<Window>(frame);
}

Window::Window(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer)
    : View(frame, std::move(layer)) {
  // The qualified call sets the flag without touching the window list, which a window under
  // construction has not joined.
  View::setHidden(true);  // windows start hidden until made visible
  last_traits_ = Window::traitCollection();
}

Window::~Window() = default;

Screen& Window::screen() const { return Screen::mainScreen(); }

void Window::setHidden(bool hidden) {
  checkMainThreadMove("Window::setHidden");
  View::setHidden(hidden);
  auto& all = AllWindows();
  // Drops this window and any dead entries, so the list holds no duplicates. Showing a window
  // again moves it to the end: with A, B listed, A.setHidden(false) gives B, A.
  std::erase_if(all.visible, [this](const std::weak_ptr<Window>& w) {
    auto window = w.lock();
    return window == nullptr || window.get() == this;
  });
  // shared_from_this needs a shared_ptr owner already in place, so a window on the stack can't be
  // shown.
  if (!hidden) all.visible.push_back(std::static_pointer_cast<Window>(shared_from_this()));
}

void Window::makeKeyAndVisible() {
  checkMainThreadMove("Window::makeKeyAndVisible");
  // The key is set before the window is shown, so code reached from setHidden already sees it as
  // key. Hiding a window later leaves it key.
  AllWindows().key = std::static_pointer_cast<Window>(shared_from_this());
  setHidden(false);
}

bool Window::isKeyWindow() const { return AllWindows().key.lock().get() == this; }

std::shared_ptr<Window> Window::keyWindow() { return AllWindows().key.lock(); }

std::vector<std::shared_ptr<Window>> Window::windows() {
  std::vector<std::shared_ptr<Window>> result;
  for (auto& weak : AllWindows().visible) {
    // The result holds strong references, so the listed windows stay alive while the caller uses
    // it.
    if (auto window = weak.lock()) result.push_back(std::move(window));
  }
  return result;
}

void Window::setSafeAreaInsets(const EdgeInsets& insets) {
  const EdgeInsets clean{NonNegative(insets.top), NonNegative(insets.left),
                         NonNegative(insets.bottom), NonNegative(insets.right)};
  // Compares the cleaned values: setting a top of -5 over 0 changes nothing and notifies no view.
  if (clean == safe_area_) return;
  safe_area_ = clean;
  NotifySafeArea(*this);
}

void Window::setTraitOverrides(std::shared_ptr<const TraitCollection> overrides) {
  overrides_ = std::move(overrides);
  traitsMayHaveChanged();
}

std::shared_ptr<const TraitCollection> Window::traitCollection() const {
  // Ordered from weakest to strongest: the defaults, then the host's overrides, then the window's
  // own interface style. With dark in the overrides and light set on the window itself, the result
  // is light.
  std::vector<std::shared_ptr<const TraitCollection>> layers = {
      TraitCollection::traitCollectionWithDisplayScale(screen().scale()),
      TraitCollection::traitCollectionWithUserInterfaceStyle(UserInterfaceStyle::kLight),
      TraitCollection::traitCollectionWithLayoutDirection(LayoutDirection::kLeftToRight),
      overrides_};
  if (overrideUserInterfaceStyle() != UserInterfaceStyle::kUnspecified) {
    layers.push_back(
        TraitCollection::traitCollectionWithUserInterfaceStyle(overrideUserInterfaceStyle()));
  }
  return TraitCollection::traitCollectionWithTraitsFromCollections(layers);
}

std::shared_ptr<const coregraphics::Image> Window::renderImage(double scale) {
  if (scale == 0) scale = screen().scale();
  const Rect b = bounds();
  auto context = GraphicsImageContext::begin(b.size, /*opaque=*/false, scale);
  if (context == nullptr) return nullptr;
  auto& bitmap = context->context();
  // Moves the bounds origin to the bitmap's corner: with an origin of (0, 50), content at y = 50
  // is drawn at y = 0.
  bitmap.translateCTM(-b.origin.x, -b.origin.y);
  // A hidden window still shows its content in its own picture.
  const bool hidden = layer()->isHidden();
  // Goes to the layer directly, because Window::setHidden would also change the window list. The
  // earlier flag is put back once drawing is done.
  layer()->setHidden(false);
  layer()->renderInContext(bitmap);
  layer()->setHidden(hidden);
  return bitmap.createImage();
}

}  // namespace platform::uikit
