#include "sdk/errors/main_thread.h"

#include <string_view>

namespace {

// "KVTMapView::setCamera" out of "void KVTMapView::setCamera(const ... &)": what precedes the
// parameter list, after the return type.
std::string_view QualifiedName(std::string_view signature) {
  const size_t open = signature.find('(');
  std::string_view name = signature.substr(0, open);
  // A return type ends at the last space outside template arguments.
  int depth = 0;
  for (size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    if (c == '>') ++depth;
    if (c == '<') --depth;
    if ((c == ' ' || c == '&' || c == '*') && depth == 0) return name.substr(i + 1);
  }
  return name;
}

}  // namespace

void KVTThrowOffMainThread(const char* signature) {
  platform::foundation::Thread::throwOffMainThread(
      QualifiedName(signature != nullptr ? signature : ""));
}
