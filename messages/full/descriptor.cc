/*
 * Implements the reading side of descriptors: the names and scopes of symbols, lookups, types
 * linked on first use, and the way back to descriptor records. Children lie in arrays, so an index
 * is a pointer difference and a child a pointer sum, while lookups by name go through the tables
 * of the owning file. References left open by the build are resolved once through the pool, from
 * names stored behind a once flag, and only after the file is finished. The CopyTo methods walk
 * down the tree through the same accessors, so copying can trigger that linking.
 */
#include "messages/full/descriptor.h"

#include "corelib/strings/escaping.h"
#include "messages/arenastring.h"
#include "messages/check_failure.h"
#include "messages/cpp_features.schema.h"
#include "messages/full/descriptor_internal.h"

#include <charconv>
#include <iterator>
#include <optional>

namespace KVTx_proto2 {

// ---------------------------------------------------------------------------------------------
// Error collector

void DescriptorPool::ErrorCollector::RecordError(std::string_view filename,
                                                 std::string_view element_name,
                                                 const Message* descriptor, ErrorLocation location,
                                                 std::string_view message) {
  // Copies the views into strings and passes them to AddError, whose own default is fatal. A
  // collector therefore has to supply one of the two.
  AddError(std::string(filename), std::string(element_name), descriptor, location,
           std::string(message));
}

void DescriptorPool::ErrorCollector::RecordWarning(std::string_view filename,
                                                   std::string_view element_name,
                                                   const Message* descriptor,
                                                   ErrorLocation location,
                                                   std::string_view message) {
  AddWarning(std::string(filename), std::string(element_name), descriptor, location,
             std::string(message));
}

void DescriptorPool::ErrorCollector::AddError(const std::string&, const std::string&,
                                              const Message*, ErrorLocation, const std::string&) {
  internal::FatalLog(__FILE_NAME__, __LINE__, "AddError or RecordError must be implemented.");
}

// A warning that no collector handles is dropped, whereas an unhandled error is fatal.
void DescriptorPool::ErrorCollector::AddWarning(const std::string&, const std::string&,
                                                const Message*, ErrorLocation, const std::string&) {
}

std::string_view DescriptorPool::ErrorCollector::ErrorLocationName(ErrorLocation location) {
  static constexpr std::string_view kNames[] = {
      "NAME",        "NUMBER",      "TYPE",         "EXTENDEE", "DEFAULT_VALUE", "INPUT_TYPE",
      "OUTPUT_TYPE", "OPTION_NAME", "OPTION_VALUE", "IMPORT",   "EDITIONS",      "OTHER",
  };
  // The cast turns a negative location into a very large index, so the one comparison below covers
  // both ends. The names must stay in the order of the ErrorLocation values.
  const auto index = static_cast<unsigned>(location);
  return index < std::size(kNames) ? kNames[index] : "UNKNOWN";
}

// ---------------------------------------------------------------------------------------------
// Symbols and their keys

const uint8_t Symbol::kNullKind = NULL_SYMBOL;

// Handles the kinds listed here; for others, such as the null symbol or ENUM_VALUE_OTHER_PARENT,
// the check fails, so the kind must be known before calling.
std::string_view Symbol::full_name() const {
  switch (type()) {
  case MESSAGE:
    return descriptor()->full_name();
  case FIELD:
    return field_descriptor()->full_name();
  case ONEOF:
    return oneof_descriptor()->full_name();
  case ENUM:
    return enum_descriptor()->full_name();
  case ENUM_VALUE:
    return enum_value_descriptor()->full_name();
  case SERVICE:
    return service_descriptor()->full_name();
  case METHOD:
    return method_descriptor()->full_name();
  case FULL_PACKAGE:
    return package_file_descriptor()->package();
  // A subpackage is stored as a length within its file's package. For package a.b.c and prefix
  // length 3 the name is a.b.
  case SUB_PACKAGE: {
    const internal::SubpackageRecord* record = sub_package_file_descriptor();
    return std::string_view(record->file->package()).substr(0, record->prefix_length);
  }
  default:
    KVTX_PROTO_CHECK(false, "");
  }
}

// Gives the key under which a symbol is known inside its scope: the address of the parent and the
// short name. Messages and enums that are not nested have their file as parent. Packages have no
// such key and fail the check.
std::pair<const void*, std::string_view> Symbol::parent_name_key() const {
  const auto or_file = [](const Descriptor* parent, const FileDescriptor* file) -> const void* {
    return parent != nullptr ? static_cast<const void*>(parent) : file;
  };
  switch (type()) {
  case MESSAGE: {
    const Descriptor* d = descriptor();
    return {or_file(d->containing_type(), d->file()), d->name()};
  }
  case FIELD: {
    const FieldDescriptor* f = field_descriptor();
    return {FileDescriptorTables::FindParentForFieldsByMap(f), f->name()};
  }
  case ONEOF:
    return {oneof_descriptor()->containing_type(), oneof_descriptor()->name()};
  case ENUM: {
    const EnumDescriptor* e = enum_descriptor();
    return {or_file(e->containing_type(), e->file()), e->name()};
  }
  // An enum value belongs to the scope around its enum, and ENUM_VALUE_OTHER_PARENT gives the same
  // value a second key under the enum itself. For RED of an enum Color inside a message Paint the
  // two parents are Paint and Color.
  case ENUM_VALUE: {
    const EnumValueDescriptor* v = enum_value_descriptor();
    return {or_file(v->type()->containing_type(), v->type()->file()), v->name()};
  }
  case ENUM_VALUE_OTHER_PARENT:
    return {enum_value_descriptor()->type(), enum_value_descriptor()->name()};
  case SERVICE:
    return {service_descriptor()->file(), service_descriptor()->name()};
  case METHOD:
    return {method_descriptor()->service(), method_descriptor()->name()};
  default:
    KVTX_PROTO_CHECK(false, "");
  }
}

// Answers a symbol without a file, such as the null symbol, with nullptr instead of failing a
// check; IsVisibleFrom and GetVisibilityError test for that.
const FileDescriptor* Symbol::GetFile() const {
  switch (type()) {
  case MESSAGE:
    return descriptor()->file();
  case FIELD:
    return field_descriptor()->file();
  case ONEOF:
    return oneof_descriptor()->containing_type()->file();
  case ENUM:
    return enum_descriptor()->file();
  case ENUM_VALUE:
  case ENUM_VALUE_OTHER_PARENT:
    return enum_value_descriptor()->type()->file();
  case SERVICE:
    return service_descriptor()->file();
  case METHOD:
    return method_descriptor()->service()->file();
  case FULL_PACKAGE:
    return package_file_descriptor();
  case SUB_PACKAGE:
    return sub_package_file_descriptor()->file;
  default:
    return nullptr;
  }
}

namespace {

// The written keyword, the resolved file default and whether the type is nested.
struct VisibilityFacts {
  SymbolVisibility keyword;
  FeatureSet::VisibilityFeature::DefaultSymbolVisibility fallback;
  bool nested;
};

// Only messages and enums carry a visibility. Other symbols give nullopt, which IsVisibleFrom
// takes as visible from everywhere.
std::optional<VisibilityFacts> FactsOf(const Symbol& symbol) {
  if (const Descriptor* d = symbol.descriptor()) {
    return VisibilityFacts{d->visibility_keyword(),
                           d->merged_features().default_symbol_visibility(),
                           d->containing_type() != nullptr};
  }
  if (const EnumDescriptor* e = symbol.enum_descriptor()) {
    return VisibilityFacts{e->visibility_keyword(),
                           e->merged_features().default_symbol_visibility(),
                           e->containing_type() != nullptr};
  }
  return std::nullopt;
}

}  // namespace

// A written keyword wins over the file default. Without one, EXPORT_TOP_LEVEL makes a top-level
// message exported and a message nested in it local, LOCAL_ALL and STRICT make both local, and the
// remaining defaults export both.
SymbolVisibility Symbol::GetEffectiveVisibility() const {
  const std::optional<VisibilityFacts> facts = FactsOf(*this);
  if (!facts) return VISIBILITY_UNSET;
  if (facts->keyword != VISIBILITY_UNSET) return facts->keyword;
  switch (facts->fallback) {
  case FeatureSet::VisibilityFeature::LOCAL_ALL:
  case FeatureSet::VisibilityFeature::STRICT:
    return VISIBILITY_LOCAL;
  case FeatureSet::VisibilityFeature::EXPORT_TOP_LEVEL:
    return facts->nested ? VISIBILITY_LOCAL : VISIBILITY_EXPORT;
  default:
    return VISIBILITY_EXPORT;
  }
}

bool Symbol::IsVisibleFrom(const FileDescriptor* file) const {
  const FileDescriptor* own = GetFile();
  if (file == nullptr || own == nullptr) return false;
  // Placeholders pass before the visibility is looked at, because they only stand for a type whose
  // real declaration is not at hand.
  if (const Descriptor* d = descriptor(); d != nullptr && d->is_placeholder()) return true;
  if (const EnumDescriptor* e = enum_descriptor(); e != nullptr && e->is_placeholder()) {
    return true;
  }
  // A symbol can be used throughout its own file, even when it is marked local.
  if (!FactsOf(*this) || own == file) return true;
  return GetEffectiveVisibility() == VISIBILITY_EXPORT;
}

std::string Symbol::GetVisibilityError(const FileDescriptor* file, std::string_view usage) const {
  const FileDescriptor* own = GetFile();
  const std::string own_name = own != nullptr ? own->name() : "unknown_file";
  const std::optional<VisibilityFacts> facts = FactsOf(*this);
  if (!facts) {
    return "Attempt to get a visibility error for a non-message/enum symbol " +
           std::string(full_name()) + "\", defined in \"" + own_name;
  }
  // The second reason blames the file default, which is right only when no keyword was written.
  // Call this after IsVisibleFrom has refused the symbol for a given file; the file must not be
  // null, as its name goes into the text.
  const std::string reason =
      facts->keyword == VISIBILITY_LOCAL
          ? std::string("It is explicitly marked 'local'")
          : "It defaulted to local from file-level 'option features.default_symbol_visibility = " +
                FeatureSet_VisibilityFeature_DefaultSymbolVisibility_Name(facts->fallback) + "';";
  return "Symbol \"" + std::string(full_name()) + "\", defined in \"" + own_name + "\" " +
         std::string(usage) + " is not visible from \"" + file->name() + "\". " + reason +
         " and cannot be accessed outside its own file";
}

// Extensions are turned away explicitly: the containing type of an extension is the message it
// extends, so by parent and name alone it could pass for a field of that message.
bool SymbolByParentEq::operator()(Symbol a, ParentNameFieldQuery q) const {
  const FieldDescriptor* field = a.field_descriptor();
  return field != nullptr && !field->is_extension() && field->containing_type() == q.parent &&
         field->name() == q.name;
}

namespace {
// Maps upper case to lower case and '.' to '_', so Foo.Bar and foo_bar count as the same name.
// Only ASCII letters are touched, and no locale takes part.
char FoldForCaseInsensitive(char c) {
  if (c == '.') return '_';
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

size_t CaseInsensitiveHash::operator()(std::string_view name) const {
  uint64_t h = 0;
  // Hashes the folded characters, because names that compare equal must also hash alike. A change
  // of the folding has to reach the comparison below as well, which sharing one function ensures.
  // Overflow wraps, as the arithmetic is unsigned.
  for (char c : name) h = h * 5 + static_cast<unsigned char>(FoldForCaseInsensitive(c));
  return static_cast<size_t>(h);
}

bool CaseInsensitiveComparison::operator()(std::string_view a, std::string_view b) const {
  // Folding replaces one character with one character, so names of different lengths can never be
  // equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldForCaseInsensitive(a[i]) != FoldForCaseInsensitive(b[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Type tables

const char* const FieldDescriptor::kTypeToName[MAX_TYPE + 1] = {
    "ERROR",   "double",   "float",    "int64",  "uint64",  "int32", "fixed64",
    "fixed32", "bool",     "string",   "group",  "message", "bytes", "uint32",
    "enum",    "sfixed32", "sfixed64", "sint32", "sint64",
};

// Indexed by Type, with a filler in slot 0 because real types start at 1. Groups share
// CPPTYPE_MESSAGE with messages, and bytes share CPPTYPE_STRING with strings, so code that must
// tell them apart has to look at type().
const FieldDescriptor::CppType FieldDescriptor::kTypeToCppTypeMap[MAX_TYPE + 1] = {
    static_cast<CppType>(0), CPPTYPE_DOUBLE,  CPPTYPE_FLOAT,  CPPTYPE_INT64,  CPPTYPE_UINT64,
    CPPTYPE_INT32,           CPPTYPE_UINT64,  CPPTYPE_UINT32, CPPTYPE_BOOL,   CPPTYPE_STRING,
    CPPTYPE_MESSAGE,         CPPTYPE_MESSAGE, CPPTYPE_STRING, CPPTYPE_UINT32, CPPTYPE_ENUM,
    CPPTYPE_INT32,           CPPTYPE_INT64,   CPPTYPE_INT32,  CPPTYPE_INT64,
};

const char* const FieldDescriptor::kCppTypeToName[MAX_CPPTYPE + 1] = {
    "ERROR", "int32", "int64", "uint32", "uint64",  "double",
    "float", "bool",  "enum",  "string", "message",
};

const char* const FieldDescriptor::kLabelToName[MAX_LABEL + 1] = {"ERROR", "optional", "required",
                                                                  "repeated"};

// ---------------------------------------------------------------------------------------------
// Positions and children

int Descriptor::index() const {
  // The position is the distance from the start of the array that holds the descriptor: the
  // containing message's for a nested type, the file's otherwise. This works only for the
  // descriptor in its array, so a copy of one would give nonsense; the index methods below rest on
  // the same rule.
  return static_cast<int>(containing_type_ != nullptr ? this - containing_type_->nested_types_
                                                      : this - file_->message_types_);
}
int Descriptor::ExtensionRange::index() const {
  return static_cast<int>(this - containing_type_->extension_ranges_);
}
int FieldDescriptor::index() const {
  // An ordinary field is counted within its message. An extension is counted where it is declared,
  // in the scope message or in the file, because its containing type is the message it extends and
  // does not hold it.
  if (!is_extension_) return static_cast<int>(this - containing_type_->fields_);
  if (scope_.extension_scope != nullptr) {
    return static_cast<int>(this - scope_.extension_scope->extensions_);
  }
  return static_cast<int>(this - file_->extensions_);
}
int OneofDescriptor::index() const {
  return static_cast<int>(this - containing_type_->oneof_decls_);
}
int EnumDescriptor::index() const {
  return static_cast<int>(containing_type_ != nullptr ? this - containing_type_->enum_types_
                                                      : this - file_->enum_types_);
}
int EnumValueDescriptor::index() const {
  return static_cast<int>(this - type_->values_);
}
int ServiceDescriptor::index() const {
  return static_cast<int>(this - file_->services_);
}
int MethodDescriptor::index() const {
  return static_cast<int>(this - service_->methods_);
}

// The index is used as it comes, here and in the accessors below, so callers must keep it between
// 0 and one less than the matching count.
const FieldDescriptor* Descriptor::field(int index) const {
  return fields_ + index;
}
const OneofDescriptor* Descriptor::oneof_decl(int index) const {
  return oneof_decls_ + index;
}
const EnumDescriptor* Descriptor::enum_type(int index) const {
  return enum_types_ + index;
}
const FieldDescriptor* Descriptor::extension(int index) const {
  return extensions_ + index;
}
const FieldDescriptor* OneofDescriptor::field(int index) const {
  return fields_ + index;
}
const EnumValueDescriptor* EnumDescriptor::value(int index) const {
  return values_ + index;
}
const MethodDescriptor* ServiceDescriptor::method(int index) const {
  return methods_ + index;
}

// A map entry holds its key as the first field and its value as the second, so the two are told
// apart by position. Messages that are not map entries give nullptr.
const FieldDescriptor* Descriptor::map_key() const {
  return options_->map_entry() ? field(0) : nullptr;
}
const FieldDescriptor* Descriptor::map_value() const {
  return options_->map_entry() ? field(1) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Scoped finders

const FieldDescriptor* Descriptor::FindFieldByNumber(int number) const {
  const FieldDescriptor* field = file_->tables_->FindFieldByNumber(this, number);
  // A number that belongs to an extension gives nullptr, so what is returned is one of the
  // message's own fields.
  return field != nullptr && !field->is_extension() ? field : nullptr;
}
const FieldDescriptor* Descriptor::FindFieldByName(std::string_view name) const {
  return file_->tables_->FindFieldByName(this, name);
}
// The same table lookup serves fields and extensions: this method drops the extensions, and
// FindExtensionByLowercaseName keeps nothing else. The camelcase pair divides its results in the
// same way.
const FieldDescriptor* Descriptor::FindFieldByLowercaseName(std::string_view name) const {
  const FieldDescriptor* f = file_->tables_->FindFieldByLowercaseName(file_, this, name);
  return f != nullptr && !f->is_extension() ? f : nullptr;
}
const FieldDescriptor* Descriptor::FindFieldByCamelcaseName(std::string_view name) const {
  const FieldDescriptor* f = file_->tables_->FindFieldByCamelcaseName(file_, this, name);
  return f != nullptr && !f->is_extension() ? f : nullptr;
}
const OneofDescriptor* Descriptor::FindOneofByName(std::string_view name) const {
  // The lookup answers with whatever kind of symbol bears the name, and the accessor gives nullptr
  // for a kind other than its own. A name taken by a field is thus not reported as a oneof; the
  // finders below work alike.
  return file_->tables_->FindNestedSymbol(this, name).oneof_descriptor();
}
const Descriptor* Descriptor::FindNestedTypeByName(std::string_view name) const {
  return file_->tables_->FindNestedSymbol(this, name).descriptor();
}
const EnumDescriptor* Descriptor::FindEnumTypeByName(std::string_view name) const {
  return file_->tables_->FindNestedSymbol(this, name).enum_descriptor();
}
const EnumValueDescriptor* Descriptor::FindEnumValueByName(std::string_view name) const {
  return file_->tables_->FindNestedSymbol(this, name).enum_value_descriptor();
}

namespace {
const FieldDescriptor* OnlyExtension(const FieldDescriptor* field) {
  return field != nullptr && field->is_extension() ? field : nullptr;
}
}  // namespace

const FieldDescriptor* Descriptor::FindExtensionByName(std::string_view name) const {
  return OnlyExtension(file_->tables_->FindNestedSymbol(this, name).field_descriptor());
}
const FieldDescriptor* Descriptor::FindExtensionByLowercaseName(std::string_view name) const {
  return OnlyExtension(file_->tables_->FindFieldByLowercaseName(file_, this, name));
}
const FieldDescriptor* Descriptor::FindExtensionByCamelcaseName(std::string_view name) const {
  return OnlyExtension(file_->tables_->FindFieldByCamelcaseName(file_, this, name));
}

const Descriptor::ExtensionRange* Descriptor::FindExtensionRangeContainingNumber(int number) const {
  // A stand-in for the bridge's message set takes every number.
  if (is_placeholder_ && full_name() == "proto2.bridge.MessageSet") {
    return extension_range_count_ > 0 ? extension_ranges_ : nullptr;
  }
  for (int i = 0; i < extension_range_count_; ++i) {
    const ExtensionRange& range = extension_ranges_[i];
    // The end is exclusive: a range from 100 to 200 holds 199 but not 200.
    if (range.start_ <= number && number < range.end_) return &range;
  }
  return nullptr;
}

const Descriptor::ReservedRange* Descriptor::FindReservedRangeContainingNumber(int number) const {
  for (int i = 0; i < reserved_range_count_; ++i) {
    if (reserved_ranges_[i].start <= number && number < reserved_ranges_[i].end) {
      return reserved_ranges_ + i;
    }
  }
  return nullptr;
}

const EnumDescriptor::ReservedRange*
EnumDescriptor::FindReservedRangeContainingNumber(int number) const {
  for (int i = 0; i < reserved_range_count_; ++i) {
    // The end of an enum's reserved range is inclusive, unlike a message's. A range from 5 to 7
    // holds 7 here, while Descriptor would need 5 to 8 for the same numbers.
    if (reserved_ranges_[i].start <= number && number <= reserved_ranges_[i].end) {
      return reserved_ranges_ + i;
    }
  }
  return nullptr;
}

// Searches with the enum itself as the parent, whereas Descriptor::FindEnumValueByName searches
// the message around the enum.
const EnumValueDescriptor* EnumDescriptor::FindValueByName(std::string_view name) const {
  return file_->tables_->FindNestedSymbol(this, name).enum_value_descriptor();
}
const EnumValueDescriptor* EnumDescriptor::FindValueByNumber(int number) const {
  return file_->tables_->FindEnumValueByNumber(this, number);
}
const EnumValueDescriptor* EnumDescriptor::FindValueByNumberCreatingIfUnknown(int number) const {
  return file_->tables_->FindEnumValueByNumberCreatingIfUnknown(this, number);
}

const MethodDescriptor* ServiceDescriptor::FindMethodByName(std::string_view name) const {
  return file_->tables_->FindNestedSymbol(this, name).method_descriptor();
}

const Descriptor* FileDescriptor::FindMessageTypeByName(std::string_view name) const {
  return tables_->FindNestedSymbol(this, name).descriptor();
}
const EnumDescriptor* FileDescriptor::FindEnumTypeByName(std::string_view name) const {
  return tables_->FindNestedSymbol(this, name).enum_descriptor();
}
const EnumValueDescriptor* FileDescriptor::FindEnumValueByName(std::string_view name) const {
  return tables_->FindNestedSymbol(this, name).enum_value_descriptor();
}
const ServiceDescriptor* FileDescriptor::FindServiceByName(std::string_view name) const {
  return tables_->FindNestedSymbol(this, name).service_descriptor();
}
const FieldDescriptor* FileDescriptor::FindExtensionByName(std::string_view name) const {
  return OnlyExtension(tables_->FindNestedSymbol(this, name).field_descriptor());
}
const FieldDescriptor* FileDescriptor::FindExtensionByLowercaseName(std::string_view name) const {
  // The file is passed twice, as the file and as the scope to search. Descriptor passes itself as
  // the scope, which keeps nested extensions apart from top-level ones.
  return OnlyExtension(tables_->FindFieldByLowercaseName(this, this, name));
}
const FieldDescriptor* FileDescriptor::FindExtensionByCamelcaseName(std::string_view name) const {
  return OnlyExtension(tables_->FindFieldByCamelcaseName(this, this, name));
}

// ---------------------------------------------------------------------------------------------
// Fields: types resolved on first use, defaults, printable names

bool FieldDescriptor::is_required() const {
  // Read from the resolved features and not from the label, which makes it the test to use for
  // files with editions as well.
  return merged_features_->field_presence() == FeatureSet::LEGACY_REQUIRED;
}

const Descriptor* FieldDescriptor::extension_scope() const {
  KVTX_PROTO_CHECK(is_extension_, "");
  return scope_.extension_scope;
}

// Scalars return before the once flag is touched. A null flag means that there is nothing left to
// link; otherwise the first caller links the type and concurrent callers wait for it. The result
// can still be null for a message field whose type name was not found, so callers such as CopyTo
// test it.
const Descriptor* FieldDescriptor::message_type() const {
  if (type_ != TYPE_MESSAGE && type_ != TYPE_GROUP) return nullptr;
  if (type_once_ != nullptr) KVTx_corex::call_once(*type_once_, [this] { TypeOnceInit(); });
  return type_descriptor_.message_type;
}

const EnumDescriptor* FieldDescriptor::enum_type() const {
  if (type_ != TYPE_ENUM) return nullptr;
  if (type_once_ != nullptr) KVTx_corex::call_once(*type_once_, [this] { TypeOnceInit(); });
  return type_descriptor_.enum_type;
}

const EnumValueDescriptor* FieldDescriptor::default_value_enum() const {
  // An enum default is linked in the same step as its type, so the flag must be honoured here too;
  // reading the value first could miss a default that is not linked yet.
  if (type_once_ != nullptr) KVTx_corex::call_once(*type_once_, [this] { TypeOnceInit(); });
  return default_value_.enum_value;
}

bool FieldDescriptor::is_map_message_type() const {
  const Descriptor* type = message_type();
  return type != nullptr && type->options().map_entry();
}

// Links the field to its type by name, and runs at most once through the flag. Two strings lie
// directly behind the flag, each ended by a NUL: the type name, then the name of the enum default,
// perhaps empty. With pb.Color and RED the second starts 8 + 1 = 9 bytes after the first. The file
// must be finished, as the check demands.
void FieldDescriptor::TypeOnceInit() const {
  KVTX_PROTO_CHECK(file()->finished_building_ == true, "");
  const char* type_name = reinterpret_cast<const char*>(type_once_ + 1);
  const std::string_view lazy_type_name(type_name);
  const std::string_view default_name(type_name + lazy_type_name.size() + 1);
  const Symbol result = file_->pool_->CrossLinkOnDemandHelper(lazy_type_name, type_ == TYPE_ENUM);
  if (result.type() == Symbol::MESSAGE) {
    KVTX_PROTO_CHECK(type_ == FieldDescriptor::TYPE_MESSAGE || type_ == FieldDescriptor::TYPE_GROUP,
                     "");
    type_descriptor_.message_type = result.descriptor();
    return;
  }
  // When the name leads to neither a message nor an enum, the method returns without setting a
  // type or a default.
  if (result.type() != Symbol::ENUM) return;
  KVTX_PROTO_CHECK(type_ == FieldDescriptor::TYPE_ENUM, "");
  const EnumDescriptor* enum_type = result.enum_descriptor();
  type_descriptor_.enum_type = enum_type;
  const EnumValueDescriptor* value = nullptr;
  if (!default_name.empty()) {
    // Values are siblings of their enum.
    const std::string_view enum_name = enum_type->full_name();
    // For the enum pkg.Color and the default RED the name sought is pkg.RED. An enum without a dot
    // in its name has values without a prefix.
    const size_t dot = enum_name.rfind('.');
    std::string value_name = dot == std::string_view::npos ? std::string(default_name)
                                                           : std::string(enum_name.substr(0, dot)) +
                                                                 "." + std::string(default_name);
    value = file_->pool_->CrossLinkOnDemandHelper(value_name, true).enum_value_descriptor();
  }
  // Reached when no default was named and also when the named one was not found. Both take the
  // enum's first value, so the enum must have one.
  if (value == nullptr) {
    KVTX_PROTO_CHECK(enum_type->value_count(), "");
    value = enum_type->value(0);
  }
  default_value_.enum_value = value;
}

namespace {
template <typename T>
std::string ShortestText(T value) {
  // Without a precision, to_chars writes the shortest text that reads back as the same value, so a
  // float 0.1 gives 0.1. That fits well within 64 bytes for a float or a double, so the end
  // pointer can be used directly.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}
}  // namespace

std::string FieldDescriptor::DefaultValueAsString(bool quote_string_type) const {
  KVTX_PROTO_CHECK(has_default_value(), "No default value");
  switch (cpp_type()) {
  case CPPTYPE_INT32:
    return std::to_string(default_value_int32());
  case CPPTYPE_INT64:
    return std::to_string(default_value_int64());
  case CPPTYPE_UINT32:
    return std::to_string(default_value_uint32());
  case CPPTYPE_UINT64:
    return std::to_string(default_value_uint64());
  case CPPTYPE_FLOAT:
    return ShortestText(default_value_float());
  case CPPTYPE_DOUBLE:
    return ShortestText(default_value_double());
  case CPPTYPE_BOOL:
    return default_value_bool() ? "true" : "false";
  case CPPTYPE_STRING:
    // Quoting escapes strings and bytes alike. Without quotes bytes are still escaped, as they may
    // hold values that are not text, while a string comes back as it is. CopyTo asks for the
    // unquoted form.
    if (quote_string_type) return "\"" + KVTx_corex::CEscape(default_value_string()) + "\"";
    if (type() == TYPE_BYTES) return KVTx_corex::CEscape(default_value_string());
    return default_value_string();
  case CPPTYPE_ENUM:
    return std::string(default_value_enum()->name());
  default:
    break;
  }
  internal::FatalLog(__FILE_NAME__, __LINE__,
                     "Can't get here: failed to get default value as string");
}

std::string_view FieldDescriptor::PrintableNameForExtension() const {
  // A message set extension declared inside the very message it carries is known by that message's
  // name: for an extension Note.ext of type Note, declared in Note, the result is Note. Other
  // extensions and ordinary fields give their own full name. The is_extension() test has to stay
  // first, since extension_scope() fails its check on an ordinary field.
  const bool is_message_set_extension = is_extension() &&
                                        containing_type()->options().message_set_wire_format() &&
                                        type() == TYPE_MESSAGE && !is_repeated() &&
                                        !is_required() && extension_scope() == message_type();
  return is_message_set_extension ? message_type()->full_name() : full_name();
}

// ---------------------------------------------------------------------------------------------
// Files and methods resolved on first use

const FileDescriptor* FileDescriptor::dependency(int index) const {
  if (dependencies_once_ != nullptr) {
    KVTx_corex::call_once(*dependencies_once_, [this] { DependenciesOnceInit(); });
  }
  return dependencies_[index];
}

// Fills the dependency array from names stored one after another behind the once flag, each ended
// by a NUL. An empty name leaves its entry as it is.
void FileDescriptor::DependenciesOnceInit() const {
  KVTX_PROTO_CHECK(finished_building_ == true, "");
  const char* name = reinterpret_cast<const char*>(dependencies_once_ + 1);
  for (int i = 0; i < dependency_count_; ++i) {
    const std::string_view dependency_name(name);
    // Steps to the next name before an empty one is skipped; otherwise the names would fall out of
    // step with the index.
    name += dependency_name.size() + 1;
    if (dependency_name.empty()) continue;
    dependencies_[i] = pool_->FindFileByName(dependency_name);
    if (dependencies_[i] == nullptr) {
      // A file that cannot be found gets a placeholder in its slot, so that dependency() has
      // something to return. The pool's mutex, where it has one, is held for making the
      // placeholder and not for the search above.
      KVTx_corex::MutexLockMaybe lock(pool_->mutex_.get());
      dependencies_[i] = pool_->NewPlaceholderFile(dependency_name);
    }
  }
}

// Links a method's input or output type on first use, by the single name stored behind the flag.
// The service is passed in because the way to the file and its pool leads through it. Without a
// flag there is nothing to link.
void internal::LazyDescriptor::Once(const ServiceDescriptor* service) {
  if (once_ == nullptr) return;
  KVTx_corex::call_once(*once_, [this, service] {
    const FileDescriptor* file = service->file();
    KVTX_PROTO_CHECK(file->finished_building_, "");
    const char* lazy_name = reinterpret_cast<const char*>(once_ + 1);
    descriptor_ = file->pool_->CrossLinkOnDemandHelper(lazy_name, false).descriptor();
  });
}

const Descriptor* MethodDescriptor::input_type() const {
  return input_type_.Get(service_);
}
const Descriptor* MethodDescriptor::output_type() const {
  return output_type_.Get(service_);
}

// ---------------------------------------------------------------------------------------------
// Back to records

namespace {

template <typename Options>
void CopyOptionsAndFeatures(const Options* options, const FeatureSet* proto_features, auto* proto) {
  // The shared default instance, recognised by its address, stands for options that were not
  // written, so no empty options appear in the record. The options go first because CopyFrom
  // replaces the whole message and would wipe out features set before it.
  if (options != &Options::default_instance()) proto->mutable_options()->CopyFrom(*options);
  if (proto_features != &FeatureSet::default_instance()) {
    proto->mutable_options()->mutable_features()->CopyFrom(*proto_features);
  }
}

}  // namespace

void FileDescriptor::CopyHeadingTo(FileDescriptorProto* proto) const {
  proto->set_name(name());
  if (!package().empty()) proto->set_package(package());
  // A file older than proto3 gets no syntax entry, which readers of the record take as proto2.
  // Above proto3 the word editions and the edition itself are both written, since neither says
  // enough alone.
  if (edition_ == EDITION_PROTO3) {
    proto->set_syntax("proto3");
  } else if (edition_ > EDITION_PROTO3) {
    proto->set_syntax("editions");
    proto->set_edition(edition());
  }
  CopyOptionsAndFeatures(options_, proto_features_, proto);
}

// Adds to the record's lists without clearing them, so it expects an empty record. JSON names that
// were derived and the source code info are not written here; CopyJsonNameTo and
// CopySourceCodeInfoTo add them.
void FileDescriptor::CopyTo(FileDescriptorProto* proto) const {
  CopyHeadingTo(proto);
  for (int i = 0; i < dependency_count(); ++i) proto->add_dependency(dependency(i)->name());
  // These numbers are positions in the dependency list, so they stay right only because the loop
  // above writes the dependencies in their own order.
  for (int i = 0; i < public_dependency_count(); ++i) {
    proto->add_public_dependency(public_dependencies_[i]);
  }
  for (int i = 0; i < weak_dependency_count(); ++i) {
    proto->add_weak_dependency(weak_dependencies_[i]);
  }
  for (int i = 0; i < option_dependency_count(); ++i) {
    proto->add_option_dependency(option_dependencies_[i]);
  }
  for (int i = 0; i < message_type_count(); ++i) message_type(i)->CopyTo(proto->add_message_type());
  for (int i = 0; i < enum_type_count(); ++i) enum_type(i)->CopyTo(proto->add_enum_type());
  for (int i = 0; i < service_count(); ++i) service(i)->CopyTo(proto->add_service());
  for (int i = 0; i < extension_count(); ++i) extension(i)->CopyTo(proto->add_extension());
}

// Meant for a record that CopyTo has filled from the same file. Children are paired by position,
// and when the counts differ the method returns without changing anything at this level.
void FileDescriptor::CopyJsonNameTo(FileDescriptorProto* proto) const {
  if (proto->message_type_size() != message_type_count() ||
      proto->extension_size() != extension_count()) {
    return;
  }
  for (int i = 0; i < message_type_count(); ++i) {
    message_type(i)->CopyJsonNameTo(proto->mutable_message_type(i));
  }
  for (int i = 0; i < extension_count(); ++i) {
    extension(i)->CopyJsonNameTo(proto->mutable_extension(i));
  }
}

void FileDescriptor::CopySourceCodeInfoTo(FileDescriptorProto* proto) const {
  if (source_code_info_ != nullptr && source_code_info_ != &SourceCodeInfo::default_instance()) {
    proto->mutable_source_code_info()->CopyFrom(*source_code_info_);
  }
}

void Descriptor::CopyHeadingTo(DescriptorProto* proto) const {
  proto->set_name(name());
  for (int i = 0; i < reserved_range_count(); ++i) {
    DescriptorProto_ReservedRange* range = proto->add_reserved_range();
    range->set_start(reserved_range(i)->start);
    range->set_end(reserved_range(i)->end);
  }
  for (int i = 0; i < reserved_name_count(); ++i) proto->add_reserved_name(reserved_name(i));
  if (options_ != &MessageOptions::default_instance()) {
    proto->mutable_options()->CopyFrom(*options_);
  }
  if (visibility_ != 0) proto->set_visibility(visibility_keyword());
  // Comes after the options have been copied, because that copy replaces the whole message and
  // would take the features with it.
  if (proto_features_ != &FeatureSet::default_instance()) {
    proto->mutable_options()->mutable_features()->CopyFrom(*proto_features_);
  }
}

void Descriptor::CopyTo(DescriptorProto* proto) const {
  CopyHeadingTo(proto);
  for (int i = 0; i < field_count(); ++i) field(i)->CopyTo(proto->add_field());
  for (int i = 0; i < oneof_decl_count(); ++i) oneof_decl(i)->CopyTo(proto->add_oneof_decl());
  for (int i = 0; i < nested_type_count(); ++i) nested_type(i)->CopyTo(proto->add_nested_type());
  for (int i = 0; i < enum_type_count(); ++i) enum_type(i)->CopyTo(proto->add_enum_type());
  for (int i = 0; i < extension_range_count(); ++i) {
    extension_range(i)->CopyTo(proto->add_extension_range());
  }
  for (int i = 0; i < extension_count(); ++i) extension(i)->CopyTo(proto->add_extension());
}

void Descriptor::CopyJsonNameTo(DescriptorProto* proto) const {
  if (proto->field_size() != field_count() || proto->nested_type_size() != nested_type_count() ||
      proto->extension_size() != extension_count()) {
    return;
  }
  for (int i = 0; i < field_count(); ++i) field(i)->CopyJsonNameTo(proto->mutable_field(i));
  for (int i = 0; i < nested_type_count(); ++i) {
    nested_type(i)->CopyJsonNameTo(proto->mutable_nested_type(i));
  }
  for (int i = 0; i < extension_count(); ++i) {
    extension(i)->CopyJsonNameTo(proto->mutable_extension(i));
  }
}

void Descriptor::ExtensionRange::CopyTo(DescriptorProto_ExtensionRange* proto) const {
  proto->set_start(start_);
  proto->set_end(end_);
  CopyOptionsAndFeatures(options_, proto_features_, proto);
}

namespace {
// Type references carry a leading dot unless the source named them unqualified.
template <typename T>
std::string DottedName(const T* type) {
  // A type a.Thing becomes .a.Thing, which marks the name as complete, so a reader does not search
  // the enclosing scopes. A placeholder that was named without the dot keeps its form, because its
  // true scope was never settled.
  if (type->is_unqualified_placeholder()) return std::string(type->full_name());
  return "." + std::string(type->full_name());
}
}  // namespace

void FieldDescriptor::CopyTo(FieldDescriptorProto* proto) const {
  proto->set_name(name());
  proto->set_number(number());
  // Writes only a JSON name that was given in the source; CopyJsonNameTo writes the name in any
  // case.
  if (has_json_name_) proto->set_json_name(json_name());
  if (proto3_optional_) proto->set_proto3_optional(true);
  // In editions a required field and a group are expressed through features. The record therefore
  // says LABEL_OPTIONAL and TYPE_MESSAGE, while label and type are written as they are for proto2
  // and proto3.
  const bool editions = file_->edition_ > EDITION_PROTO3;
  if (editions && is_required()) {
    proto->set_label(FieldDescriptorProto::LABEL_OPTIONAL);
  } else {
    proto->set_label(static_cast<FieldDescriptorProto_Label>(label()));
  }
  if (editions && type() == TYPE_GROUP) {
    proto->set_type(FieldDescriptorProto::TYPE_MESSAGE);
  } else {
    proto->set_type(static_cast<FieldDescriptorProto_Type>(type()));
  }
  if (is_extension()) proto->set_extendee(DottedName(containing_type()));
  // A type that was never found is left out rather than followed.
  if (cpp_type() == CPPTYPE_ENUM && enum_type() != nullptr) {
    proto->set_type_name(DottedName(enum_type()));
  } else if (cpp_type() == CPPTYPE_MESSAGE && message_type() != nullptr) {
    const Descriptor* type = message_type();
    // A stand-in type may have been an enum.
    if (type->is_placeholder()) proto->clear_type();
    proto->set_type_name(DottedName(type));
  }
  if (has_default_value()) proto->set_default_value(DefaultValueAsString(false));
  if (containing_oneof() != nullptr && !is_extension()) {
    // The oneof is named by its position, which fits because Descriptor::CopyTo writes the oneofs
    // in their own order.
    proto->set_oneof_index(containing_oneof()->index());
  }
  // The options go first, as CopyFrom replaces all that is there. The ctype and the features are
  // held apart from options_ and are put on top afterwards.
  if (options_ != &FieldOptions::default_instance()) proto->mutable_options()->CopyFrom(*options_);
  if (has_legacy_proto_ctype()) {
    proto->mutable_options()->set_ctype(static_cast<FieldOptions_CType>(legacy_proto_ctype_));
  }
  if (proto_features_ != &FeatureSet::default_instance()) {
    proto->mutable_options()->mutable_features()->CopyFrom(*proto_features_);
  }
}

void FieldDescriptor::CopyJsonNameTo(FieldDescriptorProto* proto) const {
  proto->set_json_name(json_name());
}

void OneofDescriptor::CopyTo(OneofDescriptorProto* proto) const {
  proto->set_name(name());
  CopyOptionsAndFeatures(options_, proto_features_, proto);
}

void EnumDescriptor::CopyTo(EnumDescriptorProto* proto) const {
  proto->set_name(name());
  for (int i = 0; i < value_count(); ++i) value(i)->CopyTo(proto->add_value());
  for (int i = 0; i < reserved_range_count(); ++i) {
    EnumDescriptorProto_EnumReservedRange* range = proto->add_reserved_range();
    range->set_start(reserved_range(i)->start);
    range->set_end(reserved_range(i)->end);
  }
  for (int i = 0; i < reserved_name_count(); ++i) proto->add_reserved_name(reserved_name(i));
  if (visibility_ != 0) proto->set_visibility(static_cast<SymbolVisibility>(visibility_));
  CopyOptionsAndFeatures(options_, proto_features_, proto);
}

void EnumValueDescriptor::CopyTo(EnumValueDescriptorProto* proto) const {
  proto->set_name(name());
  proto->set_number(number());
  CopyOptionsAndFeatures(options_, proto_features_, proto);
}

void ServiceDescriptor::CopyTo(ServiceDescriptorProto* proto) const {
  proto->set_name(name());
  for (int i = 0; i < method_count(); ++i) method(i)->CopyTo(proto->add_method());
  CopyOptionsAndFeatures(options_, proto_features_, proto);
}

void MethodDescriptor::CopyTo(MethodDescriptorProto* proto) const {
  proto->set_name(name());
  // As with fields, a type that was not found is left out. Asking for it may be the first use and
  // so link it.
  if (input_type() != nullptr) proto->set_input_type(DottedName(input_type()));
  if (output_type() != nullptr) proto->set_output_type(DottedName(output_type()));
  if (options_ != &MethodOptions::default_instance()) {
    proto->mutable_options()->CopyFrom(*options_);
  }
  if (client_streaming_) proto->set_client_streaming(true);
  if (server_streaming_) proto->set_server_streaming(true);
  if (proto_features_ != &FeatureSet::default_instance()) {
    proto->mutable_options()->mutable_features()->CopyFrom(*proto_features_);
  }
}

// ---------------------------------------------------------------------------------------------
// Enum names

bool internal::ParseNamedEnum(const EnumDescriptor* descriptor, std::string_view name, int* value) {
  const EnumValueDescriptor* found = descriptor->FindValueByName(name);
  // An unknown name leaves the caller's value as it was.
  if (found == nullptr) return false;
  *value = found->number();
  return true;
}

const std::string& internal::NameOfEnum(const EnumDescriptor* descriptor, int value) {
  const EnumValueDescriptor* found = descriptor->FindValueByNumber(value);
  // Either way the reference is to a string that outlives the call: the descriptor's own name or
  // the shared empty one.
  return found != nullptr ? found->name() : internal::GetEmptyStringAlreadyInited();
}

// Builds a table of pointers to names, indexed by number minus min. With min 2 and max 5 it has 4
// slots, and the value 5 takes slot 3. The caller owns the array but not the strings, which stay
// with the descriptor.
const std::string** internal::MakeDenseEnumCache(const EnumDescriptor* descriptor, int min,
                                                 int max) {
  const int count = max - min + 1;
  // The empty parentheses set the slots to null, which the loops below read as not yet filled.
  const std::string** const table = new const std::string*[count]();
  for (int i = 0; i < descriptor->value_count(); ++i) {
    const EnumValueDescriptor* const value = descriptor->value(i);
    const int number = value->number();
    KVTX_PROTO_CHECK(number >= min && number <= max, "an enum value outside its dense range");
    // Of several values with the same number, the first declared keeps the slot.
    if (table[number - min] == nullptr) table[number - min] = &value->name();
  }
  for (int i = 0; i < count; ++i) {
    // Gaps point to the shared empty string, so a lookup can follow the pointer without testing
    // it.
    if (table[i] == nullptr) table[i] = &internal::GetEmptyStringAlreadyInited();
  }
  return table;
}

const std::string& internal::NameOfDenseEnumSlow(int value, DenseEnumCacheInfo* info) {
  // Must come before the table is used, since a number outside the range would index past its
  // ends.
  if (value < info->min_val || value > info->max_val) {
    return internal::GetEmptyStringAlreadyInited();
  }
  const std::string** table =
      MakeDenseEnumCache(info->descriptor_fn(), info->min_val, info->max_val);
  const std::string** expected = nullptr;
  // Several threads may build a table at the same time, and the exchange lets exactly one of them
  // in. Release ordering publishes the filled slots along with the pointer, and acquire ordering
  // lets a thread that lost read the winner's table, which the exchange has put into expected.
  if (!info->cache.compare_exchange_strong(expected, table, std::memory_order_release,
                                           std::memory_order_acquire)) {
    // Another thread published its table first: that one serves.
    delete[] table;
    table = expected;
  }
  return *table[value - info->min_val];
}

bool internal::CreateUnknownEnumValues(const FieldDescriptor* field) {
  // An open enum keeps numbers it does not know as values. A field treated as closed does so only
  // when its cc_open_enum option asks for it.
  return !field->legacy_enum_field_treated_as_closed() || field->options().cc_open_enum();
}

bool internal::IsMatchingCType(const FieldDescriptor* field, int ctype) {
  // The numbers are those of FieldOptions.CType: 0 is STRING, 1 is CORD and 2 is STRING_PIECE. A
  // field held as a view counts as STRING.
  switch (field->CalculateCppStringType()) {
  case pb::CppFeatures::CORD:
    return ctype == 1;
  case pb::CppFeatures::STRING_PIECE:
    return ctype == 2;
  default:  // a view or a string
    return ctype == 0;
  }
}

bool* internal::cpp::IsTrackingEnabledVar() {
  // Each thread has a flag of its own, so switching it in one thread leaves the others alone. The
  // pointer lets the caller change the flag and is valid only as long as that thread runs.
  static thread_local bool enabled = true;
  return &enabled;
}

}  // namespace KVTx_proto2
