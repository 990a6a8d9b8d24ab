#include "messages/full/io/printer.h"
#include "messages/io/zero_copy_stream_impl_lite.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace KVTx_proto2 {
namespace io {
namespace printer_test {

using Sub = Printer::Sub;

// What `body` prints, once the printer has handed the stream's buffer back.
std::string Printed(const std::function<void(Printer&)>& body,
                    Printer::Options options = Printer::Options()) {
  std::string out;
  {
    StringOutputStream stream(&out);
    Printer printer(&stream, options);
    body(printer);
  }
  return out;
}

// Annotations as "begin-end file path..." lines.
class Collector : public AnnotationCollector {
 public:
  void AddAnnotation(size_t begin, size_t end, const std::string& file,
                     const std::vector<int>& path, std::optional<Semantic> semantic) override {
    all += std::to_string(begin) + "-" + std::to_string(end) + " " + file;
    for (int p : path) all += " " + std::to_string(p);
    if (semantic.has_value()) all += " s" + std::to_string(*semantic);
    all += "\n";
  }
  std::string all;
};

TEST_CASE("Emit substitutes variables and lays out lines") {
  struct Case {
    const char* format;
    const char* value;  // of $x$
    const char* out;
  };
  const Case cases[] = {
      {"$$", "", "$"},
      {"a $x$ b", "v", "a v b"},
      // Blanks inside the delimiters go outside the value, and vanish with an empty one.
      {"a $ x $ b", "v", "a  v  b"},
      {"a $ x $ b", "", "a  b"},
      {"f($x$);\n  g();\n", "1", "f(1);\n  g();\n"},
      // A raw literal loses its common indentation and ends its last line.
      {"\n    if ($x$) {\n      go();\n    }", "ok", "if (ok) {\n  go();\n}\n"},
      {"\n\n    a;  //~ dropped\n    //~ dropped too\n    b;\n", "", "a;  \nb;\n"},
      // A value on several lines is written as is.
      {"[$x$]", "1\n2", "[1\n2]"},
  };
  for (const Case& c : cases) {
    CAPTURE(c.format);
    CHECK(Printed([&](Printer& p) { p.Emit({{"x", c.value}}, c.format); }) == c.out);
  }
}

TEST_CASE("indentation: steps, callbacks and the outer line's indentation") {
  CHECK(Printed([](Printer& p) {
          p.Indent();
          p.Outdent();
          p.Outdent();  // below one step: nothing changes
          p.Indent();
          p.Emit("a\nb");
        }) == "  a\n  b");
  // A callback's lines start at the indentation of the line holding its variable.
  CHECK(Printed([](Printer& p) {
          p.Emit({{"body", [&] { p.Emit("x;\n  y;"); }}}, R"(
            f() {
              $body$
            }
            z;
          )");
        }) == "f() {\n  x;\n    y;\n}\nz;\n");
  // Deep indentation is written in pieces.
  CHECK(Printed([](Printer& p) {
          for (int i = 0; i < 40; ++i) p.Indent();
          p.Emit("x\ny");
        }) == std::string(80, ' ') + "x\n" + std::string(80, ' ') + "y");
  CHECK(Printed([](Printer& p) { p.Emit({{"n", 3}, {"d", ""}}, "$d$n = $n$;"); },
                [] {
                  Printer::Options o;
                  o.spaces_per_indent = 4;
                  return o;
                }()) == "n = 3;");
}

TEST_CASE("suffixes and empty calls are swallowed after a substitution") {
  CHECK(Printed([](Printer& p) {
          p.Emit({Sub("x", "a").WithSuffix(";"), Sub("y", "").WithSuffix(";")}, "$x$; $y$;");
        }) == "a ");
  CHECK(Printed([](Printer& p) {
          p.Emit({Sub("f", "").ConditionalFunctionCall()}, "$f$(); g(h());");
        }) == "; g(h());");
}

TEST_CASE("annotations: annotated variables, ranges and anchors of the variable-map print") {
  Collector collector;
  const std::string out = Printed(
      [](Printer& p) {
        p.Emit({Sub("name", "Foo").AnnotatedAs({{4, 0}, "a.schema", AnnotationCollector::SET}),
                Sub("cls", "").AnnotatedAs({{4}, "b.schema", std::nullopt})},
               "class $name$ {\n$_start$cls$  int x;\n$_end$cls$\n};");
        p.Print({{"a", "x"}, {"b", "yy"}}, " $a$ $b$ $a$ $c$");
        p.Annotate("b", "b", "c.schema", {7});
        p.Annotate("a", "b", "d.schema", {8});  // $a$ was used twice: no anchor
      },
      [&] {
        Printer::Options o;
        o.annotation_collector = &collector;
        return o;
      }());
  CHECK(out == "class Foo {\nint x;\n}; x yy x ");
  CHECK(collector.all == "6-9 a.schema 4 0 s1\n12-19 b.schema 4\n24-26 c.schema 7\n");
}

TEST_CASE("format errors end Emit with their texts") {
  const std::tuple<const char*, std::function<void(Printer&)>, const char*> cases[] = {
      {"digit", [](Printer& p) { p.Emit("$1$"); }, "annotation ${1$ is out of bounds"},
      {"undefined", [](Printer& p) { p.Emit("$nope$"); }, "undefined variable: \"nope\""},
      {"unclosed", [](Printer& p) { p.Emit("a $b"); }, "unclosed variable name: `b`"},
      {"repeated", [](Printer& p) { p.Emit({{"k", 1}, {"k", 2}}, ""); },
       "repeated variable in Emit() or WithVars() call: \"k\""},
      {"recursive", [](Printer& p) { p.Emit({{"f", [&] { p.Emit("$f$"); }}}, "$f$"); },
       "recursive call encountered while evaluating \"f\""},
      {"range", [](Printer& p) { p.Emit("$_start$a$x\n$_end$b$"); },
       "_start and _end variables must match, but got a and b, respectively"},
      {"lookup", [](Printer& p) { p.LookupVar("missing"); }, "could not find missing"},
  };
  for (const auto& [name, body, text] : cases) {
    CAPTURE(name);
    KVT_CHECK_DEATH(Printed(body), text);
  }
  // The variable-map print ignores the same errors and goes on: an unknown variable prints
  // nothing, an unclosed one is still substituted.
  CHECK(Printed([](Printer& p) { p.Print({{"a", "1"}}, "$a$ $b$ $1$ $a"); }) == "1   1");
}

TEST_CASE("the trace switch is read from the environment") {
  setenv("KVT_CODEGEN_TRACE", "1", 1);
  const kvt_testing::ChildResult child =
      kvt_testing::RunInNewProcess("the trace switch is read from the environment", [] {
        const std::string out = Printed([](Printer& p) {
          p.Emit("a");
          p.Emit(" b");
        });
        std::fwrite(out.data(), 1, out.size(), stdout);
        std::fflush(stdout);
      });
  unsetenv("KVT_CODEGEN_TRACE");
  REQUIRE(child.exited);
  // The new run's own banner comes first.
  CHECK(child.out.find("\n// @") != std::string::npos);
  CHECK(child.out.find("printer_test.cc:") != std::string::npos);
  // Each call's comment starts a line of its own.
  CHECK(child.out.find("\na\n// @") != std::string::npos);
  CHECK(child.out.ends_with("\n b"));
}

}  // namespace printer_test
}  // namespace io
}  // namespace KVTx_proto2
