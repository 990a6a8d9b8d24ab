#pragma once

// Every flag the kit defines, built once here for all their readers. All are stripped and
// none is registered: code reaches a flag only through its object. Several have no reader in
// the kit and exist only so that the set is complete.

#include "corelib/flags/internal/flag.h"

#include <cstdint>
#include <string>
#include <vector>

#define KVTX_DECLARE_KIT_FLAG(Type, object) extern ::KVTx_corex::flags_internal::Flag<Type> object

KVTX_DECLARE_KIT_FLAG(bool, FLAGS_util_status_save_stack_trace);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_protobuf_enable_syslog_reporting);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_protobuf_enable_hardening);
KVTX_DECLARE_KIT_FLAG(uint64_t, FLAGS_mmappedmemblock_munmap_pages_per_call);
KVTX_DECLARE_KIT_FLAG(uint64_t, FLAGS_mmappedmemblock_madvdontneed_pages_per_call);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_infinite_loop_on_signal);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_suppress_failure_output);
KVTX_DECLARE_KIT_FLAG(std::string, FLAGS_debugger_command);
KVTX_DECLARE_KIT_FLAG(int, FLAGS_stacktrace_timeout);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_test_indicate_sighandler_done);
KVTX_DECLARE_KIT_FLAG(std::string, FLAGS_chroot);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_silent_init);
KVTX_DECLARE_KIT_FLAG(std::vector<std::string>, FLAGS_flagfile);
KVTX_DECLARE_KIT_FLAG(std::vector<std::string>, FLAGS_fromenv);
KVTX_DECLARE_KIT_FLAG(std::vector<std::string>, FLAGS_tryfromenv);
KVTX_DECLARE_KIT_FLAG(std::vector<std::string>, FLAGS_undefok);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_harden_with_context);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_tracer_debug_refcounts);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_trazzo_pe_use_regions);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_dump_all_maps_on_failure);
KVTX_DECLARE_KIT_FLAG(bool, KVTx_FLAGS_symbolize_stacktrace);
KVTX_DECLARE_KIT_FLAG(bool, KVTx_FLAGS_skip_address_map);
KVTX_DECLARE_KIT_FLAG(int, FLAGS_dump_stack_frames_limit);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_install_signal_handlers);
KVTX_DECLARE_KIT_FLAG(std::string, FLAGS_install_named_signal_handlers);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_use_alternate_stack_for_signal_handlers);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_alarm_on_failure);
// Log configuration. logtostderr and alsologtostderr default to true unless
// "ORBANO_LOGTOSTDERR" or "ORBANO_ALSOLOGTOSTDERR" turns them off; stderrthreshold is 0 while
// either default is true, else "ORBANO_STDERRTHRESHOLD" as a log severity, else 2.
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_logtostderr);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_alsologtostderr);
KVTX_DECLARE_KIT_FLAG(int, FLAGS_stderrthreshold);
KVTX_DECLARE_KIT_FLAG(int, FLAGS_minloglevel);
KVTX_DECLARE_KIT_FLAG(int, FLAGS_logbuflevel);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_threaded_logging);
KVTX_DECLARE_KIT_FLAG(std::string, FLAGS_log_backtrace_at);
KVTX_DECLARE_KIT_FLAG(bool, FLAGS_log_prefix);
KVTX_DECLARE_KIT_FLAG(int, FLAGS_v);
KVTX_DECLARE_KIT_FLAG(std::string, FLAGS_vmodule);
KVTX_DECLARE_KIT_FLAG(bool, KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects);

#undef KVTX_DECLARE_KIT_FLAG
