#pragma once

// A destination of finished log messages. Sinks are owned by whoever registers them; the sink
// set only points to them. Send and Flush may run on several threads at once.

#include "corelib/log/log_entry.h"

namespace KVTx_corex {

class LogSink {
 public:
  virtual ~LogSink() = default;

  // Receives one finished message. Must not add or remove sinks. A message logged from inside
  // Send goes straight to standard error and reaches no sink.
  virtual void Send(const LogEntry& entry) = 0;

  // Writes out whatever the sink holds back. Does nothing by default.
  virtual void Flush() {}

 protected:
  LogSink() = default;
  LogSink(const LogSink&) = default;
  LogSink& operator=(const LogSink&) = default;

 private:
  // Anchors the class's virtual table in one object file.
  virtual void KeyFunction() const final;
};

}  // namespace KVTx_corex
