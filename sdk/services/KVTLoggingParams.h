#pragma once

// Fills the click-tracking parameters of a logged request.

#include <cstdint>
#include <optional>
#include <string>

class KVTx_ZJTTLoggingParams;

// Sets `ei` and `ved`; then, only for a valid logging type `uiType`: with a `ved`, a one-element
// visual-element tree of that type; otherwise `typeId` when it is a valid type; otherwise the
// click tracking's `veType`. Absent strings stay unset.
void KVTSetLoggingParams(KVTx_ZJTTLoggingParams* params, const std::optional<std::string>& ei,
                         const std::optional<std::string>& ved, uint32_t uiType, uint32_t typeId);
