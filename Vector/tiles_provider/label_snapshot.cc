/*
 * Hashes a LabelSnapshotInfo so that InfoSet can store it. Hash() folds the members that
 * operator== compares into one seed through Mix, so equal infos get equal hashes; a member hashed
 * but not compared would break that.
 */
#include "Vector/tiles_provider/label_snapshot.h"

namespace kvtcore::vector {

namespace label_snapshot_internal {

// Floats hash by value so that 0 and -0, which compare equal, hash alike.
void Mix(size_t* seed, size_t value) {
  *seed ^= value + 0x9e3779b97f4a7c15ull + (*seed << 6) + (*seed >> 2);
}
void MixRectangle(size_t* seed, const model::Rectangle2f& r) {
  const std::hash<float> h;
  Mix(seed, h(r.min_point().x));
  Mix(seed, h(r.min_point().y));
  Mix(seed, h(r.max_point().x));
  Mix(seed, h(r.max_point().y));
}

}  // namespace label_snapshot_internal

size_t LabelSnapshot::LabelSnapshotInfo::Hash() const {
  using label_snapshot_internal::Mix;
  using label_snapshot_internal::MixRectangle;
  size_t seed = 0;
  Mix(&seed, reinterpret_cast<size_t>(metadata.get()));
  MixRectangle(&seed, screen_bounds);
  Mix(&seed, std::hash<uint64_t>()(label_id));
  Mix(&seed, static_cast<size_t>(representation_tag));
  Mix(&seed, position.hash());
  for (const model::Rectangle2f& box : element_boxes) MixRectangle(&seed, box);
  Mix(&seed, world_anchor.hash());
  // An absent rotation mixes in a fixed value, so it normally hashes apart from a rotation of 0
  // degrees.
  Mix(&seed, rotation ? std::hash<float>()(*rotation) : 0x5bd1e995u);
  MixRectangle(&seed, element_bounds);
  Mix(&seed, static_cast<size_t>(z_grade));
  Mix(&seed, z_within_grade);
  Mix(&seed, static_cast<size_t>(rank));
  // Packs both flags into two bits: an icon alone gives 1, splatted alone 2, both 3.
  Mix(&seed, (has_icon ? 1u : 0u) | (splatted ? 2u : 0u));
  return seed;
}

}  // namespace kvtcore::vector
