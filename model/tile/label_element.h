#pragma once

// kvtcore::model::LabelElement: one piece of a label row: a text run, an icon, a line break or
// a reserved placeholder box. Tile decoding and the point-of-interest builder make elements;
// the label entities resolve each element's feature style against the style table and ask the
// element for its icon and animations with the resolved style.
//
// A copyable value; copies share the immutable style and icon objects, so elements may be
// handed between the tile queues, the labeling thread and the main thread freely.
//
// Equality compares the element type, the text, the three style references by identity (the
// label builders hand out shared style objects, and two elements styled alike by the same
// builder share them), the sub-style tag and the icon. The placeholder size is deliberately
// left out: placeholders that only reserve different room are the same label content.

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>

class KVTModelFeatureStyle;
class KVTModelStyle;
class KVTModelStyleIcon;
class KVTStyleTableProtocol;
class KVTx_LQVCIconAnimation;
class KVTx_LQVCTextAnimation;

namespace kvtcore::model {

// Element kind bits.
inline constexpr uint8_t kLabelElementTypeIcon = 0x01;
inline constexpr uint8_t kLabelElementTypeText = 0x02;
inline constexpr uint8_t kLabelElementTypeLineBreak = 0x08;
inline constexpr uint8_t kLabelElementTypePlaceholder = 0x10;

// No multi-zoom sub-style.
inline constexpr int64_t kLabelElementNoSubStyleTag = 0x7FFFFFFFFFFFFFFF;

class LabelElement {
 public:
  using StylePtr = std::shared_ptr<KVTModelFeatureStyle>;
  using IconPtr = std::shared_ptr<KVTModelStyleIcon>;

  struct Size {
    double width = 0;
    double height = 0;
  };

  LabelElement(uint8_t element_type, std::string&& text, StylePtr feature_style,
               StylePtr group_style, StylePtr alternate_style, int64_t sub_style_tag, IconPtr icon,
               Size placeholder_size);

  static LabelElement MakeTextElement(std::string&& text, StylePtr style, StylePtr alternate_style);
  static LabelElement MakeIconElement(IconPtr icon);
  static LabelElement MakeIconElementForStyle(StylePtr style);
  static LabelElement MakePlaceholderElement(Size size);
  static LabelElement MakePlaceholderElementForStyle(Size size, StylePtr style);
  static LabelElement MakeLineBreakElement();

  uint8_t elementType() const { return element_type_; }
  bool isIcon() const { return (element_type_ & kLabelElementTypeIcon) != 0; }
  bool isText() const { return (element_type_ & kLabelElementTypeText) != 0; }
  bool isLineBreak() const { return (element_type_ & kLabelElementTypeLineBreak) != 0; }
  bool isPlaceholder() const { return (element_type_ & kLabelElementTypePlaceholder) != 0; }
  const std::string& text() const { return text_; }
  const StylePtr& featureStyle() const { return feature_style_; }
  const StylePtr& groupStyle() const { return group_style_; }
  const StylePtr& alternateStyle() const { return alternate_style_; }
  int64_t subStyleTag() const { return sub_style_tag_; }
  // The explicit icon of an icon element; null when the resolved style's icon is meant.
  const IconPtr& icon() const { return icon_; }
  Size placeholderSize() const { return placeholder_size_; }

  bool operator==(const LabelElement& other) const;
  bool operator!=(const LabelElement& other) const { return !(*this == other); }

  // `style` is this element's feature style resolved at the zoom being drawn.
  // An icon element's explicit icon, else the style's icon; null for every other element.
  IconPtr IconWithStyle(const KVTModelStyle& style) const;
  // The style's icon animation, for an icon element or when the style draws a box image
  // (which animates like an icon); null otherwise or when the style has none.
  ZRCRef<KVTx_LQVCIconAnimation> IconAnimationWithStyle(const KVTModelStyle& style) const;
  // The style's text animation for any element; null when it has none.
  ZRCRef<KVTx_LQVCTextAnimation> TextAnimationWithStyle(const KVTModelStyle& style) const;
  // Whether the element's style at `zoom` (with the transform tags and the element's sub-style
  // tag) draws an image as its text box. A null table or a style the table cannot resolve
  // answers false.
  bool HasTextBoxIconWithStyleTable(const KVTStyleTableProtocol* table,
                                    const std::set<int32_t>* transform_tags, int32_t zoom) const;

 private:
  uint8_t element_type_;
  std::string text_;
  StylePtr feature_style_;
  StylePtr group_style_;
  StylePtr alternate_style_;
  int64_t sub_style_tag_;
  IconPtr icon_;
  Size placeholder_size_;
};

}  // namespace kvtcore::model
