/*
 * Compares the whole build description with the expected text, once for the stamps linked into
 * this test and once for facts set by hand.
 */
#include "base/version_string.h"

#include <doctest/doctest.h>

namespace KVTx_base {
namespace {

// This holds only in a build whose stamps are placeholders. The "@" and ":" in the "Built by" line
// come from BuildInfo itself, as Describe adds no such separators.
TEST_CASE("the build description lists the stamps line by line") {
  CHECK(VersionString() == "UNKNOWN\n"
                           "<fake build info>\n"
                           "Built by <fake build info>@<fake build info>:<fake build info>\n"
                           "Built as <fake build info>\n"
                           "Built from <fake build info>\n"
                           "Build label: <fake build info>\n"
                           "Build tool: <fake build info>\n"
                           "Build target <fake build info>\n"
                           "Built with --verifiable=false\n"
                           "Build FDO type: <fake build info>\n"
                           "Build LTO type: <fake build info>\n"
                           "Build Propeller type: <fake build info>\n"
                           "Build PGHO type: <fake build info>\n"
                           "No Zelpak version info\n");
}

TEST_CASE("empty client information and label leave their lines out") {
  // The braces make every field empty or false, and client_info and build_label are left that way.
  // The other fields get distinct values, so two lines that swapped their sources would show up.
  version_string_internal::BuildFacts facts{};
  facts.program = "tool";
  facts.timestamp = "ts";
  facts.build_info = "info";
  facts.target_name = "target";
  facts.build_tool = "bt";
  facts.build_target = "//x:y";
  facts.verifiable = true;
  facts.fdo_type = "f";
  facts.lto_type = "l";
  facts.propeller_type = "p";
  facts.pgho_type = "g";
  CHECK(version_string_internal::Describe(facts) ==
        "tool\nts\nBuilt by info\nBuilt as target\nBuild tool: bt\nBuild target //x:y\n"
        "Built with --verifiable=true\nBuild FDO type: f\nBuild LTO type: l\n"
        "Build Propeller type: p\nBuild PGHO type: g\nNo Zelpak version info\n");
}

}  // namespace
}  // namespace KVTx_base
