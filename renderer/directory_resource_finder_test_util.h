#pragma once

// For tests: a resource finder over one directory ("<directory>/<name>.<type>", when it exists).

#include "renderer/resource_finder.h"

#include <filesystem>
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

}  // namespace kvtcore::renderer::testing
