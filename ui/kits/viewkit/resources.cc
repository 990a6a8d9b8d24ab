/*
 * Finds strings, images, fonts and colours in resource bundles, and turns icon types into tinted
 * images that are mirrored for right-to-left layout. Lookups start at a base bundle, which is the
 * main bundle unless a test path is set. An icon type is an index that leads to an identifier, a
 * file name and a label; its image comes from the installed loader, or from the shared resources
 * when there is none. Process-wide state sits behind mutexes or in atomics. The application's
 * layout direction is read once and remembered, so icons and relayout keep agreeing with each
 * other.
 */
#include "ui/kits/viewkit/resources.h"

#include "platform/coregraphics/bitmap_context.h"
#include "platform/coretext/font.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/application.h"
#include "platform/uikit/button.h"
#include "platform/uikit/color.h"
#include "platform/uikit/device.h"
#include "platform/uikit/graphics_image_context.h"
#include "platform/uikit/image.h"
#include "platform/uikit/label.h"
#include "platform/uikit/view.h"
#include "ui/kits/viewkit/base_resources.h"

#include <array>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace {

using platform::foundation::Bundle;
using platform::uikit::Color;

// The position is the string ID, so the order is part of the contract. Entry t + 1 is the label of
// icon type t; the first and last entries belong to no icon type.
constexpr std::array<const char*, 32> kOrbanoKitCoreStringTable = {
    "OrbanoKitCoreAccessibilityNavigateBack",
    "OrbanoKitCoreAddButton",
    "OrbanoKitCoreArrowBackButton",
    "OrbanoKitCoreArrowForwardButton",
    "OrbanoKitCoreVolumeDownButton",
    "OrbanoKitCoreVolumeMuteButton",
    "OrbanoKitCoreVolumeOffButton",
    "OrbanoKitCoreVolumeUpButton",
    "OrbanoKitCoreCancelButton",
    "OrbanoKitCoreCheckButton",
    "OrbanoKitCoreChevronLeftButton",
    "OrbanoKitCoreChevronRightButton",
    "OrbanoKitCoreClearButton",
    "OrbanoKitCoreCloseButton",
    "OrbanoKitCoreCreateButton",
    "OrbanoKitCoreDeleteButton",
    "OrbanoKitCoreEmailButton",
    "OrbanoKitCoreHelpButton",
    "OrbanoKitCoreInfoButton",
    "OrbanoKitCoreKeyboardButton",
    "OrbanoKitCoreMenuButton",
    "OrbanoKitCoreMoreHorizButton",
    "OrbanoKitCoreMoreVertButton",
    "OrbanoKitCorePersonButton",
    "OrbanoKitCoreRefreshButton",
    "OrbanoKitCoreReplyButton",
    "OrbanoKitCoreReplyAllButton",
    "OrbanoKitCoreSearchButton",
    "OrbanoKitCoreSettingsButton",
    "OrbanoKitCoreStarButton",
    "OrbanoKitCoreTextSMSButton",
    "OrbanoKitCoreTextFieldCharacterCountAndLimit",
};

// The contentViews accessors below name these entries by position, 0 to 5, so reordering the table
// changes the text they return.
constexpr std::array<const char*, 6> kOrbanoKitContentViewsStringTable = {
    "CheckBoxDeselectAccessibilityHint",
    "DefaultErrorTitle",
    "CheckBoxSelectAccessibilityHint",
    "NoNetworkAlertTitle",
    "NoServerAlertTitle",
    "TryAgainButton",
};

// Indexed by icon type and kept in step with the core string table, one entry behind it: ic_add is
// 0 here and its label is 1 there. A new icon has to go into both tables at matching places.
constexpr std::array<const char*, kWDZIconTypeCount> kIconIdentifiers = {
    "ic_add",           "ic_arrow_back", "ic_arrow_forward", "ic_volume_down", "ic_volume_mute",
    "ic_volume_off",    "ic_volume_up",  "ic_cancel",        "ic_check",       "ic_chevron_left",
    "ic_chevron_right", "ic_clear",      "ic_close",         "ic_create",      "ic_delete",
    "ic_email",         "ic_help",       "ic_info",          "ic_keyboard",    "ic_menu",
    "ic_more_horiz",    "ic_more_vert",  "ic_person",        "ic_refresh",     "ic_reply",
    "ic_reply_all",     "ic_search",     "ic_settings",      "ic_star",        "ic_textsms",
};

