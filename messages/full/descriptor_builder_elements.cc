// The elements of a file record: names carved from the file's block, options copied for later
// interpretation, messages with their fields, oneofs, ranges and nested types, fields with
// their defaults, enums with their values, services with their methods; and the checks an
// element's own record allows (ranges that overlap, reserved names and numbers, limits).

#include "corelib/strings/escaping.h"
#include "messages/full/descriptor_builder_internal.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace KVTx_proto2 {

using ErrorLocation = DescriptorPool::ErrorCollector::ErrorLocation;
using Collector = DescriptorPool::ErrorCollector;

namespace descriptor_builder_elements {

// Parses a whole text as an integer of type T in the base the text names ("0x", leading "0");
// false for an empty text, a trailing character or a value outside T, a minus on an unsigned T
// included.
template <typename T>
bool ParseInteger(const std::string& text, T* out) {
  // strtoll reads an empty text as 0 and stops at its terminating null, so the checks below would
  // accept it as a number.
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  // The strto functions set errno on overflow but do not clear it on success, so a value left by
  // an earlier call would make a good number fail.
  errno = 0;
  // The text is read in the widest type and then compared with the limits of T. "2147483648" fits
  // a long long, so errno stays 0, but it exceeds the maximum of int32 and is refused.
  if constexpr (std::is_signed_v<T>) {
    const long long value = std::strtoll(begin, &end, 0);
    if (errno != 0 || *end != '\0' || value < std::numeric_limits<T>::min() ||
        value > std::numeric_limits<T>::max()) {
      return false;
    }
    *out = static_cast<T>(value);
  } else {
    // strtoull accepts a minus and wraps the value, turning "-1" into the largest unsigned number,
    // so the sign has to be caught before the call.
    if (text.find('-') != std::string::npos) return false;
    const unsigned long long value = std::strtoull(begin, &end, 0);
    if (errno != 0 || *end != '\0' || value > std::numeric_limits<T>::max()) return false;
    *out = static_cast<T>(value);
  }
  // Compares the length as well, because a null character inside the text also ends the parse:
  // "5", a null and "x" would pass the check of *end but have length 3, not 1.
  return static_cast<size_t>(end - begin) == text.size();
}

// Parses a whole text as a float or double. The three spelled-out values are matched first;
// everything else goes through strtod and must be consumed to the last character. A number too
// large for T is no failure but becomes an infinity.
template <typename T>
bool ParseFloating(const std::string& text, T* out) {
  if (text == "inf") {
    *out = std::numeric_limits<T>::infinity();
    return true;
  }
  if (text == "-inf") {
    *out = -std::numeric_limits<T>::infinity();
    return true;
  }
  if (text == "nan") {
    *out = std::numeric_limits<T>::quiet_NaN();
    return true;
  }
  // As with integers, strtod would return 0 for an empty text and leave end at the terminating
  // null.
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || static_cast<size_t>(end - text.c_str()) != text.size()) return false;
  // Converting a double outside the range of float is undefined in C++, so such values are mapped
  // by hand: "1e39" becomes infinity for a float but stays 1e39 for a double.
  if constexpr (std::is_same_v<T, float>) {
    if (value > std::numeric_limits<float>::max()) {
      *out = std::numeric_limits<float>::infinity();
    } else if (value < -std::numeric_limits<float>::max()) {
      *out = -std::numeric_limits<float>::infinity();
    } else {
      *out = static_cast<float>(value);
    }
  } else {
    *out = value;
  }
  return true;
}

// Where an element's options record sits in the file's source information.
template <typename DescriptorT>
std::vector<int> OptionsPath(const DescriptorT* descriptor, int options_field) {
  // The path to the element comes first, then the number of the options field within its record.
  // For the first top-level message of a file and options_field 7 this gives 4, 0, 7.
  std::vector<int> path;
  descriptor->GetLocationPath(&path);
  path.push_back(options_field);
  return path;
}

// Returns the features an element sets itself, never null: the shared default instance when it
// sets none, otherwise a set held by the tables. A copy is passed on, so the result does not point
// into the record. Callers store it as both proto_features_ and merged_features_, so at this stage
// the merged set holds just the element's own choices.
const FeatureSet* SourceFeatures(DescriptorPool::Tables* tables, const auto& proto) {
  if (!proto.has_options() || !proto.options().has_features()) {
    return &FeatureSet::default_instance();
  }
  return tables->InternFeatureSet(FeatureSet(proto.options().features()));
}

}  // namespace descriptor_builder_elements

using namespace descriptor_builder_elements;

