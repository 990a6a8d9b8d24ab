#pragma once

// Process services for failures: callbacks to run when the process fails (one list safe to run
// in a signal handler, one of ordinary callbacks), a crash-data callback, the debugger command
// a failing process may hand to a debugger, the link from a failure to the debug stack-trace
// hook, process-state notifications, the alternate signal stack size, a resident-memory limit
// and the kernel version.
//
// No debugger is ever started on this platform: the flag debugger_command accepts only the
// empty command, and setting anything else ends the process quietly with
// "--debugger_command is not supported on this platform".
//
// Threads: registration and cancellation serialise on a lock; running a list takes it with one
// atomic exchange and no lock, so it may run in a signal handler. Each list runs at most once;
// callbacks registered after that start a new list.
//
// Outside input: the kernel's version file; a text that does not parse leaves the version
// unknown (all numbers -1).

#include "corelib/strings/string_view.h"

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

// What a failure callback is told.
struct FailureContext {
  int signal_number;
  siginfo_t* signal_info;
  void* signal_context;  // the third argument of a signal handler
  void* arg;             // the registrant's
};

using FailureCallback = void (*)(FailureContext context);

// Adds to the ordinary or the signal-safe list; tickets count up from 1 across both lists.
int RunOnFailure(FailureCallback callback, void* arg);
int RunSignalSafeOnFailure(FailureCallback callback, void* arg);
// Removes every entry of that list with the ticket; true when one was removed.
bool CancelRunOnFailure(int ticket);
bool CancelRunSignalSafeOnFailure(int ticket);

// Asks for a debugger on failure. Never runs one on this platform. `invoker_name` must not be
// null.
extern "C" void InvokeDebugger(const char* invoker_name);
// The invoker name that failure signal handlers pass (compared by address).
extern const char kFailureSignalHandlerName[];
void InvokeDebuggerWithCommand(const char* invoker_name, const char* command);

// The size an alternate signal stack needs: 128 KiB rounded up to whole pages, times the
// allocator's "dynamic_tool.stack_size_multiplier" when it has one.
int32_t KVTx_GetRequiredAlternateSignalStackSize();
bool KVTx_UseAlternateSignalHandlerStack();

// Limits the resident set to `fraction` (at least 0.01) of physical memory, a little less by
// process id when `vary_by_pid`; returns setrlimit's result.
int LimitPhysicalMemory(double fraction, bool vary_by_pid);
// The resident-set limit; 0 when it cannot be read.
int64_t GetPhysicalMemoryLimit();

struct KernelVersion {
  int32_t major = -1;
  int32_t minor = -1;
  int32_t patch = -1;
  int32_t build_number = -1;
  int32_t build_revision = -1;
};

// The kernel's version text, or a text saying it is not available.
const char* GetKernelVersionString();
// False, leaving *version alone, when the version is unknown.
bool GetKernelVersion(KernelVersion* version);

pid_t KVTx_GetMainThreadPid();
// Has no effect.
void SetStackContentsNumWordsInFailureHandlerForTesting(int words);

// Dumps a thread's stack for a failure report; does nothing unless replaced.
extern void (*KVTx_thread_stack_dumper)(void* arg);

namespace KVTx_base {

// What the crash-data callback is told; `value` is passed through from the caller.
struct CrashData {
  siginfo_t* signal_info;
  void* signal_context;
  int32_t signal_number;
  int32_t value;

  // Replaces the callback; it runs at most once per setting.
  static void SetCallback(void (*callback)(const CrashData* data));
};

namespace process_state {

// A notification is the address of its entry in a table of names.
using NotificationMessage = const char* const*;
extern const NotificationMessage kInitOrbanoDone;
extern const NotificationMessage kAppInitDone;
extern const NotificationMessage kTestSuiteStart;
extern const NotificationMessage kTestStart;
extern const NotificationMessage kTestEnd;
extern const NotificationMessage kTestSuiteEnd;
extern const NotificationMessage kShutdownBegin;

// Whether `notification` is one; nothing else happens.
bool ReportChange(NotificationMessage notification, const char* detail);

}  // namespace process_state

namespace internal {

enum IsSafeType { kNotSignalSafe = 0, kSignalSafe = 1 };

// Runs the chosen list (kSignalSafe the signal-safe one, any other value the ordinary one).
void ExecuteFailureCallbacks(int signal_number, siginfo_t* signal_info, void* signal_context,
                             int is_safe);
void ExecuteCrashDataCallback(int signal_number, siginfo_t* signal_info, void* signal_context,
                              int32_t value);

// Whether a debugger command is made only of the tokens and options the debugging agent
// allows.
bool DebuggerCommandFollowsAllowedPattern(KVTx_corex::string_view command);
// The relative path of the debugging agent, accepted as a bare token.
inline constexpr char kDebuggingAgentPath[] = "opt/kvt/debugging/agent/attach_main";

// Hands the failing stack (the signal context's program counter first) to the debug
// stack-trace hook, when one is installed.
void EmitSymbolizerURL(void* signal_context);

inline constexpr char kDefaultKernelVersionString[] =
    "<The kernel version is not available on this platform>";

struct KernelVersionInfo {
  std::string text = kDefaultKernelVersionString;
  KernelVersion version;
};

// Read once from "/proc/version".
const KernelVersionInfo& GetKernelVersionInfo();
// The first line of the file at `path`, or the system's name, release and version when the
// file cannot be read, and the numbers parsed from it.
KernelVersionInfo ReadAndParseKernelVersionString(const char* path);
// Parses "<anything> <major>.<minor>[.<patch>]<anything>[#<build>[.<revision>]]" into
// *version; build numbers are left alone without a "#". False when the release is missing.
bool ParseKernelVersionString(KVTx_corex::string_view text, KernelVersion* version);
bool GetKernelVersionIfValid(const KernelVersionInfo& info, KernelVersion* version);

}  // namespace internal
}  // namespace KVTx_base
