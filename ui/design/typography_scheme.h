#pragma once

// Typography schemes: the thirteen fonts, one per text style, that a component takes its text
// fonts from. Built-in defaults are system fonts of fixed size, or the same fonts carrying the
// font scaler's curves so they can follow the content size category.
//
// Thread safety: a scheme is a mutable value of its owner; the scalable defaults read the main
// screen's category (main thread).

#include "ui/design/scalable_font.h"

#include <cstdint>
#include <memory>

enum VKCTypographySchemeDefaults : int64_t {
  VKCTypographySchemeDefaultsFixed = 0,
  VKCTypographySchemeDefaultsScalable = 1,
};

class KVTx_VKCTypographyScheming {
 public:
  virtual ~KVTx_VKCTypographyScheming() = default;
  virtual VKCFont headline1() const = 0;
  virtual VKCFont headline2() const = 0;
  virtual VKCFont headline3() const = 0;
  virtual VKCFont headline4() const = 0;
  virtual VKCFont headline5() const = 0;
  virtual VKCFont headline6() const = 0;
  virtual VKCFont subtitle1() const = 0;
  virtual VKCFont subtitle2() const = 0;
  virtual VKCFont body1() const = 0;
  virtual VKCFont body2() const = 0;
  virtual VKCFont caption() const = 0;
  virtual VKCFont button() const = 0;
  virtual VKCFont overline() const = 0;
  virtual bool useCurrentContentSizeCategoryWhenApplied() const = 0;
};

class KVTx_VKCTypographyScheme : public KVTx_VKCTypographyScheming {
 public:
  // The scalable defaults.
  static std::shared_ptr<KVTx_VKCTypographyScheme> init();
  // Another value leaves every font absent.
  static std::shared_ptr<KVTx_VKCTypographyScheme> initWithDefaults(int64_t defaults);

#define KVT_VKC_TYPOGRAPHY_FONT(name, setter)                                                      \
  VKCFont name() const override { return name##_; }                                                \
  void setter(VKCFont font) { name##_ = std::move(font); }
  KVT_VKC_TYPOGRAPHY_FONT(headline1, setHeadline1)
  KVT_VKC_TYPOGRAPHY_FONT(headline2, setHeadline2)
  KVT_VKC_TYPOGRAPHY_FONT(headline3, setHeadline3)
  KVT_VKC_TYPOGRAPHY_FONT(headline4, setHeadline4)
  KVT_VKC_TYPOGRAPHY_FONT(headline5, setHeadline5)
  KVT_VKC_TYPOGRAPHY_FONT(headline6, setHeadline6)
  KVT_VKC_TYPOGRAPHY_FONT(subtitle1, setSubtitle1)
  KVT_VKC_TYPOGRAPHY_FONT(subtitle2, setSubtitle2)
  KVT_VKC_TYPOGRAPHY_FONT(body1, setBody1)
  KVT_VKC_TYPOGRAPHY_FONT(body2, setBody2)
  KVT_VKC_TYPOGRAPHY_FONT(caption, setCaption)
  KVT_VKC_TYPOGRAPHY_FONT(button, setButton)
  KVT_VKC_TYPOGRAPHY_FONT(overline, setOverline)
#undef KVT_VKC_TYPOGRAPHY_FONT

  bool useCurrentContentSizeCategoryWhenApplied() const override { return useCurrent_; }
  void setUseCurrentContentSizeCategoryWhenApplied(bool use) { useCurrent_ = use; }

  // A scheme of this class (never a subclass) with the same fonts and flag.
  std::shared_ptr<KVTx_VKCTypographyScheme> copy() const;

 private:
  VKCFont headline1_, headline2_, headline3_, headline4_, headline5_, headline6_, subtitle1_,
      subtitle2_, body1_, body2_, caption_, button_, overline_;
  bool useCurrent_ = false;
};
