#include "sdk/logging/counter_names.h"

constinit const char* const kRealtimeRavelogCounterTable[kRealtimeRavelogCounterCount] = {
    "ApplicationProcessCrashed",
    "ApplicationProcessStarted",
    "ApplicationProcessExited",
    "ApplicationMemoryWarningReceived",
    "DauByAccountType",
    "RecoveryAttempt",
    "SdkCrashed",
    "SdkStartupTimeToMapLoaded",
    "ThermalStateChanged",
    "FrameTime",
    "SdkDeveloperException",
};

constinit const char* const kNeoprixRavelogCounterTable[kNeoprixRavelogCounterCount] = {
    "NeoprixNumDisplayLinkFired", "NeoprixNumMapUnstableAnyReason",
    "NeoprixNumLabelsUnstable",   "NeoprixNumRendererUnstable",
    "NeoprixNumCameraUnstable",   "NeoprixNoLabelsRenderedAfterAllIdealLabelsRendered",
};

const char* KVTRavelogCounterName(int64_t counter) {
  const auto index = static_cast<uint32_t>(counter);
  return index < kRavelogCounterCount ? kRavelogCounterTable[index] : nullptr;
}

const char* KVTRealtimeRavelogCounterName(int64_t counter) {
  const auto index = static_cast<uint32_t>(counter);
  return index < kRealtimeRavelogCounterCount ? kRealtimeRavelogCounterTable[index] : nullptr;
}

const char* KVTNeoprixRavelogCounterName(int64_t counter) {
  const auto index = static_cast<uint32_t>(counter);
  return index < kNeoprixRavelogCounterCount ? kNeoprixRavelogCounterTable[index] : "Invalid";
}
