#pragma once

// Class names for debug text, taken from the signature of a member function as the compiler's
// pretty function name spells it:
//
//   ShortClassName(__PRETTY_FUNCTION__)  // "VertexData" inside
//                                        // kvtcore::renderer::VertexData::StringValue()

#include <string>

namespace kvtcore {
namespace KVTx_base {
namespace detail {

// The qualified class name in the signature ("kvtcore::renderer::VertexData"), the bare
// function name for a free function, the empty string for an unqualified one, and
// "<UnknownClassMemberFormat>" for a text without '('.
std::string FullClassName(const char* signature);

// FullClassName without namespaces and enclosing classes ("VertexData").
std::string ShortClassName(const char* signature);

}  // namespace detail
}  // namespace KVTx_base
}  // namespace kvtcore
