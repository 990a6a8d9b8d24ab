// The default field value printers: the fast printer's text for each value kind, field name and
// message bracket, the string-returning printer's defaults through it, and the hardened string
// printer that passes valid UTF-8 through and escapes the rest.

#include "corelib/strings/escaping.h"
#include "messages/full/descriptor.h"
#include "messages/full/io/strtod.h"
#include "messages/full/message.h"
#include "messages/full/text_format.h"
#include "util/utf8/internal/utf8_range.h"

#include <cmath>
#include <string>

namespace KVTx_proto2 {

namespace text_format_value_printers {
namespace {

// Collects text into a string; no indentation, no markers.
class StringBaseTextGenerator : public TextFormat::BaseTextGenerator {
 public:
  // Appends exactly size bytes, so the text may hold NULs and needs no terminator.
  void Print(const char* text, size_t size) override { output_.append(text, size); }
  // Callable only on an rvalue, which makes the caller write std::move and so show that the
  // generator is finished: its buffer is moved out, not copied.
  std::string Consume() && { return std::move(output_); }

 private:
  std::string output_;
};

}  // namespace
}  // namespace text_format_value_printers

using text_format_value_printers::StringBaseTextGenerator;

TextFormat::FastFieldValuePrinter::~FastFieldValuePrinter() = default;

void TextFormat::FastFieldValuePrinter::PrintBool(bool value, BaseTextGenerator* generator) const {
  if (value) {
    generator->PrintLiteral("true");
  } else {
    generator->PrintLiteral("false");
  }
}
void TextFormat::FastFieldValuePrinter::PrintInt32(int32_t value,
                                                   BaseTextGenerator* generator) const {
  generator->PrintString(std::to_string(value));
}
void TextFormat::FastFieldValuePrinter::PrintUInt32(uint32_t value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintString(std::to_string(value));
}
void TextFormat::FastFieldValuePrinter::PrintInt64(int64_t value,
                                                   BaseTextGenerator* generator) const {
  generator->PrintString(std::to_string(value));
}
void TextFormat::FastFieldValuePrinter::PrintUInt64(uint64_t value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintString(std::to_string(value));
}
void TextFormat::FastFieldValuePrinter::PrintFloat(float value,
                                                   BaseTextGenerator* generator) const {
  // NaN is handled first so that it has one spelling, whatever its sign bit.
  generator->PrintString(std::isnan(value) ? std::string("nan") : io::SimpleFtoa(value));
}
void TextFormat::FastFieldValuePrinter::PrintDouble(double value,
                                                    BaseTextGenerator* generator) const {
  // Floats have their own conversion above because widening would bring out digits that were never
  // meant: 0.1f as a double reads 0.10000000149011612.
  generator->PrintString(std::isnan(value) ? std::string("nan") : io::SimpleDtoa(value));
}
// Escaping keeps a quote or backslash inside the value from ending the literal early, and turns
// bytes outside printable ASCII into escapes, such as 0xFF into \377.
void TextFormat::FastFieldValuePrinter::PrintString(const std::string& value,
                                                    BaseTextGenerator* generator) const {
  generator->PrintLiteral("\"");
  generator->PrintString(KVTx_corex::CEscape(value));
  generator->PrintLiteral("\"");
}
// Bytes get the same quotes and escapes as strings, so the output stays ASCII whatever the value
// holds.
void TextFormat::FastFieldValuePrinter::PrintBytes(const std::string& value,
                                                   BaseTextGenerator* generator) const {
  PrintString(value, generator);
}
// The number is not used; the caller has to supply the text to print, also for a value that has no
// name.
void TextFormat::FastFieldValuePrinter::PrintEnum(int32_t, const std::string& name,
                                                  BaseTextGenerator* generator) const {
  generator->PrintString(name);
}
// Drops the two integers and forwards, so both overloads give the same name.
void TextFormat::FastFieldValuePrinter::PrintFieldName(const Message& message, int, int,
                                                       const Reflection* reflection,
                                                       const FieldDescriptor* field,
                                                       BaseTextGenerator* generator) const {
  PrintFieldName(message, reflection, field, generator);
}
void TextFormat::FastFieldValuePrinter::PrintFieldName(const Message&, const Reflection*,
                                                       const FieldDescriptor* field,
                                                       BaseTextGenerator* generator) const {
  // Tested first, so an extension gets its bracketed full name, as in [ext.tag], even if it is
  // group-like too. The colon or brace after the name is not written here.
  if (field->is_extension()) {
    generator->PrintLiteral("[");
    generator->PrintString(field->PrintableNameForExtension());
    generator->PrintLiteral("]");
  } else if (internal::cpp::IsGroupLike(*field)) {
    // A group-like field goes by the name of its message type instead of its field name.
    generator->PrintString(field->message_type()->name());
  } else {
    generator->PrintString(field->name());
  }
}
// Starts with a space because it directly follows the field name. Indentation of the lines after
// it is left to the generator and the caller.
void TextFormat::FastFieldValuePrinter::PrintMessageStart(const Message&, int, int,
                                                          bool single_line_mode,
                                                          BaseTextGenerator* generator) const {
  if (single_line_mode) {
    generator->PrintLiteral(" { ");
  } else {
    generator->PrintLiteral(" {\n");
  }
}
bool TextFormat::FastFieldValuePrinter::PrintMessageContent(const Message&, int, int, bool,
                                                            BaseTextGenerator*) const {
  // Writes nothing and says so: false leaves the printing of the fields to the caller.
  return false;
}
void TextFormat::FastFieldValuePrinter::PrintMessageEnd(const Message&, int, int,
                                                        bool single_line_mode,
                                                        BaseTextGenerator* generator) const {
  if (single_line_mode) {
    // The trailing space separates the brace from whatever comes next on the same line, as the
    // newline does in the other mode.
    generator->PrintLiteral("} ");
  } else {
    generator->PrintLiteral("}\n");
  }
}

TextFormat::FieldValuePrinter::FieldValuePrinter() = default;
TextFormat::FieldValuePrinter::~FieldValuePrinter() = default;

// Defines a default that returns a string by running the delegate's method of the same name into a
// local generator: PrintBool(true) makes the delegate write "true", which is then moved out. A
// change to the fast printer's text thus shows up here as well.
#define KVTX_FIELD_VALUE_PRINTER_DEFAULT(Name, Type)                                               \
  std::string TextFormat::FieldValuePrinter::Name(Type value) const {                              \
    StringBaseTextGenerator generator;                                                             \
    delegate_.Name(value, &generator);                                                             \
    return std::move(generator).Consume();                                                         \
  }
// PrintBytes and PrintEnum are missing from this list because they are written out below without
// the delegate.
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintBool, bool)
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintInt32, int32_t)
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintUInt32, uint32_t)
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintInt64, int64_t)
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintUInt64, uint64_t)
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintFloat, float)
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintDouble, double)
KVTX_FIELD_VALUE_PRINTER_DEFAULT(PrintString, const std::string&)
#undef KVTX_FIELD_VALUE_PRINTER_DEFAULT

