#pragma once

// Expanding a compact multi-zoom style of a lazy style table into a self-contained multi-zoom
// style: every key zoom's label style (with its icons, its text box's icons and its annotation
// ranking options) and depth-alpha style, and the style's sub-styles, parsed from the table and
// copied in, icon locations completed from the table's URL list.
//
// Three failures end the expansion: an id the table does not hold (or whose entry does not
// parse), a style without key zooms, and a style whose expansion would grow past
// kMaxExpansionPerTableByte times the table's size (plus kExpansionSlack): shared entries let a
// small hostile table name one label style in thousands of key zooms. Key zooms outside zooms
// 0-31 are bad input and are dropped; each label and depth-alpha style is parsed once per
// style. Every other lookup that fails is skipped, leaving that part of the result empty or as
// it was, so a partly broken table still yields a usable style.
// A const read of the table: several threads may expand from one table, each into its own
// output.

#include "corelib/status/status.h"
#include "maps/shared/vuvizar/style/legacy/lazy_style_table.h"

namespace dive_raved_client {
class IconStyle;
class MultiZoomStyle;
}  // namespace dive_raved_client

namespace vuvizar {
namespace style {

inline constexpr uint64_t kMaxExpansionPerTableByte = 16;
inline constexpr uint64_t kExpansionSlack = 64 * 1024;

KVTx_corex::Status GetMultiZoomStyleFromLazyStyleTable(const LazyStyleTable& table,
                                                       const StyleId& id,
                                                       dive_raved_client::MultiZoomStyle& out);
// The same with a StyleId made from the int.
KVTx_corex::Status GetMultiZoomStyleFromLazyStyleTable(const LazyStyleTable& table, int id,
                                                       dive_raved_client::MultiZoomStyle& out);

// An icon that names its location by URL index gets the full location (its own location as
// the suffix); its index is cleared either way, and the location kept when the index is
// outside the table's list.
void DenormalizeIconStyle(const LazyStyleTable& table, dive_raved_client::IconStyle& icon);

}  // namespace style
}  // namespace vuvizar
