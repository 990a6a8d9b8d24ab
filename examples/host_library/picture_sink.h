#pragma once

// A library of the host's own, built with the toolchain's defaults and nothing of the kit's:
// what it makes and takes are std::function objects, which cross into the kit and back as they
// are.

#include <functional>
#include <string>

namespace picture_sink {

// Writes a picture's bytes; false when they cannot be written.
using Writer = std::function<bool(const std::string& bytes)>;

// A writer into the file at `path`.
Writer FileWriter(std::string path);

// A step that counts itself into `*count` each time it runs and calls `then` once after the
// first: the host hands it to the kit as a block the kit calls.
std::function<void()> Counter(int* count, std::function<void()> then);

}  // namespace picture_sink
