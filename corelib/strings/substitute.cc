#include "corelib/strings/substitute.h"

#include "corelib/base/raw_logging.h"
#include "corelib/strings/ascii.h"
#include "corelib/strings/internal/resize_uninitialized.h"

#include <cstring>
#include <limits>

namespace KVTx_corex {
namespace substitute_internal {

Arg::Arg(const void* value) {
  if (value == nullptr) {
    piece_ = "NULL";
    return;
  }
  // "0x" and the address in lower-case hexadecimal without leading zeros, written from the
  // end of the scratch buffer.
  char* const end = scratch_ + sizeof(scratch_);
  char* p = end;
  uintptr_t v = reinterpret_cast<uintptr_t>(value);
  do {
    *--p = numbers_internal::kHexChar[v & 0xF];
    v >>= 4;
  } while (v != 0);
  *--p = 'x';
  *--p = '0';
  piece_ = string_view(p, static_cast<size_t>(end - p));
}

void SubstituteAndAppendArray(std::string* output, string_view format,
                              const string_view* args_array, size_t num_args) {
  // First pass: validate the format and size the result.
  size_t size = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '$') {
      ++size;
      continue;
    }
    if (i + 1 >= format.size()) return;
    const char next = format[i + 1];
    if (ascii_isdigit(static_cast<unsigned char>(next))) {
      const size_t index = static_cast<size_t>(next - '0');
      if (index >= num_args) return;
      size += args_array[index].size();
      ++i;
    } else if (next == '$') {
      ++size;
      ++i;
    } else {
      return;
    }
  }
  if (size == 0) return;

  const size_t original_size = output->size();
  if (size > std::numeric_limits<size_t>::max() - original_size) {
    raw_log_internal::RawLog(
        LogSeverity::kFatal, "third_party/corex/strings/substitute", 91, "Check %s failed: %s",
        "size <= std::numeric_limits<size_t>::max() - original_size", "size_t overflow");
  }
  strings_internal::STLStringResizeUninitializedAmortized(output, original_size + size);

  // Second pass: fill in.
  char* target = output->data() + original_size;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '$') {
      *target++ = format[i];
      continue;
    }
    const char next = format[i + 1];
    ++i;
    if (next == '$') {
      *target++ = '$';
      continue;
    }
    const string_view src = args_array[next - '0'];
    if (!src.empty()) std::memmove(target, src.data(), src.size());
    target += src.size();
  }
}

}  // namespace substitute_internal
}  // namespace KVTx_corex
