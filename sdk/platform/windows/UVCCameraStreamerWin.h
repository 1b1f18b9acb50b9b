// The camera's frame source over an asynchronous Media Foundation source reader.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "CameraStreamer.h"
#include "ComHeld.h"
#include "SourceReaderCB.h"
#include "UVCCameraControlWin.h"

// Thread-safe for one thread asking for frames while another sets the format, starts or stops: the reader and
// its callback are swapped under a lock and used through counted copies, and the flags are atomic. Each
// operation by itself is serialised by the caller (no two GetImage, no two stops at once).
class UVCCameraStreamerWin final : public CameraStreamer {
 public:
  // Takes a reference to `activate` and builds the control and the reader; IsInitialized() tells how that went.
  UVCCameraStreamerWin(ZkDeviceInfo info, IMFActivate* activate);
  ~UVCCameraStreamerWin() override;
  UVCCameraStreamerWin(const UVCCameraStreamerWin&) = delete;
  UVCCameraStreamerWin& operator=(const UVCCameraStreamerWin&) = delete;

  bool IsInitialized() const { return initialised; }

  std::shared_ptr<CameraControl> GetCameraControl() override;
  int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) override;
  int GetFormatList(std::vector<ZkFormat>& formats) override;
  int SetFormat(ZkFormat format) override;
  int StartStreaming() override;
  int StopStreaming() override;

 private:
  // Counted copies of the reader and callback of one device initialisation, with the format current then.
  struct ReaderSession {
    ComHeld<IMFSourceReader> reader;
    ComHeld<SourceReaderCB> callback;
    ZkFormat format;
    uint64_t generation;
  };

  HRESULT InitVideoDevice(IMFActivate* device);
  HRESULT ConfigureDecoder(IMFSourceReader* reader, DWORD stream, const ZkFormat& format);
  int ProcessSamples(uint8_t* buffer, int capacity, uint16_t timeoutMs);
  ReaderSession Session();
  // Asks the session's reader for one sample unless a request is outstanding, requests are held back or the stream
  // is not started (S_OK then, as when the request is accepted); a refusal holds requests back if `holdOnRefusal`.
  HRESULT RequestSample(const ReaderSession& session, bool holdOnRefusal);
  // The session's outstanding request has been answered; `hold` keeps further requests back until the next stop.
  void CompleteRequest(const ReaderSession& session, bool hold);
  // Clears the flags, flushes the reader and gives up the media source, the reader and the callback.
  void TearDownReader();
  // Sets the current format on a rebuilt reader; clears the format-set flag when it cannot.
  void ReapplyFormat();

  std::atomic<bool> readPending{false};      // make no new request until the next stop
  std::atomic<bool> readOutstanding{false};  // a request was accepted and no wait has seen its answer yet
  std::atomic<int32_t> frameSize{0};
  std::atomic<bool> streaming{false};
  std::atomic<bool> initialised{false};
  std::atomic<bool> formatSet{false};
  std::shared_ptr<UVCCameraControlWin> control;
  IMFActivate* activate = nullptr;
  std::mutex readerMutex;  // guards the members below
  IMFMediaSource* mediaSource = nullptr;
  IMFSourceReader* sourceReader = nullptr;
  SourceReaderCB* readerCallback = nullptr;
  ZkFormat currentFormat{};
  uint64_t generation = 0;  // counts tear-downs, so answers meant for an old reader change no flag
};
