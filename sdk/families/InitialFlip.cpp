// The module's flip as its camera found it when opened.
#include "InitialFlip.h"

#include "ModuleBusLock.h"

void InitialFlip::Restart() {
  std::lock_guard lock(mutex);
  pending = false;
  ++opening;
}

void InitialFlip::Read(const Reader& read) { ReadFor(read, false); }

bool InitialFlip::Settle(const Reader& read) {
  if (Pending()) ReadFor(read, true);
  return !Pending();
}

void InitialFlip::ReadFor(const Reader& read, bool settling) {
  std::unique_lock lock(mutex);
  const uint64_t readOpening = opening;
  lock.unlock();
  const ModuleBusLock::GiveUpWatch watch;
  int flip = 0;
  const bool done = read(flip) >= 0;
  lock.lock();
  if (readOpening != opening) return;  // the camera was opened again meanwhile
  if (settling && !pending) return;    // another use settled it first; the flip may have been set since
  if (done) value = flip;
  pending = !done && (pending || watch.GaveUp());
}

bool InitialFlip::Default(int& flip) {
  std::lock_guard lock(mutex);
  if (pending) return false;
  flip = value;
  return true;
}

bool InitialFlip::Pending() {
  std::lock_guard lock(mutex);
  return pending;
}
