/*
 * Keeps a process's failure callbacks and runs them when it fails, and answers questions about the
 * kernel, memory limits and signal stacks. Registering or cancelling takes a lock, lifts the whole
 * list out of its atomic slot, edits it and puts it back; running lifts it out without the lock
 * and does not return it. The debugger flag is checked when it is set, and an accepted value is
 * copied to a buffer that a later request for a debugger reads. The kernel version is parsed on
 * first use and then kept for the life of the process.
 */
#include "base/process_state.h"

#include "base/stack_dumps.h"
#include "base/sysinfo.h"
#include "corelib/base/raw_logging.h"
#include "corelib/base/spinlock.h"
#include "corelib/base/strerror.h"
#include "corelib/base/thread_annotations.h"
#include "corelib/build/build_data.h"
#include "corelib/debugging/leak_check.h"
#include "corelib/debugging/stack_dump.h"
#include "corelib/debugging/stacktrace.h"
#include "corelib/flags/kit_flags.h"
#include "corelib/log/check.h"
#include "corelib/log/internal/log_message.h"
#include "corelib/strings/str_split.h"
#include "corelib/synchronization/mutex.h"
#include "corelib/zalloc/malloc_extension.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using KVTx_corex::string_view;

struct FailureEntry {
  FailureCallback callback;
  void* arg;
  int ticket;
};
using FailureList = std::vector<FailureEntry>;

// Serialises registering and cancelling only; runners do not take it. Being constinit, it is ready
// before any dynamic initialiser runs, so static initialisers elsewhere may register callbacks.
constinit KVTx_corex::Mutex failure_mutex;
int ticket_number GUARDED_BY(failure_mutex) = 0;
// Taken by exchange while changed or run, so a runner in a signal handler sees either a whole
// list or none. Never freed.
std::atomic<FailureList*> failure_functions{nullptr};
std::atomic<FailureList*> safe_failure_functions{nullptr};

std::atomic<FailureList*>& ListFor(int is_safe) {
  return is_safe == KVTx_base::internal::kSignalSafe ? safe_failure_functions : failure_functions;
}

// The lock keeps other registrations out while the slot is empty, so the store cannot overwrite a
// list that another thread has just built. A runner only puts null in the slot, which the store
// may replace.
int RunOnFailureInternal(FailureCallback callback, void* arg, int is_safe) {
  KVTx_corex::MutexLock lock(&failure_mutex);
  std::atomic<FailureList*>& slot = ListFor(is_safe);
  FailureList* list = slot.exchange(nullptr);
  // A list that has run is dropped without being freed: the leak checker must not count it.
  if (list == nullptr) list = KVTx_corex::IgnoreLeak(new FailureList);
  const int ticket = ++ticket_number;
  list->push_back({callback, arg, ticket});
  slot.store(list, std::memory_order_seq_cst);
  return ticket;
}

// A ticket from the other list, or one whose list has already run, is not found and gives false. A
// list left empty by the removal still goes back in the slot, and the next registration reuses it.
bool CancelRunOnFailureInternal(int ticket, int is_safe) {
  KVTx_corex::MutexLock lock(&failure_mutex);
  std::atomic<FailureList*>& slot = ListFor(is_safe);
  FailureList* list = slot.exchange(nullptr);
  if (list == nullptr) return false;
  const size_t removed =
      std::erase_if(*list, [ticket](const FailureEntry& entry) { return entry.ticket == ticket; });
  slot.store(list, std::memory_order_release);
  return removed > 0;
}

std::atomic<void (*)(const KVTx_base::CrashData*)> crash_data_callback{nullptr};

// The debugger command the flag holds, for InvokeDebugger.
constinit KVTx_corex::base_internal::SpinLock debugger_lock;
char debugger_command[1024] GUARDED_BY(debugger_lock) = {};

