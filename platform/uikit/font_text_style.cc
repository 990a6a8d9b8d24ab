#include "platform/uikit/font_text_style.h"

#include "platform/coretext/font.h"

namespace platform::uikit {

std::shared_ptr<const coretext::Font> PreferredFontForTextStyle(FontTextStyle style) {
  using coretext::FontDescriptor;
  using coretext::FontWeight;
  switch (style) {
  case FontTextStyle::kHeadline:
    return coretext::Font::createWithDescriptor(FontDescriptor::systemFont(FontWeight::kBold), 17);
  case FontTextStyle::kSubheadline:
    break;
  }
  return coretext::Font::createWithDescriptor(FontDescriptor::systemFont(FontWeight::kRegular), 15);
}

}  // namespace platform::uikit
