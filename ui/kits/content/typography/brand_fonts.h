#pragma once

// The brand typography's building blocks: the eighteen brand text-style names, the brand scaling
// curves and the font scaler that attaches them, the three brand font loaders (regular, medium,
// display regular) and the 2018 type scale of scalable font descriptors.
//
// The brand faces are font files delivered in "<cut>.bundle" folders of the main bundle. A cut
// whose file is missing or that the platform refuses gives the system font of the asked size;
// the disk loader logs why, once per process (loaders are made once and kept).
//
// Thread safety: the loaders and descriptors are made under once-only guards; scalers and
// curves are immutable. The scaler reads the main screen's category (main thread).

#include "ui/design/scalable_font.h"

#include <memory>
#include <optional>
#include <string>

class KVTx_VKFFontDiskLoader;

inline constexpr char QNDCTextStyleDisplay1[] = "QNDC.TextStyle.Display1";
inline constexpr char QNDCTextStyleDisplay2[] = "QNDC.TextStyle.Display2";
inline constexpr char QNDCTextStyleDisplay3[] = "QNDC.TextStyle.Display3";
inline constexpr char QNDCTextStyleHeadline1[] = "QNDC.TextStyle.Headline1";
inline constexpr char QNDCTextStyleHeadline2[] = "QNDC.TextStyle.Headline2";
inline constexpr char QNDCTextStyleHeadline3[] = "QNDC.TextStyle.Headline3";
inline constexpr char QNDCTextStyleHeadline4[] = "QNDC.TextStyle.Headline4";
inline constexpr char QNDCTextStyleHeadline5[] = "QNDC.TextStyle.Headline5";
inline constexpr char QNDCTextStyleHeadline6[] = "QNDC.TextStyle.Headline6";
inline constexpr char QNDCTextStyleSubhead1[] = "QNDC.TextStyle.Subhead1";
inline constexpr char QNDCTextStyleSubhead2[] = "QNDC.TextStyle.Subhead2";
inline constexpr char QNDCTextStyleSubtitle1[] = "QNDC.TextStyle.Subtitle1";
inline constexpr char QNDCTextStyleSubtitle2[] = "QNDC.TextStyle.Subtitle2";
inline constexpr char QNDCTextStyleBody1[] = "QNDC.TextStyle.Body1";
inline constexpr char QNDCTextStyleBody2[] = "QNDC.TextStyle.Body2";
inline constexpr char QNDCTextStyleButton[] = "QNDC.TextStyle.Button";
inline constexpr char QNDCTextStyleCaption[] = "QNDC.TextStyle.Caption";
inline constexpr char QNDCTextStyleOverline[] = "QNDC.TextStyle.Overline";

// A point size for each of the twelve content size categories.
class KVTx_QNDCScalingCurve {
 public:
  // Sizes in category order, extra small to accessibility extra extra extra large.
  KVTx_QNDCScalingCurve(double xs, double s, double m, double l, double xl, double xxl, double xxxl,
                        double a1, double a2, double a3, double a4, double a5);
  // 0 for a category the curve has no entry for (kUnspecified).
  double fontSizeForContentSizeCategory(platform::uikit::ContentSizeCategory category) const;
  VKCScalingCurve asDictionary() const { return curve_; }

 private:
  VKCScalingCurve curve_;
};

class KVTx_QNDCFontScaler {
 public:
  // The curve of the brand style of that name; Body1's for any other name and for none. The
  // name is kept as given, so an unknown one reports itself.
  static std::shared_ptr<KVTx_QNDCFontScaler>
  scalerForVektoTextStyle(const std::optional<std::string>& textStyle);
  static std::shared_ptr<KVTx_QNDCFontScaler>
  initForVektoTextStyle(const std::optional<std::string>& textStyle);
  // That curve and no text style.
  static std::shared_ptr<KVTx_QNDCFontScaler> initWithScalingCurve(KVTx_QNDCScalingCurve curve);
  explicit KVTx_QNDCFontScaler(KVTx_QNDCScalingCurve curve,
                               std::optional<std::string> textStyle = std::nullopt);

  const KVTx_QNDCScalingCurve& scalingCurve() const { return curve_; }
  const std::optional<std::string>& textStyle() const { return textStyle_; }
  // The font's face carrying this curve, sized for the main screen's category.
  VKCFont scaledFontWithFont(const VKCFont& font) const;
  // "<KVTx_QNDCFontScaler: 0x...> <style>", or "No Attached Style" in place of an absent style.
  std::string description() const;