// The verifiable-build test comes first so that its own message is the one printed; the QCHECK
// after it refuses a non-empty command in any build. What reaches the buffer is therefore the
// empty string.
void OnDebuggerCommandUpdate() {
  const std::string cmd = FLAGS_debugger_command.Get();
  if (!cmd.empty() && KVTx_BuildData::IsVerifiable() &&
      std::getenv("HIVON_TASK_HANDLE") != nullptr &&
      !KVTx_base::internal::DebuggerCommandFollowsAllowedPattern(cmd)) {
    KVTx_corex::log_internal::LogMessageQuietlyFatal failure(
        __FILE__, __LINE__,
        "cmd.empty() || !BuildData::IsVerifiable() || getenv(\"HIVON_TASK_HANDLE\") == nullptr "
        "|| base::internal::DebuggerCommandFollowsAllowedPattern(cmd)");
    failure << "--debugger_command is not allowed when running verifiable "
            << "binaries on hivon, except in limited Quorvane cases.";
    failure.Flush();
  }
  QCHECK(cmd.empty()) << "--debugger_command is not supported on this platform";
  KVTx_corex::base_internal::SpinLockHolder hold(&debugger_lock);
  // Strictly less, because the copy below takes the terminating null too: 1023 characters would
  // fit the 1024 bytes, 1024 would not.
  CHECK_LT(cmd.size(), sizeof(debugger_command));
  std::memcpy(debugger_command, cmd.c_str(), cmd.size() + 1);
}

// When the program loads; runs once at once on the empty default.
const bool kDebuggerCommandHooked = [] {
  FLAGS_debugger_command.impl().SetCallback(&OnDebuggerCommandUpdate);
  return true;
}();

void DefaultStackDumper(void*) {}

// The order is fixed by the index each notification constant below uses, so a new message belongs
// at the end, or those indices must change too.
constexpr const char* notification_messages[] = {
    "InitOrbanoDone", "AppInitDone",  "TestSuiteStart", "TestStart",
    "TestEnd",        "TestSuiteEnd", "ShutdownBegin",
};

bool IsAllowedValueChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("%_-./:", c) != nullptr;
}

bool IsAllowedOption(string_view piece) {
  static constexpr string_view kAllowedCdbgFlags[] = {
      "--agent_memory_limit_mb",
      "--attach_pid",
      "--debuggee_description",
      "--debuglet_controller",
      "--job_percent_enabled",
      "--justification_required",
      "--justification_validation_required",
      "--min_num_tasks",
      "--max_condition_cost",
      "--max_explored_objects",
      "--max_snapshot_bytes",
      "--native_debuglet_assist",
      "--project_id",
      "--rollout",
      "--suggest_location",
  };
  // Exactly one '=' is required: --project_id gives one part and --project_id=a=b gives three, and
  // both are refused. --project_id= gives an empty second part and passes, since the character
  // loop has nothing to reject.
  const std::vector<string_view> parts = KVTx_corex::StrSplit(piece, '=');
  if (parts.size() != 2) return false;
  bool known = false;
  for (const string_view flag : kAllowedCdbgFlags) known = known || parts[0] == flag;
  if (!known) return false;
  string_view value = parts[1];
  // The length test keeps a lone quote from counting as both the opening and the closing one; it
  // stays in the value and fails the character check.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  for (const char c : value) {
    if (!IsAllowedValueChar(c)) return false;
  }
  return true;
}

// Reads an optionally signed decimal int at *p, advancing it; false on no digits or overflow.
bool ReadInt(const char** p, int32_t* out) {
  // Works on a copy, so a failed read leaves both *p and *out as they were.
  const char* s = *p;
  while (*s == ' ' || *s == '\t' || *s == '\n') ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (*s < '0' || *s > '9') return false;
  int64_t value = 0;
  while (*s >= '0' && *s <= '9') {
    value = value * 10 + (*s++ - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the number is.
    // The extra 1 lets 2147483648 through for the sake of -2147483648; without a minus sign the
    // range test below refuses it.
    if (value > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return false;
  *out = static_cast<int32_t>(value);
  *p = s;
  return true;
}

// How many of "<int>.<int>...": numbers read, up to `count`.
int ReadDottedInts(const char* p, int32_t* numbers, int count) {
  // For 6.1.0-13 and a count of 3 this reads 6, 1 and 0 and stops before the dash; for "5.10 #" it
  // returns 2 and leaves numbers[2] unset. The caller's pointer does not move, as p is a copy.
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (*p != '.') return i;
      ++p;
    }
    if (!ReadInt(&p, &numbers[i])) return i;
  }
  return count;
}

std::string SystemError(int error) {
  return KVTx_corex::base_internal::StrError(error) + " [" + std::to_string(error) + "]";
}

}  // namespace

