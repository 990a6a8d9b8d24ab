// Redaction of sensitive fields in debug text, the debug markers, and the debug-string entry
// points that configure a printer for diagnostics.

#include "messages/full/descriptor.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/message.h"
#include "messages/full/text_format.h"
#include "messages/full/text_format_internal.h"
#include "messages/full/text_marker_generator.h"
#include "messages/io/zero_copy_stream_impl_lite.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace KVTx_proto2 {

namespace text_format_redaction {
namespace {

// Atomic because debug text may be printed on several threads at once. It counts redacted fields,
// not values, so a repeated field redacted as a whole adds one.
std::atomic<uint64_t> num_redacted_field{0};

// Raises the calling thread's mode while debug text is printed, so that reflection can tell,
// and puts back what it was (nested printing keeps the outer value).
class ScopedReflectionMode {
 public:
  ScopedReflectionMode() : saved_(reflection_mode_) {
    // Only a mode of zero or below is raised. An outer scope that already set 1 is left alone, and
    // the inner destructor then puts back 1, not 0.
    if (reflection_mode_ <= 0) reflection_mode_ = 1;
  }
  ~ScopedReflectionMode() { reflection_mode_ = saved_; }
  ScopedReflectionMode(const ScopedReflectionMode&) = delete;
  ScopedReflectionMode& operator=(const ScopedReflectionMode&) = delete;

 private:
  // Per thread, so printing on one thread does not change what reflection sees on another.
  static thread_local int reflection_mode_;
  int saved_;
};

thread_local int ScopedReflectionMode::reflection_mode_ = 0;

}  // namespace
}  // namespace text_format_redaction

namespace text_format_redaction {
namespace {

// Enum values whose use in any option marks a field sensitive (redacted and reported).
constexpr std::string_view kSensitiveValues[] = {
    "vereziz.ST_SECURITY_KEY",      "vereziz.ST_PAYMENTS_PCI_SAD", "vereziz.ST_ACCOUNT_CREDENTIAL",
    "vereziz.ST_SECURITY_MATERIAL", "vereziz.ST_SPII_ID",          "cloud_logging.REDACT",
    "vereziz.ST_VESKA_ID"};

// Combines the field's own debug_redact flag with what each option that is set contributes. It
// depends on the field alone, which allows GetRedactionState to keep the result.
TextFormat::RedactionState ComputeRedactionState(const FieldDescriptor* field) {
  TextFormat::RedactionState state;
  state.redact = field->options().debug_redact();
  // Custom options defined in the field's own pool stay as extension bytes in the compiled
  // options record, which only that pool can name: read them through a message of that pool's
  // options type whose reflection looks extensions up in that pool. The type may be the
  // compiled one itself (the generated pool, or a pool over it).
  const Message& options = field->options();
  const DescriptorPool* const pool = field->file()->pool();
  // Null when the pool does not hold the options type; the compiled options are then judged as
  // they are.
  const Descriptor* type = pool->FindMessageTypeByName(options.GetDescriptor()->full_name());
  // Declared before the message it creates, so that the message is destroyed first.
  DynamicMessageFactory factory(pool);
  std::unique_ptr<Message> resolved;
  const Message* subject = &options;
  const bool has_unnamed = !options.GetReflection()->GetUnknownFields(options).empty();
  // Reading again costs a round trip through bytes, so it is skipped when the type is the compiled
  // one and there are no unknown fields to name.
  if (type != nullptr && (type != options.GetDescriptor() || has_unnamed)) {
    resolved.reset(static_cast<Message*>(factory.GetPrototype(type)->New(nullptr)));
    // The partial parse accepts options whose messages lack required fields. If the bytes do not
    // parse, subject still points at the compiled options.
    if (resolved->ParsePartialFromString(options.SerializeAsString())) subject = resolved.get();
  }
  const Reflection* reflection = subject->GetReflection();
  std::vector<const FieldDescriptor*> set;
  reflection->ListFields(*subject, &set);
  for (const FieldDescriptor* option : set) {
    const TextFormat::RedactionState contribution =
        TextFormat::IsOptionSensitive(*subject, reflection, option);
    // Contributions only add up: debug_redact alone gives redact without report, and an option
    // holding vereziz.ST_SPII_ID on the same field then adds report. No option can take either
    // flag back.
    state.redact |= contribution.redact;
    state.report |= contribution.report;
  }
  return state;
}

}  // namespace
}  // namespace text_format_redaction

