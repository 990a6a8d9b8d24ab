/*
 * Supplies the default behaviour of an error collector for descriptor building. The Record calls
 * forward to the older Add calls, so a collector may override either form and still be reached
 * through RecordError or RecordWarning. If neither form is overridden, an error ends the process
 * and a warning disappears. ErrorLocationName turns a location into text for use in such reports.
 */
#include "messages/descriptor.h"

#include "messages/check_failure.h"

#include <iterator>

namespace KVTx_proto2 {

void DescriptorPool::ErrorCollector::RecordError(std::string_view filename,
                                                 std::string_view element_name,
                                                 const Message* descriptor, ErrorLocation location,
                                                 std::string_view message) {
  // The older form takes std::string references, so the views are copied into temporaries that
  // live until the call returns; an override must copy what it keeps.
  AddError(std::string(filename), std::string(element_name), descriptor, location,
           std::string(message));
}

void DescriptorPool::ErrorCollector::RecordWarning(std::string_view filename,
                                                   std::string_view element_name,
                                                   const Message* descriptor,
                                                   ErrorLocation location,
                                                   std::string_view message) {
  AddWarning(std::string(filename), std::string(element_name), descriptor, location,
             std::string(message));
}

void DescriptorPool::ErrorCollector::AddError(const std::string&, const std::string&,
                                              const Message*, ErrorLocation, const std::string&) {
  internal::FatalLog(__FILE_NAME__, __LINE__, "AddError or RecordError must be implemented.");
}

void DescriptorPool::ErrorCollector::AddWarning(const std::string&, const std::string&,
                                                const Message*, ErrorLocation, const std::string&) {
}

std::string_view DescriptorPool::ErrorCollector::ErrorLocationName(ErrorLocation location) {
  // Indexed by the enum's value, so the order must match ErrorLocation: NAME is 0 and OTHER is 11.
  static constexpr std::string_view kNames[] = {
      "NAME",        "NUMBER",      "TYPE",         "EXTENDEE", "DEFAULT_VALUE", "INPUT_TYPE",
      "OUTPUT_TYPE", "OPTION_NAME", "OPTION_VALUE", "IMPORT",   "EDITIONS",      "OTHER",
  };
  // The unsigned cast turns -1 into a huge index, so one comparison rejects values below and above
  // the range.
  const auto index = static_cast<unsigned>(location);
  return index < std::size(kNames) ? kNames[index] : "UNKNOWN";
}

}  // namespace KVTx_proto2
