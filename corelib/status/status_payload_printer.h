#pragma once

// The process-wide printer of status payloads: the text a status shows for a payload it
// carries. Without a printer, payloads show as their escaped bytes.

#include "corelib/strings/string_view.h"

#include <optional>
#include <string>

namespace KVTx_corex {

class Cord;

namespace status_internal {

// Returns the text for a payload, or no value to fall back to the escaped bytes.
using StatusPayloadPrinter = std::optional<std::string> (*)(string_view type_url,
                                                            const Cord& payload);

// Installs the printer. Only the first installation takes effect.
void SetStatusPayloadPrinter(StatusPayloadPrinter printer);
// The installed printer, or null when there is none.
StatusPayloadPrinter GetStatusPayloadPrinter();

}  // namespace status_internal
}  // namespace KVTx_corex
