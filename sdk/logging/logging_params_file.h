#pragma once

// The logging parameters the kit keeps between runs: the server's last logging group, saved
// as "LoggingParams" in the data directory and read at start-up for the loggers.
//
// Bad input: a missing, unreadable, unparsable or oversized (above 16 MiB) file loads as
// absent, so the loggers start without parameters until the server sends the group.
//
// Threads: any; writes belong on the file-I/O queue.

#include "platform_messages/zrc_object.h"

#include <filesystem>

class KVTx_RNVLoggingParametersProto;

inline constexpr char kKVTLoggingParamsFileName[] = "LoggingParams";

ZRCRef<KVTx_RNVLoggingParametersProto>
KVTLoadLoggingParams(const std::filesystem::path& dataDirectory);
