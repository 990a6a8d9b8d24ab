#pragma once

// KVTLabelsEntityProvider: the labels provider as the tiles provider uses it: it takes label
// providers (the tiles' one) for the labeling behaviour, is told whether the navigation theme may
// be used, takes the delegate that ghosts labels and restricts the labeler (the indoor one, while
// the map has an indoor state), and offers the change token of its placed labels and the last label
// snapshot taken while labeling was stable. The labeling bridge
// implements it (Vector/labeling/KVTLabelsEntityProviderImpl.h); tests give their own.
//
// Threads: main thread.

#include "renderer/reffed_ptr.h"

#include <memory>

namespace kvtcore::vector {
class LabelSnapshot;
class LabelUpdateDelegate;
class MutableState;
class LabelProvider;
}  // namespace kvtcore::vector

class KVTLabelsEntityProvider {
 public:
  virtual ~KVTLabelsEntityProvider() = default;
  virtual void addLabelsProvider(std::shared_ptr<kvtcore::vector::LabelProvider> provider) = 0;
  virtual void
  removeLabelsProvider(const std::shared_ptr<kvtcore::vector::LabelProvider>& provider) = 0;
  virtual void setNavigationThemeAllowed(bool allowed) = 0;
  virtual void
  setLabelUpdateDelegate(std::shared_ptr<kvtcore::vector::LabelUpdateDelegate> delegate) = 0;
  // Changes when placed labels change; null when there is none.
  virtual kvtcore::KVTx_base::reffed_ptr<kvtcore::vector::MutableState>
  rendererMutableState() const = 0;
  // The placed labels (and callouts) of the last stable moment; null before there was one.
  virtual std::shared_ptr<const kvtcore::vector::LabelSnapshot> lastStableSnapshot() const {
    return nullptr;
  }
};
