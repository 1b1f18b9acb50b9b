// Camera profiles through the exports against a simulated microcontroller camera: validation against the built-in
// schema, the image settings in UVC and ISP mode, the stream format, and the guards of the profile exports.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <testsupport/ModuleCameras.h>
#include <testsupport/SimWorld.h>
#include <winsim/ModuleBridge.h>
#include <winsim/World.h>

#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using testsupport::kMcuAddress;
using winsim::Blob;

constexpr uint16_t kEhdrPid = 0x0821;

const std::string kCameraProfile = R"({"Framerate":30,"Height":1080,"PixelFormat":"MJPG","Width":1920})";
const std::string kUVCProfiles =
    R"({"WhiteBalanceTemperature":5000,"WhiteBalanceMode":1,"Brightness":10,"Contrast":40,"ExposureMode":0,)"
    R"("ExposureTime":-5,"ExposureGain":20,"Gamma":150,"Saturation":50,"Sharpness":5,"Zoom":200,"Pan":0,"Tilt":0,)"
    R"("BacklightCompensation":2})";
// The 21 required members; `extra` members come first.
std::string ISPProfiles(const std::string& extra = "") {
  return "{" + extra +
         R"("ExposureGain":200,"ExposureMode":1,"ExposureTime":70000,"ExposureMinTime":100,"ExposureMaxTime":100000,)"
         R"("WhiteBalanceMode":1,"WhiteBalanceTemperature":5000,"BacklightCompensation":0,"Brightness":5,)"
         R"("JpegQual":90,"Contrast":0,"Denoise":0,"SpecialEffectMode":0,"FlipMode":0,"FlickMode":1,"Gamma":22,)"
         R"("Saturation":10,"Sharpness":0,"Zoom":10,"Pan":0,"Tilt":0})";
}

std::string Profile(const std::string& mode, const std::string& isp = ISPProfiles(),
                    const std::string& uvc = kUVCProfiles, const std::string& camera = kCameraProfile,
                    const std::string& extra = "") {
  return R"({"ProfileName":"test","ProductName":"SimCam UB100","GenerateDate":"2024-07-15","ControlMode":")" + mode +
         R"(","ProfileVersion":"2",)" + extra + R"("CameraProfile":)" + camera + R"(,"UVCProfiles":)" + uvc +
         R"(,"ISPProfiles":)" + isp + "}";
}

class Profiles : public testing::Test {
 protected:
  void SetUp() override {
    // Points the SDK config path at the temporary directory; the last argument 1 overwrites any
    // value left by an earlier test.
    setenv("ZELKORSDK_CONFIG_PATH", config_.Path().c_str(), 1);
    // The config file is written into that same directory, so the SDK finds the product lists of
    // the UCA and UCB sections there.
    config_.Write("ZkConfig.conf", "[UCA]\nproducts = SimCam UA\n[UCB]\nproducts = SimCam UB\n");
    // Clearing the world drops cameras from earlier tests, so index 0 in Camera() and in the guard
    // tests is the one camera attached here.
    winsim::World::Get().Clear();
    ZkSetLogLevel(ZK_LOG_LEVEL_TRACE);
  }
  void TearDown() override {
    // The handle is closed only when a test created one, and the fixture's reference is released
    // before the world is cleared.
    if (camera_) ZkClose(camera_);
    camera_.reset();
    winsim::World::Get().Clear();
  }

  // The world's only camera, a microcontroller camera of `pid` with `types`, opened unless `open` is false.
  std::shared_ptr<ZkCamera> Camera(uint16_t pid = 0x00C3, std::vector<winsim::SimMediaType> types = {},
                                   bool open = true) {
    // A UCB module camera named "ucb" with a version-3 boot header; Peek reads the module of that
    // same name.
    winsim::SimCamera camera = testsupport::UcbModuleCamera(
        "ucb", {24, 7, 3, 1}, winsim::BootHeaderBytes(testsupport::HeaderV3()), {24, 7, 1, 1}, 0, pid);
    // An empty `types` keeps the media types the module camera comes with.
    if (!types.empty()) camera.mediaTypes = std::move(types);
    winsim::World::Get().Attach(camera);
    // Index 0 is this camera because SetUp cleared the world.
    camera_ = ZkInitialCameraDevice(0);
    if (open) {
      // This is EXPECT, not ASSERT, because ASSERT can only return from a void function; a failed
      // open still returns the handle.
      EXPECT_EQ(ZkOpen(camera_), 0);
    }
    return camera_;
  }

  // The world's only camera, an opened AP1302 camera with `types` (its own when empty).
  std::shared_ptr<ZkCamera> UcaCamera(std::vector<winsim::SimMediaType> types = {}) {
    winsim::SimCamera camera =
        testsupport::UcaModuleCamera("uca", {24, 7, 3, 0}, winsim::BootHeaderBytes(testsupport::HeaderV3()));
    if (!types.empty()) camera.mediaTypes = std::move(types);
    winsim::World::Get().Attach(camera);
    camera_ = ZkInitialCameraDevice(0);
    EXPECT_EQ(ZkOpen(camera_), 0);
    return camera_;
  }

