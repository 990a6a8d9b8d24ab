#include "ui/kits/viewkit/stack_shot.h"

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Well-formed UTF-8: no stray continuation bytes, no truncated sequences. Symbol names are
// ASCII in practice; anything else falls back to the frame's address.
bool IsValidUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t extra;
    if (lead < 0x80) {
      extra = 0;
    } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2) {
      extra = 1;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
    } else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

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
      if (symbols[i] != nullptr && IsValidUtf8(symbols[i])) {
        lines.push_back(symbols[i]);
      } else {
        lines.push_back(AddressLine(call_stack_[i]));
      }
    }
    std::free(symbols);
  } else {
    lines.push_back("Failed to get symbols.");
  }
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
