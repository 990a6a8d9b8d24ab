/*
 * Drives table-based state machines over UTF-8 text, either to find how far it is acceptable or to
 * copy it with substitutions. Each byte indexes the current row; a cell below kExitIllFormed is
 * the number of the next row, and a higher one is an exit or an edit to perform. A row inside the
 * start state means the last character is complete, which is how both loops report positions at
 * character starts. The replacing pass copies a byte first and then patches the output behind it,
 * and its wrapper repeats the pass while it returns kExitDoAgain.
 */
#include "util/utf8/internal/utf8statetable.h"

#include "corelib/log/check.h"

#include <unicode/edits.h>

#include <cstring>
#include <stdexcept>

namespace {

bool IsContinuation(uint8_t c) {
  return (c & 0xC0) == 0x80;
}

// The first byte of the character that ends at or after `p` (> begin): steps back over
// continuation bytes, never before `begin`.
const uint8_t* CharStart(const uint8_t* begin, const uint8_t* p) {
  while (p > begin && IsContinuation(*p)) --p;
  return p;
}

// The copy allows `p` to have any alignment.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool AnyFast(const uint8_t* fast, const uint8_t* p) {
  return (fast[p[0]] | fast[p[1]] | fast[p[2]] | fast[p[3]]) != 0;
}

// Records the edits of one pass: everything from `mark` up to a length change is unchanged
// (copies and same-length substitutions), then the change itself.
class EditRecorder {
 public:
  // With a null map the recording methods do nothing, so callers need not test for one.
  explicit EditRecorder(OffsetMap* map) : map_(map) {}

  // A character ending at source offset `end` changed its length by `delta` bytes.
  void Resize(int end, int delta) {
    if (map_ == nullptr || delta == 0) return;
    // A growing character counts as unchanged bytes followed by an insertion, a shrinking one as
    // unchanged bytes followed by a deletion. A three-byte character ending at 5 that becomes two
    // bytes gives unchanged up to 4, then one byte removed, and the mark returns to 5.
    if (delta > 0) {
      Unchanged(end);
      map_->addReplace(0, delta);
    } else {
      Unchanged(end + delta);
      map_->addReplace(-delta, 0);
      mark_ -= delta;
    }
  }
  // `n` source bytes at `start` were dropped.
  void Delete(int start, int n) {
    if (map_ == nullptr) return;
    Unchanged(start);
    map_->addReplace(n, 0);
    mark_ += n;
  }
  void Finish(int end) {
    if (map_ != nullptr) Unchanged(end);
  }

 private:
  void Unchanged(int end) {
    // Empty runs are not recorded.
    if (end > mark_) map_->addUnchanged(end - mark_);
    mark_ = end;
  }

  OffsetMap* map_;
  // Source offset up to which edits are recorded, counted from the start of this pass's source.
  int mark_ = 0;
};

}  // namespace

int UTF8GenericScan(const UTF8StateMachineObj* st, KVTx_corex::string_view str,
                    int* bytes_consumed) {
  *bytes_consumed = 0;
  // Empty text is done before the table is touched.
  if (str.empty()) return kExitDone;
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(str.data());
  const uint8_t* const end = begin + str.size();
  const uint8_t* const table = st->cells + st->start_state;
  const uint8_t* const boundary_end = table + st->start_state_size;
  const int shift = st->row_shift;
  const uint32_t low = st->fast_low_bias, high = st->fast_high_bias;
  const uint8_t* src = begin;
  for (;;) {
    // Whole words of bytes the table passes without a look.
    while (end - src >= 8) {
      const uint32_t a = Load32(src), b = Load32(src + 4);
      // A clear mask passes eight bytes at once. A set bit only asks for a closer look: the
      // per-byte table then decides, and may still pass the whole block or its first four bytes.
      if ((((a - low) | (a + high) | (b - low) | (b + high)) & 0x80808080u) == 0) {
        src += 8;
        continue;
      }
      if (AnyFast(st->fast_table, src)) break;
      if (AnyFast(st->fast_table, src + 4)) {
        src += 4;
        break;
      }
      src += 8;
    }
    // Restarting in the start state is right because src is at the beginning of a character here.
    const uint8_t* row = table;
    int e = 0;
    while (src < end) {
      e = row[*src++];
      if (e >= kExitIllFormed) break;
      row = table + (e << shift);
    }
    // The input ran out without an exit. Outside the start state the last character is truncated:
    // for "a" E2 82 the scan steps back from 82 to E2 and reports 1 byte consumed.
    if (e < kExitIllFormed) {
      if (row < boundary_end) {
        *bytes_consumed = static_cast<int>(str.size());
        return kExitDone;
      }
      *bytes_consumed = static_cast<int>(CharStart(begin, end - 1) - begin);
      return kExitIllFormed;
    }
    // Stop at the byte that exited when it began a character, else at the character's start.
    src = row < boundary_end ? src - 1 : CharStart(begin, src - 2);
    // After eight ASCII bytes and C2 85, the exit comes on 85 and src - 2 is C2, so 8 is reported.
    // kExitDoAgain is not passed to the caller; it returns to the word skip from this position.
    if (e != kExitDoAgain) {
      *bytes_consumed = static_cast<int>(src - begin);
      return e;
    }
  }
}

