#pragma once

// Process-wide helpers the UI kits share and the rest of the kit calls directly: whether the
// process runs under tests, and whether a logging type identifier is valid.
//
// The test-environment flags are computed once each, on first use, and never change after:
// - testbed: the environment variable "ZJCS_IS_TEST_ENVIRONMENT" read as a truth value;
// - unit test: the test harness's probe, looked up by name at run time (the harness exports
//   `bool XCTestProbe_isTesting()` from its executable or a library it loaded; the kit does not
//   link it);
// - UI test: the boolean "IsRunningTeabrewTest" of the standard user defaults.
// KVTx_ZJCSIsTesting asks them in that order and stops at the first YES, so a later check is
// never computed when an earlier one answers.
//
// Thread safety: every function may be called from any thread; concurrent first callers wait
// for one computation.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class Bundle;
class Locale;
}  // namespace platform::foundation

bool KVTx_ZJCSIsTesting();
// Tests that exercise the behaviour of either kind of run replace the answer of
// KVTx_ZJCSIsTesting (none: computed as above). Any thread; affects later calls only.
void KVTx_ZJCSSetIsTestingOverrideForTesting(std::optional<bool> value);
bool KVTx_ZJCSIsTestbedEnvironment();
bool ZJCSIsUnitTesting();
bool ZJCSIsTeabrewTesting();

// YES for a logging type identifier other than 0 and 0xFFFFFFFF.
bool KVTx_ZJCSIsTypeValidForLogging(uint32_t type);

// YES when the device's interface idiom, read once on first use, is the pad.
bool KVTx_ZJCSIsiPadIdiom();

// The locale string of the in-house Tandrel service: the bundle's first preferred localization
// split at "_" gives the language ("nb" is sent as "no"; "zh" keeps the whole localization),
// then "_" and the locale's country when it has one. A bundle without localizations counts as
// "en".
std::string ZJCSTandrelLocaleString(const platform::foundation::Locale& locale,
                                    const platform::foundation::Bundle& bundle);
