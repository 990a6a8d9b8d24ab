#pragma once

// kvtcore::vector::LabelerTiming: the summed durations of the labeling passes that finished
// since the render thread last drained them, and how many passes that was. A plain value,
// copied to labeling listeners.

#include <cstdint>

namespace vuvizar::labeler {
class LabelingPassTimingMetrics;
}  // namespace vuvizar::labeler

namespace kvtcore::vector {

struct LabelerTiming {
  uint64_t pass_time_ns = 0;
  uint64_t preprocess_time_ns = 0;
  uint64_t dedupe_time_ns = 0;
  uint64_t prep_time_ns = 0;
  uint64_t annotations_time_ns = 0;
  uint64_t placement_time_ns = 0;
  uint32_t pass_count = 0;

  // Adds one pass; a pass without timing still counts.
  void AddFrom(const vuvizar::labeler::LabelingPassTimingMetrics& metrics);
};

}  // namespace kvtcore::vector
