#pragma once

// Test stand-ins for what hosts supply to callouts: a content source that draws solid pictures
// of a fixed layout and counts what it was asked, a model, and a strategy that tries a fixed
// list of ground points with the strategy's arrow positions.

#include "Vector/base/atlas_test_util.h"
#include "Vector/labels/KVTCallout.h"
#include "Vector/labels/callout_strategy.h"
#include "renderer/render_target.h"
#include "renderer/vector/camera.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvt_callout_test {

using kvtcore::KVTx_base::kAdoptReference;
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::CalloutArrowPosition;
using kvtcore::vector::CalloutImageLayout;
using kvtcore::vector::CalloutOptions;
using kvtcore::vector::CalloutStrategy;

constexpr int32_t kCenter = 1 << 20;

// 800 x 600 pixels at scale 2 looking straight down at the centre.
inline reffed_ptr<kvtcore::vector::Camera> MakeCamera(float zoom = 15) {
  reffed_ptr<kvtcore::renderer::RenderTarget> target(
      new kvtcore::renderer::RenderTarget(800, 600, 2, 1), kAdoptReference);
  const kvtcore::vector::CameraPosition position(kvtcore::model::Point2D(kCenter, kCenter), zoom, 0,
                                                 0, 0, 0, 0.5235987901687622, 0, 0);
  return reffed_ptr<kvtcore::vector::Camera>(new kvtcore::vector::Camera(target, position),
                                             kAdoptReference);
}

// A 100 x 80 bubble anchored at the middle of its bottom edge.
inline CalloutImageLayout BubbleLayout() {
  CalloutImageLayout layout;
  layout.anchor_x = 50;
  layout.anchor_y = 80;
  layout.frame_width = 100;
  layout.frame_height = 80;
  layout.width = 100;
  layout.height = 80;
  return layout;
}

class TestContentSource : public KVTCalloutContentSource {
 public:
  CalloutImageLayout
  layoutForArrowPosition(CalloutArrowPosition arrow, int32_t, bool,
                         const std::shared_ptr<KVTStyleTable>&,
                         const std::shared_ptr<KVTServerResourceSource>&) override {
    ++layouts_asked;
    return layout;
  }
  std::shared_ptr<const platform::coregraphics::Image>
  imageWithArrowPosition(CalloutArrowPosition, int32_t, bool, const std::shared_ptr<KVTStyleTable>&,
                         const std::shared_ptr<KVTServerResourceSource>&) override {
    ++images_asked;
    return kvt_atlas_test::SolidImage(static_cast<int>(layout.width),
                                      static_cast<int>(layout.height), 10, 20, 30);
  }
  bool isVisible() override { return visible; }
  bool hasRenderedSinceContentUpdate() override { return rendered; }

  CalloutImageLayout layout = BubbleLayout();
  // The labeling thread asks while a test changes the answers: atomics, as a host's would be.
  std::atomic<bool> visible = true;
  std::atomic<bool> rendered = true;
  std::atomic<int> layouts_asked = 0;
  std::atomic<int> images_asked = 0;
};

class TestModel : public KVTCalloutModel {
 public:
  int32_t modelType() const override { return type; }
  std::optional<std::string> debugDescription() const override { return description; }
  std::optional<int16_t> rank() const override { return model_rank; }
  std::optional<uint64_t> labelingIdentifier() const override { return identifier; }
  std::optional<std::string> vehicleToken() const override { return vehicle; }

  int32_t type = 4;
  std::optional<std::string> description;
  std::optional<int16_t> model_rank;
  std::optional<uint64_t> identifier;
  std::optional<std::string> vehicle;
};

// Tries `points` (the label's own point first when it has one) with the options' arrows.
class TestStrategy : public CalloutStrategy {
 public:
  explicit TestStrategy(CalloutOptions options = {}) : CalloutStrategy(std::move(options)) {}
  StrategyResult ComputeStrategyResult(const StrategyParams& params) override {
    ++searches;
    if (forced_result.has_value()) return *forced_result;
    StrategyResult best;
    std::vector<kvtcore::model::Point2D> tried;
    kvtcore::model::Point2D start;
    CalloutArrowPosition arrow = 0;
    if (FindStartPointAndArrowPosition(params, &start, &arrow)) tried.push_back(start);
    tried.insert(tried.end(), points.begin(), points.end());
    FindOptimalGroundPointAndArrowPosition(params, tried, params.options.arrow_positions, &best);
    return best;
  }

  std::vector<kvtcore::model::Point2D> points{kvtcore::model::Point2D(kCenter, kCenter)};
  std::optional<StrategyResult> forced_result;
  int searches = 0;
};

inline reffed_ptr<TestStrategy> MakeStrategy(CalloutOptions options = {}) {
  return reffed_ptr<TestStrategy>(new TestStrategy(std::move(options)), kAdoptReference);
}

}  // namespace kvt_callout_test
