#include "geo/imagery/viewer/internal/util/image_url_options.h"

#include "corelib/strings/ascii.h"
#include "corelib/strings/str_format.h"
#include "corelib/strings/str_split.h"
#include "photos/util/image_url_options/tokenizer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace geo_imagery_viewer::util {

namespace {

struct SplitURL {
  struct Option {
    std::string text;
    // Written right after the option before it, with no "-": an opaque token and the option
    // that followed it so in the base URL. Rejoining them with a "-" grew the URL by a byte
    // for every such pair.
    bool glued = false;
  };
  std::string prefix;
  std::vector<Option> options;
};

// The letters of an option of the form letters-then-value (the first non-letter is a digit or
// "-"); empty for every other option.
std::string ValueOptionLetters(const std::string& option) {
  size_t n = 0;
  while (n < option.size() && KVTx_corex::ascii_isalpha(static_cast<unsigned char>(option[n]))) {
    ++n;
  }
  if (n == 0 || n == option.size()) return "";
  char next = option[n];
  if (!(next == '-' || (next >= '0' && next <= '9'))) return "";
  return option.substr(0, n);
}

SplitURL SplitAndSanitizeBaseURL(const std::string& url, bool strip_reprojection) {
  SplitURL out;
  std::vector<std::string> parts =
      KVTx_corex::StrSplit(url, KVTx_corex::MaxSplits('=', 1), KVTx_corex::AllowEmpty());
  if (parts.empty()) return out;
  out.prefix = parts[0];
  const std::string text = parts.size() == 2 ? parts[1] : "";
  static const char* const kSet[] = {"w", "h", "s", "x", "y", "z"};
  static const char* const kReprojection[] = {"pi", "ya", "ro", "fo"};
  bool previous_kept = false;
  for (photos::Tokenizer t(text.c_str()); !t.IsDone(); t.Next()) {
    const std::string& option = t.current_option();
    std::string letters = ValueOptionLetters(option);
    auto named = [&](const auto& names) {
      return std::any_of(std::begin(names), std::end(names),
                         [&](const char* n) { return letters == n; });
    };
    const bool glued = t.current_option_glued() && previous_kept;
    const bool dropped =
        !letters.empty() && (named(kSet) || (strip_reprojection && named(kReprojection)));
    previous_kept = !dropped;
    if (dropped) continue;
    out.options.push_back({option, glued});
  }
  return out;
}

std::string Join(const SplitURL& url) {
  std::string out = url.prefix + "=";
  for (size_t i = 0; i < url.options.size(); ++i) {
    if (i > 0 && !url.options[i].glued) out += '-';
    out += url.options[i].text;
  }
  return out;
}

}  // namespace

std::string SetTileOptionsInWIXOBaseURL(const std::string& base_url, const pano::TileCoord& tile,
                                        const std::optional<std::array<int, 2>>& size) {
  SplitURL url = SplitAndSanitizeBaseURL(base_url, false);
  if (url.prefix.empty()) return "";
  url.options.push_back({KVTx_corex::StrFormat("x%d", tile.x)});
  url.options.push_back({KVTx_corex::StrFormat("y%d", tile.y)});
  url.options.push_back({KVTx_corex::StrFormat("z%d", tile.zoom)});
  if (size.has_value()) {
    url.options.push_back({KVTx_corex::StrFormat("w%d", (*size)[0])});
    url.options.push_back({KVTx_corex::StrFormat("h%d", (*size)[1])});
  }
  return Join(url);
}

std::string
SetThumbnailOptionsInWIXOBaseURL(const std::string& base_url, const std::array<int, 2>& size,
                                 const std::optional<WIXOReprojectionOptions>& reprojection) {
  SplitURL url = SplitAndSanitizeBaseURL(base_url, reprojection.has_value());
  if (url.prefix.empty()) return "";
  url.options.push_back({KVTx_corex::StrFormat("w%d", size[0])});
  url.options.push_back({KVTx_corex::StrFormat("h%d", size[1])});
  if (reprojection.has_value()) {
    const auto& orientation = reprojection->orientation;
    float pitch = orientation.has_tilt() ? 90 - orientation.tilt() : 0;
    float yaw = orientation.heading() - reprojection->reference_heading;
    if (std::isfinite(yaw)) {
      yaw = std::fmod(yaw, 360.0f);
      if (yaw < 0) yaw += 360.0f;
      // A tiny negative yaw rounds up to a whole turn.
      if (yaw >= 360.0f) yaw -= 360.0f;
    }
    url.options.push_back({KVTx_corex::StrFormat("pi%f", pitch)});
    url.options.push_back({KVTx_corex::StrFormat("ya%f", yaw)});
    url.options.push_back({KVTx_corex::StrFormat("fo%f", 100.0)});
  }
  return Join(url);
}

}  // namespace geo_imagery_viewer::util
