// The descriptor schema's records: defaults, presence, closed enums and the wire forms that the
// pool and the databases rely on.
#include "messages/cpp_features.schema.h"
#include "messages/descriptor.schema.h"
#include "messages/full/unknown_field_set.h"
#include "messages/internal_options.schema.h"

#include <doctest/doctest.h>

#include <string>

namespace KVTx_proto2 {
namespace {

using std::string_literals::operator""s;

// The records are full classes: what they did not understand is kept as an unknown-field set.
std::string UnknownBytes(const Message& message) {
  std::string out;
  // Known fields are not part of this set, so the result is empty when the parser understood
  // everything.
  message.GetReflection()->GetUnknownFields(message).SerializeToString(&out);
  return out;
}

TEST_CASE("a new FileOptions reads its schema defaults, reports none set and writes nothing") {
  FileOptions options;
  CHECK(options.cc_api_version() == 2);
  CHECK(options.java_api_version() == 2);
  CHECK(options.qvb_api_version() == 2);
  CHECK(options.optimize_for() == FileOptions::SPEED);
  CHECK(options.cc_utf8_verification());
  CHECK(options.java_use_javaproto2());
  CHECK(options.java_java5_enums());
  CHECK(options.java_mutable_api());
  CHECK(options.cc_enable_arenas());
  CHECK(options.use_java_tollan_library());
  CHECK(options.jspb_use_correct_proto2_semantics());
  CHECK_FALSE(options.has_cc_api_version());
  CHECK_FALSE(options.has_optimize_for());
  // Defaults are supplied on reading and leave no presence behind, so there is nothing to write.
  CHECK(options.SerializeAsString().empty());

  // Setting a field to its default makes it present.
  options.set_cc_api_version(2);
  CHECK(options.has_cc_api_version());
  // Tag 0x10 is field 2 as a varint (2 << 3 | 0), followed by the value 2. Presence decides what
  // is written, not whether the value differs from the default.
  CHECK(options.SerializeAsString() == "\x10\x02"s);
}

TEST_CASE("other option records read their non-zero defaults") {
  MethodOptions method;
  CHECK(method.deadline() == -1.0);
  CHECK(method.client_logging() == 256);
  CHECK(method.server_logging() == 256);
  CHECK(method.server_required_security_level() == MethodOptions::STRONG_PRIVACY_AND_INTEGRITY);
  CHECK(method.log_level() == MethodOptions::LOG_HEADER_AND_NON_PRIVATE_PAYLOAD_INTERNAL);
  CHECK(method.legacy_client_initial_tokens() == -1);
  CHECK(method.legacy_server_initial_tokens() == -1);
  CHECK(method.client_max_tokens() == 16000000);
  CHECK(method.server_max_tokens() == 16000000);
  CHECK(method.legacy_token_unit() == MethodOptions::BYTEGRACE);
  // The unnamed temporaries from here on are enough because a default can be read without setting
  // anything first.
  CHECK(ServiceOptions().failure_detection_delay() == -1.0);
  CHECK(FieldOptions().enforce_utf8());
  CHECK(ExtensionRangeOptions().verification() == ExtensionRangeOptions::UNVERIFIED);
  CHECK(FeatureSet().field_presence() == FeatureSet::FIELD_PRESENCE_UNKNOWN);
  CHECK(FeatureSet().SerializeAsString().empty());
}

TEST_CASE("client_logging is zigzag: its default 256 is written as the varint of 512") {
  MethodOptions method;
  method.set_client_logging(256);
  // Zigzag maps 256 to 512, which is 4 * 128 + 0 and so becomes 0x80 0x04. The tag 0x58 is field
  // 11. The explicit set above is needed, since an unset default is not written.
  CHECK(method.SerializeAsString() == "\x58\x80\x04"s);
}

TEST_CASE("FieldDescriptorProto reads label and type as their first declared values") {
  FieldDescriptorProto field;
  CHECK(field.label() == FieldDescriptorProto::LABEL_OPTIONAL);
  CHECK(field.type() == FieldDescriptorProto::TYPE_DOUBLE);
  CHECK_FALSE(field.has_label());
  CHECK_FALSE(field.has_type());
  field.set_label(FieldDescriptorProto::LABEL_REPEATED);
  field.Clear();
  // Clear must go back to the first declared value, not to zero, which is not a label.
  CHECK(field.label() == FieldDescriptorProto::LABEL_OPTIONAL);
  CHECK_FALSE(field.has_label());

  field.set_proto3_optional(true);
  // Field 17 gives the tag 17 << 3 = 136, too large for one varint byte, hence 0x88 0x01 before
  // the value 1. The label set earlier is absent because Clear removed it.
  CHECK(field.SerializeAsString() == "\x88\x01\x01"s);
}

// Closed enums: a number outside the enum stays out of the field and comes back byte for byte.
TEST_CASE("enum numbers outside their enum go to the unknown fields and back") {
  struct Case {
    const char* what;
    // Held as std::string built from s literals, so the zero byte in the first case counts as
    // data.
    std::string wire;
  };
  const Case cases[] = {
      {"FileOptions.optimize_for 0", "\x48\x00"s},
      {"FileOptions.optimize_for 4", "\x48\x04"s},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    FileOptions options;
    REQUIRE(options.ParseFromString(c.wire));
    CHECK_FALSE(options.has_optimize_for());
    CHECK(options.optimize_for() == FileOptions::SPEED);
    // The field is not present, so these bytes can come only from the unknown fields.
    CHECK(options.SerializeAsString() == c.wire);
  }

  FieldDescriptorProto field;
  // Tag 0x20 is field 4, the label, and 4 is one past its last value.
  REQUIRE(field.ParseFromString("\x20\x04"s));
  CHECK_FALSE(field.has_label());
  CHECK(field.SerializeAsString() == "\x20\x04"s);

  FieldOptions::EditionDefault in_range;
  // Tag 0x18 is field 3, and 0xe9 0x07 decodes to 105 + 7 * 128 = 1001, a declared edition. The
  // value 5 below lies in a gap of the same enum, so being smaller than the largest value is not
  // enough.
  REQUIRE(in_range.ParseFromString("\x18\xe9\x07"s));
  CHECK(in_range.edition() == EDITION_2024);
  FieldOptions::EditionDefault out_of_range;
  REQUIRE(out_of_range.ParseFromString("\x18\x05"s));
  CHECK_FALSE(out_of_range.has_edition());
  CHECK(UnknownBytes(out_of_range) == "\x18\x05"s);
}

TEST_CASE("packed and unpacked lists parse alike and are written in the record's own form") {
  // public_dependency is written one tag per element, Location.path as one packed field.
  FileDescriptorProto file;
  REQUIRE(file.ParseFromString("\x52\x02\x01\x02"s));
  REQUIRE(file.public_dependency_size() == 2);
  // Tag 0x52 is field 10 with a length, 0x50 the same field as a plain varint. The input form is
  // not remembered.
  CHECK(file.SerializeAsString() == "\x50\x01\x50\x02"s);

  SourceCodeInfo::Location location;
  // Two separate elements of field 1: 4, then -1, which is sign-extended to 64 bits and takes ten
  // varint bytes.
  REQUIRE(location.ParseFromString("\x08\x04\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s));
  REQUIRE(location.path_size() == 2);
  CHECK(location.path(1) == -1);
  // The length 0x0b is one byte for 4 plus ten for -1.
  CHECK(location.SerializeAsString() == "\x0a\x0b\x04\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01"s);
  // An empty packed list writes no tag and no zero length.
  CHECK(SourceCodeInfo::Location().SerializeAsString().empty());
}

TEST_CASE("an uninterpreted option needs both parts of every name part") {
  FieldOptions options;
  UninterpretedOption* option = options.add_uninterpreted_option();
  option->add_name()->set_name_part("foo");
  CHECK_FALSE(option->IsInitialized());
  // The check descends into nested messages, so one incomplete name part makes the outer options
  // incomplete too.
  CHECK_FALSE(options.IsInitialized());
  option->mutable_name(0)->set_is_extension(false);
  CHECK(options.IsInitialized());
}

TEST_CASE("string fields keep bytes that are not UTF-8") {
  FileDescriptorProto file;
  // Neither 0xff nor 0xfe can occur in valid UTF-8, so a parser that enforced it would reject the
  // copy below.
  file.set_name("\xff\xfe"s);
  FileDescriptorProto copy;
  REQUIRE(copy.ParseFromString(file.SerializeAsString()));
  CHECK(copy.name() == "\xff\xfe"s);
}

TEST_CASE("merging feature sets keeps what the source leaves unset") {
  FeatureSet base;
  base.set_enum_type(FeatureSet::CLOSED);
  base.set_field_presence(FeatureSet::IMPLICIT);
  FeatureSet over;
  over.set_enum_type(FeatureSet::OPEN);
  // The base has no such extension yet, so the merge has to create it there.
  over.MutableExtension(pb::cpp)->set_string_type(pb::CppFeatures::VIEW);
  base.MergeFrom(over);
  // Set in both, so the source wins. The presence setting on the next line is unset in the source
  // and survives.
  CHECK(base.enum_type() == FeatureSet::OPEN);
  CHECK(base.field_presence() == FeatureSet::IMPLICIT);
  CHECK(base.GetExtension(pb::cpp).string_type() == pb::CppFeatures::VIEW);
  CHECK_FALSE(base.GetExtension(pb::cpp).has_legacy_closed_enum());
}

TEST_CASE("field-less records keep whatever arrives as unknown fields") {
  // Field 1 as the varint 7, then field 2 as the one-byte string x. The hex escape before the x
  // ends there, because x is not a hex digit.
  const std::string wire = "\x08\x07\x12\x01x"s;
  FeatureSet::VisibilityFeature visibility;
  pb::InternalOptionsForce force;
  pb::InternalFieldOptionsCpp cpp;
  // The casts give the list one element type, so that three unrelated classes can share the loop.
  for (KVTx_MessageLite* message :
       {static_cast<KVTx_MessageLite*>(&visibility), static_cast<KVTx_MessageLite*>(&force),
        static_cast<KVTx_MessageLite*>(&cpp)}) {
    REQUIRE(message->ParseFromString(wire));
    // The computed size has to include unknown fields, here all 5 bytes.
    CHECK(message->ByteSizeLong() == wire.size());
    CHECK(message->SerializeAsString() == wire);
  }
  pb::CppFeatures features;
  // Field 2 is declared in this record, but 5 is outside its enum, so the value is kept as unknown
  // just like an undeclared field.
  REQUIRE(features.ParseFromString("\x10\x05"s));
  CHECK_FALSE(features.has_string_type());
  CHECK(UnknownBytes(features) == "\x10\x05"s);
}

}  // namespace
}  // namespace KVTx_proto2
