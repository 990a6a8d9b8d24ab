#include "metrics/flags/flagora.h"
#include "metrics/flags/pseudonymous_id_store.h"
#include "metrics/ravelog/private_files.h"
#include "platform/foundation/file_manager.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <filesystem>
#include <string>

namespace {

TEST_CASE("every flag of the log stack reads unset") {
  for (const char* name : {"batch_upload_v2", "enable_log_sampling_rules", "sample_all_log_sources",
                           "sampling_rules_for_log_source_42", ""}) {
    CHECK_FALSE(KVTx_FJQFlagora::valueForFlag(name).has_value());
  }
}

TEST_CASE("the pseudonymous identifier comes only from a well-formed file, never created") {
  kvt_testing::TempDirectory home;
  platform::foundation::FileManager::setHomeDirectory(home.path());
  KVTx_FJQFlagora::useLocalCachesDirectory();
  const auto directory = KVTx_FJQFlagora::storeDirectory();
  CHECK(directory == home.path() / "Library" / "Caches" / "FJQFlagora");
  const auto file = directory / "pseudonymous_id";
  auto store = KVTx_WVIPseudonymousIDStore::sharedInstance();

  CHECK_FALSE(store->readOnlyPseudonymousID().has_value());
  CHECK_FALSE(std::filesystem::exists(file));

  struct Case {
    std::string content;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {"abc-123\n", "abc-123"},    {"abc-123", "abc-123"},
      {"\n", std::nullopt},        {std::string("ab\0c", 4), std::nullopt},
      {"two words", std::nullopt}, {std::string(300, 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    CAPTURE(c.content);
    REQUIRE(ravelog_files::WriteFileAtomically(file, c.content));
    CHECK(store->readOnlyPseudonymousID() == c.id);
  }
}

}  // namespace
