/*
 * Keeps a registry from names to error spaces and turns the codes of the generic and unknown
 * spaces into text and canonical codes. Getters registered early are only queued; the first lookup
 * that needs the map calls them and publishes the result. Find tries the built-in generic name,
 * then the static map, then the dynamic one, and returns null if none has the name. Changes to the
 * registry happen under space_lock.
 */
#include "util/task/error_space.h"

#include "corelib/base/thread_annotations.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/strings/ascii.h"
#include "corelib/strings/str_cat.h"
#include "corelib/synchronization/mutex.h"

#include <atomic>
#include <vector>

namespace util {
namespace {

using KVTx_corex::string_view;
using SpaceMap = KVTx_corex::flat_hash_map<std::string, const ErrorSpace*>;
using SpaceGetter = const ErrorSpace* (*)();

// Indexed by the code itself, so the order is fixed, and the range checks below end at 16, the
// last entry.
constexpr const char* kCanonicalNames[] = {
    "OK",
    "CANCELLED",
    "UNKNOWN",
    "INVALID_ARGUMENT",
    "DEADLINE_EXCEEDED",
    "NOT_FOUND",
    "ALREADY_EXISTS",
    "PERMISSION_DENIED",
    "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION",
    "ABORTED",
    "OUT_OF_RANGE",
    "UNIMPLEMENTED",
    "INTERNAL",
    "UNAVAILABLE",
    "DATA_LOSS",
    "UNAUTHENTICATED",
};

constexpr string_view kGenericName = "generic";

// The registry. Registrations queue until the first lookup builds the static map, which is
// then read without the lock; later registrations go to the dynamic map, read under the lock
// held shared.
KVTx_corex::Mutex space_lock;
// Null is a constant initializer, so the pointer is ready before any registration that runs during
// program load, whatever the order of the files.
std::vector<SpaceGetter>* pending_spaces GUARDED_BY(space_lock) = nullptr;
std::atomic<const SpaceMap*> static_spaces{nullptr};
SpaceMap* dynamic_spaces GUARDED_BY(space_lock) = nullptr;

void RegisterDynamicLocked(string_view name, const ErrorSpace* space)
    EXCLUSIVE_LOCKS_REQUIRED(space_lock) {
  if (name == kGenericName) return;
  if (dynamic_spaces == nullptr) dynamic_spaces = new SpaceMap;
  (*dynamic_spaces)[name] = space;
}

const SpaceMap* StaticSpaces() {
  const SpaceMap* spaces = static_spaces.load(std::memory_order_acquire);
  if (spaces != nullptr) return spaces;
  KVTx_corex::MutexLock lock(&space_lock);
  // Another thread may have built the map while this one waited; a relaxed load is enough because
  // the store happens under the same lock.
  spaces = static_spaces.load(std::memory_order_relaxed);
  if (spaces != nullptr) return spaces;
  auto* built = new SpaceMap;
  if (pending_spaces != nullptr) {
    for (SpaceGetter get : *pending_spaces) {
      // Runs with space_lock held, so a getter must not register a space itself.
      const ErrorSpace* space = get();
      const string_view name = space->SpaceName();
      if (name != kGenericName) (*built)[name] = space;
    }
    delete pending_spaces;
    pending_spaces = nullptr;
  }
  // Pairs with the acquire load above: whoever sees the pointer sees the filled map, which does
  // not change afterwards.
  static_spaces.store(built, std::memory_order_release);
  return built;
}

}  // namespace

bool ErrorSpace::Register(const ErrorSpace* (*get_space)()) {
  // Held across both the test and the push; otherwise a getter could be queued just after the
  // queue was drained and never be called.
  KVTx_corex::MutexLock lock(&space_lock);
  if (static_spaces.load(std::memory_order_relaxed) == nullptr) {
    if (pending_spaces == nullptr) pending_spaces = new std::vector<SpaceGetter>;
    pending_spaces->push_back(get_space);
  } else {
    const ErrorSpace* space = get_space();
    RegisterDynamicLocked(space->SpaceName(), space);
  }
  return true;
}

void ErrorSpace::Register(string_view name, const ErrorSpace* space) {
  KVTx_corex::MutexLock lock(&space_lock);
  RegisterDynamicLocked(name, space);
}

const ErrorSpace* ErrorSpace::Find(string_view name) {
  if (name == kGenericName) return GenericErrorSpace::Get();
  const SpaceMap* spaces = StaticSpaces();
  // The static map wins, so a later registration under a name it already holds does not change
  // what Find returns.
  if (auto it = spaces->find(name); it != spaces->end()) return it->second;
  KVTx_corex::ReaderMutexLock lock(&space_lock);
  if (dynamic_spaces == nullptr) return nullptr;
  auto it = dynamic_spaces->find(name);
  return it == dynamic_spaces->end() ? nullptr : it->second;
}

std::string GenericErrorSpace::code_to_string(int code) {
  if (code == 0) return "OK";
  // 20 is an old alias of UNKNOWN.
  const int named = code == 20 ? 2 : code;
  // 5 gives "not_found" and 20 gives "unknown", while 17 and -1 come back as their decimal digits.
  if (named >= 1 && named <= 16) {
    std::string name = kCanonicalNames[named];
    KVTx_corex::AsciiStrToLower(&name);
    return name;
  }
  return KVTx_corex::StrCat(code);
}

int GenericErrorSpace::canonical_code(int code) {
  // The alias 20 lies outside the range and so becomes UNKNOWN too.
  return code >= 0 && code <= 16 ? code : error::UNKNOWN;
}

const ErrorSpace* CanonicalErrorSpace() {
  return GenericErrorSpace::Get();
}

namespace internal_status {

std::string UnknownErrorSpace::code_to_string(int code) {
  if (code == 0) return "OK";
  return KVTx_corex::StrCat("UNKNOWN (code=", code, ")");
}

int UnknownErrorSpace::canonical_code(int code) {
  return code == 0 ? error::OK : error::UNKNOWN;
}

}  // namespace internal_status

// Both spaces register when the program loads (the generic one's registration is ignored:
// Find answers "generic" itself).
template class ErrorSpace::Registerer<GenericErrorSpace>;
template class ErrorSpace::Registerer<internal_status::UnknownErrorSpace>;

}  // namespace util