// The icons with a direction: a right-to-left layout flips them.
constexpr std::array<WDZIconType, 12> kMirroredIconTypes = {1, 2, 9,  10, 3,  4,
                                                            5, 6, 23, 24, 25, 29};

std::mutex g_base_bundle_mutex;
std::string g_base_bundle_path;  // empty: the main bundle

// Grey n/255 as a single-precision fraction widened to double.
std::shared_ptr<Color> Grey(int n) {
  const double v = static_cast<float>(n) / 255.0f;
  return Color::colorWithRed(v, v, v, 1);
}

// Divides in double, so its components differ from Grey's beyond single precision. Swapping one
// helper for the other changes the exact colour values, though hardly what is seen.
std::shared_ptr<Color> GreyDouble(int n) {
  const double v = n / 255.0;
  return Color::colorWithRed(v, v, v, 1);
}

// Cuts at the last dot: "Name.bundle" gives "Name" and "a.b.bundle" gives "a.b". A name without a
// dot is used whole.
std::string TableName(std::string_view bundle_name) {
  const size_t dot = bundle_name.rfind('.');
  return std::string(dot == std::string_view::npos ? bundle_name : bundle_name.substr(0, dot));
}

}  // namespace

// The function-local static is built on first use, and the language makes that happen once even
// when several threads arrive together.
std::shared_ptr<KVTx_TQFResources> KVTx_TQFResources::sharedInstance() {
  static const auto instance = std::make_shared<KVTx_TQFResources>();
  return instance;
}

// An empty path goes back to the main bundle. The setting is process-wide, so a test that sets a
// path has to clear it again.
void KVTx_TQFResources::setBaseBundlePathForTesting(const std::string& path) {
  std::lock_guard lock(g_base_bundle_mutex);
  g_base_bundle_path = path;
}

std::shared_ptr<Bundle> KVTx_TQFResources::baseBundle() {
  // The path is copied under the lock and the bundle opened after it is released, so a slow open
  // does not hold up other threads.
  std::string path;
  {
    std::lock_guard lock(g_base_bundle_mutex);
    path = g_base_bundle_path;
  }
  return path.empty() ? Bundle::mainBundle() : Bundle::bundleWithPath(path);
}

// Joins the path without checking that anything exists there. The name may itself hold a slash, as
// when imageWithResourceName passes a bundle and a file inside it. A base path that does not open
// as a bundle falls back to the main one.
std::string KVTx_TQFResources::bundlePathWithName(std::string_view name) {
  std::shared_ptr<Bundle> base = baseBundle();
  if (base == nullptr) base = Bundle::mainBundle();
  return (base->bundlePath() / std::string(name)).string();
}

// Tries the base bundle first and then the main one, so a test base that lacks a bundle still
// finds the application's copy. Null means that neither place has it.
std::shared_ptr<Bundle> KVTx_TQFResources::bundleWithName(std::string_view name) const {
  if (auto bundle = Bundle::bundleWithPath(bundlePathWithName(name))) return bundle;
  return Bundle::bundleWithPath(Bundle::mainBundle()->bundlePath() / std::string(name));
}

// The string table is named after the bundle without its extension. A bundle that is not found
// gives nullopt, so callers can tell that apart from a lookup that ran.
std::optional<std::string> KVTx_TQFResources::stringForKey(std::string_view key,
                                                           std::string_view bundleName) const {
  std::shared_ptr<Bundle> bundle = bundleWithName(bundleName);
  if (bundle == nullptr) return std::nullopt;
  return bundle->localizedStringForKey(key, {}, TableName(bundleName));
}

// An ID outside the table gives nullopt; this also takes in the -1 that localizedStringIDForType
// returns for an unknown icon.
std::optional<std::string> KVTx_TQFResources::coreStringForID(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= kOrbanoKitCoreStringTable.size()) return std::nullopt;
  return stringForKey(kOrbanoKitCoreStringTable[id], kOrbanoKitCoreBundleName);
}

std::optional<std::string> KVTx_TQFResources::contentViewsStringForId(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= kOrbanoKitContentViewsStringTable.size()) {
    return std::nullopt;
  }
  return stringForKey(kOrbanoKitContentViewsStringTable[id], kOrbanoKitContentViewsBundleName);
}

