#pragma once

// The multi-line description of the build that a version request prints.

#include <string>
#include <string_view>

namespace KVTx_base {

std::string VersionString();

namespace version_string_internal {

// What the description is made of.
struct BuildFacts {
  std::string_view program;  // the short invocation name
  std::string_view timestamp;
  std::string_view build_info;
  std::string_view target_name;
  std::string_view client_info;  // its line is left out when empty
  std::string_view build_label;  // its line is left out when empty
  std::string_view build_tool;
  std::string_view build_target;
  bool verifiable;
  std::string_view fdo_type;
  std::string_view lto_type;
  std::string_view propeller_type;
  std::string_view pgho_type;
};

std::string Describe(const BuildFacts& facts);

}  // namespace version_string_internal
}  // namespace KVTx_base
