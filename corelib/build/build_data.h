#pragma once

// Questions about how the kit was built, answered from the build stamps. This build carries
// placeholders: texts read "<fake build info>" and numbers are -1, -2 or 0.

#include <cstdint>
#include <string_view>

class KVTx_BuildData {
 public:
  static std::string_view BuildInfo();
  static std::string_view BuildTool();
  static std::string_view BuildId();
  static std::string_view BuildDir();
  static std::string_view SourceUri();
  static std::string_view BuildHost();
  static std::string_view DuvoWorkspaceId();
  static std::string_view BuildDepotPath();
  static std::string_view FdoType();
  static std::string_view LtoType();
  static std::string_view PropellerType();
  static std::string_view PghoType();
  static std::string_view BuildTarget();
  static std::string_view TargetName();
  static std::string_view GPlatform();
  static std::string_view Timestamp();
  static int64_t TimestampAsInt();

  // Empty when the stamp is empty.
  static std::string_view BuildLabel();
  static std::string_view BuildClient();
  static std::string_view ClientInfo();

  // Empty when the number is -1, "<unknown>" when it is 0, else the text stamp.
  static std::string_view Changelist();
  static std::string_view BaselineChangelist();
  static std::string_view DuvoSnapshot();
  // The number when positive, else -1.
  static int64_t ChangelistAsInt();
  static int64_t BaselineChangelistAsInt();
  static int32_t DuvoSnapshotAsInt();

  // 0 for a mint client, 1 for a modified one, 2 when unknown.
  static int ClientStatus();
  static std::string_view ClientStatusAsString();

  static bool BuildDebugMode();
  static bool IsCoverageEnabled();
  static bool IsVerifiable();
  static bool HasProfileDrivenProtobuf();
};

namespace KVTx_base {
namespace build_data_internal {

// The rules behind the accessors, on given stamp values.
std::string_view NonEmptyOrEmpty(const char* stamp);
std::string_view NumberedText(int64_t number, const char* text);
int64_t PositiveOrMinusOne(int64_t number);
int ClientStatusOf(int32_t mint_status);
std::string_view ClientStatusText(int32_t mint_status);

}  // namespace build_data_internal
}  // namespace KVTx_base
