/*
 * Computes the radius, offset and opacity of two shadows from an elevation, using linear formulas
 * with fixed opacities, and hands out one shared all-zero object when the elevation is not
 * positive.
 */
#include "ui/design/shadow_metrics.h"

std::shared_ptr<const KVTx_VKCShadowMetrics>
KVTx_VKCShadowMetrics::metricsWithElevation(double elevation) {
  // Written as a negated comparison so that NaN, which fails it, also takes this branch.
  if (!(elevation > 0)) return emptyShadowMetrics();
  return initWithElevation(elevation);
}

std::shared_ptr<const KVTx_VKCShadowMetrics>
KVTx_VKCShadowMetrics::initWithElevation(double elevation) {
  return std::make_shared<const KVTx_VKCShadowMetrics>(elevation);
}

std::shared_ptr<const KVTx_VKCShadowMetrics> KVTx_VKCShadowMetrics::emptyShadowMetrics() {
  // The holder is never deleted, so the object stays usable while other statics are destroyed at
  // exit.
  static const auto* const empty =
      new std::shared_ptr<const KVTx_VKCShadowMetrics>(std::make_shared<KVTx_VKCShadowMetrics>());
  return *empty;
}

double KVTx_VKCShadowMetrics::ambientShadowBlur(double elevation) {
  return 0.889544 * elevation - 0.003701;
}

double KVTx_VKCShadowMetrics::keyShadowBlur(double elevation) {
  return 0.66692 * elevation - 0.001648;
}

double KVTx_VKCShadowMetrics::keyShadowYOff(double elevation) {
  return 1.23118 * elevation - 0.03933;
}

KVTx_VKCShadowMetrics::KVTx_VKCShadowMetrics(double elevation)
    : topShadowOpacity_(0.08f), bottomShadowOpacity_(0.26f),
      topShadowRadius_(ambientShadowBlur(elevation)), bottomShadowRadius_(keyShadowBlur(elevation)),
      topShadowOffset_{0, 0}, bottomShadowOffset_{0, keyShadowYOff(elevation)} {}
