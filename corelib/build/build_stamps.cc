// Placeholder build stamps. Each is a weak definition, so a build that stamps real values
// supplies strong ones in the final link.

#include "corelib/build/build_stamps.h"

// Weak lets a strong definition of the same name win at link time without a duplicate symbol
// error. extern matters because a const object at namespace scope otherwise has internal linkage
// in C++, and a stamp hidden that way could not be replaced.
#define KVTX_STAMP extern __attribute__((weak))

extern "C" {
// -1 makes the text accessor return an empty view and the number accessor -1, so the text
// placeholder for the changelist stays hidden.
KVTX_STAMP const int64_t KVTx_kVersionStampBuildChangelistInt = -1;
KVTX_STAMP const int64_t KVTx_kVersionStampBuildBaselineChangelistInt = -1;
KVTX_STAMP const int32_t KVTx_kVersionStampDuvoSnapshotInt = -1;
// Neither 0 nor 1, the two values with a meaning, so the client status reads as unknown.
KVTX_STAMP const int32_t KVTx_kVersionStampBuildClientMintStatusInt = -2;
KVTX_STAMP const int64_t KVTx_kVersionStampBuildTimestampInt = 0;
KVTX_STAMP const int32_t KVTx_kVersionStampVerifiableInt = 0;
// Nonzero, so IsCoverageEnabled() is true until a build supplies 0.
KVTX_STAMP const int32_t KVTx_kVersionStampBuildCoverageEnabledInt = -1;
// With this definition linked the symbol has an address, and the clear low bit gives the answer
// false.
KVTX_STAMP const uint8_t KVTx_kVersionStampBuildHasProfileDrivenProtobuf = 0;

// The one text placeholder with three parts, joined by @ and a colon; the test compares it
// literally.
KVTX_STAMP const char KVTx_kVersionStampBuildInfoStr[] =
    "<fake build info>@<fake build info>:<fake build info>";
// Visible through Changelist() only once the matching number is neither -1 nor 0, so a build
// should replace the two together.
KVTX_STAMP const char KVTx_kVersionStampBuildChangelistStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampDuvoSnapshotStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampDuvoWorkspaceIdStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampSourceUriStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildClientStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildClientMintStatusStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildCompilerStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildDateTimePstStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildDepotPathStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildIdStr[] = "<fake build info>";
// Not empty, so BuildLabel() returns this text; a strong empty string would make it return an
// empty view.
KVTX_STAMP const char KVTx_kVersionStampBuildLabelStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildTargetStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildTimestampStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildToolStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampVexqBuildTargetStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampVerifiableStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildFdoTypeStr[] = "<fake build info>";
// Paired with the baseline number above in the same way as the changelist text.
KVTX_STAMP const char KVTx_kVersionStampBuildBaselineChangelistStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildLtoTypeStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildPropellerTypeStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildPghoTypeStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildUsernameStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildHostnameStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampBuildDirectoryStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampPrecookedTimestampStr[] = "<fake build info>";
KVTX_STAMP const char KVTx_kVersionStampPrecookedClientInfoStr[] = "<fake build info>";
}
