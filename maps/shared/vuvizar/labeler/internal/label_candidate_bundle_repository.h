#pragma once

// vuvizar::labeler::LabelCandidateBundleRepository: the engine's bundles, by id. Walks visit
// bundles in ascending id, so every stage that reads them meets them in the order in which they
// arrived. Observers hear of each addition after the bundle is stored and of each removal while
// it is still stored; among several observers the order is not fixed. An observer registers
// itself and must unregister before it is destroyed.
//
// Labeling thread only; owns its bundles.

#include "corelib/container/btree_map.h"
#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "util/zvk/set_view.h"

#include <memory>
#include <vector>

namespace vuvizar::labeler {

class LabelCandidateBundleRepository {
 public:
  using BundleMap =
      KVTx_corex::btree_map<LabelCandidateBundleId, std::unique_ptr<LabelCandidateBundle>>;

  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnLabelCandidateBundleAdded(LabelCandidateBundleId id,
                                             const LabelCandidateBundle& bundle) = 0;
    virtual void OnRemovingLabelCandidateBundle(LabelCandidateBundleId id,
                                                const LabelCandidateBundle& bundle) = 0;
  };

  LabelCandidateBundleRepository();
  LabelCandidateBundleRepository(const LabelCandidateBundleRepository&) = delete;
  LabelCandidateBundleRepository& operator=(const LabelCandidateBundleRepository&) = delete;
  ~LabelCandidateBundleRepository();

  // Registration is not a change of the bundles, so observers may hold a const repository.
  void AddObserver(Observer* observer) const;
  void RemoveObserver(Observer* observer) const;

  // A bundle whose id is already stored is dropped; the stored one is kept, announced again
  // and returned. `bundle` must not be null.
  LabelCandidateBundle& AddBundle(std::unique_ptr<LabelCandidateBundle> bundle);
  // Null, and nobody told, for an id that is not stored.
  std::unique_ptr<LabelCandidateBundle> RemoveBundle(LabelCandidateBundleId id);
  LabelCandidateBundle* GetBundle(LabelCandidateBundleId id) const;

  zvk::SetView<LabelCandidateBundleId> ids() const {
    return zvk::SetView<LabelCandidateBundleId>(bundles_);
  }
  const BundleMap& bundles() const { return bundles_; }
  // The bundles in ascending id.
  std::vector<LabelCandidateBundle*> BundlePointers() const;
  size_t size() const { return bundles_.size(); }
  bool empty() const { return bundles_.empty(); }

 private:
  BundleMap bundles_;
  mutable KVTx_corex::flat_hash_set<Observer*> observers_;
};

}  // namespace vuvizar::labeler