// Carves an element's short and full name out of the file's block. Null words mean that the name
// did not fit. An error is then added and the names of a scopeless "unknown" are returned, so
// callers can use full_name() without checking.
internal::DescriptorNames DescriptorBuilder::AllocateNameStrings(std::string_view scope,
                                                                 std::string_view name,
                                                                 internal::FlatAllocator& alloc) {
  internal::DescriptorNames names = alloc.AllocateEntityNames(scope, name);
  if (names.words() != nullptr) return names;
  // The full name is joined by hand because the refused names cannot supply it. An empty scope
  // adds no leading dot.
  AddError(scope.empty() ? std::string(name) : std::string(scope) + "." + std::string(name),
           Collector::NAME, "Name too long.");
  return alloc.AllocateEntityNames("", "unknown");
}

// Fills a half-open range, end excluded, for extension and reserved ranges of a message. The
// numbers are stored before they are checked, so the overlap checks in BuildMessage see what the
// record says even after an error. The two checks are independent: 0 to 0 reports both errors,
// while 5 to 5 reports just the second.
template <typename Range>
void DescriptorBuilder::BuildRange(const auto& proto, const Descriptor* message,
                                   std::string_view element, std::string_view what, Range* result) {
  result->start = proto.start();
  result->end = proto.end();
  if (proto.start() <= 0) {
    RequestHint(message, proto.start(), proto.end());
    AddError(element, Collector::NUMBER, std::string(what) + " numbers must be positive integers.");
  }
  if (proto.end() <= proto.start()) {
    AddError(element, Collector::NUMBER,
             std::string(what) + " range end number must be greater than start number.");
  }
}

// Builds a oneof with no members yet. The parent must already have its names, since its full name
// is the scope of this one, and its oneof array must be in place to hold the result.
void DescriptorBuilder::BuildOneof(const OneofDescriptorProto& proto, Descriptor* parent,
                                   OneofDescriptor* oneof, internal::FlatAllocator& alloc) {
  oneof->symbol_type_ = Symbol::ONEOF;
  oneof->names_ = AllocateNameStrings(parent->full_name(), proto.name(), alloc);
  ValidateSymbolName(proto.name(), oneof->full_name());
  oneof->containing_type_ = parent;
  // Cross-linking gathers the members.
  oneof->field_count_ = 0;
  oneof->fields_ = nullptr;
  oneof->options_ = AllocateOptionsImpl<OneofOptions>(oneof->full_name(), proto, alloc,
                                                      [oneof] { return OptionsPath(oneof, 2); });
  oneof->proto_features_ = oneof->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(oneof->full_name(), Symbol(static_cast<const OneofDescriptor*>(oneof)));
}

// An extension range has no name of its own, so its errors and its options are reported under the
// parent message, and no symbol is added for it.
void DescriptorBuilder::BuildExtensionRange(const DescriptorProto_ExtensionRange& proto,
                                            const Descriptor* parent,
                                            Descriptor::ExtensionRange* range,
                                            internal::FlatAllocator& alloc) {
  // BuildRange writes to members called start and end, which ExtensionRange does not have, so the
  // numbers pass through a ReservedRange and are copied over.
  Descriptor::ReservedRange numbers;
  BuildRange(proto, parent, parent->full_name(), "Extension", &numbers);
  range->start_ = numbers.start;
  range->end_ = numbers.end;
  range->containing_type_ = parent;
  range->options_ = AllocateOptionsImpl<ExtensionRangeOptions>(
      parent->full_name(), proto, alloc, [range] { return OptionsPath(range, 3); });
  range->proto_features_ = range->merged_features_ = SourceFeatures(tables_, proto);
}

void DescriptorBuilder::BuildReservedRange(const DescriptorProto_ReservedRange& proto,
                                           const Descriptor* parent,
                                           Descriptor::ReservedRange* result) {
  BuildRange(proto, parent, parent->full_name(), "Reserved", result);
}

void DescriptorBuilder::BuildReservedRange(const EnumDescriptorProto_EnumReservedRange& proto,
                                           const EnumDescriptor* parent,
                                           EnumDescriptor::ReservedRange* result) {
  // Both ends inclusive.
  *result = {proto.start(), proto.end()};
  // BuildRange is not used here, because the enum rules differ: zero and negative numbers are
  // allowed, and 5 to 5 is a valid range of one number.
  if (proto.end() < proto.start()) {
    AddError(parent->full_name(), Collector::NUMBER,
             "Reserved range end number must be greater than start number.");
  }
}

