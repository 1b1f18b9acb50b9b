// Counted references to the media source, the source reader and the reader callback of one device initialisation.
#pragma once

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "ComHeld.h"
#include "SourceReaderCB.h"

// Gives its references up where it is destroyed (the source first, then the reader, then the callback), except while
// the reader's thread still writes the lines of a read of the given-up callback: then on another thread. The reader's
// last release waits for the reader's thread, which may be this very thread, inside a log callback of one of those
// lines, or may be waiting for a log callback that waits for this thread. Not thread-safe: one owner, or shared
// through std::shared_ptr, whose last holder destroys it.
class HeldReader {
 public:
  HeldReader(ComHeld<IMFMediaSource> source, ComHeld<IMFSourceReader> reader, ComHeld<SourceReaderCB> callback);
  ~HeldReader();
  HeldReader(HeldReader&&) = default;
  HeldReader& operator=(HeldReader&&) = delete;

  // Gives the references up on this thread, now.
  void ReleaseHere();

  // Declared so that the source goes first, then the reader, then the callback.
  ComHeld<SourceReaderCB> callback;
  ComHeld<IMFSourceReader> reader;
  ComHeld<IMFMediaSource> source;

 private:
  // Releases the references on a pool thread, or failing that on a thread of its own; failing both, keeps them.
  void ReleaseElsewhere();
};
