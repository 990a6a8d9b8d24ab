#pragma once

// The build stamps: plain C objects whose weak placeholder definitions a build system may
// replace in the final link. Read them only through these declarations, never from the file
// that defines the placeholders, so that no placeholder value is folded into the code.

#include <cstdint>

extern "C" {
extern const int64_t KVTx_kVersionStampBuildChangelistInt;
extern const int64_t KVTx_kVersionStampBuildBaselineChangelistInt;
extern const int32_t KVTx_kVersionStampDuvoSnapshotInt;
extern const int32_t KVTx_kVersionStampBuildClientMintStatusInt;
extern const int64_t KVTx_kVersionStampBuildTimestampInt;
extern const int32_t KVTx_kVersionStampVerifiableInt;
extern const int32_t KVTx_kVersionStampBuildCoverageEnabledInt;
// May be absent from the link.
extern const uint8_t KVTx_kVersionStampBuildHasProfileDrivenProtobuf __attribute__((weak));

extern const char KVTx_kVersionStampBuildInfoStr[];
extern const char KVTx_kVersionStampBuildChangelistStr[];
extern const char KVTx_kVersionStampDuvoSnapshotStr[];
extern const char KVTx_kVersionStampDuvoWorkspaceIdStr[];
extern const char KVTx_kVersionStampSourceUriStr[];
extern const char KVTx_kVersionStampBuildClientStr[];
extern const char KVTx_kVersionStampBuildClientMintStatusStr[];
extern const char KVTx_kVersionStampBuildCompilerStr[];
extern const char KVTx_kVersionStampBuildDateTimePstStr[];
extern const char KVTx_kVersionStampBuildDepotPathStr[];
extern const char KVTx_kVersionStampBuildIdStr[];
extern const char KVTx_kVersionStampBuildLabelStr[];
extern const char KVTx_kVersionStampBuildTargetStr[];
extern const char KVTx_kVersionStampBuildTimestampStr[];
extern const char KVTx_kVersionStampBuildToolStr[];
extern const char KVTx_kVersionStampVexqBuildTargetStr[];
extern const char KVTx_kVersionStampVerifiableStr[];
extern const char KVTx_kVersionStampBuildFdoTypeStr[];
extern const char KVTx_kVersionStampBuildBaselineChangelistStr[];
extern const char KVTx_kVersionStampBuildLtoTypeStr[];
extern const char KVTx_kVersionStampBuildPropellerTypeStr[];
extern const char KVTx_kVersionStampBuildPghoTypeStr[];
extern const char KVTx_kVersionStampBuildUsernameStr[];
extern const char KVTx_kVersionStampBuildHostnameStr[];
extern const char KVTx_kVersionStampBuildDirectoryStr[];
extern const char KVTx_kVersionStampPrecookedTimestampStr[];
extern const char KVTx_kVersionStampPrecookedClientInfoStr[];
}
