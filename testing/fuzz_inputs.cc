/*
 * Loads the files directly inside the given folders into memory, each with its path, leaving out
 * any README.
 */
#include "testing/fuzz_inputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace kvt_testing {

std::vector<FuzzInput> ReadFuzzInputs(const std::filesystem::path& fuzz_dir,
                                      std::initializer_list<std::filesystem::path> folders) {
  std::vector<FuzzInput> inputs;
  for (const std::filesystem::path& folder : folders) {
    // With an error code, a missing folder adds no inputs instead of throwing.
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    for (const auto& file : std::filesystem::directory_iterator(fuzz_dir / folder, error)) {
      if (file.is_regular_file() && file.path().filename() != "README") {
        paths.push_back(file.path());
      }
    }
    // Directory order is unspecified; sorting makes runs repeatable within each folder.
    std::sort(paths.begin(), paths.end());
    for (std::filesystem::path& path : paths) {
      std::ifstream in(path, std::ios::binary);
      std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      inputs.push_back({std::move(path), std::move(bytes)});
    }
  }
  return inputs;
}

}  // namespace kvt_testing