  // Reads `count` bytes at register `reg` of the "ucb" module behind kMcuAddress, most significant
  // byte first: Peek(0x3118, 4) giving 00 01 11 70 is 70000.
  Blob Peek(uint32_t reg, std::size_t count = 2) { return winsim::PeekModule("ucb", kMcuAddress, reg, count); }

  // The sentinels -999 and -1 stay when the export writes nothing; a failed call is recorded, but
  // its value is still returned.
  long UVC(ZK_UVC_IMAGE_PROPERTIES property, int* flag = nullptr) {
    long value = -999;
    int autoFlag = -1;
    EXPECT_EQ(ZkGetUVCImageProcessing(camera_, property, value, autoFlag), 0);
    if (flag != nullptr) *flag = autoFlag;
    return value;
  }

  // The error lines logged from line `from` on.
  std::vector<std::string> Errors(std::size_t from = 0) const {
    std::vector<std::string> errors;
    const std::vector<LogLine> lines = log_.Lines();
    // Tests pass the log size taken before a call as `from`, so only the lines that call logged
    // are counted.
    for (std::size_t i = from; i < lines.size(); ++i) {
      if (lines[i].level == ZK_LOG_LEVEL_ERROR) errors.push_back(lines[i].text);
    }
    return errors;
  }

  // Lines of the log whose text ends with `message`.
  std::size_t Count(const std::string& message) const {
    std::size_t count = 0;
    // Lines are matched by suffix, so any text ahead of the message is ignored, and each line
    // counts at most once.
    for (const LogLine& line : log_.Lines()) count += LogCapture::EndsWith(line.text, message) ? 1 : 0;
    return count;
  }

  // config_ comes before cwd_ because members are built in declaration order and cwd_'s
  // initializer reads config_.Path().
  TempDir config_;
  WorkingDirectory cwd_{config_.Path()};
  std::shared_ptr<ZkCamera> camera_;
  LogCapture log_;
};

// An invalid text, and the validation lines it must give.
struct InvalidCase {
  const char* name;
  std::string text;
  // The schema location expected after "Invalid schema: ".
  const char* schema;
  // The keyword expected after "Invalid keyword: ".
  const char* keyword;
  // The document location, expected after both "Invalid document: " and "Error at: ".
  const char* document;
};

class InvalidProfile : public Profiles, public testing::WithParamInterface<InvalidCase> {};

TEST_P(InvalidProfile, LogsWhyAndKeepsTheProfileInForce) {
  Camera();
  // A valid profile is loaded first, so the end of the test can show that a refused text leaves it
  // in force.
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("UVC")), 0);
  const std::size_t before = log_.Lines().size();
  EXPECT_EQ(ZkLoadProfileConfig(camera_, GetParam().text), -1);
  const std::vector<std::string> errors = Errors(before);
  // The heading plus four located lines, each matched by suffix below.
  ASSERT_EQ(errors.size(), 5u);
  const std::string expected[] = {
      "Validation of schema failed, here is why: ", std::string("Invalid schema: ") + GetParam().schema,
      std::string("Invalid keyword: ") + GetParam().keyword, std::string("Invalid document: ") + GetParam().document,
      std::string("Error at: ") + GetParam().document};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(LogCapture::EndsWith(errors[i], expected[i])) << errors[i];

  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS), 10) << "the valid profile stays in force";
}

std::string WithoutProfileVersion() {
  std::string text = Profile("UVC");
  // The member is erased with its trailing comma, so the text stays well-formed JSON and fails
  // only on the missing required member.
  text.erase(text.find(R"("ProfileVersion":"2",)"), std::string(R"("ProfileVersion":"2",)").size());
  return text;
}

// A truncated text and a file path both fail at the root with keyword "type", so a path is parsed
// as text rather than opened.
INSTANTIATE_TEST_SUITE_P(
    Texts, InvalidProfile,
    testing::Values(InvalidCase{"MissingMember", WithoutProfileVersion(), "#", "required", "#"},
                    InvalidCase{"StringForAnInteger", Profile("ISP", ISPProfiles(R"("Brightness":"5",)")),
                                "#/properties/ISPProfiles/properties/Brightness", "type", "#/ISPProfiles/Brightness"},
                    InvalidCase{"MissingCameraMember", Profile("ISP", ISPProfiles(), kUVCProfiles, R"({"Width":1920})"),
                                "#/properties/CameraProfile", "required", "#/CameraProfile"},
                    InvalidCase{"SyntaxError", R"({"ProfileName":)", "#", "type", "#"},
                    InvalidCase{"FilePathInsteadOfText", "/home/user/profile.json", "#", "type", "#"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Profiles, UndeclaredMembersAreValidAndASecondProfileReplacesTheFirst) {
  Camera();
  // Undeclared members pass validation: one at the top level holding an array and an object, and
  // one among the ISP members.
  EXPECT_EQ(ZkLoadProfileConfig(camera_, Profile("UVC", ISPProfiles(R"("TriggerMode":2,)"), kUVCProfiles,
                                                 kCameraProfile, R"("Vendor":[1,{"x":null}],)")),
            0);
  std::string second = Profile("UVC");
  // 15 is the length of "Brightness":10 with its quotes, so only that value changes, from 10 to
  // 20.
  second.replace(second.find(R"("Brightness":10)"), 15, R"("Brightness":20)");
  ASSERT_EQ(ZkLoadProfileConfig(camera_, second), 0);
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  // Brightness 20 shows that the second load took the place of the first profile.
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS), 20);
}

