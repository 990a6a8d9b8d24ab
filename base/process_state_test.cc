/*
 * Compares the failure services with exact expected results. Cases that change process-wide state
 * or end the process run in a child and are judged by its exit and captured output; the parsing
 * cases run in place, on tables of inputs or on files in a temporary directory.
 */
#include "base/process_state.h"
#include "base/stack_dumps.h"
#include "base/sysinfo.h"
#include "corelib/debugging/stack_dump.h"
#include "corelib/flags/kit_flags.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

using KVTx_base::internal::KernelVersionInfo;

void Print(FailureContext context) {
  std::cout << static_cast<const char*>(context.arg) << context.signal_number << " ";
}

TEST_CASE("failure callbacks get tickets across both lists, and each list runs once") {
  const auto child = kvt_testing::RunInChild([] {
    // Static so that the registered pointers outlive the scope, and arrays of plain char because
    // arg is a pointer to non-const data.
    static char a[] = "a", b[] = "b", c[] = "c";
    // Prints "12 ": since C++17 the operands of << are evaluated left to right, so a gets ticket 1
    // in the ordinary list and b ticket 2 in the signal-safe one.
    std::cout << RunOnFailure(&Print, a) << RunSignalSafeOnFailure(&Print, b) << " ";
    // Both give 0: ticket 1 is in the other list, and 7 was not handed out.
    std::cout << CancelRunSignalSafeOnFailure(1) << CancelRunOnFailure(7) << " ";
    KVTx_base::internal::ExecuteFailureCallbacks(11, nullptr, nullptr,
                                                 KVTx_base::internal::kNotSignalSafe);
    // Prints nothing, since the first run took the list away. The entry for c then gets ticket 3
    // in a new list.
    KVTx_base::internal::ExecuteFailureCallbacks(11, nullptr, nullptr,
                                                 KVTx_base::internal::kNotSignalSafe);
    std::cout << RunOnFailure(&Print, c) << " ";
    // 5 is neither enum value and so selects the ordinary list, printing c6.
    KVTx_base::internal::ExecuteFailureCallbacks(6, nullptr, nullptr, 5);
    KVTx_base::internal::ExecuteFailureCallbacks(6, nullptr, nullptr,
                                                 KVTx_base::internal::kSignalSafe);
    std::cout << CancelRunSignalSafeOnFailure(2);

    KVTx_base::CrashData::SetCallback(
        [](const KVTx_base::CrashData* data) { std::cout << " crash" << data->value; });
    KVTx_base::internal::ExecuteCrashDataCallback(11, nullptr, nullptr, 4);
    KVTx_base::internal::ExecuteCrashDataCallback(11, nullptr, nullptr, 5);
  });
  CHECK(child.exited);
  CHECK(child.out == "12 00 a11 3 c6 b6 0 crash4");
}

TEST_CASE("only the empty debugger command is accepted on this platform") {
  const auto empty = kvt_testing::RunInChild([] { FLAGS_debugger_command.Set(""); });
  CHECK(empty.exited);
  CHECK(empty.exit_code == 0);

  const auto set = kvt_testing::RunInChild([] { FLAGS_debugger_command.Set("gdb -p 1"); });
  CHECK(set.exited);
  CHECK(set.exit_code == 1);
  CHECK(set.err.find("--debugger_command is not supported on this platform") != std::string::npos);
  // Together with the exit code of 1 this shows that the refusal is a plain exit with a message,
  // not a crash that dumps the stack.
  CHECK(set.err.find("stack trace") == std::string::npos);

  KVT_CHECK_DEATH(InvokeDebugger(nullptr), "invoker_name != nullptr");
}

TEST_CASE("a debugger command may hold only the agent's tokens and options") {
  // "--rollout b=c" fails on its second piece, as b is no known option; "--project_id=a;b" fails
  // on the semicolon.
  const struct {
    const char* command;
    bool allowed;
  } cases[] = {
      {"", true},
      {"  --rollout   --project_id=\"abc-de:1\"", true},
      {"opt/kvt/debugging/agent/attach_main --attach_pid=12 INVOKE_DEBUGGER_WAIT_FOR_ATTACH=0",
       true},
      {"--rollout b=c", false},
      {"--project_id=a;b", false},
      {"--project_id", false},
      {"--project_id=a=b", false},
      {"--min_num_tasks=\"", false},
  };
  for (const auto& c : cases) {
    CAPTURE(c.command);
    CHECK(KVTx_base::internal::DebuggerCommandFollowsAllowedPattern(c.command) == c.allowed);
  }
}

