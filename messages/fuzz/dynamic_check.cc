/*
 * Parses one input into four messages of the same descriptor and traps when two of them disagree.
 * The compiled prototype picked by the first byte supplies the descriptor, and a process-wide
 * factory turns it into the dynamic prototype. Verdicts are compared before contents, so a refused
 * input returns early and its partly filled messages are never serialised. Accepted messages are
 * compared by their deterministic bytes.
 */
#include "messages/fuzz/dynamic_check.h"

#include "messages/full/dynamic_message.h"
#include "messages/full/wire_format.h"
#include "messages/io/coded_stream.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "messages/testdata/full_kinds.schema.h"
#include "messages/testdata/wire_shapes.schema.h"

#include <memory>
#include <string_view>

namespace kvt_fuzz {
namespace {

using KVTx_proto2::Message;

std::string Deterministic(const Message& message) {
  std::string out;
  message.ByteSizeLong();
  KVTx_proto2::io::StringOutputStream zero_copy(&out);
  KVTx_proto2::io::CodedOutputStream coded(&zero_copy);
  coded.SetSerializationDeterministic(true);
  if (!message.SerializePartialToCodedStream(&coded)) __builtin_trap();
  // Hands the unused tail of the buffer back to the string stream. Both streams are still alive
  // when `out` is returned, so without this the result could carry bytes nobody wrote.
  coded.Trim();
  return out;
}

}  // namespace

std::string CheckDynamicParseInput(const uint8_t* data, size_t size) {
  if (size == 0) return "empty";
  // Never deleted: the factory owns the dynamic prototypes, and keeping it lets later inputs reuse
  // them.
  static KVTx_proto2::DynamicMessageFactory* const factory =
      new KVTx_proto2::DynamicMessageFactory();
  const Message* compiled_prototype = nullptr;
  // A first byte of 6 gives 6 % 4 = 2 and picks Pair. Reordering the cases changes what saved
  // inputs test.
  switch (data[0] % 4) {
  case 0:
    compiled_prototype = &kvt::fulltest::Kinds::default_instance();
    break;
  case 1:
    compiled_prototype = &kvt::fulltest::Kinds::Child::default_instance();
    break;
  case 2:
    compiled_prototype = &kvt::fulltest::Pair::default_instance();
    break;
  default:
    // Groups, Any values and a message set.
    compiled_prototype = &kvt::shapes::Shapes::default_instance();
    break;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::unique_ptr<Message> compiled(static_cast<Message*>(compiled_prototype->New()));
  std::unique_ptr<Message> dynamic(
      static_cast<Message*>(factory->GetPrototype(compiled_prototype->GetDescriptor())->New()));
  std::unique_ptr<Message> coded(static_cast<Message*>(dynamic->New()));
  std::unique_ptr<Message> walked(static_cast<Message*>(dynamic->New()));
  const bool compiled_ok = compiled->ParsePartialFromString(bytes);
  const bool dynamic_ok = dynamic->ParsePartialFromString(bytes);
  KVTx_proto2::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          static_cast<int>(bytes.size()));
  // The parse also stops with success at an end-group tag, so the lone byte 0x0C would pass
  // without the second condition.
  const bool coded_ok =
      KVTx_proto2::internal::WireFormat::ParseAndMergePartial(&input, coded.get()) &&
      input.ConsumedEntireMessage();
  // The reflection walk over a parse context, which the table hands maps and unknown numbers.
  const bool walked_ok = KVTx_proto2::internal::WireFormat::MergeFieldFromString(
      walked.get(), bytes, KVTx_proto2::io::CodedInputStream::GetDefaultRecursionLimit());
  if (compiled_ok != dynamic_ok || coded_ok != dynamic_ok || walked_ok != dynamic_ok) {
    __builtin_trap();
  }
  if (!dynamic_ok) return std::string(compiled->GetTypeName()) + ": refused";
  const std::string written = Deterministic(*dynamic);
  if (written != Deterministic(*compiled) || written != Deterministic(*coded) ||
      written != Deterministic(*walked)) {
    __builtin_trap();
  }
  // One round trip is enough, as all four messages wrote these same bytes.
  std::unique_ptr<Message> again(static_cast<Message*>(dynamic->New()));
  if (!again->ParsePartialFromString(written) || Deterministic(*again) != written) {
    __builtin_trap();
  }
  return std::string(compiled->GetTypeName()) + ": " + std::to_string(written.size()) + " bytes";
}

}  // namespace kvt_fuzz
