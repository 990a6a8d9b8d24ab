/*
 * Turns texts, icons and model styles into style table entries and into the label messages that
 * refer to them. Most requests first search the table for an equal entry and append one only when
 * none is found; either way the answer is a reference by position. Entries must therefore stay in
 * place once an index has been handed out. The group builders create label elements carrying such
 * references, and wrapped text is measured in the face and size looked up through the style table.
 * An invalid style marks a request that produced no entry.
 */
#include "Vector/poi/KVTInlineLabelStyles.h"

#include "Vector/base/label_font.h"
#include "Vector/poi/KVTAttributedTextUtils.h"
#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTMultiZoomStyle.h"
#include "model/style/KVTStyleTable.h"
#include "model/tile/label_group.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform_messages/extension_value.h"
#include "platform_messages/object_array.h"
#include "renderer/utils/view_utils.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"
#include "schemas/paint_client/legend_named_style_client_extensions.schema.platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kvt_inline_label_styles {

constexpr int32_t kTopZPlane = 0x7fffffff;
// Label wrapping: the kit's own labels never take more room than this.
constexpr size_t kWrapMaxLines = 3;
constexpr double kWrapWidth = 120;

// Rounds half up to an int; values that are not numbers or out of range give 0 or the bound,
// never undefined behaviour.
int32_t RoundedInt(double value) {
  // Only NaN differs from itself.
  if (!(value == value)) return 0;
  // Halves go towards positive infinity: 2.5 gives 3 and -2.5 gives -2.
  const double rounded = std::floor(value + 0.5);
  // The bounds are tested while the value is still a double, since casting one that does not fit
  // is undefined. Infinities end here as well.
  if (rounded >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (rounded <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

int32_t TextFlags(int32_t attributes) {
  // Bit 0x20 moves down to 0x8, bits 0x10 and 0x4 stay where they are, and either of the two
  // lowest bits sets 0x1. For example 0x25 gives 0x8, 0x4 and 0x1, together 0xD.
  return ((attributes >> 2) & 0x8) | (attributes & 0x14) | ((attributes & 0x3) != 0 ? 1 : 0);
}

int32_t ProjectionBehavior(int64_t projection) {
  if (projection == 0) return 0;
  // Every value other than 0 and 2, negative ones included, maps to 1.
  return projection == 2 ? 2 : 1;
}

// One icon key zoom as it is matched and written.
struct IconAtZoom {
  // A view only: the text behind it must outlive the search and the append, which makes its own
  // copy.
  std::string_view url;
  int32_t scale;
  // Already mapped by ProjectionBehavior, so it compares directly with the number stored in a
  // label style.
  int32_t projectionBehavior;
  int32_t anchorOffsetX;
  int32_t anchorOffsetY;
  int32_t zoom;
};

const ZRCObjectArray* Styles(const KVTx_LQVCMultiZoomStyleTable& table) {
  // The callers take null for a table without styles. Appending goes through the non-const
  // accessor instead.
  return table.multiZoomStyleArray();
}

// The index of the first style whose every key zoom with a label style passes `keyZoomMatches`
// and whose last key zoom has one; `enterStyle` runs as the walk enters each style, and
// `styleComplete` decides at its last key zoom. -1 when none does.
template <typename Enter, typename Match, typename Complete>
int32_t FindStyleMatchingPredicate(const KVTx_LQVCMultiZoomStyleTable& table, Enter enterStyle,
                                   Match keyZoomMatches, Complete styleComplete) {
  const ZRCObjectArray* styles = Styles(table);
  for (uint64_t i = 0; styles != nullptr && i < styles->count(); ++i) {
    const auto* style = styles->objectAtIndexAs<KVTx_LQVCMultiZoomStyle>(i);
    if (style == nullptr) continue;
    // Lets the caller reset what it tallied, so that a partly matching style leaves nothing behind
    // for the next one.
    enterStyle();
    bool mismatch = false;
    const ZRCObjectArray* zooms = style->keyZoomArray();
    const uint64_t count = zooms != nullptr ? zooms->count() : 0;
    for (uint64_t k = 0; k < count; ++k) {
      const auto* zoom = zooms->objectAtIndexAs<KVTx_LQVCKeyZoom>(k);
      if (zoom == nullptr || !zoom->hasLabelStyle()) continue;
      // After the first mismatch the predicate is not called again for this style, so its side
      // effects stop there too.
      if (!mismatch && !keyZoomMatches(*zoom)) mismatch = true;
      // The verdict waits for the last key zoom: with three of them, styleComplete is asked at k =
      // 2, once all three have been checked. The lowest matching index wins, so the same request
      // keeps finding the same entry as the table grows.
      if (k + 1 == count && !mismatch && styleComplete()) return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Reused and newly appended entries are both answered through here, so a caller sees no difference
// between them.
KVTInlineStylePtr StyleAtIndex(int32_t index) {
  const StyleIndex style_index{index};
  return KVTModelFeatureStyle::styleWithStyleIndex(&style_index);
}

// Appends a style of the key zooms and answers its index.
KVTInlineStylePtr AppendStyle(KVTx_LQVCMultiZoomStyleTable& table,
                              std::vector<ZRCRef<KVTx_LQVCKeyZoom>> keyZooms) {
  const ZRCObjectArray* styles = Styles(table);
  // Must be read before the append: in a table of four styles the new one lands at index 4.
  const auto index = static_cast<int32_t>(styles != nullptr ? styles->count() : 0);
  ZRCRef<KVTx_LQVCMultiZoomStyle> style = KVTx_LQVCMultiZoomStyle::create();
  style->setGlobal(false);
  for (auto& zoom : keyZooms) style->keyZoomArray()->addObject(std::move(zoom));
  table.multiZoomStyleArray()->addObject(std::move(style));
  return StyleAtIndex(index);
}

// The z plane, subtitle count and anchor point are the same for each style made here. The matchers
// therefore compare only the offsets and the fields their own callers fill in.
ZRCRef<KVTx_LQVCLabelStyle> NewLabelStyle(int32_t anchorOffsetX, int32_t anchorOffsetY) {
  ZRCRef<KVTx_LQVCLabelStyle> label = KVTx_LQVCLabelStyle::create();
  label->setZPlane(kTopZPlane);
  label->setNumAnnotationSubtitles(1);
  label->setPrimaryGroupAnchorPoint(LQVCAbsoluteLabelPosition_AnchorPoint_Center);
  label->setAnchorOffsetX(anchorOffsetX);
  label->setAnchorOffsetY(anchorOffsetY);
  return label;
}

KVTInlineStylePtr AddIconStylesIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                        const std::vector<IconAtZoom>& wanted_icons) {
  // Without this an empty request would match nothing and append a style that has no key zooms.
  if (wanted_icons.empty()) return KVTModelFeatureStyle::invalidStyle();
  // One flag per wanted icon, set once an icon of the style under examination has claimed it.
  std::vector<bool> consumed(wanted_icons.size());
  const auto matchesIcon = [](const IconAtZoom& wanted, const KVTx_LQVCKeyZoom& zoom,
                              const KVTx_LQVCLabelStyle& label, const KVTx_LQVCIconStyle& icon) {
    // The icon, its label style and its key zoom must all agree, because the wanted values are
    // spread over these three messages when written.
    return icon.iconURL() == wanted.url && icon.iconScale() == wanted.scale &&
           static_cast<int32_t>(label.projectionBehavior()) == wanted.projectionBehavior &&
           label.anchorOffsetX() == wanted.anchorOffsetX &&
           label.anchorOffsetY() == wanted.anchorOffsetY && zoom.zoom() == wanted.zoom;
  };
  const int32_t found = FindStyleMatchingPredicate(
      table, [&] { consumed.assign(wanted_icons.size(), false); },
      [&](const KVTx_LQVCKeyZoom& zoom) {
        const KVTx_LQVCLabelStyle& label = *zoom.labelStyle();
        const ZRCObjectArray* icons = label.iconArray();
        // A label style with a font belongs to a text, and one without icons has nothing to
        // compare; neither may be reused for an icon.
        if (label.hasFont() || icons == nullptr || icons->count() == 0) return false;
        for (uint64_t i = 0; i < icons->count(); ++i) {
          const auto* icon = icons->objectAtIndexAs<KVTx_LQVCIconStyle>(i);
          bool any = false;
          for (size_t s = 0; icon != nullptr && s < wanted_icons.size(); ++s) {
            // A flag already set keeps two icons of a style from claiming the same wanted entry.
            if (!consumed[s] && matchesIcon(wanted_icons[s], zoom, label, *icon)) {
              consumed[s] = true;
              any = true;
            }
          }
          // An icon nobody asked for rules the style out: with zooms 10 and 14 wanted, a style
          // that also has one at 16 fails here.
          if (!any) return false;
        }
        return true;
      },
      [&] { return std::find(consumed.begin(), consumed.end(), false) == consumed.end(); });
  if (found >= 0) return StyleAtIndex(found);

  std::vector<ZRCRef<KVTx_LQVCKeyZoom>> zooms;
  zooms.reserve(wanted_icons.size());
  // Writes one key zoom per wanted icon, in the order given, each with a label style of its own
  // holding a single icon. Whatever is set here has to be compared in matchesIcon too, or styles
  // that differ in it would be taken for equal.
  for (const IconAtZoom& wanted : wanted_icons) {
    ZRCRef<KVTx_LQVCLabelStyle> label = NewLabelStyle(wanted.anchorOffsetX, wanted.anchorOffsetY);
    label->setProjectionBehavior(
        static_cast<LQVCLabelStyle_ProjectionBehavior>(wanted.projectionBehavior));
    ZRCRef<KVTx_LQVCIconStyle> icon = KVTx_LQVCIconStyle::create();
    icon->setIconURL(std::string(wanted.url));
    icon->setIconScale(wanted.scale);
    label->iconArray()->addObject(std::move(icon));
    ZRCRef<KVTx_LQVCKeyZoom> zoom = KVTx_LQVCKeyZoom::create();
    zoom->setZoom(wanted.zoom);
    zoom->setLabelStyle(std::move(label));
    zooms.push_back(std::move(zoom));
  }
  return AppendStyle(table, std::move(zooms));
}

int32_t ScaleDownFactor(float factor) {
  // Catches NaN along with negative factors.
  if (!(factor >= 0)) return 0;
  // The upper bound is tested before the cast, which then drops the fraction: 2.9 gives 2 and 300
  // gives 255.
  return factor >= 255 ? 255 : static_cast<int32_t>(factor);
}

// The regular label face, or its bold, italic, light or medium variant the attributes ask for.
kvtcore::vector::LabelFontType FontTypeForAttributes(int32_t attributes) {
  using namespace kvtcore::vector;
  // Each step starts from the face the previous one chose, so attributes add up: 0x03 gives the
  // italic of the bold face. Weights are applied before the slant.
  LabelFontType type = kLabelFontRegular;
  if ((attributes & 0x10) != 0) type = GetLightLabelFontType(type);
  if ((attributes & 0x20) != 0) type = GetMediumLabelFontType(type);
  if ((attributes & 0x01) != 0) type = GetBoldLabelFontType(type);
  if ((attributes & 0x02) != 0) type = GetItalicLabelFontType(type);
  return type;
}

// Appends an element per line (all but the first after a line break), or the text as one
// element.
void MaybeWrapAndAddTextToLabelGroup(KVTx_LQVCLabelGroup& group,
                                     const KVTStyleTableProtocol* styleTable, std::string_view text,
                                     bool wrap, bool lineBreakFirst,
                                     const KVTModelFeatureStyle& style, float size) {
  ZRCObjectArray* elements = group.elementArray();
  if (!wrap) {
    elements->addObject(CreateLabelElement(text, style, lineBreakFirst));
    return;
  }
  // Only the first line follows the caller's wish; those after it always begin on a new line. A
  // subtitle of two lines passed with lineBreakFirst gets a break before both, a title of two
  // lines only before its second.
  bool lineBreak = lineBreakFirst;
  // Text that wraps to no lines adds no element, so the group can still be empty afterwards.
  for (const std::string& line : KVTWrappedComponentsOfText(text, style, styleTable, size)) {
    elements->addObject(CreateLabelElement(line, style, lineBreak));
    lineBreak = true;
  }
}

ZRCRef<KVTx_LQVCLabelGroup> NewGroup() {
  ZRCRef<KVTx_LQVCLabelGroup> group = KVTx_LQVCLabelGroup::create();
  group->setJustification(LQVCLabelGroup_Justification_CenterJustify);
  return group;
}

bool HasElements(const KVTx_LQVCLabelGroup& group) {
  const ZRCObjectArray* elements = group.elementArray();
  return elements != nullptr && elements->count() > 0;
}

float PrimarySize(uint32_t textSizes) {
  // The two sizes share one number, primary in the lowest byte and secondary in the next: 0x0C0E
  // means 14 and 12. Higher bits are ignored.
  return static_cast<float>(textSizes & 0xff);
}
float SecondarySize(uint32_t textSizes) {
  return static_cast<float>((textSizes >> 8) & 0xff);
}

}  // namespace kvt_inline_label_styles

using namespace kvt_inline_label_styles;

ZRCRef<KVTx_LQVCClientVectorOps> KVTDefaultClientInjectedClientVectorOps() {
  ZRCRef<KVTx_LQVCClientVectorOps> ops = KVTx_LQVCClientVectorOps::create();
  // Announces latitude and longitude in E7 units, the layout in which
  // KVTCreateAbsoluteLabelPositionWithPoint2D packs its point.
  ops->setVertexEncoding(LQVCWorldBasedVertexEncoding_WorldEncodingLatLngE7);
  return ops;
}

ZRCRef<KVTx_LQVCAbsoluteLabelPosition> KVTCreateAbsoluteLabelPositionWithPoint2D(KVTPoint2D point,
                                                                                 float rotation) {
  ZRCRef<KVTx_LQVCAbsoluteLabelPosition> position = KVTx_LQVCAbsoluteLabelPosition::create();
  position->setAnchorPoint(LQVCAbsoluteLabelPosition_AnchorPoint_Center);
  char data[8];
  // Latitude comes first, and the order is part of the packed format.
  const int32_t coordinates[2] = {KVTPoint2DLatitudeE7(point), KVTPoint2DLongitudeE7(point)};
  for (int c = 0; c < 2; ++c) {
    // Unsigned, so that the shifts below give the two's complement bytes of a negative coordinate.
    const auto value = static_cast<uint32_t>(coordinates[c]);
    // Lowest byte first, whatever the byte order of the machine: 37.5 degrees is 375000000, or
    // 0x165A0BC0, and is stored as C0 0B 5A 16.
    for (int b = 0; b < 4; ++b) data[c * 4 + b] = static_cast<char>((value >> (8 * b)) & 0xff);
  }
  ZRCRef<KVTx_LQVCAbsolutePointPosition> anchor = KVTx_LQVCAbsolutePointPosition::create();
  // The length is passed because the data may contain zero bytes, at which a C string would end.
  anchor->setPointData(std::string(data, sizeof data));
  position->setPosition(std::move(anchor));
  // A rotation of exactly 1, NaN or an infinity leaves the field unset. Others are stored in
  // tenths, so 12.5 becomes 125.
  if (rotation != 1.0f && std::isfinite(rotation)) {
    position->setRotation(RoundedInt(static_cast<double>(rotation) * 10));
  }
  return position;
}

KVTInlineStylePtr KVTAddStyleForFontIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                             const KVTModelStyle& modelStyle) {
  // Takes only the text style, zoom and offsets from the model style; an icon it may have plays no
  // part.
  return KVTAddStyleForFontIfNeeded(
      table, KVTInlineTextStyle{modelStyle.textStyle(), modelStyle.tileZoom(),
                                modelStyle.anchorOffsetX(), modelStyle.anchorOffsetY()});
}

KVTInlineStylePtr KVTAddStyleForFontIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                             const KVTInlineTextStyle& style) {
  const kvtcore::model::TextStyle& text = style.text;
  const int32_t size = text.size();
  // Widths and ratios are turned into the table's whole numbers before the search, so that stored
  // and wanted values have gone through the same rounding. An outline of 1.5 becomes 12 eighths, a
  // leading ratio of 1.25 becomes 125 percent, and outlines of 1.5 and 1.51 share an entry.
  const int32_t outline = RoundedInt(text.outline_width() * 8.0);
  const int32_t leading = RoundedInt(text.leading_ratio() * 100.0);
  const int32_t tracking = RoundedInt(text.tracking_ratio() * 1000.0);
  const int32_t flags = TextFlags(text.attributes());
  // One key zoom is wanted, so there is nothing to tally: the enter step is empty and completion
  // always holds. A style with several labelled zooms is taken only if each of them passes the
  // same comparison.
  const int32_t found = FindStyleMatchingPredicate(
      table, [] {},
      [&](const KVTx_LQVCKeyZoom& zoom) {
        const KVTx_LQVCLabelStyle& label = *zoom.labelStyle();
        const ZRCObjectArray* icons = label.iconArray();
        // The counterpart of the icon matcher's test: a label style that also carries icons is not
        // reused for text.
        if (!label.hasFont() || (icons != nullptr && icons->count() > 0)) return false;
        const KVTx_LQVCFontStyle& font = *label.font();
        return font.textSize() == size && font.outlineWidth() == outline &&
               font.textLeadingPercent() == leading && font.textTrackingPermille() == tracking &&
               font.textFlags() == flags && label.textColor() == text.color() &&
               label.textOutlineColor() == text.outline_color() &&
               label.anchorOffsetX() == style.anchorOffsetX &&
               label.anchorOffsetY() == style.anchorOffsetY && zoom.zoom() == style.tileZoom;
      },
      [] { return true; });
  if (found >= 0) return StyleAtIndex(found);

  // The fields written from here on are those compared above. A new one has to be added in both
  // places, or a style that differs only in it would be reused.
  ZRCRef<KVTx_LQVCLabelStyle> label = NewLabelStyle(style.anchorOffsetX, style.anchorOffsetY);
  label->setTextColor(text.color());
  label->setTextOutlineColor(text.outline_color());
  ZRCRef<KVTx_LQVCFontStyle> font = KVTx_LQVCFontStyle::create();
  font->setTextSize(size);
  font->setOutlineWidth(outline);
  font->setTextLeadingPercent(leading);
  font->setTextTrackingPermille(tracking);
  font->setTextFlags(flags);
  label->setFont(std::move(font));
  ZRCRef<KVTx_LQVCKeyZoom> zoom = KVTx_LQVCKeyZoom::create();
  zoom->setZoom(style.tileZoom);
  zoom->setLabelStyle(std::move(label));
  std::vector<ZRCRef<KVTx_LQVCKeyZoom>> zooms;
  zooms.push_back(std::move(zoom));
  return AppendStyle(table, std::move(zooms));
}

KVTInlineStylePtr KVTAddStyleForIconMultiZoomStyleIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                                           const KVTMultiZoomStyle& style) {
  std::vector<IconAtZoom> icons;
  icons.reserve(style.styles().size());
  for (const auto& model : style.styles()) {
    // Null models are dropped, so a style made only of them gives an empty list and hence the
    // invalid style.
    if (model == nullptr) continue;
    const auto& icon = model->icon();
    // Only the first layer supplies the URL. A model without an icon is still listed, with no URL
    // and scale 1, so that its zoom takes part in the match and gets a key zoom.
    const std::string_view url =
        icon != nullptr && !icon->layers().empty() && icon->layers().front() != nullptr
            ? std::string_view(icon->layers().front()->URLString())
            : std::string_view();
    icons.push_back({url, icon != nullptr ? icon->scaleDownFactor() : 1,
                     ProjectionBehavior(model->projection()), model->anchorOffsetX(),
                     model->anchorOffsetY(), model->tileZoom()});
  }
  return AddIconStylesIfNeeded(table, icons);
}

// The factor is cut to a whole number before the search, so requests for 1.0 and 1.9 with the same
// other values share an entry.
KVTInlineStylePtr KVTAddStyleForIconURLIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                                std::string_view url, int64_t projection,
                                                int32_t anchorOffsetX, int32_t anchorOffsetY,
                                                float scaleDownFactor) {
  // A one-style multi-zoom style of tile zoom 1, as the model style of the URL icon would be.
  return AddIconStylesIfNeeded(table,
                               {{url, ScaleDownFactor(scaleDownFactor),
                                 ProjectionBehavior(projection), anchorOffsetX, anchorOffsetY, 1}});
}

