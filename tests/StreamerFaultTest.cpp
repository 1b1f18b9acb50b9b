// The streamer through the exports against a camera in use, unplugged, stalled, ending or handing out broken samples.
#include <mferror.h>

#include "support/StreamerFixture.h"

namespace {

using testsupport::StreamFault;
using testsupport::StreamFaults;
using winsim::Fault;
using Kind = winsim::StreamCall::Kind;

// Faults after the start's frame; HRESULTs as the streamer returns them.
StreamFaults RefuseReads(uint32_t after, HRESULT code) {
  // after counts ReadSample calls from 0: 0 refuses the start's own request, 1 lets the start
  // through and refuses the next.
  return {StreamFault(Kind::kReadSample, after, Fault::Result(code))};
}

struct StartRefusalRow {
  const char* name;
  StreamFaults faults;
  int start;
  std::vector<const char*> lines;
  int imageAfter;  // a GetImage after the failed start
};

class StartRefusal : public StreamerTest, public testing::WithParamInterface<StartRefusalRow> {};

TEST_P(StartRefusal, AnswersWithTheCodeAndItsLines) {
  const StartRefusalRow& row = GetParam();
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 4, 2)}, row.faults);
  const Camera camera = Open();
  // Setting index 1 succeeds even while type 0 always fails, so the type-0 fault only surfaces at
  // the start.
  ASSERT_EQ(ZkSetFormat(camera, Format(1, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
  EXPECT_EQ(Start(camera), row.start);
  // Even after a failed start a GetImage answers, with -1 or, for a failed-streaming status, -2.
  EXPECT_EQ(Grab(camera, 20).result, row.imageAfter);
  for (const char* line : row.lines) EXPECT_TRUE(log.Has(line)) << line;
}

StreamFaults TypeZeroError(HRESULT error) {
  // The fault fires on every query of native type 0, at the start and during format enumeration
  // alike.
  return {{winsim::StreamCall::At(Kind::kNativeType, 0), winsim::FaultSchedule::Always(), Fault::Result(error)}};
}

// Unlike RefuseReads, the request is accepted and the read itself completes with the failing
// status.
StreamFaults FailedReads() { return {StreamFault(Kind::kRead, 0, Fault::Result(MF_E_HW_MFT_FAILED_START_STREAMING))}; }

INSTANTIATE_TEST_SUITE_P(
    Faults, StartRefusal,
    testing::Values(StartRefusalRow{"TypeZeroAccessDenied",
                                    TypeZeroError(E_ACCESSDENIED),
                                    -2,
                                    {"] Camera may be in use by another application, errMsg = Access is denied.",
                                     "] Camera is being used by another application"},
                                    -1},
                    StartRefusalRow{"TypeZeroInvalidRequest",
                                    TypeZeroError(MF_E_INVALIDREQUEST),
                                    -2,
                                    {"] Camera may be in use by another application, errMsg = Unknown error 0xC00D36B2",
                                     "] Camera is being used by another application"},
                                    -1},
                    StartRefusalRow{"TypeZeroOtherError",
                                    TypeZeroError(E_FAIL),
                                    -1,
                                    {"] Camera may be in use by another application, errMsg = Unspecified error"},
                                    -1},
                    StartRefusalRow{"ReadAccessDenied",
                                    RefuseReads(0, E_ACCESSDENIED),
                                    -2,
                                    {"] ReadSample failed, errMsg = Access is denied.",
                                     "] Camera is being used by another application during ReadSample"},
                                    -1},
                    StartRefusalRow{"ReadRefusedOtherwise",
                                    RefuseReads(0, E_NOTIMPL),
                                    E_NOTIMPL,
                                    {"] ReadSample failed, errMsg = Not implemented"},
                                    -1},
                    StartRefusalRow{
                        "ReadFailsToStartStreaming",
                        FailedReads(),
                        MF_E_HW_MFT_FAILED_START_STREAMING,
                        {"Wait for sample failed or EOS reached", "] MF_E_HW_MFT_FAILED_START_STREAMING: ZR_ERROR=-2"},
                        -2}),
    RowName());

TEST_F(StreamerTest, CameraStreamedByAnotherStreamerIsInUse) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_YUY2, 4, 2)});
  const Camera first = Open();
  // Two handles open the same simulated camera, and only one of them may stream at a time.
  const Camera second = Open();
  ASSERT_EQ(ZkSetFormat(first, Format(1, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
  ASSERT_EQ(ZkSetFormat(second, Format(1, 4, 2, ZK_IMAGE_FORMAT_YUY2)), 0);
  ASSERT_EQ(Start(first), 0);

  // The second start is refused as in use with -2 while the first streams; stopping the first
  // frees the camera.
  EXPECT_EQ(ZkStartStreaming(second), -2);
  EXPECT_TRUE(log.Has("] Camera may be in use by another application, errMsg = Access is denied."));
  ASSERT_EQ(ZkStopStreaming(first), 0);
  EXPECT_EQ(Start(second), 0);
}

struct UnplugRow {
  const char* name;
  StreamFaults faults;
  bool detachByHand;
  int first;  // the first GetImage after the loss
  const char* line;
  int later;
};

StreamFaults Unplug(bool refuses) {
  // The camera disappears at presence check 2; refuses adds refused requests for the gone camera.
  StreamFaults faults = {StreamFault(Kind::kPresence, 2, Fault::Unplug())};
  if (refuses) faults.push_back(testsupport::RefusedReadsOfAGoneCamera());
  return faults;
}

class Unplugged : public StreamerTest, public testing::WithParamInterface<UnplugRow> {};

TEST_P(Unplugged, AnswersUntilTheStopThatCannotRebuild) {
  const UnplugRow& row = GetParam();
  FramesOnDemand();
  const Camera camera = Started(row.faults);
  // The second frame arrives before the loss takes effect.
  ASSERT_EQ(Grab(camera).Counter(), 2u);
  // The third row removes the camera from the world directly instead of scheduling a fault.
  if (row.detachByHand) winsim::World::Get().Detach("cam");
  EXPECT_EQ(Grab(camera).result, row.first);
  EXPECT_TRUE(log.Has(row.line));
  // Later answers are repeated to show they stay stable: -3 from a completed read's stored status,
  // -1 once a refused request has stopped further requests.
  EXPECT_EQ(Grab(camera, 20).result, row.later);
  EXPECT_EQ(Grab(camera, 20).result, row.later);

  // The stop tries to rebuild the reader, fails to activate the gone device, and leaves the reader
  // null; every later export then fails with its own null-reader line.
  EXPECT_EQ(ZkStopStreaming(camera), -1);
  EXPECT_TRUE(log.Has("] ActivateObject FAILED, errMsg = Unknown error 0xC00D3EA2"));
  EXPECT_TRUE(log.Has("] Failed to reinitialize VideoDevice"));
  EXPECT_EQ(Grab(camera, 20).result, -3);
  EXPECT_TRUE(log.Has("] VideoReader is NULL in ProcessSamples"));
  EXPECT_EQ(ZkSetFormat(camera, Format(0, 4, 2, ZK_IMAGE_FORMAT_YUY2)), -1);
  EXPECT_TRUE(log.Has("] VideoReader is NULL, cannot set format"));
  EXPECT_EQ(ZkStartStreaming(camera), -1);
  EXPECT_TRUE(log.Has("] VideoReader is NULL, cannot start streaming"));
  // Pre-filled so that the failed call is seen to clear the list.
  std::vector<ZkFormat> formats{ZkFormat{}};
  EXPECT_EQ(ZkGetFormatList(camera, formats), -1);
  EXPECT_TRUE(formats.empty());
  EXPECT_EQ(ZkStopStreaming(camera), -1);
}

// A refused request answers -2 once; later calls make none and answer from the last read's status.
INSTANTIATE_TEST_SUITE_P(
    Losses, Unplugged,
    testing::Values(
        UnplugRow{"ReadsComplete", Unplug(false), false, -3, "] MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED: ZR_ERROR=-3",
                  -3},
        UnplugRow{"ReadsRefused", Unplug(true), false, -2,
                  "] Video recording device invalidated - camera may be disconnected or taken by "
                  "another app",
                  -1},
        UnplugRow{"DetachedFromTheWorld", {}, true, -3, "] MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED: ZR_ERROR=-3", -3}),
    RowName());

TEST_F(StreamerTest, StalledStartGivesUpAfterItsWait) {
  // The start's first frame never comes, so the start returns its wait's result, E_PENDING.
  EXPECT_EQ(ZkStartStreaming(FormatSet({StreamFault(Kind::kFrame, 0, Fault::Timeout())})), E_PENDING);
  EXPECT_TRUE(log.Has("] Wait for sample failed or EOS reached"));
}

TEST_F(StreamerTest, StalledStreamGivesNoFrame) {
  const Camera camera = Started({StreamFault(Kind::kFrame, 1, Fault::Timeout())});
  // A frame that never arrives gives -1, and the repeat still gives -1.
  EXPECT_EQ(Grab(camera, 20).result, -1);
  EXPECT_EQ(Grab(camera, 20).result, -1);
}

TEST_F(StreamerTest, EndOfStreamIsAnsweredFromTheStoredStatus) {
  const Camera camera = Started({StreamFault(Kind::kRead, 1, Fault::NoSample(MF_SOURCE_READERF_ENDOFSTREAM))});
  // The read at index 1 ends the stream without a sample.
  EXPECT_EQ(Grab(camera).result, -1);
  EXPECT_TRUE(log.Has("] m_hrStatus=0x00000001, ZR_ERROR=-1"));  // the read came without a sample
  EXPECT_EQ(Grab(camera, 20).result, -1);
}

// The end of the stream stays reported until the stop: a start fails with -1 rather than the success status of
// its read (S_FALSE for a read without a sample, S_OK for one with a frame once the stream reads again).
TEST_F(StreamerTest, EndOfStreamAtTheStartFailsStartsUntilTheStop) {
  const Camera camera = FormatSet({StreamFault(Kind::kRead, 0, Fault::NoSample(MF_SOURCE_READERF_ENDOFSTREAM))});
  EXPECT_EQ(Start(camera), -1);
  EXPECT_TRUE(log.Has("] Wait for sample failed or EOS reached"));
  EXPECT_EQ(Grab(camera, 20).result, -1);  // not streaming: no request
  // With the faults gone the camera would read again, yet the start still fails because the end of
  // stream stays reported until the stop.
  ASSERT_TRUE(winsim::World::Get().Update("cam", [](winsim::SimCamera& camera) { camera.streamFaults = nullptr; }));
  EXPECT_EQ(Start(camera), -1);
  ASSERT_EQ(ZkStopStreaming(camera), 0);
  EXPECT_EQ(Start(camera), 0);
}

TEST_F(StreamerTest, ReadWithoutSampleHandsOutTheFrameLeftFromTheStart) {
  FramesOnDemand();
  // Read 1 completes without a sample, so the frame from the start's read is still stored.
  const Camera camera = Started({StreamFault(Kind::kRead, 1, Fault::NoSample(0))});
  const Frame left = Grab(camera);
  ASSERT_EQ(left.result, 0);
  // Counter 1 is the start's frame, not a new one.
  EXPECT_EQ(left.Counter(), 1u);
  // Once that frame is taken nothing is left, and the take logs the nullptr failure.
  EXPECT_EQ(Grab(camera).result, -1);
  EXPECT_TRUE(log.Has("] GetImageSample FAILED, imgData or sampleData is nullptr"));
}

struct BrokenSampleRow {
  const char* name;
  StreamFaults faults;
  const char* line;
};

class BrokenSample : public StreamerTest, public testing::WithParamInterface<BrokenSampleRow> {};

TEST_P(BrokenSample, GivesNoFrame) {
  const Camera camera = Started(GetParam().faults);
  // Each broken sample gives -1; a zero-length buffer fails in the take, while conversion and lock
  // failures become the stored status and map to -1.
  EXPECT_EQ(Grab(camera).result, -1);
  EXPECT_TRUE(log.Has(GetParam().line));
  EXPECT_EQ(Grab(camera, 20).result, -1);
}

INSTANTIATE_TEST_SUITE_P(Faults, BrokenSample,
                         testing::Values(BrokenSampleRow{"ZeroLength",
                                                         {StreamFault(Kind::kBuffer, 1, Fault::ShortAnswer(0))},
                                                         "] GetImageSample FAILED, raw_size <= 0"},
                                         BrokenSampleRow{"ConversionFails",
                                                         {StreamFault(Kind::kConvert, 1, Fault::Result(E_OUTOFMEMORY))},
                                                         "] m_hrStatus=0x8007000E, ZR_ERROR=-1"},
                                         BrokenSampleRow{"LockFails",
                                                         {StreamFault(Kind::kLock, 1, Fault::Result(E_FAIL))},
                                                         "] m_hrStatus=0x80004005, ZR_ERROR=-1"}),
                         RowName());

struct RefusedFrameRow {
  const char* name;
  HRESULT code;
  int result;
  const char* line;
};

class RefusedFrame : public StreamerTest, public testing::WithParamInterface<RefusedFrameRow> {};

TEST_P(RefusedFrame, AnswersOnceAndAsksNoMoreUntilTheStop) {
  // Requests from index 1 on are refused, so the start succeeds and the first GetImage meets the
  // refusal.
  const Camera camera = Started(RefuseReads(1, GetParam().code));
  EXPECT_EQ(Grab(camera).result, GetParam().result);
  EXPECT_TRUE(log.Has(GetParam().line));
  // After the refusal no request is made, so the next GetImage answers -1 whatever the code was.
  EXPECT_EQ(Grab(camera, 20).result, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, RefusedFrame,
    testing::Values(RefusedFrameRow{"AccessDenied", E_ACCESSDENIED, -2,
                                    "] Camera access denied or invalid request - camera may be in use"},
                    RefusedFrameRow{"InvalidRequest", MF_E_INVALIDREQUEST, -2,
                                    "] Camera access denied or invalid request - camera may be in use"},
                    RefusedFrameRow{"DeviceInvalidated", MF_E_VIDEO_RECORDING_DEVICE_INVALIDATED, -2,
                                    "] Video recording device invalidated - camera may be disconnected or taken by "
                                    "another app"},
                    RefusedFrameRow{"OtherCode", E_OUTOFMEMORY, E_OUTOFMEMORY,
                                    "] ReadSample failed in ProcessSamples, errMsg = Not enough memory resources are "
                                    "available to complete this operation."}),
    RowName());

// A failed read status holds requests back: even once the camera reads again, frames come only after a stop.
TEST_F(StreamerTest, FailedReadStatusHoldsRequestsUntilTheStop) {
  // The read at index 1 completes with a failed-streaming status, which GetImage maps to -2.
  const Camera camera = Started({StreamFault(Kind::kRead, 1, Fault::Result(MF_E_HW_MFT_FAILED_START_STREAMING))});
  EXPECT_EQ(Grab(camera).result, -2);
  // Removing the faults does not help: the stored status keeps answering -2 and no new request is
  // made.
  ASSERT_TRUE(winsim::World::Get().Update("cam", [](winsim::SimCamera& camera) { camera.streamFaults = nullptr; }));
  EXPECT_EQ(Grab(camera, 50).result, -2);
  EXPECT_EQ(Grab(camera, 50).result, -2);

  ASSERT_EQ(ZkStopStreaming(camera), 0);
  // The stop clears the held status, and a fresh start delivers frames again.
  ASSERT_EQ(Start(camera), 0);
  EXPECT_EQ(Grab(camera).result, 0);
}

TEST_F(StreamerTest, FailedFlushIsLoggedAndTheStopGoesOn) {
  const Camera camera = Started({StreamFault(Kind::kFlush, 0, Fault::Result(E_FAIL))});
  // A failing flush is only logged; the stop still returns 0 and the camera can start again.
  EXPECT_EQ(ZkStopStreaming(camera), 0);
  EXPECT_TRUE(log.Has("] Flush VideoReader failed, errMsg = Unspecified error"));
  EXPECT_EQ(Start(camera), 0);
}

TEST_F(StreamerTest, FormatListKeepsTheFirst256Types) {
  winsim::SimCamera many =
      testsupport::StreamingCamera({Type(MFVideoFormat_YUY2, 4, 2), Type(MFVideoFormat_NV12, 8, 2)});
  // The camera reports 300 native types, more than the list keeps.
  many.nativeTypeCount = 300;
  winsim::World::Get().Attach(many);
  std::vector<ZkFormat> formats;
  ASSERT_EQ(ZkGetFormatList(Open(), formats), 0);
  ASSERT_EQ(formats.size(), 256u);
  // The list is cut at 256, so index 255 is the last entry and the truncation is logged.
  EXPECT_EQ(formats[255].mediatypeIdx, 255);
  EXPECT_EQ(formats[255].format, ZK_IMAGE_FORMAT_NV12);
  EXPECT_TRUE(log.Has("] More than 256 native media types, listing the first 256"));
}

// The camera answers -1; the streamer's own answer is the platform code.
TEST_F(StreamerTest, FailedFormatEnumerationReturnsItsCode) {
  Attach({Type(MFVideoFormat_YUY2, 4, 2)}, TypeZeroError(E_ACCESSDENIED));
  // Pre-filled so the failure is seen to clear the list.
  std::vector<ZkFormat> formats{ZkFormat{}};
  // The streamer called directly returns the platform code, E_ACCESSDENIED, not the export's -1.
  EXPECT_EQ(OpenStreamer()->GetFormatList(formats), E_ACCESSDENIED);
  EXPECT_TRUE(formats.empty());
}

}  // namespace
