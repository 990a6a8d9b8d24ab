#pragma once

// The inputs a fuzz target keeps in its source folder (its seeds and every input that once
// showed a fault), read for the tests that replay them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvt_testing {

struct FuzzInput {
  std::filesystem::path path;  // for failure messages
  std::string bytes;

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
  size_t size() const { return bytes.size(); }
};

// The regular files directly under each of `folders` (relative to `fuzz_dir`), README files
// left out, in name order so that a failure names the same input on every machine. A folder
// that does not exist contributes nothing; the callers check that they read enough.
std::vector<FuzzInput> ReadFuzzInputs(const std::filesystem::path& fuzz_dir,
                                      std::initializer_list<std::filesystem::path> folders = {
                                          "corpus", "regressions"});

}  // namespace kvt_testing
