#pragma once

// Writer: the abstract base of every byte sink written front to back, over the window and slow
// paths of WriterBase (writer_base.h holds the window, the inline writes, the failure rules and
// the threads). Beyond what every writer does, a forward writer may seek, tell its size, truncate
// and offer a read mode; these are optional and fail with an unimplemented status by default.

#include "bytes/plenko/bytes/writer_base.h"

#include <optional>

namespace KVTx_plenko {

class Reader;

namespace writer_internal {

// Destroys a reader through its virtual destructor; null is ignored. Lets a writer own the
// reader of its read mode without seeing the reader's definition.
void DeleteReader(Reader* reader);

}  // namespace writer_internal

class Writer : public WriterBase<WriteDirection::kForward> {
 public:
  ~Writer() override;

  using WriterBase::Write;
  // As float and double; printed through the formatter straight into the window.
  bool Write(long double src);

  bool Seek(Position new_pos) {
    if (new_pos >= start_pos() && new_pos <= pos()) {
      set_cursor(start() + (new_pos - start_pos()));
      return true;
    }
    return SeekSlow(new_pos);
  }
  std::optional<Position> Size() { return SizeImpl(); }
  // A reader of what was written, positioned at `initial_pos`, owned by the writer and valid
  // until the next write; null on failure.
  Reader* ReadMode(Position initial_pos) { return ReadModeImpl(initial_pos); }

  virtual bool SupportsRandomAccess();
  virtual bool SupportsTruncate();
  virtual bool SupportsReadMode();

 protected:
  // A window of `length` bytes from `start`, the cursor `cursor_index` bytes into it.
  void set_buffer(char* start = nullptr, size_t length = 0, size_t cursor_index = 0) {
    set_window(start, start + cursor_index, start + length);
  }

  Writer() noexcept = default;
  explicit Writer(Closed) noexcept : WriterBase(kClosed) {}
  Writer(Writer&& that) noexcept = default;
  Writer& operator=(Writer&& that) noexcept = default;

  // Called for a position outside the written part of the window.
  virtual bool SeekSlow(Position new_pos);
  virtual std::optional<Position> SizeImpl();
  virtual Reader* ReadModeImpl(Position initial_pos);

 private:
  // The printf-style formatter writes its pieces here.
  friend void FormatRawSinkWrite(Writer* sink, string_view piece);
};

}  // namespace KVTx_plenko
