// The GMSL test over a USB module camera: finds the chips, runs the sweeps per iteration, averages the margins.
#include "ZkGMSLAlgoUSB.h"

#include <algorithm>
#include <cstdint>

#include "GMSLAlgo.h"
#include "GMSLLinkRegisters.h"
#include "ModuleBusLock.h"
#include "ZkZelkorCamera.h"
#include "core/Logger.h"
#include "core/ProgressReporter.h"

namespace {

// Tags for the error lines of the run and of the chip search.
constexpr const char* kRun = "ZkGMSLAlgoUSB::RunGMSLAlgo";
constexpr const char* kFind = "ZkGMSLAlgoUSB::FindDesSerDevice";

// Every 7-bit address from 0x03 to 0x77 is probed, both ends included.
constexpr uint8_t kFirstAddress = 0x03;
constexpr uint8_t kLastAddress = 0x77;
// Each probe reads one byte from register 0x000D, sent as a two-byte register address.
constexpr uint16_t kChipIdRegister = 0x000D;
constexpr uint8_t kRegisterWidth = 2;
constexpr uint8_t kSerializerId = 0xBF;
constexpr const char* kSerializerName = "MAX96717";

struct ChipId {
  uint8_t id;
  const char* name;
};

// The chip identifiers that mark a deserializer; any other non-serializer identifier is ignored.
constexpr ChipId kDeserializers[] = {{0x94, "MAX9296A"}, {0xA2, "MAX96724"}, {0xBE, "MAX96716A"}, {0xC9, "MAX96714"}};

struct LinkOfAddress {
  uint8_t address;
  int link;
};

// Each link has two serializer addresses; for example, 0x32 and 0x42 both mean link 1.
constexpr LinkOfAddress kLinkMap[] = {{0x31, 0}, {0x40, 0}, {0x32, 1}, {0x42, 1},
                                      {0x33, 2}, {0x44, 2}, {0x34, 3}, {0x46, 3}};

const char* DeserializerName(uint8_t id) {
  const auto* found = std::find_if(std::begin(kDeserializers), std::end(kDeserializers),
                                   [id](const ChipId& chip) { return chip.id == id; });
  return found == std::end(kDeserializers) ? nullptr : found->name;
}

const LinkOfAddress* LinkOf(uint8_t address) {
  const auto* found = std::find_if(std::begin(kLinkMap), std::end(kLinkMap),
                                   [address](const LinkOfAddress& entry) { return entry.address == address; });
  return found == std::end(kLinkMap) ? nullptr : found;
}

}  // namespace

// Both arguments are checked before the module's operation turn is taken. Only then are the
// members set that the scan and MakeChip read.
int ZkGMSLAlgoUSB::RunGMSLAlgo(std::shared_ptr<ZkZelkorCamera> tested, GMSLMarginResult& result, int iterations,
                               std::function<void(int)> progress) {
  if (!tested) {
    LogErrorAt(kRun, "Invalid sensor camera object.");
    return -1;
  }
  if (iterations < 1) {
    LogErrorAt(kRun, "Iteration count must be greater than 0");
    return -1;
  }
  // A turn not granted ends the run with −1 and sets none of the members.
  const ModuleBusLock::OperationTurn turn(*tested, kRun);
  if (!turn) return -1;
  camera = std::move(tested);
  interfaceType = camera->DeviceInfo().interfaceType;
  devicePath = camera->DeviceInfo().path;
  if (FindDesSerDevice() != 0) {
    LogErrorAt(kRun, "Failed to locate GMSL deserializer/serializer.");
    return -1;
  }
  const GMSLMarginParams forward{link, 410, 50, 10, 2};
  const GMSLMarginParams reverse{link, 250, 50, 10, 2};
  LogInfo("Start GMSL link margin algorithm.");
  // Two progress slots per iteration: the forward sweep takes even slot k and the reverse sweep k
  // + 1. With 3 iterations there are 6 slots, and iteration 2 uses slots 2 and 3.
  const int64_t total = int64_t{2} * iterations;
  ProgressReporter overall(std::move(progress));
  // The caller's progress for sub-run k of the total; empty without a caller's.
  const auto MakeSubProgress = [&overall, total](int64_t k) { return overall.Share(k, total); };
  int64_t forwardSum = 0;
  int64_t reverseSum = 0;
  for (int64_t i = 1; i <= iterations; ++i) {
    const int64_t k = 2 * (i - 1);
    LogInfo("Running iteration {}/{}.", i, iterations);
    LogInfo("Start Forward algorithm.");
    int forwardMargin = 0;
    // Any failed sweep ends the run with `result` unchanged, discarding the margins summed so far.
    if (GMSLAlgo::ForwardMarginAlgo2(serializer.get(), deserializer.get(), forward, true, &forwardMargin,
                                     MakeSubProgress(k)) != 0) {
      return -1;
    }
    LogInfo("Forward algorithm completed.");
    LogInfo("Start Reverse algorithm.");
    int reverseMargin = 0;
    if (GMSLAlgo::ReverseMarginAlgo3(serializer.get(), deserializer.get(), reverse, &reverseMargin,
                                     MakeSubProgress(k + 1)) != 0) {
      return -1;
    }
    LogInfo("Reverse algorithm completed.");
    forwardSum += forwardMargin;
    reverseSum += reverseMargin;
  }
  // Integer division truncates toward zero: a forward sum of 7 over 2 iterations stores 3, and −7
  // stores −3.
  result.forward = static_cast<int32_t>(forwardSum / iterations);
  result.reverse = static_cast<int32_t>(reverseSum / iterations);
  LogInfo("GMSL link margin algorithm completed.");
  return 0;
}

