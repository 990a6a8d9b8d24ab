/*
 * Keeps the process-wide payload printer in a constant-initialised atomic hook, so it exists
 * before dynamic initialisers run, and hands out null until a printer is registered.
 */
#include "corelib/status/status_payload_printer.h"

#include "corelib/base/atomic_hook.h"

namespace KVTx_corex {
namespace status_internal {
namespace {

constinit base_internal::AtomicHook<StatusPayloadPrinter> payload_printer;

}  // namespace

void SetStatusPayloadPrinter(StatusPayloadPrinter printer) {
  payload_printer.Store(printer);
}

StatusPayloadPrinter GetStatusPayloadPrinter() {
  return payload_printer.IsRegistered() ? payload_printer.Load() : nullptr;
}

}  // namespace status_internal
}  // namespace KVTx_corex
