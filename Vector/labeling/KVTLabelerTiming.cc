/*
 * Wraps the durations and pass count of a labeler run in a shared object, and converts that object
 * to and from a dictionary. Writing and reading use the same key constants, and both the reader
 * and the conversion from the engine's own struct build the object through one factory. Reading is
 * all or nothing: one unusable field gives null, not a partly filled object.
 */
#include "Vector/labeling/KVTLabelerTiming.h"

#include "Vector/labeling/labeler_timing.h"

#include <limits>

// Named, not anonymous: unity builds put this file beside others of the library.
namespace kvt_labeler_timing {

// These strings are the dictionary's format. After a change to one, a dictionary written with the
// old key reads back as null.
constexpr char kPassTimeNs[] = "passTimeNs";
constexpr char kPreprocessTimeNs[] = "preprocessTimeNs";
constexpr char kDedupeTimeNs[] = "dedupeTimeNs";
constexpr char kPrepTimeNs[] = "prepTimeNs";
constexpr char kAnnotationsTimeNs[] = "annotationsTimeNs";
constexpr char kPlacementTimeNs[] = "placementTimeNs";
constexpr char kPassCount[] = "passCount";

}  // namespace kvt_labeler_timing

namespace klt = kvt_labeler_timing;

// Six neighbouring parameters share one type, so the compiler won't notice two that are swapped;
// every caller must keep this order.
std::shared_ptr<KVTLabelerTiming> KVTLabelerTiming::initWithPassTimeNs(
    uint64_t passTimeNs, uint64_t preprocessTimeNs, uint64_t dedupeTimeNs, uint64_t prepTimeNs,
    uint64_t annotationsTimeNs, uint64_t placementTimeNs, uint32_t passCount) {
  return std::make_shared<KVTLabelerTiming>(Private{}, passTimeNs, preprocessTimeNs, dedupeTimeNs,
                                            prepTimeNs, annotationsTimeNs, placementTimeNs,
                                            passCount);
}

KVTLabelerTiming::KVTLabelerTiming(Private, uint64_t passTimeNs, uint64_t preprocessTimeNs,
                                   uint64_t dedupeTimeNs, uint64_t prepTimeNs,
                                   uint64_t annotationsTimeNs, uint64_t placementTimeNs,
                                   uint32_t passCount)
    : passTimeNs_(passTimeNs), preprocessTimeNs_(preprocessTimeNs), dedupeTimeNs_(dedupeTimeNs),
      prepTimeNs_(prepTimeNs), annotationsTimeNs_(annotationsTimeNs),
      placementTimeNs_(placementTimeNs), passCount_(passCount) {}

platform::foundation::Dictionary KVTLabelerTiming::userInfoValue() const {
  return {{klt::kPassTimeNs, passTimeNs_},
          {klt::kPreprocessTimeNs, preprocessTimeNs_},
          {klt::kDedupeTimeNs, dedupeTimeNs_},
          {klt::kPrepTimeNs, prepTimeNs_},
          {klt::kAnnotationsTimeNs, annotationsTimeNs_},
          {klt::kPlacementTimeNs, placementTimeNs_},
          {klt::kPassCount, passCount_}};
}

std::shared_ptr<KVTLabelerTiming>
KVTLabelerTiming::fromUserInfoValue(const platform::foundation::Value& value) {
  const auto* info = value.getIf<platform::foundation::Dictionary>();
  if (info == nullptr) return nullptr;
  // Gives null both for a missing key and for a value held as another type. Otherwise the pointer
  // leads into the dictionary itself, so it is good only as long as `value` is.
  const auto read = [info](const char* key) -> const uint64_t* {
    const auto found = info->find(key);
    return found == info->end() ? nullptr : found->second.getIf<uint64_t>();
  };
  // In the factory's parameter order, because the fields are passed on by index below; index 6 is
  // the pass count.
  const uint64_t* fields[] = {read(klt::kPassTimeNs),        read(klt::kPreprocessTimeNs),
                              read(klt::kDedupeTimeNs),      read(klt::kPrepTimeNs),
                              read(klt::kAnnotationsTimeNs), read(klt::kPlacementTimeNs),
                              read(klt::kPassCount)};
  // Has to come before the range check and the call below, which dereference the fields without
  // looking.
  for (const uint64_t* field : fields) {
    if (field == nullptr) return nullptr;
  }
  // The count is read as 64 bits but kept in 32. 4294967295 still passes; 4294967296 is refused,
  // where the cast below would have turned it into 0.
  if (*fields[6] > std::numeric_limits<uint32_t>::max()) return nullptr;
  return initWithPassTimeNs(*fields[0], *fields[1], *fields[2], *fields[3], *fields[4], *fields[5],
                            static_cast<uint32_t>(*fields[6]));
}

std::shared_ptr<KVTLabelerTiming>
KVTLabelerTimingFromLabelerTiming(const kvtcore::vector::LabelerTiming& timing) {
  // The values are copied, so later changes to `timing` do not reach the returned object.
  return KVTLabelerTiming::initWithPassTimeNs(
      timing.pass_time_ns, timing.preprocess_time_ns, timing.dedupe_time_ns, timing.prep_time_ns,
      timing.annotations_time_ns, timing.placement_time_ns, timing.pass_count);
}
