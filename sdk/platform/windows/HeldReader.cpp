// Counted references to the media source, the source reader and the reader callback of one device initialisation.
#include "HeldReader.h"

#include <exception>
#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "core/Logger.h"

namespace {

// Shared by the pool work item and the detached thread: it releases the moved holder's references
// and then deletes it, and since the members are already empty, that deletion's destructor hands
// nothing off again.
void ReleaseAndDelete(HeldReader* parts) {
  parts->ReleaseHere();
  delete parts;
}

DWORD WINAPI Release(PVOID context) {
  ReleaseAndDelete(static_cast<HeldReader*>(context));
  return 0;
}

}  // namespace

HeldReader::HeldReader(ComHeld<IMFMediaSource> source, ComHeld<IMFSourceReader> reader,
                       ComHeld<SourceReaderCB> callback)
    : callback(std::move(callback)), reader(std::move(reader)), source(std::move(source)) {}

HeldReader::~HeldReader() {
  // A moved-from or released holder has null members, so this test is what stops the empty objects
  // left by ReleaseElsewhere and ReleaseAndDelete from being handed off a second time.
  if (reader && callback && callback->DeliveringAfterEnd()) ReleaseElsewhere();
}

void HeldReader::ReleaseHere() {
  source.reset();
  reader.reset();
  callback.reset();
}

void HeldReader::ReleaseElsewhere() {
  // Moving empties this object's holders, so its own destructor then gives nothing up on this
  // thread.
  std::unique_ptr<HeldReader> moved(new (std::nothrow) HeldReader(std::move(*this)));
  if (moved && QueueUserWorkItem(Release, moved.get(), WT_EXECUTEDEFAULT)) {
    moved.release();
    return;
  }
  if (moved) {
    try {
      std::thread(ReleaseAndDelete, moved.get()).detach();
      moved.release();
      return;
    } catch (const std::exception&) {
    }
  }
  LogErrorAt("HeldReader::ReleaseElsewhere", "No thread to release the source reader on: it is kept");
  // If allocation failed, nothing was moved and the references are still here; release() drops
  // them without calling Release, so the reader's last release never runs on this thread.
  HeldReader& kept = moved ? *moved : *this;
  kept.source.release();
  kept.reader.release();
  kept.callback.release();
}
