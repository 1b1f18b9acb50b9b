// The FX3 upgrade over the bridge vendor's device library.
#include "ZkFX3FirmwareUpgradeWindows.h"

#include <fstream>

#include "FX3DeviceList.h"
#include "FX3FirmwareDownloader.h"
#include "core/Logger.h"
#include "core/RegularFile.h"

namespace {

// Every log line in this file carries this tag. That includes the lines from CheckFile,
// CheckForProgramMode and the overload that takes a device record.
constexpr const char* kTag = "ZkFX3FirmwareUpgradeWindows::StartFX3FWUpgrade";
// The search makes up to 10 passes and waits one second after each pass that finds nothing. A
// device that is still enumerating therefore has about ten seconds to appear.
constexpr int kSearchPasses = 10;
constexpr DWORD kPassWaitMs = 1000;
// The request code of the one-byte presence read in BootLoaderAnswers.
constexpr uint8_t kRamRequest = 0xA0;
// The request code of the one-byte vendor read that Download sends only after a download
// succeeded.
constexpr uint8_t kFinalRequest = 0xB1;

// Used only for log text. Any value outside the three targets reads "NoTarget" rather than
// failing.
const char* MediaText(ZK_FX3_FW_TARGET target) {
  switch (target) {
    case ZK_FX3_FW_TARGET_RAM: return "RAM";
    case ZK_FX3_FW_TARGET_I2C: return "I2C";
    case ZK_FX3_FW_TARGET_SPI: return "SPI";
    default: return "NoTarget";
  }
}

// Only I2C and SPI are served by the flash programmer device. RAM is downloaded straight through
// the boot loader.
bool ProgrammerTarget(ZK_FX3_FW_TARGET target) {
  return target == ZK_FX3_FW_TARGET_I2C || target == ZK_FX3_FW_TARGET_SPI;
}

// The boot loader's presence check: one byte read from RAM address 0.
bool BootLoaderAnswers(CCyUSBDevice& device) {
  uint8_t answer = 0;
  // The byte that is read is never looked at; only whether the vendor request succeeds decides.
  return FX3FirmwareDownloader(device).VendorRequest({&answer, kRamRequest, 0, 0, 1, true});
}

// kNothing lets the caller retry after a pause. kUse leaves the matching device open. kRefuse
// stops the search at once.
enum class Found { kNothing, kUse, kRefuse };

// One pass over the devices bound to the driver; the device that ends the search is left open.
Found SearchPass(CCyUSBDevice& device, ZK_FX3_FW_TARGET target) {
  // The count is read once per pass. A device that appears later in the pass is seen only on a
  // later pass, which starts with a fresh CCyUSBDevice.
  const int count = device.DeviceCount();
  for (int index = 0; index < count; ++index) {
    // An index that fails to open is skipped without a Close.
    if (!device.Open(static_cast<UCHAR>(index))) continue;
    const uint16_t pid = device.ProductID();
    if (device.VendorID() != kCypressVid) {
      LogDebugAt(kTag, "VendorID mismatch: {} != {}", device.VendorID(), kCypressVid);
    } else if ((pid == 0x00F3 || pid == 0x0053) && BootLoaderAnswers(device)) {
      // For I2C or SPI the first boot loader stops the search with kRefuse rather than being
      // skipped, even if a programmer sits at a later index.
      if (ProgrammerTarget(target)) {
        LogInfoAt(kTag, "Found FX3 USB BootLoader instead of Flash Programmer");
        return Found::kRefuse;
      }
      LogInfoAt(kTag, "Found FX3 USB BootLoader");
      return Found::kUse;
    } else if (pid == 0x4720 && ProgrammerTarget(target)) {
      LogInfoAt(kTag, "Found {}", device.FriendlyName());
      return Found::kUse;
    }
    // The same object opens each index in turn, so every device not chosen is closed before the
    // next one is opened.
    device.Close();
  }
  return Found::kNothing;
}

// This also runs after kRefuse, so for I2C and SPI it tells the user to put the programmer image
// into RAM first.
void LogNoDevice(ZK_FX3_FW_TARGET target) {
  if (target == ZK_FX3_FW_TARGET_RAM) {
    LogErrorAt(kTag, "FX3 USB BootLoader Device not found");
    return;
  }
  LogErrorAt(kTag, "For downloading firmware image to {}, first download Flash Programmer image into RAM",
             MediaText(target));
  LogErrorAt(kTag, "Flash Programmer device is required for downloading image to {}", MediaText(target));
  LogErrorAt(kTag, "Flash Programmer image is available in <SuiteUSB Install Path>\\bin directory");
}

void LogDownloadStart(ZK_FX3_FW_TARGET target) {
  if (target == ZK_FX3_FW_TARGET_RAM) {
    LogInfoAt(kTag, "Downloading firmware image into internal RAM");
  } else {
    LogInfoAt(kTag, "FX3 firmware programming to {} started. Please wait...", MediaText(target));
  }
}

void LogDownloadFailure(int status, ZK_FX3_FW_TARGET target) {
  LogErrorAt(kTag, "{}",
             "\nError: Firmware download failed unexpectedly with error code: " + FX3DownloadStatusNames[status]);
  if (target == ZK_FX3_FW_TARGET_SPI) {
    LogErrorAt(kTag, "Please verify the connection to external SPI device");
    LogErrorAt(kTag, "CYUSB3KIT-003 EZ-USB FX3 SuperSpeed Explorer Kit does not have onboard SPI FLASH");
  }
}

// The download on the open device, then its final request; the device is closed at the end.
int Download(CCyUSBDevice& device, ZK_FX3_FW_TARGET target, const std::string& path,
             std::function<void(int)> progress) {
  // The target's integer value is passed to the downloader as the media type.
  const auto status = static_cast<int>(
      FX3FirmwareDownloader(device).DownloadFirmware(path.c_str(), static_cast<int>(target), std::move(progress)));
  // A failed download closes the device and returns the downloader's nonzero status unchanged; the
  // final request is never sent.
  if (status != 0) {
    LogDownloadFailure(status, target);
    device.Close();
    return status;
  }
  LogInfoAt(kTag, "Downloaded");
  // The request is only set up across these paused steps and goes out at Transfer.
  Sleep(100);
  CCyControlEndPoint& endpoint = *device.ControlEndPoint();
  endpoint.SetRecipient(CCyControlEndPoint::kRecipientDevice);
  endpoint.SetRequestType(CCyControlEndPoint::kTypeVendor);
  endpoint.SetDirection(CCyControlEndPoint::kFromDevice);
  endpoint.SetRequestCode(kFinalRequest);
  Sleep(100);
  endpoint.SetValue(0);
  Sleep(100);
  endpoint.SetIndex(0);
  Sleep(100);
  uint8_t answer = 0;
  LONG length = 1;
  // Neither Transfer's result nor the answer byte is checked. Once the download succeeded, the
  // function returns 0 whatever this request does.
  endpoint.Transfer(&answer, length);
  LogInfoAt(kTag, "Programming to {} completed", MediaText(target));
  Sleep(10);
  device.Close();
  return 0;
}

}  // namespace

