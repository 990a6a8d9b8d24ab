/*
 * Does the work on the heap form of a status: reading, changing, printing and comparing its
 * message, payloads and source locations. Changes are made in place without a lock, so a caller
 * first obtains a sole reference through CloneAndUnref and only then calls a setter. Payloads sit
 * in a list searched by type URL. A saved stack trace is one more entry in that list, which
 * visiting skips, printing decodes into symbols and comparison treats apart.
 */
#include "corelib/status/internal/status_internal.h"

#include "corelib/debugging/stacktrace.h"
#include "corelib/debugging/symbolize.h"
#include "corelib/hash/internal/hash.h"
#include "corelib/status/status_payload_printer.h"
#include "corelib/strings/escaping.h"
#include "corelib/strings/str_cat.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace KVTx_corex {
namespace status_internal {
namespace {

// Whether the header of the source-location trace ends in a space. The choice is fixed for
// a run and follows the process hash seed, so that tests comparing status texts by their
// exact bytes fail early instead of depending on it.
bool TraceHeaderHasSpace() {
  const uint64_t seed = reinterpret_cast<uintptr_t>(hash_internal::MixingHashState::kSeed);
  const unsigned __int128 product =
      static_cast<unsigned __int128>(seed ^ 42) * 0x79D5F9E0DE1E8CF5ull;
  // The upper half of the 128-bit product is folded onto the seed, and the lowest bit of the
  // result decides: odd means a space.
  return ((static_cast<uint64_t>(product >> 64) ^ seed) & 1) != 0;
}

void AppendStackTracesOf(const StatusRep& rep, std::string* out) {
  const std::optional<Cord> traces = rep.GetPayload(kStackTraceUrl);
  if (!traces.has_value()) return;
  out->append("\n");
  const std::string flat(*traces);
  // A record takes 8 + 8 * 20 = 168 bytes. A payload of 200 bytes yields one record and its last
  // 32 bytes are ignored, because a second record would end at 336.
  for (size_t offset = 0; offset + kStackTraceRecordSize <= flat.size();
       offset += kStackTraceRecordSize) {
    int64_t depth;
    std::memcpy(&depth, flat.data() + offset, sizeof(depth));
    // Anyone can set a payload under this URL, so the depth is not trusted.
    if (depth < 0 || depth > kMaxStackTraceDepth) break;
    out->append("== STACK ==\n");
    // Depth 3 reads the addresses at bytes 8, 16 and 24 of the record; the fixed step to the next
    // record passes over the 17 unused slots.
    for (int64_t i = 0; i < depth; ++i) {
      uint64_t address;
      std::memcpy(&address, flat.data() + offset + 8 + 8 * i, sizeof(address));
      char symbol[1024];
      if (!Symbolize(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)), symbol,
                     sizeof(symbol))) {
        std::strcpy(symbol, "(unknown)");
      }
      char line[1024 + 64];
      const int n =
          std::snprintf(line, sizeof(line), "    @ 0x%08" PRIx64 " (%s)\n", address, symbol);
      // snprintf returns the length the full text needs, not what was stored, so the count is
      // capped at the 1087 characters that fit before the NUL.
      out->append(line, static_cast<size_t>(std::min<int>(n, sizeof(line) - 1)));
    }
  }
}

}  // namespace

// A null list, the state before a payload is set, counts as empty. The index holds only until the
// list changes.
std::optional<size_t> FindPayloadIndexByUrl(const Payloads* payloads, string_view type_url) {
  if (payloads == nullptr) return std::nullopt;
  for (size_t i = 0; i < payloads->size(); ++i) {
    if ((*payloads)[i].type_url == std::string_view(type_url)) return i;
  }
  return std::nullopt;
}

// The acquire load pairs with the release in another holder's fetch_sub, so that holder's last use
// of the object happens before the delete. The caller must not touch the object afterwards.
void StatusRep::Unref() const {
  // A count of 1 means no other status can be copying this one concurrently, so the
  // decrement is skipped.
  if (ref_.load(std::memory_order_acquire) == 1 ||
      ref_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
  }
}

StatusRep* StatusRep::CloneAndUnref() const {
  if (ref_.load(std::memory_order_acquire) == 1) return const_cast<StatusRep*>(this);
  std::unique_ptr<Payloads> payloads;
  if (payloads_ != nullptr) payloads = std::make_unique<Payloads>(*payloads_);
  auto* copy = new StatusRep(code_, message_, std::move(payloads));
  copy->source_locations_ = source_locations_;
  // The reference is given up only after everything is copied: other holders may have let go since
  // the check above, and then this call deletes the object.
  Unref();
  return copy;
}

std::optional<Cord> StatusRep::GetPayload(string_view type_url) const {
  const std::optional<size_t> index = FindPayloadIndexByUrl(payloads_.get(), type_url);
  if (!index.has_value()) return std::nullopt;
  return (*payloads_)[*index].payload;
}

// Needs a sole reference, since other holders would see the change. An existing entry is
// overwritten in place, which keeps URLs unique; operator== relies on that when it matches entries
// by URL.
void StatusRep::SetPayload(string_view type_url, Cord payload) {
  if (payloads_ == nullptr) payloads_ = std::make_unique<Payloads>();
  const std::optional<size_t> index = FindPayloadIndexByUrl(payloads_.get(), type_url);
  if (index.has_value()) {
    (*payloads_)[*index].payload = std::move(payload);
  } else {
    payloads_->push_back(Payload{std::string(type_url), std::move(payload)});
  }
}

