// One counted reference to a COM object, given up when the holder goes, and the out-argument that fills one.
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

// The out-argument of a platform call that hands over a reference: the holder takes it at the end of the call's
// full expression, replacing what it held.
template <class T>
class ComOut {
 public:
  explicit ComOut(ComHeld<T>& held) : held(held) {}
  ~ComOut() { held.reset(raw); }
  ComOut(const ComOut&) = delete;
  ComOut& operator=(const ComOut&) = delete;

  operator T**() { return &raw; }
  operator void**() { return reinterpret_cast<void**>(&raw); }

 private:
  ComHeld<T>& held;
  T* raw = nullptr;
};

template <class T>
ComOut<T> Out(ComHeld<T>& held) {
  return ComOut<T>(held);
}
