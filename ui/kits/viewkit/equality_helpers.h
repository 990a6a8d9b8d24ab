#pragma once

// Null-tolerant equality and class tests, one-element arrays and nil-tolerant array additions,
// and the test for visually repressed elements, on the platform's root objects.
//
// Arrays are lists of object references; an absent array is a null pointer to one.
//
// Thread safety: pure functions of their arguments; any thread.

#include <memory>
#include <vector>

namespace platform::foundation {
class Object;
}  // namespace platform::foundation
namespace platform::uikit {
class Color;
}  // namespace platform::uikit

using ZJCSObjectArray = std::vector<std::shared_ptr<const platform::foundation::Object>>;

// The protocol name that visually repressible elements adopt, and what they answer.
inline constexpr char kZJCSVisuallyRepressibleElementProtocol[] =
    "KVTx_ZJCSVisuallyRepressibleElement";
class KVTx_ZJCSVisuallyRepressibleElement {
 public:
  virtual ~KVTx_ZJCSVisuallyRepressibleElement() = default;
  virtual bool isVisibilityRepressed() const = 0;
  virtual void setVisibilityRepressed(bool repressed) = 0;
};

// Both the same object (both absent included), or both present and the first equal to the
// second.
bool KVTx_ZJCSAreEqualOrBothNil(const platform::foundation::Object* a,
                                const platform::foundation::Object* b);
// NO when either is absent; else whether either is a kind of the other's class.
bool KVTx_ZJCSAreSameOrInheritedClasses(const platform::foundation::Object* a,
                                        const platform::foundation::Object* b);
// Both without elements (absent counts as empty), else element-wise equality.
bool KVTx_ZJCSAreArraysEqualOrBothEmpty(const ZJCSObjectArray* a, const ZJCSObjectArray* b);
inline bool KVTx_ZJCSAreBoolsEqual(bool a, bool b) {
  return a == b;
}
// YES only for an object that adopts the protocol and answers YES.
bool KVTx_ZJCSIsObjectVisuallyRepressed(const platform::foundation::Object* object);
// Never absent: an absent object gives the empty array.
ZJCSObjectArray ZJCSWrapObjectInArray(std::shared_ptr<const platform::foundation::Object> object);
void KVTx_zjcs_addObjectIfNotNil(ZJCSObjectArray& array,
                                 std::shared_ptr<const platform::foundation::Object> object);
void KVTx_zjcs_addObjectsFromArrayIfNotNil(ZJCSObjectArray& array, const ZJCSObjectArray* other);

// Colour equality as dictionary keys see it: the same object, or two fixed colours of equal
// space and components. A dynamic colour equals only itself.
bool ZJCSAreColorsEqual(const platform::uikit::Color* a, const platform::uikit::Color* b);