StatusRep::EraseResult StatusRep::ErasePayload(string_view type_url) {
  const std::optional<size_t> index = FindPayloadIndexByUrl(payloads_.get(), type_url);
  if (!index.has_value()) return {false, Status::PointerToRep(this)};
  payloads_->erase(payloads_->begin() + *index);
  // Code 0 stays on the heap: its one-word form would read as OK.
  if (payloads_->empty() && message_.empty() && code_ != 0) {
    // The code is read before Unref, which deletes this object when the caller holds the only
    // reference. Source locations do not keep the heap form alive and are dropped with it.
    const uintptr_t inlined = Status::CodeToInlinedRep(code_);
    Unref();
    return {true, inlined};
  }
  return {true, Status::PointerToRep(this)};
}

void StatusRep::ForEachPayload(
    container_internal::FunctionRef<void(string_view, const Cord&)> visitor) const {
  if (payloads_ == nullptr) return;
  const Payloads& payloads = *payloads_;
  // The order depends on where the payloads happen to be allocated, so that no caller can
  // come to rely on one.
  const bool reverse = payloads.size() > 1 && reinterpret_cast<uintptr_t>(payloads_.get()) % 13 > 6;
  for (size_t i = 0; i < payloads.size(); ++i) {
    // With three payloads in reverse, i = 0, 1, 2 reads entries 2, 1, 0.
    const Payload& payload = payloads[reverse ? payloads.size() - 1 - i : i];
    if (payload.type_url == kStackTraceUrl) continue;
    visitor(payload.type_url, payload.payload);
  }
}

// Kept out of line because skip counts stack frames, and inlining would shift that count.
KVTX_ATTRIBUTE_NOINLINE void StatusRep::SaveStackTrace(int max_depth, int skip) {
  max_depth = std::clamp(max_depth, 0, kMaxStackTraceDepth);
  void* addresses[kMaxStackTraceDepth] = {};
  const int depth = GetStackTrace(addresses, max_depth, skip);
  // With nothing captured, an earlier trace stays as it was.
  if (depth <= 0) return;
  char record[kStackTraceRecordSize];
  const int64_t stored_depth = depth;
  std::memcpy(record, &stored_depth, sizeof(stored_depth));
  // All 20 slots are written whatever the depth, so no uninitialized byte of the record reaches
  // the payload. Depth 3 leaves 17 zero addresses at the end.
  for (int i = 0; i < kMaxStackTraceDepth; ++i) {
    const uint64_t address = reinterpret_cast<uintptr_t>(addresses[i]);
    std::memcpy(record + 8 + 8 * i, &address, sizeof(address));
  }
  SetPayload(kStackTraceUrl, Cord(string_view(record, sizeof(record))));
}

std::string StatusRep::ToString(StatusToStringMode mode) const {
  std::string text = StrCat(StatusCodeToString(static_cast<StatusCode>(code_)), ": ", message_);
  if ((mode & StatusToStringMode::kWithPayload) == StatusToStringMode::kWithPayload) {
    const StatusPayloadPrinter printer = GetStatusPayloadPrinter();
    ForEachPayload([&](string_view type_url, const Cord& payload) {
      std::optional<std::string> printed;
      if (printer != nullptr) printed = printer(type_url, payload);
      StrAppend(&text, " [", type_url, "='",
                printed.has_value() ? *printed : CHexEscape(std::string(payload)), "']");
    });
  }
  if ((mode & StatusToStringMode::kWithSourceLocation) == StatusToStringMode::kWithSourceLocation &&
      !source_locations_.empty()) {
    StrAppend(&text, "\n=== Source Location Trace: ===", TraceHeaderHasSpace() ? " " : "", "\n");
    for (const SourceLocation& location : source_locations_) {
      StrAppend(&text, location.file_name(), ":", location.line(), "\n");
    }
  }
  // Appended in every mode; the payload flag governs only the entries that ForEachPayload visits.
  AppendStackTracesOf(*this, &text);
  return text;
}

// Source locations take no part in the comparison, and a null payload list equals an empty one.
bool StatusRep::operator==(const StatusRep& other) const {
  if (code_ != other.code_ || message_ != other.message_) return false;
  const Payloads none;
  const Payloads& mine = payloads_ != nullptr ? *payloads_ : none;
  const Payloads& theirs = other.payloads_ != nullptr ? *other.payloads_ : none;
  const Payloads& larger = mine.size() >= theirs.size() ? mine : theirs;
  const Payloads& smaller = &larger == &mine ? theirs : mine;
  // Only a stack trace may be present on one side alone, so sizes can differ by at most one. {A,
  // trace} equals {A}, while {A, B} against {A} passes this check and fails in the loop, where B
  // is not found.
  if (larger.size() - smaller.size() > 1) return false;
  for (const Payload& payload : larger) {
    const bool is_trace = payload.type_url == kStackTraceUrl;
    if (is_trace && smaller.size() < larger.size()) continue;
    const std::optional<size_t> index = FindPayloadIndexByUrl(&smaller, payload.type_url);
    if (!index.has_value()) return false;
    // Stack traces differ wherever statuses are made; only their presence counts.
    if (!is_trace && payload.payload != smaller[*index].payload) return false;
  }
  return true;
}

void AppendStackTraces(const Status& status, std::string* out) {
  if (!Status::IsInlined(status.rep_)) AppendStackTracesOf(*Status::RepToPointer(status.rep_), out);
}

}  // namespace status_internal
}  // namespace KVTx_corex
