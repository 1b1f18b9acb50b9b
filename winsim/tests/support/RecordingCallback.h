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

struct FlushReport {
  DWORD stream;
  std::thread::id thread;
};

// Thread-safe: the reader's thread records, the test reads. While held, OnReadSample records and then waits
// until the test lets it return.
class RecordingCallback final : public winsim::ComObject<IMFSourceReaderCallback> {
 public:
  HRESULT STDMETHODCALLTYPE OnReadSample(HRESULT status, DWORD stream, DWORD flags, LONGLONG timestamp,
                                         IMFSample* sample) override {
    std::unique_lock lock(mutex_);
    results_.push_back(
        {status, stream, flags, timestamp, winsim::ComRef<IMFSample>::Share(sample), std::this_thread::get_id()});
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnFlush(DWORD stream) override {
    std::lock_guard lock(mutex_);
    flushes_.push_back({stream, std::this_thread::get_id()});
    changed_.notify_all();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnEvent(DWORD, IMFMediaEvent*) override { return S_OK; }

  // Waits until `count` reads have completed; the limit only guards against a hang.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return results_.size() >= count; });
  }
  // Waits until `count` flushes have been reported; the limit only guards against a hang.
  bool WaitForFlushes(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return flushes_.size() >= count; });
  }
  void Hold(bool held) {
    std::lock_guard lock(mutex_);
    held_ = held;
    changed_.notify_all();
  }
  std::vector<ReadResult> Results() {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::vector<FlushReport> Flushes() {
    std::lock_guard lock(mutex_);
    return flushes_;
  }

 protected:
  bool Answers(REFIID riid) const override { return riid == IID_IMFSourceReaderCallback; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReadResult> results_;
  std::vector<FlushReport> flushes_;
  bool held_ = false;
};