std::optional<std::string>
KVTx_TQFResources::contentViewsCheckBoxDeselectAccessibilityHint() const {
  return contentViewsStringForId(0);
}
std::optional<std::string> KVTx_TQFResources::contentViewsDefaultErrorString() const {
  return contentViewsStringForId(1);
}
std::optional<std::string> KVTx_TQFResources::contentViewsCheckBoxSelectAccessibilityHint() const {
  return contentViewsStringForId(2);
}
std::optional<std::string> KVTx_TQFResources::contentViewsNoNetworkString() const {
  return contentViewsStringForId(3);
}
// Yields the NoServerAlertTitle entry, the one at position 4.
std::optional<std::string> KVTx_TQFResources::contentViewsNoServerButtonString() const {
  return contentViewsStringForId(4);
}
std::optional<std::string> KVTx_TQFResources::contentViewsTryAgainButtonString() const {
  return contentViewsStringForId(5);
}

std::shared_ptr<Color> KVTx_TQFResources::backgroundColor() const {
  return Grey(238);
}
std::shared_ptr<Color> KVTx_TQFResources::darkTextColor() const {
  return Grey(33);
}
std::shared_ptr<Color> KVTx_TQFResources::mediumTextColor() const {
  return Grey(85);
}
std::shared_ptr<Color> KVTx_TQFResources::lightTextColor() const {
  return Grey(153);
}
// Divides in single precision like Grey, so the components carry the same rounding as the grey
// palette.
std::shared_ptr<Color> KVTx_TQFResources::actionColor() const {
  return Color::colorWithRed(static_cast<float>(76) / 255.0f, static_cast<float>(144) / 255.0f,
                             static_cast<float>(249) / 255.0f, 1);
}
std::shared_ptr<Color> KVTx_TQFResources::colorForHighlightState() const {
  return GreyDouble(224);
}
std::shared_ptr<Color> KVTx_TQFResources::disabledOverlayBackgroundColor() const {
  return Color::colorWithWhite(1.0, 0.5);
}
// Both stops are equal, so the gradient shows as a flat fill in the same grey as
// colorForHighlightState.
std::vector<std::shared_ptr<Color>> KVTx_TQFResources::gradientColorsForHighlight() const {
  return {GreyDouble(224), GreyDouble(224)};
}
std::vector<std::shared_ptr<Color>> KVTx_TQFResources::gradientColorsForDarkHighlight() const {
  return {Grey(85), Grey(34)};
}

// A null image or colour returns the image as passed, while a failure to draw returns null, so a
// null result for a real image means that the tint failed. Cap insets are not put back, unlike in
// BlendImageWithColor.
std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::tintImage(const std::shared_ptr<platform::uikit::Image>& image,
                             const std::shared_ptr<Color>& color) {
  if (color == nullptr || image == nullptr) return image;
  auto context = platform::uikit::GraphicsImageContext::begin(image->size(), false, 0);
  auto fill = color->CGColor();
  if (context == nullptr || fill == nullptr || image->CGImage() == nullptr) return nullptr;
  const platform::coregraphics::Rect rect{{0, 0}, image->size()};
  // The fill has to come first: destination-in keeps what is already in the context, scaled by the
  // alpha of what is drawn next.
  context->context().fillRect(rect, *fill);
  // Keeps the colour only where the image is opaque, in the image's alpha.
  context->context().setBlendMode(platform::coregraphics::BlendMode::kDestinationIn);
  context->context().drawImageInRect(rect, *image->CGImage());
  return context->imageFromCurrentImageContext();
}

// Falls back twice: a bundle that is missing or not named gives way to the base bundle, and an
// image not found there is looked up in the main bundle.
std::shared_ptr<platform::uikit::Image> KVTx_TQFResources::imageFromAssetCatalogWithResourceName(
    std::string_view name, std::optional<std::string_view> bundleName) const {
  std::shared_ptr<Bundle> bundle = bundleName ? bundleWithName(*bundleName) : nullptr;
  if (bundle == nullptr) bundle = baseBundle();
  if (auto image = platform::uikit::Image::imageNamed(name, bundle)) return image;
  return platform::uikit::Image::imageNamed(name, Bundle::mainBundle());
}

