/*
 * Holds features, filters and annotations for labeling, and turns client vector operations and
 * annotations into numbered candidate batches. The lists change inside closures passed to
 * OnThread, which run on thread_, while the batch records are guarded by mutex_ and change
 * directly on the calling thread. An added message waits in pending_messages_ until
 * LabelCandidateBatchesToAdd takes it and MakeBatches wraps it in a factory; a removal goes
 * through RemoveLabelBatch. Annotations live on both sides, so adding or removing one does the
 * batch part under the lock first and the list part through OnThread afterwards. Changes advance
 * state_, and those that drop features or alter filters or the annotation lists advance
 * major_state_ too.
 */
#include "Vector/labeling/categorized_label_provider.h"

#include "platform/additions/thread_blocks_additions.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/annotation_data.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "sdk/errors/error_reporting.h"
#include "sdk/fileio/KVTProtoCoding.h"

#include <algorithm>
#include <utility>

namespace kvtcore::vector {

namespace {

// The order here is the order of collection. A category missing from both this list and
// kCalloutCategories could still be filled but would not be collected.
constexpr int kOrdinaryCategories[] = {0, 1, 4, 7, 9, 10};
// The visual-element types the logging data of annotations carries, by kind of content.
constexpr int32_t kSubtitleLoggingVeUiType = 56846;
constexpr int32_t kStyleModificationLoggingVeUiType = 68109;
constexpr int32_t kBoostLoggingVeUiType = 109270;
// Must agree with the mask in IsCalloutCategory: bits 2, 3, 5, 6, 8 and 11 add up to 4 + 8 + 32 +
// 64 + 256 + 2048 = 2412, which is 0x96C.
constexpr int kCalloutCategories[] = {2, 3, 5, 6, 8, 11};

// Guards the indexing of categories_. Callers test it before they queue a change, so -1 or 12 does
// not reach the array.
bool IsCategory(int category) {
  return category >= 0 && category < CategorizedLabelProvider::kCategoryCount;
}

}  // namespace

CategorizedLabelProvider::CategorizedLabelProvider(
    std::shared_ptr<platform::foundation::Thread> thread)
    : thread_(std::move(thread)), state_(new MutableState(), KVTx_base::kAdoptReference),
      major_state_(new MutableState(), KVTx_base::kAdoptReference) {}

// Needs a provider owned by a shared_ptr. While a change runs, the locked pointer keeps the
// provider alive, so the change may use it freely.
void CategorizedLabelProvider::OnThread(std::function<void(CategorizedLabelProvider&)> change) {
  std::weak_ptr<CategorizedLabelProvider> weak = weak_from_this();
  KVTx_hbx_performBlock(*thread_, [weak, change = std::move(change)] {
    if (auto self = weak.lock()) change(*self);
  });
}

// No owner is left at this point, so changes still queued fail to lock their weak pointer and
// cannot alter the lists during this loop.
CategorizedLabelProvider::~CategorizedLabelProvider() {
  for (const Features& list : categories_) {
    for (const auto& feature : list) feature->SetDelegate(nullptr);
  }
}

// Touches no list, just the state token, so it needs neither the provider's thread nor the mutex.
void CategorizedLabelProvider::LabelableFeatureHasChanged(const LabelableFeature*) {
  state_->mutate_state();
}

void CategorizedLabelProvider::AdvanceBoth() {
  state_->mutate_state();
  major_state_->mutate_state();
}

void CategorizedLabelProvider::AddLabelableFeatures(Features features, int category) {
  if (features.empty() || !IsCategory(category)) return;
  OnThread([features = std::move(features), category](CategorizedLabelProvider& self) {
    Features& list = self.categories_[category];
    for (const auto& feature : features) {
      // The search covers entries pushed earlier in the same loop, so adding {A, A} stores A once.
      // Null entries are skipped.
      if (feature != nullptr && std::find(list.begin(), list.end(), feature) == list.end()) {
        feature->SetDelegate(&self);
        list.push_back(feature);
      }
    }
    // Adding advances the plain state alone, whereas removing and clearing advance both.
    self.state_->mutate_state();
  });
}

void CategorizedLabelProvider::RemoveLabelableFeatures(Features features, int category) {
  if (features.empty() || !IsCategory(category)) return;
  OnThread([features = std::move(features), category](CategorizedLabelProvider& self) {
    Features& list = self.categories_[category];
    for (const auto& feature : features) {
      if (feature == nullptr) continue;
      feature->SetDelegate(nullptr);
      auto it = std::find(list.begin(), list.end(), feature);
      if (it != list.end()) list.erase(it);
    }
    self.AdvanceBoth();
  });
}

void CategorizedLabelProvider::ClearLabelableFeaturesForCategory(int category) {
  if (!IsCategory(category)) return;
  OnThread([category](CategorizedLabelProvider& self) {
    // Clearing an empty category leaves both tokens as they were, so readers see no change.
    if (self.categories_[category].empty()) return;
    // The delegates must be reset before the list is cleared, since the list is what leads to the
    // features.
    for (const auto& feature : self.categories_[category]) feature->SetDelegate(nullptr);
    self.categories_[category].clear();
    self.AdvanceBoth();
  });
}

void CategorizedLabelProvider::AddFilterForFeaturesMatchingSelector(
    std::shared_ptr<LabelableFeatureSelector> selector) {
  std::weak_ptr<LabelableFeatureSelector> weak_selector = selector;
  // Gives up this function's own reference before the change can run. On the provider's thread it
  // runs at once, and a reference still held here would make a selector that nobody else owns look
  // alive.
  selector.reset();
  OnThread([weak_selector](CategorizedLabelProvider& self) {
    if (auto selector = weak_selector.lock()) {
      self.filters_.push_back(std::move(selector));
      self.AdvanceBoth();
    }
  });
}

void CategorizedLabelProvider::RemoveFilterForFeaturesMatchingSelector(
    std::shared_ptr<LabelableFeatureSelector> selector) {
  OnThread([selector = std::move(selector)](CategorizedLabelProvider& self) {
    // Adding does not look for duplicates, so a selector added twice has two entries, and each
    // removal takes the first one left.
    auto it = std::find(self.filters_.begin(), self.filters_.end(), selector);
    if (it == self.filters_.end()) return;
    self.filters_.erase(it);
    self.AdvanceBoth();
  });
}

void CategorizedLabelProvider::CollectLabelableFeatures(const FeatureCollector& collect) {
  for (int category : kOrdinaryCategories) collect(categories_[category]);
}

void CategorizedLabelProvider::CollectCalloutLabelableFeatures(const FeatureCollector& collect) {
  for (int category : kCalloutCategories) collect(categories_[category]);
}

void CategorizedLabelProvider::AddClientVectorOps(const ZRCRef<KVTx_LQVCClientVectorOps>& ops) {
  if (ops == nullptr || !ops->hasLabelGroup()) return;
  KVTx_corex::MutexLock lock(&mutex_);
  // Checked before the counter moves, so a repeated object uses up no id.
  if (client_ops_ids_.contains(ops.get())) return;
  const uint64_t id = next_batch_id_++;
  // The stored reference keeps the object alive while its address is a key; otherwise a new object
  // at the same address could be mistaken for it.
  client_ops_ids_.emplace(ops.get(), Pending{ops, id});
  // Numbering and queueing happen under one lock, so waiting messages stay in ascending order of
  // id.
  pending_messages_.push_back({ops, id});
  state_->mutate_state();
}

// The pointer serves as a lookup key and is not dereferenced, so a null or unknown one simply
// finds no entry.
void CategorizedLabelProvider::RemoveClientVectorOps(const KVTx_LQVCClientVectorOps* ops) {
  KVTx_corex::MutexLock lock(&mutex_);
  const auto it = client_ops_ids_.find(ops);
  if (it == client_ops_ids_.end()) return;
  // The id is copied out first because erasing the entry makes the iterator invalid.
  const uint64_t id = it->second.id;
  client_ops_ids_.erase(it);
  RemoveLabelBatch(id);
}

// The size tells whether the batch was still waiting. If id 2 is waiting, it is erased and nothing
// is recorded; if id 0 was already taken, nothing is erased and 0 goes to removed_ids_.
void CategorizedLabelProvider::RemoveLabelBatch(uint64_t id) {
  const size_t before = pending_messages_.size();
  std::erase_if(pending_messages_, [id](const Pending& p) { return p.id == id; });
  // A batch never handed over needs no removal.
  if (pending_messages_.size() == before) removed_ids_.push_back(id);
  state_->mutate_state();
}

// One element without the tag is enough for a ban. Missing content, subtitle or element array, an
// empty array and null elements do not count as one.
bool CategorizedLabelProvider::IsBannedAnnotation(const KVTx_LQVCRenderOpAnnotation& annotation) {
  if (!annotation.hasContent() || !annotation.content()->hasSubtitle()) return false;
  const ZRCObjectArray* elements = annotation.content()->subtitle()->elementArray();
  if (elements == nullptr) return false;
  for (uint64_t i = 0; i < elements->count(); ++i) {
    const auto* element = elements->objectAtIndexAs<KVTx_LQVCLabelElement>(i);
    if (element != nullptr && !element->hasMultiZoomSubStyleTag()) return true;
  }
  return false;
}

void CategorizedLabelProvider::AddAnnotation(
    const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation) {
  if (annotation == nullptr) return;
  // Comes before both the batch part and the list part, so a refused annotation gets no id and no
  // list entry.
  if (IsBannedAnnotation(*annotation)) {
    KVTReportErrorInternal(false, __func__, __FILE__, __LINE__, nullptr,
                           "A banned RenderOpAnnotation was client-injected.");
    return;
  }
  {
    KVTx_corex::MutexLock lock(&mutex_);
    if (!annotation_ids_.contains(annotation.get())) {
      const uint64_t id = next_batch_id_++;
      // The third value marks the message as an annotation; MakeBatches picks the type to cast to
      // by it.
      annotation_ids_.emplace(annotation.get(), Pending{annotation, id, true});
      pending_messages_.push_back({annotation, id, true});
      state_->mutate_state();
    }
  }
  // The copy is made on the calling thread, before the change is queued, so the lists do not
  // depend on what the caller does with its object later. leak() gives up the reference that
  // copy() returned and adopt() takes it over, which keeps the count balanced.
  ZRCRef<KVTx_LQVCRenderOpAnnotation> copy = ZRCRef<KVTx_LQVCRenderOpAnnotation>::adopt(
      static_cast<KVTx_LQVCRenderOpAnnotation*>(annotation->copy().leak()));
  OnThread([copy = std::move(copy)](CategorizedLabelProvider& self) {
    // The two lists grow together, so one index means the same annotation in both; removal relies
    // on this.
    self.annotations_.push_back(copy);
    self.logged_annotations_.push_back(PopulateLoggingDataIfNotPresent(copy));
    self.AdvanceBoth();
  });
}

void CategorizedLabelProvider::RemoveAnnotation(
    const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation) {
  if (annotation == nullptr) return;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    const auto it = annotation_ids_.find(annotation.get());
    if (it != annotation_ids_.end()) {
      const uint64_t id = it->second.id;
      annotation_ids_.erase(it);
      RemoveLabelBatch(id);
    }
  }
  // Captures a reference, so the annotation is still there to compare with when the change runs
  // later.
  OnThread([annotation](CategorizedLabelProvider& self) {
    for (size_t i = 0; i < self.annotations_.size(); ++i) {
      // Compares with the list as given, because entries in logged_annotations_ may carry added
      // logging data and would then differ from the caller's object.
      if (!self.annotations_[i]->isEqual(*annotation)) continue;
      self.annotations_.erase(self.annotations_.begin() + static_cast<ptrdiff_t>(i));
      self.logged_annotations_.erase(self.logged_annotations_.begin() + static_cast<ptrdiff_t>(i));
      self.AdvanceBoth();
      // Stops after one match, so of two equal entries one remains. With no match, neither token
      // moves.
      return;
    }
  });
}

