#pragma once

// The kit's shared resources, icons and right-to-left decisions.
//
// - KVTx_TQFResources: one process-wide object (sharedInstance) that finds the kit's two
//   resource bundles, "OrbanoKitCore.bundle" and "OrbanoKitContentViews.bundle", reads their
//   localized strings, and hands out the kit's fixed colours and metrics. The bundles are
//   folders of the base bundle (the main bundle unless a test points elsewhere).
// - KVTx_WDZIcon: the 30 icon types, their resource names, accessibility labels and whether a
//   right-to-left layout mirrors them. Images come from a host-installed loader when there is
//   one, else from the resources object.
// - The right-to-left decision: a process-wide policy (1 by default: follow the application)
//   and the application's layout direction, read once on first need and never again.
//
// Absence travels as "nothing": an id outside a string table, a missing bundle or an unknown
// icon type gives no string, image or name; nothing here throws.
//
// Thread safety: the one-time values are made under once-only guards; the policy, the icon
// loader and the navigation-back flag are plain process-wide values set from the main thread.

#include "platform/coregraphics/geometry.h"
#include "platform/uikit/edge_insets.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::coretext {
class Font;
}  // namespace platform::coretext
namespace platform::foundation {
class Bundle;
}  // namespace platform::foundation
namespace platform::uikit {
class Button;
class Color;
class Image;
class View;
}  // namespace platform::uikit

inline constexpr char kOrbanoKitCoreBundleName[] = "OrbanoKitCore.bundle";
inline constexpr char kOrbanoKitContentViewsBundleName[] = "OrbanoKitContentViews.bundle";

class KVTx_TQFResources {
 public:
  static std::shared_ptr<KVTx_TQFResources> sharedInstance();
  // The bundle holding the kit's resources: the main bundle unless set (tests point it at
  // their fixture folder before the first look-up that needs it).
  static std::shared_ptr<platform::foundation::Bundle> baseBundle();
  static void setBaseBundlePathForTesting(const std::string& path);
  static std::string bundlePathWithName(std::string_view name);

  // Null when there is no such folder.
  std::shared_ptr<platform::foundation::Bundle> bundleWithName(std::string_view name) const;
  // The localized string of `key` in the table named like the bundle without its extension;
  // nothing when the bundle does not exist. A key missing from an existing table reads as the
  // key itself.
  std::optional<std::string> stringForKey(std::string_view key, std::string_view bundleName) const;
  // The colour where the image is opaque, at the screen's scale; without a colour the image
  // itself. Cap insets and orientation are not carried over.
  static std::shared_ptr<platform::uikit::Image>
  tintImage(const std::shared_ptr<platform::uikit::Image>& image,
            const std::shared_ptr<platform::uikit::Color>& color);
  // The image of that name in the named bundle (the base bundle when none is named or it does
  // not exist), else in the main bundle. Null when missing.
  std::shared_ptr<platform::uikit::Image>
  imageFromAssetCatalogWithResourceName(std::string_view name,
                                        std::optional<std::string_view> bundleName) const;
  // Without a bundle name, the asset-catalog lookup; with one, "<bundle>/<name>.png" beside the
  // base bundle's resources. Null when missing.
  std::shared_ptr<platform::uikit::Image>
  imageWithResourceName(std::string_view name,
                        std::optional<std::string_view> bundleName = std::nullopt) const;
  std::shared_ptr<platform::uikit::Image> cellDividerImage() const;
  // Images of "OrbanoKitCore.bundle".
  std::shared_ptr<platform::uikit::Image> coreImageWithResourceName(std::string_view name) const;
  // "checkbox_checked" when the selected bit (4) is set, "checkbox" for the normal state (0),
  // nothing for any other state.
  std::shared_ptr<platform::uikit::Image> checkboxImageForState(unsigned state) const;
  // Stretchable with caps of 4 points.
  std::shared_ptr<platform::uikit::Image> cellBackgroundSelectedDarkImage() const;
  std::shared_ptr<platform::uikit::Image> cellDisclosureAccessoryImage() const;
  std::shared_ptr<platform::uikit::Image> checkmarkImage() const;
  // The core image, stretchable with caps of 5 points.
  std::shared_ptr<platform::uikit::Image> buttonBackgroundImageNamed(std::string_view name) const;
  // "button_blue_highlighted" when the highlighted bit (1) is set, "button_blue" for the normal
  // state, nothing otherwise.
  std::shared_ptr<platform::uikit::Image> blueButtonBackgroundImageForState(unsigned state) const;
  // An image per control state, such as checkboxImageForState.
  using ImageForState =
      std::shared_ptr<platform::uikit::Image> (KVTx_TQFResources::*)(unsigned state) const;
  // Sets the button's image (background image) for the states normal, highlighted, disabled,
  // selected and selected-highlighted, in that order, to what `selector` gives for each; a state
  // given nothing falls back to the normal state's.
  void applyImageSelector(ImageForState selector, platform::uikit::Button& button) const;
  void applyBackgroundImageSelector(ImageForState selector, platform::uikit::Button& button) const;
  // Images of "OrbanoKitContentViews.bundle".
  std::shared_ptr<platform::uikit::Image>
  contentViewsImageWithResourceName(std::string_view name) const;
  std::shared_ptr<platform::uikit::Image> contentViewsErrorImage() const;
  // A 1-point-wide image of the highlight colour, cached by the height truncated to whole
  // points. Null for a height that is not positive and finite or too tall to draw.
  std::shared_ptr<platform::uikit::Image> highlightedBackgroundForHeight(double height) const;

