#pragma once

// Recording stand-ins for the renderer's tests: entities, behaviours, render targets, a Metal
// command buffer and a clock that log what the renderer asks of them into one shared log.

#include "renderer/base_entity.h"
#include "renderer/behavior.h"
#include "renderer/entity_ordering.h"
#include "renderer/metal_command_buffer.h"
#include "renderer/render_bin.h"
#include "renderer/render_target.h"
#include "renderer/time.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvtcore::renderer::testing {

using Log = std::vector<std::string>;

template <typename T, typename... Args>
KVTx_base::reffed_ptr<T> Make(Args&&... args) {
  return KVTx_base::reffed_ptr<T>(new T(std::forward<Args>(args)...), KVTx_base::kAdoptReference);
}

// An ordering that sorting bins can read: one number.
class ZOrder : public EntityOrdering {
 public:
  explicit ZOrder(int z) : z(z) {}
  std::string StringValue() const override { return "z=" + std::to_string(z); }
  const int z;
};

inline int ZOf(const BaseEntity* e) {
  return static_cast<const ZOrder*>(e->Ordering())->z;
}

struct NumberedStreams : RunStreams {
  explicit NumberedStreams(int number) : number(number) {}
  const int number;
};

class FakeEntity : public BaseEntity {
 public:
  // `runs`: whether the entity may draw in runs (it is asked its run key).
  FakeEntity(std::string tag, std::vector<KVTPassID> passes, Log* log, bool runs = true)
      : tag_(std::move(tag)), passes_(std::move(passes)), log_(log) {
    if (runs) MarkDrawsInRuns();
  }

  std::vector<KVTPassID> GetPasses() const override { return passes_; }
  bool ShouldDraw(KVTPassID pass) const override {
    ++asked;
    return pass != hidden_pass_;
  }
  void Draw(EntityRenderer*, RenderBin*, KVTPassID pass) override {
    if (log_ != nullptr) log_->push_back(tag_ + "@" + std::to_string(pass));
    if (drawn != nullptr) drawn->push_back(this);
  }
  void SetVisible(bool visible, KVTPassID pass) override { hidden_pass_ = visible ? -1 : pass; }
  bool IsVisible(KVTPassID pass) const override { return pass != hidden_pass_; }
  void SetTransform(const math::Matrix4f& m) override { transform_ = m; }
  math::Matrix4f Transform() const override { return transform_; }
  bool DrawsInScreenPlane() const override { return false; }
  void SetDrawsInScreenPlane(bool) override {}
  bool PixelAlignsInScreenPlane() const override { return false; }
  void SetPixelAlignsInScreenPlane(bool) override {}
  std::string StringValue() const override { return tag_; }

  bool WillStartUsingResource() override {
    ++starts;
    return !refuse;
  }
  void DidStopUsingResource() override { ++stops; }

  // Entities given the same run resource draw in runs: DrawRun logs
  // "run(<first>..<last> x<count>)@<pass> #<n>", n numbering the streams the bin kept for it,
  // and " again" when the bin told the run it is unchanged, or " was <e0> <e1> ..." with where
  // each member was ("new" for a newcomer) when the bin told it.
  RunKey RunKeyForPass(KVTPassID) const override {
    ++asked;
    static const char kKind = 0;
    return run_resource != nullptr ? RunKey{&kKind, run_resource, nullptr} : RunKey{};
  }
  void DrawRun(EntityRenderer*, RenderBin*, KVTPassID pass, BaseEntity* const* run, size_t count,
               std::unique_ptr<RunStreams>* streams) override {
    static int made = 0;
    if (*streams == nullptr) *streams = std::make_unique<NumberedStreams>(++made);
    if (drawn != nullptr) drawn->insert(drawn->end(), run, run + count);
    if (runs != nullptr) ++*runs;
    if (log_ == nullptr) return;
    log_->push_back("run(" + run[0]->StringValue() + ".." + run[count - 1]->StringValue() + " x" +
                    std::to_string(count) + ")@" + std::to_string(pass) + " #" +
                    std::to_string(static_cast<NumberedStreams*>(streams->get())->number) +
                    ((*streams)->unchanged() ? " again" : ""));
    if ((*streams)->members_known()) {
      log_->back() += " was";
      for (const uint32_t earlier : (*streams)->earlier_members()) {
        log_->back() += earlier == RunStreams::kNewMember ? " new" : " " + std::to_string(earlier);
      }
    }
  }
  size_t RunLengthLimit() const override { return run_limit; }
  bool DrawnBoundsForPass(KVTPassID, const Camera3D&, DrawnBounds* out) override {
    if (!bounds.has_value()) return false;
    *out = *bounds;
    return true;
  }
  const DrawChanges* draw_changes() const override { return changes.get(); }

