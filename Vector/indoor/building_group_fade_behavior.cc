#include "Vector/indoor/building_group_fade_behavior.h"

#include "renderer/gl/builtin_shaders.h"

namespace kvtcore::vector {
namespace {

// Buildings start fading at this zoom and reach their floor alpha at kFadeEndZoom.
constexpr float kFadeStartZoom = 17;
constexpr float kFadeEndZoom = 20;
// What is left of a building's opacity once fully faded: enough to keep the block readable.
constexpr float kFadeDepth = 0.9f;

}  // namespace

BuildingGroupFadeBehavior::BuildingGroupFadeBehavior(
    bool enabled, std::vector<KVTx_base::reffed_ptr<renderer::AlphaShaderState>> shaders)
    : renderer::Behavior("BuildingGroupFadeBehavior", 0, 0), shaders_(std::move(shaders)),
      enabled_(enabled),
      // The opposite of the first state, so that the first commit applies a value.
      applied_enabled_(!enabled) {}

BuildingGroupFadeBehavior::~BuildingGroupFadeBehavior() = default;

float BuildingGroupFadeBehavior::CalculateAlpha() const {
  float t;
  if (zoom_ < kFadeStartZoom) {
    t = 0;
  } else if (zoom_ >= kFadeEndZoom) {
    t = 1;
  } else {
    t = easing_((zoom_ - kFadeStartZoom) / (kFadeEndZoom - kFadeStartZoom));
  }
  return 1 - kFadeDepth * t;
}

renderer::RenderUpdateFlags BuildingGroupFadeBehavior::Commit(renderer::EntityRenderer*) {
  if (shaders_.empty()) return 0;
  const bool enabledChanged = enabled_ != applied_enabled_;
  applied_enabled_ = enabled_;
  float alpha;
  if (enabled_ && zoom_ != applied_zoom_) {
    applied_zoom_ = zoom_;
    alpha = CalculateAlpha();
  } else if (!enabledChanged) {
    return 0;
  } else {
    alpha = 1;
  }
  for (const auto& shader : shaders_) {
    if (shader != nullptr) shader->set_alpha(alpha);
  }
  return 1;
}

std::string BuildingGroupFadeBehavior::StringValue() const {
  return "<BuildingGroupFadeBehavior>";
}

}  // namespace kvtcore::vector