// The two modes differ in reach. Without a bundle name the asset lookup and its fallbacks apply;
// with one, a single file is tried, such as "Name.bundle/checkmark.png" under the base bundle, and
// the main bundle is not searched.
std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::imageWithResourceName(std::string_view name,
                                         std::optional<std::string_view> bundleName) const {
  if (!bundleName) return imageFromAssetCatalogWithResourceName(name, std::nullopt);
  const std::string relative = std::string(*bundleName) + "/" + std::string(name) + ".png";
  // Passing an error code keeps is_regular_file from throwing; a path that cannot be examined then
  // counts as not a file and gives null.
  std::error_code error;
  const std::filesystem::path path = bundlePathWithName(relative);
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  return platform::uikit::Image::imageWithContentsOfFile(path);
}

std::shared_ptr<platform::uikit::Image> KVTx_TQFResources::cellDividerImage() const {
  return imageWithResourceName("cell_divider", kOrbanoKitCoreBundleName);
}

std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::coreImageWithResourceName(std::string_view name) const {
  return imageWithResourceName(name, kOrbanoKitCoreBundleName);
}

// Bit 4 decides, whatever else is set: of the states that applyImageSelector passes, 4 and 5 give
// the checked image, 0 the plain one, and 1 and 2 give null.
std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::checkboxImageForState(unsigned state) const {
  if ((state & 4) != 0) return coreImageWithResourceName("checkbox_checked");
  if (state == 0) return coreImageWithResourceName("checkbox");
  return nullptr;
}

namespace {
// Keeps a border of `cap` points unstretched on all four sides, so corners hold their shape while
// the middle grows. A missing image passes through as null.
std::shared_ptr<platform::uikit::Image> Stretchable(std::shared_ptr<platform::uikit::Image> image,
                                                    double cap) {
  if (image == nullptr) return nullptr;
  return image->resizableImageWithCapInsets({cap, cap, cap, cap});
}
}  // namespace

std::shared_ptr<platform::uikit::Image> KVTx_TQFResources::cellBackgroundSelectedDarkImage() const {
  return Stretchable(coreImageWithResourceName("cell_background_selected_dark"), 4);
}

std::shared_ptr<platform::uikit::Image> KVTx_TQFResources::cellDisclosureAccessoryImage() const {
  return coreImageWithResourceName("cell_disclosure_accessory");
}

std::shared_ptr<platform::uikit::Image> KVTx_TQFResources::checkmarkImage() const {
  return coreImageWithResourceName("checkmark");
}

std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::buttonBackgroundImageNamed(std::string_view name) const {
  return Stretchable(coreImageWithResourceName(name), 5);
}

// Bit 1 wins over the others, so states 1 and 5 give the highlighted image, 0 the normal one, and
// 2 and 4 give null.
std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::blueButtonBackgroundImageForState(unsigned state) const {
  if ((state & 1) != 0) return buttonBackgroundImageNamed("button_blue_highlighted");
  if (state == 0) return buttonBackgroundImageNamed("button_blue");
  return nullptr;
}

namespace {
constexpr unsigned kSelectorStates[] = {0, 1, 2, 4, 5};
}  // namespace

// Calls the given member function once per listed state and hands the result to the button under
// that same state. Null results are passed on too, so a selector need not have an image for every
// state.
void KVTx_TQFResources::applyImageSelector(ImageForState selector,
                                           platform::uikit::Button& button) const {
  for (const unsigned state : kSelectorStates) button.setImage((this->*selector)(state), state);
}

void KVTx_TQFResources::applyBackgroundImageSelector(ImageForState selector,
                                                     platform::uikit::Button& button) const {
  for (const unsigned state : kSelectorStates) {
    button.setBackgroundImage((this->*selector)(state), state);
  }
}

std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::contentViewsImageWithResourceName(std::string_view name) const {
  return imageWithResourceName(name, kOrbanoKitContentViewsBundleName);
}

std::shared_ptr<platform::uikit::Image> KVTx_TQFResources::contentViewsErrorImage() const {
  return contentViewsImageWithResourceName("ic_report_problem_red");
}

