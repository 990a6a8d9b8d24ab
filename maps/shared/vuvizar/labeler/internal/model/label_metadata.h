#pragma once

// A label's outward identity: the metadata container that travels with a placed label to the
// renderer and the host, the identity key by which the engine recognises one label across
// tiles, passes and representations, and the scale of an icon style. Pure apart from the
// container being filled; labeling thread.

#include "corelib/hash/hash.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace dive_raved_client {
class IconStyle;
class LabelRenderOp;
class MapsMetadataContainer;
}  // namespace dive_raved_client

namespace vuvizar {

// Copies the op's per-label metadata extensions into the container's metadata extensions; an
// extension of `merge_op` (an alternate representation's override, may be null) is merged
// field-wise over the op's.
void CopyExtensionsToMapsMetadataContainer(const dive_raved_client::LabelRenderOp& op,
                                           const dive_raved_client::LabelRenderOp* merge_op,
                                           dive_raved_client::MapsMetadataContainer& container);
// The same into the op's own container (created when absent), clearing what was copied from
// the op.
void MoveExtensionsToMapsMetadataContainer(dive_raved_client::LabelRenderOp& op);

}  // namespace vuvizar

namespace vuvizar::labeler {

class RenderOpInfo;
class LabelerOptions;

struct LabelIdentityKey {
  enum class Domain : int32_t {
    kClientVectorOpFeature = 0,
    kFriend = 1,
    kTransitVehicle = 2,
    kFeatureFprint = 3,
    kPolylineTraversalSprite = 4,
    kPanoramaPointOfView = 5,
    kPlacemark = 6,
    kBlueDotCallout = 7,
    kArWalkingCircle = 8,
    kEditMapIcon = 9,
  };
  Domain domain = Domain::kClientVectorOpFeature;
  uint64_t id = 0;  // 0 when the domain carries none
  std::string key;  // empty when the domain carries none

  friend bool operator==(const LabelIdentityKey&, const LabelIdentityKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const LabelIdentityKey& k) {
    return H::combine(std::move(state), k.domain, k.id, k.key);
  }
};

// The container a placed label carries: the source's own container, the op's metadata
// extensions (merged with an alternate representation's), the label text unless already set
// (or, with options `text_metadata_only_when_interactive`, unless the label has interactivity
// metadata at all) and the geo asset id.
std::unique_ptr<dive_raved_client::MapsMetadataContainer>
FillMapsMetadataContainer(const LabelerOptions& options, const RenderOpInfo& info);

// The first identity source the op has, in a fixed order; none for a repeated label without
// a friend, blue-dot, transit-vehicle, walking-circle, panorama or sprite identity.
std::optional<LabelIdentityKey> GetIdentityKey(const dive_raved_client::LabelRenderOp& op,
                                               const LabelerOptions& options);
// At most one label of a unique identity is placed.
bool IsUnique(const LabelIdentityKey& key);

// The float scale when set, else the integer scale when set, else 1.
float GetIconScale(const dive_raved_client::IconStyle& style);

}  // namespace vuvizar::labeler
