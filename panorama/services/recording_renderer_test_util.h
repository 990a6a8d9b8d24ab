/*
 * Keeps the arguments of each `SetPhotos` call in order, so a test can drive a layer and then
 * compare `calls` with what it expected. The remaining methods do nothing or return empty values.
 */
#pragma once

// An engine renderer for tests of the layers above it: it records the photos it is given and
// answers everything else with nothing.

#include "geo/imagery/viewer/render/api/renderer.h"

#include <vector>

namespace panorama_services_testing {

class RecordingRenderer final : public geo_imagery_viewer::api::Renderer {
 public:
  // The count tells the two overloads apart: for a single photo `b` is empty, which a two-photo
  // call with an empty second handle would match. The handles are copies, so later changes by the
  // caller don't alter the record.
  struct SetPhotosCall {
    int photos;  // 1 or 2
    geo_imagery_viewer::api::PhotoHandle a, b;
  };

  void OnSurfaceCreated() override {}
  geo_imagery_viewer::api::RenderResult
  Render(const maps_shared::geom::Camera&, const geo_imagery_viewer::api::RenderOptions&) override {
    return {};
  }
  void RenderBlank(const maps_shared::geom::Camera&) override {}
  int SetPhotos(const geo_imagery_viewer::api::PhotoHandle& a) override {
    calls.push_back({1, a, {}});
    return 0;
  }
  int SetPhotos(const geo_imagery_viewer::api::PhotoHandle& a,
                const geo_imagery_viewer::api::PhotoHandle& b) override {
    calls.push_back({2, a, b});
    return 0;
  }
  // The callback is destroyed without being run, so code that waits for a photo to be created gets
  // no answer here.
  void CreatePhoto(const geo_imagery_viewer::api::Photo&,
                   std::unique_ptr<geo_imagery_viewer::api::Callback>) override {}
  void SetRouteArrow(double, double) override {}
  void ClearRouteArrow() override {}
  geo_imagery_viewer::api::ClickResult
  FindClickTarget(const maps_shared::geom::Camera&, float, float, int,
                  const geo_imagery_viewer::api::RenderOptions&) override {
    return {};
  }
  void SetTapFeedbackCenter(const maps_shared::geom::Camera&, float, float) override {}
  void RemoveTapFeedback() override {}
  void SetWireframeRendering(bool) override {}
  void ClearCache() override {}
  void AbandonPendingCallbacks() override {}
  void DidSkipFrame() override {}
  geo_imagery_viewer::api::IconManager* GetIconManager() override { return nullptr; }
  geo_imagery_viewer::api::PavoraPerformance GetPavoraPerformance() override { return {}; }

  std::vector<SetPhotosCall> calls;
};

}  // namespace panorama_services_testing
