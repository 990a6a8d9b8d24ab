/*
 * Takes the alternates out of every bundle into one pool, then walks the input candidates and
 * gives each offered representation either its pooled alternate or a newly created one. Both kinds
 * are handed to the candidate's bundle, which owns them, while the returned list holds plain
 * pointers. Whatever is left in the pool dies on return, so pointers kept from an earlier split
 * may dangle after the next one.
 */
#include "maps/shared/vuvizar/labeler/internal/multiple_representations_splitter.h"

#include "corelib/container/flat_hash_map.h"
#include "corelib/log/check.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/render_op_info.h"

#include <utility>

namespace vuvizar::labeler {
namespace {

// Identifies an alternate across splits. The bundle is not part of the key, so an alternate is
// found again even when its primary has moved to another bundle.
struct AlternateRepresentationKey {
  LabelCandidateId primary_representation_id;
  int32_t representation_tag = 0;

  friend bool operator==(const AlternateRepresentationKey&,
                         const AlternateRepresentationKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const AlternateRepresentationKey& k) {
    // Must cover the same fields as operator==, or equal keys could hash apart and miss their
    // pooled alternate.
    return H::combine(std::move(state), k.primary_representation_id.value(), k.representation_tag);
  }
};

}  // namespace

MultipleRepresentationsSplitter::MultipleRepresentationsSplitter(
    std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter)
    : label_candidate_id_counter_(std::move(label_candidate_id_counter)) {
  CHECK(label_candidate_id_counter_ != nullptr) << "std::move(label_candidate_id_counter)";
}

std::vector<LabelCandidate*> MultipleRepresentationsSplitter::SplitMultipleRepresentations(
    std::vector<LabelCandidate*> candidates, LabelCandidateBundleRepository& repository) const {
  KVTx_corex::flat_hash_map<AlternateRepresentationKey, std::unique_ptr<LabelCandidate>> pool;
  for (const auto& [id, bundle] : repository.bundles()) {
    for (std::unique_ptr<LabelCandidate>& alternate :
         bundle->ReleaseAlternateRepresentationLabelCandidates()) {
      const AlternateRepresentationKey key{alternate->GetPrimaryRepresentationId(),
                                           alternate->GetRenderOpInfo().MultiRepresentationTag()};
      // Two alternates can share a key when a candidate was listed twice; the later one replaces
      // and destroys the earlier.
      pool[key] = std::move(alternate);
    }
  }
  IdCounter<LabelCandidateId>& ids = *label_candidate_id_counter_;
  const size_t n = candidates.size();
  // n is taken before the loop because push_back grows the same vector: appended alternates are
  // not split in their turn. Indexing also stays valid when the vector reallocates, where an
  // iterator would not.
  for (size_t i = 0; i < n; ++i) {
    LabelCandidate* candidate = candidates[i];
    if (candidate->AsPointLabelCandidate() == nullptr) continue;
    const dive_raved_client::LabelRenderOp* op =
        candidate->GetRenderOpInfo().label_render_op().get();
    if (op == nullptr || op->alternate_representation_size() == 0) continue;
    const LabelCandidateBundleId bundle_id =
        candidate->GetRenderOpInfo().label_candidate_bundle_id();
    LabelCandidateBundle* bundle = repository.GetBundle(bundle_id);
    CHECK(bundle != nullptr) << "LabelCandidateBundle missing for LabelCandidate while splitting "
                                "alternate representations. bundle_id = "
                             << bundle_id.value();
    for (const auto& representation : op->alternate_representation()) {
      const int32_t tag = representation.representation_tag();
      if (const auto pooled = pool.find(AlternateRepresentationKey{candidate->GetId(), tag});
          pooled != pool.end()) {
        std::unique_ptr<LabelCandidate> alternate = std::move(pooled->second);
        // Removing the entry leaves nothing for a second occurrence of the candidate, which then
        // creates its own alternate.
        pool.erase(pooled);
        candidates.push_back(
            &bundle->AddAlternateRepresentationLabelCandidate(std::move(alternate)));
        continue;
      }
      KVTx_corex::StatusOr<std::unique_ptr<LabelCandidate>> alternate_representation =
          candidate->CreateAlternateRepresentation(tag, [&ids] { return ids.Next(); });
      // A representation that cannot be built is skipped, and the candidate's other tags still go
      // on.
      if (!alternate_representation.ok()) continue;
      // These two values form the pool key at the next split; if they differed from the candidate
      // and tag here, the alternate would not be found again.
      CHECK((*alternate_representation)->GetPrimaryRepresentationId() == candidate->GetId())
          << "(*alternate_representation)->GetPrimaryRepresentationId() == candidate->GetId()";
      CHECK((*alternate_representation)->GetRenderOpInfo().MultiRepresentationTag() == tag)
          << "(*alternate_representation) ->GetRenderOpInfo() .MultiRepresentationTag() == "
             "alternate_representation_proto.representation_tag()";
      candidates.push_back(
          &bundle->AddAlternateRepresentationLabelCandidate(std::move(*alternate_representation)));
    }
  }
  return candidates;
}

}  // namespace vuvizar::labeler
