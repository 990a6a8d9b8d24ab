#pragma once

// For tests: a resource finder over one directory ("<directory>/<name>.<type>", when it exists),
// and a scope in which the kit's resource finder (MakeKitResourceFinder) reads a directory.

#include "renderer/resource_finder.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace kvtcore::renderer::testing {

class DirectoryResourceFinder : public ResourceFinder {
 public:
  explicit DirectoryResourceFinder(std::filesystem::path directory)
      : directory_(std::move(directory)) {}
  const char* PathForResourceName(const char* name, const char* type) override {
    path_ = (directory_ / (std::string(name) + "." + type)).string();
    return std::filesystem::exists(path_) ? path_.c_str() : nullptr;
  }

 private:
  std::filesystem::path directory_;
  std::string path_;
};

// The kit's resources from `directory` while the object lives (the finder maker is process-wide:
// one scope at a time).
class ScopedKitResourceDirectory {
 public:
  explicit ScopedKitResourceDirectory(std::filesystem::path directory) {
    Directory() = std::move(directory);
    SetKitResourceFinderMaker([]() -> std::unique_ptr<ResourceFinder> {
      return std::make_unique<DirectoryResourceFinder>(Directory());
    });
  }
  ~ScopedKitResourceDirectory() { SetKitResourceFinderMaker(nullptr); }
  ScopedKitResourceDirectory(const ScopedKitResourceDirectory&) = delete;
  ScopedKitResourceDirectory& operator=(const ScopedKitResourceDirectory&) = delete;

 private:
  static std::filesystem::path& Directory() {
    static std::filesystem::path directory;
    return directory;
  }
};

}  // namespace kvtcore::renderer::testing