KVTInlineStylePtr KVTAddStyleForIconIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                             const platform::uikit::Image* image,
                                             int64_t projection, int32_t anchorOffsetX,
                                             int32_t anchorOffsetY, float scaleDownFactor) {
  if (image == nullptr) return KVTModelFeatureStyle::invalidStyle();
  // The encoded image serves as the URL, so reuse depends on the encoding: images that give the
  // same text share an entry, however many image objects there are.
  const std::optional<std::string> uri = kvtcore::utils::kvtutils::ConvertImageToDataURI(*image);
  if (!uri) return KVTModelFeatureStyle::invalidStyle();
  return KVTAddStyleForIconURLIfNeeded(table, *uri, projection, anchorOffsetX, anchorOffsetY,
                                       scaleDownFactor);
}

KVTInlineStylePtr KVTAddStyleForPlaceholderIconIfNeeded(KVTx_LQVCMultiZoomStyleTable& table,
                                                        platform::coregraphics::Size size,
                                                        int64_t projection, int32_t anchorOffsetX,
                                                        int32_t anchorOffsetY) {
  // The context refuses sizes below a pixel or past its largest side.
  auto context = platform::uikit::GraphicsImageContext::begin(size, false, 1.0);
  if (context == nullptr) return KVTModelFeatureStyle::invalidStyle();
  // Nothing has been drawn into the context, so the image is blank and the icon merely takes up
  // the requested size.
  const std::shared_ptr<platform::uikit::Image> image = context->imageFromCurrentImageContext();
  return KVTAddStyleForIconIfNeeded(table, image.get(), projection, anchorOffsetX, anchorOffsetY,
                                    1.0f);
}

