#include "platform/foundation/file_io.h"

#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace kvt_file_io_test {

namespace fs = std::filesystem;
using platform::foundation::Error;
using platform::foundation::ReadFileAtMost;
using platform::foundation::WriteFileAtomically;

void Touch(const fs::path& path, std::chrono::minutes age) {
  std::ofstream(path) << "partial";
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

TEST_CASE("atomic writes pass temporaries that crashed writers left, and remove the stale ones") {
  kvt_testing::TempDirectory dir;
  const fs::path target = dir.path() / "settings";
  // What crashed writers of earlier runs left behind, named by a pid that is now this
  // process's and a count of writes (the earlier naming).
  constexpr int kLeftovers = 256;
  for (int i = 0; i < kLeftovers; ++i) {
    Touch(dir.path() / ("settings.tmp." + std::to_string(::getpid()) + "." + std::to_string(i)),
          std::chrono::minutes(0));
  }
  const fs::path stale = dir.path() / "settings.tmp.Ab12Cd";
  const fs::path fresh = dir.path() / "settings.tmp.Ef34Gh";  // a write in flight elsewhere
  const fs::path otherFile = dir.path() / "other.tmp.Ij56Kl";
  Touch(stale, std::chrono::minutes(30));
  Touch(fresh, std::chrono::minutes(1));
  Touch(otherFile, std::chrono::minutes(30));

  std::optional<Error> error;
  REQUIRE_MESSAGE(WriteFileAtomically(target, "new", 0640, &error),
                  (error ? error->localizedDescription() : ""));
  CHECK(ReadFileAtMost(target, 100, nullptr) == "new");
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat st;
  REQUIRE(::stat(target.c_str(), &st) == 0);
  CHECK((st.st_mode & 0777) == (0640 & ~mask));
  CHECK_FALSE(fs::exists(stale));
  CHECK(fs::exists(fresh));
  CHECK(fs::exists(otherFile));
  // The target and what was there and not stale (the pid-named files are not of the unique
  // form: never a writer's to remove); the write's own temporary is gone.
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    (void)entry;
    ++files;
  }
  CHECK(files == 1 + 2 + kLeftovers);
}

TEST_CASE("reads refuse what is not a regular file, without blocking on it") {
  kvt_testing::TempDirectory dir;
  const fs::path fifo = dir.path() / "fifo";
  REQUIRE(::mkfifo(fifo.c_str(), 0600) == 0);
  for (const fs::path& path : {fifo, dir.path()}) {
    CAPTURE(path);
    std::optional<Error> error;
    CHECK_FALSE(ReadFileAtMost(path, 100, &error));
    REQUIRE(error);
    CHECK(error->code() == EINVAL);
  }
}

}  // namespace kvt_file_io_test
