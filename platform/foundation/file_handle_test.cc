/*
 * Exercises the handle on real files in a temporary directory: reads around the end, error
 * reporting and descriptor ownership. One handle serves the whole table of reads, so each row
 * seeks before it reads. Ownership is observed from outside, by asking the kernel through fcntl
 * whether a descriptor number is still open.
 */
#include "platform/foundation/data.h"
#include "platform/foundation/file_handle.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace kvt_file_handle_test {

using platform::foundation::Error;
using platform::foundation::FileHandle;

TEST_CASE("a file handle reads from any offset, fewer bytes at the end, none past it") {
  kvt_testing::TempDirectory dir;
  const auto path = dir.path() / "body";
  std::ofstream(path, std::ios::binary) << "0123456789";
  std::optional<Error> error;
  auto handle = FileHandle::forReadingAtPath(path, &error);
  REQUIRE(handle != nullptr);
  CHECK(handle->seekToEndOfFile(&error) == 10u);
  struct Case {
    uint64_t offset;
    size_t length;
    const char* bytes;
  };
  // The file holds ten bytes: offset 8 leaves two of the four asked for, 10 is exactly the end,
  // and 50 lies beyond it, where the seek still succeeds.
  const Case cases[] = {{0, 4, "0123"}, {6, 4, "6789"}, {8, 4, "89"}, {10, 1, ""}, {50, 3, ""}};
  for (const Case& c : cases) {
    CAPTURE(c.offset);
    REQUIRE(handle->seekToFileOffset(c.offset, &error));
    auto data = handle->readDataOfLength(c.length, &error);
    REQUIRE(data != nullptr);
    CHECK(data->view() == c.bytes);
  }
  // The calls above share one error, so this shows that short and empty reads leave it unset.
  CHECK(!error.has_value());
}

TEST_CASE("a file handle reports what fails, and closes only the descriptors it owns") {
  kvt_testing::TempDirectory dir;
  std::optional<Error> error;
  CHECK(FileHandle::forReadingAtPath(dir.path() / "missing", &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->domain() == platform::foundation::kPOSIXErrorDomain);
  CHECK(error->code() == ENOENT);

  // A directory opens but cannot be read.
  error.reset();
  auto directory = FileHandle::forReadingAtPath(dir.path(), &error);
  REQUIRE(directory != nullptr);
  CHECK(directory->readDataOfLength(4, &error) == nullptr);
  CHECK(error.has_value());

  const auto path = dir.path() / "borrowed";
  std::ofstream(path) << "abc";
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  REQUIRE(descriptor >= 0);
  { auto borrowed = FileHandle::withFileDescriptor(descriptor, false); }
  // F_GETFD fails once a number is closed. The descriptor must still be open here, since the next
  // handle takes the same one over.
  CHECK(::fcntl(descriptor, F_GETFD) != -1);
  { auto owned = FileHandle::withFileDescriptor(descriptor, true); }
  CHECK(::fcntl(descriptor, F_GETFD) == -1);
}

}  // namespace kvt_file_handle_test
