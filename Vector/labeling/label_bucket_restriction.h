#pragma once

// kvtcore::vector::LabelBucketRestriction: a bounded set of reserved points of interest that
// stay preferred while they remain on screen, and a bounded waiting list of those that left it,
// nearest to the screen's centre first. Features are told apart by the fingerprint of their
// point of interest's full feature identifier; only points of interest with a valid identifier
// and at least one position take part. Bucket 0 is never a bucket.
//
// Thread safety: none; one labeling thread updates and queries a restriction.

#include <cstdint>
#include <memory>
#include <vector>

namespace kvtcore::vector {

class Camera;
class LabelableFeature;

class LabelBucketRestriction {
 public:
  using Features = std::vector<std::shared_ptr<LabelableFeature>>;

  LabelBucketRestriction(uint32_t bucket_id, int max_reserved, int readmission_margin,
                         int max_waiting, bool invariable_labels_enabled,
                         bool reserves_on_collision)
      : bucket_id_(bucket_id), max_reserved_(max_reserved), readmission_margin_(readmission_margin),
        max_waiting_(max_waiting), invariable_labels_enabled_(invariable_labels_enabled),
        reserves_on_collision_(reserves_on_collision) {}

  uint32_t bucket_id() const { return bucket_id_; }
  const Features& reserved() const { return reserved_; }
  const Features& waiting() const { return waiting_; }
  bool invariable_labels_enabled() const { return invariable_labels_enabled_; }
  bool reserves_on_collision() const { return reserves_on_collision_; }

  // A feature with the same fingerprint is reserved.
  bool IsFeatureReserved(const std::shared_ptr<LabelableFeature>& feature) const;
  // The feature can take part and fewer than max reserved features are reserved.
  bool IsFeatureReservable(const std::shared_ptr<LabelableFeature>& feature) const;
  // False when not reservable, already reserved, or waiting: a waiting feature comes back only
  // through Update, so it keeps its place in the queue.
  bool ReserveFeature(const std::shared_ptr<LabelableFeature>& feature);
  // Moves reserved features that left the viewport to the waiting list and re-admits waiting
  // ones back on screen, nearest first, while fewer than max reserved + margin are reserved;
  // then cuts the waiting list to max waiting.
  void Update(const Camera& camera);
  // Forgets the reserved features; the waiting ones stay.
  void Clear() { reserved_.clear(); }

 private:
  const uint32_t bucket_id_;
  Features reserved_;
  Features waiting_;
  const int max_reserved_;
  const int readmission_margin_;
  const int max_waiting_;
  const bool invariable_labels_enabled_;
  const bool reserves_on_collision_;
};

}  // namespace kvtcore::vector
