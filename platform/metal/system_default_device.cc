/*
 * Keeps the chosen device kind in one atomic and maps it to a device on request. A change affects
 * later requests only; devices already handed out stay as they are.
 */
#include "platform/metal/system_default_device.h"

#include "platform/metal/executing_device.h"
#include "platform/metal/recording_device.h"

#include <atomic>

namespace platform::metal {
namespace {

std::atomic<SystemDeviceKind> g_kind{SystemDeviceKind::kExecuting};

}  // namespace

void SetSystemDefaultDeviceKind(SystemDeviceKind kind) {
  g_kind.store(kind);
}

SystemDeviceKind GetSystemDefaultDeviceKind() {
  return g_kind.load();
}

std::shared_ptr<Device> CreateSystemDefaultDevice() {
  switch (g_kind.load()) {
  case SystemDeviceKind::kExecuting:
    return ExecutingDevice::Shared();
  case SystemDeviceKind::kRecording: {
    // Made on the first request, once even if threads race. The pointer is never deleted, so no
    // destructor runs at exit.
    static const std::shared_ptr<RecordingDevice>* const device =
        new std::shared_ptr<RecordingDevice>(RecordingDevice::create());
    return *device;
  }
  case SystemDeviceKind::kNone:
    break;
  }
  return nullptr;
}

}  // namespace platform::metal
