#include "platform/oslog/system_log.h"
#include "platform_messages/scalar_array.h"
#include "schemas/mobile_protocol/logging_parameters.schema.platform.h"
#include "sdk/fileio/KVTProtoFiles.h"
#include "sdk/logging/logging_params_file.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

TEST_CASE("stored logging parameters load back; a damaged or oversized file loads as absent") {
  kvt_testing::TempDirectory directory;
  const auto path = directory.path() / kKVTLoggingParamsFileName;
  CHECK_FALSE(KVTLoadLoggingParams(directory.path()));

  auto saved = KVTx_RNVLoggingParametersProto::create();
  saved->experimentIdArray()->addValue(42);
  REQUIRE(KVTSaveProto(*saved, path));
  auto loaded = KVTLoadLoggingParams(directory.path());
  REQUIRE(loaded);
  CHECK(loaded->experimentIdArray_Count() == 1);
  CHECK(loaded->experimentIdArray()->valueAtIndex(0) == 42);

  // A field header whose length runs past the end.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string("\x52\x7f\x01", 3);
  CHECK_FALSE(KVTLoadLoggingParams(directory.path()));

  // A valid message padded beyond 16 MiB with an unknown field is still refused by size.
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << saved->data()->view();
    const size_t padding = kKVTMaxProtoFileSize;
    // Field 1000, wire type 2, then the varint length of the padding.
    out << std::string("\xc2\x3e", 2);
    size_t length = padding;
    while (length >= 0x80) {
      out.put(static_cast<char>(length | 0x80));
      length >>= 7;
    }
    out.put(static_cast<char>(length));
    out << std::string(padding, 'x');
  }
  CHECK(std::filesystem::file_size(path) > kKVTMaxProtoFileSize);
  platform::oslog::ScopedCapture log;
  CHECK_FALSE(KVTLoadLoggingParams(directory.path()));
  // The refusal names the file and its size.
  REQUIRE_MESSAGE(log.messages().size() == 1, log.messages());
  CHECK_MESSAGE(log.messages()[0].find("Ignoring " + path.native() + ": ") != std::string::npos,
                log.messages());
  CHECK_MESSAGE(log.messages()[0].find(" bytes is not a persisted message.") != std::string::npos,
                log.messages());
}

}  // namespace
