/*
 * Both functions return closures that own their captures, except `count`, which must outlive the
 * closure.
 */
#include "picture_sink.h"

#include <fstream>
#include <utility>

namespace picture_sink {

Writer FileWriter(std::string path) {
  return [path = std::move(path)](const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out.flush());
  };
}

std::function<void()> Counter(int* count, std::function<void()> then) {
  return [count, then = std::move(then)] {
    // Counts first, so `then` already sees 1; an empty `then` is skipped.
    if (++*count == 1 && then) then();
  };
}

}  // namespace picture_sink
