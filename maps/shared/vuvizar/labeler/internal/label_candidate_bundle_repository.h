#pragma once

// vuvizar::labeler::LabelCandidateBundleRepository: the bundles a labeling pass may use, owned
// and ordered by ascending bundle id, so that every walk (requests, pooled alternates, annotated
// copies) follows the order in which bundles arrived. Observers hear of every addition and of
// every removal while the removed bundle is still stored; their order among themselves is
// not fixed. Observers register themselves and must unregister before they die. Labeling
// thread only.

#include "corelib/container/flat_hash_set.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"

#include <map>
#include <memory>

namespace vuvizar::labeler {

class LabelCandidateBundleRepository {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnLabelCandidateBundleAdded(LabelCandidateBundleId id,
                                             const LabelCandidateBundle& bundle) = 0;
    virtual void OnRemovingLabelCandidateBundle(LabelCandidateBundleId id,
                                                const LabelCandidateBundle& bundle) = 0;
  };
  using BundleMap = std::map<LabelCandidateBundleId, std::unique_ptr<LabelCandidateBundle>>;

  LabelCandidateBundleRepository() = default;
  LabelCandidateBundleRepository(const LabelCandidateBundleRepository&) = delete;
  LabelCandidateBundleRepository& operator=(const LabelCandidateBundleRepository&) = delete;

  // The id is the bundle's own; a second bundle under a stored id is destroyed and the stored
  // one returned (observers are told either way). `bundle` must not be null.
  LabelCandidateBundle& AddBundle(std::unique_ptr<LabelCandidateBundle> bundle);
  // Null, and nobody told, for an id that is not stored.
  std::unique_ptr<LabelCandidateBundle> RemoveBundle(LabelCandidateBundleId id);
  LabelCandidateBundle* GetBundle(LabelCandidateBundleId id) const;
  // Ascending id.
  const BundleMap& bundles() const { return bundles_; }

  // Registration is not a change of the bundles, so observers may hold a const repository.
  void AddObserver(Observer* observer) const { observers_.insert(observer); }
  void RemoveObserver(Observer* observer) const { observers_.erase(observer); }

 private:
  BundleMap bundles_;
  mutable KVTx_corex::flat_hash_set<Observer*> observers_;
};

}  // namespace vuvizar::labeler