// `levels` arrays or objects, each holding the next; 0 innermost.
std::string Nested(int levels, bool objects) {
  std::string text;
  // With 2 levels, objects give {"a":{"a":0}} and arrays give [[0]]; with 0 levels the text is
  // just 0.
  for (int i = 0; i < levels; ++i) text += objects ? R"({"a":)" : "[";
  text += "0";
  for (int i = 0; i < levels; ++i) text += objects ? "}" : "]";
  return text;
}

// A valid profile whose undeclared member nests `levels` deep below it.
std::string WithNestedMember(int levels, bool objects = false) {
  // Vendor sits at the top level, so counting the root, WithNestedMember(63) reaches 64 levels and
  // WithNestedMember(64, true) reaches 65.
  return Profile("UVC", ISPProfiles(), kUVCProfiles, kCameraProfile, R"("Vendor":)" + Nested(levels, objects) + ",");
}

constexpr const char* kTooDeep = "Profile nested deeper than 64 levels";

TEST_F(Profiles, NestingBeyondSixtyFourLevelsIsRefusedWithItsOwnLine) {
  Camera();
  // 63 levels below the root is the deepest text that is accepted.
  ASSERT_EQ(ZkLoadProfileConfig(camera_, WithNestedMember(63)), 0) << "the root and 63 levels below it";
  std::string second = Profile("UVC");
  // A second profile with brightness 20 is loaded, so the final check can tell it apart from the
  // first.
  second.replace(second.find(R"("Brightness":10)"), 15, R"("Brightness":20)");
  ASSERT_EQ(ZkLoadProfileConfig(camera_, second), 0);
  const std::size_t before = log_.Lines().size();
  EXPECT_EQ(ZkLoadProfileConfig(camera_, WithNestedMember(64, true)), -1);
  const std::vector<std::string> errors = Errors(before);
  // A single error line, with none of the five validation lines: the depth refusal is logged in
  // their place.
  ASSERT_EQ(errors.size(), 1u) << "no validation lines";
  EXPECT_TRUE(LogCapture::EndsWith(errors[0], kTooDeep)) << errors[0];
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS), 20) << "the valid profile stays in force";
}

struct DeepCase {
  const char* name;
  std::string text;
};

class DeepProfile : public Profiles, public testing::WithParamInterface<DeepCase> {};

// In a process of its own: on a recursive parser or validator such text overflows the call stack.
TEST_P(DeepProfile, IsRefusedWithoutRecursion) {
  // In the threadsafe style, the child process starts the test binary afresh up to this test
  // instead of forking the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports the result and whether kTooDeep was logged, then _Exit(0) leaves without
  // running destructors; a stack overflow ends the child some other way and fails
  // ExitedWithCode(0).
  EXPECT_EXIT(
      {
        Camera();
        const int result = ZkLoadProfileConfig(camera_, GetParam().text);
        std::fprintf(stderr, "result %d, %s\n", result, log_.Has(kTooDeep) ? "refused as too deep" : "other lines");
        std::fflush(stderr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "result -1, refused as too deep");
}

// The 200000-level texts are built when the suite is instantiated, so the death-test child builds
// them again when it starts.
INSTANTIATE_TEST_SUITE_P(Texts, DeepProfile,
                         testing::Values(DeepCase{"Arrays", Nested(200000, false)},
                                         DeepCase{"Objects", Nested(200000, true)},
                                         DeepCase{"UndeclaredMember", WithNestedMember(200000)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Profiles, ActivationWithoutAProfileFails) {
  Camera();
  // With no profile loaded, both activations fail and each logs the holder line once, hence the
  // count of 2.
  EXPECT_EQ(ZkActivateProfileImageProcessing(camera_), -1);
  EXPECT_EQ(ZkActivateProfileStreaming(camera_), -1);
  EXPECT_EQ(Count("Document holder is not initialized"), 2u);
}

// Which of the two profiles a "ControlMode" applies.
struct ModeCase {
  const char* name;
  const char* mode;
  // Whether the mode is expected to apply the UVC members.
  bool uvc;
  // Whether the mode is expected to apply the ISP members.
  bool isp;
};

class ControlMode : public Profiles, public testing::WithParamInterface<ModeCase> {};

TEST_P(ControlMode, AppliesTheProfileItNames) {
  Camera();
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile(GetParam().mode)), 0);
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  // 0 is the brightness the camera reports when the UVC members were not applied.
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS), GetParam().uvc ? 10 : 0);
  // Register 0x313E reads 18 00 after the ISP members are applied and stays zero otherwise.
  EXPECT_EQ(Peek(0x313E), GetParam().isp ? (Blob{0x18, 0x00}) : (Blob{0x00, 0x00}));
  EXPECT_TRUE(log_.Has(std::string("contorlMode: ") + GetParam().mode));
}

