#pragma once

// Label render operations the kit makes itself (points, marker placeholders) and the inline
// style table that travels beside them. Every add function writes a style into the table only
// when no identical one is there, and answers a reference by index into the table, or the
// invalid style when it could not make one (no image, an image that cannot be encoded). The
// table's styles are only ever appended, so an index stays good for the table's lifetime.
//
// Reuse is what keeps a table small: many dots of one look share one style. Finding a match is
// linear in the table's key zooms.
//
// Thread safety: plain functions; each works on the table and operation it is given, on the
// caller's thread.

#include "model/geometry/kvt_point2d.h"
#include "model/style/text_style.h"
#include "platform/coregraphics/geometry.h"
#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KVTModelFeatureStyle;
class KVTModelStyle;
class KVTModelStyleIcon;
class KVTMultiZoomStyle;
class KVTStyleTableProtocol;
class KVTx_LQVCAbsoluteLabelPosition;
class KVTx_LQVCClientVectorOps;
class KVTx_LQVCLabelElement;
class KVTx_LQVCLabelRenderOp;
class KVTx_LQVCMultiZoomStyleTable;
namespace kvtcore::model {
class LabelGroup;
}  // namespace kvtcore::model
namespace platform::uikit {
class Image;
}  // namespace platform::uikit

using KVTInlineStylePtr = std::shared_ptr<KVTModelFeatureStyle>;

// An empty operations message whose positions are latitude and longitude in 1e-7 degrees.
ZRCRef<KVTx_LQVCClientVectorOps> KVTDefaultClientInjectedClientVectorOps();

// The point as a label position anchored at its centre. A rotation of exactly 1 degree means
// none and writes nothing; a rotation that is not a number writes nothing either.
ZRCRef<KVTx_LQVCAbsoluteLabelPosition> KVTCreateAbsoluteLabelPositionWithPoint2D(KVTPoint2D point,
                                                                                 float rotation);

// What a text style is matched and written by.
struct KVTInlineTextStyle {
  kvtcore::model::TextStyle text;
  int32_t tileZoom = 1;
  int32_t anchorOffsetX = 0;
  int32_t anchorOffsetY = 0;
};
// The text style of a model style (its text style, tile zoom and anchor offsets).
KVTInlineStylePtr KVTAddStyleForFontIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                             const KVTModelStyle& modelStyle);
KVTInlineStylePtr KVTAddStyleForFontIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                             const KVTInlineTextStyle& style);

// Icon styles: one key zoom per model style (its first icon layer's URL, scale-down factor,
// projection, anchor offsets and tile zoom). Projection 0 is the default, 2 flat on the map,
// anything else facing the viewer.
KVTInlineStylePtr KVTAddStyleForIconMultiZoomStyleIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                                           const KVTMultiZoomStyle& style);
KVTInlineStylePtr KVTAddStyleForIconURLIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                                std::string_view url, int64_t projection,
                                                int32_t anchorOffsetX, int32_t anchorOffsetY,
                                                float scaleDownFactor);
// The image as a PNG data URI.
KVTInlineStylePtr KVTAddStyleForIconIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                             const platform::uikit::Image* image,
                                             int64_t projection, int32_t anchorOffsetX,
                                             int32_t anchorOffsetY, float scaleDownFactor);
// A fully transparent icon of `size` points that reserves room for what the host draws itself.
KVTInlineStylePtr KVTAddStyleForPlaceholderIconIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                                        platform::coregraphics::Size size,
                                                        int64_t projection, int32_t anchorOffsetX,
                                                        int32_t anchorOffsetY);

// A transit vehicle's icon: never reused, as its layers' URLs are bound to data at labeling time
// (binding keys 1000, 1001, ... by layer). Answers the new style's index.
int32_t KVTAddStyleForTransitVehicleIcon(KVTx_LQVCMultiZoomStyleTable& table,
                                         const KVTModelStyleIcon& icon);

// Names the style on the operation (legend-named style, else styling id, else index); an
// invalid style names nothing.
void SetFeatureStyleOnLabelRenderOp(KVTx_LQVCLabelRenderOp& op, const KVTModelFeatureStyle& style);
// An element of the text (none when empty) and the style.
ZRCRef<KVTx_LQVCLabelElement> CreateLabelElement(std::string_view text,
                                                 const KVTModelFeatureStyle& style, bool lineBreak);

// At most 3 lines of 120 points, the last ending in "…" when text is left over, set in the font
// of the table's last style for `style` (the default style when the table has none for it).
// When the table knows neither, the text is set in the regular label face at `fallbackSize`, so
// no title goes out unwrapped and unbounded.
std::vector<std::string> KVTWrappedComponentsOfText(std::string_view text,
                                                    const KVTModelFeatureStyle& style,
                                                    const KVTStyleTableProtocol* styleTable,
                                                    float fallbackSize);

// The icon group and the wrapped title and subtitle of a point label. The operation's style is
// the first valid of layout, icon and title style. With a valid icon style the icon group is
// primary and the text group secondary (when it has anything); else a title makes the text
// group primary; else the operation gets no groups. A subtitle without a title is dropped.
// `textSizes` packs the title's size in bits 0-7 and the subtitle's in bits 8-15; they set
// text whose style the table does not know.
void KVTAddPrimaryAndSecondaryGroupsToLabelRenderOp(
    KVTx_LQVCLabelRenderOp& op, const KVTStyleTableProtocol* styleTable, std::string_view iconText,
    std::string_view title, std::string_view subtitle, const KVTModelFeatureStyle& iconStyle,
    const KVTModelFeatureStyle& titleStyle, const KVTModelFeatureStyle& subtitleStyle,
    const KVTModelFeatureStyle& layoutStyle, uint32_t textSizes, int64_t maxLines);

// Writes a model label group as the operation's secondary group: an element styled by index
// into the global table gets that style copied into the inline table (its first style's text
// style, else all its icon styles); a line-break element makes the next element start a line; a
// placeholder element gets a transparent icon of its size. The group is set only when it holds
// an element.
void KVTAddSecondaryLabelGroupToLabelRenderOp(KVTx_LQVCLabelRenderOp& op,
                                              const KVTStyleTableProtocol* styleTable,
                                              KVTx_LQVCMultiZoomStyleTable& inlineTable,
                                              const kvtcore::model::LabelGroup& modelGroup);

// Two text groups: the operation's style is the first valid of layout, primary and secondary
// style; each non-empty text becomes a group of its own (wrapped when asked).
void KVTAddPrimaryAndSecondaryTextGroupsToLabelRenderOp(
    KVTx_LQVCLabelRenderOp& op, const KVTStyleTableProtocol* styleTable,
    std::string_view primaryText, std::string_view secondaryText, bool wrapPrimary,
    bool wrapSecondary, const KVTModelFeatureStyle& primaryStyle,
    const KVTModelFeatureStyle& secondaryStyle, const KVTModelFeatureStyle& layoutStyle,
    uint32_t textSizes, int64_t maxLines);
