/*
 * Tests the storage pool alone, then through the buffers that use it. The first tests give small
 * local pools made-up or generated names, so that their limits are easy to reach. The later ones
 * release real buffers into the shared pool, which outlives each test, so they empty it first and
 * then follow names and contents from one owner to the next. The last test runs several threads
 * against one pool.
 */
#include "renderer/gl/buffer_object.h"
#include "renderer/gl/buffer_storage_pool.h"
#include "renderer/gl/gl_state.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "renderer/gl/recording_gl_api_test_util.h"
#include "renderer/reffed_ptr.h"

#include <GLES3/gl3.h>
#include <doctest/doctest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kvtcore::renderer {
namespace buffer_storage_pool_test {

using gl::Call;
using KVTx_base::kAdoptReference;
using KVTx_base::reffed_ptr;

TEST_CASE("stored buffers are handed out by fitting size and usage, smallest first") {
  struct Case {
    std::string name;
    int64_t asked;
    unsigned usage;
    unsigned expected;  // name handed out, 0 for none
    int64_t storage;
  };
  // Stored: 1 with 1,000 bytes, 2 with 1,200 (both static), 3 with 1,000 (dynamic).
  const Case cases[] = {
      {"same size", 1000, GL_STATIC_DRAW, 1, 1000},
      {"the smallest that holds it", 990, GL_STATIC_DRAW, 1, 1000},
      {"larger storage within a quarter more", 1100, GL_STATIC_DRAW, 2, 1200},
      {"storage more than a quarter larger is not wasted on it", 790, GL_STATIC_DRAW, 0, 0},
      {"nothing holds it", 1300, GL_STATIC_DRAW, 0, 0},
      {"usage must match", 1000, GL_DYNAMIC_DRAW, 3, 1000},
      {"under the smallest pooled size", 50, GL_STATIC_DRAW, 0, 0},
  };
  for (const Case& c : cases) {
    CAPTURE(c.name);
    // A new pool for each case, since a successful Take removes a buffer.
    BufferStoragePool pool(1 << 20, 16, 100);
    REQUIRE(pool.Keep(1, 1000, GL_STATIC_DRAW));
    REQUIRE(pool.Keep(2, 1200, GL_STATIC_DRAW));
    REQUIRE(pool.Keep(3, 1000, GL_DYNAMIC_DRAW));
    // Take leaves this untouched when nothing fits, so the expected storage is 0 in those cases.
    int64_t storage = 0;
    CHECK(pool.Take(c.asked, c.usage, &storage) == c.expected);
    CHECK(storage == c.storage);
    CHECK(pool.size() == (c.expected != 0 ? 2u : 3u));
    // 3,200 is the sum of the three stored sizes; a miss takes 0 away.
    CHECK(pool.bytes() == 3200 - c.storage);
  }
}

TEST_CASE("a name is handed out once") {
  BufferStoragePool pool(1 << 20, 16, 100);
  REQUIRE(pool.Keep(7, 500, GL_STATIC_DRAW));
  int64_t storage = 0;
  CHECK(pool.Take(500, GL_STATIC_DRAW, &storage) == 7);
  CHECK(pool.Take(500, GL_STATIC_DRAW, &storage) == 0);
  CHECK(pool.size() == 0);
  CHECK(pool.bytes() == 0);
}

TEST_CASE("the pool stays under its caps by deleting its oldest buffers, only with a context") {
  SUBCASE("bytes: the oldest go, in one delete") {
    GLTestContext context;
    gl::RecordingGLApi recorder;
    BufferStoragePool pool(1000, 16, 100);
    REQUIRE(pool.Keep(1, 400, GL_STATIC_DRAW));
    REQUIRE(pool.Keep(2, 400, GL_STATIC_DRAW));
    REQUIRE(pool.Keep(3, 150, GL_STATIC_DRAW));
    CHECK(recorder.calls("glDeleteBuffers").empty());
    // 950 bytes are waiting, and 600 more would make 1,550. Dropping the first buffer still leaves
    // 1,150, over the cap of 1,000; dropping the second leaves 350 + 600 = 950 minus the 200
    // already over, that is 150 + 600 = 750.
    REQUIRE(pool.Keep(4, 600, GL_STATIC_DRAW));
    CHECK(recorder.calls("glDeleteBuffers") ==
          std::vector<std::string>{Call("glDeleteBuffers", 2, "ptr")});
    CHECK(pool.bytes() == 750);
    int64_t storage = 0;
    // The recorded call shows a count and a pointer but not the names, so these takes show which
    // buffers stayed.
    CHECK(pool.Take(400, GL_STATIC_DRAW, &storage) == 0);
    CHECK(pool.Take(600, GL_STATIC_DRAW, &storage) == 4);
    CHECK(pool.Take(150, GL_STATIC_DRAW, &storage) == 3);
  }
  SUBCASE("a deleted buffer's cached binding is forgotten, so binding its name again reaches GL") {
    GLTestContext context;
    unsigned names[2] = {};
    glGenBuffers(2, names);
    BufferStoragePool pool(1000, 16, 100);
    REQUIRE(pool.Keep(names[0], 600, GL_STATIC_DRAW));
    context.state()->BindBuffer(GL_ARRAY_BUFFER, names[0]);
    // 600 + 600 exceeds the cap of 1,000, so this deletes names[0] while GLState still has it as
    // the bound buffer.
    REQUIRE(pool.Keep(names[1], 600, GL_STATIC_DRAW));
    gl::RecordingGLApi recorder;
    // The same name as the last bind: without the forgotten binding, the state would skip the call
    // and the record would be empty.
    context.state()->BindBuffer(GL_ARRAY_BUFFER, names[0]);
    CHECK(recorder.calls("glBindBuffer") ==
          std::vector<std::string>{Call("glBindBuffer", GL_ARRAY_BUFFER, names[0])});
    // In GL ES, binding a deleted name creates a buffer under it again, so both names are deleted
    // here. The local pool holds plain numbers and deletes nothing when it ends.
    glDeleteBuffers(2, names);
  }
  SUBCASE("count") {
    GLTestContext context;
    gl::RecordingGLApi recorder;
    BufferStoragePool pool(1 << 20, 2, 100);
    REQUIRE(pool.Keep(1, 200, GL_STATIC_DRAW));
    REQUIRE(pool.Keep(2, 200, GL_STATIC_DRAW));
    // Two buffers already reach the count limit, so the first goes although the bytes are far
    // below their cap.
    REQUIRE(pool.Keep(3, 200, GL_STATIC_DRAW));
    CHECK(recorder.calls("glDeleteBuffers").size() == 1);
    CHECK(pool.size() == 2);
  }
  SUBCASE("without a current context a buffer that needs room is refused") {
    // A GL context is current per thread, so a new thread starts without one.
    std::thread([] {
      BufferStoragePool pool(1000, 16, 100);
      CHECK(pool.Keep(1, 600, GL_STATIC_DRAW));
      // Needs 1,200 bytes, so the first buffer would have to be deleted; it stays, and the 300
      // bytes of the next call fit beside its 600.
      CHECK_FALSE(pool.Keep(2, 600, GL_STATIC_DRAW));
      CHECK(pool.Keep(3, 300, GL_STATIC_DRAW));
      CHECK(pool.bytes() == 900);
    }).join();
  }
  SUBCASE("storage beyond the cap or under the smallest size is never kept") {
    BufferStoragePool pool(1000, 16, 100);
    // Both limits are inclusive: 1,001 is just over the cap of 1,000, and 99 just under the
    // minimum of 100.
    CHECK_FALSE(pool.Keep(1, 1001, GL_STATIC_DRAW));
    CHECK_FALSE(pool.Keep(2, 99, GL_STATIC_DRAW));
    CHECK(pool.size() == 0);
  }
}

// Large enough for the shared pool to keep.
constexpr int kFloats = 8192;
constexpr VertexAttribute kOneFloat[] = {{0, 1, GL_FLOAT, false, 0}};
using FloatBuffer = SafeVBOWithAttributes<float>;

// Consecutive whole numbers, small enough for a float to hold exactly, so that the comparisons can
// use equality and a shifted or stale element shows up.
std::vector<float> Pattern(float first) {
  std::vector<float> values(kFloats);
  for (int i = 0; i < kFloats; ++i) values[static_cast<size_t>(i)] = first + static_cast<float>(i);
  return values;
}

// The buffer's GL storage, read back through a read mapping (tests only: the kit never reads).
std::vector<float> ReadBack(FloatBuffer& buffer, int count) {
  buffer.Bind();
  // Maps only the floats asked for, because reused storage can be longer than the buffer and its
  // tail still holds the last owner's data.
  const void* mapped = glMapBufferRange(GL_ARRAY_BUFFER, 0, count * sizeof(float), GL_MAP_READ_BIT);
  REQUIRE(mapped != nullptr);
  std::vector<float> values(static_cast<size_t>(count));
  std::memcpy(values.data(), mapped, values.size() * sizeof(float));
  glUnmapBuffer(GL_ARRAY_BUFFER);
  return values;
}

// Deletes what earlier tests left in the shared pool, so that a test sees only its own buffers.
void DropSharedPool() {
  // TakeAll gives up the names without touching GL, so the deletion is done here and needs a
  // current context.
  const std::vector<unsigned> names = BufferStoragePool::Shared().TakeAll();
  if (!names.empty()) glDeleteBuffers(static_cast<GLsizei>(names.size()), names.data());
}

// The usage is the same for each buffer, so size alone decides whether storage is reused.
reffed_ptr<FloatBuffer> NewBuffer(const float* data, int count) {
  return reffed_ptr<FloatBuffer>(new FloatBuffer(data, count, GL_STATIC_DRAW, "f", kOneFloat, 1),
                                 kAdoptReference);
}

TEST_CASE("a buffer takes over released storage and holds exactly what its new owner wrote") {
  GLTestContext context;
  DropSharedPool();
  const std::vector<float> first = Pattern(1), second = Pattern(100000), third = Pattern(-5);
  unsigned name = 0;
  {
    // The block's end drops the only reference. The buffer is unmapped and not in use by then, so
    // its 32,768 bytes go to the shared pool, above its minimum of 16,384.
    auto buffer = NewBuffer(nullptr, kFloats);
    auto* mapped = static_cast<float*>(buffer->BindAndMapBufferUnsafe());
    REQUIRE(mapped != nullptr);
    std::memcpy(mapped, first.data(), first.size() * sizeof(float));
    buffer->BindAndUnmapBuffer();
    name = buffer->buffer();
  }
  CHECK(BufferStoragePool::Shared().size() == 1);

  // doctest runs the whole test case again for each subcase, so each one starts with a newly
  // released buffer.
  SUBCASE("made with data: uploaded into the storage, no fresh storage") {
    gl::RecordingGLApi recorder;
    auto buffer = NewBuffer(second.data(), kFloats);
    CHECK(buffer->buffer() == name);
    CHECK(recorder.calls("glBufferData").empty());
    CHECK(
        recorder.calls("glBufferSubData") ==
        std::vector<std::string>{Call("glBufferSubData", GL_ARRAY_BUFFER, 0, kFloats * 4, "ptr")});
    // The earlier pattern filled the same storage, so equality shows that the upload replaced all
    // of it.
    CHECK(ReadBack(*buffer, kFloats) == second);
  }
  SUBCASE("filled by mapping, a little smaller") {
    // 8,092 floats are 32,368 bytes and accept storage up to 40,460, so the waiting 32,768 fit.
    auto buffer = NewBuffer(nullptr, kFloats - 100);
    CHECK(buffer->buffer() == name);
    // The size is the one asked for, not that of the larger storage underneath.
    CHECK(buffer->size() == (kFloats - 100) * 4);
    auto* mapped = static_cast<float*>(buffer->BindAndMapBufferUnsafe());
    REQUIRE(mapped != nullptr);
    std::memcpy(mapped, third.data(), (kFloats - 100) * sizeof(float));
    buffer->BindAndUnmapBuffer();
    CHECK(ReadBack(*buffer, kFloats - 100) == std::vector<float>(third.begin(), third.end() - 100));
  }
}

TEST_CASE("a buffer still in use or mapped when released keeps its storage out of the pool") {
  GLTestContext context;
  DropSharedPool();
  SUBCASE("used by a vertex array that never stopped") {
    auto buffer = NewBuffer(nullptr, kFloats);
    // The use is never ended, so the use count is not 0 when the buffer is released at the end of
    // this subcase, and the destructor deletes the name.
    REQUIRE(buffer->UsingRef());
  }
  SUBCASE("mapped") {
    auto buffer = NewBuffer(nullptr, kFloats);
    REQUIRE(buffer->BindAndMapBufferUnsafe() != nullptr);
  }
  CHECK(BufferStoragePool::Shared().size() == 0);
  // Nothing waits to be taken: the next buffer gets fresh storage.
  gl::RecordingGLApi recorder;
  auto next = NewBuffer(nullptr, kFloats);
  // One allocation means that the pool had nothing to offer.
  CHECK(recorder.calls("glBufferData").size() == 1);
}

TEST_CASE("threads keep and take stored buffers at once") {
  // Four threads with 200 keeps each stay far below both limits, so nothing is evicted and no
  // thread needs a GL context.
  BufferStoragePool pool(int64_t{1} << 30, 1024, 100);
  std::vector<std::thread> threads;
  std::vector<int> taken(4, 0);
  for (unsigned t = 0; t < 4; ++t) {
    threads.emplace_back([&pool, &taken, t] {
      for (unsigned i = 0; i < 200; ++i) {
        // The names never collide: thread 0 uses 1 to 200, thread 1 uses 1,001 to 1,200, and so
        // on.
        pool.Keep(1 + t * 1000 + i, 1000, GL_STATIC_DRAW);
        int64_t storage = 0;
        // The name may be one that another thread kept; only the number of takes matters. Each
        // thread writes its own element, and the counts are read after the joins.
        if (pool.Take(1000, GL_STATIC_DRAW, &storage) != 0) ++taken[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Each thread's take follows its own keep, so every take finds a buffer.
  for (int n : taken) CHECK(n == 200);
  CHECK(pool.size() == 0);
  CHECK(pool.bytes() == 0);
}

}  // namespace buffer_storage_pool_test
}  // namespace kvtcore::renderer