// Builds one message and, by recursion, all it contains. The names are set first because each
// child takes its scope from them. Children follow, then the message's own symbol, and last the
// checks that need all fields and ranges in place. A null parent means a top-level message, whose
// scope is the package.
void DescriptorBuilder::BuildMessage(const DescriptorProto& proto, const Descriptor* parent,
                                     Descriptor* m, internal::FlatAllocator& alloc) {
  const std::string_view scope = parent != nullptr ? parent->full_name() : file_->package();
  m->symbol_type_ = Symbol::MESSAGE;
  m->is_placeholder_ = false;
  m->is_unqualified_placeholder_ = false;
  // Must be cleared before the fields are built, because BuildFieldOrExtension sets it on the
  // parent when it meets a required label.
  m->has_required_fields_ = false;
  m->visibility_ = proto.visibility();
  m->names_ = AllocateNameStrings(scope, proto.name(), alloc);
  ValidateSymbolName(proto.name(), m->full_name());
  m->well_known_type_ = tables_->WellKnownTypeOf(m->full_name());
  m->file_ = file_;
  m->containing_type_ = parent;
  m->field_count_ = proto.field_size();
  m->fields_ = alloc.AllocateArray<FieldDescriptor>(proto.field_size());
  // Both counts start out equal; oneofs that exist only for proto3 optional fields are not
  // subtracted here.
  m->oneof_decl_count_ = m->real_oneof_decl_count_ = proto.oneof_decl_size();
  m->oneof_decls_ = alloc.AllocateArray<OneofDescriptor>(proto.oneof_decl_size());
  // Oneofs come before fields, because a field checks its oneof_index against oneof_decl_count_
  // and keeps a pointer into oneof_decls_.
  for (int i = 0; i < proto.oneof_decl_size(); ++i) {
    BuildOneof(proto.oneof_decl(i), m, m->oneof_decls_ + i, alloc);
  }
  for (int i = 0; i < proto.field_size(); ++i) {
    BuildFieldOrExtension(proto.field(i), m, m->fields_ + i, false, alloc);
  }
  m->enum_type_count_ = proto.enum_type_size();
  m->enum_types_ = alloc.AllocateArray<EnumDescriptor>(proto.enum_type_size());
  for (int i = 0; i < proto.enum_type_size(); ++i) {
    BuildEnum(proto.enum_type(i), m, m->enum_types_ + i, alloc);
  }
  m->extension_range_count_ = proto.extension_range_size();
  m->extension_ranges_ =
      alloc.AllocateArray<Descriptor::ExtensionRange>(proto.extension_range_size());
  for (int i = 0; i < proto.extension_range_size(); ++i) {
    BuildExtensionRange(proto.extension_range(i), m, m->extension_ranges_ + i, alloc);
  }
  m->extension_count_ = proto.extension_size();
  m->extensions_ = alloc.AllocateArray<FieldDescriptor>(proto.extension_size());
  for (int i = 0; i < proto.extension_size(); ++i) {
    BuildFieldOrExtension(proto.extension(i), m, m->extensions_ + i, true, alloc);
  }
  m->reserved_range_count_ = proto.reserved_range_size();
  m->reserved_ranges_ = alloc.AllocateArray<Descriptor::ReservedRange>(proto.reserved_range_size());
  for (int i = 0; i < proto.reserved_range_size(); ++i) {
    BuildReservedRange(proto.reserved_range(i), m, m->reserved_ranges_ + i);
  }
  m->options_ = AllocateOptionsImpl<MessageOptions>(m->full_name(), proto, alloc,
                                                    [m] { return OptionsPath(m, 7); });
  m->proto_features_ = m->merged_features_ = SourceFeatures(tables_, proto);

  // The nested types and reserved names are set to empty before the depth check, so the early
  // return below leaves no unset counts or pointers behind.
  m->nested_type_count_ = 0;
  m->nested_types_ = nullptr;
  m->reserved_name_count_ = 0;
  m->reserved_names_ = nullptr;
  // The budget counts the depth still allowed, and the message that brings it to 0 is refused.
  // With 2 left, this message goes on and a message nested in it is stopped. The return comes
  // before AddSymbol, so a refused message gets no symbol and skips the range checks.
  if (--nesting_budget_ <= 0) {
    ++nesting_budget_;
    return AddError(m->full_name(), Collector::OTHER,
                    "Reached maximum recursion limit for nested messages.");
  }
  m->nested_type_count_ = proto.nested_type_size();
  m->nested_types_ = alloc.AllocateArray<Descriptor>(proto.nested_type_size());
  for (int i = 0; i < proto.nested_type_size(); ++i) {
    BuildMessage(proto.nested_type(i), m, m->nested_types_ + i, alloc);
  }
  // Gives back what this level took, as the early return does too, so the budget measures depth
  // and not the number of messages: siblings all start from the same value.
  ++nesting_budget_;
  m->reserved_name_count_ = proto.reserved_name_size();
  m->reserved_names_ = alloc.AllocateArray<const std::string*>(proto.reserved_name_size());
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    m->reserved_names_[i] = alloc.AllocateStrings(proto.reserved_name(i));
  }
  AddSymbol(m->full_name(), Symbol(static_cast<const Descriptor*>(m)));
  // Applies to the messages of this one file, and only once the pool reports that it is ready for
  // the given message.
  if (filename_ == "net/proto2/proto/descriptor.proto" &&
      pool_->IsReadyForCheckingDescriptorExtDecl(m->full_name())) {
    ValidateExtensionDeclForDescriptorMessage(m);
  }

  auto text = [](int n) { return std::to_string(n); };
  // Each pair is compared once, so an overlap is reported once, with the later range named first.
  // The ends are exclusive: 5 to 10 and 10 to 12 do not meet, since 10 < 10 is false. The text
  // prints the last number included, hence end - 1.
  for (int i = 0; i < m->reserved_range_count_; ++i) {
    const Descriptor::ReservedRange& a = m->reserved_ranges_[i];
    for (int j = i + 1; j < m->reserved_range_count_; ++j) {
      const Descriptor::ReservedRange& b = m->reserved_ranges_[j];
      if (b.start < a.end && a.start < b.end) {
        AddError(m->full_name(), Collector::NUMBER,
                 "Reserved range " + text(b.start) + " to " + text(b.end - 1) +
                     " overlaps with already-defined range " + text(a.start) + " to " +
                     text(a.end - 1) + ".");
      }
    }
  }
  // The set holds views into the record's own strings, which outlive it. It finds repeated names
  // here and is used again below to test the field names.
  KVTx_corex::flat_hash_set<std::string_view> reserved_names;
  for (const std::string& name : proto.reserved_name()) {
    if (!reserved_names.insert(name).second) {
      AddError(name, Collector::NAME, "Field name " + Quote(name) + " is reserved multiple times.");
    }
  }
  if (m->field_count_ > 65535) {
    AddError(m->full_name(), Collector::TYPE,
             text(m->field_count_) + " fields in " + std::string(m->full_name()) +
                 " exceeds the limit of 65535");
  }
  // Counts the leading fields numbered 1, 2, 3 and so on in order of declaration. Numbers 1, 2, 4
  // give 2, and the run cannot resume, because limit no longer equals i. A number n within the
  // limit is therefore found at fields_[n - 1].
  int limit = 0;
  for (int i = 0; i < m->field_count_; ++i) {
    const FieldDescriptor* field = m->fields_ + i;
    // The bound on i keeps limit at 65535 or below, so the later cast to uint16_t loses nothing
    // even when the message has more fields than allowed.
    if (limit == i && field->number_ == i + 1 && i < 0xFFFF) limit = i + 1;
    for (int r = 0; r < m->extension_range_count_; ++r) {
      const Descriptor::ExtensionRange& range = m->extension_ranges_[r];
      if (range.start_ <= field->number_ && field->number_ < range.end_) {
        RequestHint(m, 0, 1);
        AddError(field->full_name(), Collector::NUMBER,
                 "Extension range " + text(range.start_) + " to " + text(range.end_ - 1) +
                     " includes field " + Quote(field->name()) + " (" + text(field->number_) +
                     ").");
      }
    }
    // The loop does not stop at the first hit, so a number that lies in several ranges is reported
    // for each of them, as in the loop over extension ranges above.
    for (int r = 0; r < m->reserved_range_count_; ++r) {
      const Descriptor::ReservedRange& range = m->reserved_ranges_[r];
      if (range.start <= field->number_ && field->number_ < range.end) {
        RequestHint(m, 0, 1);
        AddError(field->full_name(), Collector::NUMBER,
                 "Field " + Quote(field->name()) + " uses reserved number " + text(field->number_) +
                     ".");
      }
    }
    // Names are compared exactly, including case, and independently of numbers: a field can be
    // reported for both.
    if (reserved_names.contains(field->name())) {
      AddError(field->full_name(), Collector::NAME,
               "Field name " + Quote(field->name()) + " is reserved.");
    }
  }
  m->sequential_field_limit_ = static_cast<uint16_t>(limit);
  // Extension ranges are compared with all reserved ranges, but among themselves only with later
  // ones. Otherwise each range would overlap with itself and each pair would be reported twice.
  for (int i = 0; i < m->extension_range_count_; ++i) {
    const Descriptor::ExtensionRange& a = m->extension_ranges_[i];
    for (int j = 0; j < m->reserved_range_count_; ++j) {
      const Descriptor::ReservedRange& b = m->reserved_ranges_[j];
      if (b.start < a.end_ && a.start_ < b.end) {
        AddError(m->full_name(), Collector::NUMBER,
                 "Extension range " + text(a.start_) + " to " + text(a.end_ - 1) +
                     " overlaps with reserved range " + text(b.start) + " to " + text(b.end - 1) +
                     ".");
      }
    }
    for (int j = i + 1; j < m->extension_range_count_; ++j) {
      const Descriptor::ExtensionRange& b = m->extension_ranges_[j];
      if (b.start_ < a.end_ && a.start_ < b.end_) {
        AddError(m->full_name(), Collector::NUMBER,
                 "Extension range " + text(b.start_) + " to " + text(b.end_ - 1) +
                     " overlaps with already-defined range " + text(a.start_) + " to " +
                     text(a.end_ - 1) + ".");
      }
    }
  }
}

