// Repeated fields against the standard vector in one run: appending 1000 integers to a fresh
// field, refilling a cleared field, and refilling a cleared field of strings (where cleared
// elements are reused instead of reallocated).

#include "messages/repeated_field.h"
#include "messages/repeated_ptr_field.h"

#include <catch2/catch.hpp>

#include <string>
#include <vector>

namespace {

constexpr int kElements = 1000;

TEST_CASE("1000 int32 appended to a fresh container") {
  BENCHMARK("RepeatedField<int32_t>") {
    KVTx_proto2::RepeatedField<int32_t> field;
    for (int i = 0; i < kElements; ++i) field.Add(i);
    return field.Get(kElements - 1);
  };
  BENCHMARK("std::vector<int32_t>") {
    std::vector<int32_t> v;
    for (int i = 0; i < kElements; ++i) v.push_back(i);
    return v.back();
  };
}

TEST_CASE("1000 int32 refilled after a clear") {
  KVTx_proto2::RepeatedField<int32_t> field;
  std::vector<int32_t> v;
  BENCHMARK("RepeatedField<int32_t>") {
    field.Clear();
    for (int i = 0; i < kElements; ++i) field.Add(i);
    return field.Get(kElements - 1);
  };
  BENCHMARK("std::vector<int32_t>") {
    v.clear();
    for (int i = 0; i < kElements; ++i) v.push_back(i);
    return v.back();
  };
}

TEST_CASE("100 strings of 40 bytes refilled after a clear") {
  const std::string value(40, 's');
  KVTx_proto2::RepeatedPtrField<std::string> field;
  std::vector<std::string> v;
  BENCHMARK("RepeatedPtrField<std::string>") {
    field.Clear();
    for (int i = 0; i < 100; ++i) field.Add()->assign(value);
    return field.Get(99).size();
  };
  BENCHMARK("std::vector<std::string>") {
    v.clear();
    for (int i = 0; i < 100; ++i) v.emplace_back(value);
    return v.back().size();
  };
}

}  // namespace
