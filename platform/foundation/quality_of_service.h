#pragma once

// How urgent a thread's or a queue's work is. The numeric values are the platform's classes,
// which callers pass around as plain integers (utility is 0x11, that is 17).

namespace platform::foundation {

enum class QualityOfService : int {
  kUnspecified = 0x00,
  kBackground = 0x09,
  kUtility = 0x11,
  kDefault = 0x15,
  kUserInitiated = 0x19,
  kUserInteractive = 0x21,
};

}  // namespace platform::foundation
