#pragma once

// The two shadows that show a surface's elevation (its height above the background, in
// points): a soft ambient shadow around the shape (top) and a key shadow falling downwards
// (bottom). Every formula holds for any positive elevation without clamping, so a tiny
// elevation gives slightly negative radii and offset, applied as computed.
//
// Thread safety: immutable; the shared empty metrics are made once and may be read anywhere.

#include "platform/coregraphics/geometry.h"

#include <memory>

class KVTx_VKCShadowMetrics {
 public:
  // New metrics for e > 0; the shared empty metrics for e ≤ 0 (and NaN).
  static std::shared_ptr<const KVTx_VKCShadowMetrics> metricsWithElevation(double elevation);
  static std::shared_ptr<const KVTx_VKCShadowMetrics> emptyShadowMetrics();
  static double ambientShadowBlur(double elevation);
  static double keyShadowBlur(double elevation);
  static double keyShadowYOff(double elevation);
  // New metrics for any elevation (metricsWithElevation shares the empty ones for e ≤ 0).
  static std::shared_ptr<const KVTx_VKCShadowMetrics> initWithElevation(double elevation);

  explicit KVTx_VKCShadowMetrics(double elevation);
  KVTx_VKCShadowMetrics() = default;

  float topShadowOpacity() const { return topShadowOpacity_; }
  float bottomShadowOpacity() const { return bottomShadowOpacity_; }
  double topShadowRadius() const { return topShadowRadius_; }
  double bottomShadowRadius() const { return bottomShadowRadius_; }
  platform::coregraphics::Size topShadowOffset() const { return topShadowOffset_; }
  platform::coregraphics::Size bottomShadowOffset() const { return bottomShadowOffset_; }

 private:
  float topShadowOpacity_ = 0;
  float bottomShadowOpacity_ = 0;
  double topShadowRadius_ = 0;
  double bottomShadowRadius_ = 0;
  platform::coregraphics::Size topShadowOffset_;
  platform::coregraphics::Size bottomShadowOffset_;
};
