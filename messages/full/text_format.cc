// The text format parser, with its parse locations and default finders. The parser is one
// grammar's recursive-descent parser: fields, values, nested messages, map entries, Any values,
// extensions and the skipping of unknown fields call one another over one tokenizer and one
// recursion budget, so it stays one file rather than splitting a single class across several.

#include "messages/full/text_format.h"

#include "corelib/strings/cord.h"
#include "messages/any.h"
#include "messages/full/any.h"
#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/io/strtod.h"
#include "messages/full/io/tokenizer.h"
#include "messages/full/message.h"
#include "messages/full/text_format_internal.h"
#include "messages/full/unknown_field_set.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/map.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace KVTx_proto2 {

namespace {

// Turns text-format input into protobuf messages through reflection. The static entry points use a
// Parser with default settings; its Parse and Merge calls build a ParserImpl for the one run and
// pass it to MergeUsingImpl, which runs the parse and then checks required fields. ParserImpl
// works from the tokenizer's current token: it resolves a field name, reads the value, stores it
// through Reflection and recurses for nested messages. A false result from a field, value or skip
// method ends the run, so the recursion budget and the current location tree are put back on
// success alone.
std::atomic<uint64_t> num_text_format_parsing{0};
std::atomic<uint64_t> num_detected_silent_marker{0};

void IncrementTextFormatParsingCounter() {
  // Relaxed order is enough: the counter is a lone statistic, and no other data is published
  // through it. The atomic add still keeps parses on different threads from losing counts.
  num_text_format_parsing.fetch_add(1, std::memory_order_relaxed);
}

void IncrementDetectedSilentMarkerCounter() {
  num_detected_silent_marker.fetch_add(1, std::memory_order_relaxed);
}

// Silent markers are only counted here; nothing is sent anywhere.
void ReportSilentMarkerViaSyslog(std::string_view, const std::set<std::string>&, std::string_view) {
}

// Sizes are later cast to int for ArrayInputStream, so this is the largest value that survives the
// cast: 2147483647 bytes pass and 2147483648 are refused.
constexpr int64_t kMaxInputSize = 2147483647;

// Runs before a stream or ParserImpl exists, so it reports straight to the caller's collector,
// with line -1 and column 0 because there is no token to point at. A null collector still gets the
// false result.
bool CheckParseInputSize(size_t size, io::ErrorCollector* error_collector) {
  if (static_cast<int64_t>(size) <= kMaxInputSize) return true;
  if (error_collector != nullptr) {
    error_collector->RecordError(
        -1, 0, "Input size too large: " + std::to_string(size) + " bytes > 2147483647 bytes.");
  }
  return false;
}

// Changes ASCII letters alone and does not depend on the locale; other bytes, such as those of
// UTF-8 sequences, pass through unchanged.
std::string ToLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// Expects text already passed through ToLower; "Inf" as written would not match. It does not tell
// infinity from NaN, so a caller that needs a value must test for "nan" first.
bool IsInfinityOrNanName(const std::string& lower) {
  return lower == "inf" || lower == "inff" || lower == "infinity" || lower == "nan";
}

}  // namespace

namespace internal {

uint64_t GetTextFormatParsingCount() {
  return num_text_format_parsing.load(std::memory_order_relaxed);
}
uint64_t GetDetectedSilentMarkerCount() {
  return num_detected_silent_marker.load(std::memory_order_relaxed);
}
// Kept as a callable no-op: the argument is ignored and no state changes.
void SetSkipSyslogForUnittests(bool) {}

}  // namespace internal

// ---------------------------------------------------------------------------------------------
// Parse locations and finders

TextFormat::ParseLocationRange
TextFormat::ParseInfoTree::GetLocationRange(const FieldDescriptor* field, int index) const {
  // Index -1 is how callers address a singular field, and it maps to the first record. An unknown
  // field or an index past the end gives a default-constructed range instead of failing.
  if (index == -1) index = 0;
  const auto it = locations_.find(field);
  if (it == locations_.end() || index < 0 || index >= static_cast<int>(it->second.size())) {
    return ParseLocationRange();
  }
  return it->second[index];
}

TextFormat::ParseInfoTree* TextFormat::ParseInfoTree::GetTreeForNested(const FieldDescriptor* field,
                                                                       int index) const {
  // Same index rule as GetLocationRange, but a miss gives null. The tree returned stays owned by
  // this one, so the pointer must not outlive it.
  if (index == -1) index = 0;
  const auto it = nested_.find(field);
  if (it == nested_.end() || index < 0 || index >= static_cast<int>(it->second.size())) {
    return nullptr;
  }
  return it->second[index].get();
}

void TextFormat::ParseInfoTree::RecordLocation(const FieldDescriptor* field,
                                               ParseLocationRange range) {
  // Ranges are appended in the order the fields end in the text, so the index is the occurrence
  // number. The field may be null: FieldEnd passes null for skipped fields and for Any expansions,
  // and these share one list.
  locations_[field].push_back(range);
}

TextFormat::ParseInfoTree* TextFormat::ParseInfoTree::CreateNested(const FieldDescriptor* field) {
  // Trees are held by pointer, so the address returned stays valid when the vector grows for a
  // later value of the same field. The parser relies on this while it writes into the child.
  auto& trees = nested_[field];
  trees.push_back(std::make_unique<ParseInfoTree>());
  return trees.back().get();
}

// Looks in the pool that the message's own type came from, so an extension known only to another
// pool is not found and gives null.
const FieldDescriptor* DefaultFinderFindExtension(Message* message, const std::string& name) {
  const Descriptor* descriptor = message->GetDescriptor();
  return descriptor->file()->pool()->FindExtensionByPrintableName(descriptor, name);
}

namespace {

const Descriptor* DefaultFinderFindAnyType(const Message& message, const std::string& prefix,
                                           const std::string& name) {
  // The prefix arrives with its trailing slash, as ConsumeAnyTypeUrl builds it, so the comparison
  // is with the complete prefix. A URL with some other prefix yields null even when the pool has
  // the type; a custom Finder is needed to resolve it.
  if (prefix != TextFormat::kStandardTypeUrlPrefix &&
      prefix != TextFormat::kAlternativeTypeUrlPrefix) {
    return nullptr;
  }
  return message.GetDescriptor()->file()->pool()->FindMessageTypeByName(name);
}

}  // namespace

TextFormat::Finder::~Finder() = default;

const FieldDescriptor* TextFormat::Finder::FindExtension(Message* message,
                                                         const std::string& name) const {
  return DefaultFinderFindExtension(message, name);
}

const FieldDescriptor* TextFormat::Finder::FindExtensionByNumber(const Descriptor* descriptor,
                                                                 int number) const {
  return descriptor->file()->pool()->FindExtensionByNumber(descriptor, number);
}

const Descriptor* TextFormat::Finder::FindAnyType(const Message& message, const std::string& prefix,
                                                  const std::string& name) const {
  return DefaultFinderFindAnyType(message, prefix, name);
}