// Unlike the other style functions this one never searches: each call appends an entry, so a
// caller that wants to share one must keep the index. The answer is that bare index, not a style
// object.
int32_t KVTAddStyleForTransitVehicleIcon(KVTx_LQVCMultiZoomStyleTable& table,
                                         const KVTModelStyleIcon& icon) {
  constexpr uint32_t kFirstBindingKey = 1000;
  // The one model style of the icon has tile zoom 1: one key zoom.
  ZRCRef<KVTx_LQVCLabelStyle> label = KVTx_LQVCLabelStyle::create();
  label->setZPlane(kTopZPlane);
  label->setPrimaryGroupAnchorPoint(LQVCAbsoluteLabelPosition_AnchorPoint_Center);
  for (size_t layer = 0; layer < icon.layers().size(); ++layer) {
    ZRCRef<KVTx_LQVCIconStyle> style = KVTx_LQVCIconStyle::create();
    // The style holds keys instead of URLs. Three layers get 1000, 1001 and 1002, so whoever
    // supplies the URLs has to bind them in layer order.
    style->setIconURLDataBindingKey(kFirstBindingKey + static_cast<uint32_t>(layer));
    style->setIconScale(icon.scaleDownFactor());
    label->iconArray()->addObject(std::move(style));
  }
  ZRCRef<KVTx_LQVCKeyZoom> zoom = KVTx_LQVCKeyZoom::create();
  zoom->setZoom(1);
  zoom->setLabelStyle(std::move(label));
  std::vector<ZRCRef<KVTx_LQVCKeyZoom>> zooms;
  zooms.push_back(std::move(zoom));
  return AppendStyle(table, std::move(zooms))->styleIndex();
}