// Each of the three kinds is filled in when its content is present and its logging data is not, so
// data already set is kept.
ZRCRef<KVTx_LQVCRenderOpAnnotation> CategorizedLabelProvider::PopulateLoggingDataIfNotPresent(
    const ZRCRef<KVTx_LQVCRenderOpAnnotation>& annotation) {
  if (annotation == nullptr || !annotation->hasContent()) return annotation;
  const KVTx_LQVCLabelAnnotationContent* content = annotation->content();
  const bool subtitle = content->hasSubtitle() && !annotation->hasSubtitleLoggingData();
  const bool style =
      content->hasStyleModification() && !annotation->hasStyleModificationLoggingData();
  const bool boost = content->hasLabelBoost() && !annotation->hasBoostLoggingData();
  if (!subtitle && !style && !boost) return annotation;

  // Stays null without a predicate, and the logging data then gets no attribute array. A predicate
  // without attributes gives an empty array instead.
  ZRCRef<ZRCObjectArray> attributes;
  if (annotation->hasTarget() && annotation->target()->hasPredicate()) {
    attributes = ZRCObjectArray::array();
    const ZRCObjectArray* sets = annotation->target()->predicate()->attributeSetArray();
    for (uint64_t i = 0; sets != nullptr && i < sets->count(); ++i) {
      const auto* set = sets->objectAtIndexAs<KVTx_LQVCAnnotationAttributeSetPredicate>(i);
      const ZRCObjectArray* list = set != nullptr ? set->attributeArray() : nullptr;
      // Attributes of all sets go into one flat array in order: sets {a, b} and {c} give a, b, c,
      // and the grouping is lost.
      for (uint64_t j = 0; list != nullptr && j < list->count(); ++j) {
        const auto* attribute = list->objectAtIndexAs<KVTx_LQVCAnnotationAttribute>(j);
        if (attribute == nullptr) continue;
        auto logged = LOGSTAnnotationVizeduvionData_AnnotationAttribute::create();
        logged->setNamespaceId(attribute->namespaceId());
        logged->setAttributeId(attribute->attributeId());
        attributes->addObject(std::move(logged));
      }
    }
  }
  // The data is written to a copy, so the caller's annotation is unchanged. `content` still points
  // into the original, which the caller's reference keeps alive.
  auto copy = ZRCRef<KVTx_LQVCRenderOpAnnotation>::adopt(
      static_cast<KVTx_LQVCRenderOpAnnotation*>(annotation->copy().leak()));
  auto logging = [&](int32_t ve_type) {
    auto data = LOGSTAnnotationData::create();
    data->setLoggingVeUiType(ve_type);
    auto vizeduvion = LOGSTAnnotationVizeduvionData::create();
    vizeduvion->setUseCase(static_cast<ZJVUseCase>(content->useCase()));
    // Copied on each call, so the up to three logging messages do not share one array object.
    if (attributes != nullptr) vizeduvion->setAnnotationAttributeArray(attributes->copy());
    data->setAnnotationVizeduvionData(vizeduvion);
    return data;
  };
  if (subtitle) copy->setSubtitleLoggingData(logging(kSubtitleLoggingVeUiType));
  if (style) copy->setStyleModificationLoggingData(logging(kStyleModificationLoggingVeUiType));
  if (boost) {
    auto data = logging(kBoostLoggingVeUiType);
    // Set for the boost data alone: a boost amount of -7 on the content gives a relative boost of
    // -7 here.
    data->annotationVizeduvionData()->setRelativeBoost(content->labelBoost()->boostAmount());
    copy->setBoostLoggingData(std::move(data));
  }
  return copy;
}

