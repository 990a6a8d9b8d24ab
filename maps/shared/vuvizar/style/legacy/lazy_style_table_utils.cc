/*
 * Expands a compact multi-zoom style, whose key zooms name styles by index, into one that carries
 * its styles itself. The style is found by id, then its key zooms are walked in order; a label or
 * depth-alpha style is parsed and expanded the first time its index comes up and copied to each
 * key zoom naming it. One budget, set from the table's size, is charged along the way, and passing
 * it empties the output and fails the call. A referenced entry that does not parse does not fail
 * it. Sub-styles are added last.
 */
#include "maps/shared/vuvizar/style/legacy/lazy_style_table_utils.h"

#include "corelib/container/flat_hash_map.h"
#include "schemas/dive_raved_client/three_dimensional_styles.schema.h"
#include "schemas/paint_client/client_vector_tile.schema.h"

#include <vector>

namespace vuvizar {
namespace style {

namespace {

using KVTx_corex::StatusOr;

// Tile zooms run 0 to 31.
constexpr int kMaxKeyZoom = 31;
// What one key zoom of the expansion costs beyond its styles, in bytes.
constexpr uint64_t kKeyZoomCost = 8;

// The bytes an expansion has produced against what it may.
struct Budget {
  uint64_t spent = 0;
  uint64_t limit = 0;
  // The amount is added even when it does not fit, so an overrun sticks: with 95 of 100 spent,
  // Spend(8) gives 103 and false, and exceeded() stays true. Helpers can therefore just return and
  // leave the report to their caller.
  bool Spend(uint64_t bytes) {
    spent += bytes;
    return spent <= limit;
  }
  bool exceeded() const { return spent > limit; }
};

template <typename Style>
struct Expanded {
  // The size is kept with the style so that each copy can be charged without measuring the message
  // again.
  Style style;
  uint64_t size = 0;
};

// The entry made for `index`, made by `make` (filling a default style) the first time.
template <typename Style, typename Make>
const Expanded<Style>& ExpandOnce(KVTx_corex::flat_hash_map<int, Expanded<Style>>& made, int index,
                                  const Make& make) {
  // The map may move its values when it grows, so the returned reference holds until the next
  // insertion, and `make` must not add to the same map.
  auto [it, added] = made.try_emplace(index);
  if (added) {
    make(it->second.style);
    it->second.size = it->second.style.ByteSizeLong();
  }
  return it->second;
}

// Replaces the icons of a label style named by index with the icons parsed from the table.
// When none of them parses, the label style is left as it was.
void ExpandLabelIcons(const LazyStyleTable& table, dive_raved_client::LabelStyle& label,
                      Budget& budget) {
  if (label.icon_index_size() == 0) return;
  // Collected apart from the label, whose own icons may be cleared only once at least one
  // replacement is known to parse.
  std::vector<dive_raved_client::IconStyle> icons;
  for (int index : label.icon_index()) {
    StatusOr<dive_raved_client::IconStyle> icon = table.ParseIconStyleAtIndex(index);
    if (!icon.ok()) continue;
    if (!budget.Spend(icon->ByteSizeLong())) return;
    icons.push_back(*std::move(icon));
  }
  if (icons.empty()) return;
  label.clear_icon();
  for (dive_raved_client::IconStyle& icon : icons) {
    dive_raved_client::IconStyle* added = label.add_icon();
    added->MergeFrom(icon);
    DenormalizeIconStyle(table, *added);
  }
  label.clear_icon_index();
}

void ExpandTextBoxIcons(const LazyStyleTable& table, dive_raved_client::TextBoxStyle& box,
                        Budget& budget) {
  if (box.label_box_raster_index_size() > 0) {
    // Unlike a label's icons, the box's own rasters go as soon as it has indexes, even if none of
    // them parses.
    box.clear_label_box_raster();
    for (int index : box.label_box_raster_index()) {
      StatusOr<dive_raved_client::IconStyle> icon = table.ParseIconStyleAtIndex(index);
      if (!icon.ok()) continue;
      if (!budget.Spend(icon->ByteSizeLong())) return;
      box.add_label_box_raster()->MergeFrom(*icon);
    }
    box.clear_label_box_raster_index();
  }
  // Covers rasters copied in above and those the box carried from the start.
  for (int i = 0; i < box.label_box_raster_size(); ++i) {
    DenormalizeIconStyle(table, *box.mutable_label_box_raster(i));
  }
}

void ExpandAnnotationRanking(const LazyStyleTable& table, dive_raved_client::LabelStyle& label) {
  if (!label.has_annotation_ranking_options_index()) return;
  // Cleared before the lookup, so a bad index leaves no options instead of outdated ones.
  label.clear_annotation_ranking_options();
  StatusOr<dive_raved_client::AnnotationRankingOptions> options =
      table.ParseAnnotationRankingOptionsAtIndex(label.annotation_ranking_options_index());
  if (!options.ok()) return;  // the index stays, for a later look-up
  label.mutable_annotation_ranking_options()->MergeFrom(*options);
  label.clear_annotation_ranking_options_index();
}

}  // namespace

void DenormalizeIconStyle(const LazyStyleTable& table, dive_raved_client::IconStyle& icon) {
  if (!icon.has_icon_url_prefix_index()) return;
  StatusOr<std::string> url = table.FullUrlAtIndex(icon.icon_url_prefix_index(), icon.icon_url());
  if (url.ok()) icon.set_icon_url(*url);
  // Dropped even when the lookup failed: the icon then keeps its own location, and a second call
  // does nothing.
  icon.clear_icon_url_prefix_index();
}

KVTx_corex::Status GetMultiZoomStyleFromLazyStyleTable(const LazyStyleTable& table,
                                                       const StyleId& id,
                                                       dive_raved_client::MultiZoomStyle& out) {
  StatusOr<dive_raved_client::CompactMultiZoomStyle> compact =
      table.ParseMultiZoomStyleWithId<dive_raved_client::CompactMultiZoomStyle>(id);
  if (!compact.ok()) return compact.status();
  if (compact->key_zoom_size() == 0) return KVTx_corex::InternalError("Style has zero key zooms");
  // The output may grow in proportion to the table, plus a fixed allowance that leaves room for
  // small tables.
  Budget budget{0, kMaxExpansionPerTableByte * table.size() + kExpansionSlack};
  // Parsed and expanded entries with their sizes, made once and copied to every key zoom naming
  // them.
  KVTx_corex::flat_hash_map<int, Expanded<dive_raved_client::LabelStyle>> labels;
  KVTx_corex::flat_hash_map<int, Expanded<dive_raved_client::DepthAlphaStyle>> depth_alphas;
  out.set_id(static_cast<uint64_t>(compact->id()));
  for (const dive_raved_client::CompactKeyZoom& compact_zoom : compact->key_zoom()) {
    if (compact_zoom.zoom() < 0 || compact_zoom.zoom() > kMaxKeyZoom) continue;
    // The fixed charge also bounds key zooms that name no style and would otherwise cost nothing.
    // Zooms skipped above are not charged.
    if (!budget.Spend(kKeyZoomCost)) break;
    dive_raved_client::KeyZoom* zoom = out.add_key_zoom();
    zoom->set_zoom(compact_zoom.zoom());
    if (compact_zoom.has_label_style()) {
      const auto& label = ExpandOnce(labels, compact_zoom.label_style(), [&](auto& style) {
        StatusOr<dive_raved_client::LabelStyle> parsed =
            table.ParseLabelStyleAtIndex(compact_zoom.label_style());
        // On failure the style stays default, and the key zoom still gets a label style, an empty
        // one.
        if (parsed.ok()) style = *std::move(parsed);
        ExpandLabelIcons(table, style, budget);
        if (style.has_text_box_style()) {
          ExpandTextBoxIcons(table, *style.mutable_text_box_style(), budget);
        }
        ExpandAnnotationRanking(table, style);
      });
      // Charged for each copy, before it is made, so the copy that would pass the limit never
      // happens.
      if (!budget.Spend(label.size)) break;
      zoom->mutable_label_style()->CopyFrom(label.style);
    }
    if (compact_zoom.has_depth_alpha_style()) {
      const auto& depth_alpha =
          ExpandOnce(depth_alphas, compact_zoom.depth_alpha_style(), [&](auto& style) {
            StatusOr<dive_raved_client::DepthAlphaStyle> parsed =
                table.ParseDepthAlphaStyleAtIndex(compact_zoom.depth_alpha_style());
            if (parsed.ok()) style = *std::move(parsed);
          });
      if (!budget.Spend(depth_alpha.size)) break;
      zoom->mutable_depth_alpha_style()->CopyFrom(depth_alpha.style);
    }
  }
  // Also catches an overrun inside a helper. The output may hold a half-filled key zoom by then,
  // so it is emptied as a whole.
  if (budget.exceeded()) {
    out.Clear();
    return KVTx_corex::ResourceExhaustedError("Style expands past its bound");
  }
  if (compact->has_sub_styles()) {
    StatusOr<dive_raved_client::SubStyles> sub_styles =
        table.ParseSubStylesAtIndex(compact->sub_styles());
    if (sub_styles.ok()) out.mutable_sub_styles()->MergeFrom(*sub_styles);
  }
  return KVTx_corex::OkStatus();
}

KVTx_corex::Status GetMultiZoomStyleFromLazyStyleTable(const LazyStyleTable& table, int id,
                                                       dive_raved_client::MultiZoomStyle& out) {
  // A negative id is sign-extended: -1 looks up the largest unsigned id.
  return GetMultiZoomStyleFromLazyStyleTable(table, StyleId(id), out);
}

}  // namespace style
}  // namespace vuvizar
