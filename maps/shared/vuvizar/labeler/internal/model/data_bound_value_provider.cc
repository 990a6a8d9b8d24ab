/*
 * Resolves a style's binding key against the operation's value list, giving an icon name, icon
 * bytes or a highlight colour. Both lookups walk the list from the back and stop at the first
 * value that has the key and a usable type, which makes the last such value win. A value with the
 * right key but no usable type does not end the search.
 */
#include "maps/shared/vuvizar/labeler/internal/model/data_bound_value_provider.h"

#include "maps/shared/vuvizar/labeler/internal/model/label_node_leaves.h"
#include "schemas/paint_client/client_vector_tile.schema.h"
#include "strings/escaping.h"

#include <string_view>

namespace vuvizar::labeler {

std::string IconResourceName(const std::string& name) {
  const std::string_view s = name;
  for (std::string_view absolute : {"http://", "https://", "//", "data:"}) {
    if (s.starts_with(absolute)) return name;
  }
  // The name comes from tile or host data: unescaped, "&", "#", "?", "/" or "%" in it would
  // add parameters to the service request, cut it short or change its path.
  return "icon/name=" + strings::PercentEncodeQueryValue(s) + "&scale=4";
}

std::optional<IconData>
DataBoundValueProvider::GetIconData(const dive_raved_client::IconStyle& style) const {
  const uint32_t key = style.icon_url_data_binding_key();
  // Key 0 means that the style binds nothing, so a value stored under key 0 is never picked.
  if (key == 0 || values_ == nullptr || values_->empty()) return std::nullopt;
  for (int i = values_->size() - 1; i >= 0; --i) {
    const dive_raved_client::DataBoundValue& value = values_->Get(i);
    if (value.key() != key) continue;
    if (value.has_string_value()) {
      IconData data;
      data.name = IconResourceName(value.string_value());
      return data;
    }
    // Where bytes are not allowed the loop goes on, and an earlier name with the same key can
    // still apply.
    if (value.has_bytes_value() && icon_bytes_allowed_) {
      IconData data;
      // `i` is the position in the whole list, not among the matches, so two byte values of one
      // candidate get different keys.
      data.bytes.emplace(value.bytes_value(),
                         DataBoundBytesMeasurementKey{candidate_id_.value(), i});
      return data;
    }
  }
  return std::nullopt;
}

void DataBoundValueProvider::ApplyIconHighlightColorData(
    IconLayer& layer, const dive_raved_client::IconStyle& style) const {
  const uint32_t key = style.highlight_color_rgb_data_binding_key();
  if (key == 0 || values_ == nullptr) return;
  for (int i = values_->size() - 1; i >= 0; --i) {
    const dive_raved_client::DataBoundValue& value = values_->Get(i);
    if (value.key() == key && value.has_fixed32_value()) {
      // Keeps the low 24 bits: 0x80AABBCC becomes 0xAABBCC.
      layer.highlight_color = value.fixed32_value() & 0xFFFFFFu;
      return;
    }
  }
}

}  // namespace vuvizar::labeler
