#pragma once

// vuvizar::labeler::DataBoundValueProvider: resolves the data-bound parts of an icon style. A
// label operation may carry a list of data-bound values; an icon style names one of them by
// key instead of naming its icon directly. The provider points into the operation's list, so
// it lives no longer than the operation (its candidate keeps the operation alive).
//
// Icon names come from tile or host data and end up inside a request to the map-data service:
// a plain name is percent-encoded as a query value there, so it cannot rewrite the request.

#include "corelib/strings/cord.h"
#include "maps/shared/vuvizar/labeler/internal/model/labeler_ids.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace KVTx_proto2 {
template <typename T>
class RepeatedPtrField;
}  // namespace KVTx_proto2
namespace dive_raved_client {
class DataBoundValue;
class IconStyle;
}  // namespace dive_raved_client

namespace vuvizar::labeler {

// Identifies icon bytes bound from label data for measurement caching: the bytes themselves
// are not hashed, this key is.
struct DataBoundBytesMeasurementKey {
  long long candidate_id = 0;
  int32_t index = 0;

  friend bool operator==(const DataBoundBytesMeasurementKey&,
                         const DataBoundBytesMeasurementKey&) = default;
  template <typename H>
  friend H CorexHashValue(H state, const DataBoundBytesMeasurementKey& key) {
    return H::combine(std::move(state), key.candidate_id, key.index);
  }
};

// The resolved icon: exactly one of the two is set by GetIconData.
struct IconData {
  // An icon resource key ("icon/name=...&scale=4") or an absolute URL.
  std::optional<std::string> name;
  std::optional<std::pair<KVTx_corex::Cord, DataBoundBytesMeasurementKey>> bytes;
};

struct IconLayer;

class DataBoundValueProvider {
 public:
  using Values = KVTx_proto2::RepeatedPtrField<dive_raved_client::DataBoundValue>;

  DataBoundValueProvider() = default;
  DataBoundValueProvider(const Values* values, LabelCandidateId candidate_id,
                         bool icon_bytes_allowed)
      : values_(values), candidate_id_(candidate_id), icon_bytes_allowed_(icon_bytes_allowed) {}

  // The icon of the style's data-bound key; a later value wins over an earlier one with the
  // same key. None when the style binds no icon or no value qualifies.
  std::optional<IconData> GetIconData(const dive_raved_client::IconStyle& style) const;

  // The highlight colour the style binds (its alpha byte cleared), when a value with that key
  // carries one; otherwise the layer is left as it is. The last such value wins.
  void ApplyIconHighlightColorData(IconLayer& layer,
                                   const dive_raved_client::IconStyle& style) const;

  const Values* values() const { return values_; }
  LabelCandidateId candidate_id() const { return candidate_id_; }
  bool icon_bytes_allowed() const { return icon_bytes_allowed_; }

 private:
  const Values* values_ = nullptr;
  LabelCandidateId candidate_id_{0};
  bool icon_bytes_allowed_ = false;
};

// The resource key under which the map-data service serves a named icon; absolute forms
// ("http://", "https://", "//", "data:") are returned as they are.
std::string IconResourceName(const std::string& name);

}  // namespace vuvizar::labeler
