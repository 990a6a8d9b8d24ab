/*
 * Checks the flags' defaults, both as typed values and as text, including several log flags that
 * come in through the kit's header. The single test case runs in two processes: the first starts
 * the same program again with a marker in the environment, and the second, seeing the marker,
 * makes the actual checks on flags nothing has changed yet.
 */
#include "corelib/flags/kit_flags.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdlib>
#include <string>

namespace KVTx_corex::flags_internal {
namespace {

// Compares text instead of typed values, so one template serves every flag type: false becomes
// "false" and an empty list "". The empty name and file name and the placeholder help show that
// the flag was built stripped.
template <typename T>
void CheckDefault(Flag<T>& flag, const char* text) {
  CHECK(flag.impl().DefaultValue() == text);
  CHECK(flag.impl().CurrentValue() == text);
  CHECK(flag.impl().Name().empty());
  CHECK(flag.impl().Filename().empty());
  CHECK(flag.impl().Help() == kStrippedFlagHelp);
}

// Other tests of this program change some of these flags, so the check runs in a fresh run of
// the program.
TEST_CASE("the kit's flags exist with their types and defaults") {
  // The marker stops the recursion: without it the test starts a child and returns, with it the
  // test falls through to the checks.
  if (std::getenv("KVT_KIT_FLAGS_FRESH") == nullptr) {
    // On Linux /proc/self/exe leads to the running program whatever its path or working directory.
    // The filter repeats the test case's name, so renaming the test means changing both strings.
    const auto child = kvt_testing::RunProgram(
        {"/proc/self/exe", "--test-case=the kit's flags exist with their types and defaults"},
        {"KVT_KIT_FLAGS_FRESH=1"});
    CHECK(child.exited);
    CHECK_MESSAGE(child.exit_code == 0, child.out);
    // A filter that matches nothing still lets doctest exit with 0, so the exit code alone would
    // not show that the checks ran.
    CHECK(child.out.find("1 passed") != std::string::npos);
    return;
  }
  // Read before anything else touched them in this process.
  CHECK(FLAGS_stacktrace_timeout.Get() == 300);
  // The commas must survive as part of one string.
  CHECK(FLAGS_install_named_signal_handlers.Get() == "failure,profiling,stackdump");

  CheckDefault(FLAGS_util_status_save_stack_trace, "false");
  CheckDefault(FLAGS_protobuf_enable_syslog_reporting, "false");
  CheckDefault(FLAGS_protobuf_enable_hardening, "false");
  CheckDefault(FLAGS_mmappedmemblock_munmap_pages_per_call, "0");
  CheckDefault(FLAGS_mmappedmemblock_madvdontneed_pages_per_call, "0");
  CheckDefault(FLAGS_infinite_loop_on_signal, "false");
  CheckDefault(FLAGS_suppress_failure_output, "false");
  CheckDefault(FLAGS_debugger_command, "");
  CheckDefault(FLAGS_stacktrace_timeout, "300");
  CheckDefault(FLAGS_test_indicate_sighandler_done, "false");
  CheckDefault(FLAGS_chroot, "");
  CheckDefault(FLAGS_silent_init, "true");
  CheckDefault(FLAGS_flagfile, "");
  CheckDefault(FLAGS_fromenv, "");
  CheckDefault(FLAGS_tryfromenv, "");
  CheckDefault(FLAGS_undefok, "");
  CheckDefault(FLAGS_harden_with_context, "true");
  CheckDefault(FLAGS_tracer_debug_refcounts, "false");
  CheckDefault(FLAGS_trazzo_pe_use_regions, "false");
  CheckDefault(FLAGS_dump_all_maps_on_failure, "false");
  CheckDefault(KVTx_FLAGS_symbolize_stacktrace, "true");
  CheckDefault(KVTx_FLAGS_skip_address_map, "false");
  CheckDefault(FLAGS_dump_stack_frames_limit, "128");
  CheckDefault(FLAGS_install_signal_handlers, "false");
  CheckDefault(FLAGS_install_named_signal_handlers, "failure,profiling,stackdump");
  CheckDefault(FLAGS_use_alternate_stack_for_signal_handlers, "true");
  CheckDefault(FLAGS_alarm_on_failure, "true");
  CheckDefault(FLAGS_minloglevel, "0");
  CheckDefault(FLAGS_logbuflevel, "0");
  CheckDefault(FLAGS_threaded_logging, "true");
  CheckDefault(FLAGS_log_backtrace_at, "");
  CheckDefault(FLAGS_log_prefix, "true");
  CheckDefault(FLAGS_v, "0");
  CheckDefault(FLAGS_vmodule, "");
  CheckDefault(KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects, "false");
  // The text check above cannot tell an empty list from a list holding one empty string, since
  // both are written as ""; this one can.
  CHECK(FLAGS_flagfile.Get().empty());
}

}  // namespace
}  // namespace KVTx_corex::flags_internal
