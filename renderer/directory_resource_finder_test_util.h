#pragma once

// For tests: a resource finder over one directory ("<directory>/<name>.<type>", when it exists),
// and a scope in which the kit's resource finder (MakeKitResourceFinder) reads a directory.

#include "renderer/resource_finder.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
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
// when the next scope begins, so the directory is read and written under a lock. When the scope
// ends the program's directory (UseKitResourceDirectoryForProgram) is found again, or none.
class ScopedKitResourceDirectory {
 public:
  explicit ScopedKitResourceDirectory(std::filesystem::path directory) {
    Use(std::move(directory));
  }
  ~ScopedKitResourceDirectory() {
    std::optional<std::filesystem::path> program;
    {
      std::lock_guard<std::mutex> lock(Lock());
      program = ProgramDirectory();
    }
    if (program) {
      Use(*std::move(program));
    } else {
      SetKitResourceFinderMaker(nullptr);
    }
  }
  ScopedKitResourceDirectory(const ScopedKitResourceDirectory&) = delete;
  ScopedKitResourceDirectory& operator=(const ScopedKitResourceDirectory&) = delete;

  // For a test program whose tests make kit objects without starting the kit (starting it is
  // what installs the finder in a host): the kit's resources come from `directory` outside any
  // scope. Call before the tests run.
  static void UseKitResourceDirectoryForProgram(std::filesystem::path directory) {
    {
      std::lock_guard<std::mutex> lock(Lock());
      ProgramDirectory() = directory;
    }
    Use(std::move(directory));
  }

 private:
  static void Use(std::filesystem::path directory) {
    {
      std::lock_guard<std::mutex> lock(Lock());
      Directory() = std::move(directory);
    }
    SetKitResourceFinderMaker([]() -> std::unique_ptr<ResourceFinder> {
      std::lock_guard<std::mutex> lock(Lock());
      return std::make_unique<DirectoryResourceFinder>(Directory());
    });
  }
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::filesystem::path& Directory() {
    static std::filesystem::path directory;
    return directory;
  }
  static std::optional<std::filesystem::path>& ProgramDirectory() {
    static std::optional<std::filesystem::path> directory;
    return directory;
  }
};

}  // namespace kvtcore::renderer::testing
