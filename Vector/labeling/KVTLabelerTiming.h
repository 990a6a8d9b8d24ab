#pragma once

// KVTLabelerTiming: the platform object that carries the timing of one labeling job to those
// who listen for finished jobs: the six summed stage durations of its passes, in nanoseconds,
// and how many passes there were. Immutable, so a copy is the object itself; any thread may
// read it.
//
// Notification user info holds property-list values, so there the timing travels as a
// dictionary of its seven properties under their own names ("passTimeNs", ..., "passCount");
// fromUserInfoValue reads such a dictionary back.

#include "platform/foundation/value.h"

#include <cstdint>
#include <memory>

namespace kvtcore::vector {
struct LabelerTiming;
}  // namespace kvtcore::vector

class KVTLabelerTiming {
  struct Private {};

 public:
  static std::shared_ptr<KVTLabelerTiming>
  initWithPassTimeNs(uint64_t passTimeNs, uint64_t preprocessTimeNs, uint64_t dedupeTimeNs,
                     uint64_t prepTimeNs, uint64_t annotationsTimeNs, uint64_t placementTimeNs,
                     uint32_t passCount);
  KVTLabelerTiming(Private, uint64_t passTimeNs, uint64_t preprocessTimeNs, uint64_t dedupeTimeNs,
                   uint64_t prepTimeNs, uint64_t annotationsTimeNs, uint64_t placementTimeNs,
                   uint32_t passCount);

  uint64_t passTimeNs() const { return passTimeNs_; }
  uint64_t preprocessTimeNs() const { return preprocessTimeNs_; }
  uint64_t dedupeTimeNs() const { return dedupeTimeNs_; }
  uint64_t prepTimeNs() const { return prepTimeNs_; }
  uint64_t annotationsTimeNs() const { return annotationsTimeNs_; }
  uint64_t placementTimeNs() const { return placementTimeNs_; }
  uint32_t passCount() const { return passCount_; }

  platform::foundation::Dictionary userInfoValue() const;
  // Null unless `value` is a dictionary with all seven properties as unsigned numbers, the
  // pass count within 32 bits.
  static std::shared_ptr<KVTLabelerTiming>
  fromUserInfoValue(const platform::foundation::Value& value);

 private:
  const uint64_t passTimeNs_;
  const uint64_t preprocessTimeNs_;
  const uint64_t dedupeTimeNs_;
  const uint64_t prepTimeNs_;
  const uint64_t annotationsTimeNs_;
  const uint64_t placementTimeNs_;
  const uint32_t passCount_;
};

// A new timing object with the engine timing's seven values, in order.
std::shared_ptr<KVTLabelerTiming>
KVTLabelerTimingFromLabelerTiming(const kvtcore::vector::LabelerTiming& timing);
