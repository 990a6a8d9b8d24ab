#pragma once

// vuvizar::labeler::LabelCandidateBundle: the engine's form of one LabelCandidates batch (the
// labels of one tile, or one world-positioned batch of client operations and host features).
// It keeps the message, shares its label operations and line-label candidate sets as immutable
// messages with every candidate built from them, holds the facts all its candidates share, and
// owns the candidates later stages create for it.
//
// A batch is tile-based when it names a tile and either both vertex fields (5 and 7) or a
// local-to-ECEF transform (10); otherwise world-based when it names a world-based encoding (8);
// otherwise its operations are dropped. Line sets without candidates, and every line set of a
// world-based batch, are dropped. Nothing is reported.
//
// Labeling thread only; held by unique pointer in the bundle repository.

#include "geometry/lumen/tmat.h"
#include "geometry/lumen/tvec.h"
#include "maps/shared/vuvizar/core/rectangle.h"
#include "maps/shared/vuvizar/core/tile_coord.h"
#include "maps/shared/vuvizar/labeler/internal/model/epoch_resources_identifier.h"
#include "maps/shared/vuvizar/labeler/internal/model/label_candidate.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "schemas/vuvizar/labeler/labeler_messages.schema.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vuvizar::labeler {

// The facts every candidate of one batch shares.
struct LabelCandidatesData {
  LabelCandidateBundleId bundle_id{0};
  std::optional<EpochResourcesIdentifier> epoch_resources_identifier;
  std::optional<OverlayId> overlay_id;
  std::string geo_asset_id;
  // Only when the tile message gives a zoom.
  std::optional<TileCoord> tile;
  // None for a negative or absent cutoff.
  std::optional<int32_t> zoom_cutoff;
  dive_raved_client::VertexResolution vertex_resolution{};
  dive_raved_client::VertexEncoding vertex_encoding{};
  dive_raved_client::WorldBasedVertexEncoding world_based_vertex_encoding{};
  // Column-major translation x rotation x scale.
  std::optional<KVTx_lumen::math::TMat44<double>> local_to_ecef_transform;
};

// One op or one line set of a bundle, with its position in the view that produced it.
struct LabelOpBundle {
  // Neither pointer may be null (fatal check naming it).
  LabelOpBundle(std::shared_ptr<const dive_raved_client::LabelRenderOp> render_op,
                const LabelCandidatesData* data, int32_t index);
  LabelOpBundle(std::shared_ptr<const dive_raved_client::LineLabelCandidateSet> set,
                const LabelCandidatesData* data, int32_t index);

  std::shared_ptr<const dive_raved_client::LabelRenderOp> render_op;
  std::shared_ptr<const dive_raved_client::LineLabelCandidateSet> line_label_candidate_set;
  // The op's interactivity fingerprint, 0 without one and for a line set.
  uint64_t interactivity_fingerprint = 0;
  const LabelCandidatesData* data;
  int32_t index;
};

// Distinct types so that tile-based and world-based candidate creation cannot be mixed up.
struct TileLabelOpBundle {
  TileLabelOpBundle(std::shared_ptr<const dive_raved_client::LabelRenderOp> render_op,
                    const LabelCandidatesData* data, int32_t index)
      : bundle(std::move(render_op), data, index) {}
  TileLabelOpBundle(std::shared_ptr<const dive_raved_client::LineLabelCandidateSet> set,
                    const LabelCandidatesData* data, int32_t index)
      : bundle(std::move(set), data, index) {}
  LabelOpBundle bundle;
};

struct WorldLabelOpBundle {
  WorldLabelOpBundle(std::shared_ptr<const dive_raved_client::LabelRenderOp> render_op,
                     const LabelCandidatesData* data, int32_t index)
      : bundle(std::move(render_op), data, index) {}
  LabelOpBundle bundle;
};