namespace {

template <typename Message>
void SetStyleReference(Message& message, const KVTModelFeatureStyle& style,
                       const KVTx_ZRCExtensionDescriptor* legendExtension) {
  // At most one kind of reference is written: a legend name wins over a style id, and an id over
  // an index. Here 0 means no name and -1 no id or index; when all are unset the message keeps
  // whatever it had.
  if (style.legendNamedStyle() != 0) {
    ZRCRef<KVTx_LQVCLegendNamedStyleClientExtension> named =
        KVTx_LQVCLegendNamedStyleClientExtension::create();
    named->setNamedStyleId(style.legendNamedStyle());
    message.setExtension(legendExtension, ZRCExtensionValue::ofObject(std::move(named)));
  } else if (style.styleID() != -1) {
    message.setMultiZoomStyleId(style.styleID());
  } else if (style.styleIndex() != -1) {
    message.setMultiZoomStyleIndex(style.styleIndex());
  }
}

}  // namespace

void SetFeatureStyleOnLabelRenderOp(KVTx_LQVCLabelRenderOp& op, const KVTModelFeatureStyle& style) {
  // Labels and label elements are different messages, each with its own extension descriptor;
  // swapping the two would attach the name to the wrong type.
  SetStyleReference(op, style,
                    KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForLabel());
}