  const std::string& tag() const { return tag_; }
  const void* run_resource = nullptr;
  size_t run_limit = kDefaultRunLength;
  // The count the entity says it moves (the test moves it); none by default.
  KVTx_base::reffed_ptr<DrawChanges> changes;
  // Where the entity says it draws (DrawnBoundsForPass); none by default.
  std::optional<DrawnBounds> bounds;
  // When set: every entity drawn, alone or in a run, in draw order, and the count of runs.
  std::vector<const BaseEntity*>* drawn = nullptr;
  int* runs = nullptr;
  // ShouldDraw and RunKeyForPass calls.
  mutable int asked = 0;
  int starts = 0;
  int stops = 0;
  // Refuses to start, as an entity whose GPU objects cannot be made.
  bool refuse = false;

 private:
  std::string tag_;
  std::vector<KVTPassID> passes_;
  Log* log_;
  KVTPassID hidden_pass_ = -1;
  math::Matrix4f transform_ = math::Matrix4f::Identity();
};

// Logs "<name> init", "<name> commit" and "<name> cleanup"; Commit returns `result`.
class FakeBehavior : public Behavior {
 public:
  FakeBehavior(const char* name, int32_t priority, uint32_t flags, Log* log,
               RenderUpdateFlags result = 0, std::string tag = "")
      : Behavior(name, priority, flags), tag_(tag.empty() ? name : std::move(tag)), log_(log),
        result_(result) {}

  RenderUpdateFlags Initialize(EntityRenderer*) override {
    log_->push_back(tag_ + " init");
    return 0;
  }
  RenderUpdateFlags Cleanup(EntityRenderer*) override {
    log_->push_back(tag_ + " cleanup");
    return 0;
  }
  RenderUpdateFlags Commit(EntityRenderer* renderer) override {
    log_->push_back(tag_ + " commit");
    if (on_commit) on_commit(renderer);
    return result_;
  }
  std::string StringValue() const override { return tag_; }
  bool SupportsMetal() const override { return supports_metal; }

  std::function<void(EntityRenderer*)> on_commit;
  bool supports_metal = false;

 private:
  std::string tag_;
  Log* log_;
  RenderUpdateFlags result_;
};

class FakeRenderTarget : public RenderTarget {
 public:
  FakeRenderTarget(std::string tag, int32_t width, int32_t height, Log* log, float scale = 1)
      : RenderTarget(width, height, scale, 1), tag_(std::move(tag)), log_(log) {}

  bool FrameStart() override {
    log(" start");
    return start_result;
  }
  void FrameEnd() override { log(" end"); }
  void FrameEndDeferred() override { log(" end deferred"); }
  void PreDraw(EntityRenderer*) override { log(" pre"); }
  void PostDraw(EntityRenderer*) override { log(" post"); }

  bool start_result = true;

 private:
  void log(const char* what) {
    if (log_ != nullptr) log_->push_back(tag_ + what);
  }
  std::string tag_;
  Log* log_;
};

class FakeCommandBuffer : public MetalCommandBuffer {
 public:
  explicit FakeCommandBuffer(Log* log) : log_(log) {}
  void frameStart() override { log_->push_back("metal frameStart"); }
  void commit() override { log_->push_back("metal commit"); }

 private:
  Log* log_;
};

class FakeTime : public Time {
 public:
  double CurrentUpTime() const override { return now; }
  double now = 0;
};

// A bin of one pass that draws nothing and keeps the set of entities it holds, for tests of
// behaviours that add and remove entities.
class HoldingBin : public RenderBin {
 public:
  HoldingBin(KVTPassID pass, std::set<BaseEntity*>* held) : RenderBin(pass), held_(held) {}
  void Draw(EntityRenderer*) override {}
  void AddEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override {
    held_->insert(entity.get());
  }
  void RemoveEntity(const KVTx_base::reffed_ptr<BaseEntity>& entity) override {
    held_->erase(entity.get());
  }
  std::string StringValue() const override { return "<HoldingBin>"; }

 private:
  std::set<BaseEntity*>* held_;
};

}  // namespace kvtcore::renderer::testing
