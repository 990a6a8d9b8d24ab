#pragma once

// Short readable names for mangled symbols, for stack traces.
//
// Demangle prints less than a full demangler: template argument lists print as "<>", function
// parameter lists as "()", back references and template parameters as "?", and member
// function qualifiers not at all. "_ZN3FooC1Ev" gives "Foo::Foo()" and
// "_ZNSt6vectorIiE9push_backEi" gives "std::vector<>::push_back()".

#include <cstddef>
#include <string>

namespace KVTx_corex {
namespace debugging_internal {

// Demangles an Itanium C++ ABI symbol ("_Z...") or a Rust symbol ("_R...") into `out`.
// Returns true when the whole name was understood and its readable form, terminated, fits
// into `out_size` bytes; on false the buffer holds nothing meaningful. Allocates nothing,
// takes no lock, and bounds its recursion depth and work, so any thread or signal handler may
// call it on damaged or hostile input.
bool Demangle(const char* mangled, char* out, size_t out_size);

// The full demangled form from the language runtime, or `mangled` itself when the runtime
// cannot demangle it. Allocates; not for signal handlers.
std::string DemangleString(const char* mangled);

}  // namespace debugging_internal
}  // namespace KVTx_corex
