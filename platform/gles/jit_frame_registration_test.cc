#include "platform/gles/jit_frame_registration.h"
#include "testing/standard_error.h"

#include <dlfcn.h>
#include <doctest/doctest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace platform::gles {
namespace jit_frame_registration_test {

using Registration = void (*)(const void*);

void Target() {}

// What a JIT hands the unwinder: a whole .eh_frame section of one CIE, one FDE (covering
// Target) and the zero terminator.
struct Section {
  alignas(8) uint8_t bytes[48] = {
      // CIE: length 20, id 0, version 1, "zR", code alignment 1, data alignment -8, return
      // address register 16, FDE pointers pc-relative 4-byte, CFA = rsp + 8, return address at
      // CFA - 8, two nops.
      0x14, 0, 0, 0, 0, 0, 0, 0, 1, 'z', 'R', 0, 1, 0x78, 0x10, 1, 0x1b, 0x0c, 0x07, 0x08, 0x90,
      0x01, 0, 0,
      // FDE: length 16, back 28 bytes to the CIE, start (filled in), range 16, no augmentation,
      // three nops.
      0x10, 0, 0, 0, 28, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0,
      // Terminator.
      0, 0, 0, 0};
  Section() {
    const auto start = static_cast<int32_t>(reinterpret_cast<intptr_t>(&Target) -
                                            reinterpret_cast<intptr_t>(&bytes[32]));
    std::memcpy(&bytes[32], &start, sizeof(start));
  }
};

TEST_CASE("a JIT's whole unwind section is registered without complaint") {
  // What a library loaded later (the GL driver) binds to: this program's own functions.
  const auto registration = reinterpret_cast<Registration>(dlsym(RTLD_DEFAULT, "__register_frame"));
  const auto deregistration =
      reinterpret_cast<Registration>(dlsym(RTLD_DEFAULT, "__deregister_frame"));
  const bool ours = registration == &__register_frame && deregistration == &__deregister_frame;
  REQUIRE(ours);

  static Section section;
  CHECK(kvt_testing::StandardErrorOf([&] {
          registration(section.bytes);
          deregistration(section.bytes);
        }) == "");
}

}  // namespace jit_frame_registration_test
}  // namespace platform::gles
