#pragma once

// kvtcore::vector::CategorizedLabelProvider: the label provider of everything that is not a
// map tile: labelable features the host adds in twelve numbered categories (0 the default, 2
// the callout manager's) and feature filters. Categories 2, 3, 5, 6, 8 and 11 hold callouts,
// the others ordinary features. Client vector operations and annotations make no candidate
// batches yet, so none is handed over.
//
// Threads: the lists change only on the provider's thread (the rendering thread given at
// construction): a call made there changes them at once, a call from elsewhere is queued there
// in order. The provider interface is read on that thread. Queued changes hold only a weak
// reference, so a provider that dies first drops them.

#include "Vector/base/label_provider.h"
#include "renderer/vector/mutable_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class CategorizedLabelProvider final
    : public LabelProvider,
      public std::enable_shared_from_this<CategorizedLabelProvider> {
 public:
  static constexpr int kCategoryCount = 12;
  static constexpr int kDefaultCategory = 0;
  static constexpr int kCalloutManagerCategory = 2;
  using Features = std::vector<std::shared_ptr<LabelableFeature>>;

  explicit CategorizedLabelProvider(std::shared_ptr<platform::foundation::Thread> thread);

  // A category outside 0-11 is ignored. Adding a feature the category holds keeps one entry;
  // removing erases its first entry.
  void AddLabelableFeatures(Features features, int category);
  void RemoveLabelableFeatures(Features features, int category);
  void ClearLabelableFeaturesForCategory(int category);
  // A selector released before its change runs is not added.
  void AddFilterForFeaturesMatchingSelector(std::shared_ptr<LabelableFeatureSelector> selector);
  void RemoveFilterForFeaturesMatchingSelector(std::shared_ptr<LabelableFeatureSelector> selector);

  KVTx_base::reffed_ptr<MutableState> LabelProviderState() const override { return state_; }
  KVTx_base::reffed_ptr<MutableState> MajorLabelProviderState() const override {
    return major_state_;
  }
  // Categories 0, 1, 4, 7, 9, 10 and 2, 3, 5, 6, 8, 11 in that order, empty lists included.
  void CollectLabelableFeatures(const FeatureCollector& collect) override;
  void CollectCalloutLabelableFeatures(const FeatureCollector& collect) override;
  std::vector<LabelCandidateBatch> LabelCandidateBatchesToAdd() override { return {}; }
  std::vector<uint64_t> LabelCandidateBatchIDsToRemove() override { return {}; }
  std::vector<std::shared_ptr<LabelableFeatureSelector>> LabelableFeatureFilters() override {
    return filters_;
  }
  KVTx_corex::flat_hash_set<int> GetTags() override { return {}; }

  static bool IsCalloutCategory(int category) { return (0x96C >> category) & 1; }

 private:
  void OnThread(std::function<void(CategorizedLabelProvider&)> change);
  void AdvanceBoth();

  const std::shared_ptr<platform::foundation::Thread> thread_;
  const KVTx_base::reffed_ptr<MutableState> state_;
  const KVTx_base::reffed_ptr<MutableState> major_state_;
  std::array<Features, kCategoryCount> categories_;
  std::vector<std::shared_ptr<LabelableFeatureSelector>> filters_;
};

}  // namespace kvtcore::vector
