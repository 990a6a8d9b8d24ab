/*
 * Checks a message's text, fallbacks and way to the system log, then the error handler's
 * registration and counting. Both cases go through the process-wide multiplexer, so what they add
 * or set there outlasts the case unless it is taken back.
 */
#include "metrics/logging/error_handler.h"
#include "metrics/logging/log_message.h"
#include "metrics/logging/log_multiplexer.h"
#include "platform/oslog/system_log.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace kvt_logging_log_message_test {

using platform::foundation::Value;

TEST_CASE("log messages fill their format and reach the system log at their level") {
  platform::oslog::ScopedCapture log;
  // The null file and function bring out the fallback texts, and the three arguments cover a
  // string, a double and an unsigned integer.
  const auto message = WVILogInternal(
      KVTx_WVILogLevelError, nullptr, nullptr, 7, std::nullopt, "%@ has %@ of %@ parts",
      {KVTx_WVISafeStringParameter::parameterWithString("the kit", 1),
       KVTx_WVISafeNumberParameter::parameterWithNumber(Value(2.5), 1),
       KVTx_WVISafeNumberParameter::parameterWithNumber(Value(uint64_t{4}), 1)});
  CHECK(message->message() == "the kit has 2.5 of 4 parts");
  CHECK(message->file() == "invalid file");
  CHECK(message->function() == "invalid function");
  CHECK(message->line() == 7);
  CHECK(message->arguments().at(0)->type() == 1);
  CHECK(!message->callStack().empty());
  const auto lines = log.lines();
  // Stops the case unless there is exactly one line, because the checks below index the first.
  REQUIRE_MESSAGE(lines.size() == 1, log.messages());
  CHECK_MESSAGE(lines[0].level == platform::oslog::Level::kError, log.messages());
  CHECK_MESSAGE(lines[0].message == "the kit has 2.5 of 4 parts", log.messages());
}

// Keeps what reaches it.
struct Recorder : KVTx_WVILogger {
  std::vector<std::string> messages;
  void logMessage(const KVTx_WVILogMessage& message) override {
    messages.push_back(message.message());
  }
};

TEST_CASE("the error handler, once registered, counts faults and hands them to its block") {
  platform::oslog::ScopedCapture log;
  auto handler = KVTx_WVCErrorHandler::sharedHandler();
  std::vector<std::string> seen;
  handler->setErrorHandlerBlock([&](const KVTx_WVILogMessage& m) { seen.push_back(m.message()); });
  auto recorder = std::make_shared<Recorder>();
  KVTx_WVILogMultiplexer::sharedMultiplexer()->addSynchronousLogger(recorder);

  // The recorder is already attached but the handler is not, so this fault must reach only the
  // recorder. That holds as long as nothing earlier in the process has registered the shared
  // handler.
  WVILogInternal(KVTx_WVILogLevelFault, "f.cc", "g", 1, std::nullopt, "before", {});
  CHECK(seen.empty());
  KVTx_WVCErrorHandler::registerHandler();
  KVTx_WVCErrorHandler::registerHandler();
  // The count belongs to the shared handler and may not start at zero, so the check below compares
  // against this reading. A second registration that took effect would raise it by two.
  const uint64_t faults = handler->faultCount();
  WVILogInternal(KVTx_WVILogLevelFault, "f.cc", "g", 2, std::nullopt, "fault", {});
  WVILogInternal(KVTx_WVILogLevelInfo, "f.cc", "g", 3, std::nullopt, "info", {});
  CHECK(handler->faultCount() == faults + 1);
  CHECK(seen == std::vector<std::string>{"fault"});
  CHECK(recorder->messages == std::vector<std::string>{"before", "fault", "info"});
  // The block refers to a local vector while the shared handler lives on, so it must be cleared
  // before the case returns.
  handler->setErrorHandlerBlock(nullptr);
}

}  // namespace kvt_logging_log_message_test
