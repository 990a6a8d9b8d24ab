// Redaction of sensitive fields in debug text, the debug markers, and the debug-string entry
// points that configure a printer for diagnostics.

#include "messages/descriptor.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/message.h"
#include "messages/text_format.h"
#include "messages/text_format_internal.h"
#include "messages/text_marker_generator.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

namespace KVTx_proto2 {

namespace text_format_redaction {
namespace {

std::atomic<uint64_t> num_redacted_field{0};

// Per-thread mode raised while debug text is printed, so that reflection can tell.
thread_local int reflection_mode = 0;

class ScopedDebugReflectionMode {
 public:
  ScopedDebugReflectionMode() : saved_(reflection_mode) {
    if (reflection_mode <= 0) reflection_mode = 1;
  }
  ~ScopedDebugReflectionMode() { reflection_mode = saved_; }
  ScopedDebugReflectionMode(const ScopedDebugReflectionMode&) = delete;
  ScopedDebugReflectionMode& operator=(const ScopedDebugReflectionMode&) = delete;

 private:
  int saved_;
};

}  // namespace
}  // namespace text_format_redaction

// Only what a field's own options say is known here: custom options are not interpreted into
// options records yet, so no other option can mark a field sensitive.
TextFormat::RedactionState TextFormat::GetRedactionState(const FieldDescriptor* field) {
  RedactionState state;
  state.redact = field->options().debug_redact();
  return state;
}

bool TextFormat::Printer::TryRedactFieldValue(const Message&, const FieldDescriptor* field,
                                              BaseTextGenerator* generator,
                                              bool insert_value_separator) const {
  // Reading the option is as cheap as a memo lookup would be, so nothing is cached.
  if (!redact_debug_string_ || !GetRedactionState(field).redact) return false;
  text_format_redaction::num_redacted_field.fetch_add(1);
  if (insert_value_separator) {
    generator->PrintMaybeWithMarker(BaseTextGenerator::MarkerToken(), ": ");
  }
  generator->PrintString(internal::kFieldValueReplacement);
  if (insert_value_separator) {
    if (single_line_mode_) {
      generator->PrintLiteral(" ");
    } else {
      generator->PrintLiteral("\n");
    }
  }
  return true;
}

uint64_t internal::GetRedactedFieldCount() {
  return text_format_redaction::num_redacted_field.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Markers

TextMarkerGenerator TextMarkerGenerator::CreateRandom() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::mt19937_64 random(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
  const size_t marker = std::uniform_int_distribution<size_t>(0, 2)(random);
  const size_t blanks = std::uniform_int_distribution<size_t>(1, 3)(random);
  return TextMarkerGenerator(kRedactionMarkers[marker], std::string_view("   ", blanks));
}

void TextMarkerGenerator::PrintMarker(TextFormat::BaseTextGenerator* generator, bool redact,
                                      bool randomize, bool single_line_mode) const {
  if (redact) generator->PrintString(marker_);
  if (randomize) generator->PrintString(spaces_);
  if ((redact || randomize) && !single_line_mode) generator->PrintLiteral("\n");
}

const TextMarkerGenerator& GetGlobalTextMarkerGenerator() {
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
  text_format_redaction::ScopedDebugReflectionMode mode;
  TextFormat::Printer printer;
  if (option == kOneLine) printer.SetSingleLineMode(true);
  if (option == kUtf8) printer.SetUseUtf8StringEscaping(true);
  printer.SetExpandAny(true);
  printer.SetRedactDebugString(true);
  printer.SetRandomizeDebugString(true);
  printer.SetReportSensitiveFields(level);
  std::string text;
  printer.PrintToString(message, &text);
  if (option == kOneLine && !text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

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
  std::printf("%s", DebugString().c_str());
}

namespace util {

namespace {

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