// ISP+UVC applies only the UVC members; a mode such as Manual applies neither, yet load and
// activation still succeed.
INSTANTIATE_TEST_SUITE_P(Modes, ControlMode,
                         testing::Values(ModeCase{"Uvc", "UVC", true, false}, ModeCase{"Isp", "ISP", false, true},
                                         ModeCase{"BothAppliesUvc", "ISP+UVC", true, false},
                                         ModeCase{"Neither", "Manual", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Profiles, UVCModeSetsTheControlsWithTheirAutomaticFlags) {
  Camera();
  std::string uvc = kUVCProfiles;
  // Inserted at index 1, right after the opening brace, with a trailing comma so the members stay
  // separated.
  uvc.insert(1, R"("Hue":100,"Focus":3,)");
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("UVC", ISPProfiles(), uvc)), 0);
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  int flag = -1;
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_CONTRAST), 40);
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_HUE), 100);
  // The gain comes from ExposureGain, 20.
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_GAIN), 20);
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_ZOOM), 200);
  UVC(ZK_UVC_IMAGE_PROPERTIES_WHITE_BALANCE, &flag);
  EXPECT_EQ(flag, 1) << "the temperature takes WhiteBalanceMode as its flag";
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_EXPOSURE, &flag), -5);
  EXPECT_EQ(flag, 0) << "the exposure takes ExposureMode as its flag";
  // Focus is logged as not found while the others are applied, and each applied member logs its
  // name and value.
  EXPECT_TRUE(log_.Has("UVC profile name is not found Focus"));
  EXPECT_TRUE(log_.Has("uvc_profile name: Brightness, value: 10"));
}

TEST_F(Profiles, UVCModeOnAnAP1302Camera) {
  UcaCamera();
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("UVC")), 0);
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS), 10);
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_SATURATION), 50);
}

TEST_F(Profiles, ISPModeWritesTheModuleInDocumentOrder) {
  Camera();
  // substr(1) drops the opening brace of ISPProfiles(), so the four leading members come first;
  // ExposureTime and ExposureMode then appear again among the required ones.
  const std::string isp =
      R"({"ExposureTime":70000,"ExposureMode":1,"TriggerMode":2,"Colour":1,)" + ISPProfiles().substr(1);
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("ISP", isp)), 0);
  // The requests made while loading are cleared, so the frames read below belong to the activation
  // alone.
  winsim::ClearBridgeRequests("ucb");
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  const std::vector<Blob> frames = testsupport::TunnelFrames("ucb");
  std::vector<Blob> writes;  // register and data of each write frame
  for (const Blob& frame : frames) {
    // A frame whose first byte has bit 0 clear counts as a write; its bytes 2 and 3 give the
    // register, most significant first, as 31 18 for 0x3118.
    if ((frame[0] & 1) == 0) writes.push_back(Blob(frame.begin() + 2, frame.begin() + 4));
  }
  const auto time = std::find(writes.begin(), writes.end(), Blob{0x31, 0x18});
  const auto mode = std::find(writes.begin(), writes.end(), Blob{0x31, 0x16});
  ASSERT_NE(mode, writes.end());
  // 0x3118 must be the very first register written, ahead of the ExposureMode register 0x3116.
  EXPECT_EQ(time, writes.begin()) << "ExposureTime first, as in the text";
  EXPECT_LT(time, mode);
  // 00 01 11 70 is 70000, the ExposureTime; 00 C8 below is 200, the ExposureGain.
  EXPECT_EQ(Peek(0x3118, 4), (Blob{0x00, 0x01, 0x11, 0x70}));
  EXPECT_EQ(Peek(0x3124), (Blob{0x00, 0xC8}));
  EXPECT_EQ(Peek(0x313E), (Blob{0x18, 0x00}));
  EXPECT_EQ(Peek(0x317A), (Blob{0x03, 0x82})) << "TriggerMode is understood though not declared";
  EXPECT_TRUE(log_.Has("ISP profile name is not found Colour"));
  EXPECT_TRUE(log_.Has("isp_profile name: ExposureGain, value: 200"));
}

// A "MaxFPS" member, what the module's register holds afterwards and the error line it gives.
struct MaxFPSCase {
  const char* name;
  // The value written into the MaxFPS member.
  int fps;
  // The two bytes expected at register 0x310A afterwards.
  Blob reg;
  // The range line expected, or nullptr when no range line may appear.
  const char* error;
};

class MaxFPS : public Profiles, public testing::WithParamInterface<MaxFPSCase> {};

