// A source-reader callback that records every completed read, for tests of the reader.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <mfreadwrite.h>
#include <winsim/ComObject.h>

#include "ComRef.h"

struct ReadResult {
  HRESULT status;
  DWORD stream;
  DWORD flags;
  LONGLONG timestamp;
  winsim::ComRef<IMFSample> sample;
  std::thread::id thread;
};

// Thread-safe: the reader's thread records, the test reads.
class RecordingCallback final : public winsim::ComObject<IMFSourceReaderCallback> {
 public:
  HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT status, DWORD stream, DWORD flags, LONGLONG timestamp,
                                         IMFSample* sample) override {
    std::lock_guard lock(mutex_);
    results_.push_back(
        {status, stream, flags, timestamp, winsim::ComRef<IMFSample>::Share(sample), std::this_thread::get_id()});
    changed_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnFlush(DWORD) override {
    std::lock_guard lock(mutex_);
    ++flushes_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

  // Waits until `count` reads have completed; the limit only guards against a hang.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return results_.size() >= count; });
  }
  std::vector<ReadResult> Results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  int Flushes() {
    std::lock_guard lock(mutex_);
    return flushes_;
  }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFSourceReaderCallback; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReadResult> results_;
  int flushes_ = 0;
};