// Computed on first use and then taken from the field's pool, so the function passed in must not
// depend on anything that changes between calls.
TextFormat::RedactionState TextFormat::GetRedactionState(const FieldDescriptor* field) {
  return field->file()->pool()->MemoizeProjection(field,
                                                  text_format_redaction::ComputeRedactionState);
}

TextFormat::RedactionState TextFormat::IsOptionSensitive(const Message& options,
                                                         const Reflection* reflection,
                                                         const FieldDescriptor* option) {
  // A singular option counts as one element, which lets the loops below serve both kinds.
  const int count = option->is_repeated() ? reflection->FieldSize(options, option) : 1;
  if (option->cpp_type() == FieldDescriptor::CPPTYPE_ENUM) {
    for (int i = 0; i < count; ++i) {
      const int number = option->is_repeated()
                             ? reflection->GetRepeatedEnumValue(options, option, i)
                             : reflection->GetEnumValue(options, option);
      // A number that names no value has no name to judge by.
      const EnumValueDescriptor* value = option->enum_type()->FindValueByNumber(number);
      if (value == nullptr) continue;
      for (std::string_view sensitive : text_format_redaction::kSensitiveValues) {
        // Names are checked before the value's own debug_redact option, so a listed value is
        // reported even if it carries that option too.
        if (value->full_name() == sensitive) return {true, true};
      }
      if (value->options().debug_redact()) return {true, false};
    }
    return {};
  }
  if (option->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    for (int i = 0; i < count; ++i) {
      const Message& element = option->is_repeated()
                                   ? reflection->GetRepeatedMessage(options, option, i)
                                   : reflection->GetMessage(options, option);
      const Reflection* element_reflection = element.GetReflection();
      std::vector<const FieldDescriptor*> set;
      element_reflection->ListFields(element, &set);
      for (const FieldDescriptor* field : set) {
        // Descends only into fields that are set, so the recursion ends with the data even when a
        // message type contains itself.
        const RedactionState state = IsOptionSensitive(element, element_reflection, field);
        if (state.redact) return state;
      }
    }
  }
  // Strings, numbers and bools never make a field sensitive here; debug_redact, a bool itself, is
  // read in ComputeRedactionState.
  return {};
}

// Returns true when the replacement, with separator and line end if asked for, has been written,
// so the caller must not print the value as well. False means that nothing was written.
bool TextFormat::Printer::TryRedactFieldValue(const Message&, const FieldDescriptor* field,
                                              BaseTextGenerator* generator,
                                              bool insert_value_separator) const {
  // The state is computed once per field and kept in its pool.
  if (!redact_debug_string_ || !GetRedactionState(field).redact) return false;
  text_format_redaction::num_redacted_field.fetch_add(1);
  if (insert_value_separator) {
    generator->PrintMaybeWithMarker(BaseTextGenerator::MarkerToken(), ": ");
  }
  generator->PrintString(internal::kFieldValueReplacement);
  if (insert_value_separator) {
    // Ends the field as an ordinary scalar would end: "secret: [REDACTED: see policy]" is followed
    // by a blank in single-line mode and by a newline otherwise.
    if (single_line_mode_) {
      generator->PrintLiteral(" ");
    } else {
      generator->PrintLiteral("\n");
    }
  }
  return true;
}

