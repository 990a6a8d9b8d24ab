/*
 * Supplies the defaults that concrete flags may override, and a short parse call that forwards to
 * the virtual one.
 */
#include "corelib/flags/commandlineflag.h"

namespace KVTx_corex {
namespace flags_internal {

FlagStateInterface::~FlagStateInterface() = default;

}  // namespace flags_internal

bool CommandLineFlag::IsRetired() const {
  return false;
}

bool CommandLineFlag::IsCorexFlag() const {
  return true;
}

bool CommandLineFlag::ValidateDefaultValue() const {
  return true;
}

string_view CommandLineFlag::TypeName() const {
  return string_view();
}

bool CommandLineFlag::ParseFrom(string_view value, std::string* error) {
  // `error` is dereferenced here, so it must not be null.
  return ParseFrom(value, flags_internal::kSetValue, flags_internal::kFromProgram, *error);
}

}  // namespace KVTx_corex
