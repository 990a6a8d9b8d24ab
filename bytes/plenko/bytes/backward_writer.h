#pragma once

// BackwardWriter: the abstract base of byte sinks written back to front, over the window and
// slow paths of WriterBase (writer_base.h holds the window, the inline writes, the failure rules
// and the threads). Every write puts its bytes in front of everything written before, so the
// output is the pieces in reverse order of the calls, each piece in its own byte order; the
// cursor moves down, and the written bytes lie between the cursor and `start`.

#include "bytes/plenko/bytes/writer_base.h"

namespace KVTx_plenko {

class BackwardWriter : public WriterBase<WriteDirection::kBackward> {
 public:
  ~BackwardWriter() override;

  using WriterBase::Write;
  // As float and double: formatted first, then written as one piece.
  bool Write(long double src);

  virtual bool SupportsTruncate();

 protected:
  // A window of `length` bytes ending at `start` (the cursor `cursor_index` bytes below it).
  void set_buffer(char* limit = nullptr, size_t length = 0, size_t cursor_index = 0) {
    char* const start = limit + length;
    set_window(start, start - cursor_index, limit);
  }

  BackwardWriter() noexcept = default;
  explicit BackwardWriter(Closed) noexcept : WriterBase(kClosed) {}
  BackwardWriter(BackwardWriter&& that) noexcept = default;
  BackwardWriter& operator=(BackwardWriter&& that) noexcept = default;
};

}  // namespace KVTx_plenko
