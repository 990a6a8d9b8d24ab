// Whole frames through the renderer: the GL test scene (scene_golden_test_util.h: coloured,
// vertex-coloured, blended, depth-tested, stencilled and PNG-textured quads), drawn into an
// offscreen target and into a layer, read back and compared with hand-computed colours and with
// golden images.

#include "platform/foundation/data.h"
#include "platform/gles/layer.h"
#include "renderer/entity_renderer.h"
#include "renderer/gl/fbo_render_target.h"
#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/ios/gl_layer_render_target.h"
#include "renderer/ios/scene_golden_test_util.h"
#include "testing/subprocess.h"
#include "testing/temp_directory.h"

#include <doctest/doctest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kvtcore {
namespace renderer {
namespace ios {
namespace {

using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

using testing::DrawGLScene;
using testing::kSceneSize;
using testing::ScenePixels;

template <typename T, typename... A>
reffed_ptr<T> Make(A&&... arguments) {
  return reffed_ptr<T>(new T(std::forward<A>(arguments)...), kAdoptReference);
}

// Colours are checked before the golden. When goldens are being rewritten the comparison is
// skipped, but the computed colours still vouch for the frame that was written.
TEST_CASE("a scene drawn offscreen reads back as computed and as its golden") {
  // Declared first and so destroyed last: the target and the renderer release their GL objects
  // while the context still exists.
  GLTestContext context;
  auto target = Make<FBORenderTarget>(kSceneSize, kSceneSize, 1.0f, 1.0f);
  auto renderer = DrawGLScene(target);
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  // GL hands rows back bottom first, while the checks and the golden count from the top.
  const ScenePixels pixels = testing::FlipRows(bottom_up);
  testing::CheckSceneColors(pixels);
  testing::MatchGolden(pixels, "scene");
  // GL keeps an error flag until it is read, so one query at the end also catches an error raised
  // by an earlier call of the frame.
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

TEST_CASE("the same scene presented on a layer") {
  GLTestContext context;
  auto layer = platform::gles::Layer::create();
  // Bounds are in points: 128 points at a contents scale of 2 make the 256 pixels that the scene
  // is laid out for.
  layer->setBounds({0, 0, kSceneSize / 2.0, kSceneSize / 2.0});
  layer->setContentsScale(2);
  auto target = Make<GLLayerRenderTarget>(layer, kDepthBuffer24, kStencilBuffer8, kSceneSize,
                                          kSceneSize, 2.0f, 1.0f);
  auto renderer = DrawGLScene(target);
  const platform::gles::LayerFrame frame = layer->lastPresentedFrame();
  // The presented frame brings its own size, and the checks index pixels with a fixed width of
  // kSceneSize, so the size is settled before the bytes are taken over.
  REQUIRE(frame.width == kSceneSize);
  REQUIRE(frame.height == kSceneSize);
  ScenePixels pixels;
  // No FlipRows here: the frame's rows are used as top first already, unlike the offscreen
  // read-back.
  pixels.rgba = frame.rgba;
  testing::CheckSceneColors(pixels);
  // The same golden as the offscreen case, so both targets are held to one picture.
  testing::MatchGolden(pixels, "scene");
  CHECK(gl::Api().GetError() == GL_NO_ERROR);
}

// Decodes an 8-bit RGBA PNG with the standard library only and prints its pixels in hex.
constexpr char kDecodePNG[] = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
at, idat = 8, b''
while at < len(data):
    length, kind = struct.unpack('>I4s', data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b'IHDR':
        width, height, depth, colour = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and colour == 6
    elif kind == b'IDAT':
        idat += body
    at += 12 + length
raw, stride, out, previous = zlib.decompress(idat), width * 4, bytearray(), bytearray(width * 4)
for y in range(height):
    kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 4] if i >= 4 else 0
        b, c = previous[i], previous[i - 4] if i >= 4 else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    out += line
    previous = line
sys.stdout.write(out.hex())
)";

// Checks the PNG encoder against a decoder that shares no code with it. A fault mirrored in the
// project's own encoder and reader would cancel out in a round trip, but not here.
TEST_CASE("the PNG written of a scene decodes elsewhere to the same bytes") {
  // Without the interpreter the case ends with no checks made and counts as passed.
  if (!kvt_testing::HaveProgram("python3")) return;
  GLTestContext context;
  auto target = Make<FBORenderTarget>(kSceneSize, kSceneSize, 1.0f, 1.0f);
  auto renderer = DrawGLScene(target);
  std::vector<uint8_t> bottom_up(kSceneSize * kSceneSize * 4);
  target->SnapshotToMemory(bottom_up.data());
  const ScenePixels pixels = testing::FlipRows(bottom_up);
  kvt_testing::TempDirectory directory;
  const std::string path = (directory.path() / "scene.png").string();
  auto png = testing::EncodeScenePNG(pixels);
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // the child process opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->bytes()),
             static_cast<std::streamsize>(png->length()));
  // With -c, Python sets sys.argv[0] to "-c", which makes the path sys.argv[1], as the script
  // expects.
  const kvt_testing::ChildResult result =
      kvt_testing::RunProgram({"python3", "-c", kDecodePNG, path});
  // A failed assert or a decoding error in the script gives a non-zero exit code, and its
  // traceback becomes the message.
  REQUIRE_MESSAGE((result.exited && result.exit_code == 0), result.err);
  std::string expected;
  static constexpr char kHex[] = "0123456789abcdef";
  // High digit first and in lower case, the form of Python's hex(): 51 becomes 33 and 255 becomes
  // ff. The script writes no newline, so the two texts can be compared whole.
  for (uint8_t b : pixels.rgba) expected += {kHex[b >> 4], kHex[b & 15]};
  CHECK(result.out == expected);
}

}  // namespace
}  // namespace ios
}  // namespace renderer
}  // namespace kvtcore
