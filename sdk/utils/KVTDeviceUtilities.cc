/*
 * Answers questions about the device's idiom, orientation, screen scale and system version. The
 * iPad test is the base of most of them: the phone test is its negation, so an idiom other than
 * iPad counts as a phone, and the orientation masks follow from it. Answers that are kept in
 * statics stay fixed for the life of the process, whereas KVTIsIOSVersionOrLater reads and parses
 * the version text on each call.
 */
#include "sdk/utils/KVTDeviceUtilities.h"

#include "platform/coretelephony/network_info.h"
#include "platform/foundation/bundle.h"
#include "platform/uikit/device.h"

#include <atomic>
#include <charconv>
#include <string>
#include <string_view>

namespace {

constexpr int64_t kLandscapeLeft = 3;
constexpr int64_t kLandscapeRight = 4;
// A mask sets bit 1 << orientation for each allowed orientation: 30 is 2 + 4 + 8 + 16, and 26
// leaves out the 4 of upside down.
constexpr uint64_t kAllOrientations = 30;
constexpr uint64_t kAllButUpsideDown = 26;
constexpr uint64_t kPortrait = 2;

// The next dot-separated number of a version text, 0 when there is none.
int NextVersionPart(std::string_view& text) {
  // Consumes the number and one dot after it, so repeated calls walk the text: "14.2" gives 14, 2,
  // then 0. At a non-digit nothing but a dot is removed, so "15b1" gives 15, 0, 0.
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) value = 0;
  text.remove_prefix(static_cast<size_t>(end - text.data()));
  if (!text.empty() && text.front() == '.') text.remove_prefix(1);
  return value;
}

}  // namespace

bool KVTIsiPadIdiom() {
  static const bool pad = platform::uikit::Device::currentDevice().userInterfaceIdiom() ==
                          platform::uikit::UserInterfaceIdiom::kPad;
  return pad;
}

bool KVTIsiPhoneIdiom() {
  return !KVTIsiPadIdiom();
}

bool KVTNeedFullCopyrights() {
  return KVTIsiPadIdiom();
}

bool KVTIsAppExtension() {
  static const bool extension =
      platform::foundation::Bundle::mainBundle()->bundlePath().native().find(".appex") !=
      std::string::npos;
  return extension;
}

bool KVTIsLandscapeOrientation(int64_t orientation) {
  return orientation == kLandscapeLeft || orientation == kLandscapeRight;
}

bool KVTIsLandscapePhoneOrientation(int64_t orientation) {
  return KVTIsLandscapeOrientation(orientation) && KVTIsiPhoneIdiom();
}

bool KVTIsLandscapeiPadOrientation(int64_t orientation) {
  return KVTIsLandscapeOrientation(orientation) && KVTIsiPadIdiom();
}

uint64_t KVTSupportedInterfaceOrientations() {
  return KVTIsiPadIdiom() ? kAllOrientations : kAllButUpsideDown;
}

uint64_t KVTSupportedInterfaceOrientationsPhonePortrait() {
  return KVTIsiPadIdiom() ? kAllOrientations : kPortrait;
}

double KVTScreenScale() {
  // Racing first readers each read the scale once; they store the same value.
  static std::atomic<double> scale{-1.0};
  double value = scale.load(std::memory_order_relaxed);
  // A negative value marks the scale as not read yet.
  if (value < 0) {
    value = platform::uikit::Screen::mainScreen().scale();
    scale.store(value, std::memory_order_relaxed);
  }
  return value;
}

bool KVTIsIOSVersionOrLater(int major, int minor, int patch) {
  const std::string version = platform::uikit::Device::currentDevice().systemVersion();
  std::string_view rest = version;
  // A braced list is evaluated left to right, which the calls rely on because each one shortens
  // rest. The view points into version, so that string must stay alive until the parsing is done.
  const int parts[] = {NextVersionPart(rest), NextVersionPart(rest), NextVersionPart(rest)};
  const int wanted[] = {major, minor, patch};
  for (int i = 0; i < 3; ++i) {
    // The first differing part decides: 14.2 passes for 13.5.1 because 14 > 13, but fails for
    // 14.2.1 because its missing patch counts as 0.
    if (parts[i] != wanted[i]) return parts[i] > wanted[i];
  }
  return true;
}

bool KVTIsIOS1400OrLater() {
  static const bool later = KVTIsIOSVersionOrLater(14, 0, 0);
  return later;
}

// The caller gets a pointer to the shared object, never null, and must not delete it.
platform::coretelephony::NetworkInfo* KVTEternalTelephonyInfo() {
  return &platform::coretelephony::NetworkInfo::shared();
}
