// Formats the platform's reader refuses, through the exports: a set while a read is pending, a subtype not offered.
#include <vector>

#include <gtest/gtest.h>
#include <mfapi.h>
#include <testsupport/SimWorld.h>
#include <winsim/World.h>
#include <zelkorsdk.h>

namespace {

constexpr uint16_t kWaitMs = 5000;  // only guards against a hang

// One camera of the given native types; each test opens it through the exports.
class FormatRefusal : public testing::Test {
 protected:
  void TearDown() override { winsim::World::Get().Clear(); }

  static std::shared_ptr<ZkCamera> Open(std::vector<winsim::SimMediaType> types) {
    winsim::World::Get().Clear();
    testsupport::AttachCamera(std::move(types));
    std::shared_ptr<ZkCamera> opened = ZkInitialCameraDevice(0);
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(ZkOpen(opened), 0);
    return opened;
  }
};

TEST_F(FormatRefusal, SetWhileTheReadOfATimedOutGetImageIsPendingIsRefused) {
  // 5 fps on the world's real clock: the read stays pending for 200 ms.
  std::shared_ptr<ZkCamera> camera = Open({winsim::VideoMediaType(MFVideoFormat_YUY2, 64, 32, 5, 1)});
  const ZkFormat yuy2{0, 64, 32, 0, ZK_IMAGE_FORMAT_YUY2};
  ASSERT_EQ(ZkSetFormat(camera, yuy2), 0);
  ASSERT_EQ(ZkStartStreaming(camera), 0);
  std::vector<uint8_t> frame(64 * 32 * 2);
  int size = static_cast<int>(frame.size());
  ASSERT_EQ(ZkGetImage(camera, frame.data(), &size, 0), ZK_CAPTURE_RESULT_ERROR);

  EXPECT_EQ(ZkSetFormat(camera, yuy2), -1);
  ASSERT_EQ(ZkGetImage(camera, frame.data(), &size, kWaitMs), ZK_CAPTURE_RESULT_OK);  // the late frame
  EXPECT_EQ(ZkSetFormat(camera, yuy2), 0);
}

struct OfferRow {
  const char* name;
  const GUID* native;
  ZK_IMAGE_FORMAT asked;
  int result;
};

class ReaderOffer : public FormatRefusal, public testing::WithParamInterface<OfferRow> {};

TEST_P(ReaderOffer, IsTheNativeSubtypeOrWhatTheMjpgDecoderGives) {
  std::shared_ptr<ZkCamera> camera = Open({winsim::VideoMediaType(*GetParam().native, 64, 32, 30, 1)});
  EXPECT_EQ(ZkSetFormat(camera, ZkFormat{0, 64, 32, 30, GetParam().asked}), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Subtypes, ReaderOffer,
                         testing::Values(OfferRow{"Nv12AsNv12", &MFVideoFormat_NV12, ZK_IMAGE_FORMAT_NV12, 0},
                                         OfferRow{"Nv12AsYuy2", &MFVideoFormat_NV12, ZK_IMAGE_FORMAT_YUY2, -1},
                                         OfferRow{"Yuy2AsNv12", &MFVideoFormat_YUY2, ZK_IMAGE_FORMAT_NV12, -1},
                                         OfferRow{"MjpgAsYuy2", &MFVideoFormat_MJPG, ZK_IMAGE_FORMAT_YUY2, 0},
                                         OfferRow{"MjpgAsNv12", &MFVideoFormat_MJPG, ZK_IMAGE_FORMAT_NV12, 0},
                                         OfferRow{"MjpgAsUyvy", &MFVideoFormat_MJPG, ZK_IMAGE_FORMAT_UYVY, -1}),
                         [](const testing::TestParamInfo<OfferRow>& info) { return info.param.name; });

}  // namespace
