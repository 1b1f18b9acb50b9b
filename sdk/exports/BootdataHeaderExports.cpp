// The boot-data header exports of the module cameras.
#include "CameraGuards.h"
#include "families/ZkZelkorCamera.h"

int ZkGetHeaderVersion(std::shared_ptr<ZkCamera> camera) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetHeaderVersion");
  if (!module) return -1;
  uint8_t version = 0;
  // The version byte becomes the int result, 0 to 255, so only a negative result means failure.
  return module->GetHeaderVersion(version) < 0 ? -1 : version;
}

int ZkGetBootdataHeaderV2(std::shared_ptr<ZkCamera> camera, std::unique_ptr<ZkHeaderV2>& header) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetBootdataHeaderV2");
  return module ? module->GetBootdataHeaderV2(header) : -1;
}

int ZkGetBootdataHeaderV3(std::shared_ptr<ZkCamera> camera, std::unique_ptr<ZkHeaderV3>& header) {
  const auto module = CastCamera<ZkZelkorCamera>(camera, "ZkGetBootdataHeaderV3");
  return module ? module->GetBootdataHeaderV3(header) : -1;
}

namespace {

// Numbers of at least two digits joined by ".".
template <class... Numbers>
std::string VersionNumbers(Numbers... numbers) {
  std::string text;
  ((text += fmt::format("{}{:02}", text.empty() ? "" : ".", static_cast<unsigned>(numbers))), ...);
  return text;
}

}  // namespace

// -1 when the version cannot be read; a header version other than 2 or 3 gives 0 and leaves `version` alone.
int ZkGetSensorFirmwareVersion(std::shared_ptr<ZkCamera> camera, std::string& version) {
  if (!camera) return LogInvalidCameraPointer("ZkGetSensorFirmwareVersion");
  // ZkGetHeaderVersion makes its own null and class checks, so a camera of another class ends here
  // with -1.
  const int headerVersion = ZkGetHeaderVersion(camera);
  if (headerVersion < 0) return -1;
  if (headerVersion == 2) {
    std::unique_ptr<ZkHeaderV2> header;
    // Only a zero result goes on to read the header's fields.
    if (ZkGetBootdataHeaderV2(camera, header) != 0) return -1;
    version = VersionNumbers(header->productVersion, header->lensVersion, header->contentVersion);
  } else if (headerVersion == 3) {
    std::unique_ptr<ZkHeaderV3> header;
    if (ZkGetBootdataHeaderV3(camera, header) != 0) return -1;
    version =
        VersionNumbers(header->hbFwVersion[0], header->hbFwVersion[1], header->vendorFwVersion, header->customNumber);
  }
  return 0;
}
