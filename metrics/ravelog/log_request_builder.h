#pragma once

// Turns a context directory's "context" file and one of its event files into the log request
// that carries them. The context file is outside input (any process or a damaged disk may have
// written it): bytes that do not parse give no context, logged as "Could not parse context
// file: %@".

#include "platform_messages/zrc_object.h"

#include <cstdint>
#include <string_view>

class KVTx_RVQLogContext;
class KVTx_RVQUploaderState;
class KVTx_WZRPLogRequest;

ZRCRef<KVTx_RVQLogContext> ParseLogContext(std::string_view bytes, std::string_view path);

// One request holding the whole file content as its single serialised-events element.
ZRCRef<KVTx_WZRPLogRequest> BuildLogRequest(const KVTx_RVQLogContext& context,
                                            std::string_view eventFileContent,
                                            const KVTx_RVQUploaderState& state,
                                            int64_t requestTimeMs, int64_t requestUptimeMs);
