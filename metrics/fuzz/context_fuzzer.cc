// "context" and event files as a damaged disk or another process may leave them: a context that
// parses must build a request that serialises and parses back holding the event bytes, and the
// whole records of an event file end within it and are all whole records again.

#include "metrics/ravelog/event_files.h"
#include "metrics/ravelog/log_request_builder.h"
#include "platform_messages/message.h"
#include "platform_messages/object_array.h"
#include "schemas/logging_flags/log_request.schema.platform.h"
#include "schemas/logging_flags/log_store.schema.platform.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t whole = ravelog_event_files::WholeRecordsLength(bytes);
  if (whole > size || ravelog_event_files::WholeRecordsLength(bytes.substr(0, whole)) != whole) {
    std::abort();
  }
  auto context = ParseLogContext(bytes, "fuzz");
  if (!context) return 0;
  const auto state = KVTx_RVQUploaderState::create();
  const auto request = BuildLogRequest(*context, "\x01\x08", *state, 1, 2);
  std::optional<platform::foundation::Error> error;
  const auto parsed = KVTx_WZRPLogRequest::parseFromData(request->data()->view(), &error);
  if (!parsed || parsed->serializedLogEventsArray()->count() != 1) std::abort();
  return 0;
}
