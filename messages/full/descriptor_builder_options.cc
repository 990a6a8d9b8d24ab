// Options written by name: each name is resolved part by part to a field or extension of the
// options type as this pool knows it, the value is checked against the field's type and
// encoded, and the encoded values are merged into the element's options, where custom options
// stay as extension bytes that readers of the pool decode.

#include "messages/full/descriptor.h"
#include "messages/full/descriptor_builder_internal.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/io/tokenizer.h"
#include "messages/full/message.h"
#include "messages/full/text_format.h"
#include "messages/full/text_format_internal.h"
#include "messages/full/unknown_field_set.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {

namespace descriptor_builder_options {
namespace {

// Groups carry no length; a start tag and an end tag with the same field number frame their
// content.
constexpr int kWireStartGroup = 3;
constexpr int kWireEndGroup = 4;

// The number is widened before the shift so that the largest field numbers cannot overflow an int.
// Field 5 as a group start gives 5 << 3 | 3 = 43, and its end tag is 44.
void AppendTag(int number, int wire_type, std::string* out) {
  internal::AppendWireVarint(static_cast<uint64_t>(number) << 3 | wire_type, out);
}

// Whether the option at the end of `path` already holds a value in `fields`.
bool ExamineIfOptionIsSet(const std::vector<const FieldDescriptor*>& path, size_t position,
                          const FieldDescriptor* innermost, const UnknownFieldSet& fields) {
  // The whole path has been walked, so `fields` is the content of the message that would hold the
  // option. Any occurrence of the number counts as set, whatever its wire type.
  if (position == path.size()) {
    for (int i = 0; i < fields.field_count(); ++i) {
      if (fields.field(i).number() == innermost->number()) return true;
    }
    return false;
  }
  const FieldDescriptor* intermediate = path[position];
  // A mismatch does not end the search, because one message can occur several times: `(a).x = 1`
  // and `(a).y = 2` are encoded as two separate occurrences of `a`, and each has to be looked
  // into.
  for (int i = 0; i < fields.field_count(); ++i) {
    const UnknownField& field = fields.field(i);
    if (field.number() != intermediate->number()) continue;
    // Bytes that do not parse as a message count as not holding the option.
    if (field.type() == UnknownField::TYPE_LENGTH_DELIMITED) {
      UnknownFieldSet nested;
      if (nested.ParseFromString(field.length_delimited()) &&
          ExamineIfOptionIsSet(path, position + 1, innermost, nested)) {
        return true;
      }
    } else if (field.type() == UnknownField::TYPE_GROUP &&
               ExamineIfOptionIsSet(path, position + 1, innermost, field.group())) {
      return true;
    }
  }
  return false;
}

// Joins aggregate parse errors; positions are left out, the option names the place.
class AggregateErrorCollector : public io::ErrorCollector {
 public:
  // Several errors end up in one string, as in "first; second", which SetOptionValue puts into a
  // single option error.
  void RecordError(int, int, std::string_view message) override {
    if (!text.empty()) text += "; ";
    text += message;
  }
  void RecordWarning(int, int, std::string_view) override {}
  std::string text;
};

}  // namespace
}  // namespace descriptor_builder_options

namespace dbo = descriptor_builder_options;

// Lives on the stack of SetOptionValue for one parse and borrows the builder, so names in
// aggregate text see the same symbols as the file being built.
class DescriptorBuilder::AggregateOptionFinder : public TextFormat::Finder {
 public:
  explicit AggregateOptionFinder(DescriptorBuilder* builder) : builder_(builder) {}

  // The name is looked up relative to the message being filled, not to the element that carries
  // the option. Null means that nothing suitable was found.
  const FieldDescriptor* FindExtension(Message* message, const std::string& name) const override {
    const Descriptor* const type = message->GetDescriptor();
    const Symbol found =
        builder_->LookupSymbolNoPlaceholder(name, type->full_name(), DescriptorBuilder::LOOKUP_ALL);
    if (const FieldDescriptor* field = found.field_descriptor()) return field;
    const Descriptor* item = found.descriptor();
    // A message type's name stands for an extension only inside a MessageSet; elsewhere a name
    // that resolves to a message is refused.
    if (item == nullptr || !type->options().message_set_wire_format()) return nullptr;
    // A MessageSet item is named by its type, which declares the extension that carries it.
    return internal::FindMessageSetItemExtension(item, type);
  }

