#pragma once

// The user defaults the kit reads and writes, as registry services: the standard defaults,
// and the shared defaults, which fall back to the standard ones (the kit has no suite shared
// with other processes). Both are one process-wide object; any thread.

#include <memory>

namespace platform::foundation {
class UserDefaults;
}  // namespace platform::foundation

// The standard defaults, as the registry injects them.
std::shared_ptr<platform::foundation::UserDefaults> kvt_StandardFallbackSharedUserDefaults();