ZRCRef<KVTx_LQVCLabelElement>
CreateLabelElement(std::string_view text, const KVTModelFeatureStyle& style, bool lineBreak) {
  ZRCRef<KVTx_LQVCLabelElement> element = KVTx_LQVCLabelElement::create();
  // For an icon without a caption the text field stays unset instead of holding an empty string.
  if (!text.empty()) element->setText(std::string(text));
  element->setLineBreak(lineBreak);
  SetStyleReference(
      *element, style,
      KVTx_LQVCLegendNamedStyleClientExtensionsRoot::legendNamedStyleForLabelElement());
  return element;
}

std::vector<std::string> KVTWrappedComponentsOfText(std::string_view text,
                                                    const KVTModelFeatureStyle& style,
                                                    const KVTStyleTableProtocol* styleTable,
                                                    float fallbackSize) {
  const KVTModelStyles* styles = nullptr;
  if (styleTable != nullptr) {
    // Needs the style to be owned by a shared_ptr already, since shared_from_this throws
    // otherwise. The const is cast away only to fit the pointer type; nothing here changes the
    // style.
    const auto self = std::static_pointer_cast<KVTModelFeatureStyle>(
        std::const_pointer_cast<platform::foundation::Object>(style.shared_from_this()));
    // The style itself is tried first and the default style next. The first one valid for this
    // table ends the search, even if it then turns out to have no model styles.
    for (const KVTInlineStylePtr& candidate : {self, KVTModelFeatureStyle::defaultStyle()}) {
      if (candidate->isValidWithStyleTable(styleTable)) {
        styles = styleTable->stylesForFeatureStyle(candidate);
        break;
      }
    }
  }
  // Stays in force, together with the regular face, when there is no table or the lookup gives
  // nothing.
  float size = fallbackSize;
  int32_t attributes = 0;
  // The last model style decides the size and face for all zooms, since the text is broken into
  // lines only once.
  if (styles != nullptr && !styles->empty() && styles->back() != nullptr) {
    size = styles->back()->textStyle().size();
    attributes = styles->back()->textStyle().attributes();
  }
  auto font = kvtcore::vector::CreateCTFontForLabelFont(FontTypeForAttributes(attributes), size);
  return KVTWrapStringToBounds(text, kWrapMaxLines, std::move(font), true, kWrapWidth);
}