  // Only the two standard URL prefixes are accepted. The type name is taken as a full name, with
  // no scope to search, and a symbol that is not a message yields null.
  const Descriptor* FindAnyType(const Message&, const std::string& prefix,
                                const std::string& name) const override {
    if (prefix != TextFormat::kStandardTypeUrlPrefix &&
        prefix != TextFormat::kAlternativeTypeUrlPrefix) {
      return nullptr;
    }
    return builder_->FindSymbol(name).descriptor();
  }

 private:
  DescriptorBuilder* builder_;
};

// Returns false so that value checks can report and fail in one statement. That false passes
// through InterpretSingleOption and makes InterpretOptions mark the whole record as failed.
bool DescriptorBuilder::AddValueError(const OptionsToInterpret& record, const std::string& text) {
  AddError(record.element, Collector::OPTION_VALUE, text);
  return false;
}

// Both passes run over every record before anything is merged: names that begin with a plain part
// go first, names that begin with an extension second. Values gather as wire bytes in each
// record's `encoded`, which also serves to detect options set twice. The order at the end matters:
// merge, drop the records, move the source locations, then clear the path maps that the move
// reads.
void DescriptorBuilder::InterpretOptions() {
  for (const bool first_pass : {true, false}) {
    for (OptionsToInterpret& record : options_to_interpret_) {
      if (record.failed) continue;
      const std::vector<int> options_path = record.options_path();
      std::vector<int> source_path = options_path;
      // The index is the option's position in the list as written, also for options that a pass
      // skips, so it agrees with the source information. With file options at {8}, the third
      // option has the path {8, 999, 2}.
      source_path.push_back(999);  // uninterpreted_option
      source_path.push_back(0);
      for (size_t i = 0; i < record.uninterpreted.size(); ++i) {
        source_path.back() = static_cast<int>(i);
        if (!InterpretSingleOption(record, record.uninterpreted[i], source_path, options_path,
                                   first_pass)) {
          // The first error ends the work on this element: its later options are not tried, the
          // second pass skips it, and its encoded values are not merged. Other elements continue.
          record.failed = true;
          break;
        }
      }
    }
  }
  // Merging, rather than parsing afresh, keeps what the options already hold, including options
  // put back uninterpreted along the way.
  for (OptionsToInterpret& record : options_to_interpret_) {
    if (record.failed || record.encoded.empty()) continue;
    // Known options become fields; custom ones stay as extension bytes.
    record.options->MergeFromString(record.encoded);
  }
  options_to_interpret_.clear();
  if (source_code_info_ != nullptr) UpdateSourceCodeInfo(source_code_info_);
  interpreted_paths_.clear();
  repeated_option_counts_.clear();
}

// Rewrites the location list only if some location matches an interpreted option; otherwise the
// list is left untouched. For example, java_package written as the first file option moves from
// {8, 999, 0} to {8, 1}.
void DescriptorBuilder::UpdateSourceCodeInfo(SourceCodeInfo* info) {
  if (interpreted_paths_.empty()) return;
  // A path counts as its own prefix, so a second location with exactly the matched path is dropped
  // as well.
  const auto starts_with = [](const RepeatedField<int32_t>& path, const std::vector<int>& prefix) {
    if (path.size() < static_cast<int>(prefix.size())) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
      if (path.Get(static_cast<int>(i)) != prefix[i]) return false;
    }
    return true;
  };
  // The skipping below relies on an option's inner locations following it directly: the first
  // location outside the matched path that is not itself an interpreted option resets this flag.
  bool matched = false;
  std::vector<int> matched_path;
  bool rewriting = false;
  SourceCodeInfo rewritten;
  for (int i = 0; i < info->location_size(); ++i) {
    const SourceCodeInfo_Location& location = info->location(i);
    // Locations under a replaced option (its name parts, its value) go with it.
    if (matched && starts_with(location.path(), matched_path)) continue;
    const std::vector<int> path(location.path().begin(), location.path().end());
    const auto found = interpreted_paths_.find(path);
    if (found == interpreted_paths_.end()) {
      matched = false;
      if (rewriting) *rewritten.add_location() = location;
      continue;
    }
    matched = true;
    matched_path = path;
    // At the first match, the locations passed so far are copied in their order; from then on each
    // kept location is appended as it is met.
    if (!rewriting) {
      rewriting = true;
      for (int j = 0; j < i; ++j) *rewritten.add_location() = info->location(j);
    }
    // The whole location is copied first, so everything but its path, such as span and comments,
    // survives the move.
    SourceCodeInfo_Location* moved = rewritten.add_location();
    *moved = location;
    moved->clear_path();
    for (int number : found->second) moved->add_path(number);
  }
  if (rewriting) info->mutable_location()->Swap(rewritten.mutable_location());
}