// The scan's thread logs nothing while it runs: most addresses answer nothing, and the tunnel would report each. A read
// that gave up waiting for the module bus ends it: every further read would wait as long.
ZkGMSLAlgoUSB::ScanResult ZkGMSLAlgoUSB::ScanBus() {
  // Lines stay quiet for the scan, and the watch tells a failed read that timed out on the bus
  // apart from an empty address.
  const QuietLines quiet;
  const ModuleBusLock::GiveUpWatch busBusy;
  ScanResult found;
  for (uint8_t address = kFirstAddress; address <= kLastAddress; ++address) {
    uint8_t id = 0;
    // A silent address is skipped. A read that gave up stops the scan at that address, recorded in
    // busyAt.
    if (camera->GenericI2CRead(address, kRegisterWidth, kChipIdRegister, 1, &id) != 0) {
      if (!busBusy.GaveUp()) continue;
      found.busyAt = address;
      break;
    }
    const char* name = DeserializerName(id);
    // Only the first deserializer is kept. A later one has an identifier other than 0xBF, so the
    // else branch ignores it too.
    if (name != nullptr && found.deserializerName == nullptr) {
      found.deserializerAddress = address;
      found.deserializerName = name;
    } else if (id == kSerializerId) {
      found.serializerAddresses.push_back(address);
    }
  }
  return found;
}

int ZkGMSLAlgoUSB::FindDesSerDevice() {
  if (!camera) return -1;
  ScanResult found = ScanBus();
  // Zero can mean "none" because the scan starts at 0x03.
  if (found.busyAt != 0) {
    LogErrorAt(kFind, "Module bus busy on USB device {}: scan stopped at address 0x{:02x}.", devicePath, found.busyAt);
    return -1;
  }
  if (found.deserializerName == nullptr) {
    LogErrorAt(kFind, "No GMSL deserializer found on USB device {}.", devicePath);
    return -1;
  }
  if (found.serializerAddresses.empty()) {
    LogErrorAt(kFind, "No GMSL serializer (MAX96717) found on USB device {}.", devicePath);
    return -1;
  }
  deserializer = MakeChip(found.deserializerAddress, found.deserializerName);
  // After sorting, the lowest address in the link map wins. Serializers at 0x42 and 0x50 give
  // 0x42, which is link 1.
  std::sort(found.serializerAddresses.begin(), found.serializerAddresses.end());
  const LinkOfAddress* mapped = nullptr;
  for (const uint8_t address : found.serializerAddresses) {
    if ((mapped = LinkOf(address)) != nullptr) break;
  }
  if (mapped == nullptr) {
    LogErrorAt(kFind, "No serializer address matched the link map on USB device {}.", devicePath);
    return -1;
  }
  serializer = MakeChip(mapped->address, kSerializerName);
  link = mapped->link;
  LogInfo("Find Deserializer: {}(0x{:02x}), Serializer: MAX96717(0x{:02x}), Link: {}.", found.deserializerName,
          found.deserializerAddress, mapped->address, GMSLLinkLetter(link));
  return 0;
}

// Each chip gets a generic device record with the scanned name, the camera's interface type and
// path, and the camera's control.
std::unique_ptr<GmslDevice> ZkGMSLAlgoUSB::MakeChip(uint8_t address, const char* name) const {
  ZkDeviceInfo info{};
  info.interfaceType = interfaceType;
  info.productType = ZK_CAMERA_PRODUCT_TYPE_GENERIC;
  info.path = devicePath;
  info.deviceName = name;
  return std::make_unique<GmslDevice>(address, info, camera->Control());
}
