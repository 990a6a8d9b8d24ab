/*
 * Reads a shader library, a header followed by one record per function, and hands out its
 * functions by name. A record is a text line giving name, stage and source length, then that many
 * bytes of source and a line end. Parse checks each record before storing it and gives up on the
 * whole library at the first error, so a Library holds complete records only. Sources are shared,
 * not copied, between the Library and the Functions made from it.
 */
#include "platform/metal/library.h"

#include <charconv>

namespace platform::metal {
namespace {

// The line end is part of the header, so records start right after it. A file with nothing more
// parses as a library without functions.
constexpr std::string_view kHeader = "KVTShaders library 1\n";
constexpr size_t kMaxNameLength = 128;

// ASCII letters, digits and underscores, not starting with a digit: "a1" passes, "1a" does not,
// and 128 characters are the longest name.
bool IsIdentifier(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

foundation::Error Malformed(const std::string& why) {
  return foundation::Error(kLibraryErrorDomain, kLibraryErrorMalformed,
                           {{foundation::kLocalizedDescriptionKey,
                             foundation::Value("malformed shader library: " + why)}});
}

}  // namespace

Function::Function(std::shared_ptr<Device> device, std::string name, FunctionType type,
                   std::shared_ptr<const std::string> source)
    : device_(std::move(device)), name_(std::move(name)), type_(type), source_(std::move(source)) {
  // Reads the member, since the parameter `name` was moved from above.
  setLabel(name_);
}

Library::Library(std::shared_ptr<Device> device,
                 std::map<std::string, Entry, std::less<>> functions)
    : device_(std::move(device)), functions_(std::move(functions)) {}

std::shared_ptr<Library> Library::Parse(std::shared_ptr<Device> device, std::string_view bytes,
                                        std::optional<foundation::Error>* error) {
  if (bytes.size() > kMaxLibraryFileBytes) {
    foundation::SetError(
        error, Malformed("larger than " + std::to_string(kMaxLibraryFileBytes) + " bytes"));
    return nullptr;
  }
  if (bytes.substr(0, kHeader.size()) != kHeader) {
    foundation::SetError(error, Malformed("no library header"));
    return nullptr;
  }
  std::map<std::string, Entry, std::less<>> functions;
  size_t at = kHeader.size();
  while (at < bytes.size()) {
    const size_t line_end = bytes.find('\n', at);
    if (line_end == std::string_view::npos) {
      foundation::SetError(error,
                           Malformed("unterminated function line at byte " + std::to_string(at)));
      return nullptr;
    }
    const std::string_view line = bytes.substr(at, line_end - at);
    // "function <name> <stage> <length>"
    constexpr std::string_view kFunction = "function ";
    // For "function blur fragment 12" the prefix takes 9 bytes, name_end is 13 and stage_end 22,
    // which leaves "12" as the length. A line that is too short gives npos here; it is passed on
    // as it is, because npos + 1 would wrap to 0 and search from the start.
    const size_t name_end = line.find(' ', kFunction.size());
    const size_t stage_end =
        name_end == std::string_view::npos ? name_end : line.find(' ', name_end + 1);
    if (line.substr(0, kFunction.size()) != kFunction || stage_end == std::string_view::npos) {
      foundation::SetError(error, Malformed("bad function line at byte " + std::to_string(at)));
      return nullptr;
    }
    const std::string_view name = line.substr(kFunction.size(), name_end - kFunction.size());
    const std::string_view stage = line.substr(name_end + 1, stage_end - name_end - 1);
    const std::string_view length_text = line.substr(stage_end + 1);
    if (!IsIdentifier(name)) {
      foundation::SetError(error, Malformed("bad function name at byte " + std::to_string(at)));
      return nullptr;
    }
    FunctionType type;
    if (stage == "vertex") {
      type = FunctionType::kVertex;
    } else if (stage == "fragment") {
      type = FunctionType::kFragment;
    } else {
      foundation::SetError(error, Malformed("unknown stage of " + std::string(name)));
      return nullptr;
    }
    size_t length = 0;
    const auto [end, ec] =
        std::from_chars(length_text.data(), length_text.data() + length_text.size(), length);
    // Parsing must use up the whole text: "12x" and "12 3" stop early, "-1" and an empty text do
    // not parse, and a number too big for size_t sets ec.
    if (ec != std::errc() || end != length_text.data() + length_text.size() ||
        length_text.empty()) {
      foundation::SetError(error, Malformed("bad length of " + std::string(name)));
      return nullptr;
    }
    // At most bytes.size(), so the subtraction below cannot wrap, and comparing with what is left
    // avoids overflow in source_at + length. With 6 bytes left, a length of 5 fits with its line
    // end; 6 is refused before the index is read.
    const size_t source_at = line_end + 1;
    // The source and the line end after it must lie inside the file.
    if (length >= bytes.size() - source_at || bytes[source_at + length] != '\n') {
      foundation::SetError(
          error, Malformed("source of " + std::string(name) + " runs past the end of the file"));
      return nullptr;
    }
    if (functions.size() >= kMaxFunctions) {
      foundation::SetError(error,
                           Malformed("more than " + std::to_string(kMaxFunctions) + " functions"));
      return nullptr;
    }
    // Copied out of `bytes`, so the caller's buffer may go after Parse. The length alone delimits
    // the source, which may therefore contain line ends.
    auto source = std::make_shared<const std::string>(bytes.substr(source_at, length));
    // emplace keeps the first entry and reports the duplicate.
    if (!functions.emplace(std::string(name), Entry{type, std::move(source)}).second) {
      foundation::SetError(error, Malformed(std::string(name) + " given twice"));
      return nullptr;
    }
    // Steps over the source and its line end, to the next record or exactly to the end of the
    // file.
    at = source_at + length + 1;
  }
  return std::make_shared<Library>(std::move(device), std::move(functions));
}

// Makes a new Function on each call, or gives null for an unknown name. The map's std::less<> lets
// the lookup use the string_view without building a string. The Function shares ownership of its
// source and device, so it may outlive the Library.
std::shared_ptr<Function> Library::newFunctionWithName(std::string_view name) const {
  const auto it = functions_.find(name);
  if (it == functions_.end()) return nullptr;
  return std::make_shared<Function>(device_, it->first, it->second.type, it->second.source);
}

// Names come in the map's sorted order, not in the order of the file.
std::vector<std::string> Library::functionNames() const {
  std::vector<std::string> names;
  names.reserve(functions_.size());
  for (const auto& [name, entry] : functions_) names.push_back(name);
  return names;
}

}  // namespace platform::metal