// One point of width is enough because the fill does not vary across; the image is meant to be
// widened by whoever draws it. It is shared through the cache, so treat it as read-only.
std::shared_ptr<platform::uikit::Image>
KVTx_TQFResources::highlightedBackgroundForHeight(double height) const {
  const double scale = platform::uikit::Screen::mainScreen().scale();
  // Checked before the key is made: the truncation below needs a representable height.
  if (!(height > 0) || !std::isfinite(height) ||
      height * scale > platform::uikit::GraphicsImageContext::kMaxSide) {
    return nullptr;
  }
  char key[96];
  std::snprintf(key, sizeof(key), "highlightedBackgroundForHeight:%ld", static_cast<long>(height));
  return KVTx_ZJCSSharedResources().cachedImageWithKey(key, [this, height] {
    auto context = platform::uikit::GraphicsImageContext::begin({1, height}, false, 0);
    auto fill = colorForHighlightState()->CGColor();
    // The null is spelled with its full type because a lambda's deduced return type must be the
    // same at each return.
    if (context == nullptr || fill == nullptr) return std::shared_ptr<platform::uikit::Image>();
    context->context().fillRect({{0, 0}, {1, height}}, *fill);
    return context->imageFromCurrentImageContext();
  });
}

// A name that is not registered yields the system font at the same size. The light, medium and
// bold variants share that fallback, so without their named fonts they no longer differ in weight.
std::shared_ptr<const platform::coretext::Font>
KVTx_TQFResources::fontWithName(std::string_view name, double size) const {
  if (auto font = platform::coretext::Font::createWithRegisteredName(name, size)) return font;
  return platform::coretext::Font::createWithDescriptor(
      platform::coretext::FontDescriptor::systemFont(), size);
}

std::shared_ptr<const platform::coretext::Font>
KVTx_TQFResources::textFontWithSize(double size) const {
  return fontWithName("HelveticaNeue", size);
}

std::shared_ptr<const platform::coretext::Font>
KVTx_TQFResources::lightTextFontWithSize(double size) const {
  return fontWithName("HelveticaNeue-Light", size);
}

std::shared_ptr<const platform::coretext::Font>
KVTx_TQFResources::mediumTextFontWithSize(double size) const {
  return fontWithName("HelveticaNeue-Medium", size);
}

std::shared_ptr<const platform::coretext::Font>
KVTx_TQFResources::boldTextFontWithSize(double size) const {
  return fontWithName("HelveticaNeue-Bold", size);
}

platform::uikit::EdgeInsets KVTx_TQFResources::cardContentPadding() const {
  // Read on the first call and kept for the life of the process, as the device idiom does not
  // change. The padding is 24 on a pad and 16 elsewhere, the same on all four sides.
  static const bool pad = platform::uikit::Device::currentDevice().userInterfaceIdiom() ==
                          platform::uikit::UserInterfaceIdiom::kPad;
  const double p = pad ? 24 : 16;
  return {p, p, p, p};
}

// Icons.

namespace {
std::mutex g_icon_mutex;
std::shared_ptr<WDZResourceLoader> g_icon_loader;
std::atomic<bool> g_use_new_navigation_back_icon{true};
// Zero turns right-to-left layout off in KVTx_TQFShouldLayoutForRTL; other values leave the choice
// to the application's direction.
std::atomic<int64_t> g_rtl_policy{1};
// -1: not read yet; 0 or 1: the application's direction as first read.
std::atomic<int> g_application_rtl{-1};
}  // namespace

// Passing null removes the loader, after which imageWithName goes back to the shared resources.
void KVTx_WDZIcon::setResourceLoader(std::shared_ptr<WDZResourceLoader> loader) {
  std::lock_guard lock(g_icon_mutex);
  g_icon_loader = std::move(loader);
}

// The returned pointer shares ownership, so the loader stays alive for the caller even if another
// thread installs a different one after the lock is released.
std::shared_ptr<WDZResourceLoader> KVTx_WDZIcon::resourceLoader() {
  std::lock_guard lock(g_icon_mutex);
  return g_icon_loader;
}

void WDZIconUseNewNavigationBackIcon(bool use) {
  g_use_new_navigation_back_icon = use;
}

std::optional<std::string> KVTx_WDZIcon::identifierForType(WDZIconType type) {
  // Unsigned, so negative types fall outside too.
  if (static_cast<uint64_t>(type) >= kIconIdentifiers.size()) return std::nullopt;
  return kIconIdentifiers[type];
}

