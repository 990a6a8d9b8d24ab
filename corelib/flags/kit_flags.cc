/*
 * Defines the kit's flag objects, each with its value type, default and help text. KVTX_FLAG
 * derives the object's name by putting FLAGS_ before the flag's name, while KVTX_FLAG_OBJECT takes
 * the object's name separately. Types and object names must agree with the declarations in the
 * header, and the test repeats each default as text, so a changed default has to be changed there
 * as well.
 */
#include "corelib/flags/kit_flags.h"

KVTX_FLAG(bool, util_status_save_stack_trace, false,
          "Save a stack trace in every new non-OK status");
KVTX_FLAG(bool, protobuf_enable_syslog_reporting, false, "Report message errors to the system log");
KVTX_FLAG(bool, protobuf_enable_hardening, false, "Harden the message runtime's bounds checks");
KVTX_FLAG(uint64_t, mmappedmemblock_munmap_pages_per_call, 0,
          "Pages unmapped per call when a mapped block is destroyed; 0 for all at once");
KVTX_FLAG(uint64_t, mmappedmemblock_madvdontneed_pages_per_call, 0,
          "Pages released per call when a mapped block is destroyed; 0 for all at once");
KVTX_FLAG(bool, infinite_loop_on_signal, false, "Loop forever in the failure signal handler");
KVTX_FLAG(bool, suppress_failure_output, false, "Print nothing on a failure signal");
KVTX_FLAG(std::string, debugger_command, "", "Command that attaches a debugger on failure");
// Five minutes. The type is signed and sets no range of its own, so a reader may also meet zero or
// a negative number. The text "0x12c" gives the same 300 as the decimal form.
KVTX_FLAG(int, stacktrace_timeout, 300, "Seconds allowed for a failure stack trace");
KVTX_FLAG(bool, test_indicate_sighandler_done, false, "Report when the signal handler is done");
KVTX_FLAG(std::string, chroot, "", "Directory to change root to");
KVTX_FLAG(bool, silent_init, true, "Do not log module initialisation");
// The default is an empty list, whose text form is the empty string. Lists are written joined by
// commas and split at each comma when read, so an element that itself contains a comma comes back
// as two.
KVTX_FLAG(std::vector<std::string>, flagfile, {}, "Files to read flags from");
KVTX_FLAG(std::vector<std::string>, fromenv, {}, "Flags to set from the environment");
KVTX_FLAG(std::vector<std::string>, tryfromenv, {},
          "Flags to set from the environment when present");
KVTX_FLAG(std::vector<std::string>, undefok, {}, "Flags that may be unknown");
KVTX_FLAG(bool, harden_with_context, true, "Check execution contexts when a scope ends");
KVTX_FLAG(bool, tracer_debug_refcounts, false, "Check tracer reference counts");
KVTX_FLAG(bool, trazzo_pe_use_regions, false, "Trace with regions");
KVTX_FLAG(bool, dump_all_maps_on_failure, false, "Dump all memory maps on failure");
// The object's name starts with KVTx_ here, which KVTX_FLAG could not produce; the flag's own name
// stays symbolize_stacktrace.
KVTX_FLAG_OBJECT(bool, KVTx_FLAGS_symbolize_stacktrace, symbolize_stacktrace, true,
                 "Symbolise stack dumps");
KVTX_FLAG_OBJECT(bool, KVTx_FLAGS_skip_address_map, skip_address_map, false,
                 "Leave the address map out of failure reports");
KVTX_FLAG(int, dump_stack_frames_limit, 128, "Most frames in a stack dump");
KVTX_FLAG(bool, install_signal_handlers, false, "Install the failure signal handlers");
// A plain string, not a list flag: the commas belong to the value, and its reader gets all three
// names as one piece of text to split.
KVTX_FLAG(std::string, install_named_signal_handlers, "failure,profiling,stackdump",
          "Signal handlers to install");
KVTX_FLAG(bool, use_alternate_stack_for_signal_handlers, true,
          "Run signal handlers on an alternate stack");
KVTX_FLAG(bool, alarm_on_failure, true, "Bound the failure handler's time with an alarm");
KVTX_FLAG_OBJECT(bool, KVTx_FLAGS_rekord_avoid_embedding_wasteful_objects,
                 rekord_avoid_embedding_wasteful_objects, false,
                 "Avoid embedding objects that waste space");
