/*
 * Checks CategorizedLabelProvider through two routes: the candidate batches that wait to be taken
 * over by a consumer, and the annotation lists. The helpers build a provider on the main thread
 * and small messages, and each case then adds, takes and removes them in a fixed order. That order
 * matters, because batch ids count up from 0 in a new provider and taking the batches empties the
 * waiting list. The lists are read right after a change, which relies on the cases running on the
 * provider's own thread, where changes apply at once.
 */
#include "Vector/labeling/categorized_label_provider.h"
#include "platform/foundation/thread.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/annotation_data.schema.platform.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"
#include "ui/kits/viewkit/shared_helpers.h"

#include <doctest/doctest.h>

#include <memory>
#include <string>
#include <vector>

namespace kvtcore::vector::categorized_batches_test {

using Annotation = ZRCRef<KVTx_LQVCRenderOpAnnotation>;

// The provider has to live in a shared_ptr: its queued changes go through weak_from_this(), which
// gives an empty pointer for an object on the stack, and the changes would then be dropped.
std::shared_ptr<CategorizedLabelProvider> MakeProvider() {
  return std::make_shared<CategorizedLabelProvider>(platform::foundation::Thread::mainThread());
}

ZRCRef<KVTx_LQVCClientVectorOps> Ops(bool label_group) {
  auto ops = KVTx_LQVCClientVectorOps::create();
  if (label_group) {
    auto group = KVTx_LQVCLabelRenderOpGroup::create();
    group->setGeometryStats(KVTx_LQVCGeometryStats::create());
    ops->setLabelGroup(std::move(group));
  }
  return ops;
}

// An annotation with a subtitle whose elements have (or lack) a multi-zoom sub-style tag.
Annotation WithSubtitle(std::vector<bool> tagged) {
  auto elements = ZRCObjectArray::array();
  for (bool tag : tagged) {
    auto element = KVTx_LQVCLabelElement::create();
    if (tag) element->setMultiZoomSubStyleTag(3);
    elements->addObject(std::move(element));
  }
  auto subtitle = KVTx_LQVCLabelAnnotationSubtitle::create();
  subtitle->setElementArray(std::move(elements));
  auto content = KVTx_LQVCLabelAnnotationContent::create();
  content->setSubtitle(std::move(subtitle));
  content->setUseCase(4);
  auto annotation = KVTx_LQVCRenderOpAnnotation::create();
  annotation->setContent(std::move(content));
  return annotation;
}

// Reads the ids without calling any factory, so no candidates are converted just to compare
// numbers.
std::vector<uint64_t> Ids(const std::vector<LabelProvider::LabelCandidateBatch>& batches) {
  std::vector<uint64_t> ids;
  for (const auto& batch : batches) ids.push_back(batch.id);
  return ids;
}

// Ids by step: the first ops take 0, the repeat and the ops without a label group take none, the
// annotation takes 1, and the ops added again after removal take 2.
TEST_CASE("client ops and annotations share one counter of batch ids, never reused") {
  auto provider = MakeProvider();
  auto ops = Ops(true);
  auto annotation = WithSubtitle({true});
  provider->AddClientVectorOps(ops);
  provider->AddClientVectorOps(ops);
  provider->AddClientVectorOps(Ops(false));  // no label group: ignored
  provider->AddAnnotation(annotation);
  CHECK(Ids(provider->GetLabelCandidateBatchesToAddForTesting()) == std::vector<uint64_t>{0, 1});

  // This call empties the waiting list, unlike the ForTesting getter above, which is why the same
  // query comes back empty a few lines below.
  const auto batches = provider->LabelCandidateBatchesToAdd();
  REQUIRE(batches.size() == 2);
  CHECK(batches[0].factory().has_label_group());
  // Calling the factory is what converts the message, so the result is kept for both checks
  // instead of being built twice.
  const auto candidates = batches[1].factory();
  CHECK_FALSE(candidates.has_label_group());
  CHECK(candidates.annotation_group().annotation_size() == 1);
  CHECK(provider->LabelCandidateBatchesToAdd().empty());

  // Removed after the hand-over: reported once.
  provider->RemoveClientVectorOps(ops.get());
  // The first removal already dropped the entry for this address, so the second finds nothing and
  // adds no second 0 to the removed ids.
  provider->RemoveClientVectorOps(ops.get());
  CHECK(provider->LabelCandidateBatchIDsToRemove() == std::vector<uint64_t>{0});
  CHECK(provider->LabelCandidateBatchIDsToRemove().empty());

  // Added again, then removed before the hand-over: neither a batch nor a removal.
  const int32_t before = provider->LabelProviderState()->get_state_token();
  provider->AddClientVectorOps(ops);
  CHECK(Ids(provider->GetLabelCandidateBatchesToAddForTesting()) == std::vector<uint64_t>{2});
  // Batch 2 is still waiting here, so removal takes it off the waiting list and records no id for
  // the consumer.
  provider->RemoveClientVectorOps(ops.get());
  CHECK(provider->LabelCandidateBatchesToAdd().empty());
  CHECK(provider->LabelCandidateBatchIDsToRemove().empty());
  // The token still moves, since adding and removing each advance the state even though they
  // cancel out as batches.
  CHECK(provider->LabelProviderState()->get_state_token() != before);
}

TEST_CASE("an annotation whose subtitle has an untagged element is refused") {
  auto provider = MakeProvider();
  CHECK(CategorizedLabelProvider::IsBannedAnnotation(*WithSubtitle({true, false})));
  CHECK_FALSE(CategorizedLabelProvider::IsBannedAnnotation(*WithSubtitle({true, true})));
  // With no elements there is none without a tag, so an empty subtitle is accepted.
  CHECK_FALSE(CategorizedLabelProvider::IsBannedAnnotation(*WithSubtitle({})));
  // The refusal's report stays off standard error, as under every test runner.
  KVTx_ZJCSSetIsTestingOverrideForTesting(true);
  provider->AddAnnotation(WithSubtitle({true, false}));
  // Lifts the override again so that it does not carry over into the cases that run later.
  KVTx_ZJCSSetIsTestingOverrideForTesting(std::nullopt);
  CHECK(provider->GetLabelCandidateBatchesToAddForTesting().empty());
  CHECK(provider->Annotations().empty());

  provider->AddAnnotation(WithSubtitle({true, true}));
  CHECK(provider->GetLabelCandidateBatchesToAddForTesting().size() == 1);
  CHECK(provider->Annotations().size() == 1);
}

// doctest runs the case from the top for each subcase, so both start with a new provider, two list
// entries and one batch with id 0.
TEST_CASE("annotations are listed per addition and removed one entry at a time") {
  auto provider = MakeProvider();
  auto annotation = WithSubtitle({true});
  provider->AddAnnotation(annotation);
  provider->AddAnnotation(annotation);
  CHECK(provider->GetLabelCandidateBatchesToAddForTesting().size() == 1);
  CHECK(provider->annotations().size() == 2);
  CHECK(provider->Annotations().size() == 2);
  // Takes the batch first; otherwise a removal would just cancel the waiting batch and there would
  // be no removed id to check.
  provider->LabelCandidateBatchesToAdd();

  SUBCASE("the same object removes an entry and the batch") {
    provider->RemoveAnnotation(annotation);
    CHECK(provider->annotations().size() == 1);
    CHECK(provider->Annotations().size() == 1);
    CHECK(provider->LabelCandidateBatchIDsToRemove() == std::vector<uint64_t>{0});
  }
  SUBCASE("an equal object removes an entry and leaves the batch") {
    auto equal = WithSubtitle({true});
    // The list entry is found by isEqual, so the subcase means nothing unless the two separately
    // built messages compare equal.
    REQUIRE(equal->isEqual(*annotation));
    provider->RemoveAnnotation(equal);
    CHECK(provider->annotations().size() == 1);
    // The batch is looked up by address, and this object's address was never added.
    CHECK(provider->LabelCandidateBatchIDsToRemove().empty());
  }
}

TEST_CASE("missing logging data is filled in with each content's visual-element type") {
  auto annotation = WithSubtitle({true});
  // The pointer leads into the annotation itself, so the setters below change the annotation in
  // place.
  auto* content = annotation->content();
  content->setStyleModification(KVTx_LQVCAnnotationStyleModification::create());
  auto boost = KVTx_LQVCLabelAnnotationBoost::create();
  boost->setBoostAmount(-7);
  content->setLabelBoost(std::move(boost));
  auto attribute = KVTx_LQVCAnnotationAttribute::create();
  attribute->setNamespaceId(11);
  attribute->setAttributeId(12);
  auto attributes = ZRCObjectArray::array();
  attributes->addObject(std::move(attribute));
  auto set = KVTx_LQVCAnnotationAttributeSetPredicate::create();
  set->setAttributeArray(std::move(attributes));
  auto sets = ZRCObjectArray::array();
  sets->addObject(std::move(set));
  auto predicate = KVTx_LQVCAnnotationPredicate::create();
  predicate->setAttributeSetArray(std::move(sets));
  auto target = KVTx_LQVCRenderOpAnnotationTarget::create();
  target->setPredicate(std::move(predicate));
  annotation->setTarget(std::move(target));

  const Annotation logged = CategorizedLabelProvider::PopulateLoggingDataIfNotPresent(annotation);
  // A different object must come back, because the missing data goes into a copy and the input
  // stays without it, as the next check confirms.
  REQUIRE(logged.get() != annotation.get());
  CHECK_FALSE(annotation->hasSubtitleLoggingData());
  struct Case {
    LOGSTAnnotationData* data;
    int32_t ve_type;
    int32_t relative_boost;
  };
  // The boost of -7 is expected in the boost data alone; the other two leave the field unset,
  // which reads as 0.
  for (const Case& c : {Case{logged->subtitleLoggingData(), 56846, 0},
                        Case{logged->styleModificationLoggingData(), 68109, 0},
                        Case{logged->boostLoggingData(), 109270, -7}}) {
    CAPTURE(c.ve_type);
    REQUIRE(c.data != nullptr);
    CHECK(c.data->loggingVeUiType() == c.ve_type);
    const auto* vizeduvion = c.data->annotationVizeduvionData();
    CHECK(static_cast<int32_t>(vizeduvion->useCase()) == 4);
    CHECK(vizeduvion->relativeBoost() == c.relative_boost);
    REQUIRE(vizeduvion->annotationAttributeArray_Count() == 1);
    const auto* copied =
        vizeduvion->annotationAttributeArray()
            ->objectAtIndexAs<LOGSTAnnotationVizeduvionData_AnnotationAttribute>(0);
    CHECK(copied->namespaceId() == 11);
    CHECK(copied->attributeId() == 12);
  }
  // With everything it could have, an annotation is taken as it is.
  CHECK(CategorizedLabelProvider::PopulateLoggingDataIfNotPresent(logged).get() == logged.get());
  // Without content there is nothing to log, so the very same object is returned.
  const Annotation bare = KVTx_LQVCRenderOpAnnotation::create();
  CHECK(CategorizedLabelProvider::PopulateLoggingDataIfNotPresent(bare).get() == bare.get());
}

}  // namespace kvtcore::vector::categorized_batches_test
