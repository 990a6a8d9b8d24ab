/*
 * Gives tests an icon manager whose state they can read and whose answers they can set. An added
 * icon's handle is its address in `icons`, and updates are merged through that handle. Only the
 * pick calls that take a geoid offset return what the test has set; the plain ones find nothing.
 */
#pragma once

// An engine icon manager for tests of the icon manager and annotations: it keeps the icons it
// adds, merges updates into them, counts deletions and answers picks as told; and a host that
// lends it at picking scale 2.

#include "geo/imagery/viewer/render/api/icon_manager.h"
#include "panorama/services/icon_manager.h"

#include <deque>
#include <string>
#include <vector>

namespace panorama_services_testing {

namespace api = geo_imagery_viewer::api;

class RecordingIconManager final : public api::IconManager {
 public:
  api::IconHandle AddIcon(double latitude, double, double, const std::string& url) override {
    // The URL "refused" makes an add fail on demand: the caller gets null and nothing is stored.
    if (url == "refused") return nullptr;
    icons.emplace_back().set_latitude(latitude);
    return &icons.back();
  }
  api::IconHandle AddIcon(double, double, double, int64_t) override {
    return &icons.emplace_back();
  }
  // As the engine does: present sub-messages replace the icon's.
  void UpdateIcon(api::IconHandle icon, const api::IconOptions& options) override {
    // Merging alone would mix the old label with the new one, as fields the new one leaves unset
    // would survive. Clearing first makes it a replacement; sub-messages not listed here are still
    // merged.
    if (options.has_label()) icon->clear_label();
    if (options.has_sublabel()) icon->clear_sublabel();
    if (options.has_icon_bounds()) icon->clear_icon_bounds();
    if (options.has_size()) icon->clear_size();
    icon->MergeFrom(options);
    updates.push_back(options);
  }
  // The icon stays in `icons`, so its handle remains valid and its last state can still be
  // checked.
  void DeleteIcon(api::IconHandle) override { ++deletions; }
  void ClearIcons() override {}
  api::IconHandle Pick(const maps_shared::geom::Camera&, float, float, float) override {
    return nullptr;
  }
  api::IconHandle PickWithGeoidOffset(const maps_shared::geom::Camera&, float x, float y,
                                      float touch, double geoid) override {
    pick = {x, y, touch, geoid};
    return picked;
  }
  std::vector<api::IconHandle> MultiPick(const maps_shared::geom::Camera&, float, float,
                                         float) override {
    return {};
  }
  std::vector<api::IconHandle> MultiPickWithGeoidOffset(const maps_shared::geom::Camera&, float,
                                                        float, float, double) override {
    // Unlike the single pick, this one does not record its arguments.
    return multiPicked;
  }
  std::vector<api::IconHandle> PickScreen(const maps_shared::geom::Camera&) override { return {}; }
  void SetCullingStrategy(std::unique_ptr<api::IconCullingStrategy>) override {}
  std::vector<api::IconHandle> RenderedIcons() override { return {}; }

  // A deque keeps the addresses of its elements when it grows at the end. A vector could move them
  // and leave the handles dangling.
  std::deque<api::IconOptions> icons;
  std::vector<api::IconOptions> updates;
  int deletions = 0;
  struct Pick {
    float x, y, touch;
    double geoid;
  } pick{};
  api::IconHandle picked = nullptr;
  std::vector<api::IconHandle> multiPicked;
};

class Host final : public IVIconManagerHost {
 public:
  api::IconManager* nativeIconManager() override { return &engine; }
  maps_shared::geom::Camera currentCameraForIconPicking() override { return {}; }
  // A scale other than 1 makes a forgotten conversion show in the recorded coordinates.
  double scalingFactorForIconPicking() override { return 2; }
  float currentGeoidOffsetForIconPicking() override { return 51.5f; }
  RecordingIconManager engine;
};

}  // namespace panorama_services_testing
