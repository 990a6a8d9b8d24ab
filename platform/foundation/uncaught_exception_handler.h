#pragma once

// The handler that sees a KVTException nobody caught, just before the process ends: crash
// reporters install one to record the exception's name and reason. It runs inside the C++
// terminate handler (std::set_terminate), which this installs once, on the first call of
// SetUncaughtExceptionHandler; the terminate handler that was there before runs afterwards
// (by default it aborts), so the process still ends.
//
// Thread safety: both functions may be called from any thread; the handler runs on the thread
// that is terminating.

class KVTException;

namespace platform::foundation {

using UncaughtExceptionHandler = void (*)(const ::KVTException& exception);

// Null removes the handler.
void SetUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler GetUncaughtExceptionHandler();

}  // namespace platform::foundation
