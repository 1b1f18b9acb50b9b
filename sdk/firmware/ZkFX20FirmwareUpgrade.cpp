// The FX20 upgrade: the combined image's parts programmed into the device in programming mode.
#include "ZkFX20FirmwareUpgrade.h"

#include <windows.h>

#include <optional>
#include <string>
#include <utility>

#include "CombinedImage.h"
#include "ImageError.h"
#include "core/Logger.h"
#include "core/ProgressReporter.h"
#include "core/RegularFile.h"
#include "platform/windows/FX20UsbDevice.h"
#include "platform/windows/WindowsUsbDevice.h"

namespace {

// The programming-mode identifiers opened after the image has been checked.
constexpr uint16_t kProgrammingVid = 0x04B4;
constexpr uint16_t kProgrammingPid = 0x00E1;
// Ten attempts one second apart. There is no sleep after the last, so at most nine seconds are
// spent waiting.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMs = 1000;

}  // namespace

class ZkFX20FirmwareUpgrade::Impl {
 public:
  // Always uses the Windows USB implementation.
  Impl() : device(std::make_unique<ZkFX20Internal::WindowsUsbDevice>()) {}

  int programDevice(const ZkFX20Internal::Progress& progress);
  bool openDevice();

  std::unique_ptr<ZkFX20Internal::FX20UsbDevice> device;
  ZkFX20Internal::CombinedImage image;
  std::string lastError;
};

ZkFX20FirmwareUpgrade::ZkFX20FirmwareUpgrade() : impl(std::make_unique<Impl>()) {}

ZkFX20FirmwareUpgrade::~ZkFX20FirmwareUpgrade() = default;

int ZkFX20FirmwareUpgrade::upgradeFromCombinedImage(std::string path, std::function<void(int)> progress) {
  LogInfo("[ZkFX20] Starting firmware upgrade from combined image: {}", path);
  // The size bound, load, and validation run in order. The first refusal sets lastError, which is
  // logged once below; only a fully checked image reaches the device.
  if (std::optional<std::string> refusal = FileAboveBound(path, ZkFX20Internal::kMaxCombinedImageSize)) {
    impl->lastError = std::move(*refusal);
  } else if (const int code = impl->image.load(path); code != ZkFX20Internal::kImageSuccess) {
    impl->lastError = "Failed to load combined image: " + ZkFX20Internal::ImageErrorText(code);
  } else if (!impl->image.validate()) {
    impl->lastError = "Firmware validation failed";
  } else {
    return impl->programDevice(progress);
  }
  LogError("[ZkFX20] {}", impl->lastError);
  return -1;
}

bool ZkFX20FirmwareUpgrade::Impl::openDevice() {
  // Each failed open is logged with its count. After the last, lastError takes the device's own
  // error text.
  for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
    if (device->open(kProgrammingVid, kProgrammingPid)) {
      LogInfo("[ZkFX20] Device opened successfully on attempt {}", attempt);
      return true;
    }
    if (attempt < kOpenAttempts) {
      LogInfo("[ZkFX20] Device not found, retrying... ({}/{})", attempt, kOpenAttempts);
      Sleep(kOpenRetryMs);
    }
  }
  lastError = "Failed to open device after " + std::to_string(kOpenAttempts) + " attempts: " + device->lastError();
  LogError("[ZkFX20] {}", lastError);
  return false;
}

// The FPGA part fills the first half of the progress when there is one, the FX20 part the rest.
int ZkFX20FirmwareUpgrade::Impl::programDevice(const ZkFX20Internal::Progress& progress) {
  if (!openDevice()) return -1;
  const ZkFX20Internal::ImagePart& fpga = image.fpga;
  const ZkFX20Internal::ImagePart& fx20 = image.fx20;
  ProgressReporter reporter(progress);
  // With an FPGA part the shares are 0 of 2 and 1 of 2. Without one, the FX20 part takes share 0
  // of 1.
  const int parts = fpga.present ? 2 : 1;
  if (fpga.present) {
    LogInfo("[ZkFX20] Programming FPGA bitstream...");
    const int result =
        device->programFPGA(fpga.data.data(), static_cast<uint32_t>(fpga.data.size()), reporter.Share(0, parts));
    if (result != 0) {
      lastError = "FPGA programming failed: " + device->lastError();
      device->close();
      // An FPGA failure returns the device's own code, while an FX20 failure returns -1. Every
      // exit after the open closes the device.
      return result;
    }
  }
  if (fx20.present) {
    LogInfo("[ZkFX20] Programming FX20 firmware...");
    const int result = device->programFX20(fx20.data.data(), static_cast<uint32_t>(fx20.data.size()),
                                           reporter.Share(parts - 1, parts));
    if (result != 0) {
      lastError = "FX20 programming failed: " + device->lastError();
      device->close();
      return -1;
    }
  }
  device->close();
  // Reached even when neither part is present. In that case the device is opened and closed
  // without programming.
  reporter.Done();
  LogInfo("[ZkFX20] Firmware upgrade completed successfully");
  return 0;
}