// Null is passed on as the factory argument of MutableMessage and AddMessage, the same value the
// parser uses when it has no finder.
MessageFactory* TextFormat::Finder::FindExtensionFactory(const FieldDescriptor*) const {
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The parser

TextFormat::Parser::UnsetFieldsMetadata::Id
TextFormat::Parser::UnsetFieldsMetadata::GetUnsetFieldId(const Message& message,
                                                         const FieldDescriptor* field) {
  // The id is built from the message's address, not its contents, so equal submessages at
  // different addresses are told apart. It has meaning only while that message stays where it is.
  return {&message, field};
}

// The state of one parse: the tokenizer, the budget left, the current location tree and the error
// flag. Settings are copied in at construction, and the object is not reusable after a failure,
// because the failing paths leave the budget and the tree pointer where they were.
class TextFormat::Parser::ParserImpl {
 public:
  ParserImpl(const Descriptor* root_message_type, io::ZeroCopyInputStream* input,
             io::ErrorCollector* error_collector, const Finder* finder,
             ParseInfoTree* parse_info_tree, SingularOverwritePolicy policy, const Parser& settings)
      : error_collector_(error_collector), finder_(finder), parse_info_tree_(parse_info_tree),
        tokenizer_error_collector_(this), tokenizer_(input, &tokenizer_error_collector_),
        root_message_type_(root_message_type), singular_overwrite_policy_(policy),
        allow_case_insensitive_field_(settings.allow_case_insensitive_field_),
        allow_unknown_field_(settings.allow_unknown_field_),
        allow_unknown_extension_(settings.allow_unknown_extension_),
        allow_unknown_enum_(settings.allow_unknown_enum_),
        allow_field_number_(settings.allow_field_number_), allow_partial_(settings.allow_partial_),
        initial_recursion_limit_(settings.recursion_limit_),
        recursion_limit_(settings.recursion_limit_), no_op_fields_(settings.no_op_fields_) {
    // Lets the tokenizer take a float with a trailing "f", such as 1.5f, as one token.
    tokenizer_.set_allow_f_after_float(true);
    tokenizer_.set_comment_style(io::Tokenizer::SH_COMMENT_STYLE);
    // Relaxed mode drops two tokenizer rules: a number may be followed directly by a name, as in
    // "a: 1b: 2", and a string literal may run over a line break.
    if (settings.allow_relaxed_whitespace_) {
      tokenizer_.set_require_space_after_number(false);
      tokenizer_.set_allow_multiline_strings(true);
    }
    // Loads the first token. The methods below inspect current() before they advance, so without
    // this call the first test would see the tokenizer's start state instead of the input.
    tokenizer_.Next();
  }

  // The top level has no closing delimiter and runs to the end of input; a stray "}" reaches
  // ConsumeField and fails there as a bad name. The result also depends on had_errors_, because a
  // tokenizer error is recorded without stopping this loop.
  bool Parse(Message* output) {
    IncrementTextFormatParsingCounter();
    while (!LookingAtType(io::Tokenizer::TYPE_END)) {
      if (!ConsumeField(output)) return false;
    }
    if (!first_silent_marker_field_.empty()) {
      ReportSilentMarkerViaSyslog(root_message_type_->full_name(), silent_marker_messages_,
                                  first_silent_marker_field_);
    }
    return !had_errors_;
  }

  // Reads a bare value, with no name or colon before it, and requires the input to end right
  // after: "1" is accepted for an integer field and "1 2" is not. For a repeated field one value
  // is appended; the bracketed list form belongs to ConsumeField and is not taken here.
  bool ParseField(const FieldDescriptor* field, Message* output) {
    const bool ok = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE
                        ? ConsumeFieldMessage(output, output->GetReflection(), field)
                        : ConsumeFieldValue(output, output->GetReflection(), field);
    return ok && LookingAtType(io::Tokenizer::TYPE_END);
  }

  // The flag is set before the collector is looked at, so a parse without a collector still fails
  // on an error that only the tokenizer noticed.
  void ReportError(int line, int column, std::string_view message) {
    had_errors_ = true;
    if (error_collector_ != nullptr) error_collector_->RecordError(line, column, message);
  }
  void ReportWarning(int line, int column, std::string_view message) {
    if (error_collector_ != nullptr) error_collector_->RecordWarning(line, column, message);
  }

 private:
  // Passes the tokenizer's own messages through the parser, so that a lexical error sets
  // had_errors_ as a grammar error does. Handing the caller's collector to the tokenizer directly
  // would lose that.
  class ParserErrorCollector : public io::ErrorCollector {
   public:
    explicit ParserErrorCollector(ParserImpl* parser) : parser_(parser) {}
    void RecordError(int line, int column, std::string_view message) override {
      parser_->ReportError(line, column, message);
    }
    void RecordWarning(int line, int column, std::string_view message) override {
      parser_->ReportWarning(line, column, message);
    }

   private:
    ParserImpl* parser_;
  };

  // Uses the position of the current token, so a caller must report before it advances; otherwise
  // the message would point at the token after the bad one.
  void ReportError(std::string_view message) {
    ReportError(tokenizer_.current().line, tokenizer_.current().column, message);
  }
  void ReportWarning(std::string_view message) {
    ReportWarning(tokenizer_.current().line, tokenizer_.current().column, message);
  }

  // Returns false so that callers can return it directly. The text quotes the initial limit
  // because recursion_limit_ has been used up by the time this runs.
  bool ReportTooDeep() {
    ReportError("Message is too deep, the parser exceeded the configured recursion limit of " +
                std::to_string(initial_recursion_limit_) + ".");
    return false;
  }

  // --- fields ---------------------------------------------------------------------------------

  bool ConsumeField(Message* message) {
    const Reflection* reflection = message->GetReflection();
    const Descriptor* descriptor = message->GetDescriptor();
    // Taken before anything is consumed, so a recorded range starts at the name or at the opening
    // "[".
    const int start_line = tokenizer_.current().line;
    const int start_column = tokenizer_.current().column;
    std::string field_name;
    bool reserved_field = false;
    const FieldDescriptor* field = nullptr;

    const FieldDescriptor* any_type_url_field;
    const FieldDescriptor* any_value_field;
    // The type test comes first so that "[" is consumed here only for an Any message; otherwise
    // the bracket must remain for the extension branch below. An Any written without a bracket
    // goes on as an ordinary message with ordinary fields.
    if (internal::GetAnyFieldDescriptors(*message, &any_type_url_field, &any_value_field) &&
        TryConsume("[")) {
      return ConsumeAnyField(message, reflection, any_type_url_field, any_value_field, start_line,
                             start_column);
    }

    if (TryConsume("[")) {
      if (!ConsumeFullTypeName(&field_name)) return false;
      if (!ConsumeBeforeWhitespace("]")) return false;
      TryConsumeWhitespace();
      field = finder_ != nullptr ? finder_->FindExtension(message, field_name)
                                 : DefaultFinderFindExtension(message, field_name);
      if (field == nullptr) {
        const std::string text = "\"" + field_name +
                                 "\" is not defined or is not an extension of \"" +
                                 std::string(descriptor->full_name()) + "\".";
        // Either permission is enough to ignore an unknown extension. The field then stays null,
        // and the common skip path further down consumes its value.
        if (!allow_unknown_field_ && !allow_unknown_extension_) {
          ReportError("Extension " + text);
          return false;
        }
        ReportWarning("Ignoring extension " + text);
      }
    } else {
      if (!ConsumeIdentifierBeforeWhitespace(&field_name)) return false;
      TryConsumeWhitespace();
      int32_t field_number;
      // The setting is tested first. ConsumeIdentifier also lets a digit name through for the
      // unknown-field settings, and without allow_field_number_ such a name goes to the lookup by
      // name below.
      if (allow_field_number_ && ParseDecimalInt32(field_name, &field_number)) {
        if (descriptor->FindExtensionRangeContainingNumber(field_number) != nullptr) {
          field = finder_ != nullptr
                      ? finder_->FindExtensionByNumber(descriptor, field_number)
                      : descriptor->file()->pool()->FindExtensionByNumber(descriptor, field_number);
        } else if (descriptor->FindReservedRangeContainingNumber(field_number) != nullptr) {
          // A reserved number or name is skipped without a warning and whatever
          // allow_unknown_field_ says, so text that still carries a retired field can be read.
          reserved_field = true;
        } else {
          field = descriptor->FindFieldByNumber(field_number);
        }
      } else {
        field = descriptor->FindFieldByName(field_name);
        if (field == nullptr) {
          // A group is named by its type name exactly as declared.
          const FieldDescriptor* lower = descriptor->FindFieldByName(ToLower(field_name));
          // Example: a group declared as MyGroup has the field name mygroup. The text "MyGroup"
          // misses the direct lookup, is found through its lower-case form and matches the type
          // name; "MYGROUP" finds the same field but fails the name comparison.
          if (lower != nullptr && internal::cpp::IsGroupLike(*lower) &&
              lower->message_type()->name() == field_name) {
            field = lower;
          }
        }
        if (field == nullptr && allow_case_insensitive_field_) {
          // Tried after the exact and group lookups, so an exact match wins over a field that
          // differs from the text only by case.
          field = descriptor->FindFieldByLowercaseName(ToLower(field_name));
        }
        if (field == nullptr) {
          // Reserved names are consulted last, when no field lookup has succeeded.
          for (int i = 0; i < descriptor->reserved_name_count(); ++i) {
            if (descriptor->reserved_name(i) == field_name) {
              reserved_field = true;
              break;
            }
          }
        }
      }
      if (field == nullptr && !reserved_field) {
        bool handled = false;
        // Reached after the ordinary lookups have failed, so metadata cannot shadow a declared or
        // reserved field. It may fill in field, in which case parsing goes on as for an extension,
        // or consume the value itself and set handled.
        if (!ConsumeMetadataRangeField(message, reflection, field_name, &field, &handled)) {
          return false;
        }
        // The value has been read and stored already, so what remains is the separator and the
        // location. Falling through would try to skip a value that is no longer there.
        if (handled) return FieldEnd(nullptr, true, start_line, start_column);
      }
      if (field == nullptr && !reserved_field) {
        const std::string text = "Message type \"" + std::string(descriptor->full_name()) +
                                 "\" has no field named \"" + field_name + "\".";
        if (!allow_unknown_field_) {
          ReportError(text);
          return false;
        }
        ReportWarning(text);
      }
    }

    if (field != nullptr &&
        (field->containing_type() != descriptor ||
         (field->is_extension() && reflection->GetExtensionSet(*message) == nullptr))) {
      // A finder may hand back a field of another type, and a compiled class without an
      // extension set cannot hold an extension: neither may be written through this message.
      const std::string text = "Extension \"" + field_name +
                               "\" cannot be set from text by this runtime in \"" +
                               std::string(descriptor->full_name()) + "\".";
      if (!allow_unknown_field_ && !allow_unknown_extension_) {
        ReportError(text);
        return false;
      }
      ReportWarning(text);
      field = nullptr;
    }

    if (field == nullptr) {
      // Unknown (allowed) or reserved: skip the value.
      const bool consumed_colon = TryConsumeBeforeWhitespace(":");
      if (consumed_colon) TryConsumeWhitespace();
      ConsumeSilentMarker(descriptor->full_name(), field_name);
      bool skipped;
      // The text alone decides the kind of value, since there is no descriptor. Without a colon it
      // must be a message; with one it is a message if a delimiter follows, else a scalar or a
      // list. Thus "x { }", "x: { }" and "x: 5" are all skipped.
      if (consumed_colon && !LookingAt("{") && !LookingAt("<")) {
        skipped = SkipFieldValue();
      } else {
        skipped = SkipFieldMessage();
      }
      return FieldEnd(nullptr, skipped, start_line, start_column);
    }

    if (field->options().deprecated()) {
      ReportWarning("text format contains deprecated field \"" + field_name + "\"");
    }

    // The checks run before the value is consumed and before the message changes, so a refused
    // duplicate leaves the earlier value in place.
    if (singular_overwrite_policy_ == FORBID_SINGULAR_OVERWRITES) {
      if (!field->is_repeated() && reflection->HasField(*message, field)) {
        ReportError("Non-repeated field \"" + field_name + "\" is specified multiple times.");
        return false;
      }
      // A proto3 optional field sits in a oneof of its own, which the presence test covers.
      const OneofDescriptor* oneof =
          field->real_containing_oneof() ? field->containing_oneof() : nullptr;
      // The field itself was found unset just above, so a oneof that is set must hold a different
      // member, and the error can name it as such.
      if (oneof != nullptr && reflection->HasOneof(*message, oneof)) {
        const FieldDescriptor* other = reflection->GetOneofFieldDescriptor(*message, oneof);
        ReportError("Field \"" + field_name + "\" is specified along with field \"" +
                    std::string(other->name()) + "\", another member of oneof \"" +
                    std::string(oneof->name()) + "\".");
        return false;
      }
    }

    const bool is_message = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    if (is_message) {
      // The colon is optional before a message and required before a scalar, as the other branch
      // shows. Each token that whitespace may follow is consumed in whitespace-reporting mode and
      // then followed by TryConsumeWhitespace, or the marker would go unseen.
      const bool consumed_colon = TryConsumeBeforeWhitespace(":");
      if (consumed_colon) TryConsumeWhitespace();
      ConsumeSilentMarker(descriptor->full_name(), field_name);
      // A weak message field may also be given as a string, whose contents are parsed as
      // serialized bytes of the message. This needs the colon, because without one a string cannot
      // begin a message value.
      if (consumed_colon && field->options().weak() && LookingAtType(io::Tokenizer::TYPE_STRING)) {
        std::string bytes;
        if (!ConsumeString(&bytes)) return false;
        MessageFactory* factory =
            finder_ != nullptr ? finder_->FindExtensionFactory(field) : nullptr;
        reflection->MutableMessage(message, field, factory)->ParseFromString(bytes);
        return FieldEnd(field, true, start_line, start_column);
      }
    } else {
      if (!ConsumeBeforeWhitespace(":")) return false;
      TryConsumeWhitespace();
      ConsumeSilentMarker(descriptor->full_name(), field_name);
    }

    // The list form adds its elements one by one, and "[]" adds none. After a comma another
    // element is required, so "[1, 2,]" fails. FieldEnd runs once for the whole list: "x: [1, 2]"
    // records one location, while "x: 1 x: 2" records two.
    if (field->is_repeated() && TryConsume("[")) {
      if (!TryConsume("]")) {
        while (true) {
          const bool ok = is_message ? ConsumeFieldMessage(message, reflection, field)
                                     : ConsumeFieldValue(message, reflection, field);
          if (!ok) return false;
          if (TryConsume("]")) break;
          if (!Consume(",")) return false;
        }
      }
    } else if (is_message) {
      if (!ConsumeFieldMessage(message, reflection, field)) return false;
    } else if (field->is_repeated() && LookingAtType(io::Tokenizer::TYPE_STRING) &&
               field->cpp_type() != FieldDescriptor::CPPTYPE_STRING) {
      // A string token for a repeated field that is not a string type is taken as the packed wire
      // bytes of its elements. String and bytes fields are excluded by the condition, since for
      // them the token is simply one element.
      if (!ConsumePackedFieldAsString(field_name, field, message)) return false;
    } else {
      if (!ConsumeFieldValue(message, reflection, field)) return false;
    }
    // The field's location is recorded after its value, and so after the locations inside a nested
    // message have gone into the child tree.
    return FieldEnd(field, true, start_line, start_column);
  }

  // A name that an extension range's metadata gives: that range's first extension when the
  // pool has it (*field), else a value of the metadata's type kept whole as an unknown field
  // (*handled). False when such a value fails; nothing changes for other names.
  bool ConsumeMetadataRangeField(Message* message, const Reflection* reflection,
                                 const std::string& name, const FieldDescriptor** field,
                                 bool* handled) {
    const Descriptor* descriptor = message->GetDescriptor();
    const Descriptor::ExtensionRange* range = FindExtensionRangeByMetadataName(descriptor, name);
    if (range == nullptr) return true;
    const DescriptorPool* pool = descriptor->file()->pool();
    *field = pool->FindExtensionByNumber(descriptor, range->start_number());
    if (*field != nullptr) return true;
    const std::string& type_name = range->options().metadata().type();
    // Range metadata without a type name, or with a type the pool lacks, leaves both outputs
    // unset. The caller then treats the name as an unknown field and applies its usual settings.
    if (type_name.empty()) return true;
    // The prototype belongs to this factory, so the factory must outlive the value made from it.
    // The value is created and destroyed inside the serializing call below, and only its bytes
    // remain afterwards.
    DynamicMessageFactory factory;
    const Message* prototype = GetProtoTypeByName(&factory, pool, type_name);
    if (prototype == nullptr) return true;
    std::string bytes;
    if (!ConsumeMessageAndSerializeToBinary(prototype, &bytes)) return false;
    // The value is stored under the range's first number. Example: for a range that starts at 100,
    // the braces' contents become one length-delimited unknown field numbered 100, as an extension
    // message with that number would be on the wire.
    SetUnparsedFieldToUnknownFieldSet(message, reflection, range->start_number(), std::move(bytes));
    *handled = true;
    return true;
  }

  // The first range whose metadata is named `name` as written; null when none is.
  static const Descriptor::ExtensionRange*
  FindExtensionRangeByMetadataName(const Descriptor* descriptor, const std::string& name) {
    for (int i = 0; i < descriptor->extension_range_count(); ++i) {
      const auto& metadata = descriptor->extension_range(i)->options().metadata();
      if (!metadata.name().empty() && metadata.name() == name) {
        return descriptor->extension_range(i);
      }
    }
    return nullptr;
  }

  // The factory's prototype of the pool's type of that name; null, with a warning, when the
  // pool has none.
  const Message* GetProtoTypeByName(DynamicMessageFactory* factory, const DescriptorPool* pool,
                                    const std::string& name) {
    const Descriptor* type = pool->FindMessageTypeByName(name);
    if (type == nullptr) {
      ReportWarning("No descriptor found for:'" + name + "'.");
      return nullptr;
    }
    return factory->GetPrototype(type);
  }

  // A message of the prototype's type read from the text, as its wire bytes; one without its
  // required fields is refused unless partial messages are allowed.
  bool ConsumeMessageAndSerializeToBinary(const Message* prototype, std::string* bytes) {
    // The value takes one level of the same budget as a nested message field, so going through
    // range metadata does not allow deeper nesting.
    if (recursion_limit_-- < 1) return ReportTooDeep();
    std::unique_ptr<Message> value(static_cast<Message*>(prototype->New(nullptr)));
    std::string delimiter;
    if (!ConsumeMessageDelimiter(&delimiter) || !ConsumeMessage(value.get(), delimiter)) {
      return false;
    }
    ++recursion_limit_;
    if (allow_partial_) {
      value->AppendPartialToString(bytes);
    } else if (value->IsInitialized()) {
      value->AppendToString(bytes);
    } else {
      ReportWarning("Value of type \"" + std::string(prototype->GetDescriptor()->full_name()) +
                    "\" stored in protobuf has missing required fields");
      return false;
    }
    return true;
  }

  // Takes the bytes by value so that they can be moved into the unknown field set.
  static void SetUnparsedFieldToUnknownFieldSet(Message* message, const Reflection* reflection,
                                                int number, std::string bytes) {
    reflection->MutableUnknownFields(message)->AddLengthDelimited(number, std::move(bytes));
  }

  // The optional separator, then the field's location.
  bool FieldEnd(const FieldDescriptor* field, bool result, int start_line, int start_column) {
    // One separator is consumed at most, so "a: 1;, b: 2" fails on the comma, which is read as the
    // next field's name.
    if (!TryConsume(";")) TryConsume(",");
    if (parse_info_tree_ != nullptr) {
      ParseLocationRange range;
      range.start = {start_line, start_column};
      // previous() is the token just consumed. When a separator was present the range therefore
      // ends after it: in "a: 1; b: 2" the range of a includes the semicolon.
      range.end = {tokenizer_.previous().line, tokenizer_.previous().end_column};
      parse_info_tree_->RecordLocation(field, range);
    }
    // Hands the caller's result through unchanged, so a failed skip can be ended and returned in
    // one statement.
    return result;
  }

  // Ten digits are the most an int32 needs, and the length test keeps the int64 sum from
  // overflowing, since ten nines fit easily. "2147483647" is accepted and "2147483648" fails the
  // range test. A sign, a hexadecimal prefix or an empty text gives false and leaves value
  // untouched.
  static bool ParseDecimalInt32(const std::string& text, int32_t* value) {
    if (text.empty() || text.size() > 10) return false;
    int64_t result = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      result = result * 10 + (c - '0');
    }
    if (result > std::numeric_limits<int32_t>::max()) return false;
    *value = static_cast<int32_t>(result);
    return true;
  }

  // --- Any ------------------------------------------------------------------------------------

  bool ConsumeAnyField(Message* message, const Reflection* reflection,
                       const FieldDescriptor* type_url_field, const FieldDescriptor* value_field,
                       int start_line, int start_column) {
    std::string prefix;
    std::string full_type_name;
    if (!ConsumeAnyTypeUrl(&full_type_name, &prefix)) return false;
    if (!ConsumeBeforeWhitespace("]")) return false;
    TryConsumeWhitespace();
    if (TryConsumeBeforeWhitespace(":")) TryConsumeWhitespace();
    const std::string url = prefix + full_type_name;
    // The finder gets the prefix and the type name separately, and the prefix ends in a slash. The
    // type must be known before the value is read, because the braces are parsed with its
    // descriptor.
    const Descriptor* value_type = finder_ != nullptr
                                       ? finder_->FindAnyType(*message, prefix, full_type_name)
                                       : DefaultFinderFindAnyType(*message, prefix, full_type_name);
    if (value_type == nullptr) {
      ReportError("Could not find type \"" + url + "\" stored in orbano.protobuf.Any.");
      return false;
    }
    ConsumeSilentMarker(message->GetDescriptor()->full_name(), url);
    std::string serialized;
    if (!ConsumeAnyValue(value_type, &serialized)) return false;
    // Checked before either field is written, so a refused expansion leaves the Any as it was. A
    // presence hit on the URL or on the value is enough to refuse.
    if (singular_overwrite_policy_ == FORBID_SINGULAR_OVERWRITES &&
        ((!type_url_field->is_repeated() && reflection->HasField(*message, type_url_field)) ||
         (!value_field->is_repeated() && reflection->HasField(*message, value_field)))) {
      ReportError("Non-repeated Any specified multiple times.");
      return false;
    }
    // Both fields are written after the value has parsed and serialized, so a failure inside the
    // braces does not leave a URL paired with missing bytes.
    reflection->SetString(message, type_url_field, url);
    reflection->SetString(message, value_field, std::move(serialized));
    return FieldEnd(nullptr, true, start_line, start_column);
  }

  // Example: "a.b/pkg.T" gives the prefix "a.b/" and the name "pkg.T". Dots before the slash
  // extend the prefix, and dots after it are taken by ConsumeFullTypeName.
  bool ConsumeAnyTypeUrl(std::string* full_type_name, std::string* prefix) {
    if (!ConsumeIdentifier(prefix)) return false;
    while (TryConsume(".")) {
      std::string url;
      if (!ConsumeIdentifier(&url)) return false;
      *prefix += "." + url;
    }
    if (!Consume("/")) return false;
    *prefix += "/";
    return ConsumeFullTypeName(full_type_name);
  }

  bool ConsumeAnyValue(const Descriptor* value_type, std::string* serialized) {
    // Each expansion nests like a message field; the limit also bounds the bytes re-serialised
    // by the enclosing expansions to the limit times the text's size.
    if (recursion_limit_-- < 1) return ReportTooDeep();
    // The value type may have no compiled class: the value is a dynamic message, which must
    // go before its factory.
    DynamicMessageFactory factory;
    std::unique_ptr<Message> value(
        static_cast<Message*>(factory.GetPrototype(value_type)->New(nullptr)));
    std::string delimiter;
    if (!ConsumeMessageDelimiter(&delimiter)) return false;
    if (!ConsumeMessage(value.get(), delimiter)) return false;
    ++recursion_limit_;
    // The value must be checked here, as it becomes opaque bytes: the required-field check on the
    // outer message at the end of the run does not look inside an Any.
    if (allow_partial_) {
      value->AppendPartialToString(serialized);
    } else if (value->IsInitialized()) {
      value->AppendToString(serialized);
    } else {
      ReportError("Value of type \"" + std::string(value_type->full_name()) +
                  "\" stored in orbano.protobuf.Any has missing required fields: " +
                  value->InitializationErrorString());
      return false;
    }
    return true;
  }

  // --- message values -------------------------------------------------------------------------

  bool ConsumeFieldMessage(Message* message, const Reflection* reflection,
                           const FieldDescriptor* field) {
    // The test sees the value before the decrement. With a limit of 2 the first level sees 2, the
    // second sees 1, and the third sees 0 and fails. The level is handed back below on success, so
    // the limit bounds depth and not the number of messages.
    if (recursion_limit_-- < 1) return ReportTooDeep();
    ParseInfoTree* parent = parse_info_tree_;
    // While the nested message is read, FieldEnd records into the child tree. The parent is
    // restored before the caller's own FieldEnd, so the range of the whole field goes to the
    // parent.
    if (parent != nullptr) parse_info_tree_ = parent->CreateNested(field);
    std::string delimiter;
    if (!ConsumeMessageDelimiter(&delimiter)) return false;
    if (field->is_map()) {
      if (!ConsumeMapEntry(message, field, delimiter)) return false;
    } else {
      MessageFactory* factory = finder_ != nullptr ? finder_->FindExtensionFactory(field) : nullptr;
      // A repeated field gets a new element. A singular one is merged into the message it already
      // holds, so "m { a: 1 } m { b: 2 }" leaves both a and b set when overwrites are allowed.
      Message* target = field->is_repeated() ? reflection->AddMessage(message, field, factory)
                                             : reflection->MutableMessage(message, field, factory);
      if (!ConsumeMessage(target, delimiter)) return false;
    }
    ++recursion_limit_;
    parse_info_tree_ = parent;
    return true;
  }

  // Map fields have no entry objects: the entry's key and value are read into a holder and
  // inserted into the map, a later key replacing an earlier one.
  bool ConsumeMapEntry(Message* message, const FieldDescriptor* field,
                       const std::string& delimiter) {
    internal::MapEntryHolder entry(message, field);
    const FieldDescriptor* key_field = entry.key_field();
    const FieldDescriptor* value_field = entry.value_field();
    // Has no test for the end of input: there the name cannot be read, and ConsumeIdentifier
    // reports the error.
    while (!LookingAt(">") && !LookingAt("}")) {
      const int start_line = tokenizer_.current().line;
      const int start_column = tokenizer_.current().column;
      std::string name;
      if (!ConsumeIdentifierBeforeWhitespace(&name)) return false;
      TryConsumeWhitespace();
      // The two names are matched exactly; the case-insensitive, group and field-number lookups of
      // ConsumeField do not apply inside a map entry.
      const FieldDescriptor* target = name == "key"     ? key_field
                                      : name == "value" ? value_field
                                                        : nullptr;
      if (target == nullptr) {
        const std::string text = "Message type \"" +
                                 std::string(field->message_type()->full_name()) +
                                 "\" has no field named \"" + name + "\".";
        if (!allow_unknown_field_) {
          ReportError(text);
          return false;
        }
        ReportWarning(text);
        const bool colon = TryConsumeBeforeWhitespace(":");
        if (colon) TryConsumeWhitespace();
        const bool skipped =
            colon && !LookingAt("{") && !LookingAt("<") ? SkipFieldValue() : SkipFieldMessage();
        // Called even when the skip failed, for the separator and the location; the next line then
        // acts on the failure.
        FieldEnd(nullptr, skipped, start_line, start_column);
        if (!skipped) return false;
        continue;
      }
      if (target->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        if (TryConsumeBeforeWhitespace(":")) TryConsumeWhitespace();
        // A message value takes a second level on top of the one ConsumeFieldMessage took for the
        // entry, so each map nesting uses two levels of the limit.
        if (recursion_limit_-- < 1) return ReportTooDeep();
        std::string inner;
        if (!ConsumeMessageDelimiter(&inner)) return false;
        Message* value_message = entry.mutable_message_value();
        if (value_message == nullptr || !ConsumeMessage(value_message, inner)) return false;
        ++recursion_limit_;
      } else {
        if (!ConsumeBeforeWhitespace(":")) return false;
        TryConsumeWhitespace();
        // The scalar goes into the holder instead of through Reflection. The map itself is not
        // touched until InsertInto, so an entry that fails to parse is not added.
        if (!ConsumeScalar(target, [&](const ScalarValue& value) { entry.Set(target, value); })) {
          return false;
        }
      }
      FieldEnd(target, true, start_line, start_column);
    }
    if (!Consume(delimiter)) return false;
    return entry.InsertInto(message);
  }

  // The loop stops at either closing token, and Consume then insists on the one that matches the
  // opening: "< a: 1 }" ends the loop at the brace and is reported as a missing ">".
  bool ConsumeMessage(Message* message, const std::string& delimiter) {
    while (!LookingAt(">") && !LookingAt("}")) {
      if (LookingAtType(io::Tokenizer::TYPE_END)) {
        // Let Consume report what was expected.
        break;
      }
      if (!ConsumeField(message)) return false;
    }
    return Consume(delimiter);
  }

  // Hands back the closing token that the caller must find later. The "<" form is tried quietly
  // first, so the error for a wrong token names "{".
  bool ConsumeMessageDelimiter(std::string* delimiter) {
    if (TryConsume("<")) {
      *delimiter = ">";
      return true;
    }
    if (!Consume("{")) return false;
    *delimiter = "}";
    return true;
  }

  // --- scalar values --------------------------------------------------------------------------

  using ScalarValue = internal::MapScalarValue;

  // Reads one scalar of field's type; `store` receives it. Unknown enum values allowed by the
  // settings are dropped with a warning (store is not called).
  template <typename Store>
  bool ConsumeScalar(const FieldDescriptor* field, Store store) {
    ScalarValue value;
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      int64_t v;
      if (!ConsumeSignedInteger(&v, std::numeric_limits<int32_t>::max())) return false;
      // ConsumeSignedInteger allows hexadecimal input up to the full 32 bits, and the cast folds
      // it to the signed value: 0xFFFFFFFF arrives as 4294967295 and is stored as -1.
      value.int32 = static_cast<int32_t>(v);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
      uint64_t v;
      if (!ConsumeUnsignedInteger(&v, std::numeric_limits<uint32_t>::max())) return false;
      value.uint32 = static_cast<uint32_t>(v);
      break;
    }
    case FieldDescriptor::CPPTYPE_INT64: {
      int64_t v;
      if (!ConsumeSignedInteger(&v, std::numeric_limits<int64_t>::max())) return false;
      value.int64 = v;
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
      uint64_t v;
      if (!ConsumeUnsignedInteger(&v, std::numeric_limits<uint64_t>::max())) return false;
      value.uint64 = v;
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      double v;
      if (!ConsumeDouble(&v)) return false;
      // The text is read as a double, which can lie outside float's range; a plain cast is
      // undefined there, so the conversion goes through the library's helper.
      value.float_value = io::SafeDoubleToFloat(v);
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      double v;
      if (!ConsumeDouble(&v)) return false;
      value.double_value = v;
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING:
      if (!ConsumeString(&value.string)) return false;
      break;
    case FieldDescriptor::CPPTYPE_BOOL: {
      if (LookingAtType(io::Tokenizer::TYPE_INTEGER)) {
        uint64_t v;
        // The limit of 1 makes 0 and 1 the accepted integers; 2 is reported as out of range
        // instead of counting as true.
        if (!ConsumeUnsignedInteger(&v, 1)) return false;
        value.bool_value = v != 0;
      } else {
        std::string text;
        if (!ConsumeIdentifier(&text)) return false;
        // The accepted spellings are a fixed list: "True" and "t" pass, but "TRUE" is an error.
        if (text == "true" || text == "True" || text == "t") {
          value.bool_value = true;
        } else if (text == "false" || text == "False" || text == "f") {
          value.bool_value = false;
        } else {
          ReportError("Invalid value for boolean field \"" + std::string(field->name()) +
                      "\". Value: \"" + text + "\".");
          return false;
        }
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      std::string text;
      const EnumDescriptor* enum_type = field->enum_type();
      const EnumValueDescriptor* enum_value = nullptr;
      int64_t number = 0;
      bool by_number = false;
      if (LookingAtType(io::Tokenizer::TYPE_IDENTIFIER)) {
        if (!ConsumeIdentifier(&text)) return false;
        enum_value = enum_type->FindValueByName(text);
      } else if (LookingAt("-") || LookingAtType(io::Tokenizer::TYPE_INTEGER)) {
        if (!ConsumeSignedInteger(&number, std::numeric_limits<int32_t>::max())) return false;
        // The text of the parsed number replaces the token, so the messages below show it in
        // decimal whatever form was written.
        text = std::to_string(number);
        by_number = true;
        enum_value = enum_type->FindValueByNumber(static_cast<int>(number));
      } else {
        ReportError("Expected integer or identifier, got: " + tokenizer_.current().text);
        return false;
      }
      if (enum_value == nullptr) {
        // An open enum keeps numbers it does not know.
        if (!by_number || field->legacy_enum_field_treated_as_closed()) {
          const std::string message = "Unknown enumeration value of \"" + text + "\" for field \"" +
                                      std::string(field->name()) + "\".";
          if (!allow_unknown_enum_) {
            ReportError(message);
            return false;
          }
          ReportWarning(message);
          // Returns before store is called, so the field keeps its present value and parsing goes
          // on with the next one.
          return true;
        }
        value.int32 = static_cast<int32_t>(number);
      } else {
        value.int32 = enum_value->number();
      }
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Message fields are sent to their own methods by the callers, so this case exists to
      // complete the switch.
      return false;
    }
    store(value);
    return true;
  }

  bool ConsumeFieldValue(Message* message, const Reflection* reflection,
                         const FieldDescriptor* field) {
    // The callback takes the value by non-const reference, so AddValue and SetValue can move the
    // string out instead of copying it. Only a singular value goes through the no-op test, because
    // a default value added to a repeated field still adds an element.
    return ConsumeScalar(field, [&](ScalarValue& value) {
      if (field->is_repeated()) {
        AddValue(message, reflection, field, value);
      } else if (!IsNoOp(*message, reflection, field, value)) {
        SetValue(message, reflection, field, value);
      }
    });
  }

  static void AddValue(Message* message, const Reflection* reflection, const FieldDescriptor* field,
                       ScalarValue& value) {
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return reflection->AddInt32(message, field, value.int32);
    case FieldDescriptor::CPPTYPE_UINT32:
      return reflection->AddUInt32(message, field, value.uint32);
    case FieldDescriptor::CPPTYPE_INT64:
      return reflection->AddInt64(message, field, value.int64);
    case FieldDescriptor::CPPTYPE_UINT64:
      return reflection->AddUInt64(message, field, value.uint64);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return reflection->AddFloat(message, field, value.float_value);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return reflection->AddDouble(message, field, value.double_value);
    case FieldDescriptor::CPPTYPE_BOOL:
      return reflection->AddBool(message, field, value.bool_value);
    case FieldDescriptor::CPPTYPE_ENUM:
      // The enum goes in as a plain number, since an open enum may hold one that has no value
      // descriptor to pass.
      return reflection->AddEnumValue(message, field, value.int32);
    case FieldDescriptor::CPPTYPE_STRING:
      return reflection->KVTx_AddString(message, field, std::move(value.string));
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return;
    }
  }

  static void SetValue(Message* message, const Reflection* reflection, const FieldDescriptor* field,
                       ScalarValue& value) {
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return reflection->SetInt32(message, field, value.int32);
    case FieldDescriptor::CPPTYPE_UINT32:
      return reflection->SetUInt32(message, field, value.uint32);
    case FieldDescriptor::CPPTYPE_INT64:
      return reflection->SetInt64(message, field, value.int64);
    case FieldDescriptor::CPPTYPE_UINT64:
      return reflection->SetUInt64(message, field, value.uint64);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return reflection->SetFloat(message, field, value.float_value);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return reflection->SetDouble(message, field, value.double_value);
    case FieldDescriptor::CPPTYPE_BOOL:
      return reflection->SetBool(message, field, value.bool_value);
    case FieldDescriptor::CPPTYPE_ENUM:
      return reflection->SetEnumValue(message, field, value.int32);
    case FieldDescriptor::CPPTYPE_STRING:
      // The string is moved out, so value must not be read after this. IsNoOp compares it and
      // therefore has to run before SetValue.
      return reflection->SetString(message, field, std::move(value.string));
    case FieldDescriptor::CPPTYPE_MESSAGE:
      return;
    }
  }

  // A field without presence given its default while holding it: nothing changes, and the
  // caller asked to hear about it.
  bool IsNoOp(const Message& message, const Reflection* reflection, const FieldDescriptor* field,
              const ScalarValue& value) {
    // Returns false at once unless the caller asked for the record, so ordinary parses pay nothing
    // and set the default explicitly. Both the new and the present value must be the default: if
    // an int32 field holds 5 and the text says 0, the value is a real change and is stored.
    if (no_op_fields_ == nullptr || field->has_presence()) return false;
    bool is_default;
    switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      is_default = value.int32 == field->default_value_int32() &&
                   reflection->GetInt32(message, field) == field->default_value_int32();
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      is_default = value.uint32 == field->default_value_uint32() &&
                   reflection->GetUInt32(message, field) == field->default_value_uint32();
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      is_default = value.int64 == field->default_value_int64() &&
                   reflection->GetInt64(message, field) == field->default_value_int64();
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      is_default = value.uint64 == field->default_value_uint64() &&
                   reflection->GetUInt64(message, field) == field->default_value_uint64();
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      is_default = value.float_value == field->default_value_float() &&
                   reflection->GetFloat(message, field) == field->default_value_float();
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      is_default = value.double_value == field->default_value_double() &&
                   reflection->GetDouble(message, field) == field->default_value_double();
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      is_default = value.bool_value == field->default_value_bool() &&
                   reflection->GetBool(message, field) == field->default_value_bool();
      break;
    case FieldDescriptor::CPPTYPE_ENUM: {
      const EnumValueDescriptor* default_value = field->default_value_enum();
      // A missing default descriptor counts as number 0.
      const int default_number = default_value != nullptr ? default_value->number() : 0;
      is_default = value.int32 == default_number &&
                   reflection->GetEnumValue(message, field) == default_number;
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      // Without a declared default there is no default text to point at: it is empty.
      const std::string empty;
      const std::string& default_text =
          field->has_default_value() ? field->default_value_string() : empty;
      is_default =
          value.string == default_text && reflection->GetString(message, field) == default_text;
      break;
    }
    default:
      is_default = false;
      break;
    }
    if (is_default) {
      // Records this message instance together with the field, so the same field in two
      // submessages gives two entries.
      no_op_fields_->ids_.insert(UnsetFieldsMetadata::GetUnsetFieldId(message, field));
    }
    return is_default;
  }

  // Wraps the bytes as a wire record and lets the binary parser append the elements. Example: for
  // field 4 and the two bytes 01 02 the record is 22 02 01 02, where 0x22 is (4 << 3) | 2, and two
  // varint elements, 1 and 2, are added.
  bool ConsumePackedFieldAsString(const std::string& field_name, const FieldDescriptor* field,
                                  Message* message) {
    std::string payload;
    if (!ConsumeString(&payload)) return false;
    std::string record;
    internal::AppendWireLengthDelimited(field->number(), payload, &record);
    // The stream reads from record's buffer, so record must stay alive and unchanged until the
    // merge is done.
    io::ArrayInputStream stream(record.data(), static_cast<int>(record.size()));
    io::CodedInputStream input(&stream);
    // The partial form is used because the message may still lack required fields at this point;
    // they are checked when the whole text has been read.
    if (!message->MergePartialFromCodedStream(&input)) {
      ReportError("Could not parse packed field \"" + field_name + "\" as wire-encoded string.");
      return false;
    }
    return true;
  }

  // --- skipping -------------------------------------------------------------------------------

  bool SkipField() {
    std::string field_name;
    if (TryConsume("[")) {
      // Accepts a slash as well as dots, because inside skipped text a bracket may hold an Any
      // type URL or an extension name, and without a descriptor the two cannot be told apart.
      if (!ConsumeTypeUrlOrFullTypeName(&field_name)) return false;
      if (!ConsumeBeforeWhitespace("]")) return false;
    } else {
      if (!ConsumeIdentifierBeforeWhitespace(&field_name)) return false;
    }
    TryConsumeWhitespace();
    if (TryConsumeBeforeWhitespace(":")) {
      TryConsumeWhitespace();
      // The enclosing type of a skipped field is not known, so the marker is noted under the root
      // type's name.
      ConsumeSilentMarker(root_message_type_->full_name(), field_name);
      if (LookingAt("{") || LookingAt("<")) {
        if (!SkipFieldMessage()) return false;
      } else {
        if (!SkipFieldValue()) return false;
      }
    } else {
      ConsumeSilentMarker(root_message_type_->full_name(), field_name);
      if (!SkipFieldMessage()) return false;
    }
    if (!TryConsume(";")) TryConsume(",");
    return true;
  }

  // Walks the nested text by syntax alone, yet still checks that the closing token matches the
  // opening one. Skipped levels count against the same budget, so deep unknown text is stopped
  // like deep known text.
  bool SkipFieldMessage() {
    if (recursion_limit_-- < 1) return ReportTooDeep();
    std::string delimiter;
    if (!ConsumeMessageDelimiter(&delimiter)) return false;
    while (!LookingAt(">") && !LookingAt("}")) {
      if (LookingAtType(io::Tokenizer::TYPE_END)) break;
      if (!SkipField()) return false;
    }
    if (!Consume(delimiter)) return false;
    ++recursion_limit_;
    return true;
  }

  // Lists recurse through here, so "[[[1]]]" takes a level for each bracket and one for the
  // number. The level is returned when the value has been skipped.
  bool SkipFieldValue() {
    if (recursion_limit_-- < 1) return ReportTooDeep();
    const bool ok = SkipFieldValueBody();
    if (ok) ++recursion_limit_;
    return ok;
  }

  bool SkipFieldValueBody() {
    // Adjacent string tokens form one value, as in ConsumeString, so the whole run has to be
    // skipped; a leftover piece would be read as the next field's name.
    if (LookingAtType(io::Tokenizer::TYPE_STRING)) {
      while (LookingAtType(io::Tokenizer::TYPE_STRING)) tokenizer_.Next();
      return true;
    }
    if (TryConsume("[")) {
      if (TryConsume("]")) return true;
      while (true) {
        if (LookingAt("{") || LookingAt("<")) {
          // A list may mix messages and scalars here, since no type is known that would forbid it.
          if (!SkipFieldMessage()) return false;
        } else if (!SkipFieldValue()) {
          return false;
        }
        if (TryConsume("]")) return true;
        if (!Consume(",")) return false;
      }
    }
    const bool has_minus = TryConsume("-");
    if (!LookingAtType(io::Tokenizer::TYPE_INTEGER) && !LookingAtType(io::Tokenizer::TYPE_FLOAT) &&
        !LookingAtType(io::Tokenizer::TYPE_IDENTIFIER)) {
      ReportError("Cannot skip field value, unexpected token: " + tokenizer_.current().text);
      return false;
    }
    // A bare identifier may be an enum or boolean name and is skipped as it stands. After a minus
    // it has to be a float name: "-inf" is skipped and "-foo" is an error.
    if (has_minus && LookingAtType(io::Tokenizer::TYPE_IDENTIFIER)) {
      const std::string lower = ToLower(tokenizer_.current().text);
      if (!IsInfinityOrNanName(lower)) {
        ReportError("Invalid float number: " + lower);
        return false;
      }
    }
    tokenizer_.Next();
    return true;
  }

  // --- tokens ---------------------------------------------------------------------------------

  bool LookingAt(std::string_view text) const { return tokenizer_.current().text == text; }
  // Compares the kind of the current token without consuming it, so tests can be chained before
  // one branch decides to advance.
  bool LookingAtType(io::Tokenizer::TokenType type) const {
    return tokenizer_.current().type == type;
  }

  // An integer token counts as a name when field numbers, unknown fields or unknown extensions are
  // allowed. Every name part passes through here, so parts of type names and URLs get the same
  // latitude.
  bool ConsumeIdentifier(std::string* identifier) {
    if (LookingAtType(io::Tokenizer::TYPE_IDENTIFIER) ||
        ((allow_field_number_ || allow_unknown_field_ || allow_unknown_extension_) &&
         LookingAtType(io::Tokenizer::TYPE_INTEGER))) {
      *identifier = tokenizer_.current().text;
      tokenizer_.Next();
      return true;
    }
    ReportError("Expected identifier, got: " + tokenizer_.current().text);
    return false;
  }

  // The mode must be on while Next() runs, because it decides whether the whitespace after the
  // name becomes a token. It is switched off at once, also on failure, and the caller then has to
  // call TryConsumeWhitespace before it looks for the next real token.
  bool ConsumeIdentifierBeforeWhitespace(std::string* identifier) {
    tokenizer_.set_report_whitespace(true);
    const bool ok = ConsumeIdentifier(identifier);
    tokenizer_.set_report_whitespace(false);
    return ok;
  }

  bool ConsumeFullTypeName(std::string* name) {
    if (!ConsumeIdentifier(name)) return false;
    while (TryConsume(".")) {
      std::string part;
      if (!ConsumeIdentifier(&part)) return false;
      *name += "." + part;
    }
    return true;
  }

  // Keeps the separators as written, so "a.b/c.D" comes back whole. It serves skipping, where the
  // name is used for the marker and not resolved.
  bool ConsumeTypeUrlOrFullTypeName(std::string* name) {
    if (!ConsumeIdentifier(name)) return false;
    while (true) {
      std::string separator;
      if (TryConsume(".")) {
        separator = ".";
      } else if (TryConsume("/")) {
        separator = "/";
      } else {
        break;
      }
      std::string part;
      if (!ConsumeIdentifier(&part)) return false;
      *name += separator + part;
    }
    return true;
  }

  // Joins adjacent literals, so "ab" "cd" gives abcd. The clear comes after the type check: a
  // failed call leaves the caller's text as it was.
  bool ConsumeString(std::string* text) {
    if (!LookingAtType(io::Tokenizer::TYPE_STRING)) {
      ReportError("Expected string, got: " + tokenizer_.current().text);
      return false;
    }
    text->clear();
    while (LookingAtType(io::Tokenizer::TYPE_STRING)) {
      io::Tokenizer::ParseStringAppend(tokenizer_.current().text, text);
      tokenizer_.Next();
    }
    return true;
  }

  bool ConsumeUnsignedInteger(uint64_t* value, uint64_t max_value) {
    if (!LookingAtType(io::Tokenizer::TYPE_INTEGER)) {
      ReportError("Expected integer, got: " + tokenizer_.current().text);
      return false;
    }
    // ParseInteger returns false above max_value, so each caller sets its own range. The token is
    // consumed only after success, which keeps the error position on the number.
    if (!io::Tokenizer::ParseInteger(tokenizer_.current().text, max_value, value)) {
      ReportError("Integer out of range (" + tokenizer_.current().text + ")");
      return false;
    }
    tokenizer_.Next();
    return true;
  }

  // A hexadecimal token may spell the two's-complement pattern of a negative value.
  bool ConsumeSignedInteger(int64_t* value, uint64_t max_value) {
    const std::string& text = tokenizer_.current().text;
    // Must be tested before the minus is consumed, as the reference follows the current token. The
    // doubled limit covers the full bit width: 2147483647 * 2 + 1 is 4294967295. For "-0x1" the
    // token seen here is "-", so the limit is not doubled.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') max_value = max_value * 2 + 1;
    bool negative = false;
    if (TryConsume("-")) {
      negative = true;
      // The negative range reaches one further: with an int32 limit, -2147483648 has the magnitude
      // 2147483648 and passes, while the same number without the minus is refused.
      ++max_value;
    }
    uint64_t magnitude;
    // The magnitude is negated below in unsigned arithmetic, which wraps by definition. Negating a
    // signed value would overflow for the lowest int64, whose magnitude has no positive
    // counterpart.
    if (!ConsumeUnsignedInteger(&magnitude, max_value)) return false;
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
  }

  // Hexadecimal and octal spellings are refused for floating-point fields, so "0x10" and "010" are
  // errors instead of 16 and 8. A single "0" has no second character to match and passes.
  bool ConsumeUnsignedDecimalAsDouble(double* value, uint64_t max_value) {
    const std::string& text = tokenizer_.current().text;
    if (text.size() >= 2 && text[0] == '0' &&
        (text[1] == 'x' || text[1] == 'X' || (text[1] >= '0' && text[1] <= '7'))) {
      ReportError("Expect a decimal number, got: " + text);
      return false;
    }
    uint64_t integer;
    if (io::Tokenizer::ParseInteger(text, max_value, &integer)) {
      *value = static_cast<double>(integer);
    } else {
      // Too large for 64 bits: read it as a float instead.
      *value = io::Tokenizer::ParseFloat(text);
    }
    tokenizer_.Next();
    return true;
  }

  bool ConsumeDouble(double* value) {
    // The sign is a token of its own and is taken before the value's type is known; it is applied
    // at the end, so "-inf" and "-5" follow the same path.
    const bool negative = TryConsume("-");
    if (LookingAtType(io::Tokenizer::TYPE_INTEGER)) {
      if (!ConsumeUnsignedDecimalAsDouble(value, std::numeric_limits<uint64_t>::max())) {
        return false;
      }
    } else if (LookingAtType(io::Tokenizer::TYPE_FLOAT)) {
      *value = io::Tokenizer::ParseFloat(tokenizer_.current().text);
      tokenizer_.Next();
    } else if (LookingAtType(io::Tokenizer::TYPE_IDENTIFIER)) {
      const std::string lower = ToLower(tokenizer_.current().text);
      // Has to come before the shared name test, which also accepts "nan" and would turn it into
      // infinity.
      if (lower == "nan") {
        *value = std::numeric_limits<double>::quiet_NaN();
      } else if (IsInfinityOrNanName(lower)) {
        *value = std::numeric_limits<double>::infinity();
      } else {
        ReportError("Expected double, got: " + lower);
        return false;
      }
      tokenizer_.Next();
    } else {
      ReportError("Expected double, got: " + tokenizer_.current().text);
      return false;
    }
    if (negative) *value = -*value;
    return true;
  }

  // A quiet test: on a mismatch nothing is consumed or reported, so callers can try alternatives
  // in turn.
  bool TryConsume(std::string_view text) {
    if (!LookingAt(text)) return false;
    tokenizer_.Next();
    return true;
  }

  // The reporting form, for tokens the grammar requires at this point. The offending token stays
  // current, so the error carries its position.
  bool Consume(std::string_view text) {
    if (TryConsume(text)) return true;
    ReportError("Expected \"" + std::string(text) + "\", found \"" + tokenizer_.current().text +
                "\".");
    return false;
  }

  bool ConsumeBeforeWhitespace(std::string_view text) {
    tokenizer_.set_report_whitespace(true);
    const bool ok = Consume(text);
    tokenizer_.set_report_whitespace(false);
    return ok;
  }

  // When the text does not match, the tokenizer does not advance, and switching the mode on and
  // off has no effect on the current token.
  bool TryConsumeBeforeWhitespace(std::string_view text) {
    tokenizer_.set_report_whitespace(true);
    const bool ok = TryConsume(text);
    tokenizer_.set_report_whitespace(false);
    return ok;
  }

  bool TryConsumeWhitespace() {
    // Cleared on every call, so the flag describes the most recent place where whitespace was
    // looked for. When a colon follows the name, the check after the colon replaces the one after
    // the name.
    had_silent_marker_ = false;
    if (!LookingAtType(io::Tokenizer::TYPE_WHITESPACE)) return false;
    const std::string& text = tokenizer_.current().text;
    // The token must be exactly one space followed by the marker; extra spaces or a line break
    // make it ordinary whitespace. Either way the token is consumed below.
    if (text.size() == 1 + internal::kDebugStringSilentMarkerForDetection.size() &&
        text[0] == ' ' &&
        std::string_view(text).substr(1) == internal::kDebugStringSilentMarkerForDetection) {
      had_silent_marker_ = true;
    }
    tokenizer_.Next();
    return true;
  }

  // Clears the flag after counting, so one marker is counted once even though several paths call
  // this. The field name is kept for the first marker only.
  void ConsumeSilentMarker(std::string_view message_name, std::string_view field_name) {
    if (!had_silent_marker_) return;
    IncrementDetectedSilentMarkerCounter();
    silent_marker_messages_.insert(std::string(message_name));
    if (first_silent_marker_field_.empty()) first_silent_marker_field_ = std::string(field_name);
    had_silent_marker_ = false;
  }

  io::ErrorCollector* error_collector_;
  const Finder* finder_;
  // The tree that receives locations now. It moves down to a child during a nested message and
  // back up afterwards, and it is null when the caller asked for no locations.
  ParseInfoTree* parse_info_tree_;
  // Declared before tokenizer_, which is given its address on construction. Members are destroyed
  // in reverse order, so it also outlives the tokenizer; changing the order would break both.
  ParserErrorCollector tokenizer_error_collector_;
  io::Tokenizer tokenizer_;
  const Descriptor* root_message_type_;
  SingularOverwritePolicy singular_overwrite_policy_;
  bool allow_case_insensitive_field_;
  bool allow_unknown_field_;
  bool allow_unknown_extension_;
  bool allow_unknown_enum_;
  bool allow_field_number_;
  bool allow_partial_;
  // Never changes after construction and is used for the error text, while recursion_limit_ counts
  // down.
  int initial_recursion_limit_;
  // The levels still available at the current depth. A method that takes one gives it back before
  // it returns true, so siblings start with equal budgets.
  int recursion_limit_;
  bool had_silent_marker_ = false;
  // Once set it stays set, and Parse then returns false even if the text was read to its end.
  bool had_errors_ = false;
  // Belongs to the caller; null means that no-op fields are not tracked and IsNoOp is off.
  UnsetFieldsMetadata* no_op_fields_;
  std::set<std::string> silent_marker_messages_;
  std::string first_silent_marker_field_;
};