const char kFailureSignalHandlerName[] = "FailureSignalHandler";

void (*KVTx_thread_stack_dumper)(void*) = &DefaultStackDumper;

int RunOnFailure(FailureCallback callback, void* arg) {
  return RunOnFailureInternal(callback, arg, KVTx_base::internal::kNotSignalSafe);
}

int RunSignalSafeOnFailure(FailureCallback callback, void* arg) {
  return RunOnFailureInternal(callback, arg, KVTx_base::internal::kSignalSafe);
}

bool CancelRunOnFailure(int ticket) {
  return CancelRunOnFailureInternal(ticket, KVTx_base::internal::kNotSignalSafe);
}

bool CancelRunSignalSafeOnFailure(int ticket) {
  return CancelRunOnFailureInternal(ticket, KVTx_base::internal::kSignalSafe);
}

extern "C" void InvokeDebugger(const char* invoker_name) {
  CHECK(invoker_name != nullptr);
  char command[1024];
  {
    KVTx_corex::base_internal::SpinLockHolder hold(&debugger_lock);
    std::snprintf(command, sizeof(command), "%s", debugger_command);
  }
  // A command from the flag is never run on this platform.
  if (command[0] != '\0') return;
  const char* debug_on_failure = std::getenv("ORBANO_DEBUG_ON_FAILURE");
  if (debug_on_failure == nullptr || debug_on_failure[0] == '\0') return;
  // Compares addresses, so a caller must pass kFailureSignalHandlerName itself; another string
  // with the same characters is turned away.
  if (invoker_name != kFailureSignalHandlerName) return;
  if (KVTx_BuildData::IsVerifiable() && std::getenv("HIVON_TASK_HANDLE") != nullptr) {
    KVTx_corex::raw_log_internal::RawLog(
        KVTx_corex::LogSeverity::kError, "process_state.cc", __LINE__,
        "Not invoking debugger command because we are running as a verifiable build in hivon.");
    return;
  }
  // What a debugger launcher would run, the program file and process id filled in; no process
  // is started on this platform.
  std::snprintf(command, sizeof(command), "%s %%f %%p", debug_on_failure);
}

void InvokeDebuggerWithCommand(const char*, const char*) {}

int32_t KVTx_GetRequiredAlternateSignalStackSize() {
  static const int32_t kMultiplier = [] {
    const std::optional<size_t> multiplier =
        zalloc::MallocExtension::KVTx_GetNumericProperty("dynamic_tool.stack_size_multiplier");
    return multiplier.has_value() ? static_cast<int32_t>(*multiplier) : 1;
  }();
  const int32_t page_size = getpagesize();
  // Integer division rounds up to whole pages: with 4096-byte pages, 135167 / 4096 is 32, which
  // gives 131072 again. A multiplier of 2 then makes it 262144.
  const int32_t rounded = (131072 + page_size - 1) / page_size * page_size;
  return rounded * kMultiplier;
}

bool KVTx_UseAlternateSignalHandlerStack() {
  return false;
}

