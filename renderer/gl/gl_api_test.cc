#include "renderer/gl/gl_api.h"
#include "renderer/gl/gl_test_context_test_util.h"
#include "testing/subprocess.h"

#include <doctest/doctest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kvtcore {
namespace renderer {
namespace gl_api_test {

constexpr char kRestingTableTest[] =
    "once the kit is at rest at exit, the GL table makes nothing and answers 0";
TEST_CASE(kRestingTableTest) {
  const auto child = kvt_testing::RunInNewProcess(kRestingTableTest, [] {
    // A current context that the process's end leaves in place, as a host's view does.
    static GLTestContext* const context = new GLTestContext;
    (void)context;
    const GLuint before = gl::Api().CreateProgram();
    // Runs after the exit hook, as a host's static destructor or exit handler may: a call that
    // reached the driver then could land in its teardown.
    static GLuint made_before = before;
    std::atexit([] {
      GLuint texture = 7;
      gl::Api().GenTextures(1, &texture);
      const GLuint program = gl::Api().CreateProgram();
      gl::Api().DeleteProgram(made_before);
      std::printf("before %d program %u texture %u\n", made_before != 0, program, texture);
      std::fflush(stdout);
    });
    std::exit(0);
  });
  REQUIRE(child.exited);
  CHECK(child.out.find("before 1 program 0 texture 7\n") != std::string::npos);
  CHECK(child.err.empty());
}

}  // namespace gl_api_test
}  // namespace renderer
}  // namespace kvtcore
