#pragma once

// Helpers the builder's tests share: a collector that keeps every report as
// "element|LOCATION|text", a file record, and the errors of one build into a fresh pool.

#include "messages/full/descriptor_database.h"
#include "messages/full/descriptor_internal.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/internal_options.schema.h"

#include <doctest/doctest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace KVTx_proto2 {
namespace descriptor_builder_for_test {

using namespace test_records;
using FDP = FieldDescriptorProto;
using Collector = DescriptorPool::ErrorCollector;

// Keeps every report as "element|LOCATION|text", errors and warnings apart.
class Recorder : public Collector {
 public:
  void RecordError(std::string_view, std::string_view element, const Message*,
                   ErrorLocation location, std::string_view text) override {
    errors.push_back(Line(element, location, text));
  }
  void RecordWarning(std::string_view, std::string_view element, const Message*,
                     ErrorLocation location, std::string_view text) override {
    warnings.push_back(Line(element, location, text));
  }
  static std::string Line(std::string_view element, ErrorLocation location, std::string_view text) {
    return std::string(element) + "|" + std::string(ErrorLocationName(location)) + "|" +
           std::string(text);
  }
  std::string All() const {
    std::string all;
    for (const std::string& line : errors) all += line + "\n";
    return all;
  }
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

inline FileDescriptorProto File(std::string_view name, std::string_view package = "pkg") {
  FileDescriptorProto file;
  file.set_name(name);
  if (!package.empty()) file.set_package(package);
  return file;
}

// Builds into a fresh pool; the errors of the build, one per line.
inline std::string BuildErrors(const FileDescriptorProto& file, DescriptorPool* pool = nullptr) {
  DescriptorPool own;
  Recorder recorder;
  const FileDescriptor* built =
      (pool != nullptr ? pool : &own)->BuildFileCollectingErrors(file, &recorder);
  CHECK((built == nullptr) == !recorder.errors.empty());
  return recorder.All();
}

}  // namespace descriptor_builder_for_test
}  // namespace KVTx_proto2
