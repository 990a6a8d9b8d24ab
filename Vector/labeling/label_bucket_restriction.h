#pragma once

// kvtcore::vector::LabelBucketRestriction: a set of reserved points of interest that stay
// preferred while on screen, served under one bucket id (0 is never a bucket). Only the bucket
// id is kept until vector-side feature labeling, its one reader, exists; the labels entity
// provider keeps restrictions by it.

#include <cstdint>

namespace kvtcore::vector {

class LabelBucketRestriction {
 public:
  explicit LabelBucketRestriction(uint32_t bucket_id) : bucket_id_(bucket_id) {}
  uint32_t bucket_id() const { return bucket_id_; }

 private:
  const uint32_t bucket_id_;
};

}  // namespace kvtcore::vector
