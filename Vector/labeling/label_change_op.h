#pragma once

// kvtcore::vector::LabelChangeOp: one change to the callouts on screen, made by the callout
// preparation on the labeling thread, queued in the labeler facade and applied by the labeling
// behaviour on the render thread. Immutable once made; shared between the threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvtcore::vector {

class RenderLabel;

class LabelChangeOp {
 public:
  enum Kind : int32_t {
    kLabelChangeOpAdd = 0,
    kLabelChangeOpRemove = 1,
    kLabelChangeOpFadeOut = 2,
    kLabelChangeOpUpdate = 3,
  };
  using Labels = std::vector<std::shared_ptr<RenderLabel>>;
  // The callouts' clone-invariant identifiers.
  using Identifiers = std::vector<void*>;

  static std::shared_ptr<LabelChangeOp> CreateAddLabelOp(const Labels& labels) {
    return std::shared_ptr<LabelChangeOp>(new LabelChangeOp(kLabelChangeOpAdd, labels, {}));
  }
  static std::shared_ptr<LabelChangeOp> CreateRemoveLabelOp(const Identifiers& identifiers) {
    return std::shared_ptr<LabelChangeOp>(new LabelChangeOp(kLabelChangeOpRemove, {}, identifiers));
  }
  static std::shared_ptr<LabelChangeOp> CreateFadeOutLabelOp(const Identifiers& identifiers) {
    return std::shared_ptr<LabelChangeOp>(
        new LabelChangeOp(kLabelChangeOpFadeOut, {}, identifiers));
  }
  static std::shared_ptr<LabelChangeOp> CreateUpdateLabelOp(const Labels& labels) {
    return std::shared_ptr<LabelChangeOp>(new LabelChangeOp(kLabelChangeOpUpdate, labels, {}));
  }

  // "kLabelChangeOpAdd:\n" (or Remove, FadeOut, Update) followed by each label's debug text or
  // each identifier as a pointer, joined by "\n"; "unknown operation kind" otherwise.
  std::string StringValue() const;

  Kind kind() const { return kind_; }
  const Labels& labels() const { return labels_; }
  const Identifiers& identifiers() const { return identifiers_; }

 private:
  LabelChangeOp(Kind kind, Labels labels, Identifiers identifiers)
      : kind_(kind), labels_(std::move(labels)), identifiers_(std::move(identifiers)) {}

  const Kind kind_;
  const Labels labels_;
  const Identifiers identifiers_;
};

}  // namespace kvtcore::vector
