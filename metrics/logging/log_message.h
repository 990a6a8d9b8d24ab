#pragma once

// The platform layer's log messages and their arguments. A message keeps what it was made
// from (level, source position, metadata, format, arguments with their privacy types, the
// call stack at the point of logging) and formats its text on demand: each "%@" of the format
// takes the next argument's description; the other printf conversions work as in
// platform/foundation/string_format.h.
//
// Arguments are wrapped in safe parameters that say how private they are: sinks that store or
// upload logs decide by the type what they may keep. The kit's own reports mark every
// argument type 1.
//
// Thread safety: messages and parameters are immutable once made.

#include "platform/foundation/object.h"
#include "platform/foundation/value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum KVTx_WVILogLevel : int32_t {
  KVTx_WVILogLevelDebug = 1,
  KVTx_WVILogLevelInfo = 2,
  KVTx_WVILogLevelError = 3,
  KVTx_WVILogLevelFault = 4,
};

// A log argument with its privacy type.
class KVTx_WVISafeParameter : public platform::foundation::Object {
 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  explicit KVTx_WVISafeParameter(int32_t type) : type_(type) {}
  int32_t type() const { return type_; }

 private:
  const int32_t type_;
};

class KVTx_WVISafeStringParameter final : public KVTx_WVISafeParameter {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  static std::shared_ptr<KVTx_WVISafeStringParameter> parameterWithString(std::string string,
                                                                          int32_t type);
  KVTx_WVISafeStringParameter(Private, std::string string, int32_t type)
      : KVTx_WVISafeParameter(type), string_(std::move(string)) {}

  const std::string& string() const { return string_; }
  std::string description() const override { return string_; }

 private:
  const std::string string_;
};

class KVTx_WVISafeNumberParameter final : public KVTx_WVISafeParameter {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  // An integer or a floating-point number; described in decimal.
  static std::shared_ptr<KVTx_WVISafeNumberParameter>
  parameterWithNumber(platform::foundation::Value number, int32_t type);
  KVTx_WVISafeNumberParameter(Private, platform::foundation::Value number, int32_t type)
      : KVTx_WVISafeParameter(type), number_(std::move(number)) {}

  const platform::foundation::Value& number() const { return number_; }
  std::string description() const override;

 private:
  const platform::foundation::Value number_;
};

class KVTx_WVILogMessage final : public platform::foundation::Object {
  struct Private {};

 public:
  static const platform::foundation::ObjectClass kClass;
  const platform::foundation::ObjectClass& objectClass() const override { return kClass; }

  using Arguments = std::vector<std::shared_ptr<const KVTx_WVISafeParameter>>;

  KVTx_WVILogMessage(Private, KVTx_WVILogLevel level, std::string file, std::string function,
                     long line, std::optional<platform::foundation::Dictionary> metadata,
                     std::string format, Arguments arguments, std::vector<void*> call_stack);

  KVTx_WVILogLevel level() const { return level_; }
  const std::string& file() const { return file_; }
  const std::string& function() const { return function_; }
  long line() const { return line_; }
  const std::optional<platform::foundation::Dictionary>& metadata() const { return metadata_; }
  const std::string& format() const { return format_; }
  const Arguments& arguments() const { return arguments_; }
  // Return addresses, innermost first, starting at the caller of WVILogInternal.
  const std::vector<void*>& callStack() const { return call_stack_; }

  // The format with its arguments filled in.
  std::string message() const;
  std::string description() const override { return message(); }

 private:
  friend std::shared_ptr<KVTx_WVILogMessage>
  WVILogInternal(KVTx_WVILogLevel, const char*, const char*, long,
                 std::optional<platform::foundation::Dictionary>, std::string_view,
                 KVTx_WVILogMessage::Arguments);

  const KVTx_WVILogLevel level_;
  const std::string file_;
  const std::string function_;
  const long line_;
  const std::optional<platform::foundation::Dictionary> metadata_;
  const std::string format_;
  const Arguments arguments_;
  const std::vector<void*> call_stack_;
};

// Makes a message (a missing file or function reads "invalid file" or "invalid function"),
// hands it to the shared log multiplexer and returns it. Never fails.
std::shared_ptr<KVTx_WVILogMessage>
WVILogInternal(KVTx_WVILogLevel level, const char* file, const char* function, long line,
               std::optional<platform::foundation::Dictionary> metadata, std::string_view format,
               KVTx_WVILogMessage::Arguments arguments);