 private:
  KVTx_QNDCScalingCurve curve_;
  std::optional<std::string> textStyle_;
};

// One class per brand cut; each owns one disk loader for the process.
class KVTx_OrbanoFontLoader {
 public:
  enum class Cut { kRegular, kMedium, kDisplayRegular };
  // Null (logged once) when the cut's file is not in the main bundle.
  static std::shared_ptr<KVTx_VKFFontDiskLoader> fontLoader(Cut cut);
  // The brand face at the size; the system font of the size when it cannot be had.
  static VKCFont fontOfSize(Cut cut, double size);
  // fontOfSize scaled by the platform's metrics of `textStyle`.
  static VKCFont scaledFontWithDefaultSize(Cut cut, double size, const std::string& textStyle);
  static const char* fontName(Cut cut);
};

struct KVTx_OrbanoSansRegular {
  static VKCFont fontOfSize(double size) {
    return KVTx_OrbanoFontLoader::fontOfSize(KVTx_OrbanoFontLoader::Cut::kRegular, size);
  }
};
struct KVTx_OrbanoSansMedium {
  static VKCFont fontOfSize(double size) {
    return KVTx_OrbanoFontLoader::fontOfSize(KVTx_OrbanoFontLoader::Cut::kMedium, size);
  }
};
struct KVTx_OrbanoSansDisplayRegular {
  static VKCFont fontOfSize(double size) {
    return KVTx_OrbanoFontLoader::fontOfSize(KVTx_OrbanoFontLoader::Cut::kDisplayRegular, size);
  }
};

// A font of a scalable descriptor at its default size. A descriptor naming a face that is not
// registered gives the system font of that size rather than the system's nearest family.
VKCFont QNDCBaseFontOfDescriptor(const KVTx_VKCScalableFontDescriptor& descriptor);

// The 2018 type scale: each style's descriptor is made once and shared; textField is body1.
class KVTx_QNDCTypeScale201808 {
 public:
  using Descriptor = std::shared_ptr<const KVTx_VKCScalableFontDescriptor>;
  static Descriptor display1();
  static Descriptor display2();
  static Descriptor display3();
  static Descriptor headline1();
  static Descriptor headline2();
  static Descriptor headline3();
  static Descriptor headline4();
  static Descriptor headline5();
  static Descriptor headline6();
  static Descriptor subhead1();
  static Descriptor subhead2();
  static Descriptor subtitle1();
  static Descriptor subtitle2();
  static Descriptor body1();
  static Descriptor body2();
  static Descriptor button();
  static Descriptor caption();
  static Descriptor overline();
  static Descriptor textField() { return body1(); }
};

// Hands out the type scale's descriptors by name; no state of its own.
class KVTx_QNDCTypographySchemeTypeScaleStyles {
 public:
  using Descriptor = KVTx_QNDCTypeScale201808::Descriptor;
  Descriptor headline1() const { return KVTx_QNDCTypeScale201808::headline1(); }
  Descriptor headline2() const { return KVTx_QNDCTypeScale201808::headline2(); }
  Descriptor headline3() const { return KVTx_QNDCTypeScale201808::headline3(); }
  Descriptor headline4() const { return KVTx_QNDCTypeScale201808::headline4(); }
  Descriptor headline5() const { return KVTx_QNDCTypeScale201808::headline5(); }
  Descriptor headline6() const { return KVTx_QNDCTypeScale201808::headline6(); }
  Descriptor subtitle1() const { return KVTx_QNDCTypeScale201808::subtitle1(); }
  Descriptor subtitle2() const { return KVTx_QNDCTypeScale201808::subtitle2(); }
  Descriptor body1() const { return KVTx_QNDCTypeScale201808::body1(); }
  Descriptor body2() const { return KVTx_QNDCTypeScale201808::body2(); }
  Descriptor caption() const { return KVTx_QNDCTypeScale201808::caption(); }
  Descriptor button() const { return KVTx_QNDCTypeScale201808::button(); }
  Descriptor overline() const { return KVTx_QNDCTypeScale201808::overline(); }
  Descriptor subhead1() const { return KVTx_QNDCTypeScale201808::subhead1(); }
  Descriptor subhead2() const { return KVTx_QNDCTypeScale201808::subhead2(); }
  Descriptor display1() const { return KVTx_QNDCTypeScale201808::display1(); }
  Descriptor display2() const { return KVTx_QNDCTypeScale201808::display2(); }
  Descriptor display3() const { return KVTx_QNDCTypeScale201808::display3(); }
};
