// Counted references to the media source, the source reader and the reader callback of one device initialisation.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "ComHeld.h"
#include "SourceReaderCB.h"

// Gives its references up where it is destroyed (the source first, then the reader, then the callback), but on a
// pool thread when destroyed inside the application's log callback: the last release of a reader waits for the
// reader's own thread, which may be this very thread, or may be waiting to write a line to the log this callback
// holds. Not thread-safe: one owner.
class HeldReader {
 public:
  HeldReader() = default;
  HeldReader(ComHeld<IMFMediaSource> source, ComHeld<IMFSourceReader> reader, ComHeld<SourceReaderCB> callback);
  ~HeldReader();
  HeldReader(HeldReader&&) = default;
  HeldReader& operator=(HeldReader&&) = delete;

  // Declared so that the source goes first, then the reader, then the callback.
  ComHeld<SourceReaderCB> callback;
  ComHeld<IMFSourceReader> reader;
  ComHeld<IMFMediaSource> source;

 private:
  void ReleaseInOrder();
};