// The stream is not used here, since the ParserImpl already has its tokenizer on it. On failure
// the output keeps the fields merged so far, as nothing rolls them back.
bool TextFormat::Parser::MergeUsingImpl(io::ZeroCopyInputStream*, Message* output,
                                        ParserImpl* parser_impl) const {
  if (!parser_impl->Parse(output)) return false;
  // Required fields are checked once at the end, because they may come in any order. The error has
  // no position: line -1 and column 0.
  if (!allow_partial_ && !output->IsInitialized()) {
    parser_impl->ReportError(
        -1, 0, "Message missing required fields: " + output->InitializationErrorString());
    return false;
  }
  return true;
}

bool TextFormat::Parser::Parse(io::ZeroCopyInputStream* input, Message* output) const {
  // Parse replaces the contents where Merge adds to them. With overwrites forbidden the clearing
  // also matters for the checks: values left from before would be taken for duplicates in the
  // text.
  output->Clear();
  ParserImpl parser(
      output->GetDescriptor(), input, error_collector_, finder_, parse_info_tree_,
      allow_singular_overwrites_ ? ALLOW_SINGULAR_OVERWRITES : FORBID_SINGULAR_OVERWRITES, *this);
  return MergeUsingImpl(input, output, &parser);
}

bool TextFormat::Parser::ParseFromString(std::string_view input, Message* output) const {
  // Comes before Parse clears the output, so a refused input leaves the message as it was.
  if (!CheckParseInputSize(input.size(), error_collector_)) return false;
  io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  return Parse(&stream, output);
}

