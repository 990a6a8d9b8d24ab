#pragma once

// The public face of the kit (the map and panorama views, their settings and overlays) is the
// main thread's: a call from another thread throws KVTException kInternalInconsistencyException
// at once, in every build, naming the call ("KVTMapView::setCamera is main-thread only: called
// on another thread"). Each public entry point opens with KVTRequireMainThread(); the check
// costs a thread-id comparison.
//
// Thread safety: any thread (that is the point).

#include "platform/foundation/thread.h"

#include <source_location>

// Throws the exception for the function `signature` names (a compiler's function name: its
// qualified name is taken out of it).
[[noreturn]] void KVTThrowOffMainThread(const char* signature);

inline void KVTRequireMainThread(std::source_location where = std::source_location::current()) {
  if (!platform::foundation::Thread::isMainThread()) KVTThrowOffMainThread(where.function_name());
}