// True does not always mean that a value was encoded: it also covers options left to the other
// pass and options kept uninterpreted. False means that an error has been recorded.
bool DescriptorBuilder::InterpretSingleOption(OptionsToInterpret& record,
                                              const UninterpretedOption& option,
                                              const std::vector<int>& source_path,
                                              const std::vector<int>& options_path,
                                              bool first_pass) {
  // Has to come before the reads of name(0) below. The error waits for the second pass, so the
  // element's plain options are still handled first.
  if (option.name_size() == 0) {
    if (first_pass) return true;
    AddError(record.element, Collector::OPTION_NAME, "Option must have a name.");
    return false;
  }
  if (option.name(0).name_part() == "uninterpreted_option") {
    if (first_pass) return true;
    AddError(record.element, Collector::OPTION_NAME,
             "Option must not use reserved name \"uninterpreted_option\".");
    return false;
  }
  // Equal flags mean that the option belongs to the other pass: the first skips extensions, the
  // second skips plain names. Only the first part decides, so `foo.(bar)` is handled in the first
  // pass, and no option is encoded twice.
  if (first_pass == option.name(0).is_extension()) return true;

  // The options type is taken from this pool by name, not from the compiled-in message. The
  // containing-type check below compares descriptor pointers, and extensions in this pool extend
  // the pool's own descriptor.
  const Descriptor* options_type =
      FindSymbolNotEnforcingDeps(record.options->GetTypeName()).descriptor();
  if (options_type == nullptr) {
    // A pool that allows unknown names puts the option back as written and treats that as success;
    // no source path is recorded, so its location stays where it was.
    if (pool_->allow_unknown_) {
      record.AddWithoutInterpreting(record.options, option);
      return true;
    }
    AddError(record.element, Collector::OPTION_NAME,
             "Option \"" + option.name(0).name_part() +
                 "\" unknown. Ensure that your proto definition file imports the proto which "
                 "defines the option (i.e. via import option after edition 2024).");
    return false;
  }

  // `current` is the message that the next name part must belong to. `intermediate` collects the
  // messages passed through, without the final field, and `destination` grows by one field number
  // per part.
  const Descriptor* current = options_type;
  std::string debug_name;
  std::vector<const FieldDescriptor*> intermediate;
  std::vector<int> destination = options_path;
  const FieldDescriptor* field = nullptr;
  for (int i = 0; i < option.name_size(); ++i) {
    // This is builder state that outlives a single lookup. Without clearing it, a name left by an
    // earlier failure would select the wrong error text below.
    unresolved_name_.clear();
    const UninterpretedOption_NamePart& part = option.name(i);
    if (!debug_name.empty()) debug_name += ".";
    // Extension parts are resolved from the element's scope outwards, whereas plain parts are
    // looked up only among the fields of `current`. A symbol that is not a field counts as
    // unknown.
    if (part.is_extension()) {
      debug_name += "(" + part.name_part() + ")";
      field = LookupSymbol(part.name_part(), record.name_scope, DescriptorPool::PLACEHOLDER_ENUM,
                           LOOKUP_ALL)
                  .field_descriptor();
    } else {
      debug_name += part.name_part();
      field = current->FindFieldByName(part.name_part());
    }
    if (field == nullptr) {
      if (pool_->allow_unknown_) {
        record.AddWithoutInterpreting(record.options, option);
        return true;
      }
      if (!unresolved_name_.empty()) {
        AddError(record.element, Collector::OPTION_NAME,
                 "Option \"" + debug_name + "\" is resolved to \"(" + unresolved_name_ +
                     ")\", which is not defined. The innermost scope is searched first in name "
                     "resolution. Consider using a leading '.'(i.e., \"(." +
                     debug_name.substr(1) + "\") to start from the outermost scope.");
      } else {
        AddError(record.element, Collector::OPTION_NAME,
                 "Option \"" + debug_name +
                     "\" unknown. Ensure that your proto definition file imports the proto "
                     "which defines the option (i.e. via import option after edition 2024).");
      }
      return false;
    }
    // An extension can be found by name and yet extend another message. If what it extends is only
    // a placeholder, the match cannot be decided, so the option is kept uninterpreted instead of
    // refused.
    if (field->containing_type() != current) {
      if (field->containing_type()->is_placeholder()) {
        record.AddWithoutInterpreting(record.options, option);
        return true;
      }
      AddError(record.element, Collector::OPTION_NAME,
               "Option field \"" + debug_name + "\" is not a field or extension of message \"" +
                   std::string(current->name()) + "\".");
      return false;
    }
    destination.push_back(field->number());
    // Every part but the last has to be a singular message, since the next part is looked up
    // inside it and the value is later wrapped in it. For a repeated message the name could not
    // say which element is meant.
    if (i + 1 < option.name_size()) {
      if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
        AddError(record.element, Collector::OPTION_NAME,
                 "Option \"" + debug_name + "\" is an atomic type, not a message.");
        return false;
      }
      if (field->is_repeated()) {
        AddError(record.element, Collector::OPTION_NAME,
                 "Option field \"" + debug_name +
                     "\" is a repeated message. Repeated message options must be initialized "
                     "using an aggregate value.");
        return false;
      }
      intermediate.push_back(field);
      current = field->message_type();
    }
  }

  // Without this check a second `foo = 2` would silently replace the first on merging. `(a).x = 1`
  // followed by `(a).y = 2` passes, but `(a) = { x: 1 }` followed by `(a).x = 2` is refused, as is
  // a whole `(a)` after one of its fields. Repeated fields are exempt because each option adds an
  // element.
  if (!field->is_repeated()) {
    UnknownFieldSet interpreted;
    interpreted.ParseFromString(record.encoded);
    if (dbo::ExamineIfOptionIsSet(intermediate, 0, field, interpreted)) {
      AddError(record.element, Collector::OPTION_NAME,
               "Option \"" + debug_name + "\" was already set.");
      return false;
    }
  }

  std::string value;
  if (!SetOptionValue(record, option, field, &value)) return false;
  // Wrap the value in its enclosing messages, innermost first.
  for (auto it = intermediate.rbegin(); it != intermediate.rend(); ++it) {
    // For an int32 option `(a).b.c = 5` with b = 2 and c = 1, the value starts as 08 05, becomes
    // 12 02 08 05 inside b, and is then wrapped once more with a's tag and the length 4.
    std::string wrapped;
    if ((*it)->type() == FieldDescriptor::TYPE_GROUP) {
      dbo::AppendTag((*it)->number(), dbo::kWireStartGroup, &wrapped);
      wrapped += value;
      dbo::AppendTag((*it)->number(), dbo::kWireEndGroup, &wrapped);
    } else {
      internal::AppendWireLengthDelimited((*it)->number(), value, &wrapped);
    }
    value = std::move(wrapped);
  }
  // Each option brings its own complete set of wrappers. Several occurrences of one singular
  // message are combined when the bytes are decoded, so `(a).x` and `(a).y` end up in the same
  // `a`.
  record.encoded += value;
  if (field->is_repeated()) {
    // Counted per full path before the index is added, so elements do not share counts. The first
    // value of a repeated option gets index 0 and the second index 1, as in {8, 50001, 1}.
    int& count = repeated_option_counts_[destination];
    destination.push_back(count++);
  }
  // Reached only after the value is encoded; an option that fails or is put back uninterpreted
  // leaves no entry.
  interpreted_paths_[source_path] = std::move(destination);
  return true;
}

