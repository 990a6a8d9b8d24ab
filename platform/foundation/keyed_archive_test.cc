#include "platform/foundation/keyed_archive.h"

#include <doctest/doctest.h>

#include <string>

namespace platform::foundation {
namespace {

TEST_CASE("byte buffers come back from an archive under their keys") {
  KeyedArchiver archiver;
  archiver.encodeBytes("ZRCData", std::string("\x00\x01\xFF", 3));
  archiver.encodeBytes("empty", "");
  archiver.encodeBytes("ZRCData", "later");
  std::optional<Error> error;
  auto unarchiver = KeyedUnarchiver::unarchiverForReadingFromData(archiver.encodedData(), &error);
  REQUIRE(unarchiver != nullptr);
  CHECK_FALSE(error.has_value());
  CHECK(unarchiver->decodeBytesForKey("ZRCData") == "later");
  CHECK(unarchiver->decodeBytesForKey("empty") == "");
  CHECK(unarchiver->decodeBytesForKey("missing") == std::nullopt);
  unarchiver->failWithError(Error("first", 1));
  unarchiver->failWithError(Error("second", 2));
  CHECK(unarchiver->error()->domain() == "first");
}

TEST_CASE("a blob that is not an archive gives no unarchiver") {
  KeyedArchiver archiver;
  archiver.encodeBytes("key", "value");
  const std::string good = archiver.encodedData();
  for (const std::string& bad : {std::string("KVTB"), good.substr(0, good.size() - 1),
                                 good.substr(0, 6), std::string("KVTA\xFF\xFF\xFF\x7F", 8)}) {
    std::optional<Error> error;
    CHECK(KeyedUnarchiver::unarchiverForReadingFromData(bad, &error) == nullptr);
    REQUIRE(error.has_value());
    CHECK(error->domain() == kKeyedArchiveErrorDomain);
  }
}

}  // namespace
}  // namespace platform::foundation
