/*
 * Reads a model resource line by line and pairs its name and version with the schema supplied by
 * the caller. Any malformed line or unusable version gives null, so a caller gets a complete model
 * or none.
 */
#include "platform/coredata/managed_object_model.h"

#include "platform/foundation/file_io.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace platform::coredata {

namespace {

// A model resource is a few lines; anything larger is not one.
constexpr size_t kMaxModelFileSize = 4096;

// The result is a view into the caller's text and must not outlive it.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

}  // namespace

std::shared_ptr<const ManagedObjectModel>
ManagedObjectModel::modelWithContentsOfFile(const std::filesystem::path& path,
                                            ManagedObjectSchema schema) {
  std::optional<std::string> text = foundation::ReadFileAtMost(path, kMaxModelFileSize, nullptr);
  if (!text.has_value()) return nullptr;
  std::string name;
  std::optional<int> version;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, end));
    // A last line without a newline ends the loop here. Otherwise the rest starts after the
    // newline, which may be the very end of the text and so empty.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return nullptr;
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    // Other keys are ignored, and a repeated key takes its last value.
    if (key == "name") {
      name = std::string(value);
    } else if (key == "version") {
      int v = 0;
      const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
      // The whole value must be a number: "1x" parses as 1 but stops before the x, and is refused.
      if (ec != std::errc() || ptr != value.data() + value.size()) return nullptr;
      version = v;
    }
  }
  // With one migration only version 1 passes: 0 fails the lower bound and 2 exceeds the list.
  if (name.empty() || !version.has_value() || *version < 1 ||
      static_cast<size_t>(*version) > schema.migrations.size()) {
    return nullptr;
  }
  return std::make_shared<const ManagedObjectModel>(Private{}, std::move(name), *version,
                                                    std::move(schema));
}

}  // namespace platform::coredata
