/*
 * Turns a text style and a content size category into a point size and weight, then into a font
 * descriptor and a font. The lookups build on each other: traits come from a fixed table, the
 * descriptor adds a system family chosen by size, and the font is made from the descriptor.
 * Preferred variants use the main screen's current category, standard ones stay at Large. Two
 * helpers at the end tell an app extension from an application.
 */
#include "ui/design/font_traits.h"

#include "platform/foundation/mutex.h"
#include "platform/oslog/system_log.h"
#include "platform/uikit/application.h"
#include "platform/uikit/device.h"
#include "ui/design/typography.h"

#include <filesystem>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

using platform::coretext::FontDescriptor;
using platform::coretext::kFontWeightMedium;
using platform::coretext::kFontWeightRegular;
using platform::uikit::ContentSizeCategory;

namespace {

using TraitsByCategory = std::map<ContentSizeCategory, std::shared_ptr<const KVTx_VKCFontTraits>>;

// Built on first use, under the language's guarantee of one initialisation across threads, and
// never freed, so it stays valid during process exit.
const std::map<int64_t, TraitsByCategory>& TraitsTable() {
  static const auto* const table = [] {
    auto* built = new std::map<int64_t, TraitsByCategory>;
    const struct {
      int64_t style;
      double weight;
      std::vector<double> sizes;  // XS onwards; the short rows stop at XXXL
    } rows[] = {
        {VKCFontTextStyleBody1,
         kFontWeightRegular,
         {11, 12, 13, 14, 16, 18, 20, 25, 30, 37, 44, 52}},
        {VKCFontTextStyleBody2,
         kFontWeightMedium,
         {11, 12, 13, 14, 16, 18, 20, 25, 30, 37, 44, 52}},
        {VKCFontTextStyleCaption, kFontWeightRegular, {11, 11, 11, 12, 14, 16, 18}},
        {VKCFontTextStyleHeadline, kFontWeightRegular, {21, 22, 23, 24, 26, 28, 30}},
        {VKCFontTextStyleSubheadline, kFontWeightRegular, {13, 14, 15, 16, 18, 20, 22}},
        {VKCFontTextStyleTitle, kFontWeightMedium, {17, 18, 19, 20, 22, 24, 26}},
        {VKCFontTextStyleDisplay1, kFontWeightRegular, {28, 30, 32, 34, 36, 38, 40}},
        {VKCFontTextStyleButton, kFontWeightMedium, {11, 12, 13, 14, 16, 18, 20}},
    };
    for (const auto& row : rows) {
      TraitsByCategory& entries = (*built)[row.style];
      int category = static_cast<int>(ContentSizeCategory::kExtraSmall);
      for (double size : row.sizes) {
        // A size's position in its row picks the category, counting up from extra small, so the
        // enum values must be consecutive and a row must not skip one. Body1's fourth size, 14,
        // lands on Large and its seventh, 20, on XXXL.
        entries[static_cast<ContentSizeCategory>(category++)] =
            KVTx_VKCFontTraits::traitsWithPointSize(size, row.weight, 0, 0);
      }
    }
    return built;
  }();
  return *table;
}

// Sizes from here up use the system's large family.
constexpr double kLargeFamilyFromSize = 19.5;

// Whether the process's font loader can follow the content size category; logs when not.
void CheckFontLoader() {
  // The cast also gives null when there is no loader at all. A mismatch is only logged; callers go
  // on to make the font.
  if (std::dynamic_pointer_cast<KVTx_VKCSystemFontLoader>(KVTx_VKCTypography::fontLoader()) ==
      nullptr) {
    platform::oslog::Log(
        platform::oslog::Level::kError,
        "VektoTypography : Custom font loaders are not compatible with Dynamic Type.");
  }
}

VKCFont FontFromDescriptor(const VKCSizedFontDescriptor& d) {
  return platform::coretext::Font::createWithDescriptor(d.descriptor, d.pointSize);
}

}  // namespace

std::shared_ptr<const KVTx_VKCFontTraits> KVTx_VKCFontTraits::traitsWithPointSize(double pointSize,
                                                                                  double weight,
                                                                                  double leading,
                                                                                  double tracking) {
  return initWithPointSize(pointSize, weight, leading, tracking);
}

std::shared_ptr<const KVTx_VKCFontTraits> KVTx_VKCFontTraits::initWithPointSize(double pointSize,
                                                                                double weight,
                                                                                double leading,
                                                                                double tracking) {
  return std::make_shared<const KVTx_VKCFontTraits>(pointSize, weight, leading, tracking);
}