// Builds both fields and extensions. For a field, parent is the message that contains it and must
// not be null. For an extension it is the message whose scope declares it, or null at file level.
// Anything that depends on other types, such as the extendee or a named type, is left unset.
void DescriptorBuilder::BuildFieldOrExtension(const FieldDescriptorProto& proto, Descriptor* parent,
                                              FieldDescriptor* f, bool is_extension,
                                              internal::FlatAllocator& alloc) {
  const std::string_view scope = parent != nullptr ? parent->full_name() : file_->package();
  // Fields have their own allocation call because they also carry a JSON name; null tells it that
  // the record gives none. For that reason the "Name too long" fallback of AllocateNameStrings is
  // repeated below.
  f->names_ = alloc.AllocateFieldNames(scope, proto.name(),
                                       proto.has_json_name() ? &proto.json_name() : nullptr);
  if (f->names_.words() == nullptr) {
    AddError(scope.empty() ? proto.name() : std::string(scope) + "." + proto.name(),
             Collector::NAME, "Name too long.");
    f->names_ = alloc.AllocateFieldNames("", "unknown", nullptr);
  }
  ValidateSymbolName(proto.name(), f->full_name());
  // Kept as a string because the many error texts below are joined from it.
  const std::string full_name(f->full_name());
  f->symbol_type_ = Symbol::FIELD;
  f->file_ = file_;
  f->number_ = proto.number();
  f->is_extension_ = is_extension;
  f->is_oneof_ = false;
  f->in_real_oneof_ = false;
  f->is_map_ = false;
  f->proto3_optional_ = proto.proto3_optional();
  f->legacy_proto_ctype_ = 3;
  f->cpp_string_type_ = 3;
  // Only a file whose edition is EDITION_PROTO3 may use the flag. The field is built further after
  // the error, so more problems can be reported in the same pass.
  if (proto.proto3_optional() && file_->edition_ != EDITION_PROTO3) {
    AddError(full_name, Collector::TYPE,
             "The [proto3_optional=true] option may only be set on proto3fields, not " + full_name);
  }
  f->has_json_name_ = proto.has_json_name();
  f->type_ = proto.type();
  f->label_ = proto.label();
  f->is_repeated_ = proto.label() == FieldDescriptorProto::LABEL_REPEATED;
  if (proto.label() == FieldDescriptorProto::LABEL_REQUIRED) {
    if (is_extension) {
      AddError(full_name, Collector::TYPE, "The extension " + full_name + " cannot be required.");
    }
    // Tells the containing message that it has a required field. The test for null covers
    // extensions declared at file level.
    if (parent != nullptr) parent->has_required_fields_ = true;
  }
  // These members are cleared one by one because the block does not arrive zeroed. Several are
  // filled in further down, and those that depend on other types stay null.
  f->scope_.extension_scope = nullptr;
  f->type_once_ = nullptr;
  f->containing_type_ = nullptr;
  f->type_descriptor_.message_type = nullptr;
  // Zero is the value of a numeric or bool field without a default. The steps below overwrite it
  // only when the record has a default or the field is a string.
  f->default_value_.uint64 = 0;
  f->has_default_value_ = proto.has_default_value();
  if (proto.has_default_value() && f->is_repeated_) {
    AddError(full_name, Collector::DEFAULT_VALUE, "Repeated fields can't have default values.");
  }
  // Without a type in the record the field may turn out to be an enum or a message, so its default
  // text cannot be read yet; has_default_value_ still notes that there is one.
  if (proto.has_type() && proto.has_default_value()) {
    const std::string& text = proto.default_value();
    bool parsed = true;
    // Switching on the C++ type groups wire types that share a representation. Enums fall to the
    // default branch, since a value's name cannot be looked up at this point.
    switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      parsed = ParseInteger(text, &f->default_value_.int32);
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      parsed = ParseInteger(text, &f->default_value_.int64);
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      parsed = ParseInteger(text, &f->default_value_.uint32);
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      parsed = ParseInteger(text, &f->default_value_.uint64);
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      parsed = ParseFloating(text, &f->default_value_.float_value);
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      parsed = ParseFloating(text, &f->default_value_.double_value);
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      if (text == "true" || text == "false") {
        f->default_value_.bool_value = text == "true";
      } else {
        AddError(full_name, Collector::DEFAULT_VALUE, "Boolean default must be true or false.");
      }
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      // Defaults of bytes fields are written with C escapes: the four characters \001 are stored
      // as one byte. A string field keeps its text as it stands.
      if (f->type_ == FieldDescriptor::TYPE_BYTES) {
        std::string unescaped;
        if (!KVTx_corex::CUnescape(text, &unescaped)) {
          AddError(full_name, Collector::DEFAULT_VALUE, "Invalid escaping in default value.");
        }
        // Runs after a failed unescape too, so the string pointer is set in either case.
        f->default_value_.string = alloc.AllocateStrings(unescaped);
      } else {
        f->default_value_.string = alloc.AllocateStrings(text);
      }
      break;
    // The flag is withdrawn as well, so the field does not go on claiming a default that it cannot
    // have.
    case FieldDescriptor::CPPTYPE_MESSAGE:
      AddError(full_name, Collector::DEFAULT_VALUE, "Messages can't have default values.");
      f->has_default_value_ = false;
      f->default_value_.uint64 = 0;
      break;
    default:
      break;
    }
    // Only the integer and floating cases clear parsed. Bool, bytes and message defaults report
    // their own errors, and so do not get a second one here.
    if (!parsed) {
      AddError(full_name, Collector::DEFAULT_VALUE,
               "Couldn't parse default value " + Quote(text) + ".");
    }
  } else if (proto.has_type() && f->cpp_type() == FieldDescriptor::CPPTYPE_STRING) {
    // A string field without a default points to the shared empty string, so readers of a typed
    // string field do not meet a null pointer.
    f->default_value_.string = &internal::GetEmptyStringAlreadyInited();
  }

  if (proto.number() <= 0) {
    RequestHint(parent, 0, 1);
    AddError(full_name, Collector::NUMBER, "Field numbers must be positive integers.");
  } else if (!is_extension && proto.number() > FieldDescriptor::kMaxNumber) {
    // The upper limit is tested for plain fields only; extensions are exempt from it here, though
    // they too must have a positive number.
    RequestHint(parent, 0, 1);
    AddError(full_name, Collector::NUMBER,
             "Field numbers cannot be greater than " + std::to_string(FieldDescriptor::kMaxNumber) +
                 ".");
  }
  if (is_extension) {
    if (!proto.has_extendee()) {
      AddError(full_name, Collector::EXTENDEE,
               "FieldDescriptorProto.extendee not set for extension field.");
    }
    // The scope is where the extension is declared, not what it extends. containing_type_ stays
    // null for now, because the extendee is known only by name.
    f->scope_.extension_scope = parent;
    if (proto.has_oneof_index()) {
      AddError(full_name, Collector::TYPE,
               "FieldDescriptorProto.oneof_index should not be set for extensions.");
    }
  } else {
    if (proto.has_extendee()) {
      AddError(full_name, Collector::EXTENDEE,
               "FieldDescriptorProto.extendee set for non-extension field.");
    }
    f->containing_type_ = parent;
    if (proto.has_oneof_index()) {
      const int index = proto.oneof_index();
      // Both bounds are needed, since the index comes unchecked from the record. With two oneofs
      // the valid values are 0 and 1. On a bad index the field is left outside any oneof.
      if (index < 0 || index >= parent->oneof_decl_count_) {
        AddError(full_name, Collector::TYPE,
                 "FieldDescriptorProto.oneof_index " + std::to_string(index) +
                     " is out of range for type " + Quote(parent->name()) + ".");
      } else {
        // A proto3 optional field belongs to a oneof made only to track its presence, so is_oneof_
        // is true but in_real_oneof_ is false for it.
        f->is_oneof_ = true;
        f->scope_.oneof = parent->oneof_decls_ + index;
        f->in_real_oneof_ = !f->proto3_optional_;
      }
    }
  }
  f->options_ =
      AllocateOptionsImpl<FieldOptions>(full_name, proto, alloc, [f] { return OptionsPath(f, 8); });
  f->proto_features_ = f->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(full_name, Symbol(static_cast<const FieldDescriptor*>(f)));
}

