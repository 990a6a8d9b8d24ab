/*
 * Stands in for the engine's renderer without drawing anything. Calls from the view under test
 * leave their traces in public counters and in lastMask, which a test reads afterwards. Answers go
 * the other way: a test sets needsMoreFrames or click beforehand, and the matching override
 * returns them. The remaining overrides do nothing or return a fixed value.
 */
#pragma once

// An engine renderer for tests of the engine views: it counts frames drawn, blank and skipped,
// answers click-target queries as told, and lends a recording icon manager.

#include "geo/imagery/viewer/render/api/renderer.h"
#include "panorama/services/recording_icon_manager_test_util.h"

namespace panorama_testing {

namespace api = geo_imagery_viewer::api;
using maps_shared::geom::Camera;

class TestRenderer final : public api::Renderer {
 public:
  void OnSurfaceCreated() override {}
  api::RenderResult Render(const Camera&, const api::RenderOptions&) override {
    ++renders;
    api::RenderResult result;
    // The flag is not cleared here, so each frame asks for another until the test resets it.
    if (needsMoreFrames) result.set_needs_more_frames(true);
    return result;
  }
  void RenderBlank(const Camera&) override { ++blanks; }
  int SetPhotos(const api::PhotoHandle&) override { return 0; }
  int SetPhotos(const api::PhotoHandle&, const api::PhotoHandle&) override { return 0; }
  // The callback is destroyed without being run, so code waiting for a photo hears nothing.
  void CreatePhoto(const api::Photo&, std::unique_ptr<api::Callback>) override {}
  void SetRouteArrow(double, double) override {}
  void ClearRouteArrow() override {}
  api::ClickResult FindClickTarget(const Camera&, float, float, int mask,
                                   const api::RenderOptions&) override {
    // The position is ignored; the same click answers any point.
    lastMask = mask;
    return click;
  }
  void SetTapFeedbackCenter(const Camera&, float, float) override { ++tapFeedbacks; }
  void RemoveTapFeedback() override {}
  void SetWireframeRendering(bool) override {}
  void ClearCache() override {}
  void AbandonPendingCallbacks() override {}
  void DidSkipFrame() override { ++skips; }
  // Points into this object, so it must not be used after the renderer is gone.
  api::IconManager* GetIconManager() override { return &icons; }
  api::PavoraPerformance GetPavoraPerformance() override { return {}; }

  int renders = 0, blanks = 0, skips = 0, tapFeedbacks = 0, lastMask = 0;
  bool needsMoreFrames = false;
  api::ClickResult click;
  panorama_services_testing::RecordingIconManager icons;
};

}  // namespace panorama_testing
