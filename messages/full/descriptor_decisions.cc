// Facts derived from built descriptors: the accessors that read merged features, and the
// decisions generated code and the table-driven runtime take from them (presence bits, UTF-8
// checks, unknown enum values, old-style groups), plus a parse that never reaches reflection.

#include "corelib/log/log.h"
#include "messages/cpp_features.schema.h"
#include "messages/full/descriptor.h"
#include "messages/generated_message_tctable_lite.h"
#include "messages/message_lite.h"
#include "messages/parse_context.h"

#include <cctype>

namespace KVTx_proto2 {

namespace {

const pb::CppFeatures& CppOf(const FieldDescriptor& field) {
  return field.merged_features().GetExtension(pb::cpp);
}

// Null answers false, and TYPE_BYTES does not count as text, so a bytes field or map value never
// asks for a UTF-8 check.
bool IsStringType(const FieldDescriptor* field) {
  return field != nullptr && field->type() == FieldDescriptor::TYPE_STRING;
}

}  // namespace

bool EnumDescriptor::is_closed() const {
  return merged_features().enum_type() == FeatureSet::CLOSED;
}

// The type decides before the feature does: strings, groups, messages and bytes have no packed
// form, so a proto3 map, which is a repeated message, stays false even where the merged encoding
// is PACKED.
bool FieldDescriptor::is_packed() const {
  if (!is_repeated()) return false;
  switch (type()) {
  case TYPE_STRING:
  case TYPE_GROUP:
  case TYPE_MESSAGE:
  case TYPE_BYTES:
    return false;
  default:
    return merged_features().repeated_field_encoding() == FeatureSet::PACKED;
  }
}

bool FieldDescriptor::requires_utf8_validation() const {
  return type() == TYPE_STRING && merged_features().utf8_validation() == FeatureSet::VERIFY;
}

// Repeated is ruled out first, since a repeated extension would otherwise pass the extension test.
// Comparing with IMPLICIT lets required fields count as having presence too.
bool FieldDescriptor::has_presence() const {
  if (is_repeated()) return false;
  return is_extension() || containing_oneof() != nullptr || cpp_type() == CPPTYPE_MESSAGE ||
         merged_features().field_presence() != FeatureSet::IMPLICIT;
}

// The type test must come first, because enum_type() is dereferenced after it. A field over an
// open enum still counts as closed when its own C++ feature says so.
bool FieldDescriptor::legacy_enum_field_treated_as_closed() const {
  return type() == TYPE_ENUM && (CppOf(*this).legacy_closed_enum() || enum_type()->is_closed());
}

bool FieldDescriptor::has_optional_keyword() const {
  return proto3_optional_ || (file()->edition() == EDITION_PROTO2 && !is_repeated() &&
                              !is_required() && containing_oneof() == nullptr);
}

// A CORD extension answers STRING, and so does a feature value outside 1 to 4, such as 0.
int FieldDescriptor::CalculateCppStringType() const {
  if (internal::cpp::IsStringFieldWithPrivatizedAccessors(*this)) return pb::CppFeatures::STRING;
  const int chosen = CppOf(*this).string_type();
  return chosen >= 1 && chosen <= 4 ? chosen : static_cast<int>(pb::CppFeatures::STRING);
}

namespace internal {
namespace cpp {

// The order matters. Real oneof members leave with 0 first, so the later containing_oneof() test
// can only meet a synthetic oneof. Extensions leave before the repeated test, so a repeated
// extension gives 0 and not 2. Of the rest, repeated and implicit-presence fields give 2 and the
// others 1.
int GetFieldHasbitModeWithoutProfile(const FieldDescriptor* field) {
  if (field->real_containing_oneof()) return 0;
  if (field->options().weak()) return 0;
  if (field->is_extension()) return 0;
  if (field->is_repeated()) return 2;
  if (field->containing_oneof() != nullptr) return 1;  // a proto3 optional field
  if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) return 1;
  return field->merged_features().field_presence() == FeatureSet::IMPLICIT ? 2 : 1;
}

bool HasHasbitWithoutProfile(const FieldDescriptor* field) {
  return GetFieldHasbitModeWithoutProfile(field) != 0;
}

// Answers 0 for a checked field and 2 for an unchecked one. A map is itself a message field, so
// its entry's key and value types are looked at: map<string, int32> in a proto3 file gives 0
// through its key. The feature is read from the map field, not from the entry.
int GetUtf8CheckMode(const FieldDescriptor* field, bool /*is_lite*/) {
  bool holds_text = IsStringType(field);
  if (!holds_text && field->is_map()) {
    const Descriptor* entry = field->message_type();
    holds_text = IsStringType(entry->map_key()) || IsStringType(entry->map_value());
  }
  return holds_text && field->merged_features().utf8_validation() == FeatureSet::VERIFY ? 0 : 2;
}

// The field's cc_open_enum option wins even over a closed enum type. Fields that are not enums end
// at the null test with false.
bool HasPreservingUnknownEnumSemantics(const FieldDescriptor* field) {
  if (field->options().cc_open_enum()) return true;
  if (field->legacy_enum_field_treated_as_closed()) return false;
  return field->enum_type() != nullptr && !field->enum_type()->is_closed();
}

bool IsGroupLike(const FieldDescriptor& field) {
  if (field.type() != FieldDescriptor::TYPE_GROUP) return false;
  const Descriptor* type = field.message_type();
  const std::string_view type_name = type->name();
  const std::string_view name = field.name();
  if (name.size() != type_name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Only the type's name is lowered, so a field "Foo" of type Foo does not match. The cast keeps
    // tolower defined for negative char values.
    if (name[i] != std::tolower(static_cast<unsigned char>(type_name[i]))) return false;
  }
  // The scope test alone is not enough: a file-level extension and a file-level message both have
  // a null scope, which would match across files.
  if (type->file() != field.file()) return false;
  const Descriptor* scope =
      field.is_extension() ? field.extension_scope() : field.containing_type();
  return type->containing_type() == scope;
}

bool IsLazilyInitializedFile(std::string_view filename) {
  static constexpr std::string_view kNames[] = {"orbano/protobuf/descriptor.proto",
                                                "orbano/protobuf/cpp_features.proto",
                                                "orbano/protobuf/internal_options.proto",
                                                "net/proto2/proto/descriptor.proto",
                                                "messages/cpp_features.proto",
                                                "messages/internal_options.proto"};
  for (std::string_view name : kNames) {
    if (filename == name) return true;
  }
  return false;
}

bool IsStringFieldWithPrivatizedAccessors(const FieldDescriptor& field) {
  return (field.type() == FieldDescriptor::TYPE_STRING ||
          field.type() == FieldDescriptor::TYPE_BYTES) &&
         CppOf(field).string_type() == pb::CppFeatures::CORD && field.is_extension();
}

}  // namespace cpp

// Replaces the contents of `message` instead of merging into them. After a failed parse the
// message may hold whatever was read before the failure.
bool ParseNoReflection(std::string_view data, KVTx_MessageLite& message) {
  // Restores the caller's tracking switch however the parse ends.
  struct TrackingOff {
    bool* flag = cpp::IsTrackingEnabledVar();
    // Initialized after `flag` and before the constructor body runs, so it holds the caller's
    // value and not the false written there.
    bool saved = *flag;
    TrackingOff() { *flag = false; }
    ~TrackingOff() { *flag = saved; }
  } tracking_off;
  message.Clear();
  // Sizes are checked before the context is built, and after the clear, so oversized input leaves
  // an empty message.
  if (data.size() > static_cast<size_t>(kMaxFlatInputSize)) return false;
  const char* ptr;
  ParseContext ctx(ParseContext::DefaultRecursionLimit(), false, &ptr, data);
  ptr = TcParser::ParseLoop(&message, ptr, &ctx, message.GetTcParseTable());
  // A parse that stopped on an end-group tag did not reach the end of the input.
  if (ptr == nullptr || !ctx.EndedAtLimit()) return false;
  if (ctx.check_required() && !message.IsInitialized()) {
    LOG(ERROR) << "Can't parse message of type \"" << message.GetTypeName()
               << "\" because it is missing required fields: "
               << message.InitializationErrorString();
    return false;
  }
  return true;
}

}  // namespace internal
}  // namespace KVTx_proto2