std::string TextFormat::FieldValuePrinter::PrintBytes(const std::string& value) const {
  // Goes through this class's own PrintString and not the delegate's PrintBytes.
  return PrintString(value);
}
std::string TextFormat::FieldValuePrinter::PrintEnum(int32_t, const std::string& name) const {
  return name;
}
std::string TextFormat::FieldValuePrinter::PrintFieldName(const Message& message,
                                                          const Reflection* reflection,
                                                          const FieldDescriptor* field) const {
  StringBaseTextGenerator generator;
  // Picks the shorter overload, as this interface has no index or count to pass on.
  delegate_.PrintFieldName(message, reflection, field, &generator);
  return std::move(generator).Consume();
}
std::string TextFormat::FieldValuePrinter::PrintMessageStart(const Message&, int, int,
                                                             bool single_line_mode) const {
  // These brackets repeat the fast printer's text instead of calling it, so a change to one has to
  // be made in the other, here and in PrintMessageEnd.
  return single_line_mode ? " { " : " {\n";
}
std::string TextFormat::FieldValuePrinter::PrintMessageEnd(const Message&, int, int,
                                                           bool single_line_mode) const {
  return single_line_mode ? "} " : "}\n";
}

// Works in rounds: measure the longest stretch that can go out as it is, print it, escape the
// single byte that stopped it, and start again behind that byte. A round that doesn't finish the
// text removes at least one byte, so the loop ends; empty input gives just the two quotes.
void TextFormat::Printer::HardenedPrintString(std::string_view text, BaseTextGenerator* generator) {
  generator->PrintLiteral("\"");
  while (!text.empty()) {
    size_t safe = 0;
    while (safe < text.size()) {
      const unsigned char c = static_cast<unsigned char>(text[safe]);
      if (c < 0x80) {
        // Stops at control bytes, at 0x7F, and at the quotes and backslash, which would break the
        // literal if printed bare.
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\'' || c == '\\') break;
        ++safe;
        continue;
      }
      size_t run_end = safe;
      // Takes the whole run of non-ASCII bytes at once. Multi-byte UTF-8 characters consist of
      // such bytes only, so the run can't cut a valid character in two.
      while (run_end < text.size() && static_cast<unsigned char>(text[run_end]) >= 0x80) {
        ++run_end;
      }
      // Gives the length of the valid start of the run. For C3 A9 FF the run is 3 long and 2 are
      // valid, so the two-byte character is kept and the stop falls on FF.
      const size_t valid = utf8_range_ValidPrefix(text.data() + safe, run_end - safe);
      if (valid == run_end - safe) {
        safe = run_end;
      } else {
        safe += valid;
        break;
      }
    }
    // May print zero bytes, when the byte to escape comes first.
    generator->Print(text.data(), safe);
    text.remove_prefix(safe);
    // The scan can reach the end without finding a byte to escape; going on would remove a byte
    // from an empty view.
    if (text.empty()) break;
    // Escapes one byte and no more, so the scan can pick up valid text right after it. A cut-off
    // character E2 82 takes two rounds and comes out as \342\202.
    generator->PrintString(KVTx_corex::CEscape(text.substr(0, 1)));
    text.remove_prefix(1);
  }
  generator->PrintLiteral("\"");
}

}  // namespace KVTx_proto2