TEST_P(MaxFPS, IsSetWithinItsRange) {
  Camera();
  const std::string member = R"("MaxFPS":)" + std::to_string(GetParam().fps) + ",";
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("ISP", ISPProfiles(member))), 0);
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  // 30 gives 00 1E; a skipped value leaves the register at its starting zero.
  EXPECT_EQ(Peek(0x310A), GetParam().reg);
  // Only values above 255 log the range line; 0 and negative values are skipped without it.
  EXPECT_EQ(log_.Has("out of valid range (1-255), skipping"), GetParam().error != nullptr);
  if (GetParam().error != nullptr) {
    EXPECT_TRUE(log_.Has(GetParam().error));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, MaxFPS,
    testing::Values(MaxFPSCase{"Set", 30, {0x00, 0x1E}, nullptr}, MaxFPSCase{"Highest", 255, {0x00, 0xFF}, nullptr},
                    MaxFPSCase{
                        "TooHigh", 300, {0x00, 0x00}, "MaxFPS value 300 is out of valid range (1-255), skipping"},
                    MaxFPSCase{"ZeroIsSkippedSilently", 0, {0x00, 0x00}, nullptr},
                    MaxFPSCase{"NegativeIsSkippedSilently", -4, {0x00, 0x00}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

class EHDRProfile : public Profiles, public testing::WithParamInterface<bool> {};

TEST_P(EHDRProfile, IsSkippedWhereTheDeviceHasNone) {
  const bool supported = GetParam();
  // Only the camera with kEhdrPid supports eHDR; the other case gets the default PID.
  Camera(supported ? kEhdrPid : 0x00C3);
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("ISP", ISPProfiles(R"("eHDRMode":1,)"))), 0);
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  // Register 0xF00052DE reads 7F FF when eHDRMode is applied and stays zero when it is skipped.
  EXPECT_EQ(Peek(0xF00052DE), supported ? (Blob{0x7F, 0xFF}) : (Blob{0x00, 0x00}));
  EXPECT_EQ(log_.Has("Skipping EHDR profile eHDRMode: EHDR not supported on this device"), !supported);
}

INSTANTIATE_TEST_SUITE_P(Devices, EHDRProfile, testing::Bool());

// Members whose value is not a 32-bit integer are named and skipped; the others are applied.
TEST_F(Profiles, ValuesThatAreNotThirtyTwoBitIntegersAreSkipped) {
  Camera();
  // A string, a fraction and an array where integers would go; these members are undeclared, so
  // validation accepts them.
  const std::string isp = ISPProfiles(R"("TriggerMode":"two","eHDRAtmMax":1.5,"eHDRAtmWeight":[30],)");
  std::string text = Profile("ISP", isp);
  // 20 is the length of "ExposureTime":70000; 5000000000 is above 2147483647, the largest 32-bit
  // int.
  text.replace(text.find(R"("ExposureTime":70000)"), 20, R"("ExposureTime":5000000000)");
  ASSERT_EQ(ZkLoadProfileConfig(camera_, text), 0) << "the schema's integer has no width";
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  for (const char* name : {"TriggerMode", "eHDRAtmMax", "eHDRAtmWeight", "ExposureTime"}) {
    EXPECT_TRUE(log_.Has(std::string("Profile member ") + name + " is not a 32-bit integer, skipping")) << name;
  }
  // 0x3118 stays zero because ExposureTime was skipped, while 0x313E below shows the remaining
  // members were applied.
  EXPECT_EQ(Peek(0x3118, 4), (Blob{0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(Peek(0x313E), (Blob{0x18, 0x00}));

  std::string uvc = kUVCProfiles;
  // 20 is also the length of "WhiteBalanceMode":1; true is not an integer.
  uvc.replace(uvc.find(R"("WhiteBalanceMode":1)"), 20, R"("WhiteBalanceMode":true)");
  // Hue with a string value is put in front, but the load fails because WhiteBalanceMode, a
  // declared member, now has the wrong type.
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("UVC", isp, R"({"Hue":"x",)" + uvc.substr(1))), -1)
      << "declared members keep their type";
  // With WhiteBalanceMode an integer again the text loads; Hue is only skipped at activation, and
  // Brightness 10 shows the rest were applied.
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("UVC", isp, R"({"Hue":"x",)" + kUVCProfiles.substr(1))), 0);
  ASSERT_EQ(ZkActivateProfileImageProcessing(camera_), 0);
  EXPECT_TRUE(log_.Has("Profile member Hue is not a 32-bit integer, skipping"));
  EXPECT_EQ(UVC(ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS), 10);
}

// The stream format a profile's CameraProfile selects from the camera's list.
struct StreamCase {
  const char* name;
  // Compared with the format names in the camera's list, case included.
  const char* pixelFormat;
  int width;
  int height;
  // The expected return of ZkActivateProfileStreaming.
  int result;
  const char* line;  // the log line that shows the outcome
};

class ProfileStreaming : public Profiles, public testing::WithParamInterface<StreamCase> {};