void KVTAddPrimaryAndSecondaryGroupsToLabelRenderOp(
    KVTx_LQVCLabelRenderOp& op, const KVTStyleTableProtocol* styleTable, std::string_view iconText,
    std::string_view title, std::string_view subtitle, const KVTModelFeatureStyle& iconStyle,
    const KVTModelFeatureStyle& titleStyle, const KVTModelFeatureStyle& subtitleStyle,
    const KVTModelFeatureStyle& layoutStyle, uint32_t textSizes, int64_t /*maxLines*/) {
  // The first valid style in this order becomes the style of the whole op; the subtitle's is not
  // considered. Elements still carry their own.
  for (const KVTModelFeatureStyle* style : {&layoutStyle, &iconStyle, &titleStyle}) {
    if (style->isValid()) {
      SetFeatureStyleOnLabelRenderOp(op, *style);
      break;
    }
  }
  ZRCRef<KVTx_LQVCLabelGroup> iconGroup = NewGroup();
  ZRCRef<KVTx_LQVCLabelGroup> textGroup = NewGroup();
  // A subtitle is added only below a title; given alone, it is left out.
  if (!title.empty()) {
    MaybeWrapAndAddTextToLabelGroup(*textGroup, styleTable, title, true, false, titleStyle,
                                    PrimarySize(textSizes));
    if (!subtitle.empty()) {
      MaybeWrapAndAddTextToLabelGroup(*textGroup, styleTable, subtitle, true, true, subtitleStyle,
                                      SecondarySize(textSizes));
    }
  }
  // The icon decides where the text goes. With a valid icon style the icon is the primary group
  // and title and subtitle the secondary one; without it the text moves up to primary and no
  // secondary group is set.
  if (iconStyle.isValid()) {
    iconGroup->elementArray()->addObject(CreateLabelElement(iconText, iconStyle, false));
    op.setPrimary(std::move(iconGroup));
    if (HasElements(*textGroup)) op.setSecondary(std::move(textGroup));
  } else if (!title.empty()) {
    op.setPrimary(std::move(textGroup));
  }
}