// Builds one value of an enum whose names, scope, values array and running limit must be set
// already. For a value RED of the enum p.Color the full name is p.RED, not p.Color.RED. The value
// is entered under that name, then under its enum, then by number.
void DescriptorBuilder::BuildEnumValue(const EnumValueDescriptorProto& proto,
                                       const EnumDescriptor* parent, EnumValueDescriptor* value,
                                       internal::FlatAllocator& alloc) {
  // Enum values are named in the scope that holds their enum.
  const std::string_view scope = parent->containing_type_ != nullptr
                                     ? parent->containing_type_->full_name()
                                     : file_->package();
  value->symbol_type_ = Symbol::ENUM_VALUE;
  // The two type tags let the same object stand for two symbols, one found through the enclosing
  // scope and one found through the enum.
  value->symbol_type_under_enum_ = Symbol::ENUM_VALUE_OTHER_PARENT;
  // Must be set before the run is checked below: for the first value, values_[0] is this very
  // object.
  value->number_ = proto.number();
  const std::string full = scope.empty() ? proto.name() : std::string(scope) + "." + proto.name();
  value->all_names_ = alloc.AllocateStrings(proto.name(), full);
  ValidateSymbolName(proto.name(), full);
  value->type_ = parent;
  value->options_ = AllocateOptionsImpl<EnumValueOptions>(
      full, proto, alloc, [value] { return OptionsPath(value, 3); });
  value->proto_features_ = value->merged_features_ = SourceFeatures(tables_, proto);
  // The values are built in order: this one extends the run when all before it are in it.
  EnumDescriptor* const e = const_cast<EnumDescriptor*>(parent);
  // The index comes from the distance to the start of the array, so the value must lie in the
  // enum's own values_ array.
  const int v = static_cast<int>(value - e->values_);
  // The limit is the index of the last value in the run. Numbers 5, 6, 8 give 0, then 1, and stop
  // there, since 8 is not 5 + 2. The sum is done in 64 bits so that a first number near the int
  // maximum cannot overflow, and the bound on v keeps the limit within int16_t.
  if (e->sequential_value_limit_ == v - 1 &&
      int64_t{value->number_} == int64_t{e->values_[0].number_} + v && v <= 0x7FFE) {
    e->sequential_value_limit_ = static_cast<int16_t>(v);
  }
  // Values are siblings of their enum by full name and children of it by short name.
  if (AddSymbol(full, Symbol::EnumValue(value, false))) {
    // The short name is entered only after the full name was accepted, so a value already refused
    // is not reported a second time here.
    if (!file_tables_->AddAliasUnderParent(parent, value->name(), Symbol::EnumValue(value, true))) {
      AddError(full, Collector::NAME,
               Quote(value->name()) + " is already defined in " + Quote(parent->full_name()) + ".");
    }
  } else {
    // Two enums in package p that both declare UNKNOWN clash as p.UNKNOWN. That puzzles people who
    // expect values to be scoped to their enum, so this note names the scope in which the name
    // must be unique.
    const std::string outer = scope.empty() ? "global scope" : Quote(scope);
    AddError(full, Collector::NAME,
             "Note that enum values use C++ scoping rules, meaning that enum values are "
             "siblings of their type, not children of it.  Therefore, " +
                 Quote(value->name()) + " must be unique within " + outer + ", not just within " +
                 Quote(parent->name()) + ".");
  }
  // Comes after the run was extended above, because the table consults the limit to decide whether
  // this value needs an entry.
  file_tables_->AddEnumValueByNumber(value);
}

