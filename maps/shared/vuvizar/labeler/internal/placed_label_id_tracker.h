#pragma once

// vuvizar::labeler::PlacedLabelIdTracker: hands out the placed-label ids of new candidates. With
// identity keys on (LabelerOptions field 3), a label rebuilt from new data (the same label in a
// reloaded tile) gets the id under which the renderer already shows it, so it animates as the
// same label. Fresh ids count up from 0 and are never reset. Labeling thread only.

#include "corelib/container/flat_hash_map.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_metadata.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <cstdint>
#include <span>

namespace vuvizar::labeler {

class LabelCandidateBundle;
class LabelCandidateBundleRepository;
class LabelerOptions;

class PlacedLabelIdTracker {
 public:
  // `options` is never null and outlives the tracker.
  explicit PlacedLabelIdTracker(const LabelerOptions* options);
  virtual ~PlacedLabelIdTracker();

  // The id last handed out for the op's identity, else a fresh one; a fresh one without an op,
  // without an identity or with identity keys off.
  PlacedLabelId GetNext(const dive_raved_client::LabelRenderOp* op);
  PlacedLabelId GetNextUnique();
  // Relearns the ids of the identities on the map: for each bundle (in ascending bundle id),
  // from its last primary candidate to its first, the first candidate met keeps an identity.
  // No bundles (no repository) forgets every identity.
  void CollectIdentityIds(std::span<LabelCandidateBundle* const> bundles);
  // The same over every bundle of the repository.
  void CollectIdentityIds(const LabelCandidateBundleRepository& repository);

 private:
  const LabelerOptions* options_;
  KVTx_corex::flat_hash_map<LabelIdentityKey, PlacedLabelId> identity_ids_;
  uint64_t next_id_ = 0;
};

}  // namespace vuvizar::labeler
