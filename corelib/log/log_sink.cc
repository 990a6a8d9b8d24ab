#include "corelib/log/log_sink.h"

namespace KVTx_corex {

void LogSink::KeyFunction() const {}

}  // namespace KVTx_corex
