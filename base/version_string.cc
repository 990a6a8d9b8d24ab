/*
 * Gathers the stamps of the running build and lays them out as one multi-line text. VersionString
 * collects the values into a BuildFacts, and Describe formats them from its argument alone, so the
 * layout can be exercised with made-up facts.
 */
#include "base/version_string.h"

#include "corelib/build/build_data.h"

// The program's invocation name is kept by the flag library, which a program may leave out of
// its link; it is then never set, and the name reads as when it was not set.
namespace KVTx_corex {
namespace flags_internal {
std::string ShortProgramInvocationName() __attribute__((weak));
}  // namespace flags_internal
}  // namespace KVTx_corex

namespace KVTx_base {
namespace version_string_internal {

std::string Describe(const BuildFacts& facts) {
  std::string s;
  s.append(facts.program).append("\n");
  s.append(facts.timestamp);
  s.append("\nBuilt by ").append(facts.build_info);
  s.append("\nBuilt as ").append(facts.target_name);
  // Each label brings its own leading newline, so leaving one out leaves no blank line: with both
  // values empty, "Built as target" is followed directly by "\nBuild tool: ".
  if (!facts.client_info.empty()) s.append("\nBuilt from ").append(facts.client_info);
  if (!facts.build_label.empty()) s.append("\nBuild label: ").append(facts.build_label);
  s.append("\nBuild tool: ").append(facts.build_tool);
  s.append("\nBuild target ").append(facts.build_target);
  s.append("\nBuilt with --verifiable=").append(facts.verifiable ? "true" : "false");
  s.append("\nBuild FDO type: ").append(facts.fdo_type);
  s.append("\nBuild LTO type: ").append(facts.lto_type);
  s.append("\nBuild Propeller type: ").append(facts.propeller_type);
  s.append("\nBuild PGHO type: ").append(facts.pgho_type);
  s.append("\nNo Zelpak version info\n");
  return s;
}

}  // namespace version_string_internal

std::string VersionString() {
  // The address of a weak function is null when nothing in the link defines it, so it has to be
  // tested before the call. The name is kept in a local because facts.program is only a view:
  // assigned straight from the returned temporary, it would dangle by the time Describe reads it.
  const std::string program = KVTx_corex::flags_internal::ShortProgramInvocationName != nullptr
                                  ? KVTx_corex::flags_internal::ShortProgramInvocationName()
                                  : std::string("UNKNOWN");
  version_string_internal::BuildFacts facts;
  facts.program = program;
  facts.timestamp = KVTx_BuildData::Timestamp();
  facts.build_info = KVTx_BuildData::BuildInfo();
  facts.target_name = KVTx_BuildData::TargetName();
  facts.client_info = KVTx_BuildData::ClientInfo();
  facts.build_label = KVTx_BuildData::BuildLabel();
  facts.build_tool = KVTx_BuildData::BuildTool();
  facts.build_target = KVTx_BuildData::BuildTarget();
  facts.verifiable = KVTx_BuildData::IsVerifiable();
  facts.fdo_type = KVTx_BuildData::FdoType();
  facts.lto_type = KVTx_BuildData::LtoType();
  facts.propeller_type = KVTx_BuildData::PropellerType();
  facts.pgho_type = KVTx_BuildData::PghoType();
  return version_string_internal::Describe(facts);
}

}  // namespace KVTx_base
