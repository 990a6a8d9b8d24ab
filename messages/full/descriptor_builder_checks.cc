// Checks of a built file: the rules of files, proto3, messages, enums and fields, JSON names,
// enum value names and the naming style. They run once the file's elements are linked and
// their features resolved; every problem is reported and the build fails at its end.

#include "corelib/container/flat_hash_set.h"
#include "messages/full/descriptor_builder_internal.h"
#include "messages/internal_options.schema.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <limits>

namespace KVTx_proto2 {

using ErrorLocation = DescriptorPool::ErrorCollector::ErrorLocation;
using Collector = DescriptorPool::ErrorCollector;

// ---------------------------------------------------------------------------------------------
// Validation

namespace {

constexpr std::string_view kOptionNames[] = {
    "FileOptions",    "MessageOptions", "FieldOptions", "EnumOptions",          "EnumValueOptions",
    "ServiceOptions", "MethodOptions",  "OneofOptions", "ExtensionRangeOptions"};

// Extendees a proto3 file may extend: the options messages, under both package names.
const KVTx_corex::flat_hash_set<std::string>& AllowedCustomOptionExtendees() {
  static const auto* const extendees = [] {
    auto* names = new KVTx_corex::flat_hash_set<std::string>();
    for (std::string_view prefix : {"orbano.protobuf.", "proto2."}) {
      for (std::string_view name : kOptionNames)
        names->insert(std::string(prefix) + std::string(name));
    }
    return names;
  }();
  return *extendees;
}

// Enums exempt from the value-name clash check; the kit's schemas need no entry, so the list
// holds a test schema's enum only.
constexpr std::string_view enum_value_name_white_list[] = {"kvt_test.exempt.LegacyClash"};

// Files that may set the runtime's internal field option, and files that may still turn
// enforce_utf8 off under a restricting pool. No kit schema needs either: a test schema each.
constexpr std::string_view internal_options_file_list[] = {
    "messages/testdata/internal_options_user.schema"};
constexpr std::string_view enforce_utf8_white_list[] = {"messages/testdata/legacy_utf8.schema"};
static_assert(IsSortedAllowList(internal_options_file_list) &&
              IsSortedAllowList(enforce_utf8_white_list) &&
              IsSortedAllowList(enum_value_name_white_list));

std::atomic<bool> enum_uniqueness_check_disabled{false};

// The go API level became a feature in 2024, whose value the old option no longer picks.
std::string GoApiFlagRefusal(std::string_view element_kind) {
  return "The " + std::string(element_kind) +
         " option `go_api_flag` is not supported in editions 2024 and above, which defaults to "
         "the go api_level feature value of `API_OPAQUE`.";
}

bool IsLite(const FileDescriptor* file) {
  return file != nullptr && &file->options() != &FileOptions::default_instance() &&
         file->options().optimize_for() == FileOptions::LITE_RUNTIME;
}

bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool ContainsBadUnderscores(std::string_view name) {
  if (name.front() == '_' || name.back() == '_') return true;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (name[i] == '_' && !IsLetter(name[i + 1])) return true;
  }
  return false;
}

constexpr std::string_view kLowerSnakeCaseChars = ".0123456789_abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kUpperSnakeCaseChars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_";

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

bool IsValidLowerSnakeCaseName(std::string_view name, std::string* reason) {
  if (name.find_first_not_of(kLowerSnakeCaseChars) != std::string_view::npos) {
    *reason = "should be lower_snake_case";
  } else if (!(name[0] >= 'a' && name[0] <= 'z')) {
    *reason = "should begin with a lower case letter";
  } else if (ContainsBadUnderscores(name)) {
    *reason = "contains style violating underscores";
  } else {
    return true;
  }
  return false;
}

bool IsValidUpperSnakeCaseName(std::string_view name, std::string* reason) {
  if (name.find_first_not_of(kUpperSnakeCaseChars) != std::string_view::npos) {
    *reason = "should be UPPER_SNAKE_CASE";
  } else if (!IsUpper(name[0])) {
    *reason = "should begin with an upper case letter";
  } else if (ContainsBadUnderscores(name)) {
    *reason = "contains style violating underscores";
  } else {
    return true;
  }
  return false;
}

bool IsValidTitleCaseName(std::string_view name, std::string* reason) {
  if (!std::all_of(name.begin(), name.end(),
                   [](char c) { return IsLetter(c) || (c >= '0' && c <= '9'); })) {
    *reason = "should be TitleCase";
  } else if (!IsUpper(name[0])) {
    *reason = "should begin with a capital letter";
  } else {
    return true;
  }
  return false;
}

void DescriptorBuilder::CheckName(const FeatureSet* features, std::string_view element,
                                  const char* label, std::string_view name,
                                  NameStyleCheck is_valid) {
  if (features->enforce_naming_style() != FeatureSet::STYLE2024 || name.empty()) return;
  std::string reason;
  if (!is_valid(name, &reason)) {
    AddError(element, Collector::NAME,
             std::string(label) + std::string(name) + " " + reason +
                 " (feature.enforce_naming_style = STYLE_LEGACY can be used to opt out of this "
                 "check)");
  }
}

void DescriptorBuilder::ValidateNamingStyle(const Descriptor* m) {
  CheckName(m->merged_features_, m->name(), "Message name ", m->name(), IsValidTitleCaseName);
  for (int i = 0; i < m->enum_type_count_; ++i) ValidateNamingStyle(m->enum_types_ + i);
  for (int i = 0; i < m->oneof_decl_count_; ++i) {
    const OneofDescriptor* oneof = m->oneof_decls_ + i;
    CheckName(oneof->merged_features_, oneof->name(), "Oneof name ", oneof->name(),
              IsValidLowerSnakeCaseName);
  }
  for (int i = 0; i < m->field_count_; ++i) {
    const FieldDescriptor* field = m->fields_ + i;
    CheckName(field->merged_features_, field->name(), "Field name ", field->name(),
              IsValidLowerSnakeCaseName);
  }
  for (int i = 0; i < m->nested_type_count_; ++i) ValidateNamingStyle(m->nested_types_ + i);
  for (int i = 0; i < m->extension_count_; ++i) {
    const FieldDescriptor* field = m->extensions_ + i;
    CheckName(field->merged_features_, field->name(), "Field name ", field->name(),
              IsValidLowerSnakeCaseName);
  }
}

void DescriptorBuilder::ValidateNamingStyle(const EnumDescriptor* e) {
  CheckName(e->merged_features_, e->name(), "Enum name ", e->name(), IsValidTitleCaseName);
  for (int i = 0; i < e->value_count_; ++i) {
    const EnumValueDescriptor* value = e->values_ + i;
    CheckName(value->merged_features_, value->name(), "Enum value name ", value->name(),
              IsValidUpperSnakeCaseName);
  }
}

void DescriptorBuilder::ValidateFileFeatures(const FileDescriptor* file,
                                             const FileDescriptorProto& proto) {
  if (file->edition_ < EDITION_2023) return;
  if (file->merged_features_->field_presence() == FeatureSet::LEGACY_REQUIRED) {
    AddError(filename_, Collector::EDITIONS, "Required presence can't be specified by default.");
  }
  if (proto.options().java_string_check_utf8()) {
    AddError(filename_, Collector::EDITIONS,
             "File option java_string_check_utf8 is not allowed under editions. Use the "
             "(pb.java).utf8_validation feature to control this behavior.");
  }
}

void DescriptorBuilder::ValidateOptions(const FileDescriptor* file,
                                        const FileDescriptorProto& proto) {
  ValidateFileFeatures(file, proto);
  if (!IsLite(file)) {
    for (int i = 0; i < file->dependency_count_; ++i) {
      const FileDescriptor* dependency = file->dependencies_[i];
      if (dependency == nullptr || !IsLite(dependency)) continue;
      AddError(dependency->name(), Collector::IMPORT,
               "Files that do not use optimize_for = LITE_RUNTIME cannot import files which do "
               "use this option.  This file is not lite, but it imports " +
                   Quote(dependency->name()) + " which is.");
      break;
    }
  }
  if (file->edition_ == EDITION_PROTO3) ValidateProto3(file, proto);
  if (file->edition_ <= EDITION_2023 && file->option_dependency_count_ > 0) {
    AddError("option", Collector::IMPORT, "option imports are not supported before edition 2024.");
  }
  if (file->edition_ >= EDITION_2024) {
    // Both options became features in 2024; a file still setting them would be read wrongly.
    if (proto.options().has_java_multiple_files()) {
      AddError(filename_, Collector::OPTION_NAME,
               "The file option `java_multiple_files` is not supported in editions 2024 and above, "
               "which defaults to the feature value of `nest_in_file_class = NO` (equivalent to "
               "`java_multiple_files = true`).");
    }
    if (proto.options().has_go_api_flag()) {
      AddError(filename_, Collector::OPTION_NAME, GoApiFlagRefusal("file"));
    }
  }
  if (file->edition_ >= EDITION_2024 && file->weak_dependency_count_ > 0) {
    AddError("weak", Collector::IMPORT,
             "weak imports are not allowed under edition 2024 and beyond.");
  }
  for (int i = 0; i < file->message_type_count_; ++i) {
    ValidateOptions(file->message_types_ + i, proto.message_type(i));
  }
  for (int i = 0; i < file->extension_count_; ++i) {
    ValidateOptions(file->extensions_ + i, proto.extension(i));
  }
  for (int i = 0; i < file->enum_type_count_; ++i) {
    ValidateOptions(file->enum_types_ + i, proto.enum_type(i));
  }
  for (int i = 0; i < file->service_count_; ++i) {
    ValidateOptions(file->services_ + i, proto.service(i));
  }
}

void DescriptorBuilder::ValidateOptions(const ServiceDescriptor* service,
                                        const ServiceDescriptorProto&) {
  // A lite file carries no generic service stubs to call.
  if (IsLite(service->file()) && (service->file()->options().cc_generic_services() ||
                                  service->file()->options().java_generic_services())) {
    AddError(service->full_name(), Collector::NAME,
             "Files with optimize_for = LITE_RUNTIME cannot define services unless you set both "
             "options cc_generic_services and java_generic_services to false.");
  }
}

void DescriptorBuilder::ValidateProto3(const FileDescriptor* file,
                                       const FileDescriptorProto& proto) {
  if (file->weak_dependency_count_ > 0) {
    AddError("weak", Collector::IMPORT, "weak imports are not supported in proto3.");
  }
  for (int i = 0; i < file->extension_count_; ++i) {
    ValidateProto3Field(file->extensions_ + i, proto.extension(i));
  }
  for (int i = 0; i < file->message_type_count_; ++i) {
    ValidateProto3Message(file->message_types_ + i, proto.message_type(i));
  }
}

void DescriptorBuilder::ValidateProto3Message(const Descriptor* m, const DescriptorProto& proto) {
  for (int i = 0; i < m->nested_type_count_; ++i) {
    ValidateProto3Message(m->nested_types_ + i, proto.nested_type(i));
  }
  for (int i = 0; i < m->field_count_; ++i) ValidateProto3Field(m->fields_ + i, proto.field(i));
  for (int i = 0; i < m->extension_count_; ++i) {
    ValidateProto3Field(m->extensions_ + i, proto.extension(i));
  }
  if (m->extension_range_count_ > 0) {
    AddError(m->full_name(), Collector::NUMBER, "Extension ranges are not allowed in proto3.");
  }
  if (m->options().message_set_wire_format()) {
    AddError(m->full_name(), Collector::NAME, "MessageSet is not supported in proto3.");
  }
}

void DescriptorBuilder::ValidateProto3Field(const FieldDescriptor* f,
                                            const FieldDescriptorProto& proto) {
  if (f->is_extension_ && f->containing_type_ != nullptr &&
      !AllowedCustomOptionExtendees().contains(f->containing_type_->full_name())) {
    AddError(f->full_name(), Collector::EXTENDEE,
             "Extensions in proto3 are only allowed for defining options.");
  }
  if (f->is_required()) {
    AddError(f->full_name(), Collector::TYPE, "Required fields are not allowed in proto3.");
  }
  if (proto.has_default_value()) {
    AddError(f->full_name(), Collector::DEFAULT_VALUE,
             "Explicit default values are not allowed in proto3.");
  }
  if (f->type_ == FieldDescriptor::TYPE_ENUM && f->type_descriptor_.enum_type != nullptr &&
      f->type_descriptor_.enum_type->merged_features_->enum_type() == FeatureSet::CLOSED &&
      f->containing_type_ != nullptr) {
    AddError(f->full_name(), Collector::TYPE,
             "Enum type " + Quote(f->type_descriptor_.enum_type->full_name()) +
                 " is not an open enum, but is used in " + Quote(f->containing_type_->full_name()) +
                 " which is a proto3 message type.");
  }
  if (f->type_ == FieldDescriptor::TYPE_GROUP) {
    AddError(f->full_name(), Collector::TYPE, "Groups are not supported in proto3 syntax.");
  }
}

bool DescriptorBuilder::ValidateMapEntry(const FieldDescriptor* field) {
  const Descriptor* entry = field->type_descriptor_.message_type;
  if (entry->extension_count_ != 0 || !field->is_repeated_ || entry->extension_range_count_ != 0 ||
      entry->nested_type_count_ != 0 || entry->enum_type_count_ != 0 || entry->field_count_ != 2 ||
      entry->name() != internal::ToCamelCase(field->name(), false) + "Entry" ||
      entry->containing_type_ != field->containing_type_) {
    return false;
  }
  const FieldDescriptor* key = entry->fields_;
  const FieldDescriptor* value = entry->fields_ + 1;
  if (key->label_ != FieldDescriptor::LABEL_OPTIONAL || key->number_ != 1 || key->name() != "key" ||
      value->label_ != FieldDescriptor::LABEL_OPTIONAL || value->number_ != 2 ||
      value->name() != "value") {
    return false;
  }
  switch (key->type_) {
  case FieldDescriptor::TYPE_DOUBLE:
  case FieldDescriptor::TYPE_FLOAT:
  case FieldDescriptor::TYPE_GROUP:
  case FieldDescriptor::TYPE_MESSAGE:
  case FieldDescriptor::TYPE_BYTES:
    AddError(field->full_name(), Collector::TYPE,
             "Key in map fields cannot be float/double, bytes or message types.");
    break;
  case FieldDescriptor::TYPE_ENUM:
    AddError(field->full_name(), Collector::TYPE, "Key in map fields cannot be enum types.");
    break;
  default:
    break;
  }
  const EnumDescriptor* value_enum =
      value->type_ == FieldDescriptor::TYPE_ENUM ? value->type_descriptor_.enum_type : nullptr;
  if (value_enum != nullptr && value_enum->value_count_ > 0 &&
      value_enum->values_[0].number() != 0) {
    AddError(field->full_name(), Collector::TYPE,
             "Enum value in map must define 0 as the first value.");
  }
  return true;
}

void DescriptorBuilder::ValidateFieldFeatures(const FieldDescriptor* f,
                                              const FieldDescriptorProto& proto) {
  if (file_->edition_ < EDITION_2023) return;
  const std::string_view name = f->full_name();
  auto refuse = [&](const char* text) { AddError(name, Collector::NAME, text); };
  const FieldOptions& options = *f->options_;
  if (proto.label() == FieldDescriptorProto::LABEL_REQUIRED) {
    refuse("Required label is not allowed under editions.  Use the feature field_presence = "
           "LEGACY_REQUIRED to control this behavior.");
  }
  if (proto.type() == FieldDescriptorProto::TYPE_GROUP) {
    refuse("Group types are not allowed under editions.  Use the feature message_encoding = "
           "DELIMITED to control this behavior.");
  }
  if (options.has_packed()) {
    refuse("Field option packed is not allowed under editions.  Use the repeated_field_encoding "
           "feature to control this behavior.");
  }
  if (options.has_enforce_utf8()) {
    refuse("Field option enforce_utf8 is not allowed under editions.  Use the utf8 validation "
           "features to control this behavior.");
  }
  if (options.has_cc_open_enum()) {
    refuse("Field option cc_open_enum is not allowed under editions.  Use the enum_type feature "
           "to control this behavior.");
  }
  const bool message_typed =
      f->type_ == FieldDescriptor::TYPE_MESSAGE || f->type_ == FieldDescriptor::TYPE_GROUP;
  const FeatureSet& merged = *f->merged_features_;
  if (!f->is_repeated_ && !f->is_oneof_ && !f->is_extension_ && !message_typed &&
      merged.field_presence() == FeatureSet::IMPLICIT) {
    if (f->has_default_value_) refuse("Implicit presence fields can't specify defaults.");
    if (f->type_ == FieldDescriptor::TYPE_ENUM && f->type_descriptor_.enum_type != nullptr &&
        f->type_descriptor_.enum_type->merged_features_->enum_type() == FeatureSet::CLOSED) {
      refuse("Implicit presence enum fields must always be open.");
    }
  }
  if (f->is_extension_ && merged.field_presence() == FeatureSet::LEGACY_REQUIRED) {
    refuse("Extensions can't be required.");
  }
  if (f->containing_type_ != nullptr && f->containing_type_->options().map_entry()) return;
  const FeatureSet& own = *f->proto_features_;
  if (own.has_field_presence()) {
    if (f->is_oneof_) {
      refuse("Oneof fields can't specify field presence.");
    } else if (f->is_repeated_) {
      refuse("Repeated fields can't specify field presence.");
    } else if (f->is_extension_ && own.field_presence() != FeatureSet::LEGACY_REQUIRED) {
      refuse("Extensions can't specify field presence.");
    } else if (message_typed && own.field_presence() == FeatureSet::IMPLICIT) {
      refuse("Message fields can't specify implicit presence.");
    }
  }
  if (!f->is_repeated_ && own.has_repeated_field_encoding()) {
    refuse("Only repeated fields can specify repeated field encoding.");
  }
  if (f->type_ != FieldDescriptor::TYPE_STRING && own.has_utf8_validation()) {
    bool map_of_strings = false;
    if (f->is_map_ && f->type_descriptor_.message_type != nullptr) {
      const Descriptor* entry = f->type_descriptor_.message_type;
      for (int i = 0; i < entry->field_count_; ++i) {
        map_of_strings |= entry->fields_[i].type_ == FieldDescriptor::TYPE_STRING;
      }
    }
    if (!map_of_strings) refuse("Only string fields can specify utf8 validation.");
  }
  const bool packable = f->is_repeated_ && f->type_ != FieldDescriptor::TYPE_STRING &&
                        f->type_ != FieldDescriptor::TYPE_BYTES && !message_typed;
  if (!packable && own.repeated_field_encoding() == FeatureSet::PACKED) {
    refuse("Only repeated primitive fields can specify PACKED repeated field encoding.");
  }
  if (own.has_message_encoding() &&
      (!message_typed || (f->type_descriptor_.message_type != nullptr &&
                          f->type_descriptor_.message_type->options().map_entry()))) {
    refuse("Only message fields can specify message encoding.");
  }
}

void DescriptorBuilder::ValidateJSType(const FieldDescriptor* f, const FieldDescriptorProto&) {
  if (f->options().jstype() == FieldOptions::JS_NORMAL) return;
  switch (f->type_) {
  case FieldDescriptor::TYPE_INT64:
  case FieldDescriptor::TYPE_UINT64:
  case FieldDescriptor::TYPE_SINT64:
  case FieldDescriptor::TYPE_FIXED64:
  case FieldDescriptor::TYPE_SFIXED64:
    if (f->options().jstype() > FieldOptions::JS_NUMBER) {
      // A number outside the enum has no name; it is shown as the number.
      const std::string& value_name = FieldOptions_JSType_Name(f->options().jstype());
      AddError(f->full_name(), Collector::TYPE,
               "Illegal jstype for int64, uint64, sint64, fixed64 or sfixed64 field: " +
                   (value_name.empty() ? std::to_string(f->options().jstype()) : value_name));
    }
    break;
  default:
    AddError(f->full_name(), Collector::TYPE,
             "jstype is only allowed on int64, uint64, sint64, fixed64 or sfixed64 fields.");
  }
}

void DescriptorBuilder::ValidateOptions(const FieldDescriptor* f,
                                        const FieldDescriptorProto& proto) {
  ValidateFieldFeatures(f, proto);
  const std::string_view name = f->full_name();
  const FieldOptions& options = *f->options_;
  if (options.HasExtension(pb::internal_field_options) &&
      !IsAllowlisted(internal_options_file_list, file_->name())) {
    AddError(name, Collector::TYPE, "InternalFieldOptions not allowed in external files.");
  }
  if (file_->edition_ >= EDITION_2024 && f->legacy_proto_ctype_ != 3) {
    AddError(name, Collector::TYPE,
             "ctype option is not allowed under edition 2024 and beyond. Use the feature "
             "string_type = VIEW|CORD|STRING|... instead.");
  }
  if ((options.lazy() || options.unverified_lazy()) && f->type_ != FieldDescriptor::TYPE_MESSAGE) {
    AddError(name, Collector::TYPE, "[lazy = true] can only be specified for submessage fields.");
  }
  const bool packable = f->is_repeated_ && f->type_ != FieldDescriptor::TYPE_STRING &&
                        f->type_ != FieldDescriptor::TYPE_BYTES &&
                        f->type_ != FieldDescriptor::TYPE_GROUP &&
                        f->type_ != FieldDescriptor::TYPE_MESSAGE;
  if (options.packed() && !packable) {
    AddError(name, Collector::TYPE,
             "[packed = true] can only be specified for repeated primitive fields.");
  }
  const Descriptor* container = f->containing_type_;
  if (container != nullptr && &container->options() != &MessageOptions::default_instance() &&
      container->options().message_set_wire_format()) {
    if (!f->is_extension_) {
      AddError(name, Collector::NAME, "MessageSets cannot have fields, only extensions.");
    } else if (f->is_repeated_ || f->is_required() || f->type_ != FieldDescriptor::TYPE_MESSAGE) {
      AddError(name, Collector::TYPE, "Extensions of MessageSets must be optional messages.");
    }
  }
  if (IsLite(file_) && container != nullptr && !IsLite(container->file())) {
    AddError(name, Collector::EXTENDEE,
             "Extensions to non-lite types can only be declared in non-lite files.  Note that you "
             "cannot extend a non-lite type to contain a lite type, but the reverse is allowed.");
  }
  if (f->is_map_ && f->type_descriptor_.message_type != nullptr && !ValidateMapEntry(f)) {
    AddError(name, Collector::TYPE,
             "map_entry should not be set explicitly. Use map<KeyType, ValueType> instead.");
  }
  ValidateJSType(f, proto);
  if (f->is_extension_ && f->has_json_name_ && f->json_name() != internal::ToJsonName(f->name())) {
    AddError(name, Collector::OPTION_NAME, "option json_name is not allowed on extension fields.");
  }
  if (f->json_name().find('\0') != std::string_view::npos) {
    AddError(name, Collector::OPTION_NAME, "json_name cannot have embedded null characters.");
  }
  if (options.weak()) {
    if (file_->edition_ >= EDITION_2024) {
      AddError(name, Collector::TYPE, "[weak = true] is not allowed in edition 2024 and beyond.");
    }
    if (f->type_ != FieldDescriptor::TYPE_MESSAGE || f->label_ != FieldDescriptor::LABEL_OPTIONAL) {
      AddError(name, Collector::TYPE,
               "[weak = true] can only be specified for optional submessage fields.");
    }
    if (file_->weak_dependency_count_ == 0 && !pool_->allow_unknown_) {
      AddError(name, Collector::TYPE,
               "[weak = true] fields need to work with weak dependencies. See "
               "messages/README.md for details.");
    }
  }
  if (options.deprecated_raw_message() &&
      !(f->type_ == FieldDescriptor::TYPE_BYTES && f->cpp_string_type_ == 2)) {
    AddError(name, Collector::TYPE,
             "[deprecated_raw_message=true] can only be specified for bytes fields with CORD "
             "type.");
  }
  if (pool_->restrict_enforce_utf8_ && options.has_enforce_utf8() && !options.enforce_utf8()) {
    constexpr std::string_view kAdvice =
        " and the option is subject to removal. Please remove it if the string field only "
        "stores utf8 data, or change the field type to bytes if the field may contain non-utf8 "
        "data. See: messages/README.md";
    if (IsAllowlisted(enforce_utf8_white_list, file_->name())) {
      AddWarning(name, Collector::TYPE,
                 "[enforce_utf8=false] is deprecated" + std::string(kAdvice));
    } else {
      AddError(name, Collector::TYPE, "[enforce_utf8=false] is not allowed" + std::string(kAdvice));
    }
  }
  if (f->is_extension_) CheckDeclaredExtension(f, proto);
}

void DescriptorBuilder::DetectMapConflicts(const Descriptor* m) {
  KVTx_corex::flat_hash_map<std::string_view, const Descriptor*> nested;
  for (int i = 0; i < m->nested_type_count_; ++i) {
    const Descriptor* inner = m->nested_types_ + i;
    auto [it, inserted] = nested.try_emplace(inner->name(), inner);
    if (!inserted && (it->second->options().map_entry() || inner->options().map_entry())) {
      AddError(m->full_name(), Collector::NAME,
               "Expanded map entry type " + std::string(inner->name()) +
                   " conflicts with an existing nested message type.");
      break;
    }
    DetectMapConflicts(inner);
  }
  auto check = [&](std::string_view member, const char* what) {
    auto it = nested.find(member);
    if (it != nested.end() && it->second->options().map_entry()) {
      AddError(m->full_name(), Collector::NAME,
               "Expanded map entry type " + std::string(it->second->name()) +
                   " conflicts with an existing " + what + ".");
    }
  };
  for (int i = 0; i < m->field_count_; ++i) check(m->fields_[i].name(), "field");
  for (int i = 0; i < m->enum_type_count_; ++i) check(m->enum_types_[i].name(), "enum type");
  for (int i = 0; i < m->oneof_decl_count_; ++i) check(m->oneof_decls_[i].name(), "oneof type");
}

void DescriptorBuilder::ValidateOptions(const Descriptor* m, const DescriptorProto& proto) {
  for (int i = 0; i < m->field_count_; ++i) ValidateOptions(m->fields_ + i, proto.field(i));
  for (int i = 0; i < m->extension_count_; ++i) {
    ValidateOptions(m->extensions_ + i, proto.extension(i));
  }
  if (!m->options().deprecated_legacy_json_field_conflicts()) {
    CheckFieldJsonNameUniqueness(m, proto, false);
    CheckFieldJsonNameUniqueness(m, proto, true);
  }
  ValidateExtensionRangeOptions(proto, m);
  if (file_->edition_ >= EDITION_2024 && proto.options().has_go_api_flag()) {
    AddError(m->name(), Collector::OPTION_NAME, GoApiFlagRefusal("message"));
  }
  for (int i = 0; i < m->enum_type_count_; ++i)
    ValidateOptions(m->enum_types_ + i, proto.enum_type(i));
  for (int i = 0; i < m->nested_type_count_; ++i) {
    ValidateOptions(m->nested_types_ + i, proto.nested_type(i));
  }
}

void DescriptorBuilder::CheckFieldJsonNameUniqueness(const Descriptor* m,
                                                     const DescriptorProto& proto,
                                                     bool custom_pass) {
  struct JsonNameDetails {
    std::string_view field;
    std::string json_name;
    bool custom;
  };
  KVTx_corex::flat_hash_map<std::string, JsonNameDetails> seen;
  for (const FieldDescriptorProto& field : proto.field()) {
    const std::string default_name = internal::ToJsonName(field.name());
    const bool custom = custom_pass && field.has_json_name() && field.json_name() != default_name;
    const std::string name = custom ? field.json_name() : default_name;
    if (custom && !name.empty() && name.front() == '[' && name.back() == ']') {
      AddError(m->full_name(), Collector::NAME,
               "The custom JSON name of field " + Quote(field.name()) + " (" + Quote(name) +
                   ") is invalid: JSON names may not start with '[' and end with ']'.");
      continue;
    }
    auto [it, inserted] = seen.try_emplace(name, JsonNameDetails{field.name(), name, custom});
    if (inserted) continue;
    const JsonNameDetails& earlier = it->second;
    if (custom_pass && !custom && !earlier.custom) continue;
    auto kind = [](bool c) { return c ? "custom" : "default"; };
    const std::string text =
        std::string("The ") + kind(custom) + " JSON name of field " + Quote(field.name()) + " (" +
        Quote(name) + ") conflicts with the " + kind(earlier.custom) + " JSON name of field " +
        Quote(earlier.field) +
        (earlier.json_name != name ? " (" + Quote(earlier.json_name) + ")" : "") + ".";
    if (m->merged_features_->json_format() == FeatureSet::LEGACY_BEST_EFFORT &&
        (!custom || !earlier.custom)) {
      AddWarning(m->full_name(), Collector::NAME, text);
    } else {
      AddError(m->full_name(), Collector::NAME, text);
    }
  }
}

void DescriptorBuilder::CheckEnumValueUniqueness(const EnumDescriptor* e) {
  if (IsAllowlisted(enum_value_name_white_list, e->full_name()) ||
      enum_uniqueness_check_disabled.load(std::memory_order_relaxed)) {
    return;
  }
  std::string prefix;
  for (char c : e->name()) {
    if (c != '_') prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  KVTx_corex::flat_hash_map<std::string, const EnumValueDescriptor*> seen;
  for (int i = 0; i < e->value_count_; ++i) {
    const EnumValueDescriptor* value = e->values_ + i;
    const std::string& name = value->name();
    // Strip the enum's name from the front, underscores and case aside.
    std::string_view stripped = name;
    size_t at = 0;
    size_t matched = 0;
    while (at < name.size() && matched < prefix.size()) {
      if (name[at] == '_') {
        ++at;
        continue;
      }
      if (std::tolower(static_cast<unsigned char>(name[at])) != prefix[matched]) break;
      ++at;
      ++matched;
    }
    if (matched == prefix.size()) {
      while (at < name.size() && name[at] == '_') ++at;
      if (at < name.size()) stripped = std::string_view(name).substr(at);
    }
    std::string pascal;
    bool upper = true;
    for (char c : stripped) {
      if (c == '_') {
        upper = true;
        continue;
      }
      pascal += static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                        : std::tolower(static_cast<unsigned char>(c)));
      upper = false;
    }
    auto [it, inserted] = seen.try_emplace(pascal, value);
    if (inserted) continue;
    const EnumValueDescriptor* earlier = it->second;
    if (earlier->name() == name || earlier->number() == value->number()) continue;
    AddError(value->full_name(), Collector::NAME,
             "Enum name " + name + " has the same name as " + earlier->name() +
                 " if you ignore case and strip out the enum name prefix (if any). (If you are "
                 "using allow_alias, please assign the same number to each enum value name.)");
  }
}

void DescriptorBuilder::ValidateOptions(const EnumDescriptor* e, const EnumDescriptorProto& proto) {
  CheckEnumValueUniqueness(e);
  if (e->merged_features_->enum_type() != FeatureSet::CLOSED && e->value_count_ > 0 &&
      e->values_[0].number() != 0) {
    AddError(e->full_name(), Collector::NUMBER,
             "The first enum value must be zero for open enums.");
  }
  if (e->options().allow_alias()) return;
  KVTx_corex::flat_hash_map<int, const EnumValueDescriptor*> by_number;
  KVTx_corex::flat_hash_set<int64_t> used;
  for (int i = 0; i < e->value_count_; ++i) used.insert(e->values_[i].number());
  for (int i = 0; i < e->value_count_; ++i) {
    const EnumValueDescriptor* value = e->values_ + i;
    auto [it, inserted] = by_number.try_emplace(value->number(), value);
    if (inserted) continue;
    std::string text = Quote(value->full_name()) + " uses the same enum value as " +
                       Quote(it->second->full_name()) +
                       ". If this is intended, set 'option allow_alias = true;' to the enum "
                       "definition.";
    int64_t next = int64_t{value->number()} + 1;
    while (used.contains(next)) ++next;
    if (next < std::numeric_limits<int32_t>::max()) {
      text += " The next available enum value is " + std::to_string(next) + ".";
    }
    AddError(value->full_name(), Collector::NUMBER, text);
  }
}

void DescriptorPool::SetDisableEnumUniquenessCheck(bool disable) {
  enum_uniqueness_check_disabled.store(disable, std::memory_order_relaxed);
}

}  // namespace KVTx_proto2
