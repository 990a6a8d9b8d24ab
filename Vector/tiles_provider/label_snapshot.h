#pragma once

// kvtcore::vector::LabelSnapshot: an immutable record of the labels the map showed at one
// moment when labeling had settled. The labeling bridge takes one whenever it judges the labels
// stable; the labels provider hands out the last one, and the tiles provider turns its placed
// labels and callouts into tap items. Declared here with what those readers use; the labeling
// bridge's placed-label snapshot implements it.
//
// LabelSnapshotInfo describes one placed label. Copies of one info compare equal and hash
// alike; infos built separately for one label never do, because each holds its own metadata
// object and the metadata compares by identity.
//
// Thread safety: built on the rendering thread, read-only afterwards; readers on any thread may
// use a snapshot while they hold a reference.

#include "model/geometry/point2d.h"
#include "model/geometry/rectangle2f.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class KVTx_LQVCMapsMetadataContainer;

namespace kvtcore::vector {

class RenderLabel;

class LabelSnapshot {
 public:
  struct LabelSnapshotInfo {
    // The placed label's metadata as a platform message; compared by identity.
    ZRCRef<KVTx_LQVCMapsMetadataContainer> metadata;
    model::Rectangle2f screen_bounds;
    uint64_t label_id = 0;
    int32_t representation_tag = 0;
    // Where the label is drawn; the invalid point for line labels.
    model::Point2D position;
    // The label's element rectangles relative to its anchor, in label units.
    std::vector<model::Rectangle2f> element_boxes;
    // (0, 0) for line labels.
    model::Point2D world_anchor;
    // In degrees; absent for a label that turns with the screen.
    std::optional<float> rotation;
    model::Rectangle2f element_bounds;
    int32_t z_grade = 0;
    uint32_t z_within_grade = 0;
    int16_t rank = 0;
    bool has_icon = false;
    // Drawn flat on the ground rather than facing the viewer.
    bool splatted = false;

    friend bool operator==(const LabelSnapshotInfo& a, const LabelSnapshotInfo& b) {
      return a.metadata.get() == b.metadata.get() && a.screen_bounds == b.screen_bounds &&
             a.label_id == b.label_id && a.representation_tag == b.representation_tag &&
             a.position == b.position && a.element_boxes == b.element_boxes &&
             a.world_anchor == b.world_anchor && a.rotation == b.rotation &&
             a.element_bounds == b.element_bounds && a.z_grade == b.z_grade &&
             a.z_within_grade == b.z_within_grade && a.rank == b.rank && a.has_icon == b.has_icon &&
             a.splatted == b.splatted;
    }

    // Combines the members equality compares, the metadata by its address.
    size_t Hash() const;
    struct Hasher {
      size_t operator()(const LabelSnapshotInfo& info) const { return info.Hash(); }
    };
  };
  using InfoSet = std::unordered_set<LabelSnapshotInfo, LabelSnapshotInfo::Hasher>;

  virtual ~LabelSnapshot() = default;
  // One info per placed label.
  virtual const InfoSet& infoForVisibleLabels() const = 0;
  // One info per label added or updated since the previous snapshot.
  virtual const InfoSet& infoForNewOrUpdatedLabels() const = 0;
  // How point labels were scaled when the snapshot was taken: 1 scales them with perspective.
  virtual int32_t pointLabelScalingBehavior() const = 0;
  // The callouts on screen; none for snapshots that do not place callouts.
  virtual const std::vector<std::shared_ptr<RenderLabel>>& callouts() const = 0;
};

}  // namespace kvtcore::vector
