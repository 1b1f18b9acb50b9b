// The camera's frame source over an asynchronous Media Foundation source reader.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "CameraStreamer.h"
#include "ComHeld.h"
#include "HeldReader.h"
#include "SourceReaderCB.h"
#include "UVCCameraControlWin.h"

// Where a streamer is in its life. Started states make a read request only from kStreaming; a request answered
// brings kReading back to kStreaming (or kStartTimedOut to kFormatSet), as does a format set, which drops the
// outstanding request's answer; a refused request or a failed read moves to kHeld, and only a stop leaves kHeld.
enum class StreamerState {
  kNoReader,       // building or rebuilding the reader failed; a stop tries again
  kOpen,           // a reader with its default media type; no format configured
  kFormatSet,      // a format configured; not started
  kStreaming,      // started; no read request outstanding
  kReading,        // started; one read request outstanding
  kStartTimedOut,  // a start gave up waiting; its read request is still outstanding
  kHeld,           // a read request was refused or a read failed: no request until the stop
  kClosed,         // given up for good (Close)
};

// Thread-safe for one thread asking for frames while another sets the format, starts, stops or closes: the
// state, the reader and its callback change under a lock and are used through counted copies. Each operation by
// itself is serialised by the caller (no two stops at once).
class UVCCameraStreamerWin final : public CameraStreamer {
 public:
  // Takes a reference to `activate` and builds the control and the reader; IsInitialized() tells how that went.
  UVCCameraStreamerWin(ZkDeviceInfo info, IMFActivate* activate);
  ~UVCCameraStreamerWin() override;
  UVCCameraStreamerWin(const UVCCameraStreamerWin&) = delete;
  UVCCameraStreamerWin& operator=(const UVCCameraStreamerWin&) = delete;

  bool IsInitialized() const;
  StreamerState State() const;

  std::shared_ptr<CameraControl> GetCameraControl() override;
  int GetImage(uint8_t* buffer, int* size, uint16_t timeoutMs) override;
  int GetFormatList(std::vector<ZkFormat>& formats) override;
  int SetFormat(ZkFormat format) override;
  int StartStreaming() override;
  int StopStreaming() override;
  void Close() override;

 private:
  // The reader and callback of one device initialisation, kept while the session lives.
  struct ReaderSession {
    std::shared_ptr<const HeldReader> parts;  // none without a reader
    StreamerState state;
    uint64_t generation;
    uint64_t formatSets;  // the callback's count when the session was taken

    IMFSourceReader* Reader() const { return parts ? parts->reader.get() : nullptr; }
    SourceReaderCB* Callback() const { return parts ? parts->callback.get() : nullptr; }
  };

  HRESULT InitVideoDevice(IMFActivate* device);
  HRESULT ConfigureDecoder(IMFSourceReader* reader, DWORD stream, const ZkFormat& format);
  // 0 with the frame's length in `*length`, or the failure result.
  int ProcessSamples(uint8_t* buffer, int capacity, uint16_t timeoutMs, int* length);
  ReaderSession Session() const;
  // Enters the started states and asks the reader for one sample when kStreaming: S_OK when the request was
  // accepted or none was due, else the refusal, after which the state is `onRefusal`. `*formatSets` is the
  // callback's count of format sets then.
  HRESULT RequestSample(const ReaderSession& session, bool start, StreamerState onRefusal, uint64_t* formatSets);
  // The outcome of a wait on the session's callback, by StartStreaming when `start`: `answered` when a read
  // completed, `failed` when it brought no frame. Once a format set has come after the request, which noted
  // `formatSets`, the set has moved the state itself: only a start whose read it dropped leaves the stream unstarted.
  void CompleteWait(const ReaderSession& session, uint64_t formatSets, bool answered, bool failed, bool start);
  // Ends waits, flushes the reader when `flush`, and takes the media source, the reader and the callback away; the
  // streamer is `next` afterwards. The caller lets them go once it holds no lock.
  std::shared_ptr<HeldReader> TearDownReader(bool flush, StreamerState next);
  // The state of a rebuilt reader: the current format set on it again when there was one.
  StreamerState ReapplyFormat();

  std::shared_ptr<UVCCameraControlWin> control;
  ComHeld<IMFActivate> activate;
  mutable std::mutex readerMutex;  // guards the members below
  StreamerState state = StreamerState::kNoReader;
  // The media source, reader and callback, shared with the sessions: whoever lets go last releases them, after the
  // teardown has ended the callback's waits.
  std::shared_ptr<HeldReader> readerParts;
  ZkFormat currentFormat{};  // the configured format; zero when none (kept without a reader, for the rebuild)
  uint64_t generation = 0;   // counts tear-downs, so answers meant for an old reader change nothing
};
