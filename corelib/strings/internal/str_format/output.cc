#include "corelib/strings/internal/str_format/output.h"

#include <cerrno>
#include <ostream>

namespace KVTx_corex {
namespace str_format_internal {

void FILERawSink::Write(string_view s) {
  while (!s.empty() && error_ == 0) {
    // errno is cleared so that a failure can be told from a stale value, and restored when
    // this write did not fail, so that callers see the errno they had.
    const int saved_errno = errno;
    errno = 0;
    const size_t written = std::fwrite(s.data(), 1, s.size(), output_);
    if (written > 0) {
      count_ += written;
      s.remove_prefix(written);
    } else if (errno == EINTR) {
      // Interrupted before anything was written: try again.
      errno = saved_errno;
      continue;
    } else if (errno != 0) {
      error_ = errno;
    } else if (std::ferror(output_) != 0) {
      // The stream failed without saying why.
      error_ = EBADF;
    } else {
      // Nothing written and no error to record: give up rather than spin; the count tells
      // the caller how far the output got.
      errno = saved_errno;
      return;
    }
    if (errno == 0) errno = saved_errno;
  }
}

void FormatRawSinkWrite(std::ostream* out, string_view s) {
  out->write(s.data(), static_cast<std::streamsize>(s.size()));
}

void FormatSinkImpl::AppendRepeatedSlow(size_t n, char c) {
  // The buffer is filled to the brim and flushed as many times as the run needs.
  while (n > 0) {
    size_t avail = Avail();
    if (avail == 0) {
      Flush();
      avail = Avail();
    }
    const size_t chunk = n < avail ? n : avail;
    std::memset(pos_, c, chunk);
    pos_ += chunk;
    n -= chunk;
  }
}

void FormatSinkImpl::PutPaddedString(string_view value, int width, int precision, bool left) {
  size_t n = value.size();
  if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
  const size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t fill = w > n ? w - n : 0;
  if (!left) Append(fill, ' ');
  Append(string_view(value.data(), n));
  if (left) Append(fill, ' ');
}

}  // namespace str_format_internal
}  // namespace KVTx_corex
