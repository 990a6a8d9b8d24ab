/*
 * Makes log messages and their typed arguments and sends each message to the shared multiplexer.
 * Logging stores the call stack and the raw format with its arguments; the text is put together
 * anew on each request, from the arguments' descriptions. The constructors take a private tag
 * type, which steers callers to the factory functions.
 */
#include "metrics/logging/log_message.h"

#include "corelib/debugging/stacktrace.h"
#include "metrics/logging/log_multiplexer.h"
#include "platform/foundation/string_format.h"

using platform::foundation::FormatArg;
using platform::foundation::Object;
using platform::foundation::ObjectClass;

// Constant initialisation makes these class records and their parent links ready before any
// dynamic initialiser runs, so code that logs during static start-up finds them complete.
constinit const ObjectClass KVTx_WVISafeParameter::kClass{"KVTx_WVISafeParameter", &Object::kClass};
constinit const ObjectClass KVTx_WVISafeStringParameter::kClass{"KVTx_WVISafeStringParameter",
                                                                &KVTx_WVISafeParameter::kClass};
constinit const ObjectClass KVTx_WVISafeNumberParameter::kClass{"KVTx_WVISafeNumberParameter",
                                                                &KVTx_WVISafeParameter::kClass};
constinit const ObjectClass KVTx_WVILogMessage::kClass{"KVTx_WVILogMessage", &Object::kClass};

namespace {

// Deep enough for any report's origin; the stack is kept only to be symbolised on demand.
constexpr int kMaxCallStack = 64;

}  // namespace

// The constructor has to be public because make_shared calls it from outside the class; the tag
// argument marks it as internal.
std::shared_ptr<KVTx_WVISafeStringParameter>
KVTx_WVISafeStringParameter::parameterWithString(std::string string, int32_t type) {
  return std::make_shared<KVTx_WVISafeStringParameter>(Private{}, std::move(string), type);
}

std::shared_ptr<KVTx_WVISafeNumberParameter>
KVTx_WVISafeNumberParameter::parameterWithNumber(platform::foundation::Value number, int32_t type) {
  return std::make_shared<KVTx_WVISafeNumberParameter>(Private{}, std::move(number), type);
}

std::string KVTx_WVISafeNumberParameter::description() const {
  if (const auto* i = number_.getIf<int64_t>()) return std::to_string(*i);
  if (const auto* u = number_.getIf<uint64_t>()) return std::to_string(*u);
  if (const auto* d = number_.getIf<double>()) {
    return platform::foundation::StringWithFormat("%g", *d);
  }
  if (const auto* b = number_.getIf<bool>()) return *b ? "1" : "0";
  return "(null)";
}

KVTx_WVILogMessage::KVTx_WVILogMessage(Private, KVTx_WVILogLevel level, std::string file,
                                       std::string function, long line,
                                       std::optional<platform::foundation::Dictionary> metadata,
                                       std::string format, Arguments arguments,
                                       std::vector<void*> call_stack)
    : level_(level), file_(std::move(file)), function_(std::move(function)), line_(line),
      metadata_(std::move(metadata)), format_(std::move(format)), arguments_(std::move(arguments)),
      call_stack_(std::move(call_stack)) {}

std::string KVTx_WVILogMessage::message() const {
  std::vector<FormatArg> args;
  args.reserve(arguments_.size());
  // Raw pointers are enough here, since the message keeps its arguments alive for the whole call.
  for (const auto& argument : arguments_) args.emplace_back(argument.get());
  return platform::foundation::StringWithFormatArgs(format_, args);
}

std::shared_ptr<KVTx_WVILogMessage>
WVILogInternal(KVTx_WVILogLevel level, const char* file, const char* function, long line,
               std::optional<platform::foundation::Dictionary> metadata, std::string_view format,
               KVTx_WVILogMessage::Arguments arguments) {
  // The buffer starts at full size because the trace is written straight into it, then shrinks to
  // the number of frames found.
  std::vector<void*> stack(kMaxCallStack);
  stack.resize(static_cast<size_t>(KVTx_corex::GetStackTrace(stack.data(), kMaxCallStack, 0)));
  // A null file or function is replaced first, since a std::string must not be made from a null
  // pointer.
  auto message = std::make_shared<KVTx_WVILogMessage>(
      KVTx_WVILogMessage::Private{}, level, file != nullptr ? file : "invalid file",
      function != nullptr ? function : "invalid function", line, std::move(metadata),
      std::string(format), std::move(arguments), std::move(stack));
  KVTx_WVILogMultiplexer::sharedMultiplexer()->logMessage(*message);
  return message;
}
