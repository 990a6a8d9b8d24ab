/*
 * Builds library files in memory and checks what Library::Parse makes of them, then does the same
 * through a device reading from disk. Entry frames one function and kHeader opens the file, so a
 * case is their concatenation with one part bent. The first test takes a well-formed file apart,
 * the second checks that bent files give null with a malformed error, and the third separates a
 * missing file from an oversized one.
 */
#include "platform/metal/device.h"
#include "platform/metal/library.h"
#include "platform/metal/recording_device.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>
#include <string>

namespace platform::metal {
namespace kvt_metal_library_test {

// The length is taken from the source itself, so a bad one has to be spelled out by hand.
// Entry("f", "vertex", "abc") gives "function f vertex 3\nabc\n".
std::string Entry(const std::string& name, const std::string& stage, const std::string& source) {
  return "function " + name + " " + stage + " " + std::to_string(source.size()) + "\n" + source +
         "\n";
}

const std::string kHeader = "KVTShaders library 1\n";

TEST_CASE("a library file gives each function its stage and source, a new object per request") {
  auto device = RecordingDevice::create();
  // Both sources hold a newline, one at its end (15 bytes) and one inside (17 bytes), so a parser
  // that went by lines instead of the stated length would cut them wrongly.
  const std::string bytes = kHeader + Entry("drawVertex", "vertex", "void main() {}\n") +
                            Entry("paint_2", "fragment", "line one\nline two");
  std::optional<foundation::Error> error;
  auto library = Library::Parse(device, bytes, &error);
  REQUIRE(library != nullptr);
  CHECK_FALSE(error.has_value());
  CHECK(library->functionNames() == std::vector<std::string>{"drawVertex", "paint_2"});
  auto vertex = library->newFunctionWithName("drawVertex");
  REQUIRE(vertex != nullptr);
  CHECK(vertex->functionType() == FunctionType::kVertex);
  CHECK(vertex->source() == "void main() {}\n");
  CHECK(vertex->device() == device);
  auto fragment = library->newFunctionWithName("paint_2");
  REQUIRE(fragment != nullptr);
  CHECK(fragment->functionType() == FunctionType::kFragment);
  CHECK(fragment->source() == "line one\nline two");
  // The first object is still held here, so its address cannot have been reused and unequal
  // pointers do mean two objects.
  CHECK(library->newFunctionWithName("drawVertex") != vertex);
  CHECK(library->newFunctionWithName("missing") == nullptr);
  // A header alone is an empty library.
  CHECK(Library::Parse(device, kHeader, &error) != nullptr);
}

TEST_CASE("a library file that breaks the form is refused whole") {
  const std::string good = Entry("f", "vertex", "abc");
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each entry breaks one rule and keeps the rest intact. The huge length is 2^64 - 1, which would
  // wrap to a small end position if it were added to an offset before being compared with the file
  // size.
  const Case cases[] = {
      {"no header", Entry("f", "vertex", "abc")},
      {"another version", "KVTShaders library 2\n" + good},
      {"a name with a blank", kHeader + "function a b vertex 3\nabc\n"},
      {"a name starting with a digit", kHeader + Entry("9f", "vertex", "abc")},
      {"a name of 129 characters", kHeader + Entry(std::string(129, 'n'), "vertex", "abc")},
      {"an unknown stage", kHeader + Entry("f", "compute", "abc")},
      {"a negative length", kHeader + "function f vertex -3\nabc\n"},
      {"a length with a sign", kHeader + "function f vertex +3\nabc\n"},
      {"no length", kHeader + "function f vertex \nabc\n"},
      {"a length past the end", kHeader + "function f vertex 99\nabc\n"},
      {"a huge length", kHeader + "function f vertex 18446744073709551615\nabc\n"},
      {"no line end after the source", kHeader + "function f vertex 3\nabcX"},
      {"a source ending the file", kHeader + "function f vertex 3\nabc"},
      {"an unterminated function line", kHeader + good + "function g"},
      {"a name given twice", kHeader + good + good},
      {"not a function line", kHeader + "shader f vertex 3\nabc\n"},
  };
  auto device = RecordingDevice::create();
  for (const Case& c : cases) {
    CAPTURE(c.name);
    std::optional<foundation::Error> error;
    CHECK(Library::Parse(device, c.bytes, &error) == nullptr);
    REQUIRE(error.has_value());
    CHECK(error->domain() == kLibraryErrorDomain);
    CHECK(error->code() == kLibraryErrorMalformed);
  }
  std::string many = kHeader;
  // The bound is inclusive, so this writes one function more than the limit: f0 to f1024, 1,025 in
  // number. The names differ, which keeps the duplicate rule out of it.
  for (size_t i = 0; i <= Library::kMaxFunctions; ++i) {
    many += Entry("f" + std::to_string(i), "fragment", "x");
  }
  std::optional<foundation::Error> error;
  CHECK(Library::Parse(device, many, &error) == nullptr);
  CHECK(error.has_value());
}

TEST_CASE("a device reads a library file, and says which error a missing or oversized file is") {
  kvt_testing::TempDirectory directory;
  auto device = RecordingDevice::create();
  const auto path = directory.path() / "KVTShaders.metallib";
  // The stream is a temporary that closes at the end of this statement, so the bytes are on file
  // before the device opens it.
  std::ofstream(path, std::ios::binary) << kHeader << Entry("f", "vertex", "abc");
  std::optional<foundation::Error> error;
  auto library = device->newLibraryWithFile(path, &error);
  REQUIRE(library != nullptr);
  CHECK(library->newFunctionWithName("f") != nullptr);

  CHECK(device->newLibraryWithFile(directory.path() / "missing.metallib", &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->code() == kLibraryErrorFileNotFound);

  const auto large = directory.path() / "large.metallib";
  std::ofstream(large).put('x');
  // resize_file needs an existing file, hence the single byte written first. It then grows the
  // file to 16,777,217 bytes, one past the limit, without the test having to build them.
  std::filesystem::resize_file(large, Library::kMaxLibraryFileBytes + 1);
  // Clears the not-found error left by the previous call, so the checks below see what this call
  // sets.
  error.reset();
  CHECK(device->newLibraryWithFile(large, &error) == nullptr);
  REQUIRE(error.has_value());
  CHECK(error->code() == kLibraryErrorMalformed);
}

}  // namespace kvt_metal_library_test
}  // namespace platform::metal