// An unknown style gives null. A category the row lacks, or an unspecified one, falls back to
// XXXL: Caption at the first accessibility size gives 18, while Body1 has its own entry, 25. Each
// row needs at least its seven sizes up to XXXL, or the final at() would throw.
std::shared_ptr<const KVTx_VKCFontTraits>
KVTx_VKCFontTraits::traitsForTextStyle(int64_t style, ContentSizeCategory category) {
  const auto& table = TraitsTable();
  auto row = table.find(style);
  if (row == table.end()) return nullptr;
  auto entry = row->second.find(category);
  if (category != ContentSizeCategory::kUnspecified && entry != row->second.end()) {
    return entry->second;
  }
  return row->second.at(ContentSizeCategory::kExtraExtraExtraLarge);
}

// Asks the system for a sample font below the 19.5-point switch and keeps its family name for the
// life of the process; the name is empty if no font came back. The large variant samples at 20,
// above the switch.
const std::string& VKCSmallSystemFontFamily() {
  static const auto* const family =
      new std::string(VKCSystemFontOfSize(12, kFontWeightRegular) != nullptr
                          ? VKCSystemFontOfSize(12, kFontWeightRegular)->familyName()
                          : std::string());
  return *family;
}

const std::string& VKCLargeSystemFontFamily() {
  static const auto* const family =
      new std::string(VKCSystemFontOfSize(20, kFontWeightRegular) != nullptr
                          ? VKCSystemFontOfSize(20, kFontWeightRegular)->familyName()
                          : std::string());
  return *family;
}

// The family depends on the size, so one style can change family between categories: Title is 19
// at Medium and gets the small family, 20 at Large and gets the large one. An unknown style ends
// up with size 0, weight 0 and the small family.
VKCSizedFontDescriptor KVTx_vkc_fontDescriptorForVektoTextStyle(int64_t style,
                                                                ContentSizeCategory category) {
  const auto traits = KVTx_VKCFontTraits::traitsForTextStyle(style, category);
  const double size = traits != nullptr ? traits->pointSize() : 0;
  const double weight = traits != nullptr ? traits->weight() : 0;
  VKCSizedFontDescriptor d;
  d.descriptor.family =
      size < kLargeFamilyFromSize ? VKCSmallSystemFontFamily() : VKCLargeSystemFontFamily();
  d.descriptor.weight = platform::coretext::FontWeightForValue(weight);
  d.pointSize = size;
  d.weight = weight;
  return d;
}

VKCSizedFontDescriptor KVTx_vkc_preferredFontDescriptorForVektoTextStyle(int64_t style) {
  // The application and the main screen share the user's one setting here.
  return KVTx_vkc_fontDescriptorForVektoTextStyle(
      style, platform::uikit::Screen::mainScreen().preferredContentSizeCategory());
}

VKCSizedFontDescriptor KVTx_vkc_standardFontDescriptorForVektoTextStyle(int64_t style) {
  return KVTx_vkc_fontDescriptorForVektoTextStyle(style, ContentSizeCategory::kLarge);
}

// Not cached, because the user's category can change between calls; a font fetched earlier keeps
// its old size.
VKCFont KVTx_vkc_preferredFontForVektoTextStyle(int64_t style) {
  CheckFontLoader();
  return FontFromDescriptor(KVTx_vkc_preferredFontDescriptorForVektoTextStyle(style));
}

// The category is fixed here, so one font per style can be reused. A failed creation is not stored
// and is tried again on the next call.
VKCFont KVTx_vkc_standardFontForVektoTextStyle(int64_t style) {
  CheckFontLoader();
  static auto* const cache = new KVTx_VKCFontCache;
  const std::string key = std::to_string(style);
  if (VKCFont cached = cache->objectForKey(key)) return cached;
  VKCFont font = FontFromDescriptor(KVTx_vkc_standardFontDescriptorForVektoTextStyle(style));
  if (font != nullptr) cache->setObject(key, font);
  return font;
}

// Takes only the point size from the style; the typeface remains that of the font passed in.
VKCFont KVTx_vkc_fontSizedForVektoTextStyle(const VKCFont& font, int64_t style,
                                            bool scaledForDynamicType) {
  if (font == nullptr) return nullptr;
  const VKCSizedFontDescriptor d = scaledForDynamicType
                                       ? KVTx_vkc_preferredFontDescriptorForVektoTextStyle(style)
                                       : KVTx_vkc_standardFontDescriptorForVektoTextStyle(style);
  return font->copyWithSize(d.pointSize);
}

bool KVTx_vkc_isAppExtension() {
  static const bool extension = [] {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The trailing slash makes this match a bundle directory in the path, as in Share.appex/Share,
    // and not an executable whose own name ends in .appex. If the link can't be read, the process
    // counts as an application.
    return !ec && executable.string().find(".appex/") != std::string::npos;
  }();
  return extension;
}

// Null inside an extension, so callers must check the result before using it.
std::shared_ptr<platform::uikit::Application> KVTx_vkc_safeSharedApplication() {
  if (KVTx_vkc_isAppExtension()) return nullptr;
  return platform::uikit::Application::sharedApplication();
}