uint64_t internal::GetRedactedFieldCount() {
  // Relaxed order is enough, as the number is only read as a count and no other data depends on
  // it.
  return text_format_redaction::num_redacted_field.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Markers

TextMarkerGenerator TextMarkerGenerator::CreateRandom() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::mt19937_64 random(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
  // Both bounds are inclusive, so kRedactionMarkers needs at least three entries.
  const size_t marker = std::uniform_int_distribution<size_t>(0, 2)(random);
  const size_t blanks = std::uniform_int_distribution<size_t>(1, 3)(random);
  // The blanks are a prefix of a three-character literal, which is why the count may not exceed 3.
  // The literal has static storage, so the view stays valid.
  return TextMarkerGenerator(kRedactionMarkers[marker], std::string_view("   ", blanks));
}

// Order matters: marker, blanks, then the line end. With neither flag set nothing is written, not
// even the newline.
void TextMarkerGenerator::PrintMarker(TextFormat::BaseTextGenerator* generator, bool redact,
                                      bool randomize, bool single_line_mode) const {
  if (redact) generator->PrintString(marker_);
  if (randomize) generator->PrintString(spaces_);
  if ((redact || randomize) && !single_line_mode) generator->PrintLiteral("\n");
}

const TextMarkerGenerator& GetGlobalTextMarkerGenerator() {
  // Initialized once, on the first call, even when several threads arrive together. Later calls
  // return the same marker and blanks until the process ends.
  static const TextMarkerGenerator generator = TextMarkerGenerator::CreateRandom();
  return generator;
}

void internal::PrintTextMarker(TextFormat::BaseTextGenerator* generator, bool redact,
                               bool randomize, bool single_line_mode) {
  GetGlobalTextMarkerGenerator().PrintMarker(generator, redact, randomize, single_line_mode);
}

// ---------------------------------------------------------------------------------------------
// Debug strings

std::string internal::StringifyMessage(const Message& message, Option option,
                                       FieldReporterLevel level) {
  // Has to stay in scope until printing is done; its destructor restores the thread's mode on
  // every way out.
  text_format_redaction::ScopedReflectionMode mode;
  TextFormat::Printer printer;
  if (option == kOneLine) printer.SetSingleLineMode(true);
  if (option == kUtf8) printer.SetUseUtf8StringEscaping(true);
  printer.SetExpandAny(true);
  printer.SetRedactDebugString(true);
  printer.SetRandomizeDebugString(true);
  printer.SetReportSensitiveFields(level);
  std::string text;
  printer.PrintToString(message, &text);
  // Single-line printing puts a blank after each field, so one is removed at the end. An empty
  // message gives empty text, hence the check before back().
  if (option == kOneLine && !text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Gives the same text as DebugString; only the level handed to SetReportSensitiveFields differs,
// and each entry point passes its own.
std::string internal::StringifyMessage(const Message& message) {
  return StringifyMessage(message, kMultiLine, 6);
}

std::string ShortFormat(const Message& message) {
  return internal::StringifyMessage(message, internal::kOneLine, 7);
}

std::string Utf8Format(const Message& message) {
  return internal::StringifyMessage(message, internal::kUtf8, 8);
}

std::string Message::DebugString() const {
  return internal::StringifyMessage(*this, internal::kMultiLine, 12);
}

std::string Message::ShortDebugString() const {
  return internal::StringifyMessage(*this, internal::kOneLine, 13);
}

std::string Message::Utf8DebugString() const {
  return internal::StringifyMessage(*this, internal::kUtf8, 14);
}

void Message::PrintDebugString() const {
  // Printed through "%s" so that percent signs in the message are not taken as format directives.
  std::printf("%s", DebugString().c_str());
}

namespace util {

namespace {

// Unlike StringifyMessage, this neither turns on redaction or randomizing nor raises the
// reflection mode, so fields marked debug_redact appear with their real values. Any values are
// still expanded, and the trailing blank is removed in the same way.
std::string LegacyUnredacted(const Message& message, LegacyDebugStringOption option,
                             bool single_line, bool utf8, internal::FieldReporterLevel level) {
  TextFormat::Printer printer;
  printer.SetSingleLineMode(single_line);
  if (utf8) printer.SetUseUtf8StringEscaping(true);
  printer.SetExpandAny(true);
  printer.SetInsertSilentMarker(option == kSilentMarker);
  printer.SetReportSensitiveFields(level);
  std::string text;
  printer.PrintToString(message, &text);
  if (single_line && !text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string LegacyUnredactedDebugString(const Message& message, LegacyDebugStringOption option) {
  return LegacyUnredacted(message, option, false, false, 9);
}

std::string LegacyUnredactedShortDebugString(const Message& message,
                                             LegacyDebugStringOption option) {
  return LegacyUnredacted(message, option, true, false, 10);
}

std::string LegacyUnredactedUtf8DebugString(const Message& message,
                                            LegacyDebugStringOption option) {
  return LegacyUnredacted(message, option, false, true, 11);
}

}  // namespace util
}  // namespace KVTx_proto2