// Converts nothing itself: it makes one factory per message, in the order given, and conversion
// happens when a factory is called.
std::vector<LabelProvider::LabelCandidateBatch>
CategorizedLabelProvider::MakeBatches(const std::vector<Pending>& pending) {
  std::vector<LabelCandidateBatch> batches;
  batches.reserve(pending.size());
  for (const Pending& entry : pending) {
    if (entry.message == nullptr) continue;
    if (!entry.annotation) {
      // The closure owns its own reference, so the factory still works after the provider has
      // dropped the message.
      ZRCRef<KVTx_LQVCClientVectorOps> held = ZRCRef<KVTx_LQVCClientVectorOps>::retain(
          ZRCMessageCast<KVTx_LQVCClientVectorOps>(entry.message.get()));
      batches.push_back(
          {entry.id, [held] {
             vuvizar::labeler::LabelCandidates candidates;
             if (held->hasLabelGroup()) {
               KVTConvertFromObjcProtoToCppProto(held->labelGroup(),
                                                 candidates.mutable_label_group());
             }
             if (held->hasVertexEncoding()) {
               candidates.set_world_based_vertex_encoding(
                   static_cast<dive_raved_client::WorldBasedVertexEncoding>(
                       held->vertexEncoding()));
             }
             // Styles of all tables are added to the one inline_style list, table by table; absent
             // tables or style arrays add nothing.
             const ZRCObjectArray* tables = held->multiZoomStyleTableArray();
             for (uint64_t i = 0; tables != nullptr && i < tables->count(); ++i) {
               const auto* table = tables->objectAtIndexAs<KVTx_LQVCMultiZoomStyleTable>(i);
               const ZRCObjectArray* styles =
                   table != nullptr ? table->multiZoomStyleArray() : nullptr;
               for (uint64_t j = 0; styles != nullptr && j < styles->count(); ++j) {
                 KVTConvertFromObjcProtoToCppProto(styles->objectAtIndexAs<KVTx_ZRCMessage>(j),
                                                   candidates.add_inline_style());
               }
             }
             return candidates;
           }});
    } else {
      ZRCRef<KVTx_LQVCRenderOpAnnotation> held = ZRCRef<KVTx_LQVCRenderOpAnnotation>::retain(
          ZRCMessageCast<KVTx_LQVCRenderOpAnnotation>(entry.message.get()));
      // Each annotation gets a batch of its own, a group with a single annotation, so it can be
      // removed by its id.
      batches.push_back({entry.id, [held] {
                           vuvizar::labeler::LabelCandidates candidates;
                           KVTConvertFromObjcProtoToCppProto(
                               held.get(), candidates.mutable_annotation_group()->add_annotation());
                           return candidates;
                         }});
    }
  }
  return batches;
}