TEST_CASE("kernel versions are parsed from the release and the build after the number sign") {
  // A -1 marks a field the parser left alone. The row ending in #x fails and still shows 4, 4 and
  // 0, because the release is written before the build is read.
  const struct {
    const char* text;
    bool parsed;
    KernelVersion version;
  } cases[] = {
      {"Darwin version 22.1.0 Darwin Kernel Version", true, {22, 1, 0, -1, -1}},
      {"Linux version 5.10.7 (cc) #3.2 SMP", true, {5, 10, 7, 3, 2}},
      {"Linux version 6.1.0-13-amd64 (gcc-12 (Debian 12.2.0-14) 12.2.0) #1 SMP 6.1.55-1",
       true,
       {6, 1, 0, 1, 0}},
      {"Linux version 5.10 #DEV", true, {5, 10, 0, 0, -1}},
      {"Linux version 4.4.0 #x", false, {4, 4, 0, -1, 0}},
      {"Linux.version 5.10.7", false, {}},
      {"Linux version 3.-1.2", false, {}},
      {"Linux version 99999999999.1", false, {}},
      {"no release here", false, {}},
  };
  for (const auto& c : cases) {
    CAPTURE(c.text);
    KernelVersion version;
    CHECK(KVTx_base::internal::ParseKernelVersionString(c.text, &version) == c.parsed);
    CHECK(version.major == c.version.major);
    CHECK(version.minor == c.version.minor);
    CHECK(version.patch == c.version.patch);
    CHECK(version.build_number == c.version.build_number);
    CHECK(version.build_revision == c.version.build_revision);
  }
}

TEST_CASE("the kernel version comes from its file, else from the system, and is unknown when "
          "it does not parse") {
  const std::string dir = std::filesystem::temp_directory_path() / "kvt_kernel_version";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/good") << "Linux version 5.10.7 (cc) #3.2 SMP\nsecond line\n";
  std::ofstream(dir + "/bad") << "garbage\n";
  std::ofstream(dir + "/empty");

  const KernelVersionInfo good =
      KVTx_base::internal::ReadAndParseKernelVersionString((dir + "/good").c_str());
  // fgets keeps the newline and stops there, so the second line is not in the text.
  CHECK(good.text == "Linux version 5.10.7 (cc) #3.2 SMP\n");
  CHECK(good.version.build_revision == 2);
  KernelVersion version;
  CHECK(KVTx_base::internal::GetKernelVersionIfValid(good, &version));
  CHECK(version.patch == 7);

  const KernelVersionInfo bad =
      KVTx_base::internal::ReadAndParseKernelVersionString((dir + "/bad").c_str());
  CHECK(bad.text == "garbage\n");
  CHECK(bad.version.major == -1);
  CHECK_FALSE(KVTx_base::internal::GetKernelVersionIfValid(bad, &version));
  // Still the 7 of the good file: the failed call did not write to version.
  CHECK(version.patch == 7);

  // The empty file opens but yields no line, and the missing one does not open; both lead to
  // uname, so the expected text needs a Linux host.
  for (const std::string name : {"/empty", "/missing"}) {
    const KernelVersionInfo system =
        KVTx_base::internal::ReadAndParseKernelVersionString((dir + name).c_str());
    CHECK(system.text.starts_with("Linux version "));
  }
  std::filesystem::remove_all(dir);
}

TEST_CASE("the resident-memory limit is a fraction of physical memory") {
  const auto child = kvt_testing::RunInChild([] {
    // The limit is set before it is read back. Without vary_by_pid the factor is 1.0, so both
    // sides truncate the same product and compare equal.
    std::cout << LimitPhysicalMemory(0.5, false) << " "
              << (GetPhysicalMemoryLimit() == static_cast<int64_t>(PhysicalMem() * 0.5));
  });
  CHECK(child.out == "0 1");
  KVT_CHECK_DEATH(LimitPhysicalMemory(0.005, false), "fraction >= 0.01");
}

TEST_CASE("a failure hands its stack to the debug stack-trace hook") {
  const auto child = kvt_testing::RunInChild([] {
    KVTx_base::internal::EmitSymbolizerURL(nullptr);  // no hook: nothing
    KVTx_corex::debugging_internal::RegisterDebugStackTraceHook(
        [](void* const stack[], int depth, KVTx_base::DebugWriter* writer, void*) {
          std::cout << (depth > 0 && stack[0] != nullptr)
                    << (writer == &KVTx_base::DebugWriteToStderr);
        });
    KVTx_base::internal::EmitSymbolizerURL(nullptr);
  });
  // Two flags from one hook call: the first for a trace whose first frame is not null, the second
  // for the writer being DebugWriteToStderr.
  CHECK(child.out == "11");
}

}  // namespace