TEST_P(ProfileStreaming, SetsTheFirstMatchingFormat) {
  // Index 0 is YUY2 1280x720; indexes 1 and 2 are both MJPG 1920x1080, the second with an extra
  // argument of 60.
  Camera(0x00C3, {testsupport::Type(MFVideoFormat_YUY2, 1280, 720), testsupport::Type(MFVideoFormat_MJPG, 1920, 1080),
                  testsupport::Type(MFVideoFormat_MJPG, 1920, 1080, 60)});
  // Framerate stays at 60 in every case; only the format and the size vary.
  const std::string camera = std::string(R"({"Framerate":60,"Height":)") + std::to_string(GetParam().height) +
                             R"(,"PixelFormat":")" + GetParam().pixelFormat + R"(","Width":)" +
                             std::to_string(GetParam().width) + "}";
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("ISP", ISPProfiles(), kUVCProfiles, camera)), 0);
  EXPECT_EQ(ZkActivateProfileStreaming(camera_), GetParam().result);
  // "MediaType: 1" shows the earlier of the two MJPG types was chosen, and "MediaType: 0" the YUY2
  // one.
  EXPECT_TRUE(log_.Has(GetParam().line)) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ProfileStreaming,
    testing::Values(StreamCase{"FirstOfTwo", "MJPG", 1920, 1080, 0, "GetNativeMediaType MediaType: 1"},
                    StreamCase{"Yuy2", "YUY2", 1280, 720, 0, "GetNativeMediaType MediaType: 0"},
                    StreamCase{"NameIsCaseSensitive", "mjpg", 1920, 1080, -1, "Format is not found"},
                    StreamCase{"SizeMustMatch", "MJPG", 1280, 720, -1, "Format is not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// An activation of profile P0 whose first line that holds `line` loads P1, on that line's thread or handed to a
// thread that the callback waits for.
struct LoadCase {
  const char* name;
  // The text a log line must contain for the callback to fire.
  const char* line;
  const char* mode;  // the profiles' ControlMode; nullptr: the activation of their stream format
  // Whether the load runs on a new thread that the callback waits for, instead of on the logging
  // thread.
  bool handedOn;
};

// The UVC members the camera keeps and their values in P0, then the ISP ones; each differs from the camera's default.
constexpr ZK_UVC_IMAGE_PROPERTIES kUVCKept[] = {
    ZK_UVC_IMAGE_PROPERTIES_BRIGHTNESS, ZK_UVC_IMAGE_PROPERTIES_CONTRAST,
    ZK_UVC_IMAGE_PROPERTIES_SATURATION, ZK_UVC_IMAGE_PROPERTIES_SHARPNESS,
    ZK_UVC_IMAGE_PROPERTIES_GAMMA,      ZK_UVC_IMAGE_PROPERTIES_BACKLIGHT_COMPENSATION,
    ZK_UVC_IMAGE_PROPERTIES_GAIN,       ZK_UVC_IMAGE_PROPERTIES_ZOOM,
    ZK_UVC_IMAGE_PROPERTIES_EXPOSURE};
// In kUVCKept's order, all taken from kUVCProfiles: Brightness 10, Contrast 40, Saturation 50,
// Sharpness 5, Gamma 150, BacklightCompensation 2, ExposureGain 20, Zoom 200, ExposureTime -5.
const std::vector<long> kUVCValues = {10, 40, 50, 5, 150, 2, 20, 200, -5};
constexpr ZK_ISP_IMAGE_PROPERTIES kISPKept[] = {ZK_ISP_IMAGE_PROPERTIES_BRIGHTNESS,
                                                ZK_ISP_IMAGE_PROPERTIES_SATURATION,
                                                ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_MODE,
                                                ZK_ISP_IMAGE_PROPERTIES_WHITE_BALANCE_TEMPERATURE,
                                                ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MODE,
                                                ZK_ISP_IMAGE_PROPERTIES_EXPOSURE,
                                                ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MINIMUM,
                                                ZK_ISP_IMAGE_PROPERTIES_EXPOSURE_MAXIMUM,
                                                ZK_ISP_IMAGE_PROPERTIES_GAIN,
                                                ZK_ISP_IMAGE_PROPERTIES_GAMMA,
                                                ZK_ISP_IMAGE_PROPERTIES_DIGITAL_ZOOM,
                                                ZK_ISP_IMAGE_PROPERTIES_FLICK_MODE,
                                                ZK_ISP_IMAGE_PROPERTIES_JPEG_QUALITY};
// In kISPKept's order, all taken from ISPProfiles(): Brightness 5 first, then up to ExposureGain
// 200, Gamma 22, Zoom 10, FlickMode 1 and JpegQual 90.
const std::vector<long> kISPValues = {5, 10, 1, 5000, 1, 70000, 100, 100000, 200, 22, 10, 1, 90};
// The brightness of P1 in either mode.
constexpr long kUVCBrightness1 = 20;
// P1's brightness differs from P0's, which is 10 in UVC mode and 5 in ISP mode.
constexpr long kISPBrightness1 = 6;
// The stream formats of P0 and P1 and the length of their frames.
const std::string kYuy2Profile = R"({"Framerate":30,"Height":8,"PixelFormat":"YUY2","Width":64})";
// P1's format sits at index 1 of the camera's list in the load test, and P0's YUY2 at index 0.
const std::string kUyvyProfile = R"({"Framerate":30,"Height":4,"PixelFormat":"UYVY","Width":32})";
// At two bytes per pixel, 64 x 8 x 2 = 1024 bytes and 32 x 4 x 2 = 256, so the frame length alone
// shows which profile streams.
constexpr long kYuy2Frame = 64 * 8 * 2;
constexpr long kUyvyFrame = 32 * 4 * 2;
// The timeout passed to ZkGetImage; 20000 fits in uint16_t.
constexpr uint16_t kFrameGuardMs = 20000;  // only guards against a hang

class LoadDuringActivation : public Profiles, public testing::WithParamInterface<LoadCase> {
 protected:
  // A null mode selects the stream-format variant.
  bool Streaming() const { return GetParam().mode == nullptr; }
  bool UVCMode() const { return !Streaming() && std::string_view(GetParam().mode) == "UVC"; }

  // P0, or P1 (`second`), which differs from it in one value: the brightness of the mode's members, or the stream
  // format.
  std::string Version(bool second) const {
    // The stream variant keeps ControlMode ISP and changes only CameraProfile, from YUY2 64x8 to
    // UYVY 32x4.
    if (Streaming()) return Profile("ISP", ISPProfiles(), kUVCProfiles, second ? kUyvyProfile : kYuy2Profile);
    std::string uvc = kUVCProfiles;
    std::string isp = ISPProfiles();
    if (second) {
      // 16 and 15 are the lengths of "Brightness":10, and "Brightness":5, including the commas;
      // the comma stops the search from matching a longer number.
      uvc.replace(uvc.find(R"("Brightness":10,)"), 16, R"("Brightness":)" + std::to_string(kUVCBrightness1) + ",");
      isp.replace(isp.find(R"("Brightness":5,)"), 15, R"("Brightness":)" + std::to_string(kISPBrightness1) + ",");
    }
    return Profile(GetParam().mode, isp, uvc);
  }

  // What the camera shows of the version applied: its values of the members kept, the brightness first, in the
  // profiles' mode; or the length of a frame it streams.
  std::vector<long> Applied(bool second) const {
    if (Streaming()) return {second ? kUyvyFrame : kYuy2Frame};
    std::vector<long> values = UVCMode() ? kUVCValues : kISPValues;
    // Only the brightness, first in either list, differs between P0 and P1.
    if (second) values[0] = UVCMode() ? kUVCBrightness1 : kISPBrightness1;
    return values;
  }

  // The same, read from the camera.
  std::vector<long> CameraValues() {
    std::vector<long> values;
    if (Streaming()) {
      values.push_back(FrameLength());
    } else if (UVCMode()) {
      for (const ZK_UVC_IMAGE_PROPERTIES property : kUVCKept) values.push_back(UVC(property));
    } else {
      for (const ZK_ISP_IMAGE_PROPERTIES property : kISPKept) {
        int value = -999, flag = -1;
        // The ISP export takes an int where the UVC one takes a long, hence the local variable.
        EXPECT_EQ(ZkGetISPImageProcessing(camera_, property, value, flag), 0);
        values.push_back(value);
      }
    }
    return values;
  }

  int Activate() {
    return Streaming() ? ZkActivateProfileStreaming(camera_) : ZkActivateProfileImageProcessing(camera_);
  }

 private:
  long FrameLength() {
    // Streams in the format last activated, reads one frame, then stops; size goes in as the
    // buffer's capacity and comes out as the frame length.
    EXPECT_EQ(ZkStartStreaming(camera_), 0);
    // 4096 bytes hold either frame, 1024 or 256.
    std::vector<uint8_t> buffer(4096);
    int size = static_cast<int>(buffer.size());
    EXPECT_EQ(ZkGetImage(camera_, buffer.data(), &size, kFrameGuardMs), ZK_CAPTURE_RESULT_OK);
    EXPECT_EQ(ZkStopStreaming(camera_), 0);
    return size;
  }
};

TEST_P(LoadDuringActivation, AppliesTheWholeProfileKeptWhenItBeganAndTheNextAppliesTheLoadedOne) {
  // YUY2 64x8 is at index 0 and UYVY 32x4 at index 1, the formats of P0 and P1.
  UcaCamera({testsupport::Type(MFVideoFormat_YUY2, 64, 8), testsupport::Type(MFVideoFormat_UYVY, 32, 4)});
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Version(false)), 0);
  std::optional<int> loaded;
  // The callback runs on the first log line holding GetParam().line, partway through the
  // activation below, and loads P1 there.
  log_.OnLineHolding(GetParam().line, [&] {
    const auto load = [&] { return ZkLoadProfileConfig(camera_, Version(true)); };
    // When handed on, the load runs on its own thread while the logging thread blocks in get(), so
    // it cannot complete by re-entering the activating thread.
    loaded = GetParam().handedOn ? std::async(std::launch::async, load).get() : load();
  });
  EXPECT_EQ(Activate(), 0);
  // This equals 0 only if the callback ran and the load succeeded; an empty optional fails the
  // check.
  EXPECT_EQ(loaded, 0);
  // The activation already under way applies all of P0, with nothing from P1 mixed in.
  EXPECT_EQ(CameraValues(), Applied(false)) << "P0, all of it";
  EXPECT_EQ(Activate(), 0);
  EXPECT_EQ(CameraValues(), Applied(true)) << "P1, loaded meanwhile";
}