// Makes one pass. The free output never falls below the unread source: the size test establishes
// this, same-length and shrinking edits preserve it, and remaps check it. That is why the byte
// copy has no bounds test.
int UTF8GenericReplaceInternal(const UTF8StateMachineObj* st, KVTx_corex::string_view source,
                               std::span<char> dst, bool flag, int* bytes_consumed,
                               int* bytes_filled, int* chars_changed, OffsetMap* offset_map) {
  *bytes_consumed = 0;
  *bytes_filled = 0;
  *chars_changed = 0;
  EditRecorder edits(offset_map);
  if (dst.size() < source.size()) {
    edits.Finish(0);
    return kExitNoRoom;
  }
  const uint8_t* const begin = reinterpret_cast<const uint8_t*>(source.data());
  const uint8_t* const end = begin + source.size();
  uint8_t* const out_begin = reinterpret_cast<uint8_t*>(dst.data());
  uint8_t* const out_end = out_begin + dst.size();
  const uint8_t* const table = st->cells + st->start_state;
  const uint8_t* const boundary_end = table + st->start_state_size;
  const int shift = st->row_shift;
  const size_t stride = size_t{1} << shift;
  // In a 64-cell table the start row spans 256 cells; the rows after it lie 256 cells on.
  const size_t start_stride = shift == 6 ? 256 : stride;

  const uint8_t* src = begin;
  uint8_t* out = out_begin;
  const uint8_t* char_src = begin;  // where the current character started
  uint8_t* char_out = out_begin;
  const uint8_t* row = table;
  int changed = 0;
  int e = kExitDone;

  // Every way out after the size test goes through here, so the counts and the last unchanged run
  // agree. The two positions must belong to the same point in the text.
  const auto stop = [&](const uint8_t* at_src, uint8_t* at_out, int code) {
    edits.Finish(static_cast<int>(at_src - begin));
    *bytes_consumed = static_cast<int>(at_src - begin);
    *bytes_filled = static_cast<int>(at_out - out_begin);
    *chars_changed = changed;
    return code;
  };

  while (src < end) {
    // Remembering both positions lets an exit in the middle of a character drop the bytes already
    // copied for it.
    if (row < boundary_end) {
      char_src = src;
      char_out = out;
    }
    const uint8_t c = *src++;
    *out++ = c;
    const uint8_t* const cell = row + c;
    e = *cell;
    if (e < kExitIllFormed) {
      row = table + (e << shift);
      continue;
    }
    const size_t after = row == table ? start_stride : stride;
    switch (e) {
    case kExitSubst1:
    case kExitSubst2:
    case kExitSubst3:
      // The replacement bytes lie in the following rows, last byte first. The loop count relies on
      // the three codes being consecutive.
      for (int k = 1; k <= e - kExitSubst1 + 1; ++k) out[-k] = cell[k * stride];
      break;
    case kExitShrink21:
      out[-2] = cell[stride];
      out -= 1;
      edits.Resize(static_cast<int>(src - begin), -1);
      break;
    case kExitShrink31:
      out[-3] = cell[stride];
      out -= 2;
      edits.Resize(static_cast<int>(src - begin), -2);
      break;
    case kExitShrink32:
      // The nearer row holds the second output byte, the farther row the first.
      out[-3] = cell[2 * stride];
      out[-2] = cell[stride];
      out -= 1;
      edits.Resize(static_cast<int>(src - begin), -1);
      break;
    case kExitSubst1Far:
      out[-1] = cell[256];
      break;
    case kExitRemap:
    case kExitRemapWide:
    case kExitRemapKana: {
      int index = cell[after];
      if (e == kExitRemapWide) index |= cell[2 * after] << 8;
      const RemapEntry* entry = &st->remap_entries[index];
      // The low seven bits say how many output bytes to take back; the top bit says that matching
      // goes on in another row.
      const int take_back = entry->delete_bytes & 0x7F;
      const bool next_row = (entry->delete_bytes & 0x80) != 0;
      const RemapEntry* text_entry = entry;
      // The top bit of add_bytes marks an entry with an alternative text in the next entry, used
      // when `flag` is false. The take-back count still comes from the first.
      if ((entry->add_bytes & 0x80) != 0 && !flag) text_entry = entry + 1;
      const int add = text_entry->add_bytes & 0x7F;
      const uint8_t* const text =
          st->remap_bytes + (text_entry->offset_low | (text_entry->offset_high << 8));
      // The room left must stay at least the unread source, so that copying never needs a
      // check.
      if ((out_end - out) + take_back - add < end - src) {
        // If the text is three bytes longer than what it replaces and two source bytes are unread,
        // five free bytes are needed: four stop here, five go on. The character is left
        // unconsumed.
        return stop(char_src, char_out, kExitNoRoom);
      }
      out -= take_back;
      std::memcpy(out, text, static_cast<size_t>(add));
      out += add;
      edits.Resize(static_cast<int>(src - begin), add - take_back);
      ++changed;
      if (next_row) {
        // The byte stored just after the text is the number of the row to continue in.
        row = table + (text[add] << shift);
        continue;
      }
      if (e == kExitRemapKana && end - src >= 3 && src[0] == 0xEF && src[1] == 0xBE) {
        // A half-width sound mark after the kana joins it.
        const uint8_t last = src[-1];
        bool joined = false;
        if (src[2] == 0x9E) {
          // Adding one to the last byte voices most kana, but full-width U+30BF ends in BF, where
          // it would leave the continuation range, so 82 BF becomes 83 80. U+30A6 has its voiced
          // form elsewhere, at 83 B4.
          if (last == 0x80) {
            out[-2] = 0x83;
            out[-1] = 0x80;
          } else if (last == 0xB3) {
            out[-2] = 0x83;
            out[-1] = 0xB4;
          } else {
            out[-1] = static_cast<uint8_t>(out[-1] + 1);
          }
          joined = true;
        } else if (src[2] == 0x9F && last >= 0x8A && last <= 0x8E) {
          out[-1] = static_cast<uint8_t>(out[-1] + 2);
          joined = true;
        }
        if (joined) {
          // The mark is consumed without output, and is not counted as a second change.
          edits.Delete(static_cast<int>(src - begin), 3);
          src += 3;
        }
      }
      row = table;
      // Skips the increment below, because a remap has already counted itself.
      continue;
    }
    default: {
      // Stop: at the exiting byte when it began a character, else at the character's start.
      const bool at_boundary = row < boundary_end;
      // The exiting byte was already copied, so the output steps back by one as well.
      at_boundary ? stop(src - 1, out - 1, e) : stop(char_src, char_out, e);
      // Without progress the wrapper would repeat the same pass for ever.
      CHECK((e != kExitDoAgain) || (*bytes_consumed > 0))
          << "Internal error: GenericReplace source pointer did not advance.";
      return e;
    }
    }
    ++changed;
    row = table;
  }
  if (row < boundary_end) return stop(end, out, kExitDone);
  // The text ended inside a character, which is left out of both counts.
  return stop(char_src, char_out, kExitIllFormed);
}

int UTF8GenericReplace(const UTF8StateMachineObj* st, KVTx_corex::string_view src,
                       std::span<char> dst, bool flag, int* bytes_consumed, int* bytes_filled,
                       int* chars_changed, OffsetMap* offset_map) {
  int consumed = 0, filled = 0, changed = 0;
  int e;
  do {
    int c, f, k;
    // The counts of a pass are relative to its own slices, while the edits of successive passes
    // are appended to the same map.
    e = UTF8GenericReplaceInternal(st, src.substr(consumed), dst.subspan(filled), flag, &c, &f, &k,
                                   offset_map);
    // Checked before `filled` advances, since subspan with an offset past the end is undefined.
    if (static_cast<size_t>(f) > dst.size() - filled) throw std::out_of_range("pos > size()");
    consumed += c;
    filled += f;
    changed += k;
  } while (e == kExitDoAgain);
  *bytes_consumed = consumed;
  *bytes_filled = filled;
  *chars_changed = changed;
  return e;
}
