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
// The link options of kvt_platform_gles keep the definitions in, and exported from, every
// program that links the library.

extern "C" {
void __register_frame(const void* section);    // NOLINT(bugprone-reserved-identifier)
void __deregister_frame(const void* section);  // NOLINT(bugprone-reserved-identifier)
}
