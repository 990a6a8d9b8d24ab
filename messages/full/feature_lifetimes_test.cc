/*
 * Exercises feature lifetimes at three levels: the static check on hand-encoded bytes, pool builds
 * and lookups that run it, and the deferred validation object that queues it. The tests share a
 * small hand-built feature schema whose introduction, deprecation and removal editions differ, and
 * that schema goes into a pool before the files to be checked. A recorder flattens reports into
 * one string, so the tests compare their exact text, order and number.
 */
#include "messages/descriptor.schema.h"
#include "messages/full/descriptor.h"
#include "messages/full/descriptor_database.h"
#include "messages/full/descriptor_test_records_for_test.h"
#include "messages/full/feature_resolver.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace feature_lifetimes_test {

using namespace test_records;
using Strings = std::vector<std::string>;

// The feature set and one language feature as a pool sees them, with their lifetimes.
std::vector<FileDescriptorProto> FeatureFiles() {
  FileDescriptorProto features;
  features.set_name("features.schema");
  features.set_package("proto2");
  DescriptorProto* set = AddMessage(&features, "FeatureSet");
  EnumDescriptorProto* presence = AddEnumValues(set->add_enum_type(), "FieldPresence",
                                                {{"FIELD_PRESENCE_UNKNOWN", 0}, {"EXPLICIT", 1}});
  EnumValueOptions* explicit_options = presence->mutable_value(1)->mutable_options();
  // EXPLICIT is usable in 2023 only, while field_presence itself has no removal. Using it in 2024
  // therefore gives an error for the value and none for the field.
  explicit_options->mutable_feature_support()->set_edition_introduced(EDITION_2023);
  explicit_options->mutable_feature_support()->set_edition_removed(EDITION_2024);
  AddEnumValues(set->add_enum_type(), "EnforceNamingStyle",
                {{"ENFORCE_NAMING_STYLE_UNKNOWN", 0}, {"STYLE2024", 1}});
  AddField(set, "field_presence", 1, FieldDescriptorProto::TYPE_ENUM,
           FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.FieldPresence")
      ->mutable_options()
      ->mutable_feature_support()
      ->set_edition_introduced(EDITION_2023);
  // Introduced one edition later than field_presence, so that writing it in 2023 is too early. Its
  // number 7 gives the key byte 0x38 (7 * 8 + wire type 0) used in the cases below.
  AddField(set, "enforce_naming_style", 7, FieldDescriptorProto::TYPE_ENUM,
           FieldDescriptorProto::LABEL_OPTIONAL, ".proto2.FeatureSet.EnforceNamingStyle")
      ->mutable_options()
      ->mutable_feature_support()
      ->set_edition_introduced(EDITION_2024);
  // Opens the extension numbers that pb.cpp, at 1000, needs.
  AddRange(set, 1000, 10000);

  FileDescriptorProto cpp;
  cpp.set_name("cpp.schema");
  cpp.set_package("pb");
  // The extension below names FeatureSet as both its extendee's type and a symbol of another file,
  // so that file has to be imported.
  cpp.add_dependency("features.schema");
  FieldOptions_FeatureSupport* support =
      AddField(AddMessage(&cpp, "CppFeatures"), "legacy_closed_enum", 1,
               FieldDescriptorProto::TYPE_BOOL)
          ->mutable_options()
          ->mutable_feature_support();
  // Introduced and deprecated in the same edition, so 2023 gives a warning with no error beside
  // it.
  support->set_edition_introduced(EDITION_2023);
  support->set_edition_deprecated(EDITION_2023);
  support->set_deprecation_warning("Closed enums are going away.");
  AddExtension(cpp.add_extension(), "cpp", 1000, ".proto2.FeatureSet",
               FieldDescriptorProto::TYPE_MESSAGE, ".pb.CppFeatures");
  // The order matters: cpp.schema imports features.schema, which must already be in the pool when
  // cpp.schema is built.
  return {features, cpp};
}

// Returns this pool's own FeatureSet type, which carries the lifetimes set above, as opposed to
// the compiled one.
const Descriptor* BuildFeatures(DescriptorPool* pool) {
  for (const FileDescriptorProto& file : FeatureFiles()) REQUIRE(pool->BuildFile(file) != nullptr);
  return pool->FindMessageTypeByName("proto2.FeatureSet");
}

// Lets a test state features as wire bytes, including values such as 9 that the compiled enum
// doesn't name.
FeatureSet Features(const std::string& bytes) {
  FeatureSet set;
  REQUIRE(set.MergeFromString(bytes));
  return set;
}

TEST_CASE("features set outside their editions give errors, deprecated ones warnings") {
  DescriptorPool pool;
  const Descriptor* descriptor = BuildFeatures(&pool);
  REQUIRE(descriptor != nullptr);
  struct Case {
    Edition edition;
    std::string bytes;
    Strings errors;
    Strings warnings;
  };
  // The bytes are key and value pairs. 38 01 sets field 7 to 1, and 08 09 sets field 1 to 9. In c2
  // 3e 02 08 01 the key is 1000 * 8 + 2 = 8002 as a varint, followed by a length of 2 and then
  // field 1 of CppFeatures set to true. The same bytes 38 01 fail in 2023 and pass in 2024.
  const Case cases[] = {
      {EDITION_2023,
       std::string("\x38\x01", 2),
       {"Feature proto2.FeatureSet.enforce_naming_style wasn't introduced until edition 2024 and "
        "can't be used in edition 2023"},
       {}},
      {EDITION_2024, std::string("\x38\x01", 2), {}, {}},
      {EDITION_2023,
       std::string("\xc2\x3e\x02\x08\x01", 5),
       {},
       {"Feature pb.CppFeatures.legacy_closed_enum has been deprecated in edition 2023: Closed "
        "enums are going away."}},
      {EDITION_2024,
       std::string("\x08\x01", 2),
       {"Feature proto2.FeatureSet.EXPLICIT has been removed in edition 2024 and can't be used "
        "in edition 2024"},
       {}},
      {EDITION_2023,
       std::string("\x08\x09", 2),
       {"Feature proto2.FeatureSet.field_presence has no known value 9"},
       {}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.bytes.size());
    const FeatureResolver::ValidationResults results =
        FeatureResolver::ValidateFeatureLifetimes(c.edition, Features(c.bytes), descriptor);
    CHECK(results.errors == c.errors);
    CHECK(results.warnings == c.warnings);
  }
  // These bytes give an error in the first case; without a descriptor to read them by, they give
  // none.
  CHECK(FeatureResolver::ValidateFeatureLifetimes(EDITION_2023, Features("\x38\x01"), nullptr)
            .errors.empty());
}

// Errors and warnings as "file|element|LOCATION|text" lines.
class Recorder : public DescriptorPool::ErrorCollector {
 public:
  void RecordError(std::string_view file, std::string_view element, const Message*,
                   ErrorLocation location, std::string_view text) override {
    Add("", file, element, location, text);
  }
  void RecordWarning(std::string_view file, std::string_view element, const Message*,
                     ErrorLocation location, std::string_view text) override {
    Add("warning ", file, element, location, text);
  }
  // Grows in call order and is never cleared, so a comparison also catches extra, repeated or
  // reordered reports.
  std::string all;

 private:
  void Add(std::string_view kind, std::string_view file, std::string_view element,
           ErrorLocation location, std::string_view text) {
    all += std::string(kind) + std::string(file) + "|" + std::string(element) + "|" +
           std::string(ErrorLocationName(location)) + "|" + std::string(text) + "\n";
  }
};

// Shared by the direct build and the database lookup, which have to report the same single line.
constexpr const char kNamingStyleError[] =
    "late.schema|pkg.Late|NAME|Feature proto2.FeatureSet.enforce_naming_style wasn't introduced "
    "until edition 2024 and can't be used in edition 2023\n";

// An edition 2023 file whose message writes a feature of 2024, and a file importing it.
FileDescriptorProto LateFile() {
  FileDescriptorProto file;
  file.set_name("late.schema");
  file.set_package("pkg");
  file.set_syntax("editions");
  file.set_edition(EDITION_2023);
  DescriptorProto* message = AddMessage(&file, "Late");
  // The only feature the file writes, and one edition too early, so exactly one error is expected
  // from it.
  message->mutable_options()->mutable_features()->set_enforce_naming_style(FeatureSet::STYLE2024);
  AddField(message, "value", 1, FieldDescriptorProto::TYPE_INT32);
  return file;
}

// Writes no features of its own, so a report made while loading it must come from the import.
FileDescriptorProto ImporterFile() {
  FileDescriptorProto file;
  file.set_name("importer.schema");
  file.set_package("pkg");
  file.add_dependency("late.schema");
  AddField(AddMessage(&file, "User"), "late", 1, FieldDescriptorProto::TYPE_MESSAGE,
           FieldDescriptorProto::LABEL_OPTIONAL, ".pkg.Late");
  return file;
}

TEST_CASE("a file failing its lifetime checks: its build answers nothing, the file stays") {
  DescriptorPool pool;
  // The feature types have to be in the pool before the late file, since they hold the lifetimes
  // it is checked against.
  BuildFeatures(&pool);
  const FileDescriptorProto late = LateFile();
  Recorder recorder;
  CHECK(pool.BuildFileCollectingErrors(late, &recorder) == nullptr);
  CHECK(recorder.all == kNamingStyleError);
  // Checked once the build was whole: the file is in the pool, and the same record builds
  // as that file.
  const FileDescriptor* kept = pool.FindFileByName("late.schema");
  // Stops the test before `kept` is dereferenced below.
  REQUIRE(kept != nullptr);
  CHECK(pool.FindMessageTypeByName("pkg.Late") == kept->message_type(0));
  Recorder again;
  CHECK(pool.BuildFileCollectingErrors(late, &again) == kept);
  // Building the identical record again returns the existing file without repeating the lifetime
  // error.
  CHECK(again.all.empty());
}

TEST_CASE(
    "a file from a fallback database failing its lifetime checks fails the lookup that loads it") {
  SimpleDescriptorDatabase database;
  // The pool here starts empty and loads on demand, so the feature schema has to come from the
  // database as well.
  for (const FileDescriptorProto& file : FeatureFiles()) REQUIRE(database.Add(file));
  REQUIRE(database.Add(LateFile()));
  REQUIRE(database.Add(ImporterFile()));
  Recorder recorder;
  DescriptorPool pool(&database, &recorder);
  // Loading the feature schema by itself succeeds, which ties the failure below to the importer's
  // lookup.
  REQUIRE(pool.FindFileByName("features.schema") != nullptr);
  // Loading the importer loads the late file too; both checks run at the end of the lookup.
  CHECK(pool.FindFileByName("importer.schema") == nullptr);
  CHECK(recorder.all == kNamingStyleError);
  // The files stay: later lookups find them without loading, and report nothing more.
  CHECK(pool.FindMessageTypeByName("pkg.User") != nullptr);
  // The late file can be found too, although its features caused the error.
  CHECK(pool.FindFileContainingSymbol("pkg.Late") != nullptr);
  CHECK(recorder.all == kNamingStyleError);
}

TEST_CASE("a validation destroyed with checks still queued ends the process") {
  DescriptorPool pool;
  BuildFeatures(&pool);
  const FileDescriptor* file = pool.FindFileByName("features.schema");
  REQUIRE(file != nullptr);
  // The block ends without a call to Validate, so the destructor runs with one entry still queued
  // and its check aborts the process.
  KVT_CHECK_DEATH(
      {
        DescriptorPool::DeferredValidation deferred(&pool);
        deferred.ValidateFeatureLifetimes(
            file, {&FeatureSet::default_instance(), nullptr, file->name(), file->name()});
      },
      "Check failed: lifetimes_info_map_.empty() DeferredValidation destroyed with unvalidated "
      "features");
  // Validated, nothing is left to check.
  DescriptorPool::DeferredValidation deferred(&pool);
  // The same entry as above, but Validate empties the queue before the destructor looks at it. The
  // default feature set has nothing set, so validation succeeds.
  deferred.ValidateFeatureLifetimes(
      file, {&FeatureSet::default_instance(), nullptr, file->name(), file->name()});
  CHECK(deferred.Validate());
}

TEST_CASE("deprecated features warn direct inputs only and never fail the build") {
  for (const bool direct : {false, true}) {
    CAPTURE(direct);
    // A fresh pool for each round: late.schema would otherwise still be there from the first one.
    DescriptorPool pool;
    BuildFeatures(&pool);
    FileDescriptorProto file = LateFile();
    FeatureSet* features = file.mutable_message_type(0)->mutable_options()->mutable_features();
    // Drops the naming style feature, whose error would fail the build and hide what the warning
    // does.
    features->Clear();
    // pb.cpp's legacy_closed_enum, as the extension's bytes.
    REQUIRE(features->MergeFromString(std::string("\xc2\x3e\x02\x08\x01", 5)));
    // Marked before the build, because the build is when the warning is reported or dropped.
    if (direct) pool.AddDirectInputFile("late.schema");
    Recorder recorder;
    // Expected to succeed in both rounds; only the recorded text depends on `direct`.
    CHECK(pool.BuildFileCollectingErrors(file, &recorder) != nullptr);
    CHECK(recorder.all ==
          (direct ? "warning late.schema|pkg.Late|NAME|Feature pb.CppFeatures.legacy_closed_enum "
                    "has been deprecated in edition 2023: Closed enums are going away.\n"
                  : ""));
  }
}

}  // namespace feature_lifetimes_test
}  // namespace KVTx_proto2