// The label sits one place further on because string 0 belongs to no icon: type 7, ic_cancel,
// gives 8, the cancel button's text. An unknown type gives -1, which coreStringForID answers with
// nullopt.
int32_t KVTx_WDZIcon::localizedStringIDForType(WDZIconType type) {
  return identifierForType(type).has_value() ? static_cast<int32_t>(type + 1) : -1;
}

std::optional<std::string> KVTx_WDZIcon::accessibilityLabelForType(WDZIconType type) {
  return KVTx_TQFResources::sharedInstance()->coreStringForID(localizedStringIDForType(type));
}

// Type 0 becomes "tqf_ic_add". The two arrows, types 1 and 2, take an extra "_ios" while the new
// back icon is on, giving "tqf_ic_arrow_back_ios"; the switch is read on each call, so a change
// affects the next lookup.
std::optional<std::string> KVTx_WDZIcon::fileNameForType(WDZIconType type) {
  std::optional<std::string> identifier = identifierForType(type);
  if (!identifier.has_value()) return std::nullopt;
  if ((type == 1 || type == 2) && g_use_new_navigation_back_icon) *identifier += "_ios";
  return "tqf_" + *identifier;
}

// True just when the layout runs right to left and the type is in the directional list; symmetric
// icons stay as they are.
bool KVTx_WDZIcon::shouldMirrorIconOfType(WDZIconType type) {
  if (!KVTx_TQFShouldLayoutForRTL()) return false;
  for (WDZIconType mirrored : kMirroredIconTypes) {
    if (mirrored == type) return true;
  }
  return false;
}

namespace {

// The colour replaces every drawn pixel and keeps its coverage; the image's scale, orientation
// and cap insets are kept.
std::shared_ptr<platform::uikit::Image>
BlendImageWithColor(const std::shared_ptr<platform::uikit::Image>& image,
                    const std::shared_ptr<Color>& color) {
  if (image == nullptr || color == nullptr) return image;
  auto context = platform::uikit::GraphicsImageContext::begin(image->size(), false, image->scale());
  auto fill = color->CGColor();
  if (context == nullptr || fill == nullptr || image->CGImage() == nullptr) return nullptr;
  platform::coregraphics::BitmapContext& cg = context->context();
  cg.setShouldAntialias(true);
  cg.setInterpolationQuality(platform::coregraphics::InterpolationQuality::kHigh);
  const platform::coregraphics::Rect rect{{0, 0}, image->size()};
  // The image goes in before the fill because source-in scales the fill by the alpha already in
  // the context. This is the reverse of the order in KVTx_TQFResources::tintImage and gives the
  // same kind of result.
  cg.drawImageInRect(rect, *image->CGImage());
  // The colour replaces every drawn pixel and keeps its coverage.
  cg.setBlendMode(platform::coregraphics::BlendMode::kSourceIn);
  cg.fillRect(rect, *fill);
  auto tinted = platform::uikit::Image::imageWithCGImage(cg.createImage(), image->scale(),
                                                         image->imageOrientation());
  // An image built from raw pixels has no cap insets, so they are applied again; without them a
  // stretchable background would scale as a whole and distort its corners.
  if (tinted != nullptr && image->capInsets() != platform::uikit::kEdgeInsetsZero) {
    tinted = tinted->resizableImageWithCapInsets(image->capInsets());
  }
  return tinted;
}

}  // namespace

std::shared_ptr<platform::uikit::Image>
KVTx_WDZIcon::tintImage(const std::shared_ptr<platform::uikit::Image>& image,
                        const std::shared_ptr<Color>& color) {
  return BlendImageWithColor(image, color);
}

// An installed loader replaces the shared resources completely: if it returns null, the result is
// null and no second lookup follows. A null colour leaves the image untinted.
std::shared_ptr<platform::uikit::Image>
KVTx_WDZIcon::imageWithName(std::string_view name, const std::shared_ptr<Color>& color) {
  std::shared_ptr<platform::uikit::Image> image;
  if (std::shared_ptr<WDZResourceLoader> loader = resourceLoader()) {
    image = loader->imageWithName(name);
  } else {
    image = KVTx_TQFResources::sharedInstance()->imageWithResourceName(name);
  }
  return image != nullptr && color != nullptr ? BlendImageWithColor(image, color) : image;
}

std::shared_ptr<platform::uikit::Image> KVTx_WDZIcon::imageWithType(WDZIconType type) {
  return imageWithType(type, nullptr, true);
}