// Each line is one that the activation logs partway through: the mode, a UVC or ISP member, or an
// entry of the format list.
INSTANTIATE_TEST_SUITE_P(Lines, LoadDuringActivation,
                         testing::Values(LoadCase{"ControlMode", "contorlMode:", "UVC", false},
                                         LoadCase{"ControlModeHandedOn", "contorlMode:", "UVC", true},
                                         LoadCase{"UVCMember", "uvc_profile name:", "UVC", false},
                                         LoadCase{"UVCMemberHandedOn", "uvc_profile name:", "UVC", true},
                                         LoadCase{"ISPMember", "isp_profile name:", "ISP", false},
                                         LoadCase{"ISPMemberHandedOn", "isp_profile name:", "ISP", true},
                                         LoadCase{"FormatList", "Descrpition:", nullptr, false},
                                         LoadCase{"FormatListHandedOn", "Descrpition:", nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Profiles, StreamingNeedsTheFormatList) {
  // The camera is never opened, yet loading succeeds; only the streaming activation needs the
  // format list.
  Camera(0x00C3, {}, false);
  ASSERT_EQ(ZkLoadProfileConfig(camera_, Profile("ISP")), 0);
  EXPECT_EQ(ZkActivateProfileStreaming(camera_), -1);
  EXPECT_TRUE(log_.Has("Get format list failed"));
}

// One profile or OSP export, called with `camera`; `guard`: the export named in its refusal.
struct GuardCase {
  const char* name;
  std::function<int(std::shared_ptr<ZkCamera>)> call;
  const char* guard;
};

// Each export is called with arguments it would otherwise accept; ZkResetOSPProfileConfig's
// refusal names ZkSetISPImageProcessingDefault rather than itself.
const GuardCase kGuarded[] = {
    {"ZkLoadProfileConfig", [](auto c) { return ZkLoadProfileConfig(c, "{}"); }, "ZkLoadProfileConfig"},
    {"ZkActivateProfileImageProcessing", [](auto c) { return ZkActivateProfileImageProcessing(c); },
     "ZkActivateProfileImageProcessing"},
    {"ZkActivateProfileStreaming", [](auto c) { return ZkActivateProfileStreaming(c); }, "ZkActivateProfileStreaming"},
    {"ZkGetOSPProfileConfig",
     [](auto c) {
       std::string json;
       return ZkGetOSPProfileConfig(c, json);
     },
     "ZkGetOSPProfileConfig"},
    {"ZkGetOSPProfileFlag",
     [](auto c) {
       ZK_OSP_PROFILE_FLAG flag{};
       return ZkGetOSPProfileFlag(c, flag);
     },
     "ZkGetOSPProfileFlag"},
    {"ZkSetOSPProfileFlag", [](auto c) { return ZkSetOSPProfileFlag(c, ZK_OSP_PROFILE_FLAG{1}); },
     "ZkSetOSPProfileFlag"},
    {"ZkResetOSPProfileConfig", [](auto c) { return ZkResetOSPProfileConfig(c); }, "ZkSetISPImageProcessingDefault"},
};

class GuardedExport : public Profiles, public testing::WithParamInterface<GuardCase> {};

TEST_P(GuardedExport, RefusesAGenericCameraAndANullOne) {
  // A camera built by MakeCamera instead of a module camera, and the world's only one, so index 0
  // below is this camera, left unopened.
  winsim::World::Get().Attach(winsim::MakeCamera("web", L"SimCam Web", testsupport::kTestVid, 0x6366));
  EXPECT_EQ(GetParam().call(ZkInitialCameraDevice(0)), -1);
  EXPECT_EQ(GetParam().call(nullptr), -1);
  const std::vector<std::string> errors = Errors();
  // Exactly two error lines from the two calls: the refusal names the camera and the guarded
  // export, and the null call names the export that was called.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(
      LogCapture::EndsWith(errors[0], std::string("SimCam Web: Cannot Support this Function: ") + GetParam().guard))
      << errors[0];
  EXPECT_TRUE(LogCapture::EndsWith(errors[1], std::string(GetParam().name) + ": Invalid Camera Pointer")) << errors[1];
}

INSTANTIATE_TEST_SUITE_P(Exports, GuardedExport, testing::ValuesIn(kGuarded),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
