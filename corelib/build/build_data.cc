/*
 * Answers questions about the build by reading the link-time stamps and passing some of them
 * through small pure rules. Plain texts are returned as they are; labels, numbers and client state
 * go through the helpers in build_data_internal, which take stamp values as arguments and so can
 * be tested without relinking. Nothing is cached or copied: the returned views point into the
 * stamps or into string literals, both of which last for the whole program.
 */
#include "corelib/build/build_data.h"

#include "corelib/build/build_stamps.h"

namespace KVTx_base {
namespace build_data_internal {

// Reads the first character, so stamp must not be null. An empty stamp gives a default view, whose
// data() is null.
std::string_view NonEmptyOrEmpty(const char* stamp) {
  return stamp[0] != '\0' ? std::string_view(stamp) : std::string_view();
}

// The number decides whether the text is shown: -1 hides it, 0 replaces it, and other values, even
// -2, let it through.
std::string_view NumberedText(int64_t number, const char* text) {
  if (number == -1) return std::string_view();
  if (number == 0) return "<unknown>";
  return text;
}

// Folds 0 and all negative markers into -1, so callers have one value to test for.
int64_t PositiveOrMinusOne(int64_t number) {
  return number > 0 ? number : -1;
}

// Must stay in step with ClientStatusText: 1 gives 0 and "mint", 0 gives 1 and "modified", and the
// placeholder -2 gives 2 and "unknown".
int ClientStatusOf(int32_t mint_status) {
  if (mint_status == 1) return 0;
  if (mint_status == 0) return 1;
  return 2;
}

std::string_view ClientStatusText(int32_t mint_status) {
  if (mint_status == 1) return "mint";
  if (mint_status == 0) return "modified";
  return "unknown";
}

}  // namespace build_data_internal
}  // namespace KVTx_base

using namespace KVTx_base::build_data_internal;  // NOLINT: the accessors are one-liners

// The stamp arrays are declared without a length, so the view finds its end at the terminator and
// a replacement text may have any length.
std::string_view KVTx_BuildData::BuildInfo() {
  return KVTx_kVersionStampBuildInfoStr;
}
std::string_view KVTx_BuildData::BuildTool() {
  return KVTx_kVersionStampBuildToolStr;
}
std::string_view KVTx_BuildData::BuildId() {
  return KVTx_kVersionStampBuildIdStr;
}
std::string_view KVTx_BuildData::BuildDir() {
  return KVTx_kVersionStampBuildDirectoryStr;
}
std::string_view KVTx_BuildData::SourceUri() {
  return KVTx_kVersionStampSourceUriStr;
}
std::string_view KVTx_BuildData::BuildHost() {
  return KVTx_kVersionStampBuildHostnameStr;
}
std::string_view KVTx_BuildData::DuvoWorkspaceId() {
  return KVTx_kVersionStampDuvoWorkspaceIdStr;
}
std::string_view KVTx_BuildData::BuildDepotPath() {
  return KVTx_kVersionStampBuildDepotPathStr;
}
std::string_view KVTx_BuildData::FdoType() {
  return KVTx_kVersionStampBuildFdoTypeStr;
}
std::string_view KVTx_BuildData::LtoType() {
  return KVTx_kVersionStampBuildLtoTypeStr;
}
std::string_view KVTx_BuildData::PropellerType() {
  return KVTx_kVersionStampBuildPropellerTypeStr;
}
std::string_view KVTx_BuildData::PghoType() {
  return KVTx_kVersionStampBuildPghoTypeStr;
}
// Reads the VexqBuildTarget stamp; the BuildTarget stamp is what TargetName returns.
std::string_view KVTx_BuildData::BuildTarget() {
  return KVTx_kVersionStampVexqBuildTargetStr;
}
std::string_view KVTx_BuildData::TargetName() {
  return KVTx_kVersionStampBuildTargetStr;
}
std::string_view KVTx_BuildData::GPlatform() {
  return KVTx_kVersionStampBuildCompilerStr;
}
std::string_view KVTx_BuildData::Timestamp() {
  return KVTx_kVersionStampPrecookedTimestampStr;
}
// Returned unfiltered, so the placeholder shows as 0, not -1.
int64_t KVTx_BuildData::TimestampAsInt() {
  return KVTx_kVersionStampBuildTimestampInt;
}

std::string_view KVTx_BuildData::BuildLabel() {
  return NonEmptyOrEmpty(KVTx_kVersionStampBuildLabelStr);
}
std::string_view KVTx_BuildData::BuildClient() {
  return NonEmptyOrEmpty(KVTx_kVersionStampBuildClientStr);
}
std::string_view KVTx_BuildData::ClientInfo() {
  return NonEmptyOrEmpty(KVTx_kVersionStampPrecookedClientInfoStr);
}

std::string_view KVTx_BuildData::Changelist() {
  return NumberedText(KVTx_kVersionStampBuildChangelistInt, KVTx_kVersionStampBuildChangelistStr);
}
std::string_view KVTx_BuildData::BaselineChangelist() {
  return NumberedText(KVTx_kVersionStampBuildBaselineChangelistInt,
                      KVTx_kVersionStampBuildBaselineChangelistStr);
}
std::string_view KVTx_BuildData::DuvoSnapshot() {
  return NumberedText(KVTx_kVersionStampDuvoSnapshotInt, KVTx_kVersionStampDuvoSnapshotStr);
}

// A stamp of 0 gives -1 here, though Changelist() answers "<unknown>" for it.
int64_t KVTx_BuildData::ChangelistAsInt() {
  return PositiveOrMinusOne(KVTx_kVersionStampBuildChangelistInt);
}
int64_t KVTx_BuildData::BaselineChangelistAsInt() {
  return PositiveOrMinusOne(KVTx_kVersionStampBuildBaselineChangelistInt);
}
// The stamp is itself 32 bits wide, so narrowing the helper's 64-bit result loses nothing.
int32_t KVTx_BuildData::DuvoSnapshotAsInt() {
  return static_cast<int32_t>(PositiveOrMinusOne(KVTx_kVersionStampDuvoSnapshotInt));
}

int KVTx_BuildData::ClientStatus() {
  return ClientStatusOf(KVTx_kVersionStampBuildClientMintStatusInt);
}
std::string_view KVTx_BuildData::ClientStatusAsString() {
  return ClientStatusText(KVTx_kVersionStampBuildClientMintStatusInt);
}

bool KVTx_BuildData::BuildDebugMode() {
  return false;
}
// Any nonzero stamp counts, so the placeholder -1 reads as enabled.
bool KVTx_BuildData::IsCoverageEnabled() {
  return KVTx_kVersionStampBuildCoverageEnabledInt != 0;
}
bool KVTx_BuildData::IsVerifiable() {
  return KVTx_kVersionStampVerifiableInt != 0;
}
bool KVTx_BuildData::HasProfileDrivenProtobuf() {
  // An undefined weak symbol has a null address. This test must come before the read below, which
  // would otherwise dereference null.
  if (&KVTx_kVersionStampBuildHasProfileDrivenProtobuf == nullptr) return false;
  // Only the lowest bit counts: 3 gives true, 2 gives false.
  return (KVTx_kVersionStampBuildHasProfileDrivenProtobuf & 1) != 0;
}
