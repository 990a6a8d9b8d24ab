#include "ui/design/elevation.h"

#include "platform/uikit/view.h"

namespace {

const KVTx_VKCElevatable* Elevatable(const platform::uikit::View& view) {
  return dynamic_cast<const KVTx_VKCElevatable*>(&view);
}

const KVTx_VKCElevationOverriding* Overriding(const platform::uikit::View& view) {
  return dynamic_cast<const KVTx_VKCElevationOverriding*>(&view);
}

}  // namespace

double KVTx_vkc_baseElevation(const platform::uikit::View& view) {
  double sum = 0;
  std::shared_ptr<const platform::uikit::View> holder;
  for (const platform::uikit::View* w = &view; w != nullptr;) {
    if (w != &view) {
      if (const auto* elevatable = Elevatable(*w)) sum += elevatable->vkc_currentElevation();
    }
    if (const auto* overriding = Overriding(*w)) {
      const double base = overriding->vkc_overrideBaseElevation();
      if (base >= 0) return sum + base;
    }
    holder = w->superview();
    w = holder.get();
  }
  return sum;
}

double KVTx_vkc_absoluteElevation(const platform::uikit::View& view) {
  const auto* elevatable = Elevatable(view);
  return KVTx_vkc_baseElevation(view) +
         (elevatable != nullptr ? elevatable->vkc_currentElevation() : 0);
}

void KVTx_vkc_elevationDidChange(platform::uikit::View& view) {
  KVTx_vkc_elevationDidChangeWithBaseElevation(view, KVTx_vkc_baseElevation(view));
}

void KVTx_vkc_elevationDidChangeWithBaseElevation(platform::uikit::View& view, double base) {
  auto* elevatable = dynamic_cast<KVTx_VKCElevatable*>(&view);
  if (elevatable != nullptr && elevatable->vkc_elevationDidChangeBlock()) {
    base += elevatable->vkc_currentElevation();
    elevatable->vkc_elevationDidChangeBlock()(*elevatable, base);
  }
  // Overrides are not consulted on the way down.
  const std::vector<std::shared_ptr<platform::uikit::View>> subviews = view.subviews();
  for (const auto& subview : subviews) KVTx_vkc_elevationDidChangeWithBaseElevation(*subview, base);
}