bool TextFormat::Parser::ParseFromCord(const KVTx_corex::Cord& input, Message* output) const {
  if (!CheckParseInputSize(input.size(), error_collector_)) return false;
  // The stream gets a pointer to the caller's cord, which must stay alive for the length of this
  // call.
  io::CordInputStream stream(&input);
  return Parse(&stream, output);
}

bool TextFormat::Parser::Merge(io::ZeroCopyInputStream* input, Message* output) const {
  // Merging into a message that already holds values has to replace singular ones, so overwrites
  // are allowed here whatever the parser's own setting is.
  ParserImpl parser(output->GetDescriptor(), input, error_collector_, finder_, parse_info_tree_,
                    ALLOW_SINGULAR_OVERWRITES, *this);
  return MergeUsingImpl(input, output, &parser);
}

bool TextFormat::Parser::MergeFromString(std::string_view input, Message* output) const {
  if (!CheckParseInputSize(input.size(), error_collector_)) return false;
  io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  return Merge(&stream, output);
}

// Sets or appends one field without clearing the message or checking its required fields. An input
// over the size limit gives false without a report to the collector, unlike the calls above.
bool TextFormat::Parser::ParseFieldValueFromString(std::string_view input,
                                                   const FieldDescriptor* field,
                                                   Message* output) const {
  if (static_cast<int64_t>(input.size()) > kMaxInputSize) return false;
  io::ArrayInputStream stream(input.data(), static_cast<int>(input.size()));
  ParserImpl parser(output->GetDescriptor(), &stream, error_collector_, finder_, parse_info_tree_,
                    ALLOW_SINGULAR_OVERWRITES, *this);
  return parser.ParseField(field, output);
}