// Its content is not read here.
bool ZkFX3FirmwareUpgradeWindows::CheckFile(const std::string& path) {
  if (path.empty()) {
    LogErrorAt(kTag, "Firmware binary or target not specified");
    return false;
  }
  // Both checks are needed: the file must be a regular file and must open. The stream closes again
  // at once.
  if (!IsRegularFile(path) || !std::ifstream(path, std::ios::binary)) {
    LogErrorAt(kTag, "Cannot open firmware file: {}", path);
    return false;
  }
  // The size bound is judged only after the file opened.
  return !LogFileAboveBound(kTag, path, kMaxFX3ImageSize);
}

// The boot loader that comes up in the camera's place takes RAM images only; the file is read and its sections walked
// here, since the download finds a fault only after it has written the sections before it.
int ZkFX3FirmwareUpgradeWindows::CheckForProgramMode(ZK_FX3_FW_TARGET target, const std::string& path) {
  if (!CheckFile(path)) return -1;
  if (target != ZK_FX3_FW_TARGET_RAM) {
    LogErrorAt(kTag, "Selected device is incompatible with target {}", MediaText(target));
    return -1;
  }
  // A nonzero status is logged like a download failure and returned, so the caller sees the code
  // the real download would have given.
  const auto status = static_cast<int>(FX3FirmwareDownloader::CheckRamFirmware(path.c_str()));
  if (status != 0) LogDownloadFailure(status, target);
  return status;
}

int ZkFX3FirmwareUpgradeWindows::StartFX3FWUpgrade(ZK_FX3_FW_TARGET target, std::string path,
                                                   std::function<void(int)> progress) {
  if (!CheckFile(path)) return -1;
  std::unique_ptr<CCyUSBDevice> device;
  Found found = Found::kNothing;
  // Each pass replaces the device object. The loop ends early on kUse or kRefuse. When nothing
  // ever appears, ten passes and ten one-second waits pass before the -1.
  for (int pass = 0; pass < kSearchPasses && found == Found::kNothing; ++pass) {
    device = std::make_unique<CCyUSBDevice>();
    found = SearchPass(*device, target);
    if (found == Found::kNothing) Sleep(kPassWaitMs);
  }
  // Both a refusal and an empty search end here with -1.
  if (found != Found::kUse) {
    LogNoDevice(target);
    return -1;
  }
  // This is checked only after a device was found. An out-of-range target accepts only a boot
  // loader, so it gives 1 when a boot loader answers and -1 otherwise.
  if (target < ZK_FX3_FW_TARGET_RAM || target > ZK_FX3_FW_TARGET_SPI) {
    LogErrorAt(kTag, "Invalid Media type");
    return 1;
  }
  LogDownloadStart(target);
  return Download(*device, target, path, std::move(progress));
}

int ZkFX3FirmwareUpgradeWindows::StartFX3FWUpgrade(const ZkDeviceInfo& info, ZK_FX3_FW_TARGET target, std::string path,
                                                   std::function<void(int)> progress) {
  if (!CheckFile(path)) return -1;
  // Compatibility is judged from the record before any device is opened, and there is no search or
  // retry.
  if (!IsCompatibleWithTarget(info, target)) {
    LogErrorAt(kTag, "Selected device is incompatible with target {}", MediaText(target));
    return -1;
  }
  const std::unique_ptr<CCyUSBDevice> device = OpenFX3DeviceByPath(info.path);
  if (!device) {
    LogErrorAt(kTag, "Failed to open Cypress device: {}", info.path);
    return -1;
  }
  // Only RAM needs the boot loader to answer here. For I2C and SPI the record check alone decides.
  if (target == ZK_FX3_FW_TARGET_RAM && !BootLoaderAnswers(*device)) {
    LogErrorAt(kTag, "Selected device is not running the FX3 bootloader");
    // Closed here because Download, which closes the device on every path, is not reached.
    device->Close();
    return -1;
  }
  LogDownloadStart(target);
  return Download(*device, target, path, std::move(progress));
}
