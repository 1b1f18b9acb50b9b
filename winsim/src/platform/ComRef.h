// A counted reference to a COM object held by the stand-in: AddRef on copy, Release on destruction.
#pragma once

#include <utility>

namespace winsim {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over the caller's reference.
  static ComRef Adopt(T* object) { return ComRef(object); }
  // Adds a reference of its own.
  static ComRef Share(T* object) {
    if (object != nullptr) object->AddRef();
    return ComRef(object);
  }

  ComRef(const ComRef& other) : object_(other.object_) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComRef(ComRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComRef& operator=(ComRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComRef() {
    if (object_ != nullptr) object_->Release();
  }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit ComRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace winsim