void KVTAddSecondaryLabelGroupToLabelRenderOp(KVTx_LQVCLabelRenderOp& op,
                                              const KVTStyleTableProtocol* styleTable,
                                              KVTx_LQVCMultiZoomStyleTable& inlineTable,
                                              const kvtcore::model::LabelGroup& modelGroup) {
  ZRCRef<KVTx_LQVCLabelGroup> group = NewGroup();
  ZRCObjectArray* elements = group->elementArray();
  // Carries a break from the element that asks for it to the next one that is written.
  bool lineBreak = false;
  for (const kvtcore::model::LabelElement& element : modelGroup.label_elements()) {
    KVTInlineStylePtr style = element.featureStyle() != nullptr
                                  ? element.featureStyle()
                                  : KVTModelFeatureStyle::invalidStyle();
    // An index counts positions in the table it came from and would point at some other entry in
    // the label's own table, so the style is copied and the new index used. Styles with no index
    // go through as they are.
    if (style->isValid() && style->styleIndex() != -1 && styleTable != nullptr) {
      // The global table's inline style, copied into the table that travels with the label.
      const KVTModelStyles* styles = styleTable->stylesForFeatureStyle(style);
      if (styles != nullptr && !styles->empty() && styles->front() != nullptr) {
        // The first model style settles the kind. For text it alone is copied, giving one key
        // zoom; for icons all zooms are copied.
        if (styles->front()->hasTextStyle()) {
          style = KVTAddStyleForFontIfNeeded(inlineTable, *styles->front());
        } else {
          style = KVTAddStyleForIconMultiZoomStyleIfNeeded(
              inlineTable, *KVTMultiZoomStyle::initWithStyles(*styles));
        }
      }
    }
    // A break writes no element itself: two in a row count as one, and one at the end has no
    // effect.
    if (element.isLineBreak()) {
      lineBreak = true;
      continue;
    }
    if (element.isPlaceholder()) {
      const auto size = element.placeholderSize();
      // Replaces any style the element had with a blank icon of the placeholder's size, without
      // offsets.
      style =
          KVTAddStyleForPlaceholderIconIfNeeded(inlineTable, {size.width, size.height}, 0, 0, 0);
    }
    elements->addObject(CreateLabelElement(element.text(), *style, lineBreak));
    lineBreak = false;
  }
  // With no elements the op's secondary group is left untouched.
  if (HasElements(*group)) op.setSecondary(std::move(group));
}

