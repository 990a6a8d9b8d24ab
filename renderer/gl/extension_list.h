#pragma once

// Whether a GL extension string (names separated by single spaces) lists `name` as a whole
// name: a name that is only the beginning of a listed one is not listed. False for a null or
// empty list and for a null name.

namespace kvtcore {
namespace renderer {

bool ExtensionListContains(const char* extensions, const char* name);

}  // namespace renderer
}  // namespace kvtcore
