#pragma once

// How a view learns its absolute elevation and how elevation changes travel down the view
// tree. A view takes part by adopting KVTx_VKCElevatable (its own elevation above its parent
// and a block told of changes) and, to replace everything above it, KVTx_VKCElevationOverriding,
// itself or through its view controller (when the view is a controller's root view).
//
// Thread safety: main thread, with the views.

#include <functional>

namespace platform::uikit {
class View;
}  // namespace platform::uikit

class KVTx_VKCElevatable {
 public:
  using DidChangeBlock = std::function<void(KVTx_VKCElevatable& object, double absoluteElevation)>;
  virtual ~KVTx_VKCElevatable() = default;
  virtual double vkc_currentElevation() const = 0;
  virtual const DidChangeBlock& vkc_elevationDidChangeBlock() const = 0;
};

class KVTx_VKCElevationOverriding {
 public:
  virtual ~KVTx_VKCElevationOverriding() = default;
  // 0 or more replaces the elevation of everything above; negative: no override.
  virtual double vkc_overrideBaseElevation() const = 0;
};

// The view itself when it adopts the protocol, else its view controller when that does, else
// null.
KVTx_VKCElevatable* KVTx_objectConformingToElevationInResponderChain(platform::uikit::View& view);
KVTx_VKCElevationOverriding*
KVTx_objectConformingToOverrideInResponderChain(platform::uikit::View& view);

// The sum of the ancestors' elevations, stopping at the first override (the view's own
// included), which is added.
double KVTx_vkc_baseElevation(platform::uikit::View& view);
double KVTx_vkc_absoluteElevation(platform::uikit::View& view);
// Tells the view and every view below it, in subview order, of its absolute elevation.
void KVTx_vkc_elevationDidChange(platform::uikit::View& view);
void KVTx_vkc_elevationDidChangeWithBaseElevation(platform::uikit::View& view, double base);