void KVTAddPrimaryAndSecondaryTextGroupsToLabelRenderOp(
    KVTx_LQVCLabelRenderOp& op, const KVTStyleTableProtocol* styleTable,
    std::string_view primaryText, std::string_view secondaryText, bool wrapPrimary,
    bool wrapSecondary, const KVTModelFeatureStyle& primaryStyle,
    const KVTModelFeatureStyle& secondaryStyle, const KVTModelFeatureStyle& layoutStyle,
    uint32_t textSizes, int64_t /*maxLines*/) {
  // Here the secondary style is the last resort, because a secondary text can appear without a
  // primary one.
  for (const KVTModelFeatureStyle* style : {&layoutStyle, &primaryStyle, &secondaryStyle}) {
    if (style->isValid()) {
      SetFeatureStyleOnLabelRenderOp(op, *style);
      break;
    }
  }
  if (!primaryText.empty()) {
    ZRCRef<KVTx_LQVCLabelGroup> group = NewGroup();
    MaybeWrapAndAddTextToLabelGroup(*group, styleTable, primaryText, wrapPrimary, false,
                                    primaryStyle, PrimarySize(textSizes));
    op.setPrimary(std::move(group));
  }
  if (!secondaryText.empty()) {
    ZRCRef<KVTx_LQVCLabelGroup> group = NewGroup();
    // The secondary text starts a group of its own, so its first line takes no break, unlike a
    // subtitle that shares the group of its title.
    MaybeWrapAndAddTextToLabelGroup(*group, styleTable, secondaryText, wrapSecondary, false,
                                    secondaryStyle, SecondarySize(textSizes));
    op.setSecondary(std::move(group));
  }
}
