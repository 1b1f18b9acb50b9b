// Handle values of the process: handing out, looking up and closing.
#include "HandleTable.h"

#include <winsim/Handles.h>

namespace winsim {

HandleTable& HandleTable::Get() {
  static HandleTable* table = new HandleTable;  // never destroyed: handles may be closed during exit
  return *table;
}

// Values start at 0x1000 and only grow by 4 under the exclusive lock, so the first handles are
// 0x1000 and 0x1004. A closed value is never given out again.
void* HandleTable::Add(std::shared_ptr<HandleObject> object) {
  std::lock_guard lock(mutex_);
  const std::uintptr_t value = next_;
  next_ += 4;
  objects_.emplace(value, std::move(object));
  return reinterpret_cast<void*>(value);
}

std::size_t HandleTable::Count() const {
  std::shared_lock lock(mutex_);
  return objects_.size();
}

const std::shared_ptr<HandleObject>* HandleTable::Entry(void* handle) const {
  const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  return found == objects_.end() ? nullptr : &found->second;
}

// The type check and the erase run under one lock, so another close cannot come between them, and
// an entry of another type stays open. The object is moved out before the erase so the caller
// receives it alive.
std::shared_ptr<HandleObject> HandleTable::RemoveIf(void* handle, bool (*matches)(const HandleObject&)) {
  std::lock_guard lock(mutex_);
  const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
  if (found == objects_.end() || !matches(*found->second)) return nullptr;
  std::shared_ptr<HandleObject> object = std::move(found->second);
  objects_.erase(found);
  return object;
}

std::size_t OpenHandleCount() { return HandleTable::Get().Count(); }

}  // namespace winsim
