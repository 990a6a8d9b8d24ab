#include "platform/coretext/system_fonts.h"

#include "corelib/base/thread_annotations.h"
#include "platform/foundation/mutex.h"
#include "platform/foundation/process_exit.h"

namespace platform::coretext {
namespace {

struct SystemFonts {
  foundation::Mutex mutex;
  // Read once: reading the configuration scans the font directories.
  bool read GUARDED_BY(mutex) = false;
  FcConfig* config GUARDED_BY(mutex) = nullptr;
};

SystemFonts& TheSystemFonts() {
  static SystemFonts* const fonts = new SystemFonts;
  return *fonts;
}

// A reference to the kit's configuration, which the caller releases; null without one. A match
// holds its own reference, so that one still under way as the process ends (on a thread that
// did not come to rest in time) keeps the configuration until it is done.
FcConfig* ReferenceConfig() {
  SystemFonts& fonts = TheSystemFonts();
  foundation::MutexLock lock(fonts.mutex);
  if (!fonts.read) {
    fonts.read = true;
    if (foundation::ProcessIsExiting()) return nullptr;
    fonts.config = FcInitLoadConfigAndFonts();
    if (fonts.config == nullptr) return nullptr;
    foundation::AtProcessExit(foundation::ExitStage::kSharedLibraries, [] {
      SystemFonts& fonts = TheSystemFonts();
      foundation::MutexLock lock(fonts.mutex);
      if (fonts.config != nullptr) FcConfigDestroy(fonts.config);
      fonts.config = nullptr;
    });
  }
  return fonts.config == nullptr ? nullptr : FcConfigReference(fonts.config);
}

}  // namespace

FcPattern* MatchSystemFont(FcPattern* pattern) {
  FcConfig* config = ReferenceConfig();
  if (config == nullptr) return nullptr;
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcConfigDestroy(config);
  return match;
}

}  // namespace platform::coretext
