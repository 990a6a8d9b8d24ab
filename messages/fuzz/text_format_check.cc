/*
 * Reads text into a message, prints it, and traps unless the printed text parses back and prints
 * identically. One selector byte chooses the message type, the parser's leniencies and the
 * printer's line mode. The message is one of three compiled classes or a dynamic type whose
 * descriptors are built on first use. Text the first parser refuses ends the check early; after
 * that, every failure traps.
 */
#include "messages/fuzz/text_format_check.h"

#include "messages/full/descriptor.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/dynamic_message.h"
#include "messages/full/io/tokenizer.h"
#include "messages/full/text_format.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/text_format.schema.h"
#include "messages/testdata/wire_shapes.schema.h"

#include <memory>
#include <string>
#include <string_view>

namespace kvt_fuzz {
namespace text_format_check {
namespace {

// Drops errors and warnings, since refused text is an ordinary outcome here and the parser would
// otherwise log each one.
class Quiet : public KVTx_proto2::io::ErrorCollector {
 public:
  void RecordError(int, int, std::string_view) override {}
  void RecordWarning(int, int, std::string_view) override {}
};

// Unlike assert, this stays in release builds, so the parse and print calls passed as conditions
// always run.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace
}  // namespace text_format_check

const KVTx_proto2::Message& TextFormatExtendedPrototype() {
  using namespace KVTx_proto2;
  using namespace KVTx_proto2::test_records;
  using FDP = FieldDescriptorProto;
  // Built once. The pool and the factory are left allocated on purpose, because the returned
  // prototype depends on both for the rest of the process.
  static const Message* const prototype = [] {
    FileDescriptorProto file;
    file.set_name("fuzz_ext.schema");
    file.set_package("ext");
    DescriptorProto* host = AddMessage(&file, "Host");
    AddField(host, "id", 1);
    AddField(host, "child", 2, FDP::TYPE_MESSAGE, FDP::LABEL_OPTIONAL, ".ext.Host");
    AddRange(host, 100, 200);
    // Gives three ranges one number wide: 1000 for meta, 2000 for linked and 3000 for ghost. The
    // second declares no type, and the third names a type this file does not define.
    const std::pair<const char*, const char*> named[] = {
        {"meta", "ext.Payload"}, {"linked", ""}, {"ghost", "ext.Missing"}};
    int number = 1000;
    for (const auto& [name, type] : named) {
      AddRange(host, number, number + 1);
      // Picks the range just appended. The range from 100 is at index 0, so meta's options go to
      // index 1.
      auto* metadata = host->mutable_extension_range(host->extension_range_size() - 1)
                           ->mutable_options()
                           ->mutable_metadata();
      metadata->set_name(name);
      if (*type != '\0') metadata->set_type(type);
      number += 1000;
    }
    DescriptorProto* payload = AddMessage(&file, "Payload");
    AddField(payload, "text", 1, FDP::TYPE_STRING);
    // Declared inside Payload, so its full name is ext.Payload.nested, while the extensions added
    // to the file are named directly under ext.
    AddExtension(payload->add_extension(), "nested", 103, ".ext.Host", FDP::TYPE_MESSAGE,
                 ".ext.Payload");
    AddExtension(file.add_extension(), "tag", 100, ".ext.Host");
    AddExtension(file.add_extension(), "names", 101, ".ext.Host", FDP::TYPE_STRING)
        ->set_label(FDP::LABEL_REPEATED);
    AddExtension(file.add_extension(), "payload", 102, ".ext.Host", FDP::TYPE_MESSAGE,
                 ".ext.Payload");
    AddExtension(file.add_extension(), "hosts", 104, ".ext.Host", FDP::TYPE_MESSAGE, ".ext.Host")
        ->set_label(FDP::LABEL_REPEATED);
    AddExtension(file.add_extension(), "linked_value", 2000, ".ext.Host");
    auto* pool = new DescriptorPool();
    text_format_check::Require(pool->BuildFile(file) != nullptr);
    auto* factory = new DynamicMessageFactory(pool);
    return factory->GetPrototype(pool->FindMessageTypeByName("ext.Host"));
  }();
  return *prototype;
}

std::string CheckTextFormatInput(const uint8_t* data, size_t size) {
  using text_format_check::Require;
  if (size == 0) return "empty";
  const uint8_t selector = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::unique_ptr<KVTx_proto2::Message> message;
  // Bits 128 and 1 choose the type together, so the test for both must come first: 129 gives
  // Shapes, 128 the extended type, 1 Node and 0 Kinds.
  if ((selector & 129) == 129) {
    // Groups, Any values (expanded, nested) and a message set.
    message = std::make_unique<kvt::shapes::Shapes>();
  } else if (selector & 128) {
    message.reset(static_cast<KVTx_proto2::Message*>(TextFormatExtendedPrototype().New(nullptr)));
  } else if (selector & 1) {
    message = std::make_unique<kvt::texttest::Node>();
  } else {
    message = std::make_unique<kvt::fulltest::Kinds>();
  }
  text_format_check::Quiet quiet;
  KVTx_proto2::TextFormat::Parser parser;
  parser.RecordErrorsTo(&quiet);
  parser.AllowPartialMessage(true);
  // Selector 70 is 64 + 4 + 2: Kinds, with unknown fields and field numbers allowed, printed on a
  // single line.
  parser.AllowUnknownField((selector & 2) != 0);
  parser.AllowFieldNumber((selector & 4) != 0);
  parser.AllowRelaxedWhitespace((selector & 8) != 0);
  parser.AllowCaseInsensitiveField((selector & 16) != 0);
  parser.AllowSingularOverwrites((selector & 32) != 0);
  if (!parser.ParseFromString(text, message.get())) return "refused";

  // Unknown fields (a closed enum's unknown numbers in a packed string, say) print by number,
  // which text does not read back: the round trip covers the known fields.
  KVTx_proto2::TextFormat::Printer printer;
  // The same printer writes both texts, so the line mode cannot make them differ.
  printer.SetSingleLineMode((selector & 64) != 0);
  printer.SetHideUnknownFields(true);
  std::string printed;
  Require(printer.PrintToString(*message, &printed));
  std::unique_ptr<KVTx_proto2::Message> back(
      static_cast<KVTx_proto2::Message*>(message->New(nullptr)));
  // None of the selector's leniencies are set here, so printed text must be readable under the
  // default rules. Partial messages stay allowed because the first parse may have accepted one
  // with required fields missing.
  KVTx_proto2::TextFormat::Parser strict;
  strict.RecordErrorsTo(&quiet);
  strict.AllowPartialMessage(true);
  Require(strict.ParseFromString(printed, back.get()));
  std::string reprinted;
  Require(printer.PrintToString(*back, &reprinted));
  // Compares texts and not messages, as `back` lacks the unknown fields the printer hid.
  Require(reprinted == printed);
  // Debug text, unknown fields included, must come out whatever the content.
  Require(!message->ShortDebugString().empty() || printed.empty());
  std::string with_unknown;
  // The static call uses default settings, so unknown fields are printed too. Only its success is
  // checked.
  Require(KVTx_proto2::TextFormat::PrintToString(*message, &with_unknown));
  return "parsed";
}

}  // namespace kvt_fuzz
