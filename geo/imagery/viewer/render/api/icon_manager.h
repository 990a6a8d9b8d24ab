#pragma once

// The engine's icons: billboards at globe positions, each with a sprite from the platform's
// icon service and optional label images from its text service. Owned by the renderer and
// valid while it lives. Icons are changed from any thread (under the manager's mutex); drawing
// and picking run on the rendering thread.

#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/panorama_viewer.schema.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace geo_imagery_viewer::api {

// The icon's options inside the engine; null means no icon. Valid until the icon is deleted.
using IconHandle = IconOptions*;

// Decides which icons are drawn for a camera.
class IconCullingStrategy {
 public:
  virtual ~IconCullingStrategy() = default;
  // `camera` is the frame's camera; `ndc` the icon's position in normalised device coordinates
  // and `in_front` whether it lies ahead of the camera.
  virtual bool ShouldDraw(const IconOptions& icon, const maps_shared::geom::Camera& camera,
                          double ndc_x, double ndc_y, bool in_front) = 0;
};

// Draws the icons in front of the camera whose position lies inside the view.
class DefaultIconCullingStrategy final : public IconCullingStrategy {
 public:
  bool ShouldDraw(const IconOptions& icon, const maps_shared::geom::Camera& camera, double ndc_x,
                  double ndc_y, bool in_front) override;
};

class IconManager {
 public:
  virtual ~IconManager() = default;
  // An icon with a sprite URL, sent to the icon service as its key (its resource id becomes a
  // hash of the URL); null for an empty URL or a position that is not finite.
  virtual IconHandle AddIcon(double latitude, double longitude, double altitude,
                             const std::string& url) = 0;
  virtual IconHandle AddIcon(double latitude, double longitude, double altitude,
                             int64_t resource_id) = 0;
  // Copies every field `options` has into the icon's options.
  virtual void UpdateIcon(IconHandle icon, const IconOptions& options) = 0;
  virtual void DeleteIcon(IconHandle icon) = 0;
  virtual void ClearIcons() = 0;
  // The drawn icon under pixel (x, y) nearest the camera, its box widened to at least
  // `min_touch_size` pixels; null for none.
  virtual IconHandle Pick(const maps_shared::geom::Camera& camera, float x, float y,
                          float min_touch_size) = 0;
  // The same; the geoid offset is not used.
  virtual IconHandle PickWithGeoidOffset(const maps_shared::geom::Camera& camera, float x, float y,
                                         float min_touch_size, double geoid_offset) = 0;
  // Every icon under the pixel, nearest first.
  virtual std::vector<IconHandle> MultiPick(const maps_shared::geom::Camera& camera, float x,
                                            float y, float min_touch_size) = 0;
  virtual std::vector<IconHandle> MultiPickWithGeoidOffset(const maps_shared::geom::Camera& camera,
                                                           float x, float y, float min_touch_size,
                                                           double geoid_offset) = 0;
  // Icons the culling strategy would draw for `camera`.
  virtual std::vector<IconHandle> PickScreen(const maps_shared::geom::Camera& camera) = 0;
  virtual void SetCullingStrategy(std::unique_ptr<IconCullingStrategy> strategy) = 0;
  // Icons drawn in the last frame.
  virtual std::vector<IconHandle> RenderedIcons() = 0;
};

}  // namespace geo_imagery_viewer::api
