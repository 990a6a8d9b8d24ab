#pragma once

// kvtcore::vector::LabelProvider: a source of label candidates that the labeling behaviour
// polls once per frame on the rendering thread. A provider advances LabelProviderState()
// after every change of its batches, tags or feature filters (the behaviour fetches nothing
// from a provider whose token did not move) and MajorLabelProviderState() after a change big
// enough that the engine should relabel from scratch. Batches are handed over once: after a
// fetch the provider forgets them. A batch id is never reused by one provider.
//
// LabelableFeatureSelector picks labelable features for the engine: as a restriction (a
// filter) or as the selected label.
//
// Registered by raw pointer; the registrant keeps the provider alive until it removes it.
// Declared beneath the labeling bridge so that the tiles' label provider can be one.

#include "corelib/container/flat_hash_set.h"
#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vuvizar::labeler {
class LabelCandidates;
class Restriction;
class SelectedLabel;
}  // namespace vuvizar::labeler

namespace kvtcore::vector {

class LabelableFeature;
class MutableState;

class LabelableFeatureSelector {
 public:
  virtual ~LabelableFeatureSelector() = default;
  // True when the feature matches (for a filter: it is rejected).
  virtual bool Select(const std::shared_ptr<LabelableFeature>& feature) { return false; }
  virtual vuvizar::labeler::Restriction RestrictionProto() const = 0;
  virtual vuvizar::labeler::SelectedLabel SelectedLabelProto() const = 0;
};

class LabelProvider {
 public:
  // One batch of candidates, built lazily: `factory` runs on the labeling thread, and only
  // when the batch is still wanted then.
  struct LabelCandidateBatch {
    uint64_t id = 0;
    std::function<vuvizar::labeler::LabelCandidates()> factory;
  };

  using FeatureCollector =
      std::function<void(const std::vector<std::shared_ptr<LabelableFeature>>&)>;

  virtual ~LabelProvider() = default;
  virtual KVTx_base::reffed_ptr<MutableState> LabelProviderState() const = 0;
  virtual KVTx_base::reffed_ptr<MutableState> MajorLabelProviderState() const = 0;
  virtual std::vector<LabelCandidateBatch> LabelCandidateBatchesToAdd() = 0;
  virtual std::vector<uint64_t> LabelCandidateBatchIDsToRemove() = 0;
  // While true, a pending major change waits: reporting it before the candidates arrive would
  // relabel twice.
  virtual bool is_expecting_additional_labeling_candidates() const { return false; }
  virtual std::vector<std::shared_ptr<LabelableFeatureSelector>> LabelableFeatureFilters() {
    return {};
  }
  // The ordinary labelable features and the callouts' features, list by list.
  virtual void CollectLabelableFeatures(const FeatureCollector& collect) {}
  virtual void CollectCalloutLabelableFeatures(const FeatureCollector& collect) {}
  virtual void AddTag(int tag) {}
  virtual KVTx_corex::flat_hash_set<int> GetTags() = 0;
};

}  // namespace kvtcore::vector