// Tints first and mirrors last. An unknown type gives null, and mirrorForRTL can only hold
// mirroring back: a left-to-right layout or a symmetric icon is not flipped even when it is true.
std::shared_ptr<platform::uikit::Image>
KVTx_WDZIcon::imageWithType(WDZIconType type, const std::shared_ptr<Color>& color,
                            bool mirrorForRTL) {
  std::optional<std::string> name = fileNameForType(type);
  if (!name.has_value()) return nullptr;
  std::shared_ptr<platform::uikit::Image> image = imageWithName(*name, color);
  if (image != nullptr && mirrorForRTL && shouldMirrorIconOfType(type)) {
    return KVTx_TQFFlippedImageForRTL(image);
  }
  return image;
}

// imageWithType has already mirrored a directional icon through its orientation.
// TQFFlippedTemplateImageForRTL starts again from the upright pixels and draws the mirror into
// them, so the icon ends up flipped once, not twice.
std::shared_ptr<platform::uikit::Image> KVTx_WDZIcon::templateImageWithType(WDZIconType type) {
  std::shared_ptr<platform::uikit::Image> image = imageWithType(type, nullptr, true);
  if (image != nullptr && shouldMirrorIconOfType(type))
    image = TQFFlippedTemplateImageForRTL(image);
  if (image == nullptr) return nullptr;
  return image->imageWithRenderingMode(platform::uikit::ImageRenderingMode::kAlwaysTemplate);
}

std::shared_ptr<platform::uikit::Image> KVTx_WDZIcon::templateImageWithName(std::string_view name) {
  std::shared_ptr<platform::uikit::Image> image = imageWithName(name);
  if (image == nullptr) return nullptr;
  return image->imageWithRenderingMode(platform::uikit::ImageRenderingMode::kAlwaysTemplate);
}

// Right to left.

void TQFSetRTLLayoutPolicy(int64_t policy) {
  g_rtl_policy = policy;
}
int64_t TQFGetRTLLayoutPolicy() {
  return g_rtl_policy;
}

// The policy is checked on every call and takes effect at once; while it is 0 the application is
// not asked. Once read, the application's direction is kept, so a later change goes unseen until
// the remembered value is reset.
bool KVTx_TQFShouldLayoutForRTL() {
  if (g_rtl_policy == 0) return false;
  int known = g_application_rtl.load();
  if (known < 0) {
    const int read =
        platform::uikit::Application::sharedApplication()->isLayoutDirectionRightToLeft() ? 1 : 0;
    // The first reader's answer stays, even when two threads race here.
    g_application_rtl.compare_exchange_strong(known, read);
    // Reads the stored answer back instead of using its own, because another thread may have
    // stored one first and callers need to agree.
    known = g_application_rtl.load();
  }
  return known == 1;
}

void KVTx_TQFResetRememberedLayoutDirectionForTesting() {
  g_application_rtl = -1;
}

// Keeps the gap to the opposite edge: in a container at x 0 that is 320 wide, a frame at x 10 with
// width 50 moves to 0 + 320 - 10 - 50 = 260. Just x changes.
platform::coregraphics::Rect
KVTx_TQFRelayoutFrameForRTLWithinContainerBounds(const platform::coregraphics::Rect& container,
                                                 const platform::coregraphics::Rect& frame) {
  platform::coregraphics::Rect result = frame;
  result.origin.x = container.origin.x + container.size.width - frame.origin.x - frame.size.width;
  return result;
}

bool KVTx_TQFRightToLeftLayoutView::KVTx_tqf_shouldRelayoutSubviewsForRTL() const {
  return KVTx_TQFShouldLayoutForRTL();
}

// A KVTx_TQFRightToLeftLayoutView is asked for its own answer; for another view the cast gives
// null and the process-wide direction decides.
bool KVTx_tqf_shouldRelayoutSubviewsForRTL(const platform::uikit::View& view) {
  if (const auto* kit = dynamic_cast<const KVTx_TQFRightToLeftLayoutView*>(&view)) {
    return kit->KVTx_tqf_shouldRelayoutSubviewsForRTL();
  }
  return KVTx_TQFShouldLayoutForRTL();
}

