/*
 * Captures raw return addresses in the constructor and leaves naming them to the first request.
 * The address array and the count are written only during construction, so reading them needs no
 * lock; the mutex covers the lazily filled symbol cache. The joined description works on its own
 * copy of the lines.
 */
#include "ui/kits/viewkit/stack_shot.h"

#include "util/utf8/internal/unilib.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

std::string AddressLine(const void* address) {
  char line[64];
  std::snprintf(line, sizeof(line), "<< %p >>", address);
  return line;
}

}  // namespace

KVTx_ZJCSStackShot::KVTx_ZJCSStackShot() {
  frame_count_ = ::backtrace(call_stack_.data(), kMaxFrames);
}

KVTx_ZJCSStackShot::KVTx_ZJCSStackShot(const void* const* frames, int count) {
  // A count of -1 becomes 0 and 200 becomes 128, so the copy stays inside the array; with 0,
  // frames is not read.
  frame_count_ = std::clamp(count, 0, kMaxFrames);
  for (int i = 0; i < frame_count_; ++i) call_stack_[i] = const_cast<void*>(frames[i]);
}

std::vector<std::string> KVTx_ZJCSStackShot::backtraceSymbols() const {
  platform::foundation::MutexLock lock(mutex_);
  if (symbols_.has_value()) return *symbols_;
  std::vector<std::string> lines;
  lines.reserve(std::max(frame_count_, 1));
  if (frame_count_ < 1) {
    lines.push_back("Failed to get stack.");
  } else if (char** symbols = ::backtrace_symbols(call_stack_.data(), frame_count_)) {
    for (int i = 0; i < frame_count_; ++i) {
      if (symbols[i] != nullptr && UniLib::IsStructurallyValid(symbols[i])) {
        lines.push_back(symbols[i]);
      } else {
        lines.push_back(AddressLine(call_stack_[i]));
      }
    }
    // backtrace_symbols returns one malloc block holding both the pointers and the strings, so a
    // single free releases it, after the lines have been copied out.
    std::free(symbols);
  } else {
    lines.push_back("Failed to get symbols.");
  }
  // Failure lines are cached too, so a failed look-up is not retried.
  symbols_ = lines;
  return lines;
}

std::string KVTx_ZJCSStackShot::description() const {
  const std::vector<std::string> lines = backtraceSymbols();
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}
