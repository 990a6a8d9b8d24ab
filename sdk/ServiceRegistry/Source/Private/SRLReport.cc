/*
 * Turns a registry message and its typed arguments into one fault-level log call. Arguments are
 * converted in their given order, so they line up with the placeholders of the format, and the
 * finished list is moved into the logging facade.
 */
#include "sdk/ServiceRegistry/Source/Private/SRLReport.h"

#include "metrics/logging/error_handler.h"
#include "metrics/logging/log_message.h"

#include <type_traits>

namespace {

// Type 1: the registry's arguments (identifiers, class names, counts) are not personal data.
constexpr int32_t kPublicParameter = 1;

}  // namespace

void SRLReportFault(const char* file, const char* function, long line, std::string_view format,
                    std::initializer_list<SRLReportArgument> arguments) {
  KVTx_WVCErrorHandler::registerHandler();
  KVTx_WVILogMessage::Arguments parameters;
  parameters.reserve(arguments.size());
  for (const SRLReportArgument& argument : arguments) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::string_view>) {
            // The text is copied into a string of its own, so the parameter doesn't lean on the
            // caller's buffer.
            parameters.push_back(KVTx_WVISafeStringParameter::parameterWithString(
                std::string(value), kPublicParameter));
          } else if constexpr (std::is_same_v<T, const platform::foundation::Object*>) {
            parameters.push_back(KVTx_WVISafeStringParameter::parameterWithString(
                value != nullptr ? value->description() : "(null)", kPublicParameter));
          } else {
            // Both integer types land here with their signedness kept; a type added to
            // SRLReportArgument would fall into this branch too.
            parameters.push_back(KVTx_WVISafeNumberParameter::parameterWithNumber(
                platform::foundation::Value(value), kPublicParameter));
          }
        },
        argument);
  }
  WVILogInternal(KVTx_WVILogLevelFault, file, function, line, std::nullopt, format,
                 std::move(parameters));
}

std::string SRLWithHelpPagePointer(std::string_view message) {
  return std::string(message) +
         "\nSee the service registry's help page (sdk/ServiceRegistry/HELP.md) for more "
         "information.";
}
