#pragma once

// The unit of work that run loops, threads and queues run: a callable taking nothing and
// returning nothing. Callers capture what the work needs.

#include <functional>

namespace platform::foundation {

using Block = std::function<void()>;

}  // namespace platform::foundation
