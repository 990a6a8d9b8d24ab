#pragma once

// kvtcore::vector::CategorizedLabelProvider: the label provider of everything that is not a
// map tile: labelable features the host adds in twelve numbered categories (0 the default, 2
// the callout manager's) and feature filters. Categories 2, 3, 5, 6, 8 and 11 hold callouts,
// the others ordinary features. Client vector operations that carry a label group and
// render-op annotations become candidate batches, numbered from one counter (0, 1, 2, ...,
// never reused); a batch removed before it was handed over is simply forgotten. Annotations
// whose subtitle has an element without a multi-zoom sub-style are refused.
//
// Threads: the lists change only on the provider's thread (the rendering thread given at
// construction): a call made there changes them at once, a call from elsewhere is queued there
// in order. The provider interface is read on that thread. Queued changes hold only a weak
// reference, so a provider that dies first drops them.

#include "Vector/base/label_provider.h"
#include "Vector/render_tiles/labelable_feature.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/synchronization/mutex.h"
#include "platform_messages/zrc_object.h"
#include "renderer/vector/mutable_state.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KVTx_LQVCClientVectorOps;
class KVTx_LQVCRenderOpAnnotation;
class KVTx_ZRCMessage;
namespace platform::foundation {
class Thread;
}  // namespace platform::foundation

namespace kvtcore::vector {

class CategorizedLabelProvider final
    : public LabelProvider,
      public LabelableFeature::Delegate,
      public std::enable_shared_from_this<CategorizedLabelProvider> {
 public:
  static constexpr int kCategoryCount = 12;
  static constexpr int kDefaultCategory = 0;
  static constexpr int kCalloutManagerCategory = 2;
  using Features = std::vector<std::shared_ptr<LabelableFeature>>;

  explicit CategorizedLabelProvider(std::shared_ptr<platform::foundation::Thread> thread);
  // Clears the delegate of every feature it holds, so none points at a dead provider.
  ~CategorizedLabelProvider() override;

  // A category outside 0-11 is ignored. Adding a feature the category holds keeps one entry;
  // removing erases its first entry. A feature held is told to report its changes here;
  // removing or clearing it (from any category) stops that.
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
  // Any thread: batches of the candidates, built later on the labeling thread.
  std::vector<LabelCandidateBatch> LabelCandidateBatchesToAdd() override;
  std::vector<uint64_t> LabelCandidateBatchIDsToRemove() override;
  // Any thread: whether batches to add or remove wait for the labeling behaviour to take them.
  bool HasBatchChangesToHandOver() const;
  // What LabelCandidateBatchesToAdd would hand over, left in place.
  std::vector<LabelCandidateBatch> GetLabelCandidateBatchesToAddForTesting();
  std::vector<std::shared_ptr<LabelableFeatureSelector>> LabelableFeatureFilters() override {
    return filters_;
  }
  KVTx_corex::flat_hash_set<int> GetTags() override { return {}; }
  // Any thread: a feature's label properties changed.
  void LabelableFeatureHasChanged(const LabelableFeature* feature) override;

  static bool IsCalloutCategory(int category) { return (0x96C >> category) & 1; }

  // Any thread. Ops without a label group are ignored; the same object twice makes one batch.
  void AddClientVectorOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops);
  void RemoveClientVectorOps(const KVTx_LQVCClientVectorOps* ops);
  // A banned annotation is reported and refused. The same object twice makes one batch but
  // two entries in the annotation lists.
  void AddAnnotation(const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation);
  // The batch is found by object identity, the list entry by equality.
  void RemoveAnnotation(const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation);
  // Provider thread: the annotations added, as given and with their logging data filled in.
  const std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>>& annotations() const {
    return annotations_;
  }
  const std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>>& Annotations() const {
    return logged_annotations_;
  }

  static bool IsBannedAnnotation(const KVTx_LQVCRenderOpAnnotation& annotation);
  // The annotation itself when it lacks no logging data it could have, else a copy with the
  // missing subtitle, style-modification and boost logging data filled in.
  static ZRCRef<KVTx_LQVCRenderOpAnnotation>
  PopulateLoggingDataIfNotPresent(const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation);

 private:
  void OnThread(std::function<void(CategorizedLabelProvider&)> change);
  void AdvanceBoth();

  const std::shared_ptr<platform::foundation::Thread> thread_;
  const KVTx_base::reffed_ptr<MutableState> state_;
  const KVTx_base::reffed_ptr<MutableState> major_state_;
  std::array<Features, kCategoryCount> categories_;
  std::vector<std::shared_ptr<LabelableFeatureSelector>> filters_;
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> annotations_;
  std::vector<ZRCRef<KVTx_LQVCRenderOpAnnotation>> logged_annotations_;

  struct Pending {
    ZRCRef<KVTx_ZRCMessage> message;
    uint64_t id = 0;
    // Which of the two kinds `message` is.
    bool annotation = false;
  };
  void RemoveLabelBatch(uint64_t id) EXCLUSIVE_LOCKS_REQUIRED(mutex_);
  static std::vector<LabelCandidateBatch> MakeBatches(const std::vector<Pending>& pending);

  mutable KVTx_corex::Mutex mutex_;
  // Keys are the objects' addresses; the entry holds the object, so an address stays taken.
  KVTx_corex::flat_hash_map<const void*, Pending> client_ops_ids_ GUARDED_BY(mutex_);
  KVTx_corex::flat_hash_map<const void*, Pending> annotation_ids_ GUARDED_BY(mutex_);
  uint64_t next_batch_id_ GUARDED_BY(mutex_) = 0;
  std::vector<Pending> pending_messages_ GUARDED_BY(mutex_);
  std::vector<uint64_t> removed_ids_ GUARDED_BY(mutex_);
};

}  // namespace kvtcore::vector