class LabelCandidateBundle {
 public:
  LabelCandidateBundle(LabelCandidates candidates, LabelCandidateBundleId id);
  LabelCandidateBundle(const LabelCandidateBundle&) = delete;
  LabelCandidateBundle& operator=(const LabelCandidateBundle&) = delete;
  ~LabelCandidateBundle();

  // Ops first, then line sets, indices counting on across both.
  std::vector<TileLabelOpBundle> GetTileLabelOps() const;
  std::vector<WorldLabelOpBundle> GetWorldLabelOps() const;
  // Whether any op, group or element names a style id or a named style.
  bool UsesStyleTable() const;
  // A batch with ops or sets that names its epoch.
  bool UsesEpochResource() const;
  float GetTileCameraZoom() const;
  std::optional<int32_t> tile_zoom() const;
  bool has_world_bounds_2d() const;
  std::optional<Rectangle<KVTx_lumen::math::TVec2<int>>> world_bounds_2d() const;

  const LabelCandidates& label_candidates() const { return label_candidates_; }
  const LabelCandidatesData& data() const { return data_; }

  LabelCandidate& AddAnnotatedLabelCandidate(std::unique_ptr<LabelCandidate> candidate);
  LabelCandidate&
  AddAlternateRepresentationLabelCandidate(std::unique_ptr<LabelCandidate> candidate);
  std::vector<std::unique_ptr<LabelCandidate>> ReleaseAnnotatedLabelCandidates();
  std::vector<std::unique_ptr<LabelCandidate>> ReleaseAlternateRepresentationLabelCandidates();
  std::vector<std::unique_ptr<LabelCandidate>> ReleaseSynthesizedLabelCandidates();
  std::vector<std::unique_ptr<LabelCandidate>> ReleaseLabelFamilyMembers();
  // The primary candidates, appended by the state tracker; family members replaced wholesale.
  std::vector<std::unique_ptr<LabelCandidate>>& label_candidates_list() {
    return label_candidates_list_;
  }
  std::vector<std::unique_ptr<LabelCandidate>>& label_family_members() {
    return label_family_members_;
  }
  const std::vector<std::unique_ptr<LabelCandidate>>& label_family_members() const {
    return label_family_members_;
  }
  std::vector<std::unique_ptr<LabelCandidate>>& synthesized_label_candidates() {
    return synthesized_label_candidates_;
  }
  // Read-only views of the lists later stages fill, in the order given above.
  const std::vector<std::unique_ptr<LabelCandidate>>& primary_label_candidates() const {
    return label_candidates_list_;
  }
  const std::vector<std::unique_ptr<LabelCandidate>>& alternate_representation_candidates() const {
    return alternate_representation_candidates_;
  }
  const std::vector<std::unique_ptr<LabelCandidate>>& annotated_candidates() const {
    return annotated_candidates_;
  }
  const std::vector<std::unique_ptr<LabelCandidate>>& synthesized_candidates() const {
    return synthesized_label_candidates_;
  }

 private:
  LabelCandidates label_candidates_;
  LabelCandidatesData data_;
  std::vector<std::shared_ptr<const dive_raved_client::LabelRenderOp>> tile_label_ops_;
  std::vector<std::shared_ptr<const dive_raved_client::LabelRenderOp>> world_label_ops_;
  std::vector<std::shared_ptr<const dive_raved_client::LineLabelCandidateSet>> tile_line_sets_;
  // Destroyed in reverse: family members first, primary candidates last of the lists.
  std::vector<std::unique_ptr<LabelCandidate>> label_candidates_list_;
  std::vector<std::unique_ptr<LabelCandidate>> alternate_representation_candidates_;
  std::vector<std::unique_ptr<LabelCandidate>> annotated_candidates_;
  // Point candidates the resolver synthesizes (held through their base until that class lands).
  std::vector<std::unique_ptr<LabelCandidate>> synthesized_label_candidates_;
  std::vector<std::unique_ptr<LabelCandidate>> label_family_members_;
};

}  // namespace vuvizar::labeler
