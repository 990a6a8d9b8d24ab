// A map view's texture atlases context: its four caches, the order its two behaviours run in a
// frame, and a clear request that waits for the next frame.

#include "Vector/text_entities/texture_atlases_context.h"

#include "Vector/base/texture_atlas_pool.h"
#include "Vector/base/user_texture_cache.h"
#include "Vector/icons/icon_texture_cache.h"
#include "Vector/strokes/stroke_texture_cache.h"
#include "Vector/text/glyph_cache.h"
#include "platform/gles/display.h"
#include "renderer/behavior.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/gl_test_context_test_util.h"

#include <doctest/doctest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kvt_texture_atlases_context_test {
using kvtcore::KVTx_base::reffed_ptr;
using kvtcore::vector::TextureAtlasCache;
using kvtcore::vector::TextureAtlasesContext;

// Runs during static initialisation, so the software renderer is chosen before a test's
// GLTestContext can need the display.
const bool software_rendering = [] {
  platform::gles::UseSoftwareRendererForTesting();
  return true;
}();

// Counts clears per cache. An entry appears at the first clear, so an empty map means that no
// cache it listens to has been cleared.
class ClearCounter : public TextureAtlasCache::Listener {
 public:
  void TextureAtlasCacheDidClear(TextureAtlasCache* cache) override { ++clears[cache]; }
  void TextureAtlasCacheDidExpandHeight(
      TextureAtlasCache*, const reffed_ptr<kvtcore::vector::MutableTextureAtlas>&) override {}
  std::map<TextureAtlasCache*, int> clears;
};

// Runs a check at priority 0, between the context's two behaviours.
class Probe : public kvtcore::renderer::Behavior {
 public:
  // Zero lies between the context's INT32_MAX cleanup and INT32_MIN upload, so the check sees a
  // frame after cleanup and before upload.
  explicit Probe(std::function<void()> check) : Behavior("Probe", 0, 0), check_(check) {}
  kvtcore::renderer::RenderUpdateFlags Commit(kvtcore::renderer::EntityRenderer*) override {
    check_();
    return 0;
  }
  std::string StringValue() const override { return "Probe"; }

 private:
  std::function<void()> check_;
};

TEST_CASE("the context's caches and behaviours") {
  kvtcore::renderer::GLTestContext gl;
  reffed_ptr<TextureAtlasesContext> context(new TextureAtlasesContext(nullptr, 2.0),
                                            kvtcore::KVTx_base::kAdoptReference);
  CHECK(context->glyph_cache()->pool()->name() == "GlyphCache");
  CHECK(context->icon_cache()->pool()->name() == "IconTextureCache");
  CHECK(context->stroke_cache()->pool()->name() == "StrokeTextureCache");
  CHECK(context->user_cache()->pool()->name() == "UserTextureCache");
  CHECK(std::string(context->cleanup_behavior()->name()) == "CleanupGlyphCache");
  CHECK(context->cleanup_behavior()->priority() == 2147483647);
  CHECK(std::string(context->upload_behavior()->name()) == "UploadGlyphTextureAtlases");
  // Written as a subtraction because 2147483648 does not fit an int; the value is INT32_MIN.
  CHECK(context->upload_behavior()->priority() == -2147483647 - 1);
  CHECK(context->cleanup_behavior()->flags() == 0);
  CHECK(context->upload_behavior()->flags() == 0);
}

TEST_CASE("a clear request empties all four caches once, at the next frame") {
  kvtcore::renderer::GLTestContext gl;
  reffed_ptr<TextureAtlasesContext> context(new TextureAtlasesContext(nullptr, 1.0),
                                            kvtcore::KVTx_base::kAdoptReference);
  ClearCounter counter;
  // Plain pointers, valid as long as the context holds its caches.
  TextureAtlasCache* caches[] = {context->glyph_cache().get(), context->icon_cache().get(),
                                 context->stroke_cache().get(), context->user_cache().get()};
  // The caches are given the address of a local, so the listener is removed at the end of the
  // test, before the counter is destroyed.
  for (TextureAtlasCache* cache : caches) cache->AddListener(&counter);

  kvtcore::renderer::EntityRenderer renderer;
  context->AddBehaviors(&renderer);
  context->ClearTextureCaches();
  CHECK(context->clear_requested());
  CHECK(counter.clears.empty());  // nothing before the frame

  renderer.Draw(true, false);
  // The cleanup consumed the request, which is why the second frame below leaves the counts at 1.
  CHECK_FALSE(context->clear_requested());
  for (TextureAtlasCache* cache : caches) CHECK(counter.clears[cache] == 1);

  renderer.Draw(true, false);  // no request, no clear
  for (TextureAtlasCache* cache : caches) CHECK(counter.clears[cache] == 1);

  context->RemoveBehaviors();
  // The request is raised with no behaviour left to serve it, so a further frame must not change
  // the counts.
  context->ClearTextureCaches();
  renderer.Draw(true, false);  // the behaviours have left
  for (TextureAtlasCache* cache : caches) CHECK(counter.clears[cache] == 1);
  for (TextureAtlasCache* cache : caches) cache->RemoveListener(&counter);
}

TEST_CASE("cleanup runs before every other behaviour and the upload after them") {
  kvtcore::renderer::GLTestContext gl;
  reffed_ptr<TextureAtlasesContext> context(new TextureAtlasesContext(nullptr, 1.0),
                                            kvtcore::KVTx_base::kAdoptReference);
  ClearCounter counter;
  context->glyph_cache()->AddListener(&counter);
  kvtcore::renderer::EntityRenderer renderer;
  std::vector<int> seen;
  // Added before the context's: the probe still sees the cleanup done, and a clear requested
  // during the frame waits for the next one.
  renderer.AddBehavior(reffed_ptr<kvtcore::renderer::Behavior>(
      new Probe([&] {
        // Records how many clears had happened when the probe ran, then asks for another. The
        // first frame serves the request made before it and records 1; the second serves the
        // probe's own and records 2.
        seen.push_back(counter.clears[context->glyph_cache().get()]);
        context->ClearTextureCaches();
      }),
      kvtcore::KVTx_base::kAdoptReference));
  context->AddBehaviors(&renderer);
  // Gives the first frame's cleanup something to do; without it the probe would record 0 first.
  context->ClearTextureCaches();
  renderer.Draw(true, false);
  // Still set after the frame because the probe raised it after the cleanup had taken the earlier
  // request.
  CHECK(context->clear_requested());
  renderer.Draw(true, false);
  CHECK(seen == std::vector<int>{1, 2});
  context->RemoveBehaviors();
  // The probe stays in the renderer and refers to these locals, so no frame may be drawn once they
  // are gone.
  context->glyph_cache()->RemoveListener(&counter);
}

TEST_CASE("behaviours left in a renderer outlive their context as no-ops") {
  kvtcore::renderer::GLTestContext gl;
  // Declared outside the block so that it outlives the context and keeps its references to both
  // behaviours.
  kvtcore::renderer::EntityRenderer renderer;
  {
    reffed_ptr<TextureAtlasesContext> context(new TextureAtlasesContext(nullptr, 1.0),
                                              kvtcore::KVTx_base::kAdoptReference);
    context->AddBehaviors(&renderer);
    // Leaves a request pending, so the cleanup block would have work to do if it still reached the
    // context.
    context->ClearTextureCaches();
  }
  // There is nothing to compare: the test passes when the frame completes without the blocks using
  // the destroyed context.
  renderer.Draw(true, false);
}

}  // namespace kvt_texture_atlases_context_test