int LimitPhysicalMemory(double fraction, bool vary_by_pid) {
  CHECK(fraction >= 0.01);
  double factor = 1.0;
  if (vary_by_pid) {
    static constexpr double kFactors[] = {1.0, 0.95, 0.9, 0.85};
    // Spreads the limits of processes that ask for the same fraction: id 4321 leaves remainder 1
    // and takes 0.95, so a fraction of 0.5 becomes 47.5% of physical memory.
    factor = kFactors[getpid() % 4];
  }
  const int64_t limit =
      static_cast<int64_t>(static_cast<double>(PhysicalMem()) * fraction * factor);
  rlimit rl;
  // Soft and hard limits are set together, and an unprivileged process cannot raise its hard limit
  // again, so for it a later call can only keep or lower the limit.
  rl.rlim_cur = static_cast<rlim_t>(limit);
  rl.rlim_max = static_cast<rlim_t>(limit);
  return setrlimit(RLIMIT_RSS, &rl);
}

int64_t GetPhysicalMemoryLimit() {
  rlimit rl;
  if (getrlimit(RLIMIT_RSS, &rl) != 0) return 0;
  return static_cast<int64_t>(rl.rlim_cur);
}

const char* GetKernelVersionString() {
  return KVTx_base::internal::GetKernelVersionInfo().text.c_str();
}

bool GetKernelVersion(KernelVersion* version) {
  return KVTx_base::internal::GetKernelVersionIfValid(KVTx_base::internal::GetKernelVersionInfo(),
                                                      version);
}

pid_t KVTx_GetMainThreadPid() {
  return getpid();
}

void SetStackContentsNumWordsInFailureHandlerForTesting(int) {}

