#pragma once

// The brand typography scheme: the thirteen fonts of the component typography scheme plus two
// subheads and three displays, in four generations of defaults:
// - 2018 (the default): nothing stored; every read asks the 2018 brand objects anew, so a brand
//   font registered later is picked up;
// - legacy 2015: the typography facade's fixed system fonts, stored at creation;
// - 2019: brand and system fonts carrying the brand scaling curves, stored at creation at their
//   default-category sizes;
// - the 2018 type scale: fonts from the type scale's descriptors (the brand files are registered
//   first). Only a scheme with type-scale styles answers preferred fonts for a brand style name.
// A defaults value outside these answers no font at all.
//
// Thread safety: main thread; a scheme is a mutable value of its owner.

#include "platform/coretext/font.h"
#include "ui/design/typography_scheme.h"
#include "ui/kits/content/typography/brand_fonts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::uikit {
class TraitCollection;
}  // namespace platform::uikit

enum QNDCTypographySchemeDefaults : int64_t {
  QNDCTypographySchemeDefaults201808 = 0,
  QNDCTypographySchemeDefaultsLegacy201512 = 1,
  QNDCTypographySchemeDefaults201905 = 2,
  QNDCTypographySchemeDefaultsTypeScale201808 = 3,
};

class KVTx_QNDCTypographyDisplayScheming {
 public:
  virtual ~KVTx_QNDCTypographyDisplayScheming() = default;
  virtual VKCFont display1() const = 0;
  virtual VKCFont display2() const = 0;
  virtual VKCFont display3() const = 0;
};

// The brand fonts beside the component scheme's: the display fonts and two subheads.
class KVTx_QNDCTypographyScheming : public KVTx_VKCTypographyScheming,
                                    public KVTx_QNDCTypographyDisplayScheming {
 public:
  virtual VKCFont subhead1() const = 0;
  virtual VKCFont subhead2() const = 0;
};

// What a brand scheme adds to a component scheme it holds.
class KVTx_QNDCTypographySchemingAdditions {
 public:
  virtual ~KVTx_QNDCTypographySchemingAdditions() = default;
  virtual VKCFont subhead1() const = 0;
  virtual VKCFont subhead2() const = 0;
  virtual VKCFont display1() const = 0;
  virtual VKCFont display2() const = 0;
  virtual VKCFont display3() const = 0;
};

// The thirteen fonts of the component typography scheme, as overrides.
#define KVT_QNDC_COMPONENT_FONT_OVERRIDES                                                          \
  VKCFont headline1() const override;                                                              \
  VKCFont headline2() const override;                                                              \
  VKCFont headline3() const override;                                                              \
  VKCFont headline4() const override;                                                              \
  VKCFont headline5() const override;                                                              \
  VKCFont headline6() const override;                                                              \
  VKCFont subtitle1() const override;                                                              \
  VKCFont subtitle2() const override;                                                              \
  VKCFont body1() const override;                                                                  \
  VKCFont body2() const override;                                                                  \
  VKCFont caption() const override;                                                                \
  VKCFont button() const override;                                                                 \
  VKCFont overline() const override;

// The 2018 brand fonts, made on every read.
class KVTx_QNDCVektoTypographyScheme201808 : public KVTx_VKCTypographyScheming {
 public:
  KVT_QNDC_COMPONENT_FONT_OVERRIDES
  bool useCurrentContentSizeCategoryWhenApplied() const override { return false; }
};

class KVTx_QNDCVektoTypographySchemeAdditions201808 : public KVTx_QNDCTypographySchemingAdditions {
 public:
  VKCFont subhead1() const override;
  VKCFont subhead2() const override;
  VKCFont display1() const override;
  VKCFont display2() const override;
  VKCFont display3() const override;
};

// The component scheme with fixed defaults, made once for the process.
const std::shared_ptr<KVTx_VKCTypographyScheme>& QNDCDefaultVKCTypographyScheme();

// The brand scaler's curve on the font, re-sized to the curve's default-category size.
VKCFont ScaleFontWithTextStyle(const VKCFont& font, const std::string& textStyle);
VKCFont ScaleSystemFontWithTextStyle(const std::string& textStyle, double size, double weight);

class KVTx_QNDCTypographyScheme : public KVTx_QNDCTypographyScheming {
 public:
  // A changed descriptor, or none to keep the font as it is.
  using DescriptorCustomization = std::function<std::optional<platform::coretext::FontDescriptor>(
      const platform::coretext::FontDescriptor&)>;

  static std::shared_ptr<KVTx_QNDCTypographyScheme> init();
  static std::shared_ptr<KVTx_QNDCTypographyScheme> initWithDefaults(int64_t defaults);

  KVT_QNDC_COMPONENT_FONT_OVERRIDES
  VKCFont subhead1() const override;
  VKCFont subhead2() const override;
  VKCFont display1() const override;
  VKCFont display2() const override;
  VKCFont display3() const override;

  bool useCurrentContentSizeCategoryWhenApplied() const override { return useCurrent_; }
  void setUseCurrentContentSizeCategoryWhenApplied(bool use) { useCurrent_ = use; }

  const std::shared_ptr<KVTx_QNDCTypographySchemeTypeScaleStyles>& typeScaleStyles() const {
    return typeScaleStyles_;
  }
  void setTypeScaleStyles(std::shared_ptr<KVTx_QNDCTypographySchemeTypeScaleStyles> styles) {
    typeScaleStyles_ = std::move(styles);
  }
  const std::shared_ptr<KVTx_VKCTypographyScheming>& vkcTypographyScheme() const {
    return vkcScheme_;
  }
  const std::shared_ptr<KVTx_QNDCTypographySchemingAdditions>& typographySchemingAdditions() const {
    return additions_;
  }

  // Whether the preferred-font operations are offered: only with type-scale styles.
  bool respondsToPreferredFontForTextStyle() const { return typeScaleStyles_ != nullptr; }
  VKCFont preferredFontForTextStyle(const std::string& style,
                                    const platform::uikit::TraitCollection* traits,
                                    const DescriptorCustomization& customize = nullptr) const;
  VKCFont nonTypeScaleStyleFontForTextStyle(const std::string& style,
                                            const DescriptorCustomization& customize) const;

 private:
  enum Style : int {
    kHeadline1,
    kHeadline2,
    kHeadline3,
    kHeadline4,
    kHeadline5,
    kHeadline6,
    kDisplay1,
    kDisplay2,
    kDisplay3,
    kSubhead1,
    kSubhead2,
    kSubtitle1,
    kSubtitle2,
    kBody1,
    kBody2,
    kCaption,
    kOverline,
    kButton,
    kStyleCount
  };
  static Style StyleNamed(const std::string& name);
  static KVTx_QNDCTypeScale201808::Descriptor
  TypeScaleDescriptor(const KVTx_QNDCTypographySchemeTypeScaleStyles& styles, Style style);
  VKCFont fontOf(Style style) const;
  void commonQNDCTypographySchemeLegacy201512Init();
  void commonQNDCTypographyScheme201905Init();

  bool useCurrent_ = false;
  VKCFont fonts_[kStyleCount];
  std::shared_ptr<KVTx_QNDCTypographySchemeTypeScaleStyles> typeScaleStyles_;
  std::shared_ptr<KVTx_VKCTypographyScheming> vkcScheme_;
  std::shared_ptr<KVTx_QNDCTypographySchemingAdditions> additions_;
};
