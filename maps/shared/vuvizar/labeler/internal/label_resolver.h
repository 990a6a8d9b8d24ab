#pragma once

// vuvizar::labeler::LabelResolver: removes duplicates from a pass's candidates. Candidates count
// as duplicates under one key (a feature fingerprint, an incident id or an entity name); line
// and world candidates never do. Within a group the kinds of label decide what is kept: an
// exclusive label hides everything else, base-tile duplicates are all kept, and where a donor
// label (a placemark, a search result, a personal place, a promoted label) meets base-tile ones
// it may be merged with them into synthesized candidates: the base-tile label's geometry and
// context with the donor label's metadata, rank or flags. A synthesized candidate is kept in
// the bundle of its context and reused, object and id unchanged, while the same two candidates
// meet again, so the label keeps its identity on screen.
//
// Labeling thread only. Input candidates stay owned by their bundles; the result is not ordered.

#include "corelib/container/flat_hash_map.h"
#include "maps/shared/vuvizar/labeler/internal/label_candidate_bundle_repository.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vuvizar::labeler {

class PointLabelCandidate;

// The donor candidate that gave its metadata, then the base-tile candidate it was merged with.
struct SynthesizedCandidateSourceKey {
  LabelCandidateId donor_id{0};
  LabelCandidateId base_tile_id{0};

  friend bool operator==(const SynthesizedCandidateSourceKey&,
                         const SynthesizedCandidateSourceKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const SynthesizedCandidateSourceKey& k) {
    return H::combine(std::move(state), k.donor_id.value(), k.base_tile_id.value());
  }
};

class LabelResolver {
 public:
  struct DedupKey {
    enum class Domain : int32_t { kFeatureId = 0, kIncidentId = 1, kEntityName = 2 };
    Domain domain = Domain::kFeatureId;
    uint64_t id = 0;
    std::string name;

    friend bool operator==(const DedupKey&, const DedupKey&) = default;
    template <typename H>
    friend H CorexHashValue(H state, const DedupKey& k) {
      return H::combine(std::move(state), static_cast<int32_t>(k.domain), k.id, k.name);
    }
  };

  // Neither argument may be null (fatal check).
  LabelResolver(std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter,
                const LabelerOptions* labeler_options);
  virtual ~LabelResolver();

  virtual std::vector<LabelCandidate*>
  ResolveLabelCandidates(std::span<LabelCandidate* const> candidates,
                         std::optional<SelectedLabel> selected_label,
                         std::optional<LabelCandidateBundleId> selected_bundle_id,
                         LabelCandidateBundleRepository& repository);
  void SetSelectedLabel(std::optional<SelectedLabel> selected_label,
                        std::optional<LabelCandidateBundleId> selected_bundle_id);

  // The key under which `candidate` counts as a duplicate; none for labels never de-duplicated.
  std::optional<DedupKey> GetDedupKey(const LabelCandidate& candidate) const;
  // Positive when `b` is preferred to `a` (the first of its kind so far), negative when `a` is.
  int CompareCandidatePriority(const LabelCandidate& a, const LabelCandidate& b) const;

 private:
  class Pass;
  friend class Pass;

  std::shared_ptr<IdCounter<LabelCandidateId>> label_candidate_id_counter_;
  const LabelerOptions* labeler_options_;
  std::optional<SelectedLabel> selected_label_;
  std::optional<LabelCandidateBundleId> selected_bundle_id_;
  // The two candidates each synthesized candidate of the last call was made from.
  KVTx_corex::flat_hash_map<const LabelCandidate*, SynthesizedCandidateSourceKey> source_keys_;
};

// A point candidate with `op` for its operation and the context candidate's place, tile, order
// and bundle: what a merge of two duplicates is drawn as. `options` are the context's.
std::unique_ptr<PointLabelCandidate>
MergeLabelCandidateWithRenderOp(const LabelerOptions* options, const LabelCandidate& context,
                                std::shared_ptr<const dive_raved_client::LabelRenderOp> op,
                                LabelCandidateId id, PlacedLabelId placed_label_id);

}  // namespace vuvizar::labeler