// Handles direct subviews, not deeper ones. Run it once after each left-to-right layout: a second
// run would move the frames back, while labels already switched to right alignment would stay so.
void KVTx_tqf_relayoutSubviewsForRTL(platform::uikit::View& view) {
  if (!KVTx_tqf_shouldRelayoutSubviewsForRTL(view)) return;
  const platform::coregraphics::Rect bounds = view.bounds();
  for (const auto& subview : view.subviews()) {
    subview->setFrame(KVTx_TQFRelayoutFrameForRTLWithinContainerBounds(bounds, subview->frame()));
    KVTx_TQFAlignTextForRTLInView(*subview);
  }
}

// Touches labels that are explicitly left-aligned; centred and other alignments stay, and other
// kinds of view are ignored.
void KVTx_TQFAlignTextForRTLInView(platform::uikit::View& view) {
  auto* label = dynamic_cast<platform::uikit::Label*>(&view);
  if (label != nullptr && label->textAlignment() == platform::uikit::TextAlignment::kLeft) {
    label->setTextAlignment(platform::uikit::TextAlignment::kRight);
  }
}

// Reuses the same pixels and marks them as mirrored, with no drawing. The orientation is set, not
// toggled, so an image that is already mirrored this way stays mirrored when passed again.
std::shared_ptr<platform::uikit::Image>
KVTx_TQFFlippedImageForRTL(const std::shared_ptr<platform::uikit::Image>& image) {
  if (image == nullptr || image->CGImage() == nullptr) return image;
  return platform::uikit::Image::imageWithCGImage(image->CGImage(), image->scale(),
                                                  platform::uikit::ImageOrientation::kUpMirrored);
}

std::shared_ptr<platform::uikit::Image>
TQFFlippedTemplateImageForRTL(const std::shared_ptr<platform::uikit::Image>& image) {
  if (image == nullptr || image->CGImage() == nullptr) return image;
  std::shared_ptr<platform::uikit::Image> upright = image;
  // Drops any orientation first. An image already marked as mirrored would otherwise have its
  // mirroring mixed with the one drawn below.
  if (image->imageOrientation() != platform::uikit::ImageOrientation::kUp) {
    upright = platform::uikit::Image::imageWithCGImage(image->CGImage(), image->scale(),
                                                       platform::uikit::ImageOrientation::kUp);
  }
  const platform::coregraphics::Size size = upright->size();
  auto context = platform::uikit::GraphicsImageContext::begin(size, false, 0);
  if (context == nullptr) return nullptr;
  platform::coregraphics::BitmapContext& cg = context->context();
  cg.setShouldAntialias(true);
  cg.setInterpolationQuality(platform::coregraphics::InterpolationQuality::kHigh);
  // Interface drawing runs y down and draws images upright, so one horizontal mirror is left.
  cg.translateCTM(size.width, 0);
  // Together with the shift above this maps x to width - x: at width 24, 0 lands on 24 and 24 on
  // 0. Without the shift the drawing would fall between -24 and 0, outside the context.
  cg.scaleCTM(-1, 1);
  cg.drawImageInRect({{0, 0}, size}, *upright->CGImage());
  std::shared_ptr<platform::uikit::Image> flipped = context->imageFromCurrentImageContext();
  if (flipped != nullptr && image->capInsets() != platform::uikit::kEdgeInsetsZero) {
    flipped = flipped->resizableImageWithCapInsets(image->capInsets());
  }
  return flipped;
}

bool TQFFlipsForRightToLeftLayoutDirection(const platform::uikit::Image* image) {
  return image != nullptr && image->flipsForRightToLeftLayoutDirection();
}

// Goes by the view's own semantic attribute and takes no notice of the layout policy or the
// remembered application direction, so it can differ from KVTx_TQFShouldLayoutForRTL.
bool TQFShouldLayoutForRTLForView(const platform::uikit::View& view) {
  return platform::uikit::View::userInterfaceLayoutDirectionForSemanticContentAttribute(
             view.semanticContentAttribute()) == platform::uikit::LayoutDirection::kRightToLeft;
}

// Mirrors the whole drawing of the view, text included, where the relayout above just moves
// frames. The transform replaces the one the view had, so calling this again leaves it mirrored
// and does not turn it back.
void KVTx_tqf_flipViewForRTL(platform::uikit::View& view) {
  if (!KVTx_tqf_shouldRelayoutSubviewsForRTL(view)) return;
  view.setTransform(platform::coregraphics::AffineTransform::scale(-1, 1));
}
