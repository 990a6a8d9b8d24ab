#include "mapview/KVTUISettingsView.h"

#include <utility>

std::shared_ptr<KVTUISettingsView> KVTUISettingsView::init() {
  return std::make_shared<KVTUISettingsView>(Rect{});
}

void KVTUISettingsView::setIndoorPicker(bool enabled) {
  if (enabled == indoorPicker_) return;
  indoorPicker_ = enabled;
  // Turning it on shows nothing by itself: the settings object resends the focused building.
  if (!enabled) clearIndoorPicker();
}

void KVTUISettingsView::updateFocusedBuilding(std::shared_ptr<KVTIndoorBuilding> building,
                                              std::shared_ptr<KVTIndoorLevel> activeLevel,
                                              std::shared_ptr<KVTIndoorState>) {
  if (!indoorPicker_) return;
  building_ = std::move(building);
  level_ = std::move(activeLevel);
}

void KVTUISettingsView::clearIndoorPicker() {
  building_.reset();
  level_.reset();
}

void KVTUISettingsView::updateVisibleCopyrights(Strings copyrights, Strings imageryCopyrights,
                                                int32_t copyrightYear) {
  copyrights_ = std::move(copyrights);
  imageryCopyrights_ = std::move(imageryCopyrights);
  copyrightYear_ = copyrightYear;
}

std::shared_ptr<platform::uikit::View> KVTUISettingsView::hitTest(platform::uikit::Point point) {
  auto hit = View::hitTest(point);
  // Touches that meet no control belong to the map below.
  return hit.get() == this ? nullptr : hit;
}
