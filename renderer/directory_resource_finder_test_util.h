#pragma once

// For tests: a resource finder over one directory ("<directory>/<name>.<type>", when it exists),
// and a scope in which the kit's resource finder (MakeKitResourceFinder) reads a directory.

#include "renderer/resource_finder.h"

#include <filesystem>
#include <memory>
#include <mutex>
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
// one scope at a time). Work a scope started may still be finding resources on another thread
// when the next scope begins, so the directory is read and written under a lock.
class ScopedKitResourceDirectory {
 public:
  explicit ScopedKitResourceDirectory(std::filesystem::path directory) {
    {
      std::lock_guard<std::mutex> lock(Lock());
      Directory() = std::move(directory);
    }
    SetKitResourceFinderMaker([]() -> std::unique_ptr<ResourceFinder> {
      std::lock_guard<std::mutex> lock(Lock());
      return std::make_unique<DirectoryResourceFinder>(Directory());
    });
  }
  ~ScopedKitResourceDirectory() { SetKitResourceFinderMaker(nullptr); }
  ScopedKitResourceDirectory(const ScopedKitResourceDirectory&) = delete;
  ScopedKitResourceDirectory& operator=(const ScopedKitResourceDirectory&) = delete;

 private:
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::filesystem::path& Directory() {
    static std::filesystem::path directory;
    return directory;
  }
};

}  // namespace kvtcore::renderer::testing
