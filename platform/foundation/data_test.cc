/*
 * Checks that buffers own their bytes, that copies stay apart from later changes and how the
 * hexadecimal text is grouped.
 */
#include "platform/foundation/data.h"

#include <doctest/doctest.h>

#include <string>

namespace platform::foundation {
namespace {

TEST_CASE("a buffer copies the bytes it is made from") {
  char bytes[] = {'a', '\0', 'c'};
  auto data = Data::create(bytes, sizeof bytes);
  // Changing the source afterwards shows that the buffer holds its own copy.
  bytes[0] = 'z';
  CHECK(data->length() == 3);
  CHECK(data->view() == std::string("a\0c", 3));
  CHECK(Data::create(nullptr, 0)->length() == 0);
}

TEST_CASE("a mutable buffer grows, shrinks and keeps its snapshot copies unchanged") {
  auto data = MutableData::create(16);
  CHECK(data->capacity() >= 16);
  data->appendBytes("abc", 3);
  data->appendData(*Data::create(std::string("de")));
  const auto snapshot = data->copy();
  data->mutableBytes()[0] = 'A';
  // The length goes from 5 to 7, so two zero bytes follow "Abcde".
  data->setLength(7);
  CHECK(data->view() == std::string("Abcde\0\0", 7));
  data->setLength(2);
  CHECK(data->view() == "Ab");
  CHECK(snapshot->view() == "abcde");
  CHECK(*snapshot->mutableCopy() == *Data::create(std::string("abcde")));
}

TEST_CASE("description shows the bytes in groups of four") {
  CHECK(Data::create()->description() == "<>");
  // The explicit length of 5 keeps the zero byte and what follows it; without it the string would
  // end after \xff.
  CHECK(Data::create(std::string("\x0a\xff\x00\x01\x02", 5))->description() == "<0aff0001 02>");
  CHECK(Data::create(std::string("ABCDEFGH"))->description() == "<41424344 45464748>");
}

}  // namespace
}  // namespace platform::foundation
