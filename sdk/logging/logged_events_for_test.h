#pragma once

// Test fixture: a home directory of its own for the log writers, and a reader of what they
// wrote, written apart from the writer: the events of every context directory with the
// context that describes them, in the order they were written.

#include "platform_messages/zrc_object.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"
#include "testing/temp_directory.h"

#include <cstdint>
#include <vector>

struct LoggedEvent {
  ZRCRef<KVTx_RVQLogContext> context;
  ZRCRef<KVTx_WZRPLogEvent> event;
};

class LogDirectoryForTest {
 public:
  // Points the platform's home directory (and so the log writers created afterwards) here.
  LogDirectoryForTest();
  ~LogDirectoryForTest();

  // The events of one log source, from every context of it.
  std::vector<LoggedEvent> eventsOfSource(int32_t logSource) const;

 private:
  kvt_testing::TempDirectory home_;
};
