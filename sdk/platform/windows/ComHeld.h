// One counted reference to a COM object, given up when the holder goes.
#pragma once

#include <memory>

#include <unknwn.h>

struct ComRelease {
  void operator()(IUnknown* object) const { object->Release(); }
};

// Not thread-safe: one owner, as a std::unique_ptr.
template <class T>
using ComHeld = std::unique_ptr<T, ComRelease>;

// A held copy of `object`: a reference of its own, or empty for null.
template <class T>
ComHeld<T> ShareCom(T* object) {
  if (object != nullptr) object->AddRef();
  return ComHeld<T>(object);
}
