// Counted references to the media source, the source reader and the reader callback of one device initialisation.
#include "HeldReader.h"

#include <new>
#include <utility>

#include "core/Logger.h"

namespace {

DWORD WINAPI Release(PVOID context) {
  delete static_cast<HeldReader*>(context);
  return 0;
}

}  // namespace

HeldReader::HeldReader(ComHeld<IMFMediaSource> source, ComHeld<IMFSourceReader> reader,
                       ComHeld<SourceReaderCB> callback)
    : callback(std::move(callback)), reader(std::move(reader)), source(std::move(source)) {}

HeldReader::~HeldReader() {
  if (!reader || !InLogCallback()) return;
  auto* moved = new (std::nothrow) HeldReader(std::move(*this));
  if (moved == nullptr || QueueUserWorkItem(Release, moved, WT_EXECUTEDEFAULT)) return;
  moved->ReleaseInOrder();  // the pool refused the work: released here, as outside a callback
  delete moved;
}

void HeldReader::ReleaseInOrder() {
  source.reset();
  reader.reset();
  callback.reset();
}
