#include "Vector/indoor/render_label.h"
#include "Vector/labeling/label_change_op.h"

#include <doctest/doctest.h>

#include <cstdio>

namespace label_change_op_test {

using kvtcore::vector::LabelChangeOp;

// A label whose text is known in advance; the other overrides return empty or neutral values only
// to make the class concrete.
class Named final : public kvtcore::vector::RenderLabel {
 public:
  explicit Named(std::string name) : name_(std::move(name)) {}
  std::vector<std::shared_ptr<kvtcore::model::Region2f>> Bounds() const override { return {}; }
  const kvtcore::vector::LabelableFeature* labelable_feature() const override { return nullptr; }
  bool IsHitByTap(const kvtcore::model::Rectangle2f&) const override { return false; }
  void set_ghosted(bool) override {}
  std::string StringValue() const override { return name_; }

 private:
  const std::string name_;
};

// The form of %p is left to the C library, so the expected text is formatted the same way instead
// of being written out.
std::string Pointer(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

TEST_CASE("an operation's debug text is its kind's heading and its items joined by newlines") {
  // Only their addresses matter: they serve as two distinct identifiers and are never read.
  int a = 0, b = 0;
  const LabelChangeOp::Labels two = {std::make_shared<Named>("Lisboa"),
                                     std::make_shared<Named>("Sintra")};
  struct Case {
    const char* name;
    std::shared_ptr<LabelChangeOp> op;
    std::string text;
  };
  const Case cases[] = {
      {"add nothing", LabelChangeOp::CreateAddLabelOp({}), "kLabelChangeOpAdd:\n"},
      {"add two", LabelChangeOp::CreateAddLabelOp(two), "kLabelChangeOpAdd:\nLisboa\nSintra"},
      {"update", LabelChangeOp::CreateUpdateLabelOp(two), "kLabelChangeOpUpdate:\nLisboa\nSintra"},
      {"remove", LabelChangeOp::CreateRemoveLabelOp({&a, &b}),
       "kLabelChangeOpRemove:\n" + Pointer(&a) + "\n" + Pointer(&b)},
      {"fade out", LabelChangeOp::CreateFadeOutLabelOp({&a}),
       "kLabelChangeOpFadeOut:\n" + Pointer(&a)},
  };
  for (const Case& c : cases) {
    // Names the failing row, since all rows share one check.
    CAPTURE(c.name);
    CHECK(c.op->StringValue() == c.text);
  }
}

}  // namespace label_change_op_test
