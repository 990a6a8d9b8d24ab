#pragma once

// Descriptor pools: the run-time description of message types. So far only the interface
// through which building a pool reports its problems.

#include <string>
#include <string_view>

namespace KVTx_proto2 {

class Message;

class DescriptorPool {
 public:
  // Receives every error and warning of a build: the file, the element's full name (or the
  // file name), the record the problem belongs to and where in that record it lies. A
  // collector overrides RecordError (or the older AddError; overriding neither ends the
  // process at the first error) and may override RecordWarning or AddWarning; warnings are
  // dropped otherwise. A pool made without a collector reports nothing.
  class ErrorCollector {
   public:
    // The part of the element's record that is wrong.
    // A fixed underlying type: any int is a value, so a stray one is named without undefined
    // behaviour.
    enum ErrorLocation : int {
      NAME,
      NUMBER,
      TYPE,
      EXTENDEE,
      DEFAULT_VALUE,
      INPUT_TYPE,
      OUTPUT_TYPE,
      OPTION_NAME,
      OPTION_VALUE,
      IMPORT,
      EDITIONS,
      OTHER,
    };

    ErrorCollector() = default;
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;
    virtual ~ErrorCollector() = default;

    // Default: AddError with copies of the texts.
    virtual void RecordError(std::string_view filename, std::string_view element_name,
                             const Message* descriptor, ErrorLocation location,
                             std::string_view message);
    // Default: AddWarning with copies of the texts.
    virtual void RecordWarning(std::string_view filename, std::string_view element_name,
                               const Message* descriptor, ErrorLocation location,
                               std::string_view message);
    // Default: ends the process, since the collector implements neither error operation.
    virtual void AddError(const std::string& filename, const std::string& element_name,
                          const Message* descriptor, ErrorLocation location,
                          const std::string& message);
    // Default: drops the warning.
    virtual void AddWarning(const std::string& filename, const std::string& element_name,
                            const Message* descriptor, ErrorLocation location,
                            const std::string& message);

    // The location's name ("EDITIONS"), or "UNKNOWN" for a value outside the enum.
    static std::string_view ErrorLocationName(ErrorLocation location);
  };
};

}  // namespace KVTx_proto2
