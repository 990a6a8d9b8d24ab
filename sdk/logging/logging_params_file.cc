/*
 * Resolves the fixed file name inside the given data directory and leaves reading, checking and
 * parsing to the shared proto loader.
 */
#include "sdk/logging/logging_params_file.h"

#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/fileio/KVTProtoFiles.h"

ZRCRef<KVTx_RNVLoggingParametersProto>
KVTLoadLoggingParams(const std::filesystem::path& dataDirectory) {
  return KVTLoadProtoOfClass<KVTx_RNVLoggingParametersProto>(dataDirectory /
                                                             kKVTLoggingParamsFileName);
}
