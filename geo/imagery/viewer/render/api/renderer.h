#pragma once

// The panorama engine's renderer: it turns photo descriptions into cached photos whose tiles it
// fetches through the platform context, and draws photo A with photo B blended over it.
//
// Threads: every operation runs on one thread (the main thread), which is also where photo
// callbacks run. Tile answers may arrive on any thread; they are taken over at the next
// `Render`. The platform context must outlive the renderer.

#include "geo/imagery/viewer/render/api/icon_manager.h"
#include "geo/imagery/viewer/render/api/platform.h"
#include "schemas/geo_imagery_viewer/api/panorama_engine.schema.h"
#include "schemas/paint_protocol/camera.schema.h"
#include "schemas/paint_protocol/panorama_viewer.schema.h"

#include <memory>

namespace geo_imagery_viewer::api {

// What a photo description may hold of what every frame walks (its arrows and road labels):
// a description past them is invalid. A panorama links to a handful of neighbours and names a
// handful of roads; the platform's photo model keeps its photos within these.
inline constexpr int kMaxNavArrows = 32;
inline constexpr int kMaxRoadLabels = 32;
inline constexpr size_t kMaxRoadLabelTextBytes = 256;
// Of an arrow's photo id: a panorama id is 22 bytes, an image-serving URL a few hundred.
inline constexpr size_t kMaxPhotoIdBytes = 1024;

class Renderer {
 public:
  // Five photos, and the decoded images of fifty 512-pixel tiles, stay cached.
  static std::unique_ptr<Renderer> CreateRendererWithDefaults(PlatformContext* context,
                                                              bool overlay_flag);
  // A camera at `camera`'s position turned towards `location`.
  static maps_shared::geom::Camera
  ComputeRelativeOrientation(const maps_shared::geom::Camera& camera,
                             const maps_shared::geom::Location& location);

  virtual ~Renderer() = default;

  // Takes the platform's rendering device; everything made for an earlier one is forgotten.
  virtual void OnSurfaceCreated() = 0;
  // Empty without a device or a camera location.
  virtual RenderResult Render(const maps_shared::geom::Camera& camera,
                              const RenderOptions& options) = 0;
  virtual void RenderBlank(const maps_shared::geom::Camera& camera) = 0;
  // Bit 1: photo A not ready; bit 2: photo B not ready. Requests of other photos are dropped.
  virtual int SetPhotos(const PhotoHandle& a) = 0;
  virtual int SetPhotos(const PhotoHandle& a, const PhotoHandle& b) = 0;
  // `callback` runs exactly once on the rendering thread: inside this call with 3 for an invalid
  // description (no id or size, a tile pyramid no server cuts, arrows or road labels past the
  // bounds above), otherwise from a later `Render`.
  virtual void CreatePhoto(const Photo& photo, std::unique_ptr<Callback> callback) = 0;
  // Two chevrons on the ground along the incoming and outgoing headings (degrees), shown with
  // the navigation arrows.
  virtual void SetRouteArrow(double incoming, double outgoing) = 0;
  virtual void ClearRouteArrow() = 0;
  // What lies under pixel (x, y) among the `ClickIntersection` kinds in `mask`: a navigation
  // chevron (kind 1: its photo and a camera at its location) or a neighbour of photo A's
  // click-to-go map (kind 2: its photo). Empty when nothing is hit.
  virtual ClickResult FindClickTarget(const maps_shared::geom::Camera& camera, float x, float y,
                                      int mask, const RenderOptions& options) = 0;
  // A ring at the point of photo A under pixel (x, y) of `camera`, drawn with the render
  // options' tap-feedback progress; or none.
  virtual void SetTapFeedbackCenter(const maps_shared::geom::Camera& camera, float x, float y) = 0;
  virtual void RemoveTapFeedback() = 0;
  virtual void SetWireframeRendering(bool wireframe) = 0;
  // Drops every cached photo but A and B, and their GPU resources.
  virtual void ClearCache() = 0;
  // Callbacks of photos still being prepared never run.
  virtual void AbandonPendingCallbacks() = 0;
  virtual void DidSkipFrame() = 0;
  // Owned by the renderer; its icons are drawn over the photos (result field 5).
  virtual IconManager* GetIconManager() = 0;
  virtual PavoraPerformance GetPavoraPerformance() = 0;
};

}  // namespace geo_imagery_viewer::api