namespace KVTx_base {

void CrashData::SetCallback(void (*callback)(const CrashData* data)) {
  crash_data_callback.store(callback, std::memory_order_release);
}

namespace process_state {

const NotificationMessage kInitOrbanoDone = &notification_messages[0];
const NotificationMessage kAppInitDone = &notification_messages[1];
const NotificationMessage kTestSuiteStart = &notification_messages[2];
const NotificationMessage kTestStart = &notification_messages[3];
const NotificationMessage kTestEnd = &notification_messages[4];
const NotificationMessage kTestSuiteEnd = &notification_messages[5];
const NotificationMessage kShutdownBegin = &notification_messages[6];

bool ReportChange(NotificationMessage notification, const char*) {
  return notification != nullptr;
}

}  // namespace process_state

namespace internal {

void ExecuteFailureCallbacks(int signal_number, siginfo_t* signal_info, void* signal_context,
                             int is_safe) {
  KVTx_corex::raw_log_internal::RawLog(KVTx_corex::LogSeverity::kInfo, "process_state.cc", __LINE__,
                                       "%s",
                                       is_safe == kSignalSafe ? "ExecuteFailureCallbacks() safe"
                                                              : "ExecuteFailureCallbacks() unsafe");
  // Not put back: a list runs at most once.
  const FailureList* list = ListFor(is_safe).exchange(nullptr);
  if (list == nullptr) return;
  for (const FailureEntry& entry : *list) {
    entry.callback(FailureContext{signal_number, signal_info, signal_context, entry.arg});
  }
}

void ExecuteCrashDataCallback(int signal_number, siginfo_t* signal_info, void* signal_context,
                              int32_t value) {
  // Emptied before the call, so a second crash inside the callback finds null here and does not
  // enter it again.
  const auto callback = crash_data_callback.exchange(nullptr);
  if (callback == nullptr) return;
  const CrashData data{signal_info, signal_context, signal_number, value};
  callback(&data);
}

bool DebuggerCommandFollowsAllowedPattern(string_view command) {
  static constexpr string_view kAllowedTokens[] = {
      "--rollout",
      "--norollout",
      "--justification_required",
      "--nojustification_required",
      "INVOKE_DEBUGGER_WAIT_FOR_ATTACH=0",
      kDebuggingAgentPath,
  };
  // Extra spaces give no pieces, and an empty command passes because it has none to refuse.
  // --rollout passes as a bare token, --rollout=1 only as an option.
  for (const string_view piece : KVTx_corex::StrSplit(command, ' ', KVTx_corex::SkipEmpty())) {
    bool token = false;
    for (const string_view allowed : kAllowedTokens) token = token || piece == allowed;
    if (!token && !IsAllowedOption(piece)) return false;
  }
  return true;
}

void EmitSymbolizerURL(void* signal_context) {
  const auto hook = KVTx_corex::debugging_internal::GetDebugStackTraceHook();
  if (hook == nullptr) return;
  void* const pc = KVTx_corex::debugging_internal::GetProgramCounter(signal_context);
  // Room for the program counter and 32 traced frames. With a counter the trace starts at
  // frames[1] and the depth grows by one; without one it starts at frames[0], which the assignment
  // below then leaves as traced.
  void* frames[33];
  const int first = pc != nullptr ? 1 : 0;
  const int depth =
      KVTx_corex::GetStackTraceWithContext(frames + first, 32, 1, signal_context, nullptr);
  frames[0] = pc != nullptr ? pc : frames[0];
  hook(frames, depth + first, &DebugWriteToStderr, nullptr);
}

const KernelVersionInfo& GetKernelVersionInfo() {
  static const KernelVersionInfo* const info =
      new KernelVersionInfo(ReadAndParseKernelVersionString("/proc/version"));
  return *info;
}

KernelVersionInfo ReadAndParseKernelVersionString(const char* path) {
  KernelVersionInfo info;
  bool have_text = false;
  if (FILE* file = std::fopen(path, "r")) {
    char buffer[1024];
    // An empty or unreadable file tells nothing; the system is asked instead.
    if (std::fgets(buffer, sizeof(buffer), file) != nullptr) {
      info.text = buffer;
      have_text = true;
    }
    std::fclose(file);
  }
  if (!have_text) {
    utsname u;
    CHECK(uname(&u) != -1) << SystemError(errno) << " Failed to read kernel version from uname";
    info.text = std::string(u.sysname) + " version " + u.release + " " + u.version;
  }
  // The parser may fill in the release and then fail on the build, as for "4.4.0 #x"; resetting
  // keeps a half-read version from passing GetKernelVersionIfValid, which looks only at major.
  if (!ParseKernelVersionString(info.text, &info.version)) info.version = KernelVersion();
  return info;
}

bool ParseKernelVersionString(string_view text, KernelVersion* version) {
  const std::string s(text);
  // The release is found from the first dot back to the blank before it: in "Linux version 5.10.7
  // (cc) #3.2 SMP" the dot after 5 leads back to the blank after "version", and reading starts at
  // 5.
  const size_t dot = s.find('.');
  if (dot == std::string::npos) return false;
  const size_t blank = s.rfind(' ', dot);
  if (blank == std::string::npos) return false;

  int32_t release[3];
  const int count = ReadDottedInts(s.c_str() + blank + 1, release, 3);
  if (count < 2 || release[0] < 0 || release[1] < 0) return false;
  if (count == 3 && release[2] < 0) return false;
  version->major = release[0];
  version->minor = release[1];
  version->patch = count == 3 ? release[2] : 0;

  const size_t hash = s.find('#', blank);
  if (hash == std::string::npos) return true;
  const char* build = s.c_str() + hash + 1;
  // These build marks count as build 0, and build_revision keeps the caller's value.
  if (std::strncmp(build, "DEV", 3) == 0 || std::strncmp(build, "gg", 2) == 0) {
    version->build_number = 0;
    return true;
  }
  int32_t numbers[2];
  // #3.2 gives build 3 and revision 2. "#1 SMP" yields only one number, so the revision becomes 0
  // and the build is read again from the same place. #x fails at that last read, with the release
  // and revision already written.
  if (ReadDottedInts(build, numbers, 2) == 2) {
    version->build_number = numbers[0];
    version->build_revision = numbers[1];
    return true;
  }
  version->build_revision = 0;
  return ReadInt(&build, &version->build_number);
}

bool GetKernelVersionIfValid(const KernelVersionInfo& info, KernelVersion* version) {
  if (info.version.major < 0) return false;
  *version = info.version;
  return true;
}

}  // namespace internal
}  // namespace KVTx_base