  // Nothing for an id outside 0-31 (the -1 of an unknown icon type included).
  std::optional<std::string> coreStringForID(int32_t id) const;
  std::optional<std::string> accessibilityNavigateBackString() const { return coreStringForID(0); }
  // Nothing for an id outside 0-5.
  std::optional<std::string> contentViewsStringForId(int32_t id) const;
  std::optional<std::string> contentViewsCheckBoxDeselectAccessibilityHint() const;
  std::optional<std::string> contentViewsDefaultErrorString() const;
  std::optional<std::string> contentViewsCheckBoxSelectAccessibilityHint() const;
  std::optional<std::string> contentViewsNoNetworkString() const;
  std::optional<std::string> contentViewsNoServerButtonString() const;
  std::optional<std::string> contentViewsTryAgainButtonString() const;

  std::shared_ptr<platform::uikit::Color> backgroundColor() const;
  std::shared_ptr<platform::uikit::Color> darkTextColor() const;
  std::shared_ptr<platform::uikit::Color> mediumTextColor() const;
  std::shared_ptr<platform::uikit::Color> lightTextColor() const;
  std::shared_ptr<platform::uikit::Color> actionColor() const;
  std::shared_ptr<platform::uikit::Color> colorForHighlightState() const;
  std::shared_ptr<platform::uikit::Color> disabledOverlayBackgroundColor() const;
  // Two drawing colours each.
  std::vector<std::shared_ptr<platform::uikit::Color>> gradientColorsForHighlight() const;
  std::vector<std::shared_ptr<platform::uikit::Color>> gradientColorsForDarkHighlight() const;

  // The face registered under `name` at `size` points; the system font of that size when no
  // such face is registered (the named faces below ship with no bundle here).
  std::shared_ptr<const platform::coretext::Font> fontWithName(std::string_view name,
                                                               double size) const;
  std::shared_ptr<const platform::coretext::Font> textFontWithSize(double size) const;
  std::shared_ptr<const platform::coretext::Font> lightTextFontWithSize(double size) const;
  std::shared_ptr<const platform::coretext::Font> mediumTextFontWithSize(double size) const;
  std::shared_ptr<const platform::coretext::Font> boldTextFontWithSize(double size) const;
  // The card fonts come from the design system's font loader, a layer above this one:
  // cardTextFont and cardDetailTextFont in ui/kits/content/card_fonts.h.
  double minimumCardHeaderFontSize() const { return 14; }
  // 24 on every side on a pad (the idiom is read once), 16 elsewhere.
  platform::uikit::EdgeInsets cardContentPadding() const;
};

