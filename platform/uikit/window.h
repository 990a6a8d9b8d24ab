#pragma once

// Windows: the root views of the view trees, each on the main screen (platform/uikit/device.h).
// A window's frame is in screen coordinates; its traits start from the screen's scale, a light
// interface style and left-to-right layout, which the host (or a test) overrides with
// setTraitOverrides. The host sets the safe-area insets (what the screen's edges and bars
// cover) on the window; views inside read their share (View::safeAreaInsets).
//
// A window is visible once made key and visible (or unhidden); the key window is the one last
// made key. Windows are listed while visible. renderImage draws the window's view tree (layer
// tree, model values) into a new bitmap.
//
// Thread safety: main thread only.

#include "platform/uikit/view.h"

#include <memory>
#include <utility>
#include <vector>

namespace platform::coregraphics {
class Image;
}  // namespace platform::coregraphics

namespace platform::gles {
class WindowSurface;
}  // namespace platform::gles

namespace platform::uikit {

class Screen;

class Window : public View {
 public:
  // A window of the main screen's bounds.
  static std::shared_ptr<Window> init();
  static std::shared_ptr<Window> initWithFrame(const Rect& frame);
  explicit Window(const Rect& frame, std::shared_ptr<quartzcore::Layer> layer = nullptr);
  ~Window() override;

  Screen& screen() const;

  void makeKeyAndVisible();
  bool isKeyWindow() const;
  // The key window; null when none is key (or it went away).
  static std::shared_ptr<Window> keyWindow();
  // The visible windows, in the order they became visible.
  static std::vector<std::shared_ptr<Window>> windows();

  EdgeInsets windowSafeAreaInsets() const { return safe_area_; }
  // Negative and NaN parts count as 0. Tells every view of the window (safeAreaInsetsDidChange).
  void setSafeAreaInsets(const EdgeInsets& insets);

  // Traits that the window's base traits take over (specified traits win); null removes them.
  void setTraitOverrides(std::shared_ptr<const TraitCollection> overrides);
  std::shared_ptr<const TraitCollection> traitCollection() const override;
  void setHidden(bool hidden) override;

  // The view tree drawn into a new premultiplied RGBA image of the window's size at `scale`
  // pixels per point (0: the screen's); null for an empty window or a size over the image limit.
  std::shared_ptr<const coregraphics::Image> renderImage(double scale = 0);

  // The host's window that shows this one (platform/gles/window_surface.h), or null: the
  // window then exists only as its view tree. The GPU layers of views added afterwards present
  // into it (a map view's renderer does when it moves into the window).
  const std::shared_ptr<gles::WindowSurface>& presentationSurface() const { return surface_; }
  void setPresentationSurface(std::shared_ptr<gles::WindowSurface> surface) {
    surface_ = std::move(surface);
  }

 private:
  EdgeInsets safe_area_;
  std::shared_ptr<const TraitCollection> overrides_;
  std::shared_ptr<gles::WindowSurface> surface_;
};

}  // namespace platform::uikit
