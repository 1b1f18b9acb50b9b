// The callback through which the asynchronous source reader hands over samples.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <windows.h>
#include <mfreadwrite.h>

#include "ScopedHandle.h"
#include "zelkorsdk.h"

// Thread-safe: the reader's thread stores each completed read under the critical section and sets the event;
// the thread that asks for a frame waits on the event and takes the frame under the same section.
class SourceReaderCB final : public IMFSourceReaderCallback {
 public:
  // Takes ownership of `event`, an auto-reset event; the count starts at 1.
  explicit SourceReaderCB(HANDLE event);
  SourceReaderCB(const SourceReaderCB&) = delete;
  SourceReaderCB& operator=(const SourceReaderCB&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT status, DWORD streamIndex, DWORD streamFlags, LONGLONG timestamp,
                                         IMFSample* sample) override;
  HRESULT STDMETHODCALLTYPE OnFlush(DWORD streamIndex) override;
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD streamIndex, IMFMediaEvent* event) override;

  // The format now configured on the reader: the kept frame and the answer of every read asked before are dropped,
  // those still to complete when they land, so that no frame of an earlier format is handed out.
  void SetFormat(const ZkFormat& format);
  // How many formats have been set: a call for a frame notes it when it begins, and takes no frame once it changed.
  uint64_t FormatSets();
  // Counts a read request the reader accepted. The caller holds off SetFormat meanwhile.
  void ReadAsked();
  // Waits at most `timeoutMs` for the answer of a read and takes it: its status. E_PENDING on time-out, and for a call
  // that began before `formatSets` changed, which takes no answer and leaves it for the next call.
  HRESULT WaitForSample(uint32_t timeoutMs, int* endOfStream, uint64_t formatSets);
  // Ends every wait, present and future, at once as a time-out: for a callback whose reader is being given up. A read
  // that completes afterwards stores nothing and writes no line; one that completed just before drops the lines it
  // has not begun to write, so that the reader's release never waits for the log.
  void EndWaits();
  // Whether the reader's thread is still writing the lines of a read that completed before EndWaits: the reader's last
  // release, which waits for that thread, would then wait for whatever the lines wait for.
  bool DeliveringAfterEnd() const;
  // Copies the stored frame into `buffer` and hands it out: 0, or -1 when there is none to give. `*size` on
  // entry, when above 0, is the buffer's capacity; a longer frame is dropped. Without it the buffer holds one frame
  // of the format: a longer uncompressed frame is dropped. A call that began before `formatSets` changed takes no
  // frame and leaves it for the next. On 0, `*size` is the length.
  int GetImageSample(uint8_t* buffer, int* size, uint64_t formatSets);
  // The capture result of the stored status after a wait that brought no frame: -2, -3 or -1.
  int GetResultStatus();

 private:
  virtual ~SourceReaderCB();
  // Stores the sample's bytes as the frame, and the outcome as the status. Lock held.
  void StoreSample(IMFSample* sample);
  // Copies `length` bytes into the frame storage: S_OK, or E_OUTOFMEMORY with no frame left. Lock held.
  HRESULT KeepFrame(const BYTE* data, DWORD length);

  std::atomic<LONG> refCount{1};
  CRITICAL_SECTION lock;
  const ScopedHandle event;
  std::atomic<bool> waitsEnded{false};  // written under the section, read also without it
  std::atomic<bool> delivering{false};  // the reader's thread is writing a read's lines
  int32_t endOfStream = 0;              // reported by an answer taken; every later answer reports it
  HRESULT m_hrStatus = S_OK;
  bool answerReady = false;       // a read's answer not yet taken by a wait; the event is set for it
  bool answerEndsStream = false;  // an answer since the last one taken reported the end of the stream
  std::vector<uint8_t> frame;     // keeps its capacity from frame to frame
  bool framePresent = false;      // a stored frame not yet handed out
  ZkFormat format{};
  uint64_t readsAsked = 0;
  uint64_t readsCompleted = 0;
  uint64_t dropThrough = 0;  // completions up to this one answer reads asked before the format was set
  uint64_t formatSets = 0;
};