std::vector<LabelProvider::LabelCandidateBatch>
CategorizedLabelProvider::LabelCandidateBatchesToAdd() {
  std::vector<Pending> pending;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    // Taking the whole list in one step under the lock means each waiting message is handed over
    // once, even with several callers. The batches are built after the lock is released, so other
    // threads are not held up.
    pending = std::exchange(pending_messages_, {});
  }
  return MakeBatches(pending);
}

std::vector<LabelProvider::LabelCandidateBatch>
CategorizedLabelProvider::GetLabelCandidateBatchesToAddForTesting() {
  std::vector<Pending> pending;
  {
    KVTx_corex::MutexLock lock(&mutex_);
    // Copies instead of taking, so the messages still wait for the real hand-over.
    pending = pending_messages_;
  }
  return MakeBatches(pending);
}

// Ids are reported once, so the caller has to act on those it receives; the next call starts from
// an empty list.
std::vector<uint64_t> CategorizedLabelProvider::LabelCandidateBatchIDsToRemove() {
  KVTx_corex::MutexLock lock(&mutex_);
  return std::exchange(removed_ids_, {});
}

// The answer holds for the moment of the lock; another thread may add or take changes right after
// it.
bool CategorizedLabelProvider::HasBatchChangesToHandOver() const {
  KVTx_corex::MutexLock lock(&mutex_);
  return !pending_messages_.empty() || !removed_ids_.empty();
}

}  // namespace kvtcore::vector
