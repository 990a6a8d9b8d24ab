#include "corelib/flags/kit_flags.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace KVTx_corex::flags_internal {
namespace {

template <typename T>
void CheckDefault(Flag<T>& flag, const char* text) {
  CHECK(flag.impl().DefaultValue() == text);
  CHECK(flag.impl().CurrentValue() == text);
  CHECK(flag.impl().Name().empty());
  CHECK(flag.impl().Filename().empty());
  CHECK(flag.impl().Help() == kStrippedFlagHelp);
}

TEST_CASE("the kit's flags exist with their types and defaults") {
  // Read before anything else touched them in this process.
  const auto child = kvt_testing::RunInChild([] {
    CHECK(FLAGS_stacktrace_timeout.Get() == 300);
    CHECK(FLAGS_dump_stack_frames_limit.Get() == 128);
    CHECK(FLAGS_install_named_signal_handlers.Get() == "failure,profiling,stackdump");
  });
  CHECK(child.exited);
  CHECK(child.exit_code == 0);
  CHECK_MESSAGE(child.out.find("ERROR") == std::string::npos, child.out);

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
  CHECK(FLAGS_flagfile.Get().empty());
}

// The environment is read when the flags initialise, so each case runs in a fresh process of
// this program that prints what it read.
TEST_CASE("the environment decides where logs go and the standard-error threshold") {
  if (std::getenv("KVT_FLAGS_ENV_CHILD") != nullptr) {
    std::printf("read: %d %d %d\n", FLAGS_logtostderr.Get(), FLAGS_alsologtostderr.Get(),
                FLAGS_stderrthreshold.Get());
    return;
  }
  for (const char* name :
       {"ORBANO_LOGTOSTDERR", "ORBANO_ALSOLOGTOSTDERR", "ORBANO_STDERRTHRESHOLD"}) {
    unsetenv(name);
  }
  struct Case {
    std::vector<std::string> env;
    const char* printed;
  };
  const Case cases[] = {
      {{}, "1 1 0"},
      {{"ORBANO_LOGTOSTDERR=0", "ORBANO_ALSOLOGTOSTDERR=false"}, "0 0 2"},
      {{"ORBANO_LOGTOSTDERR=0", "ORBANO_ALSOLOGTOSTDERR=false", "ORBANO_STDERRTHRESHOLD=WARNING"},
       "0 0 1"},
      {{"ORBANO_LOGTOSTDERR=no", "ORBANO_ALSOLOGTOSTDERR=N", "ORBANO_STDERRTHRESHOLD=kFatal"},
       "0 0 3"},
      {{"ORBANO_LOGTOSTDERR=0", "ORBANO_ALSOLOGTOSTDERR=0", "ORBANO_STDERRTHRESHOLD=7"}, "0 0 7"},
      // Either switch on puts everything on standard error, whatever the threshold says.
      {{"ORBANO_LOGTOSTDERR=0", "ORBANO_STDERRTHRESHOLD=2"}, "0 1 0"},
      {{"ORBANO_ALSOLOGTOSTDERR=0", "ORBANO_STDERRTHRESHOLD=2"}, "1 0 0"},
      // Texts that do not parse leave the defaults.
      {{"ORBANO_LOGTOSTDERR=maybe", "ORBANO_ALSOLOGTOSTDERR=0"}, "1 0 0"},
      {{"ORBANO_LOGTOSTDERR=0", "ORBANO_ALSOLOGTOSTDERR=0", "ORBANO_STDERRTHRESHOLD=loud"},
       "0 0 2"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> env = c.env;
    env.push_back("KVT_FLAGS_ENV_CHILD=1");
    const auto child = kvt_testing::RunProgram(
        {"/proc/self/exe",
         "--test-case=the environment decides where logs go and the standard-error threshold"},
        env);
    const std::string expected = std::string("read: ") + c.printed + "\n";
    CHECK(child.exited);
    CHECK(child.exit_code == 0);
    CHECK_MESSAGE(child.out.find(expected) != std::string::npos, expected, child.out);
  }
}

}  // namespace
}  // namespace KVTx_corex::flags_internal
