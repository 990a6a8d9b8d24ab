#pragma once

// Where the software GL driver's shader JIT registers the unwind tables of the code it makes.
//
// The driver's JIT was built for the GNU unwinder: it hands `__register_frame` a whole .eh_frame
// section, which that unwinder walks entry by entry. The kit's C++ runtime brings the LLVM
// unwinder, which sits earlier in the program's symbol lookup and whose `__register_frame`
// takes one FDE: it rejects the section's leading CIE ("bad fde: FDE is really a CIE" on
// standard error, once per compiled shader) and registers nothing. This program therefore
// defines both registration functions itself (they are exported from the executable, so the
// driver, loaded later, binds to them first) and passes each section to the GNU unwinder's
// registration, the one the JIT expects. Without the GNU unwinder the section stays
// unregistered, as before, but silently: nothing unwinds through shader code.
//
// The display (display.cc) refers to both, so every program that opens one holds them, however
// it was linked: through the package, or by hand with the archive alone. A program exports them
// without being told, as the C++ runtime's libraries in its link define the same names. A
// shared library that holds the kit and is loaded with dlopen keeps its own out of the driver's
// sight; the driver then binds to the first registration the program's libraries offer, which
// in a program that does not itself link libc++ is the GNU unwinder's. Loaded into the global
// scope, such a library offers its own ahead of the unwinder its C++ runtime brings: the two are
// therefore seen from outside, though every other symbol of the kit is hidden.

extern "C" {
// NOLINTNEXTLINE(bugprone-reserved-identifier)
__attribute__((visibility("default"))) void __register_frame(const void* section);
// NOLINTNEXTLINE(bugprone-reserved-identifier)
__attribute__((visibility("default"))) void __deregister_frame(const void* section);
}