// Builds an enum and then its values. Unlike a message, it adds its own symbol before its
// children. The names, the containing type and the values array must be set before the loop over
// values, because BuildEnumValue reads them from here.
void DescriptorBuilder::BuildEnum(const EnumDescriptorProto& proto, const Descriptor* parent,
                                  EnumDescriptor* e, internal::FlatAllocator& alloc) {
  const std::string_view scope = parent != nullptr ? parent->full_name() : file_->package();
  e->symbol_type_ = Symbol::ENUM;
  e->is_placeholder_ = false;
  e->is_unqualified_placeholder_ = false;
  e->visibility_ = proto.visibility();
  e->names_ = AllocateNameStrings(scope, proto.name(), alloc);
  ValidateSymbolName(proto.name(), e->full_name());
  e->file_ = file_;
  e->containing_type_ = parent;
  // The build goes on after this error: the arrays are empty, the loops below do not run, and
  // values_[0] is never read.
  if (proto.value_size() == 0) {
    AddError(e->full_name(), Collector::NAME, "Enums must contain at least one value.");
  }
  e->value_count_ = proto.value_size();
  e->values_ = alloc.AllocateArray<EnumValueDescriptor>(proto.value_size());
  e->reserved_range_count_ = proto.reserved_range_size();
  e->reserved_ranges_ =
      alloc.AllocateArray<EnumDescriptor::ReservedRange>(proto.reserved_range_size());
  for (int i = 0; i < proto.reserved_range_size(); ++i) {
    BuildReservedRange(proto.reserved_range(i), e, e->reserved_ranges_ + i);
  }
  e->reserved_name_count_ = proto.reserved_name_size();
  e->reserved_names_ = alloc.AllocateArray<const std::string*>(proto.reserved_name_size());
  for (int i = 0; i < proto.reserved_name_size(); ++i) {
    e->reserved_names_[i] = alloc.AllocateStrings(proto.reserved_name(i));
  }
  e->options_ = AllocateOptionsImpl<EnumOptions>(e->full_name(), proto, alloc,
                                                 [e] { return OptionsPath(e, 3); });
  e->proto_features_ = e->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(e->full_name(), Symbol(static_cast<const EnumDescriptor*>(e)));

  // The number table skips values inside the sequential run, so the run must be known (as far
  // as it goes) before each value is added; the block the enum sits in is not zeroed.
  e->sequential_value_limit_ = -1;
  for (int v = 0; v < proto.value_size(); ++v)
    BuildEnumValue(proto.value(v), e, e->values_ + v, alloc);

  auto text = [](int n) { return std::to_string(n); };
  // Both ends are included, so 1 to 5 and 5 to 9 overlap at 5, where message ranges with the same
  // numbers would only touch. The text therefore prints the ends without subtracting one.
  for (int i = 0; i < e->reserved_range_count_; ++i) {
    const EnumDescriptor::ReservedRange& a = e->reserved_ranges_[i];
    for (int j = i + 1; j < e->reserved_range_count_; ++j) {
      const EnumDescriptor::ReservedRange& b = e->reserved_ranges_[j];
      if (a.end >= b.start && b.end >= a.start) {
        AddError(e->full_name(), Collector::NUMBER,
                 "Reserved range " + text(b.start) + " to " + text(b.end) +
                     " overlaps with already-defined range " + text(a.start) + " to " +
                     text(a.end) + ".");
      }
    }
  }
  // As for messages, the set first finds names reserved twice and is then used to test the values.
  // It compares short names, not the full names in the enclosing scope.
  KVTx_corex::flat_hash_set<std::string_view> reserved_names;
  for (const std::string& name : proto.reserved_name()) {
    if (!reserved_names.insert(name).second) {
      AddError(name, Collector::NAME, "Enum value " + Quote(name) + " is reserved multiple times.");
    }
  }
  // Runs after all values are built. The test includes range.end, in line with the inclusive
  // ranges of enums, and a value can be reported for its number and its name alike.
  for (int v = 0; v < e->value_count_; ++v) {
    const EnumValueDescriptor* value = e->values_ + v;
    for (int r = 0; r < e->reserved_range_count_; ++r) {
      const EnumDescriptor::ReservedRange& range = e->reserved_ranges_[r];
      if (range.start <= value->number_ && value->number_ <= range.end) {
        AddError(value->full_name(), Collector::NUMBER,
                 "Enum value " + Quote(value->name()) + " uses reserved number " +
                     text(value->number_) + ".");
      }
    }
    if (reserved_names.contains(value->name())) {
      AddError(value->full_name(), Collector::NAME,
               "Enum value " + Quote(value->name()) + " is reserved.");
    }
  }
}

