#pragma once

// Descriptors: the run-time description of message types, one FileDescriptor per schema file
// with its messages, fields, oneofs, enums, values, services and methods inside. A pool owns
// them: they are carved out of one flat block per file, never move and are compared by
// identity. Once built they are read-only apart from a few parts resolved on first use. The
// pool's interface is in descriptor_pool.h, which this header brings with it.

#include "corelib/base/call_once.h"
#include "corelib/container/flat_hash_map.h"
#include "corelib/status/status.h"
#include "corelib/synchronization/mutex.h"
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor_pool.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace KVTx_proto2 {

class Message;
class KVTx_MessageLite;
class DescriptorDatabase;
class EncodedDescriptorDatabase;
class DescriptorPool;
class FileDescriptor;
class Descriptor;
class FieldDescriptor;
class OneofDescriptor;
class EnumDescriptor;
class EnumValueDescriptor;
class ServiceDescriptor;
class MethodDescriptor;
class FileDescriptorTables;
class Symbol;
class DescriptorBuilder;

namespace internal {
class FlatAllocator;
class TestFileBuilder;

// The host's record of which extensions of the descriptor schema's own messages are declared;
// those declarations live outside the schema.
class DescriptorExtensionDeclaration {
 public:
  using Table = std::vector<std::pair<int, ExtensionRangeOptions_Declaration>>;
  virtual ~DescriptorExtensionDeclaration() = default;
  // The declarations of one message by number, in the order they are to be checked; null for
  // a message the host says nothing about.
  virtual const Table* Find(std::string_view message_full_name) const = 0;
};

// The compact names record of a message, field, oneof, enum, service or method: the texts come
// first, the full name last with its NUL, then 16-bit words (native order, possibly unaligned):
// word 0 the name's length, word 1 the full name's length, and for fields three pairs of
// (back-offset from word 0, length) for the lowercase, camel-case and JSON names.
class DescriptorNames {
 public:
  constexpr DescriptorNames() = default;
  explicit constexpr DescriptorNames(const char* words) : words_(words) {}

  std::string_view name() const { return Tail(Word(0)); }
  std::string_view full_name() const { return Tail(Word(1)); }
  std::string_view lowercase_name() const { return Text(2); }
  std::string_view camelcase_name() const { return Text(4); }
  std::string_view json_name() const { return Text(6); }
  const char* words() const { return words_; }

 private:
  uint16_t Word(int i) const {
    uint16_t value;
    std::memcpy(&value, words_ + 2 * i, sizeof value);
    return value;
  }
  std::string_view Tail(uint16_t length) const { return {words_ - length - 1, length}; }
  std::string_view Text(int i) const { return {words_ - Word(i), Word(i + 1)}; }

  const char* words_ = nullptr;
};

// A method's input or output type: set at build time, or named and found on first use.
class LazyDescriptor {
 public:
  void Set(const Descriptor* descriptor) {
    descriptor_ = descriptor;
    once_ = nullptr;
  }
  // Only the type's name now, kept by the pool of `file` (the file being built); the type is
  // found on first use.
  void SetLazy(std::string_view name, const FileDescriptor* file);
  // Resolves once; nothing to do when the type was set at build time.
  void Once(const ServiceDescriptor* service);
  const Descriptor* Get(const ServiceDescriptor* service) {
    Once(service);
    return descriptor_;
  }

 private:
  friend class ::KVTx_proto2::internal::TestFileBuilder;
  friend class ::KVTx_proto2::DescriptorBuilder;

  const Descriptor* descriptor_;
  // Followed in memory by the NUL-terminated type name when set.
  KVTx_corex::once_flag* once_;
};

}  // namespace internal

// What schema text of descriptors includes beyond the declarations.
struct DebugStringOptions {
  // The comments of the file's source information around each element.
  bool with_comments = false;
  // Comment text as recorded: only a final line break dropped, no blank after "//".
  bool verbatim_comments = false;
  // Messages and enums printed alone start with the file's syntax or edition line.
  bool with_syntax_header = false;
  // A group field's body printed as " { ... };".
  bool collapse_group_bodies = false;
  // A oneof's body printed as " ... }".
  bool collapse_oneof_bodies = false;
};

// Where an element was written in its schema file, from the file's source information.
struct SourceLocation {
  int start_line = 0;
  int end_line = 0;
  int start_column = 0;
  int end_column = 0;
  std::string leading_comments;
  std::string trailing_comments;
  std::vector<std::string> leading_detached_comments;
};

#define KVTX_DESCRIPTOR_FRIENDS                                                                    \
  friend class ::KVTx_proto2::DescriptorBuilder;                                                   \
  friend class ::KVTx_proto2::DescriptorPool;                                                      \
  friend class ::KVTx_proto2::FileDescriptorTables;                                                \
  friend class ::KVTx_proto2::Symbol;                                                              \
  friend class ::KVTx_proto2::internal::FlatAllocator;                                             \
  friend class ::KVTx_proto2::internal::LazyDescriptor;                                            \
  friend class ::KVTx_proto2::internal::TestFileBuilder;                                           \
  friend class ::KVTx_proto2::FileDescriptor;                                                      \
  friend class ::KVTx_proto2::Descriptor;                                                          \
  friend class ::KVTx_proto2::FieldDescriptor;                                                     \
  friend class ::KVTx_proto2::OneofDescriptor;                                                     \
  friend class ::KVTx_proto2::EnumDescriptor;                                                      \
  friend class ::KVTx_proto2::EnumValueDescriptor;                                                 \
  friend class ::KVTx_proto2::ServiceDescriptor;                                                   \
  friend class ::KVTx_proto2::MethodDescriptor

class Descriptor {
 public:
  enum WellKnownType {
    WELLKNOWNTYPE_UNSPECIFIED = 0,
    WELLKNOWNTYPE_DOUBLEVALUE,
    WELLKNOWNTYPE_FLOATVALUE,
    WELLKNOWNTYPE_INT64VALUE,
    WELLKNOWNTYPE_UINT64VALUE,
    WELLKNOWNTYPE_INT32VALUE,
    WELLKNOWNTYPE_UINT32VALUE,
    WELLKNOWNTYPE_STRINGVALUE,
    WELLKNOWNTYPE_BYTESVALUE,
    WELLKNOWNTYPE_BOOLVALUE,
    WELLKNOWNTYPE_ANY,
    WELLKNOWNTYPE_FIELDMASK,
    WELLKNOWNTYPE_DURATION,
    WELLKNOWNTYPE_TIMESTAMP,
    WELLKNOWNTYPE_VALUE,
    WELLKNOWNTYPE_LISTVALUE,
    WELLKNOWNTYPE_STRUCT,
  };

  // Start inclusive, end exclusive.
  class ExtensionRange {
   public:
    int start_number() const { return start_; }
    int end_number() const { return end_; }
    int index() const;
    const Descriptor* containing_type() const { return containing_type_; }
    const ExtensionRangeOptions& options() const { return *options_; }
    void CopyTo(DescriptorProto_ExtensionRange* proto) const;
    void GetLocationPath(std::vector<int>* output) const;

   private:
    KVTX_DESCRIPTOR_FRIENDS;
    int start_;
    int end_;
    const ExtensionRangeOptions* options_;
    const Descriptor* containing_type_;
    const FeatureSet* proto_features_;
    const FeatureSet* merged_features_;
  };
  struct ReservedRange {
    int start;  // inclusive
    int end;    // exclusive
  };

  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  std::string_view name() const { return names_.name(); }
  std::string_view full_name() const { return names_.full_name(); }
  int index() const;
  const FileDescriptor* file() const { return file_; }
  const Descriptor* containing_type() const { return containing_type_; }
  const MessageOptions& options() const { return *options_; }
  WellKnownType well_known_type() const { return static_cast<WellKnownType>(well_known_type_); }
  bool is_placeholder() const { return is_placeholder_; }
  bool is_unqualified_placeholder() const { return is_unqualified_placeholder_; }
  SymbolVisibility visibility_keyword() const { return static_cast<SymbolVisibility>(visibility_); }

  int field_count() const { return field_count_; }
  const FieldDescriptor* field(int index) const;
  int oneof_decl_count() const { return oneof_decl_count_; }
  int real_oneof_decl_count() const { return real_oneof_decl_count_; }
  const OneofDescriptor* oneof_decl(int index) const;
  int nested_type_count() const { return nested_type_count_; }
  const Descriptor* nested_type(int index) const { return nested_types_ + index; }
  int enum_type_count() const { return enum_type_count_; }
  const EnumDescriptor* enum_type(int index) const;
  int extension_range_count() const { return extension_range_count_; }
  const ExtensionRange* extension_range(int index) const { return extension_ranges_ + index; }
  int extension_count() const { return extension_count_; }
  const FieldDescriptor* extension(int index) const;
  int reserved_range_count() const { return reserved_range_count_; }
  const ReservedRange* reserved_range(int index) const { return reserved_ranges_ + index; }
  int reserved_name_count() const { return reserved_name_count_; }
  const std::string& reserved_name(int index) const { return *reserved_names_[index]; }

  // Field 0 / field 1 of a map entry; null for any other message.
  const FieldDescriptor* map_key() const;
  const FieldDescriptor* map_value() const;

  const FieldDescriptor* FindFieldByNumber(int number) const;
  const FieldDescriptor* FindFieldByName(std::string_view name) const;
  const FieldDescriptor* FindFieldByLowercaseName(std::string_view name) const;
  const FieldDescriptor* FindFieldByCamelcaseName(std::string_view name) const;
  const OneofDescriptor* FindOneofByName(std::string_view name) const;
  const Descriptor* FindNestedTypeByName(std::string_view name) const;
  const EnumDescriptor* FindEnumTypeByName(std::string_view name) const;
  const EnumValueDescriptor* FindEnumValueByName(std::string_view name) const;
  const FieldDescriptor* FindExtensionByName(std::string_view name) const;
  const FieldDescriptor* FindExtensionByLowercaseName(std::string_view name) const;
  const FieldDescriptor* FindExtensionByCamelcaseName(std::string_view name) const;
  const ExtensionRange* FindExtensionRangeContainingNumber(int number) const;
  const ReservedRange* FindReservedRangeContainingNumber(int number) const;

  void CopyTo(DescriptorProto* proto) const;
  // The message as schema text (messages/full/descriptor_text.cc).
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void DebugString(int depth, std::string* contents, const DebugStringOptions& options,
                   bool include_opening_clause) const;
  void CopyHeadingTo(DescriptorProto* proto) const;
  void CopyJsonNameTo(DescriptorProto* proto) const;
  void GetLocationPath(std::vector<int>* output) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

  const FeatureSet& proto_features() const { return *proto_features_; }
  const FeatureSet& merged_features() const { return *merged_features_; }

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  Descriptor() = default;

  uint8_t symbol_type_;
  bool is_placeholder_ : 1;
  bool is_unqualified_placeholder_ : 1;
  bool has_required_fields_ : 1;
  uint8_t well_known_type_ : 5;
  uint8_t visibility_ : 2;
  uint16_t sequential_field_limit_;
  int field_count_;
  internal::DescriptorNames names_;
  const FileDescriptor* file_;
  const Descriptor* containing_type_;
  const MessageOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
  FieldDescriptor* fields_;
  OneofDescriptor* oneof_decls_;
  Descriptor* nested_types_;
  EnumDescriptor* enum_types_;
  ExtensionRange* extension_ranges_;
  FieldDescriptor* extensions_;
  ReservedRange* reserved_ranges_;
  const std::string** reserved_names_;
  int oneof_decl_count_;
  int real_oneof_decl_count_;
  int nested_type_count_;
  int enum_type_count_;
  int extension_range_count_;
  int extension_count_;
  int reserved_range_count_;
  int reserved_name_count_;
};

class FieldDescriptor {
 public:
  enum Type {
    TYPE_DOUBLE = 1,
    TYPE_FLOAT = 2,
    TYPE_INT64 = 3,
    TYPE_UINT64 = 4,
    TYPE_INT32 = 5,
    TYPE_FIXED64 = 6,
    TYPE_FIXED32 = 7,
    TYPE_BOOL = 8,
    TYPE_STRING = 9,
    TYPE_GROUP = 10,
    TYPE_MESSAGE = 11,
    TYPE_BYTES = 12,
    TYPE_UINT32 = 13,
    TYPE_ENUM = 14,
    TYPE_SFIXED32 = 15,
    TYPE_SFIXED64 = 16,
    TYPE_SINT32 = 17,
    TYPE_SINT64 = 18,
    MAX_TYPE = 18,
  };
  enum CppType {
    CPPTYPE_INT32 = 1,
    CPPTYPE_INT64 = 2,
    CPPTYPE_UINT32 = 3,
    CPPTYPE_UINT64 = 4,
    CPPTYPE_DOUBLE = 5,
    CPPTYPE_FLOAT = 6,
    CPPTYPE_BOOL = 7,
    CPPTYPE_ENUM = 8,
    CPPTYPE_STRING = 9,
    CPPTYPE_MESSAGE = 10,
    MAX_CPPTYPE = 10,
  };
  enum Label {
    LABEL_OPTIONAL = 1,
    LABEL_REQUIRED = 2,
    LABEL_REPEATED = 3,
    MAX_LABEL = 3,
  };

  static constexpr int kMaxNumber = (1 << 29) - 1;
  static constexpr int kFirstReservedNumber = 19000;
  static constexpr int kLastReservedNumber = 19999;
  static const char* const kTypeToName[MAX_TYPE + 1];
  static const CppType kTypeToCppTypeMap[MAX_TYPE + 1];
  static const char* const kCppTypeToName[MAX_CPPTYPE + 1];
  static const char* const kLabelToName[MAX_LABEL + 1];

  FieldDescriptor(const FieldDescriptor&) = delete;
  FieldDescriptor& operator=(const FieldDescriptor&) = delete;

  std::string_view name() const { return names_.name(); }
  std::string_view full_name() const { return names_.full_name(); }
  std::string_view lowercase_name() const { return names_.lowercase_name(); }
  std::string_view camelcase_name() const { return names_.camelcase_name(); }
  std::string_view json_name() const { return names_.json_name(); }
  int index() const;
  int number() const { return number_; }
  const FileDescriptor* file() const { return file_; }
  bool is_extension() const { return is_extension_; }
  Type type() const { return static_cast<Type>(type_); }
  CppType cpp_type() const { return kTypeToCppTypeMap[type_]; }
  const char* type_name() const { return kTypeToName[type_]; }
  const char* cpp_type_name() const { return kCppTypeToName[cpp_type()]; }
  Label label() const { return static_cast<Label>(label_); }
  const char* label_name() const { return kLabelToName[label_]; }
  bool is_required() const;
  bool is_repeated() const { return is_repeated_; }
  bool is_map() const { return is_map_; }
  bool has_json_name() const { return has_json_name_; }
  bool has_default_value() const { return has_default_value_; }
  bool real_containing_oneof() const { return in_real_oneof_; }
  bool has_legacy_proto_ctype() const { return legacy_proto_ctype_ != 3; }
  // Derived from the merged features.
  bool is_packed() const;
  bool requires_utf8_validation() const;
  bool has_presence() const;
  bool legacy_enum_field_treated_as_closed() const;
  bool has_optional_keyword() const;
  // pb::CppFeatures::StringType as an int: 1 view, 2 cord, 3 string, 4 string piece.
  int CalculateCppStringType() const;
  const FieldOptions& options() const { return *options_; }

  const Descriptor* containing_type() const { return containing_type_; }
  // The oneof of an ordinary field (synthetic ones included); null for extensions.
  const OneofDescriptor* containing_oneof() const { return is_oneof_ ? scope_.oneof : nullptr; }
  // The message an extension was declared in; null at file level. Fatal for ordinary fields.
  const Descriptor* extension_scope() const;
  const Descriptor* message_type() const;
  const EnumDescriptor* enum_type() const;
  bool is_map_message_type() const;

  int32_t default_value_int32() const { return default_value_.int32; }
  int64_t default_value_int64() const { return default_value_.int64; }
  uint32_t default_value_uint32() const { return default_value_.uint32; }
  uint64_t default_value_uint64() const { return default_value_.uint64; }
  float default_value_float() const { return default_value_.float_value; }
  double default_value_double() const { return default_value_.double_value; }
  bool default_value_bool() const { return default_value_.bool_value; }
  const EnumValueDescriptor* default_value_enum() const;
  const std::string& default_value_string() const { return *default_value_.string; }
  std::string DefaultValueAsString(bool quote_string_type) const;
  // The name text formats print the extension under.
  std::string_view PrintableNameForExtension() const;

  void CopyTo(FieldDescriptorProto* proto) const;
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void DebugString(int depth, std::string* contents, const DebugStringOptions& options) const;
  // The type as a field declaration writes it.
  std::string FieldTypeNameDebugString() const;
  void CopyJsonNameTo(FieldDescriptorProto* proto) const;
  void GetLocationPath(std::vector<int>* output) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

  const FeatureSet& proto_features() const { return *proto_features_; }
  const FeatureSet& merged_features() const { return *merged_features_; }

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  FieldDescriptor() = default;
  void TypeOnceInit() const;

  uint8_t symbol_type_;
  bool has_default_value_ : 1;
  bool proto3_optional_ : 1;
  bool has_json_name_ : 1;
  bool is_extension_ : 1;
  bool is_oneof_ : 1;
  bool is_repeated_ : 1;
  uint8_t label_ : 2;
  uint8_t type_;
  uint8_t cpp_string_type_ : 3;
  bool in_real_oneof_ : 1;
  bool is_map_ : 1;
  uint8_t legacy_proto_ctype_ : 2;
  int number_;
  internal::DescriptorNames names_;
  const FileDescriptor* file_;
  // Followed in memory by the NUL-terminated type name and default enum value name.
  KVTx_corex::once_flag* type_once_;
  const Descriptor* containing_type_;
  union {
    const OneofDescriptor* oneof;
    const Descriptor* extension_scope;
  } scope_;
  mutable union {
    const Descriptor* message_type;
    const EnumDescriptor* enum_type;
  } type_descriptor_;
  const FieldOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
  mutable union {
    int32_t int32;
    int64_t int64;
    uint32_t uint32;
    uint64_t uint64;
    float float_value;
    double double_value;
    bool bool_value;
    const EnumValueDescriptor* enum_value;
    const std::string* string;
  } default_value_;
};

class OneofDescriptor {
 public:
  OneofDescriptor(const OneofDescriptor&) = delete;
  OneofDescriptor& operator=(const OneofDescriptor&) = delete;

  std::string_view name() const { return names_.name(); }
  std::string_view full_name() const { return names_.full_name(); }
  int index() const;
  const Descriptor* containing_type() const { return containing_type_; }
  int field_count() const { return field_count_; }
  const FieldDescriptor* field(int index) const;
  const OneofOptions& options() const { return *options_; }
  void CopyTo(OneofDescriptorProto* proto) const;
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void DebugString(int depth, std::string* contents, const DebugStringOptions& options) const;
  void GetLocationPath(std::vector<int>* output) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  OneofDescriptor() = default;

  uint8_t symbol_type_;
  int field_count_;
  internal::DescriptorNames names_;
  const Descriptor* containing_type_;
  const OneofOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
  const FieldDescriptor* fields_;
};

class EnumDescriptor {
 public:
  // Both ends inclusive.
  struct ReservedRange {
    int start;
    int end;
  };

  EnumDescriptor(const EnumDescriptor&) = delete;
  EnumDescriptor& operator=(const EnumDescriptor&) = delete;

  std::string_view name() const { return names_.name(); }
  std::string_view full_name() const { return names_.full_name(); }
  int index() const;
  const FileDescriptor* file() const { return file_; }
  const Descriptor* containing_type() const { return containing_type_; }
  const EnumOptions& options() const { return *options_; }
  bool is_placeholder() const { return is_placeholder_; }
  bool is_unqualified_placeholder() const { return is_unqualified_placeholder_; }
  SymbolVisibility visibility_keyword() const { return static_cast<SymbolVisibility>(visibility_); }
  // Unknown numbers are refused rather than kept (the enum_type feature is CLOSED).
  bool is_closed() const;
  const FeatureSet& merged_features() const { return *merged_features_; }
  int value_count() const { return value_count_; }
  const EnumValueDescriptor* value(int index) const;
  int reserved_range_count() const { return reserved_range_count_; }
  const ReservedRange* reserved_range(int index) const { return reserved_ranges_ + index; }
  int reserved_name_count() const { return reserved_name_count_; }
  const std::string& reserved_name(int index) const { return *reserved_names_[index]; }

  const EnumValueDescriptor* FindValueByName(std::string_view name) const;
  const EnumValueDescriptor* FindValueByNumber(int number) const;
  // A known value, or one made up (and kept for later calls) for an unknown number.
  const EnumValueDescriptor* FindValueByNumberCreatingIfUnknown(int number) const;
  const ReservedRange* FindReservedRangeContainingNumber(int number) const;

  void CopyTo(EnumDescriptorProto* proto) const;
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void DebugString(int depth, std::string* contents, const DebugStringOptions& options) const;
  void GetLocationPath(std::vector<int>* output) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  EnumDescriptor() = default;

  uint8_t symbol_type_;
  bool is_placeholder_ : 1;
  bool is_unqualified_placeholder_ : 1;
  uint8_t visibility_ : 2;
  int16_t sequential_value_limit_;
  int value_count_;
  internal::DescriptorNames names_;
  const FileDescriptor* file_;
  const Descriptor* containing_type_;
  const EnumOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
  EnumValueDescriptor* values_;
  int reserved_range_count_;
  int reserved_name_count_;
  ReservedRange* reserved_ranges_;
  const std::string** reserved_names_;
};

class EnumValueDescriptor {
 public:
  EnumValueDescriptor(const EnumValueDescriptor&) = delete;
  EnumValueDescriptor& operator=(const EnumValueDescriptor&) = delete;

  const std::string& name() const { return all_names_[0]; }
  // A sibling of its enum: the enum's scope, '.', and the value's name.
  const std::string& full_name() const { return all_names_[1]; }
  int index() const;
  int number() const { return number_; }
  const EnumDescriptor* type() const { return type_; }
  const EnumValueOptions& options() const { return *options_; }
  void CopyTo(EnumValueDescriptorProto* proto) const;
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void DebugString(int depth, std::string* contents, const DebugStringOptions& options) const;
  void GetLocationPath(std::vector<int>* output) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  EnumValueDescriptor() = default;

  uint8_t symbol_type_;
  // The kind under which the value is filed beneath its enum.
  uint8_t symbol_type_under_enum_;
  int number_;
  const std::string* all_names_;
  const EnumDescriptor* type_;
  const EnumValueOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
};

class ServiceDescriptor {
 public:
  ServiceDescriptor(const ServiceDescriptor&) = delete;
  ServiceDescriptor& operator=(const ServiceDescriptor&) = delete;

  std::string_view name() const { return names_.name(); }
  std::string_view full_name() const { return names_.full_name(); }
  int index() const;
  const FileDescriptor* file() const { return file_; }
  const ServiceOptions& options() const { return *options_; }
  int method_count() const { return method_count_; }
  const MethodDescriptor* method(int index) const;
  const MethodDescriptor* FindMethodByName(std::string_view name) const;
  void CopyTo(ServiceDescriptorProto* proto) const;
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void DebugString(std::string* contents, const DebugStringOptions& options) const;
  void GetLocationPath(std::vector<int>* output) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  ServiceDescriptor() = default;

  uint8_t symbol_type_;
  internal::DescriptorNames names_;
  const FileDescriptor* file_;
  const ServiceOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
  MethodDescriptor* methods_;
  int method_count_;
};

class MethodDescriptor {
 public:
  MethodDescriptor(const MethodDescriptor&) = delete;
  MethodDescriptor& operator=(const MethodDescriptor&) = delete;

  std::string_view name() const { return names_.name(); }
  std::string_view full_name() const { return names_.full_name(); }
  int index() const;
  const ServiceDescriptor* service() const { return service_; }
  const Descriptor* input_type() const;
  const Descriptor* output_type() const;
  bool client_streaming() const { return client_streaming_; }
  bool server_streaming() const { return server_streaming_; }
  const MethodOptions& options() const { return *options_; }
  void CopyTo(MethodDescriptorProto* proto) const;
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void DebugString(int depth, std::string* contents, const DebugStringOptions& options) const;
  void GetLocationPath(std::vector<int>* output) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  MethodDescriptor() = default;

  uint8_t symbol_type_;
  bool client_streaming_;
  bool server_streaming_;
  internal::DescriptorNames names_;
  const ServiceDescriptor* service_;
  mutable internal::LazyDescriptor input_type_;
  mutable internal::LazyDescriptor output_type_;
  const MethodOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
};

class FileDescriptor {
 public:
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  const std::string& name() const { return *name_; }
  const std::string& package() const { return *package_; }
  const DescriptorPool* pool() const { return pool_; }
  Edition edition() const { return static_cast<Edition>(edition_); }
  bool is_placeholder() const { return is_placeholder_; }
  const FileOptions& options() const { return *options_; }

  int dependency_count() const { return dependency_count_; }
  const FileDescriptor* dependency(int index) const;
  int public_dependency_count() const { return public_dependency_count_; }
  const FileDescriptor* public_dependency(int index) const {
    return dependency(public_dependencies_[index]);
  }
  int weak_dependency_count() const { return weak_dependency_count_; }
  const FileDescriptor* weak_dependency(int index) const {
    return dependency(weak_dependencies_[index]);
  }
  int option_dependency_count() const { return option_dependency_count_; }
  std::string_view option_dependency_name(int index) const { return option_dependencies_[index]; }

  int message_type_count() const { return message_type_count_; }
  const Descriptor* message_type(int index) const { return message_types_ + index; }
  int enum_type_count() const { return enum_type_count_; }
  const EnumDescriptor* enum_type(int index) const { return enum_types_ + index; }
  int service_count() const { return service_count_; }
  const ServiceDescriptor* service(int index) const { return services_ + index; }
  int extension_count() const { return extension_count_; }
  const FieldDescriptor* extension(int index) const { return extensions_ + index; }

  const Descriptor* FindMessageTypeByName(std::string_view name) const;
  const EnumDescriptor* FindEnumTypeByName(std::string_view name) const;
  const EnumValueDescriptor* FindEnumValueByName(std::string_view name) const;
  const ServiceDescriptor* FindServiceByName(std::string_view name) const;
  const FieldDescriptor* FindExtensionByName(std::string_view name) const;
  const FieldDescriptor* FindExtensionByLowercaseName(std::string_view name) const;
  const FieldDescriptor* FindExtensionByCamelcaseName(std::string_view name) const;

  void CopyTo(FileDescriptorProto* proto) const;
  // The file as schema text (messages/full/descriptor_text.cc).
  std::string DebugString() const;
  std::string DebugStringWithOptions(const DebugStringOptions& options) const;
  void CopyHeadingTo(FileDescriptorProto* proto) const;
  void CopyJsonNameTo(FileDescriptorProto* proto) const;
  void CopySourceCodeInfoTo(FileDescriptorProto* proto) const;

  bool GetSourceLocation(const std::vector<int>& path, SourceLocation* out_location) const;
  bool GetSourceLocation(SourceLocation* out_location) const;

  const FeatureSet& proto_features() const { return *proto_features_; }
  const FeatureSet& merged_features() const { return *merged_features_; }
  const FileDescriptorTables& tables() const { return *tables_; }

 private:
  KVTX_DESCRIPTOR_FRIENDS;
  FileDescriptor() = default;
  void DependenciesOnceInit() const;

  uint8_t symbol_type_;
  bool is_placeholder_;
  bool finished_building_;
  int extension_count_;
  const std::string* name_;
  const std::string* package_;
  const DescriptorPool* pool_;
  int edition_;
  // Followed in memory by the dependency names, each NUL-terminated; empty when resolved.
  KVTx_corex::once_flag* dependencies_once_;
  int dependency_count_;
  int public_dependency_count_;
  int weak_dependency_count_;
  int option_dependency_count_;
  int message_type_count_;
  int enum_type_count_;
  int service_count_;
  mutable const FileDescriptor** dependencies_;
  int* public_dependencies_;
  int* weak_dependencies_;
  std::string_view* option_dependencies_;
  Descriptor* message_types_;
  EnumDescriptor* enum_types_;
  ServiceDescriptor* services_;
  FieldDescriptor* extensions_;
  const FileOptions* options_;
  const FeatureSet* proto_features_;
  const FeatureSet* merged_features_;
  const FileDescriptorTables* tables_;
  const SourceCodeInfo* source_code_info_;
};

#undef KVTX_DESCRIPTOR_FRIENDS

namespace internal {

// The number of the value named `name`: true and *value, or false with *value untouched.
bool ParseNamedEnum(const EnumDescriptor* descriptor, std::string_view name, int* value);
// The name of the first value with that number; the empty string for an unknown number.
const std::string& NameOfEnum(const EnumDescriptor* descriptor, int value);

// Names of an enum whose numbers fill [min_val, max_val] densely, by number: a table of one
// name pointer per number, built on first use and shared by every thread for the process's life.
struct DenseEnumCacheInfo {
  std::atomic<const std::string**> cache;
  int min_val;
  int max_val;
  const EnumDescriptor* (*descriptor_fn)();
};
// The table of `descriptor`'s names for [min, max] (the first declared value of a number wins;
// a number without a value names the empty string). Every value must lie in [min, max].
const std::string** MakeDenseEnumCache(const EnumDescriptor* descriptor, int min, int max);
// The name of `value`, building and publishing the table when no thread has yet; the empty
// string outside the info's range.
const std::string& NameOfDenseEnumSlow(int value, DenseEnumCacheInfo* info);
template <const EnumDescriptor* (*descriptor_fn)(), int min_val, int max_val>
const std::string& NameOfDenseEnum(int value) {
  static DenseEnumCacheInfo info = {{nullptr}, min_val, max_val, descriptor_fn};
  const std::string** const cache = info.cache.load(std::memory_order_acquire);
  if (cache != nullptr && value >= min_val && value <= max_val) return *cache[value - min_val];
  return NameOfDenseEnumSlow(value, &info);
}

// Whether a field keeps enum numbers its enum does not name (an open enum), rather than moving
// them to the unknown fields.
bool CreateUnknownEnumValues(const FieldDescriptor* field);
// Whether a string field's storage is the legacy ctype `ctype` (0 string or view, 1 cord,
// 2 string piece).
bool IsMatchingCType(const FieldDescriptor* field, int ctype);

namespace cpp {
// The calling thread's switch for recording which descriptors the program reads; the builder
// turns it off while it reads descriptors for its own purposes.
bool* IsTrackingEnabledVar();

// What generated code and the table-driven runtime decide from a field.
// 0: no presence bit; 1: the bit is the truth; 2: the bit is only a hint.
int GetFieldHasbitModeWithoutProfile(const FieldDescriptor* field);
bool HasHasbitWithoutProfile(const FieldDescriptor* field);
// 0: strict; 2: none. `is_lite` does not change the answer.
int GetUtf8CheckMode(const FieldDescriptor* field, bool is_lite);
bool HasPreservingUnknownEnumSemantics(const FieldDescriptor* field);
// A group whose type is declared beside it and named after it (the old group syntax).
bool IsGroupLike(const FieldDescriptor& field);
bool IsLazilyInitializedFile(std::string_view filename);
bool IsStringFieldWithPrivatizedAccessors(const FieldDescriptor& field);
}  // namespace cpp

// Parses `data` into `message` (cleared first) with the table-driven parser alone, with access
// tracking off for the call. False on a malformed input, an input ending on an end-group tag,
// or a message left uninitialized (logged).
bool ParseNoReflection(std::string_view data, KVTx_MessageLite& message);

}  // namespace internal
}  // namespace KVTx_proto2