// This and the static calls below build a temporary Parser, so they run with its default settings;
// to change a setting or attach a collector, a caller needs its own Parser.
bool TextFormat::Parse(io::ZeroCopyInputStream* input, Message* output) {
  return Parser().Parse(input, output);
}
bool TextFormat::ParseFromString(std::string_view input, Message* output) {
  return Parser().ParseFromString(input, output);
}
bool TextFormat::ParseFromCord(const KVTx_corex::Cord& input, Message* output) {
  return Parser().ParseFromCord(input, output);
}
bool TextFormat::Merge(io::ZeroCopyInputStream* input, Message* output) {
  return Parser().Merge(input, output);
}
bool TextFormat::MergeFromString(std::string_view input, Message* output) {
  return Parser().MergeFromString(input, output);
}
bool TextFormat::ParseFieldValueFromString(std::string_view input, const FieldDescriptor* field,
                                           Message* output) {
  return Parser().ParseFieldValueFromString(input, field, output);
}

// Replaces this message's contents, because ParseFromString clears it first. Relaxed whitespace is
// accepted, and when a singular field is repeated the later scalar wins instead of being refused.
bool Message::ParseASCII(std::string_view text) {
  TextFormat::Parser parser;
  parser.AllowRelaxedWhitespace(true);
  parser.AllowSingularOverwrites(true);
  return parser.ParseFromString(text, this);
}

}  // namespace KVTx_proto2