// Checks the value by the field's C++ type, then appends tag and value to `out` by its declared
// type. Nothing is appended on failure. The caller adds the enclosing messages.
bool DescriptorBuilder::SetOptionValue(OptionsToInterpret& record,
                                       const UninterpretedOption& option,
                                       const FieldDescriptor* field, std::string* out) {
  const std::string name(field->full_name());
  const auto out_of_range = [&](const char* min, const char* max, const char* type) {
    return AddValueError(record, std::string("Value out of range, ") + min + " to " + max +
                                     ", for " + type + " option \"" + name + "\".");
  };
  const auto must_be_integer = [&](const char* min, const char* max, const char* type) {
    return AddValueError(record, std::string("Value must be integer, from ") + min + " to " + max +
                                     ", for " + type + " option \"" + name + "\".");
  };
  // The checked value, encoded by the field's declared type at the end.
  internal::MapScalarValue value;
  // Declared types that share a C++ type share a range, so int32, sint32 and sfixed32 are checked
  // alike here and differ only in the final encoding.
  switch (field->cpp_type()) {
  case FieldDescriptor::CPPTYPE_INT32:
    if (option.has_positive_int_value()) {
      // The positive value is an unsigned 64-bit number, so the range is tested before the cast:
      // 2147483647 passes and 2147483648 is refused instead of wrapping to a negative number.
      if (option.positive_int_value() > 2147483647u) {
        return out_of_range("-2147483648", "2147483647", "int32");
      }
      value.int32 = static_cast<int32_t>(option.positive_int_value());
    } else if (option.has_negative_int_value()) {
      if (option.negative_int_value() < -2147483648ll) {
        return out_of_range("-2147483648", "2147483647", "int32");
      }
      value.int32 = static_cast<int32_t>(option.negative_int_value());
    } else {
      return must_be_integer("-2147483648", "2147483647", "int32");
    }
    break;
  case FieldDescriptor::CPPTYPE_INT64:
    if (option.has_positive_int_value()) {
      if (option.positive_int_value() > 9223372036854775807ull) {
        return out_of_range("-9223372036854775808", "9223372036854775807", "int64");
      }
      value.int64 = static_cast<int64_t>(option.positive_int_value());
    } else if (option.has_negative_int_value()) {
      // No range test is needed, as the stored negative value is already a signed 64-bit integer.
      value.int64 = option.negative_int_value();
    } else {
      return must_be_integer("-9223372036854775808", "9223372036854775807", "int64");
    }
    break;
  case FieldDescriptor::CPPTYPE_UINT32:
    // A negative number gets the same message as a value that is no integer at all: -1 is answered
    // with the allowed range starting at 0.
    if (!option.has_positive_int_value()) return must_be_integer("0", "4294967295", "uint32");
    if (option.positive_int_value() > 4294967295u) {
      return out_of_range("0", "4294967295", "uint32");
    }
    value.uint32 = static_cast<uint32_t>(option.positive_int_value());
    break;
  case FieldDescriptor::CPPTYPE_UINT64:
    if (!option.has_positive_int_value()) {
      return must_be_integer("0", "18446744073709551615", "uint64");
    }
    value.uint64 = option.positive_int_value();
    break;
  case FieldDescriptor::CPPTYPE_DOUBLE:
  case FieldDescriptor::CPPTYPE_FLOAT: {
    double number;
    // Integers are accepted for floating-point options and converted; among identifiers only `inf`
    // and `nan` are.
    if (option.has_double_value()) {
      number = option.double_value();
    } else if (option.has_positive_int_value()) {
      number = static_cast<double>(option.positive_int_value());
    } else if (option.has_negative_int_value()) {
      number = static_cast<double>(option.negative_int_value());
    } else if (option.has_identifier_value() && option.identifier_value() == "inf") {
      number = std::numeric_limits<double>::infinity();
    } else if (option.has_identifier_value() && option.identifier_value() == "nan") {
      number = std::numeric_limits<double>::quiet_NaN();
    } else {
      const bool is_float = field->cpp_type() == FieldDescriptor::CPPTYPE_FLOAT;
      return AddValueError(record, std::string("Value must be number for ") +
                                       (is_float ? "float" : "double") + " option \"" + name +
                                       "\".");
    }
    // Both members are filled, so the final encoding finds the one that matches the declared type.
    value.double_value = number;
    value.float_value = static_cast<float>(number);
    break;
  }
  case FieldDescriptor::CPPTYPE_BOOL:
    if (!option.has_identifier_value()) {
      return AddValueError(record, "Value must be identifier for boolean option \"" + name + "\".");
    }
    // Only these two spellings pass, which lets the comparison below treat everything other than
    // "true" as false.
    if (option.identifier_value() != "true" && option.identifier_value() != "false") {
      return AddValueError(record, "Value must be \"true\" or \"false\" for boolean option \"" +
                                       name + "\".");
    }
    value.bool_value = option.identifier_value() == "true";
    break;
  case FieldDescriptor::CPPTYPE_ENUM: {
    if (!option.has_identifier_value()) {
      return AddValueError(record,
                           "Value must be identifier for enum-valued option \"" + name + "\".");
    }
    const EnumDescriptor* enum_type = field->enum_type();
    const EnumValueDescriptor* enum_value = nullptr;
    // An enum from the generated pool is asked directly. For others the builder's symbols are
    // searched, which can also turn up a sibling enum's value and so allow the more exact error
    // below.
    if (enum_type->file()->pool() == DescriptorPool::generated_pool()) {
      enum_value = enum_type->FindValueByName(option.identifier_value());
    } else {
      // Enum values are siblings of their enum: look in the enum's scope.
      const std::string_view full_name = enum_type->full_name();
      // Cutting the enum's own name leaves the trailing dot: "pkg.Msg.Color" gives "pkg.Msg.", and
      // the value RED is looked up as "pkg.Msg.RED". For a top-level enum without a package the
      // scope is empty.
      const std::string scope(full_name.substr(0, full_name.size() - enum_type->name().size()));
      const Symbol symbol = FindSymbolNotEnforcingDeps(scope + option.identifier_value());
      const EnumValueDescriptor* found = symbol.enum_value_descriptor();
      if (found != nullptr && found->type() != enum_type) {
        return AddValueError(record, "Enum type \"" + std::string(enum_type->full_name()) +
                                         "\" has no value named \"" + option.identifier_value() +
                                         "\" for option \"" + name +
                                         "\". This appears to be a value from a sibling "
                                         "type.");
      }
      enum_value = found;
    }
    if (enum_value == nullptr) {
      return AddValueError(record, "Enum type \"" + std::string(enum_type->full_name()) +
                                       "\" has no value named \"" + option.identifier_value() +
                                       "\" for option \"" + name + "\".");
    }
    value.int32 = enum_value->number();
    break;
  }
  case FieldDescriptor::CPPTYPE_STRING:
    if (!option.has_string_value()) {
      return AddValueError(record,
                           "Value must be quoted string for string option \"" + name + "\".");
    }
    value.string = option.string_value();
    break;
  case FieldDescriptor::CPPTYPE_MESSAGE: {
    if (!option.has_aggregate_value()) {
      const std::string short_name(field->name());
      return AddValueError(
          record, "Option \"" + name +
                      "\" is a message. To set the entire message, use syntax like \"" +
                      short_name +
                      " = { <proto text format> }\". To set fields within it, use syntax like \"" +
                      short_name + ".foo = value\".");
    }
    // The option's type may exist only in this pool: the value is read into a dynamic message,
    // which must go before its factory.
    DynamicMessageFactory factory;
    // Created without an arena, so the unique_ptr owns the message and deletes it on every return
    // path.
    std::unique_ptr<Message> aggregate(
        static_cast<Message*>(factory.GetPrototype(field->message_type())->New(nullptr)));
    // The collector and the finder are declared before the parser, which holds pointers to both.
    dbo::AggregateErrorCollector errors;
    AggregateOptionFinder finder(this);
    TextFormat::Parser parser;
    parser.RecordErrorsTo(&errors);
    parser.SetFinder(&finder);
    if (!parser.ParseFromString(option.aggregate_value(), aggregate.get())) {
      return AddValueError(record, "Error while parsing option value for \"" +
                                       std::string(field->name()) + "\": " + errors.text);
    }
    // A group is framed by tags instead of a length, so it is written to `out` here and returns
    // before the shared encoding step. Partial serialization does not check for missing required
    // fields.
    if (field->type() == FieldDescriptor::TYPE_GROUP) {
      dbo::AppendTag(field->number(), dbo::kWireStartGroup, out);
      *out += aggregate->SerializePartialAsString();
      dbo::AppendTag(field->number(), dbo::kWireEndGroup, out);
      return true;
    }
    value.string = aggregate->SerializePartialAsString();
    break;
  }
  }
  // Every case that gets here has stored a checked value in the member for its type; the other
  // message values arrive as serialized bytes in `string`.
  internal::AppendWireScalar(field, value, out);
  return true;
}

}  // namespace KVTx_proto2
