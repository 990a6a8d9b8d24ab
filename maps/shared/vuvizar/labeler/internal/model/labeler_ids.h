#pragma once

// The label engine's typed ids. Each is an integer that only compares with its own kind, so a
// bundle id cannot stand where a placed-label id is expected. Plain values.

#include "util/intops/handle.h"

#include <cstdint>
#include <variant>

namespace vuvizar::labeler {

struct LabelCandidateBundleId_tag_ {};
struct LabelingHintBundleId_tag_ {};
struct CalloutCandidateId_tag_ {};
struct PlacedLabelId_tag_ {};
struct LabelCandidateId_tag_ {};
struct OverlayId_tag_ {};
struct StyleId_tag_ {};
struct NamedStyleId_tag_ {};
struct StyleIndex_tag_ {};

using LabelCandidateBundleId = util_intops::Handle<LabelCandidateBundleId_tag_, unsigned long long>;
using LabelingHintBundleId = util_intops::Handle<LabelingHintBundleId_tag_, unsigned long long>;
using CalloutCandidateId = util_intops::Handle<CalloutCandidateId_tag_, unsigned long long>;
using PlacedLabelId = util_intops::Handle<PlacedLabelId_tag_, unsigned long long>;
using LabelCandidateId = util_intops::Handle<LabelCandidateId_tag_, long long>;
using OverlayId = util_intops::Handle<OverlayId_tag_, long long>;
using StyleId = util_intops::Handle<StyleId_tag_, long long>;
using NamedStyleId = util_intops::Handle<NamedStyleId_tag_, int32_t>;
using StyleIndex = util_intops::Handle<StyleIndex_tag_, int32_t>;

// Who recorded a style or a measurement: a bundle of label operations or a callout. Hashes as
// the active id's value, then the alternative's index.
using BundleOrCalloutId = std::variant<LabelCandidateBundleId, CalloutCandidateId>;

// Hands out the current value, then increments it. One per engine for candidate ids.
template <typename Id>
class IdCounter {
 public:
  explicit IdCounter(Id first = Id(0)) : next_(first) {}
  Id Next() {
    const Id id = next_;
    next_ = Id(next_.value() + 1);
    return id;
  }

 private:
  Id next_;
};

}  // namespace vuvizar::labeler
