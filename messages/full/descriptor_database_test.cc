// The simple, merged and encoded descriptor databases. One corpus goes through the simple and
// the encoded database, which must answer alike; the cases each of them decides on its own
// follow.
#include "messages/full/descriptor_database.h"
#include "messages/full/encoded_descriptor_database.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace KVTx_proto2 {
namespace {

using Names = std::vector<std::string>;

// A file record with top-level messages (each optionally with nested ones), enums, services
// and extensions given as "name:extendee:number".
struct FileShape {
  std::string name;
  std::string package;
  Names messages;
  Names enums = {};
  Names services = {};
  Names extensions = {};
  // Needs at least one entry in `messages`, since MakeFile attaches these, and `nested_extensions`
  // too, to message 0.
  Names nested = {};  // nested messages of the first message
  Names nested_extensions = {};
};

// Elements go in by kind, so the record's field order doesn't depend on the shape. Names are
// copied as given, with no check, which lets cases build records a database must refuse.
FileDescriptorProto MakeFile(const FileShape& shape) {
  FileDescriptorProto file;
  file.set_name(shape.name);
  // An empty package stays unset instead of being set to "", so has_package() is false on such a
  // record; a later case tells two records of the same name apart by that.
  if (!shape.package.empty()) file.set_package(shape.package);
  for (const std::string& name : shape.messages) file.add_message_type()->set_name(name);
  for (const std::string& name : shape.enums) file.add_enum_type()->set_name(name);
  for (const std::string& name : shape.services) file.add_service()->set_name(name);
  // Splits at the first and the last colon. For "ext5:.pkg.Msg:5" these are at 4 and 13, giving
  // name "ext5", extendee ".pkg.Msg" and number 5. The extendee keeps its leading dot, or lacks
  // one if the text does, and stoi takes a minus sign, as in "far:.pkg.Msg:-3".
  auto add_extension = [](FieldDescriptorProto* field, const std::string& text) {
    const size_t a = text.find(':');
    const size_t b = text.rfind(':');
    field->set_name(text.substr(0, a));
    field->set_extendee(text.substr(a + 1, b - a - 1));
    field->set_number(std::stoi(text.substr(b + 1)));
  };
  for (const std::string& text : shape.extensions) add_extension(file.add_extension(), text);
  for (const std::string& name : shape.nested) {
    file.mutable_message_type(0)->add_nested_type()->set_name(name);
  }
  for (const std::string& text : shape.nested_extensions) {
    add_extension(file.mutable_message_type(0)->add_extension(), text);
  }
  return file;
}

// Both databases behind one interface, fed the same records; the encoded one keeps its bytes
// here, as its callers must.
struct Pair {
  SimpleDescriptorDatabase simple;
  EncodedDescriptorDatabase encoded;
  // A deque because push_back leaves existing elements where they are. In a vector, growth would
  // move the strings, and a short one holds its characters inside itself, so the pointers given to
  // `encoded` would dangle.
  std::deque<std::string> bytes;

