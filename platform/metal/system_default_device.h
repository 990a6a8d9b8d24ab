#pragma once

// The system's default device, as a setting of this layer picks it: the executing device
// (the default), the recording device, or none (the map then draws with GL ES).
//
// Thread safety: every function may be called from any thread; the setting is read when a
// device is asked for.

#include <memory>

namespace platform::metal {

class Device;

enum class SystemDeviceKind { kExecuting, kRecording, kNone };

void SetSystemDefaultDeviceKind(SystemDeviceKind kind);
SystemDeviceKind GetSystemDefaultDeviceKind();

// The same device each time for a kind (the process's executing device, or one recording
// device); null for kNone, and for kExecuting where GL ES 3.2 is missing.
std::shared_ptr<Device> CreateSystemDefaultDevice();

}  // namespace platform::metal
