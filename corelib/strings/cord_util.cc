/*
 * Transforms and searches cords by walking their chunks through a reader, with most results
 * collected in a byte sink. The escaping, unescaping and hexadecimal loops are written once
 * against a sink, so the cord-valued and string-valued functions share them. A chunk seen through
 * Peek is a view, so it is used up before Skip or CopyTo moves the reader on. Converted chunks
 * enter a cord through CordFromStringDestructive, which can hand over a string's buffer.
 * Truncation, resizing and byte setting cut and extend the ends of cords instead.
 */
#include "corelib/strings/cord_util.h"

#include "corelib/strings/ascii.h"
#include "corelib/strings/cord_builder.h"
#include "corelib/strings/cord_reader.h"
#include "corelib/strings/escaping.h"
#include "corelib/strings/str_cat.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace KVTx_corex {
namespace {

// Sends every chunk through `convert` when some byte of it needs changing; unchanged chunks
// are passed on by the reader, which shares large ones.
template <typename NeedsChange, typename Convert>
Cord CordCaseHelper(const Cord& src, NeedsChange needs_change, Convert convert) {
  Cord result;
  CordByteSink sink(&result);
  KVTx_CordReader reader(src);
  while (true) {
    const string_view chunk = reader.Peek();
    if (chunk.empty()) break;
    // The cast keeps bytes of 0x80 and above from reaching the predicate as negative values.
    if (std::none_of(chunk.begin(), chunk.end(),
                     [&](char c) { return needs_change(static_cast<unsigned char>(c)); })) {
      reader.CopyTo(&sink, chunk.size());
    } else {
      std::string converted(chunk);
      for (char& c : converted) c = convert(static_cast<unsigned char>(c));
      result.Append(CordFromStringDestructive(&converted));
      reader.Skip(chunk.size());
    }
  }
  return result;
}

void BytesCEscape(KVTx_CordReader* source, strings::KVTx_ByteSink* sink) {
  while (true) {
    const string_view chunk = source->Peek();
    if (chunk.empty()) return;
    const std::string escaped = CEscape(chunk);
    // Equal text means nothing was escaped, so the original chunk can go through CopyTo, which
    // gives the sink a chance to share it.
    if (string_view(escaped) != chunk) {
      sink->Append(escaped);
      source->Skip(chunk.size());
    } else {
      source->CopyTo(sink, chunk.size());
    }
  }
}

// Octal digits are hexadecimal digits too, so this one test covers both kinds of numeric escape.
bool EndsWithHexDigit(string_view chunk) {
  return !chunk.empty() && ascii_isxdigit(static_cast<unsigned char>(chunk.back()));
}

// An escape may straddle chunks: input that cannot be unescaped yet waits in `pending`.
bool BytesCUnescape(KVTx_CordReader* source, strings::KVTx_ByteSink* sink) {
  std::string pending;
  std::string unescaped;
  while (true) {
    const string_view chunk = source->Peek();
    if (chunk.empty()) break;
    // A chunk that is not the last and ends with a hexadecimal digit may be in the middle of
    // a numeric escape.
    const bool may_continue = chunk.size() < source->Available() && EndsWithHexDigit(chunk);
    // Once input is pending, later chunks join it even if they would unescape alone, since they
    // may hold the rest of an escape. With "ab\x4" and then "1", the first chunk waits because of
    // its final 4, and the joined text gives "abA".
    if (!pending.empty()) {
      pending.append(chunk.data(), chunk.size());
      source->Skip(chunk.size());
      if (!may_continue) {
        unescaped.clear();
        // A failure here is not final: the text stays pending and is tried again from its start
        // when another chunk has been added. Nothing of it reaches the sink until the whole of it
        // unescapes.
        if (CUnescape(pending, &unescaped)) {
          sink->Append(unescaped);
          pending.clear();
        }
      }
      continue;
    }
    if (may_continue) {
      pending.append(chunk.data(), chunk.size());
      source->Skip(chunk.size());
      continue;
    }
    unescaped.clear();
    if (CUnescape(chunk, &unescaped)) {
      if (string_view(unescaped) == chunk) {
        source->CopyTo(sink, chunk.size());
      } else {
        sink->Append(unescaped);
        source->Skip(chunk.size());
      }
    } else {
      // The chunk may end inside an escape, for example after a lone backslash, so it waits for
      // the next one.
      pending.append(chunk.data(), chunk.size());
      source->Skip(chunk.size());
    }
  }
  // Text still pending at the end could not be completed by any later chunk, so the input as a
  // whole fails.
  return pending.empty();
}

void BytesToHex(KVTx_CordReader* source, strings::KVTx_ByteSink* sink) {
  while (true) {
    const string_view chunk = source->Peek();
    if (chunk.empty()) return;
    sink->Append(BytesToHexString(chunk));
    source->Skip(chunk.size());
  }
}

// Frees the string a cord took over.
struct OwnedStringReleaser {
  // The call has nothing to do: the buffer is freed by `data` when the releaser itself is
  // destroyed.
  void operator()(string_view /*data*/) {}
  std::unique_ptr<std::string> data;
};

}  // namespace

Cord UpperCord(const Cord& src) {
  return CordCaseHelper(src, ascii_islower, ascii_toupper);
}

Cord LowerCord(const Cord& src) {
  return CordCaseHelper(src, ascii_isupper, ascii_tolower);
}

Cord CordCEscape(const Cord& src) {
  Cord result;
  CordByteSink sink(&result);
  KVTx_CordReader reader(src);
  BytesCEscape(&reader, &sink);
  return result;
}

