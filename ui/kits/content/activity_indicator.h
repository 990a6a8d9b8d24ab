#pragma once

// The UI kits' spinner: the design system's activity indicator cycling through the kits' four
// colours (blue, red, yellow, green), or through one stroke colour when given.
//
// Thread safety: main thread, like every view; defaultColors may be first asked from any
// thread.

#include "ui/design/activity_indicator.h"

#include <memory>
#include <vector>

class KVTx_WDZActivityIndicator : public KVTx_VKCActivityIndicator {
 public:
  using Colors = std::vector<std::shared_ptr<const platform::uikit::Color>>;

  static std::shared_ptr<KVTx_WDZActivityIndicator>
  initWithFrame(const platform::coregraphics::Rect& frame,
                std::weak_ptr<VKCActivityIndicatorDelegate> delegate = {});
  explicit KVTx_WDZActivityIndicator(const platform::coregraphics::Rect& frame)
      : KVTx_VKCActivityIndicator(frame) {}

  // Made once and kept for the process.
  static const Colors& defaultColors();

  int64_t cycleStart() const { return cycleStartIndex; }
  void setCycleStart(int64_t start);
  size_t polychromeColorCount() const { return cycleColorsIndex; }
  void setPolychromeColorCount(size_t index);

  const std::shared_ptr<const platform::uikit::Color>& wdzStrokeColor() const { return stroke_; }
  // One colour to cycle through; none goes back to the default colours. The very colour
  // already set changes nothing.
  void setWdzStrokeColor(std::shared_ptr<const platform::uikit::Color> color);

 private:
  std::shared_ptr<const platform::uikit::Color> stroke_;
};
