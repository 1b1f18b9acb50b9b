// The process's handle values and the objects they name: kernel objects and device information sets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

namespace winsim {

// Anything a handle value can name.
class HandleObject {
 public:
  virtual ~HandleObject() = default;
};

// Maps handle values to shared objects, so a closed or unknown value is refused instead of dereferenced and a
// caller still using an object keeps it alive past its close. A value is never given out twice. Thread-safe;
// lookups (every wait and every signal) share the lock.
class HandleTable {
 public:
  static HandleTable& Get();

  void* Add(std::shared_ptr<HandleObject> object);
  // The object `handle` names when it is open and a T; else null.
  template <class T>
  std::shared_ptr<T> Find(void* handle) const {
    std::shared_lock lock(mutex_);
    const std::shared_ptr<HandleObject>* object = Entry(handle);
    T* typed = object == nullptr ? nullptr : Cast<T>(object->get());
    return typed == nullptr ? nullptr : std::shared_ptr<T>(*object, typed);
  }
  // Closes `handle` when it names a T and hands its object back (destroyed with its last user); else null.
  template <class T>
  std::shared_ptr<T> Remove(void* handle) {
    return std::static_pointer_cast<T>(
        RemoveIf(handle, [](const HandleObject& object) { return dynamic_cast<const T*>(&object) != nullptr; }));
  }
  std::size_t Count() const;

 private:
  HandleTable() = default;
  // A final class is told by its type alone, which costs less than a cast through the hierarchy.
  template <class T>
  static T* Cast(HandleObject* object) {
    if constexpr (std::is_final_v<std::remove_cv_t<T>>) {
      return typeid(*object) == typeid(T) ? static_cast<T*>(object) : nullptr;
    } else {
      return dynamic_cast<T*>(object);
    }
  }
  // The table's entry of `handle`, or null; the caller holds the lock.
  const std::shared_ptr<HandleObject>* Entry(void* handle) const;
  std::shared_ptr<HandleObject> RemoveIf(void* handle, bool (*matches)(const HandleObject&));

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects_;
  std::uintptr_t next_ = 0x1000;  // values step by 4, as the platform's kernel handles do
};

}  // namespace winsim