  // Answers {simple's result, encoded's result}. Both adds run even when the first is refused, and
  // the bytes stay in `bytes` after a refusal, because the encoded index may keep entries from
  // before the conflict.
  std::pair<bool, bool> Add(const FileShape& shape) {
    const FileDescriptorProto file = MakeFile(shape);
    bytes.push_back(file.SerializeAsString());
    return {simple.Add(file),
            encoded.Add(bytes.back().data(), static_cast<int>(bytes.back().size()))};
  }
};

// Gives "-" for a miss, so that hits and misses fit in one expected string. Some cases call it
// just for its side effect: a lookup makes the encoded database merge its pending entries.
std::string FoundFile(DescriptorDatabase& db, const std::string& symbol) {
  FileDescriptorProto file;
  return db.FindFileContainingSymbol(symbol, &file) ? file.name() : "-";
}

// The order matters: files are added as pkg/msg, top, deep, which is not name order, so the sorted
// listings below prove that sorting took place. The extendee of "relative" has no leading dot,
// which keeps that extension out of the extension index.
const FileShape kCorpus[] = {
    {"pkg/msg.proto",
     "pkg",
     {"Msg", "Other"},
     {"Color"},
     {"Api"},
     {"ext5:.pkg.Msg:5"},
     {"Inner"},
     {"nested_ext:.pkg.Msg:1000", "relative:pkg.Msg:7"}},
    {"top.proto", "", {"Foo"}, {}, {"Bare"}},
    {"deep.proto", "a.b", {"C"}, {}, {}, {"far:.pkg.Msg:-3", "wide:.pkg.Other:9"}},
};

TEST_CASE("the simple and the encoded database answer one corpus alike") {
  Pair dbs;
  for (const FileShape& shape : kCorpus) {
    CHECK(dbs.Add(shape) == std::pair(true, true));
  }
  DescriptorDatabase* both[] = {&dbs.simple, &dbs.encoded};
  for (DescriptorDatabase* db : both) {
    CAPTURE((db == &dbs.simple ? "simple" : "encoded"));
    // "pkg.Msg.Inner.field" is answered through the enclosing pkg.Msg. "pkg.MsgX" and "Foobar"
    // share a prefix with a stored symbol but don't continue with a dot, so they miss. A package
    // alone, such as "pkg" or "a.b", is no symbol.
    const struct {
      const char* symbol;
      const char* file;
    } symbols[] = {
        {"pkg.Msg", "pkg/msg.proto"},
        {"pkg.Msg.Inner.field", "pkg/msg.proto"},
        {"pkg.Color", "pkg/msg.proto"},
        {"pkg.Api", "pkg/msg.proto"},
        {"pkg.ext5", "pkg/msg.proto"},
        {"pkg.Ms", "-"},
        {"pkg.MsgX", "-"},
        {"pkg", "-"},
        {"Foo", "top.proto"},
        {"Foo.bar", "top.proto"},
        {"Foobar", "-"},
        {"a.b.C", "deep.proto"},
        {"a.b", "-"},
        {"", "-"},
    };
    for (const auto& c : symbols) {
      CAPTURE(c.symbol);
      CHECK(FoundFile(*db, c.symbol) == c.file);
    }

    FileDescriptorProto file;
    REQUIRE(db->FindFileByName("top.proto", &file));
    // Comparing serialized bytes checks the whole record, not just its name.
    CHECK(file.SerializeAsString() == MakeFile(kCorpus[1]).SerializeAsString());
    CHECK_FALSE(db->FindFileByName("missing.proto", &file));
    CHECK(file.name() == "top.proto");  // untouched by the miss

    // Keys hold the extendee without its dot, so asking for ".pkg.Msg" misses. Number 7 misses
    // because its extendee was written without a dot, and 6 was never declared. An exact lookup
    // does find -3, though the listing below leaves it out.
    const struct {
      const char* type;
      int number;
      const char* file;
    } extensions[] = {
        {"pkg.Msg", 5, "pkg/msg.proto"},
        {"pkg.Msg", 1000, "pkg/msg.proto"},
        {"pkg.Msg", -3, "deep.proto"},
        {"pkg.Other", 9, "deep.proto"},
        {".pkg.Msg", 5, "-"},
        {"pkg.Msg", 7, "-"},
        {"pkg.Msg", 6, "-"},
    };
    for (const auto& c : extensions) {
      CAPTURE(c.type);
      CAPTURE(c.number);
      FileDescriptorProto found;
      CHECK((db->FindFileContainingExtension(c.type, c.number, &found) ? found.name() : "-") ==
            c.file);
    }

    // Negative numbers sort before the starting key (type, 0) and are not listed.
    std::vector<int> numbers = {42};
    CHECK(db->FindAllExtensionNumbers("pkg.Msg", &numbers));
    // The 42 put in beforehand shows that numbers are appended. 1000 comes from an extension
    // declared inside Msg, so nested ones are indexed too.
    CHECK(numbers == std::vector<int>{42, 5, 1000});
    CHECK_FALSE(db->FindAllExtensionNumbers("pkg.Nothing", &numbers));
    CHECK(numbers.size() == 3);

    Names names = {"stale"};
    // The symbol lookups above have already merged the encoded database's pending files; without
    // them its names would not come back sorted. "stale" must vanish, as this listing replaces its
    // output.
    CHECK(db->FindAllFileNames(&names));
    CHECK(names == Names{"deep.proto", "pkg/msg.proto", "top.proto"});

    Names packages = {"x"};
    CHECK(db->FindAllPackageNames(&packages));
    // Unlike the file names, packages are appended: "x" stays in front and only the new part is
    // sorted. The empty string stands for top.proto, which has no package.
    CHECK(packages == Names{"x", "", "a.b", "pkg"});
    Names messages;
    CHECK(db->FindAllMessageNames(&messages));
    // Order is by byte value, so "Foo" comes before "a.b.C".
    CHECK(messages == Names{"Foo", "a.b.C", "pkg.Msg", "pkg.Msg.Inner", "pkg.Other"});
  }

  // The simple one lists services in the order files were handed over, the encoded one in
  // file-name order.
  Names services;
  CHECK(dbs.simple.FindAllServiceNames(&services));
  CHECK(services == Names{"pkg.Api", "Bare"});
  services.clear();
  CHECK(dbs.encoded.FindAllServiceNames(&services));
  // Both orders agree here, because pkg/msg.proto was added before top.proto and also sorts before
  // it.
  CHECK(services == Names{"pkg.Api", "Bare"});
}

TEST_CASE("conflicting adds are refused and keep what they indexed before the conflict") {
  struct Case {
    const char* what;
    std::vector<FileShape> earlier;
    FileShape added;
    Names still_found;  // symbols that keep answering afterwards, as "symbol=file"
  };
  // In the second case pkg.First is indexed, pkg.Msg collides, and pkg.Last is never reached. A
  // repeated file name stops the add before any symbol, so p.B is missing. With the duplicate
  // extension key, "f" still answers b.proto: the extension's name went in although its key was
  // refused.
  const Case cases[] = {
      {"same file name",
       {{"a.proto", "p", {"A"}}},
       {"a.proto", "p", {"B"}},
       {"p.A=a.proto", "p.B=-"}},
      {"same symbol, earlier symbols of the file stay",
       {{"a.proto", "pkg", {"Msg"}}},
       {"b.proto", "pkg", {"First", "Msg", "Last"}},
       {"pkg.Msg=a.proto", "pkg.First=b.proto", "pkg.Last=-"}},
      {"symbol inside a present one",
       {{"a.proto", "pkg", {"Msg"}}},
       {"b.proto", "pkg.Msg", {"X"}},
       {"pkg.Msg.X=a.proto"}},
      {"symbol enclosing a present one, with one before it",
       {{"a.proto", "pkg.Msg", {"Inner"}}, {"c.proto", "pkg", {"A"}}},
       {"b.proto", "pkg", {"Msg"}},
       {"pkg.Msg.Inner=a.proto", "pkg.Msg.A=-"}},
      // The enclosed symbol is the lowest key: still refused.
      {"symbol enclosing the lowest key",
       {{"a.proto", "pkg.Msg", {"Inner"}}},
       {"b.proto", "pkg", {"Msg"}},
       {"pkg.Msg.Inner=a.proto", "pkg.Msg.x=-"}},
      {"invalid symbol byte", {}, {"a.proto", "pkg", {"M-sg"}}, {"pkg.M-sg=-"}},
      {"duplicate extension key",
       {{"a.proto", "", {}, {}, {}, {"e:.M:5"}}},
       {"b.proto", "", {}, {}, {}, {"f:.M:5"}},
       {"e=a.proto", "f=b.proto"}},
  };
  for (const Case& c : cases) {
    CAPTURE(c.what);
    // Once with everything pending, once with the earlier files merged by a lookup first.
    for (bool flatten_first : {false, true}) {
      CAPTURE(flatten_first);
      Pair dbs;
      for (const FileShape& shape : c.earlier) REQUIRE(dbs.Add(shape) == std::pair(true, true));
      // The result doesn't matter; the lookup moves the earlier entries into the merged list, so
      // the conflict is then detected there and not among pending ones.
      if (flatten_first) FoundFile(dbs.encoded, "anything");
      CHECK(dbs.Add(c.added) == std::pair(false, false));
      for (const std::string& expect : c.still_found) {
        // "pkg.First=b.proto" splits at 9 into the symbol "pkg.First" and the expected file
        // "b.proto"; an expected "-" means a miss.
        const size_t eq = expect.find('=');
        CAPTURE(expect);
        CHECK(FoundFile(dbs.simple, expect.substr(0, eq)) == expect.substr(eq + 1));
        CHECK(FoundFile(dbs.encoded, expect.substr(0, eq)) == expect.substr(eq + 1));
      }
    }
  }
}

TEST_CASE("a name refused because the merged list holds it is not left pending") {
  Pair dbs;
  REQUIRE(dbs.Add({"a.proto", "", {}, {}, {}, {"e:.M:5"}}) == std::pair(true, true));
  FoundFile(dbs.encoded, "x");
  CHECK(dbs.Add({"a.proto", "other", {"X"}}) == std::pair(false, false));
  // The file name is new and only the extension key (M, 5) collides, so the add fails but b.proto
  // remains listed, as the last check shows.
  CHECK(dbs.Add({"b.proto", "", {}, {}, {}, {"f:.M:5"}}) == std::pair(false, false));
  FileDescriptorProto file;
  REQUIRE(dbs.encoded.FindFileByName("a.proto", &file));
  // The refused record had the package "other"; an unset package proves that the first record
  // still answers.
  CHECK_FALSE(file.has_package());
  REQUIRE(dbs.encoded.FindFileContainingExtension("M", 5, &file));
  CHECK(file.name() == "a.proto");
  Names names;
  dbs.encoded.FindAllFileNames(&names);
  CHECK(names == Names{"a.proto", "b.proto"});
}

TEST_CASE("an empty element name under a package is the symbol 'pkg.'") {
  Pair dbs;
  // Package, dot and empty name join to "pkg.", which passes the symbol check because a trailing
  // dot is allowed.
  CHECK(dbs.Add({"a.proto", "pkg", {""}}) == std::pair(true, true));
  CHECK(FoundFile(dbs.simple, "pkg.") == "a.proto");
  CHECK(FoundFile(dbs.encoded, "pkg.") == "a.proto");
  // The encoded index lets a nameless element enclose everything under its package.
  CHECK(FoundFile(dbs.encoded, "pkg.Anything") == "a.proto");
  // After the stored "pkg." comes "A" and not another dot, so the simple database sees no
  // enclosing symbol.
  CHECK(FoundFile(dbs.simple, "pkg.Anything") == "-");
}

TEST_CASE("a merged database hides a later file behind an earlier one of the same name") {
  SimpleDescriptorDatabase a, b;
  REQUIRE(a.Add(MakeFile({"f.proto", "other", {"Z"}})));
  REQUIRE(a.Add(MakeFile({"g.proto", "", {}, {}, {"S"}, {"e:.T:7"}})));
  REQUIRE(b.Add(MakeFile({"f.proto", "x", {"Y"}, {}, {"S"}, {"e:.T:7", "h:.T:3"}})));
  MergedDescriptorDatabase merged(&a, &b);

  FileDescriptorProto file;
  // Source a doesn't know x.Y and b finds it in its f.proto, but a has an f.proto as well, so the
  // answer is dropped.
  CHECK_FALSE(merged.FindFileContainingSymbol("x.Y", &file));
  CHECK(file.package() == "x");  // the later source's record is left in the output
  CHECK_FALSE(merged.FindFileContainingExtension("T", 3, &file));
  // Source a answers this itself from g.proto, and with no source before it nothing can hide the
  // file.
  REQUIRE(merged.FindFileContainingExtension("T", 7, &file));
  CHECK(file.name() == "g.proto");
  REQUIRE(merged.FindFileByName("f.proto", &file));
  CHECK(file.package() == "other");

  std::vector<int> numbers;
  CHECK(merged.FindAllExtensionNumbers("T", &numbers));
  // Hiding doesn't apply to listings: 3 appears although looking it up just failed. 7 is in both
  // sources but listed once.
  CHECK(numbers == std::vector<int>{3, 7});
  Names names = {"kept"};
  CHECK(merged.FindAllFileNames(&names));
  // "kept" survives and f.proto appears twice: names from the sources are joined without sorting
  // or removing duplicates.
  CHECK(names == Names{"kept", "f.proto", "g.proto", "f.proto"});
  Names services;
  CHECK(merged.FindAllServiceNames(&services));
  CHECK(services == Names{"S", "x.S"});
  CHECK_FALSE(
      MergedDescriptorDatabase(std::vector<DescriptorDatabase*>{}).FindAllFileNames(&names));
}

TEST_CASE("a nameless message is left out of the message listing") {
  SimpleDescriptorDatabase db;
  FileDescriptorProto file = MakeFile({"a.proto", "p", {"A"}});
  // The outer message gets no name, so neither it nor "Lost" inside it may show up in the listing.
  // The add itself succeeds.
  file.add_message_type()->add_nested_type()->set_name("Lost");
  REQUIRE(db.Add(file));
  Names messages;
  CHECK(db.FindAllMessageNames(&messages));
  CHECK(messages == Names{"p.A"});
}

TEST_CASE("the encoded database lists pending file names first until a lookup merges them") {
  Pair dbs;
  dbs.Add({"b.proto", "", {}});
  dbs.Add({"c.proto", "", {}});
  // Merges b.proto and c.proto, leaving d.proto as the one pending file when the names are first
  // listed.
  FoundFile(dbs.encoded, "x");
  dbs.Add({"d.proto", "", {}});
  Names names;
  dbs.encoded.FindAllFileNames(&names);
  CHECK(names == Names{"d.proto", "b.proto", "c.proto"});
  FoundFile(dbs.encoded, "x");
  dbs.encoded.FindAllFileNames(&names);
  CHECK(names == Names{"b.proto", "c.proto", "d.proto"});
}

TEST_CASE("case-insensitive names answer the stored spelling of top-level symbols") {
  Pair dbs;
  dbs.Add({"a.proto", "pkg", {"Msg"}});
  dbs.Add({"b.proto", "Foo", {"Bar"}});
  dbs.Add({"c.proto", "", {"foo_bar"}});
  FoundFile(dbs.encoded, "x");
  // "pkg_msg" finding pkg.Msg shows that '_' and '.' compare equal. A name below a top-level
  // symbol matches only if its enclosing part has the exact case, and then the query itself comes
  // back. "FOO_BAR" fits both Foo.Bar and foo_bar, and the first in byte order wins.
  const struct {
    const char* query;
    const char* answer;
  } cases[] = {
      {"PKG.MSG", "pkg.Msg"},    {"pkg_msg", "pkg.Msg"}, {"pkg.Msg.anything", "pkg.Msg.anything"},
      {"PKG.MSG.anything", "-"}, {"FOO_BAR", "Foo.Bar"},  // sorts before foo_bar
  };
  for (const auto& c : cases) {
    CAPTURE(c.query);
    std::string answer = "-";
    // The result is ignored because a miss leaves `answer` at "-".
    dbs.encoded.FindNameCaseInsensitive(c.query, &answer);
    CHECK(answer == c.answer);
  }
}

TEST_CASE("the encoded database finds a symbol's file name with or without a leading name") {
  EncodedDescriptorDatabase db;
  // The database refers to these bytes and doesn't copy them, so both strings must stay unchanged
  // while it is queried.
  const std::string first = MakeFile({"a.proto", "p", {"A"}}).SerializeAsString();
  // The same record with the package written before the name.
  std::string second =
      std::string("\x12\x01q", 3) + MakeFile({"b.proto", "", {"B"}}).SerializeAsString();
  REQUIRE(db.Add(first.data(), static_cast<int>(first.size())));
  REQUIRE(db.Add(second.data(), static_cast<int>(second.size())));
  std::string name;
  REQUIRE(db.FindNameOfFileContainingSymbol("p.A", &name));
  CHECK(name == "a.proto");
  // q.B.c is found through q.B, whose package stands ahead of the file name in the record.
  REQUIRE(db.FindNameOfFileContainingSymbol("q.B.c", &name));
  CHECK(name == "b.proto");
  CHECK_FALSE(db.FindNameOfFileContainingSymbol("r", &name));
}

TEST_CASE("the encoded database takes any bytes and refuses what is not a file record") {
  EncodedDescriptorDatabase db;
  // A record whose one message holds a field entry that does not parse: accepted and listed,
  // but the full parse of a lookup fails.
  const std::string bad_field = std::string("\x0a\x09"
                                            "bad.proto"
                                            "\x22\x06"
                                            "\x0a\x01M") +
                                std::string("\x12\x01\xff", 3);
  const std::string garbage = "\xff\xff\xff";
  // The hyphen isn't allowed in a symbol name, so the package alone makes the record unacceptable.
  const std::string bad_package = MakeFile({"p.proto", "my-pkg", {"X"}}).SerializeAsString();
  CHECK_FALSE(db.Add(garbage.data(), static_cast<int>(garbage.size())));
  CHECK_FALSE(db.Add(bad_package.data(), static_cast<int>(bad_package.size())));
  CHECK_FALSE(db.Add(nullptr, -1));
  CHECK(db.Add(bad_field.data(), static_cast<int>(bad_field.size())));

  Names names;
  db.FindAllFileNames(&names);
  // The refused p.proto is not listed, unlike a file refused for a symbol or extension conflict,
  // whose name stays.
  CHECK(names == Names{"bad.proto"});
  FileDescriptorProto out;
  CHECK_FALSE(db.FindFileByName("bad.proto", &out));
  CHECK(FoundFile(db, "my-pkg.X") == "-");
  Names services;
  CHECK(db.FindAllServiceNames(&services));
  CHECK(services.empty());

  // AddCopy keeps its own bytes: the caller's may go.
  std::string temporary = MakeFile({"copy.proto", "c", {"K"}}).SerializeAsString();
  REQUIRE(db.AddCopy(temporary.data(), static_cast<int>(temporary.size())));
  // Overwriting at the same size reuses the string's buffer, so a database still pointing at it
  // would now read only 'x' bytes.
  temporary.assign(temporary.size(), 'x');
  CHECK(FoundFile(db, "c.K") == "copy.proto");
}

TEST_CASE("names of every length prefix size come back unchanged") {
  // Lengths up to 127 take one prefix byte, 128 takes two and 20000 takes three. The added "f" and
  // "M" make names one longer, so 127 also tests 128.
  for (size_t length : {size_t{1}, size_t{127}, size_t{128}, size_t{20000}}) {
    CAPTURE(length);
    const std::string name(length, 'N');
    Pair dbs;
    REQUIRE(dbs.Add({"f" + name, "", {name, "M" + name}}) == std::pair(true, true));
    CHECK(FoundFile(dbs.encoded, name) == "f" + name);
    CHECK(FoundFile(dbs.encoded, "M" + name + ".x") == "f" + name);
    Names messages;
    REQUIRE(dbs.encoded.FindAllMessageNames(&messages));
    // The two names have no dot between them, so neither encloses the other, and "M" sorts before
    // "N".
    CHECK(messages == Names{"M" + name, name});
  }
}

// Every cut and every single-byte change of a valid record: each add answers without reading
// past the bytes (each copy sits in a buffer of its own size, for the address sanitizer), and
// every lookup over what was taken answers.
TEST_CASE("cut and corrupted records are taken or refused, never read past their end") {
  const std::string valid = MakeFile(kCorpus[0]).SerializeAsString();
  std::vector<std::string> variants;
  // Runs from the empty record up to one byte short of the whole; the complete record is not among
  // the cuts.
  for (size_t cut = 0; cut < valid.size(); ++cut) variants.push_back(valid.substr(0, cut));
  for (size_t i = 0; i < valid.size(); ++i) {
    // 0x80 and 0xff have the top bit set, so a number or length that ends at this byte runs on
    // into the next. Where the byte already has the value, the variant is simply the valid record.
    for (unsigned char value : {0x00, 0x01, 0x2e, 0x7f, 0x80, 0xff}) {
      std::string changed = valid;
      changed[i] = static_cast<char>(value);
      variants.push_back(changed);
    }
  }
  for (const std::string& variant : variants) {
    EncodedDescriptorDatabase db;
    auto bytes = std::make_unique<char[]>(variant.size());
    std::copy(variant.begin(), variant.end(), bytes.get());
    const bool added = db.Add(bytes.get(), static_cast<int>(variant.size()));
    FileDescriptorProto file;
    Names names;
    std::vector<int> numbers;
    std::string name;
    db.FindAllFileNames(&names);
    // A refused add may still leave its file name listed, so one name is allowed either way but
    // required only after success.
    CHECK(names.size() <= 1);
    if (added) CHECK(names.size() == 1);
    // From here on results are ignored, since a damaged record may or may not answer; what is
    // tested is that each call returns without reading out of bounds.
    for (const std::string& file_name : names) db.FindFileByName(file_name, &file);
    db.FindFileContainingSymbol("pkg.Msg.Inner", &file);
    db.FindFileContainingExtension("pkg.Msg", 1000, &file);
    db.FindAllExtensionNumbers("pkg.Msg", &numbers);
    db.FindNameOfFileContainingSymbol("pkg.Color", &name);
    db.FindNameCaseInsensitive("PKG.API", &name);
    db.FindAllServiceNames(&names);
    db.FindAllMessageNames(&names);
  }
}

}  // namespace
}  // namespace KVTx_proto2
