#pragma once

// Error spaces: a family of error codes with a name, a printable name for each code and a
// mapping of each code onto the canonical status codes. A space is one immutable static
// instance; spaces are compared by address and found by name through a process-wide
// registry.
//
// Defining a space:
//
//   class TileErrorSpace : public util::ErrorSpaceImpl<TileErrorSpace> {
//    public:
//     static KVTx_corex::string_view space_name() { return "tiles"; }
//     static std::string code_to_string(int code);
//     static int canonical_code(int code);
//   };
//   // To be found by name:
//   template class util::ErrorSpace::Registerer<TileErrorSpace>;
//
//   util::MakeStatus(TileErrorSpace::Get(), kTileMissing, "no tile")

#include "corelib/strings/string_view.h"

#include <string>

namespace util {

namespace error {

// The canonical codes, as numbers of the error spaces' canonical mapping.
enum Code : int {
  OK = 0,
  CANCELLED = 1,
  UNKNOWN = 2,
  INVALID_ARGUMENT = 3,
  DEADLINE_EXCEEDED = 4,
  NOT_FOUND = 5,
  ALREADY_EXISTS = 6,
  PERMISSION_DENIED = 7,
  RESOURCE_EXHAUSTED = 8,
  FAILED_PRECONDITION = 9,
  ABORTED = 10,
  OUT_OF_RANGE = 11,
  UNIMPLEMENTED = 12,
  INTERNAL = 13,
  UNAVAILABLE = 14,
  DATA_LOSS = 15,
  UNAUTHENTICATED = 16,
};

}  // namespace error

class ErrorSpace;

namespace internal_status {

// The one instance of space class T.
template <typename T>
struct KVTx_ErrorSpaceInstance {
  static constinit const T value;
};
template <typename T>
constinit const T KVTx_ErrorSpaceInstance<T>::value{};

}  // namespace internal_status

class ErrorSpace {
 public:
  using SpaceNameFunction = KVTx_corex::string_view (*)(const ErrorSpace* space);
  using CodeToStringFunction = std::string (*)(const ErrorSpace* space, int code);
  using CanonicalCodeFunction = int (*)(const ErrorSpace* space, int code);

  ErrorSpace(const ErrorSpace&) = delete;
  ErrorSpace& operator=(const ErrorSpace&) = delete;

  KVTx_corex::string_view SpaceName() const { return space_name_(this); }
  std::string String(int code) const { return code_to_string_(this, code); }
  // One of the canonical codes (util::error::Code).
  int CanonicalCode(int code) const { return canonical_code_(this, code); }

  // Registers the space `get_space` returns under its name, so that Find sees it. Spaces
  // registered before the first Find are collected then; later ones are registered at once.
  // Always true (the value initialises a registration token).
  static bool Register(const ErrorSpace* (*get_space)());
  // Registers `space` under `name`, replacing an earlier registration of that name.
  static void Register(KVTx_corex::string_view name, const ErrorSpace* space);
  // The space registered under `name`, or null. "generic" is always the generic space, and
  // registrations under that name are ignored.
  static const ErrorSpace* Find(KVTx_corex::string_view name);

  // The instance of space class T.
  template <typename T>
  static const ErrorSpace* KVTx_GetBase() {
    return &internal_status::KVTx_ErrorSpaceInstance<T>::value;
  }

  // Instantiating Registerer<T> registers space T when the program loads.
  template <typename T>
  class Registerer {
   public:
    static const bool KVTx_register_token;
  };

 protected:
  constexpr ErrorSpace(SpaceNameFunction space_name, CodeToStringFunction code_to_string,
                       CanonicalCodeFunction canonical_code)
      : space_name_(space_name), code_to_string_(code_to_string), canonical_code_(canonical_code) {}

 private:
  SpaceNameFunction space_name_;
  CodeToStringFunction code_to_string_;
  CanonicalCodeFunction canonical_code_;
};

// The base of a concrete space class T, which supplies the static functions space_name(),
// code_to_string(int) and canonical_code(int).
template <typename T>
class ErrorSpaceImpl : public ErrorSpace {
 public:
  constexpr ErrorSpaceImpl()
      : ErrorSpace(&KVTx_SpaceNameImpl, &KVTx_CodeToStringImpl, &KVTx_CanonicalCodeImpl) {}

  static const ErrorSpace* Get() { return ErrorSpace::KVTx_GetBase<T>(); }

 private:
  static KVTx_corex::string_view KVTx_SpaceNameImpl(const ErrorSpace*) { return T::space_name(); }
  static std::string KVTx_CodeToStringImpl(const ErrorSpace*, int code) {
    return T::code_to_string(code);
  }
  static int KVTx_CanonicalCodeImpl(const ErrorSpace*, int code) { return T::canonical_code(code); }
};

template <typename T>
const bool ErrorSpace::Registerer<T>::KVTx_register_token =
    ErrorSpace::Register(&ErrorSpaceImpl<T>::Get);

// The canonical codes as a space named "generic": code strings are the lower-case canonical
// names ("OK" for 0, "unknown" also for 20, decimal digits for other codes).
class GenericErrorSpace : public ErrorSpaceImpl<GenericErrorSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "generic"; }
  static std::string code_to_string(int code);
  static int canonical_code(int code);
};

const ErrorSpace* CanonicalErrorSpace();

namespace internal_status {

// What a status whose space cannot be found reports: "UnknownErrorSpace", codes as
// "UNKNOWN (code=<n>)", every code but 0 UNKNOWN.
class UnknownErrorSpace : public ErrorSpaceImpl<UnknownErrorSpace> {
 public:
  static KVTx_corex::string_view space_name() { return "UnknownErrorSpace"; }
  static std::string code_to_string(int code);
  static int canonical_code(int code);
};

}  // namespace internal_status
}  // namespace util