using WDZIconType = int64_t;
inline constexpr WDZIconType WDZIconTypeAdd = 0;
inline constexpr WDZIconType WDZIconTypeArrowBack = 1;
inline constexpr WDZIconType WDZIconTypeArrowForward = 2;
inline constexpr WDZIconType WDZIconTypeVolumeDown = 3;
inline constexpr WDZIconType WDZIconTypeVolumeMute = 4;
inline constexpr WDZIconType WDZIconTypeVolumeOff = 5;
inline constexpr WDZIconType WDZIconTypeVolumeUp = 6;
inline constexpr WDZIconType WDZIconTypeCancel = 7;
inline constexpr WDZIconType WDZIconTypeCheck = 8;
inline constexpr WDZIconType WDZIconTypeChevronLeft = 9;
inline constexpr WDZIconType WDZIconTypeChevronRight = 10;
inline constexpr WDZIconType WDZIconTypeClear = 11;
inline constexpr WDZIconType WDZIconTypeClose = 12;
inline constexpr WDZIconType WDZIconTypeCreate = 13;
inline constexpr WDZIconType WDZIconTypeDelete = 14;
inline constexpr WDZIconType WDZIconTypeEmail = 15;
inline constexpr WDZIconType WDZIconTypeHelp = 16;
inline constexpr WDZIconType WDZIconTypeInfo = 17;
inline constexpr WDZIconType WDZIconTypeKeyboard = 18;
inline constexpr WDZIconType WDZIconTypeMenu = 19;
inline constexpr WDZIconType WDZIconTypeMoreHoriz = 20;
inline constexpr WDZIconType WDZIconTypeMoreVert = 21;
inline constexpr WDZIconType WDZIconTypePerson = 22;
inline constexpr WDZIconType WDZIconTypeRefresh = 23;
inline constexpr WDZIconType WDZIconTypeReply = 24;
inline constexpr WDZIconType WDZIconTypeReplyAll = 25;
inline constexpr WDZIconType WDZIconTypeSearch = 26;
inline constexpr WDZIconType WDZIconTypeSettings = 27;
inline constexpr WDZIconType WDZIconTypeStar = 28;
inline constexpr WDZIconType WDZIconTypeTextSMS = 29;
inline constexpr WDZIconType kWDZIconTypeCount = 30;

// Answers an image for a resource name, or null.
class WDZResourceLoader {
 public:
  virtual ~WDZResourceLoader() = default;
  virtual std::shared_ptr<platform::uikit::Image> imageWithName(std::string_view name) = 0;
};

class KVTx_WDZIcon {
 public:
  static void setResourceLoader(std::shared_ptr<WDZResourceLoader> loader);
  static std::shared_ptr<WDZResourceLoader> resourceLoader();

