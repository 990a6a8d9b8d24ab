/*
 * Sets up a spinner with a fixed four-colour palette and lets one stroke colour take its place.
 * Creation and the stroke setter both hand their colours to setCycleColors, so whichever ran last
 * decides what is cycled.
 */
#include "ui/kits/content/activity_indicator.h"

#include "platform/uikit/color.h"
#include "ui/kits/tokens/color_palette.h"

std::shared_ptr<KVTx_WDZActivityIndicator>
KVTx_WDZActivityIndicator::initWithFrame(const platform::coregraphics::Rect& frame,
                                         std::weak_ptr<VKCActivityIndicatorDelegate> delegate) {
  auto indicator = std::make_shared<KVTx_WDZActivityIndicator>(frame);
  indicator->commonInit();
  indicator->delegate = std::move(delegate);
  // Every spinner of this class starts with the kits' colours.
  indicator->setCycleColors(defaultColors());
  return indicator;
}

const KVTx_WDZActivityIndicator::Colors& KVTx_WDZActivityIndicator::defaultColors() {
  static const Colors colors = {
      KVTx_QNDTNonDynamicColorPaletteBlue500V052(),
      KVTx_QNDTNonDynamicColorPaletteRed500V052(),
      KVTx_QNDTNonDynamicColorPaletteYellow500V052(),
      QNDTNonDynamicColorPaletteGreen500V052(),
  };
  return colors;
}

void KVTx_WDZActivityIndicator::setCycleStart(int64_t start) {
  if (start != cycleStartIndex) cycleStartIndex = start;
}

void KVTx_WDZActivityIndicator::setPolychromeColorCount(size_t index) {
  if (index != cycleColorsIndex) cycleColorsIndex = index;
}

void KVTx_WDZActivityIndicator::setWdzStrokeColor(
    std::shared_ptr<const platform::uikit::Color> color) {
  // Pointers are compared, not colour values: an equal colour in another object still resets the
  // cycle, and null on a spinner without a stroke colour returns early.
  if (color == stroke_) return;
  stroke_ = std::move(color);
  // Reads the member because the parameter has been moved from.
  setCycleColors(stroke_ != nullptr ? Colors{stroke_} : defaultColors());
}
