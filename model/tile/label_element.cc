/*
 * Builds the pieces a label is made of (text, icons, placeholders and line breaks) and answers
 * what a piece shows once its style is known. The factories funnel into one constructor and fill
 * the fields a kind doesn't use with neutral values such as an invalid style, a null icon or an
 * empty size. The lookups then combine the element's kind and its own icon with a style passed in
 * by the caller or resolved through a style table.
 */
#include "model/tile/label_element.h"

#include "model/style/KVTModelFeatureStyle.h"
#include "model/style/KVTModelStyle.h"
#include "model/style/KVTModelStyleIcon.h"
#include "model/style/KVTStyleTable.h"
#include "schemas/paint_client/client_vector_tile.schema.platform.h"

#include <utility>

namespace kvtcore::model {

// Takes the string and the styles over by moving them, so what a factory passes in isn't copied
// again here. The kind and the fields have to agree, which the factories see to.
LabelElement::LabelElement(uint8_t element_type, std::string&& text, StylePtr feature_style,
                           StylePtr group_style, StylePtr alternate_style, int64_t sub_style_tag,
                           IconPtr icon, Size placeholder_size)
    : element_type_(element_type), text_(std::move(text)), feature_style_(std::move(feature_style)),
      group_style_(std::move(group_style)), alternate_style_(std::move(alternate_style)),
      sub_style_tag_(sub_style_tag), icon_(std::move(icon)), placeholder_size_(placeholder_size) {}

LabelElement LabelElement::MakeTextElement(std::string&& text, StylePtr style,
                                           StylePtr alternate_style) {
  return LabelElement(kLabelElementTypeText, std::move(text), std::move(style),
                      KVTModelFeatureStyle::invalidStyle(), std::move(alternate_style),
                      kLabelElementNoSubStyleTag, nullptr, {});
}

// Carries its own icon, which wins over the icon of a style in IconWithStyle; the default style is
// there only to fill the field.
LabelElement LabelElement::MakeIconElement(IconPtr icon) {
  return LabelElement(kLabelElementTypeIcon, std::string(), KVTModelFeatureStyle::defaultStyle(),
                      KVTModelFeatureStyle::invalidStyle(), KVTModelFeatureStyle::invalidStyle(),
                      kLabelElementNoSubStyleTag, std::move(icon), {});
}

// Leaves the icon null on purpose: IconWithStyle then falls back to the icon of the style it is
// given.
LabelElement LabelElement::MakeIconElementForStyle(StylePtr style) {
  return LabelElement(kLabelElementTypeIcon, std::string(), std::move(style),
                      KVTModelFeatureStyle::invalidStyle(), KVTModelFeatureStyle::invalidStyle(),
                      kLabelElementNoSubStyleTag, nullptr, {});
}

LabelElement LabelElement::MakePlaceholderElement(Size size) {
  return MakePlaceholderElementForStyle(size, KVTModelFeatureStyle::defaultStyle());
}

// The size is meaningful for this kind only; the other factories pass an empty one.
LabelElement LabelElement::MakePlaceholderElementForStyle(Size size, StylePtr style) {
  return LabelElement(kLabelElementTypePlaceholder, std::string(), std::move(style),
                      KVTModelFeatureStyle::invalidStyle(), KVTModelFeatureStyle::invalidStyle(),
                      kLabelElementNoSubStyleTag, nullptr, size);
}

LabelElement LabelElement::MakeLineBreakElement() {
  return LabelElement(kLabelElementTypeLineBreak, std::string(),
                      KVTModelFeatureStyle::defaultStyle(), KVTModelFeatureStyle::invalidStyle(),
                      KVTModelFeatureStyle::invalidStyle(), kLabelElementNoSubStyleTag, nullptr,
                      {});
}

bool LabelElement::operator==(const LabelElement& other) const {
  if (element_type_ != other.element_type_ || text_ != other.text_ ||
      feature_style_ != other.feature_style_ || group_style_ != other.group_style_ ||
      alternate_style_ != other.alternate_style_ || sub_style_tag_ != other.sub_style_tag_) {
    return false;
  }
  // Icons are compared through the helper, on raw pointers that may be null, as they are for text
  // and line breaks. It runs last, after the plain field comparisons have found no difference.
  return KVTModelStyleIconsEqual(icon_.get(), other.icon_.get());
}

// Kinds other than icons get null even when the style has an icon, so a caller has to handle a
// null result.
LabelElement::IconPtr LabelElement::IconWithStyle(const KVTModelStyle& style) const {
  if (!isIcon()) return nullptr;
  return icon_ != nullptr ? icon_ : style.icon();
}

ZRCRef<KVTx_LQVCIconAnimation>
LabelElement::IconAnimationWithStyle(const KVTModelStyle& style) const {
  // A text element can have an image too, as the icon of its text box, so the animation applies to
  // it as well. The hasTextBoxStyle test guards the read of the box style.
  const bool box_image = style.hasTextBoxStyle() && style.textBoxStyle().box_icon_ != nullptr;
  if (!isIcon() && !box_image) return nullptr;
  const KVTx_LQVCAnimation* animation = style.animation();
  // The has-test is needed because reading an unset sub-message gives an empty placeholder, which
  // would pass for a real animation.
  if (animation == nullptr || !animation->hasIconAnimation()) return nullptr;
  return ZRCRef<KVTx_LQVCIconAnimation>::retain(animation->iconAnimation());
}

// Unlike the icon lookup, this one doesn't look at the element's kind: the style alone decides, so
// a caller asking for an icon element can get a text animation.
ZRCRef<KVTx_LQVCTextAnimation>
LabelElement::TextAnimationWithStyle(const KVTModelStyle& style) const {
  const KVTx_LQVCAnimation* animation = style.animation();
  if (animation == nullptr || !animation->hasTextAnimation()) return nullptr;
  return ZRCRef<KVTx_LQVCTextAnimation>::retain(animation->textAnimation());
}

bool LabelElement::HasTextBoxIconWithStyleTable(const KVTStyleTableProtocol* table,
                                                const std::set<int32_t>* transform_tags,
                                                int32_t zoom) const {
  if (table == nullptr) return false;
  // The style depends on zoom and transform tags, so the answer can differ between zooms for the
  // same element. Only the feature style and the sub-style tag are used here, not the group or
  // alternate style.
  const std::shared_ptr<KVTModelStyle> style =
      table->styleForFeatureStyle(feature_style_, zoom, transform_tags, sub_style_tag_);
  // A style that can't be resolved counts as having no box icon, and the tests run in this order
  // so that the box style is read only when present.
  return style != nullptr && style->hasTextBoxStyle() && style->textBoxStyle().box_icon_ != nullptr;
}

}  // namespace kvtcore::model