  // "ic_add" ...; nothing outside 0-29.
  static std::optional<std::string> identifierForType(WDZIconType type);
  // type + 1 for 0-29, -1 otherwise.
  static int32_t localizedStringIDForType(WDZIconType type);
  // Nothing for a type outside 0-29.
  static std::optional<std::string> accessibilityLabelForType(WDZIconType type);
  // "tqf_" + identifier, the arrows with "_ios" while the new navigation-back icon is used.
  static std::optional<std::string> fileNameForType(WDZIconType type);
  static bool shouldMirrorIconOfType(WDZIconType type);
  // The colour replaces every drawn pixel, keeping its coverage, at the image's own scale and
  // orientation; cap insets are kept. Null without an image; the image itself without a colour.
  static std::shared_ptr<platform::uikit::Image>
  tintImage(const std::shared_ptr<platform::uikit::Image>& image,
            const std::shared_ptr<platform::uikit::Color>& color);
  // From the installed loader when there is one (the bundles are then never consulted).
  static std::shared_ptr<platform::uikit::Image>
  imageWithName(std::string_view name,
                const std::shared_ptr<platform::uikit::Color>& color = nullptr);
  static std::shared_ptr<platform::uikit::Image> imageWithType(WDZIconType type);
  // Tinted when a colour is given; a directional icon is mirrored when asked for and the kit
  // lays out right to left.
  static std::shared_ptr<platform::uikit::Image>
  imageWithType(WDZIconType type, const std::shared_ptr<platform::uikit::Color>& color,
                bool mirrorForRTL);
  // The icon as a template image (its coverage in the showing view's tint); a directional icon
  // in a right-to-left layout comes drawn mirrored (which replaces the mirrored orientation).
  static std::shared_ptr<platform::uikit::Image> templateImageWithType(WDZIconType type);
  static std::shared_ptr<platform::uikit::Image> templateImageWithName(std::string_view name);
};

void WDZIconUseNewNavigationBackIcon(bool use);

// The right-to-left policy: 0 never lays out right to left, any other value follows the
// application.
void TQFSetRTLLayoutPolicy(int64_t policy);
int64_t TQFGetRTLLayoutPolicy();
bool KVTx_TQFShouldLayoutForRTL();
// Tests reset the remembered application direction to read it again.
void KVTx_TQFResetRememberedLayoutDirectionForTesting();
platform::coregraphics::Rect
KVTx_TQFRelayoutFrameForRTLWithinContainerBounds(const platform::coregraphics::Rect& container,
                                                 const platform::coregraphics::Rect& frame);
// A view of the kit that adds a condition of its own to the right-to-left decision (the text
// content view also asks for its own setting). Views are kit views by also deriving from this.
class KVTx_TQFRightToLeftLayoutView {
 public:
  virtual ~KVTx_TQFRightToLeftLayoutView() = default;
  // KVTx_TQFShouldLayoutForRTL unless the view adds its condition.
  virtual bool KVTx_tqf_shouldRelayoutSubviewsForRTL() const;
};
// The view's own answer when it is such a view, else KVTx_TQFShouldLayoutForRTL.
bool KVTx_tqf_shouldRelayoutSubviewsForRTL(const platform::uikit::View& view);
// Mirrors every direct subview's frame within the view's bounds, in subview order, when the
// view lays out right to left; left-aligned labels among them become right-aligned.
void KVTx_tqf_relayoutSubviewsForRTL(platform::uikit::View& view);
// A label aligned left becomes aligned right; any other view or alignment is left alone.
void KVTx_TQFAlignTextForRTLInView(platform::uikit::View& view);

// The image's own right-to-left variant when it offers one (none here does), else the same
// pixels and scale shown mirrored (the up-mirrored orientation). Null stays null.
std::shared_ptr<platform::uikit::Image>
KVTx_TQFFlippedImageForRTL(const std::shared_ptr<platform::uikit::Image>& image);
// The variant when offered, else the pixels (upright, whatever the orientation) drawn mirrored
// left to right at the screen's scale; cap insets are kept. Null stays null.
std::shared_ptr<platform::uikit::Image>
TQFFlippedTemplateImageForRTL(const std::shared_ptr<platform::uikit::Image>& image);
// Whether the image flips by itself in right-to-left layouts; false for null.
bool TQFFlipsForRightToLeftLayoutDirection(const platform::uikit::Image* image);
// Whether the view's semantic content attribute lays it out right to left (the policy aside).
bool TQFShouldLayoutForRTLForView(const platform::uikit::View& view);
// Mirrors the view horizontally through its layer's transform when the view lays out right to
// left.
void KVTx_tqf_flipViewForRTL(platform::uikit::View& view);
