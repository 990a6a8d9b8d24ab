/*
 * Hands out placed label ids so that operations with the same identity key share one. GetNext
 * remembers the ids it gives to keys, and CollectIdentityIds replaces that memory with what the
 * candidates in the bundles carry.
 */
#include "maps/shared/vuvizar/labeler/internal/placed_label_id_tracker.h"

#include "corelib/log/check.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_op_bundle.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

namespace vuvizar::labeler {

PlacedLabelIdTracker::PlacedLabelIdTracker(const LabelerOptions* options) : options_(options) {
  CHECK(options_ != nullptr) << "options";
}

PlacedLabelIdTracker::~PlacedLabelIdTracker() = default;

PlacedLabelId PlacedLabelIdTracker::GetNext(const dive_raved_client::LabelRenderOp* op) {
  if (op == nullptr || options_->identity_key_mode() == 0) return GetNextUnique();
  std::optional<LabelIdentityKey> key = GetIdentityKey(*op, *options_);
  if (!key) return GetNextUnique();
  // A known key gets its id back without advancing the counter.
  if (const auto it = identity_ids_.find(*key); it != identity_ids_.end()) return it->second;
  const PlacedLabelId id = GetNextUnique();
  identity_ids_.emplace(std::move(*key), id);
  return id;
}

PlacedLabelId PlacedLabelIdTracker::GetNextUnique() {
  return PlacedLabelId(next_id_++);
}

// Ids given out by GetNext but carried by no candidate here are forgotten. On duplicate keys
// try_emplace keeps the first seen, so an earlier bundle wins, but within a bundle the reverse
// walk lets the last candidate win: ids 3 then 7 under one key keep 7.
void PlacedLabelIdTracker::CollectIdentityIds(std::span<LabelCandidateBundle* const> bundles) {
  identity_ids_.clear();
  for (LabelCandidateBundle* bundle : bundles) {
    const auto& candidates = bundle->label_candidates_list();
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      if (const LabelIdentityKey* key = (*it)->label_identity_key()) {
        identity_ids_.try_emplace(*key, (*it)->GetPlacedLabelId());
      }
    }
  }
}

void PlacedLabelIdTracker::CollectIdentityIds(const LabelCandidateBundleRepository& repository) {
  CollectIdentityIds(repository.BundlePointers());
}

}  // namespace vuvizar::labeler
