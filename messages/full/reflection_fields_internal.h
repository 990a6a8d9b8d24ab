#pragma once

// What the files of Reflection's typed field access share: the misuse reports and the checks
// every accessor runs first (inline, as each accessor runs them on every call), and the
// handlers of the containers they reach.

#include "corelib/strings/cord.h"
#include "messages/full/descriptor.h"
#include "messages/repeated_ptr_field.h"
#include "messages/string_piece_field.h"

#include <string>

namespace KVTx_proto2 {

class KVTx_MessageLite;

namespace reflection_fields_internal {

using MessageHandler = internal::GenericTypeHandler<KVTx_MessageLite>;
using StringHandler = internal::GenericTypeHandler<std::string>;
using Cord = KVTx_corex::Cord;
using PieceHandler = internal::GenericTypeHandler<internal::StringPieceField>;

// The head of every misuse report: the method, the message type and the field.
std::string ReportHead(const char* method, const Descriptor* type, const FieldDescriptor* field);

// Ends the process with a misuse report naming `problem`.
[[noreturn]] void UsageError(const char* method, const Descriptor* type,
                             const FieldDescriptor* field, const char* problem);

// Ends the process with a report of a field whose value type is not `expected`.
[[noreturn]] void TypeError(const char* method, const Descriptor* type,
                            const FieldDescriptor* field, FieldDescriptor::CppType expected);

// The checks every accessor runs first: the field is the type's, of the cardinality and value
// type the method needs.
inline void Check(const char* method, const Descriptor* type, const FieldDescriptor* field,
                  bool repeated, FieldDescriptor::CppType cpp_type) {
  if (field->containing_type() != type) {
    UsageError(method, type, field, "Field does not match message type.");
  }
  if (field->is_repeated() != repeated) {
    UsageError(method, type, field,
               repeated ? "Field is singular; the method requires a repeated field."
                        : "Field is repeated; the method requires a singular field.");
  }
  if (field->cpp_type() != cpp_type) TypeError(method, type, field, cpp_type);
}

inline void CheckType(const char* method, const Descriptor* type, const FieldDescriptor* field) {
  if (field->containing_type() != type) {
    UsageError(method, type, field, "Field does not match message type.");
  }
}

inline void CheckRepeated(const char* method, const Descriptor* type,
                          const FieldDescriptor* field) {
  CheckType(method, type, field);
  if (!field->is_repeated()) {
    UsageError(method, type, field, "Field is singular; the method requires a repeated field.");
  }
}

inline void CheckSingular(const char* method, const Descriptor* type,
                          const FieldDescriptor* field) {
  CheckType(method, type, field);
  if (field->is_repeated()) {
    UsageError(method, type, field, "Field is repeated; the method requires a singular field.");
  }
}

}  // namespace reflection_fields_internal
}  // namespace KVTx_proto2
