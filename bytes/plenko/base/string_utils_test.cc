/*
 * Checks when a string takes exactly the requested capacity and when it grows by half, and that
 * copied external data has storage of its own.
 */
#include "bytes/plenko/base/external_data.h"
#include "bytes/plenko/base/string_utils.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_plenko {
namespace {

TEST_CASE("strings grow exactly while small and by half once on the heap") {
  std::string text;
  ResizeStringAmortized(text, 10);
  CHECK(text.size() == 10);
  CHECK(text.capacity() == std::string().capacity());
  // An inline capacity of 22 makes 23 the first size that needs the heap.
  ResizeStringAmortized(text, 23);
  CHECK(text.size() == 23);
  // Growth by half from the inline capacity would reserve 33 or more.
  CHECK(text.capacity() < 33);

  std::string heap;
  heap.reserve(100);
  heap.assign(100, 'h');
  const size_t capacity = heap.capacity();
  // One byte too many: from a capacity of 100, the request is 101 but 150 is reserved.
  ResizeStringAmortized(heap, capacity + 1);
  CHECK(heap.capacity() >= capacity + capacity / 2);
  CHECK(heap.compare(0, 100, std::string(100, 'h')) == 0);

  const size_t grown = heap.capacity();
  ResizeStringAmortized(heap, 50);
  CHECK(heap == std::string(50, 'h'));
  CHECK(heap.capacity() == grown);
}

TEST_CASE("external data copies own their bytes") {
  const ExternalData empty = ExternalDataCopy("");
  CHECK(empty.storage == nullptr);
  CHECK(empty.substr.empty());

  std::string source = "hello";
  const ExternalData copy = ExternalDataCopy(source);
  source = "world";
  CHECK(copy.substr == "hello");
  // Equal addresses show that the view points into the storage it travels with.
  CHECK(copy.storage.get() == copy.substr.data());
}

}  // namespace
}  // namespace KVTx_plenko