// Builds a service and its methods. Services are always top-level, so the scope is the package.
// The names must be set before the methods are built, since each method takes the service's full
// name as its scope; the service's own symbol follows its methods.
void DescriptorBuilder::BuildService(const ServiceDescriptorProto& proto,
                                     ServiceDescriptor* service, internal::FlatAllocator& alloc) {
  service->symbol_type_ = Symbol::SERVICE;
  service->names_ = AllocateNameStrings(file_->package(), proto.name(), alloc);
  ValidateSymbolName(proto.name(), service->full_name());
  service->file_ = file_;
  service->method_count_ = proto.method_size();
  service->methods_ = alloc.AllocateArray<MethodDescriptor>(proto.method_size());
  for (int i = 0; i < proto.method_size(); ++i) {
    BuildMethod(proto.method(i), service, service->methods_ + i, alloc);
  }
  service->options_ = AllocateOptionsImpl<ServiceOptions>(
      service->full_name(), proto, alloc, [service] { return OptionsPath(service, 3); });
  service->proto_features_ = service->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(service->full_name(), Symbol(static_cast<const ServiceDescriptor*>(service)));
}

// Builds a method named within its service, as in p.Service.Method. The streaming flags are copied
// from the record, while the input and output types stay null, because the record gives only their
// names and these may belong to other files.
void DescriptorBuilder::BuildMethod(const MethodDescriptorProto& proto,
                                    const ServiceDescriptor* parent, MethodDescriptor* method,
                                    internal::FlatAllocator& alloc) {
  method->symbol_type_ = Symbol::METHOD;
  method->names_ = AllocateNameStrings(parent->full_name(), proto.name(), alloc);
  ValidateSymbolName(proto.name(), method->full_name());
  method->service_ = parent;
  method->client_streaming_ = proto.client_streaming();
  method->server_streaming_ = proto.server_streaming();
  // Cross-linking resolves both types.
  method->input_type_.Set(nullptr);
  method->output_type_.Set(nullptr);
  // The last number of the path differs by kind of element, as the options field has another
  // number in each record type: 4 for a method, 3 for a service.
  method->options_ = AllocateOptionsImpl<MethodOptions>(
      method->full_name(), proto, alloc, [method] { return OptionsPath(method, 4); });
  method->proto_features_ = method->merged_features_ = SourceFeatures(tables_, proto);
  AddSymbol(method->full_name(), Symbol(static_cast<const MethodDescriptor*>(method)));
}

}  // namespace KVTx_proto2
