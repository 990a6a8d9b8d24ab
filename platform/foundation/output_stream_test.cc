#include "platform/foundation/output_stream.h"

#include <doctest/doctest.h>
#include <unistd.h>

#include <string>

namespace platform::foundation {
namespace {

const uint8_t kBytes[] = {'a', 'b', 'c', 'd'};

TEST_CASE("a memory stream takes what fits its capacity, then nothing") {
  auto stream = MemoryOutputStream::create(6);
  CHECK(stream->write(kBytes, 4) == -1);  // not open yet
  stream->open();
  CHECK(stream->write(kBytes, 4) == 4);
  CHECK(stream->write(kBytes, 4) == 2);
  CHECK(stream->write(kBytes, 4) == 0);
  CHECK(stream->bytes() == "abcdab");
  stream->close();
  CHECK(stream->write(kBytes, 1) == -1);
}

TEST_CASE("a file descriptor stream writes through and fails once closed") {
  int fds[2];
  REQUIRE(pipe(fds) == 0);
  {
    auto stream = FileDescriptorOutputStream::create(fds[1], /*closeWhenDone=*/true);
    stream->open();
    CHECK(stream->write(kBytes, 4) == 4);
    stream->close();
    CHECK(stream->write(kBytes, 4) == -1);
  }
  char read_back[8] = {};
  CHECK(read(fds[0], read_back, sizeof read_back) == 4);
  CHECK(std::string(read_back) == "abcd");
  CHECK(read(fds[0], read_back, sizeof read_back) == 0);  // the writer's end was closed
  close(fds[0]);
}

}  // namespace
}  // namespace platform::foundation
