#pragma once

// Device idiom, orientation, screen and system-version checks, and the process's telephony
// information. The idiom, the extension test, the 14.0 test and the telephony object are
// made once, on first use, and never change; the screen scale is read on first use and kept.
// Any thread.

#include <cstdint>

namespace platform::coretelephony {
class NetworkInfo;
}  // namespace platform::coretelephony

bool KVTIsiPadIdiom();
bool KVTIsiPhoneIdiom();
bool KVTNeedFullCopyrights();
// The main bundle's path contains ".appex".
bool KVTIsAppExtension();
// Interface orientations: 1 portrait, 2 upside down, 3 landscape right, 4 landscape left.
bool KVTIsLandscapeOrientation(int64_t orientation);
bool KVTIsLandscapePhoneOrientation(int64_t orientation);
bool KVTIsLandscapeiPadOrientation(int64_t orientation);
// Orientation masks: 30 all, 26 all but upside down, 2 portrait.
uint64_t KVTSupportedInterfaceOrientations();
uint64_t KVTSupportedInterfaceOrientationsPhonePortrait();
double KVTScreenScale();
// The system version is at least major.minor.patch (missing parts of it count as 0).
bool KVTIsIOSVersionOrLater(int major, int minor, int patch);
bool KVTIsIOS1400OrLater();
platform::coretelephony::NetworkInfo* KVTEternalTelephonyInfo();
