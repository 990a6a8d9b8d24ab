#pragma once

// Every flag the kit defines, built once here for all their readers. All are stripped and
// none is registered: code reaches a flag only through its object. Several have no reader in
// the kit and exist only so that the set is complete.

#include "corelib/flags/flag.h"
// The log flags: logtostderr, alsologtostderr, stderrthreshold, minloglevel, logbuflevel,
// threaded_logging, log_backtrace_at, log_prefix, v and vmodule. They are defined with the
// log configuration, whose callbacks they feed.
#include "corelib/log/flags.h"

#include <cstdint>
#include <string>
#include <vector>

#define KVTX_DECLARE_KIT_FLAG(Type, object) KVTX_DECLARE_FLAG_OBJECT(Type, object)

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
KVTX_DECLARE_KIT_FLAG(bool, KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects);

#undef KVTX_DECLARE_KIT_FLAG