std::string CordCEscapeString(const Cord& src) {
  std::string result;
  // This is a starting capacity and not a limit; the string grows if the escapes need more.
  result.reserve(2 * src.size());
  strings::KVTx_StringByteSink sink(&result);
  KVTx_CordReader reader(src);
  BytesCEscape(&reader, &sink);
  return result;
}

bool CordCUnescape(const Cord& src, Cord* dst) {
  // The destination is cleared first: read from a copy when it is the source itself.
  const Cord source_copy = (&src == dst) ? src : Cord();
  const Cord& source = (&src == dst) ? source_copy : src;
  dst->Clear();
  CordByteSink sink(dst);
  KVTx_CordReader reader(source);
  return BytesCUnescape(&reader, &sink);
}

bool CordCUnescapeString(const Cord& src, std::string* dst) {
  dst->clear();
  dst->reserve(2 * src.size());
  strings::KVTx_StringByteSink sink(dst);
  KVTx_CordReader reader(src);
  return BytesCUnescape(&reader, &sink);
}

Cord CordToHex(const Cord& src) {
  Cord result;
  CordByteSink sink(&result);
  KVTx_CordReader reader(src);
  BytesToHex(&reader, &sink);
  return result;
}

std::string CordToHexString(const Cord& src) {
  std::string result;
  // Two digits per byte make this the exact final size.
  result.reserve(2 * src.size());
  strings::KVTx_StringByteSink sink(&result);
  KVTx_CordReader reader(src);
  BytesToHex(&reader, &sink);
  return result;
}

// The note is not counted in `max_length`, so the result can be longer than the input: 20 bytes
// cut to 19 become 33 with the 14-byte note.
Cord TruncateIfLong(const Cord& c, size_t max_length) {
  Cord result = c;
  if (c.size() > max_length) {
    result.RemoveSuffix(c.size() - max_length);
    result.Append(StrCat("...(length ", c.size(), ")"));
  }
  return result;
}

Cord CordFromStringDestructive(std::string* s) {
  // Short strings fit in the cord object itself, so they are copied and no node is allocated.
  if (s->size() <= cord_internal::InlineData::kMaxInline) {
    Cord result{string_view(*s)};
    s->clear();
    return result;
  }
  auto owned = std::make_unique<std::string>(std::move(*s));
  s->clear();
  // The view is taken after the string has reached its heap home, because moving a string may move
  // its bytes. Passing `owned` on below moves just the pointer, so the view stays valid.
  const string_view data(*owned);
  auto* rep = new cord_internal::CordRepExternalImpl<OwnedStringReleaser>(
      OwnedStringReleaser{std::move(owned)}, 0);
  cord_internal::InitializeCordRepExternal(data, rep);
  Cord result;
  result.contents_.EmplaceTree(rep, cord_internal::CordzUpdateTracker::kUnknown);
  return result;
}

int32_t CordFind(const Cord& c, char b) {
  KVTx_CordReader reader(c);
  int32_t offset = 0;
  string_view fragment;
  while (reader.ReadFragment(&fragment)) {
    // `pos` counts from the start of the fragment, so the sizes of earlier fragments are added: in
    // "abc" + "def", 'e' is at 3 + 1 = 4.
    const size_t pos = fragment.find(b);
    if (pos != string_view::npos) return offset + static_cast<int32_t>(pos);
    offset += static_cast<int32_t>(fragment.size());
  }
  return -1;
}

void CordResize(Cord* c, size_t new_size, char fill) {
  const size_t size = c->size();
  if (new_size < size) {
    c->RemoveSuffix(size - new_size);
    return;
  }
  if (new_size == size) return;
  CordBuilder builder(std::move(*c));
  size_t missing = new_size - size;
  while (missing != 0) {
    // The region may be shorter than requested, so the loop subtracts what it really got and asks
    // again.
    const std::span<char> region = builder.GetAppendRegion(missing);
    std::memset(region.data(), fill, region.size());
    missing -= region.size();
  }
  *c = builder.Build();
}

void CordSetByte(Cord* c, size_t index, char b) {
  // The tail must be saved before `c` is cut. For index 6 of "hello world" it is "orld"; `c` then
  // loses 5 bytes, and the new byte and the tail follow.
  Cord tail = *c;
  tail.RemovePrefix(index + 1);
  c->RemoveSuffix(c->size() - index);
  c->Append(string_view(&b, 1));
  c->Append(std::move(tail));
}

// Trailing 0xff bytes cannot be raised, so they are dropped and the last remaining byte goes up by
// one: "ab\xff\xff" gives "ac". A cord made up of 0xff bytes has no successor and gives an empty
// one.
Cord CordPrefixSuccessor(const Cord& c) {
  if (c.empty()) return Cord();
  if (std::optional<string_view> flat = c.TryFlat()) {
    size_t k = flat->size();
    while (k > 0 && static_cast<unsigned char>((*flat)[k - 1]) == 0xff) --k;
    if (k == 0) return Cord();
    std::string result(flat->data(), k - 1);
    result.push_back(static_cast<char>((*flat)[k - 1] + 1));
    return Cord(result);
  }
  size_t k = c.size();
  while (k > 0 && static_cast<unsigned char>(c[k - 1]) == 0xff) --k;
  if (k == 0) return Cord();
  const char last = static_cast<char>(c[k - 1] + 1);
  Cord result = c;
  // Removes the 0xff run together with the byte that is replaced, which leaves the first k - 1
  // bytes.
  result.RemoveSuffix(c.size() - (k - 1));
  result.Append(string_view(&last, 1));
  return result;
}

Cord CordImmediateSuccessor(const Cord& c) {
  Cord result = c;
  // The explicit length is needed, as a zero-terminated reading of this literal would be empty.
  result.Append(string_view("\0", 1));
  return result;
}

}  // namespace KVTx_corex
