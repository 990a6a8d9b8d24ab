/*
 * Works out elevation by walking up the superviews and reports changes by recursing down the
 * subviews. Both directions use the same lookup, the view first and then its controller, so either
 * can supply a protocol. On the way down, the running sum is handed to the next level as its base.
 */
#include "ui/design/elevation.h"

#include "platform/uikit/view.h"
#include "platform/uikit/view_controller.h"

namespace {

template <typename Protocol>
Protocol* ConformingInResponderChain(platform::uikit::View& view) {
  if (auto* own = dynamic_cast<Protocol*>(&view)) return own;
  // The view points to its controller weakly: the answer lives as long as the controller's
  // owner keeps it.
  return dynamic_cast<Protocol*>(view.viewController().get());
}

}  // namespace

KVTx_VKCElevatable* KVTx_objectConformingToElevationInResponderChain(platform::uikit::View& view) {
  return ConformingInResponderChain<KVTx_VKCElevatable>(view);
}

KVTx_VKCElevationOverriding*
KVTx_objectConformingToOverrideInResponderChain(platform::uikit::View& view) {
  return ConformingInResponderChain<KVTx_VKCElevationOverriding>(view);
}

double KVTx_vkc_baseElevation(platform::uikit::View& view) {
  double sum = 0;
  std::shared_ptr<platform::uikit::View> holder;
  for (platform::uikit::View* w = &view; w != nullptr;) {
    // The starting view's own elevation is left out, since KVTx_vkc_absoluteElevation adds it to
    // this sum; its override still counts.
    if (w != &view) {
      if (const auto* elevatable = KVTx_objectConformingToElevationInResponderChain(*w)) {
        sum += elevatable->vkc_currentElevation();
      }
    }
    if (const auto* overriding = KVTx_objectConformingToOverrideInResponderChain(*w)) {
      const double base = overriding->vkc_overrideBaseElevation();
      if (base >= 0) return sum + base;
    }
    // Holds a reference to the ancestor while the raw pointer w is in use.
    holder = w->superview();
    w = holder.get();
  }
  return sum;
}

double KVTx_vkc_absoluteElevation(platform::uikit::View& view) {
  const auto* elevatable = KVTx_objectConformingToElevationInResponderChain(view);
  return KVTx_vkc_baseElevation(view) +
         (elevatable != nullptr ? elevatable->vkc_currentElevation() : 0);
}

void KVTx_vkc_elevationDidChange(platform::uikit::View& view) {
  KVTx_vkc_elevationDidChangeWithBaseElevation(view, KVTx_vkc_baseElevation(view));
}

void KVTx_vkc_elevationDidChangeWithBaseElevation(platform::uikit::View& view, double base) {
  auto* elevatable = KVTx_objectConformingToElevationInResponderChain(view);
  // The elevation is added only where a block is set; otherwise the subviews receive the base
  // unchanged.
  if (elevatable != nullptr && elevatable->vkc_elevationDidChangeBlock()) {
    base += elevatable->vkc_currentElevation();
    elevatable->vkc_elevationDidChangeBlock()(*elevatable, base);
  }
  // Overrides are not consulted on the way down.
  const std::vector<std::shared_ptr<platform::uikit::View>> subviews = view.subviews();
  // The loop runs over a copy that shares ownership, so a block may add or remove subviews without
  // upsetting it.
  for (const auto& subview : subviews) KVTx_vkc_elevationDidChangeWithBaseElevation(*subview, base);
}
