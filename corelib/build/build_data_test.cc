/*
 * Checks the build accessors in two ways: first end to end against the placeholder stamps, then
 * rule by rule with chosen numbers and texts. The first case holds only when no real stamps are
 * linked into the test; the second does not depend on the stamps at all.
 */
#include "corelib/build/build_data.h"

#include <doctest/doctest.h>

namespace KVTx_base {
namespace {

using namespace build_data_internal;  // NOLINT

TEST_CASE("the placeholder stamps answer as an unstamped build") {
  CHECK(KVTx_BuildData::BuildInfo() == "<fake build info>@<fake build info>:<fake build info>");
  // BuildLabel, BuildClient and ClientInfo belong here because their placeholders are not empty
  // and so pass through NonEmptyOrEmpty unchanged.
  for (std::string_view text :
       {KVTx_BuildData::BuildTool(), KVTx_BuildData::BuildId(), KVTx_BuildData::BuildDir(),
        KVTx_BuildData::SourceUri(), KVTx_BuildData::BuildHost(), KVTx_BuildData::DuvoWorkspaceId(),
        KVTx_BuildData::BuildDepotPath(), KVTx_BuildData::FdoType(), KVTx_BuildData::LtoType(),
        KVTx_BuildData::PropellerType(), KVTx_BuildData::PghoType(), KVTx_BuildData::BuildTarget(),
        KVTx_BuildData::TargetName(), KVTx_BuildData::GPlatform(), KVTx_BuildData::Timestamp(),
        KVTx_BuildData::BuildLabel(), KVTx_BuildData::BuildClient(),
        KVTx_BuildData::ClientInfo()}) {
    CHECK(text == "<fake build info>");
  }
  // The text stamps are filled in, but their numbers are -1, which hides them.
  CHECK(KVTx_BuildData::Changelist().empty());
  CHECK(KVTx_BuildData::BaselineChangelist().empty());
  CHECK(KVTx_BuildData::DuvoSnapshot().empty());
  CHECK(KVTx_BuildData::ChangelistAsInt() == -1);
  CHECK(KVTx_BuildData::BaselineChangelistAsInt() == -1);
  CHECK(KVTx_BuildData::DuvoSnapshotAsInt() == -1);
  CHECK(KVTx_BuildData::TimestampAsInt() == 0);
  CHECK(KVTx_BuildData::ClientStatus() == 2);
  CHECK(KVTx_BuildData::ClientStatusAsString() == "unknown");
  // True because the coverage placeholder is -1 and the accessor tests for nonzero.
  CHECK(KVTx_BuildData::IsCoverageEnabled());
  CHECK_FALSE(KVTx_BuildData::IsVerifiable());
  CHECK_FALSE(KVTx_BuildData::HasProfileDrivenProtobuf());
  CHECK_FALSE(KVTx_BuildData::BuildDebugMode());
}

TEST_CASE("stamp numbers and texts combine by fixed rules") {
  // The same text with three numbers shows that the number alone picks the answer.
  CHECK(NumberedText(-1, "123") == "");
  CHECK(NumberedText(0, "123") == "<unknown>");
  CHECK(NumberedText(123, "123") == "123");
  CHECK(PositiveOrMinusOne(0) == -1);
  CHECK(PositiveOrMinusOne(-7) == -1);
  CHECK(PositiveOrMinusOne(123) == 123);
  CHECK(NonEmptyOrEmpty("") == "");
  CHECK(NonEmptyOrEmpty("label") == "label");
  CHECK(ClientStatusOf(1) == 0);
  CHECK(ClientStatusOf(0) == 1);
  // -2 is the placeholder client status, standing for all values other than 0 and 1.
  CHECK(ClientStatusOf(-2) == 2);
  CHECK(ClientStatusText(1) == "mint");
  CHECK(ClientStatusText(0) == "modified");
  CHECK(ClientStatusText(-2) == "unknown");
}

}  // namespace
}  // namespace KVTx_base
