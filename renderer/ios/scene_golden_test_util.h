#pragma once

// The GL back end's test scene, for the tests of every back end that draws it: its entities
// drawn by the GL back end, the colours computed by hand at the centres of its regions, and the
// golden images the frames are compared with (data/golden/gl/, 256 x 256 RGBA PNG, top row
// first; channels may differ by 2; rewritten only when KVT_UPDATE_GOLDENS=1).
//
// The scene, on a 256 x 256 target cleared to (0.2, 0.4, 0.6, 1), pixels with a top-left
// origin, in drawing order:
//   opaque red over [0, 64) x [0, 64); blue at alpha 0.5 (source-alpha blending) over
//   [32, 96) x [32, 96); near green over [192, 256) x [0, 64) and, behind it, yellow over
//   [160, 224) x [32, 96), both depth-tested; a stencil mask over [0, 64) x [192, 256), drawn
//   without colour, then magenta over [0, 128) x [192, 256) where the mask is; vertex colours
//   (10, 200, 30) over [128, 192) x [192, 256); a 2 x 2 image (red, green on top; blue, white
//   below), sampled nearest, over [192, 256) x [192, 256); the same image upside down at half
//   alpha, premultiplied, over [128, 192) x [0, 64).

#include "renderer/reffed_ptr.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::foundation {
class Data;
}  // namespace platform::foundation

namespace kvtcore::renderer {

class EntityRenderer;
class RenderTarget;

namespace testing {

constexpr int kSceneSize = 256;

// RGBA pixels, top row first.
struct ScenePixels {
  std::vector<uint8_t> rgba = std::vector<uint8_t>(kSceneSize * kSceneSize * 4);
  std::vector<int> At(int x, int y) const;
};

// The rows of a GL read-back (bottom row first) turned top first.
ScenePixels FlipRows(const std::vector<uint8_t>& bottom_up);
// A Metal colour attachment's BGRA bytes (top row first, kSceneSize square) as RGBA.
ScenePixels FromBGRA(const uint8_t* bgra);
// The pixels as an 8-bit RGBA PNG.
std::shared_ptr<platform::foundation::Data> EncodeScenePNG(const ScenePixels& pixels);
// Compares with the GL back end's golden image `name`, or rewrites it when asked.
void MatchGolden(const ScenePixels& pixels, const std::string& name);
// The same with the golden image at `path`.
void MatchGoldenFile(const ScenePixels& pixels, const std::string& path);
// The golden image at `path` (a failed check when it is missing or not kSceneSize square).
ScenePixels ReadGoldenFile(const std::string& path);
// Checks the hand-computed colours at the centres of the scene's regions.
void CheckSceneColors(const ScenePixels& pixels);
// Each channel of `actual` within `tolerance` of `expected` (of equal sizes); reports the
// first difference.
void CheckPixelsNear(const ScenePixels& actual, const ScenePixels& expected, int tolerance);

// Gives `renderer` the scene: a camera on `target` (cleared to the scene's colour, depth test
// off) and the entities, queued for its next frame.
void AddGLScene(EntityRenderer& renderer, const KVTx_base::reffed_ptr<RenderTarget>& target);
// Draws one frame of the scene with the GL back end into `target` (with the GL context of the
// calling thread current). The target keeps its pixels while the renderer lives.
std::unique_ptr<EntityRenderer> DrawGLScene(const KVTx_base::reffed_ptr<RenderTarget>& target);

}  // namespace testing
}  // namespace kvtcore::renderer
