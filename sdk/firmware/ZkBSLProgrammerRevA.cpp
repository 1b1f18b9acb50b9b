// The first bootloader protocol's programmer.
#include "ZkBSLProgrammerRevA.h"

#include <windows.h>

#include <algorithm>
#include <chrono>

#include "BSLPassword.h"
#include "FlashSection.h"
#include "KoraFlashLayout.h"
#include "core/Logger.h"
#include "core/ProgressReporter.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

// First byte of every packet. `WritePacket` writes to the register formed by this byte and the
// packet's low length byte, so the register depends on the packet's length.
constexpr uint8_t kHeader = 0x80;
constexpr uint8_t kConnection = 0x12;
constexpr uint8_t kUnlock = 0x21;
constexpr uint8_t kRangeErase = 0x23;
constexpr uint8_t kProgramData = 0x20;
constexpr uint8_t kVerification = 0x26;
constexpr uint8_t kStartApplication = 0x40;
// The byte `IsCoreSuccess` requires at response[3]; the status byte 0 must follow it at
// response[4].
constexpr uint8_t kCoreResponse = 0x3B;
// Expected at response[3] of a verification answer; the device's four CRC bytes follow at 4 to 7.
constexpr uint8_t kVerificationResponse = 0x32;
// Read with a one-byte register address; the bootloader is ready only when this register holds
// `kReady`.
constexpr uint8_t kReadyRegister = 0xBB;
constexpr uint8_t kReady = 0x51;
// Equals the header byte followed by length 1, the length of a command-only packet. The connection
// command is therefore written to this register, and its acknowledgement is read from it.
constexpr uint16_t kShortRegister = 0x8001;
constexpr uint16_t kUnlockRegister = 0x8021;
// A packet with two 4-byte words has length 9, giving header 0x80 and 0x09. Both the range-erase
// packet and the verification packet are answered here.
constexpr uint16_t kRangeRegister = 0x8009;
// Image bytes per program packet. With the 4-byte address and the command byte, a full chunk has
// length 133 (0x85).
constexpr uint32_t kChunk = 128;
// The largest range one verification packet covers in `VerifyInPieces`.
constexpr uint32_t kPiece = 0x10000;
// Tries at reading mode 0 back in `RetryEnterBSLMode` on the raw-read interface.
constexpr int kRetryAttempts = 10;
// Counted from writing the erase packet, so the acknowledgement read falls inside this wait.
constexpr std::chrono::milliseconds kEraseWait{1000};
constexpr std::chrono::milliseconds kVerificationWait{300};
constexpr DWORD kResponseWait = 100;
// Pause after `FlashSectionRevA` has left the bootloader, before it returns.
constexpr DWORD kLeaveWait = 300;

// Appends little-endian; for example, 0x1F800 becomes 00 F8 01 00.
void PutWord(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Sleeps what is left of `wait` since `start`.
void SleepUntil(std::chrono::steady_clock::time_point start, std::chrono::milliseconds wait) {
  // Negative once the wait has already passed; in that case nothing is slept.
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(start + wait - std::chrono::steady_clock::now());
  if (left.count() > 0) Sleep(static_cast<DWORD>(left.count()));
}

// The size check guards both indexes, so a short or empty response fails rather than being read
// past its end.
bool IsCoreSuccess(const std::vector<uint8_t>& response) {
  return response.size() >= 5 && response[3] == kCoreResponse && response[4] == 0x00;
}

// Used only for log values; a byte the response lacks shows as 0xFF.
uint8_t ByteOr(const std::vector<uint8_t>& bytes, std::size_t index) {
  return index < bytes.size() ? bytes[index] : 0xFF;
}

}  // namespace

// Keeps the pointers only. Every read of the image, `BinInfo` and section fields, and every write
// to `bslMode`, goes to storage the caller owns, which must outlive this object.
ZkBSLProgrammerRevA::ZkBSLProgrammerRevA(ZkZelkorCamera* camera, uint8_t mcuI2CAddress, std::vector<uint8_t>* image,
                                         BinInfo* binInfo, uint32_t* productInfoAddr, uint32_t* productInfoLen,
                                         uint32_t* calibrationAddr, uint32_t* calibrationLen, int* bslMode,
                                         int* imageType)
    : camera(camera),
      mcuI2CAddress(mcuI2CAddress),
      image(image),
      binInfo(binInfo),
      productInfoAddr(productInfoAddr),
      productInfoLen(productInfoLen),
      calibrationAddr(calibrationAddr),
      calibrationLen(calibrationLen),
      bslMode(bslMode),
      imageType(imageType) {}

const std::string& ZkBSLProgrammerRevA::DeviceName() const { return camera->DeviceInfo().deviceName; }

// The usual reflected CRC-32 polynomial, starting from all ones with no final inversion. The
// result is written least significant byte first.
void ZkBSLProgrammerRevA::ComputeCrc32(uint32_t length, const uint8_t* data, uint8_t* out4) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint32_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  for (int i = 0; i < 4; ++i) out4[i] = static_cast<uint8_t>(crc >> (8 * i));
}

// Layout: header, 16-bit little-endian length, command, data, then 4 CRC bytes. The length counts
// the command plus the data. An empty `data` gives 8 bytes: 80 01 00, the command, and the CRC.
std::vector<uint8_t> ZkBSLProgrammerRevA::Packet(uint8_t command, const std::vector<uint8_t>& data) {
  const auto length = static_cast<uint16_t>(data.size() + 1);
  std::vector<uint8_t> packet(4 + data.size() + 4);
  packet[0] = kHeader;
  packet[1] = static_cast<uint8_t>(length);
  packet[2] = static_cast<uint8_t>(length >> 8);
  packet[3] = command;
  std::copy(data.begin(), data.end(), packet.begin() + 4);
  // The CRC covers the `length` bytes from the command onward and is stored directly after them.
  ComputeCrc32(length, packet.data() + 3, packet.data() + 3 + length);
  return packet;
}

std::vector<uint8_t> ZkBSLProgrammerRevA::BuildVerificationPacket(uint32_t address, uint32_t length) {
  std::vector<uint8_t> data;
  PutWord(data, address);
  PutWord(data, length);
  return Packet(kVerification, data);
}

int ZkBSLProgrammerRevA::WritePacket(const std::vector<uint8_t>& packet) {
  // The high length byte becomes the first data byte. A connection packet goes to 0x8001 with 6
  // data bytes: 00 12 and the CRC.
  const auto reg = static_cast<uint16_t>(packet[0] << 8 | packet[1]);
  // Uses the default `kAnswered`: a failure the device answered ends the write, and a give-up is
  // retried only after the erase has begun.
  return retry.Write("WritePacket", [&] {
    return camera->GenericI2CWrite(mcuI2CAddress, 2, reg, static_cast<uint16_t>(packet.size() - 2), packet.data() + 2);
  });
}

bool ZkBSLProgrammerRevA::PacketSent(const std::vector<uint8_t>& packet) {
  // A write that failed without a give-up still counts as sent, so the acknowledgement read that
  // follows reports the failure.
  return WritePacket(packet) >= 0 || !retry.GaveUp();
}

int ZkBSLProgrammerRevA::ReadI2CBytes(uint16_t reg, uint16_t count, uint8_t* out) {
  return retry.Read("ReadI2CBytes", [&] {
    // The raw read sends no register address, so `reg` only matters on the other interfaces.
    if (camera->DeviceInfo().interfaceType == 1) return camera->GenericI2CRawRead(mcuI2CAddress, count, out);
    return camera->GenericI2CRead(mcuI2CAddress, 2, reg, count, out);
  });
}

int ZkBSLProgrammerRevA::ReadAck(uint16_t reg, uint8_t& ack) {
  // Preset so that a failed read never leaves a passing 0x00 in `ack`.
  ack = 0xFF;
  return ReadI2CBytes(reg, 1, &ack) < 0 ? -1 : 0;
}

int ZkBSLProgrammerRevA::ReadResponse(uint16_t reg, std::vector<uint8_t>& out) {
  out.assign(3, 0);
  if (ReadI2CBytes(reg, 3, out.data()) < 0) return -1;
  // Bytes 1 to 2 hold the packet length; adding 4 covers the trailing CRC. For example, length 5
  // makes 9 more bytes be read and appended, so out[3] is the byte after the 3-byte header.
  const auto rest = static_cast<uint16_t>((out[1] | out[2] << 8) + 4);
  if (rest == 0) return 0;
  std::vector<uint8_t> tail(rest, 0);
  if (ReadI2CBytes(reg, rest, tail.data()) < 0) return -1;
  out.insert(out.end(), tail.begin(), tail.end());
  return 0;
}

int ZkBSLProgrammerRevA::EnterBSLMode() {
  if (camera->SetBSLMode(1) < 0) {
    LogErrorAt("EnterBSLMode", "{} failed to enter BSL mode.", DeviceName());
    return -1;
  }
  return 0;
}

// Always 0; a failed write is only logged.
int ZkBSLProgrammerRevA::ResetBSLModeToZero() {
  if (camera->SetBSLMode(0) < 0) LogWarnAt("ResetBSLModeToZero", "Failed to set BSL mode to 0.");
  return 0;
}

// On the raw-read interface, mode 0 is written and read back up to ten times. Elsewhere it is
// written once and not checked. Not reaching mode 0 is only logged; the result depends solely on
// the final write of mode 1.
int ZkBSLProgrammerRevA::RetryEnterBSLMode() {
  constexpr const char* kFunction = "RetryEnterBSLMode";
  if (camera->DeviceInfo().interfaceType == 1) {
    uint8_t lastRead = 0xFF;
    bool reset = false;
    for (int attempt = 1; attempt <= kRetryAttempts && !reset; ++attempt) {
      camera->SetBSLMode(0);
      uint8_t mode = 0xFF;
      const bool read = camera->GetBSLMode(mode) >= 0;
      // `lastRead` keeps the last successful read, so the warning shows 0xFF only while no read
      // has succeeded.
      if (read) lastRead = mode;
      reset = read && mode == 0;
      if (reset) {
        LogInfoAt(kFunction, "BSL mode reset to 0 after {} attempt(s)", attempt);
      } else {
        LogWarnAt(kFunction, "BSL mode not reset yet (mode=0x{:02x}), retry {}/{}", lastRead, attempt, kRetryAttempts);
      }
    }
    if (!reset) LogErrorAt(kFunction, "Failed to reset BSL mode after {} attempts", kRetryAttempts);
  } else if (camera->SetBSLMode(0) < 0) {
    LogWarnAt(kFunction, "Failed to clear BSL mode before retry");
  }
  if (camera->SetBSLMode(1) < 0) {
    LogErrorAt(kFunction, "{} failed to enter BSL mode in retry.", DeviceName());
    return -1;
  }
  return 0;
}

// Read directly, not through `retry`, so a bus give-up here is not retried and simply means not
// ready.
bool ZkBSLProgrammerRevA::IsBootloaderReady() {
  uint8_t ready = 0;
  return camera->GenericI2CRead(mcuI2CAddress, 1, kReadyRegister, 1, &ready) >= 0 && ready == kReady;
}

int ZkBSLProgrammerRevA::SendConnectionCommand() {
  if (WritePacket(Packet(kConnection, {})) < 0) return -1;
  uint8_t ack = 0;
  // Read from the same register the command packet was written to; any acknowledgement other than
  // 0x00 fails.
  return ReadAck(kShortRegister, ack) == 0 && ack == 0x00 ? 0 : -1;
}

int ZkBSLProgrammerRevA::CheckDriver() {
  // Interface type 0 takes the USB path; any other value takes the MIPI path.
  return camera->DeviceInfo().interfaceType != 0 ? CheckDriverForMipi() : CheckDriverForUsb();
}

// Tries entry with the connection command first (`bslMode` 2), then the retry without it
// (`bslMode` 1). `LeaveBootloader` sends the start packet only for mode 2.
int ZkBSLProgrammerRevA::CheckDriverForUsb() {
  constexpr const char* kFunction = "CheckDriverForUsb";
  *bslMode = 2;
  if (EnterBSLMode() < 0) return -1;
  if (SendConnectionCommand() == 0 && IsBootloaderReady()) return 0;
  LogWarnAt(kFunction, "{} retrying BSL mode change.", DeviceName());
  *bslMode = 1;
  // The retry path sends no connection command, so readiness alone decides the result.
  if (RetryEnterBSLMode() < 0) return -1;
  if (IsBootloaderReady()) return 0;
  LogErrorAt(kFunction, "{} failed to change the BSL mode.", DeviceName());
  ResetBSLModeToZero();
  return -1;
}

// Reverses the USB order: the first try sends no connection command (`bslMode` 1); the retry
// (`bslMode` 2) needs the command to be acknowledged before readiness counts.
int ZkBSLProgrammerRevA::CheckDriverForMipi() {
  constexpr const char* kFunction = "CheckDriverForMipi";
  *bslMode = 1;
  if (EnterBSLMode() < 0) return -1;
  if (IsBootloaderReady()) return 0;
  LogWarnAt(kFunction, "{} retrying BSL mode change.", DeviceName());
  *bslMode = 2;
  if (RetryEnterBSLMode() < 0) return -1;
  if (SendConnectionCommand() < 0) {
    LogErrorAt(kFunction, "{} failed to connect to BSL mode.", DeviceName());
    ResetBSLModeToZero();
    return -1;
  }
  if (IsBootloaderReady()) return 0;
  LogErrorAt(kFunction, "{} failed to change the BSL mode.", DeviceName());
  ResetBSLModeToZero();
  return -1;
}

// A failed read returns -1 without a line; a refused acknowledgement or response logs only the
// device name at `site`.
int ZkBSLProgrammerRevA::CheckCoreReply(uint16_t reg, LogSite site) {
  uint8_t ack = 0;
  if (ReadAck(reg, ack) < 0) return -1;
  if (ack != 0x00) {
    LogErrorAt(site, "{}", DeviceName());
    return -1;
  }
  std::vector<uint8_t> response;
  if (ReadResponse(reg, response) < 0) return -1;
  if (!IsCoreSuccess(response)) {
    LogErrorAt(site, "{}", DeviceName());
    return -1;
  }
  return 0;
}

int ZkBSLProgrammerRevA::CleanSensorFirmwareRevA(int region) {
  constexpr const char* kFunction = "CleanSensorFirmwareRevA";
  uint32_t start = 0;
  uint32_t end = 0;
  // End addresses are inclusive. Region 0 runs from the control address to 0x1F7FF, just below the
  // calibration block at 0x1F800. Region 1, with a calibration block of 0x400 bytes at 0x1F800,
  // ends at 0x1FBFF.
  if (region == 0) {
    start = binInfo->controlAddr;
    // The calibration block and the product information above it stay, whatever the file says.
    end = kFlashRevA.calibration - 1;
  } else if (region == 1) {
    start = *calibrationAddr;
    end = *calibrationAddr + *calibrationLen - 1;
  } else if (region == 2) {
    start = *productInfoAddr;
    end = *productInfoAddr + *productInfoLen - 1;
  } else {
    return -1;
  }
  const BSLPassword password = ReadBSLPassword(kFunction);
  std::vector<uint8_t> range;
  PutWord(range, start);
  PutWord(range, end);
  // The device must accept the unlock, answered at `kUnlockRegister`, before the range erase is
  // sent.
  if (WritePacket(Packet(kUnlock, {password.begin(), password.end()})) < 0) return -1;
  if (CheckCoreReply(kUnlockRegister, kFunction) < 0) return -1;
  if (WritePacket(Packet(kRangeErase, range)) < 0) return -1;
  // From this point the flash may be changing. Give-ups are retried, and callers checking `Begun`
  // no longer treat a failure as leaving the flash untouched.
  retry.Begin();
  const auto written = std::chrono::steady_clock::now();
  uint8_t ack = 0;
  if (ReadAck(kRangeRegister, ack) < 0) return -1;
  // The rest of the second is slept before the acknowledgement is judged, so even a refused erase
  // returns only after the full wait.
  SleepUntil(written, kEraseWait);
  if (ack != 0x00) {
    LogErrorAt(kFunction, "{}", DeviceName());
    return -1;
  }
  std::vector<uint8_t> response;
  if (ReadResponse(kRangeRegister, response) < 0) return -1;
  if (!IsCoreSuccess(response)) {
    LogErrorAt(kFunction, "{}", DeviceName());
    return -1;
  }
  return 0;
}

// Compares against the bytes left after the offset instead of adding the offset to the length, so
// large values cannot wrap. For example, 100 bytes, offset 96 and length 8 fails because 8 > 4.
bool ZkBSLProgrammerRevA::RangeInImage(std::size_t fileOffset, uint32_t length) const {
  return fileOffset <= image->size() && length <= image->size() - fileOffset;
}

int ZkBSLProgrammerRevA::ProgramSectionRevA(uint32_t address, uint32_t length, std::size_t fileOffset,
                                            std::function<void(int)> progress, int progressFrom, int progressTo) {
  constexpr const char* kFunction = "ProgramSectionRevA";
  // An empty section succeeds before the range check, even with an offset past the image.
  if (length == 0) return 0;
  if (!RangeInImage(fileOffset, length)) return -1;
  ProgressReporter reporter(std::move(progress), Unsigned32Scale, ProgressReporter::Repeats::kSkipped);
  uint32_t done = 0;
  while (done < length) {
    // The last chunk is shorter; for example, length 300 sends 128, 128, then 44 bytes.
    const uint32_t n = std::min(length - done, kChunk);
    std::vector<uint8_t> data;
    PutWord(data, address + done);
    data.insert(data.end(), image->begin() + static_cast<std::ptrdiff_t>(fileOffset + done),
                image->begin() + static_cast<std::ptrdiff_t>(fileOffset + done + n));
    const std::vector<uint8_t> packet = Packet(kProgramData, data);
    // The same register `WritePacket` writes to. A full chunk gives 0x8085; a 44-byte chunk has
    // length 49 and gives 0x8031.
    const auto reg = static_cast<uint16_t>(kHeader << 8 | packet[1]);
    if (!PacketSent(packet)) return -1;
    uint8_t ack = 0;
    if (ReadAck(reg, ack) < 0) return -1;
    if (ack != 0x00) {
      LogErrorAt(kFunction, "{}", DeviceName());
      return -1;
    }
    std::vector<uint8_t> response;
    if (ReadResponse(reg, response) < 0) return -1;
    if (!IsCoreSuccess(response)) {
      LogErrorAt(kFunction, "{} response[3]=0x{:02x}, response[4]=0x{:02x}", DeviceName(), ByteOr(response, 3),
                 ByteOr(response, 4));
      return -1;
    }
    done += n;
    reporter.Step(progressFrom, progressTo, done, length);
  }
  return 0;
}

// Asks the device for the CRC of the flash range and compares it with the CRC computed here over
// the same image bytes. Both answers are read from `kRangeRegister`, because the verification
// packet has length 9.
bool ZkBSLProgrammerRevA::VerifySectionRevA(uint32_t address, uint32_t length, std::size_t fileOffset, bool logErrors) {
  constexpr const char* kFunction = "VerifySectionRevA";
  if (!RangeInImage(fileOffset, length)) return false;
  const std::vector<uint8_t> packet = BuildVerificationPacket(address, length);
  uint8_t expected[4] = {};
  ComputeCrc32(length, image->data() + fileOffset, expected);
  if (!PacketSent(packet)) return false;
  const auto written = std::chrono::steady_clock::now();
  // The wait starts right after the write, so the device gets the full 300 ms before the
  // acknowledgement is read.
  SleepUntil(written, kVerificationWait);
  uint8_t ack = 0;
  if (ReadAck(kRangeRegister, ack) < 0) return false;
  if (ack != 0x00) {
    if (logErrors) LogErrorAt(kFunction, "verificationResponse[0] is not 0x00, it is 0x{:02x}", ack);
    return false;
  }
  // A further pause between the acknowledgement and the response carrying the CRC.
  Sleep(kResponseWait);
  std::vector<uint8_t> response;
  if (ReadResponse(kRangeRegister, response) < 0) return false;
  // At least 8 bytes guarantee that response[4] to [7] exist for the comparison and the log line
  // below.
  if (response.size() < 8 || response[3] != kVerificationResponse) {
    if (logErrors) {
      LogErrorAt(kFunction, "verificationResponse[4] is not 0x32, it is 0x{:02x}", ByteOr(response, 3));
    }
    return false;
  }
  // The device's CRC bytes are compared in the same least-significant-first order `ComputeCrc32`
  // writes.
  if (std::equal(expected, expected + 4, response.begin() + 4)) return true;
  if (logErrors) {
    LogErrorAt(kFunction, "verificationCRC: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", expected[0], expected[1], expected[2],
               expected[3]);
    LogErrorAt(kFunction, "verificationResponse: 0x{:02x},0x{:02x},0x{:02x},0x{:02x}", response[4], response[5],
               response[6], response[7]);
  }
  return false;
}

bool ZkBSLProgrammerRevA::VerifyInPieces(uint32_t address, uint32_t length, std::size_t fileOffset) {
  // For example, length 0x24000 is checked as 0x10000, 0x10000 and 0x4000, with the address and
  // file offset advancing together. The first failing piece stops the loop.
  for (uint32_t done = 0; done < length; done += std::min(length - done, kPiece)) {
    if (!VerifySectionRevA(address + done, std::min(length - done, kPiece), fileOffset + done, true)) return false;
  }
  return true;
}

int ZkBSLProgrammerRevA::LeaveBootloader() {
  const bool withPacket = *bslMode == 2;
  // Once the start packet is written the result is 0, whatever the mode byte's write returns.
  if (withPacket && WritePacket(Packet(kStartApplication, {})) >= 0) {
    camera->SetBSLMode(0);  // the packet starts the application unacknowledged: the byte's answer is not looked at
    return 0;
  }
  // `ClearBootloaderMode` runs before `!withPacket` is tested, so the mode byte is written even
  // when the start packet failed. That case still returns -1.
  return ClearBootloaderMode(*camera, "LeaveBootloader") && !withPacket ? 0 : -1;
}

// Enters the bootloader, rejects a wrong image type, erases region 0, then programs and verifies
// the control part (progress 0 to 50). It then programs and verifies the boot data (50 to 99) and
// leaves the bootloader.
ZK_UPGRADE_RESULT ZkBSLProgrammerRevA::UpdateSensorFirmwareRevA(std::function<void(int)> progress) {
  constexpr const char* kFunction = "UpdateSensorFirmwareRevA";
  const ModuleBusLock::GiveUpWatch watch;
  if (CheckDriver() < 0) {
    // Only a bus give-up while entering sends the module back to its application; any other entry
    // failure reports the bootloader unreachable.
    return watch.GaveUp() ? LeaveAfterBusGiveUp(*camera, kFunction) : ZK_UPGRADE_BOOTLOADER_UNREACHABLE;
  }
  if (*imageType != 0) {
    LogErrorAt(kFunction, "Firmware is incompatible with this device.");
    // A module with a good application keeps running it, a start packet that found the bus taken included.
    LeaveBootloader();
    return ZK_UPGRADE_INCOMPATIBLE_IMAGE;
  }
  LogInfoAt(kFunction, "Start to clean sensor.");
  // This watch covers the erase alone. A give-up with `retry` not yet begun means the erase packet
  // was never written, so the flash is unchanged.
  const ModuleBusLock::GiveUpWatch erasing;
  if (CleanSensorFirmwareRevA(0) < 0) {
    LogErrorAt(kFunction, "{} Failed to clean sensor.", DeviceName());
    return erasing.GaveUp() && !retry.Begun() ? LeaveAfterBusGiveUp(*camera, kFunction) : ZK_UPGRADE_ERASE_FAILED;
  }
  LogInfoAt(kFunction, "Clean sensor done.");
  ProgressReporter whole(progress);
  whole.Report(0);
  const uint32_t controlLen = binInfo->controlLen;
  if (ProgramSectionRevA(binInfo->controlAddr, controlLen, kControlOffset, progress, 0, 50) < 0) {
    return ZK_UPGRADE_PROGRAM_FAILED;
  }
  LogInfoAt(kFunction, "start verification mcu control");
  // This first verification's result is discarded and logs nothing; only the second, logging call
  // decides.
  VerifySectionRevA(binInfo->controlAddr, controlLen, kControlOffset, false);
  if (!VerifySectionRevA(binInfo->controlAddr, controlLen, kControlOffset, true)) return ZK_UPGRADE_VERIFY_FAILED;
  LogInfoAt(kFunction, "Verification mcu control done");
  // The boot data follows the control part directly in the loaded bytes.
  const std::size_t bootdataOffset = kControlOffset + controlLen;
  if (ProgramSectionRevA(binInfo->bootdataAddr, binInfo->bootdataLen, bootdataOffset, progress, 50, 99) < 0) {
    return ZK_UPGRADE_PROGRAM_FAILED;
  }
  LogInfoAt(kFunction, "start verification bootdata");
  if (!VerifyInPieces(binInfo->bootdataAddr, binInfo->bootdataLen, bootdataOffset)) return ZK_UPGRADE_VERIFY_FAILED;
  LogInfoAt(kFunction, "Verification bootdata done");
  // The image is already written and verified here; only the exit from the bootloader failed.
  if (LeaveBootloader() < 0) return ZK_UPGRADE_START_FAILED;
  whole.Done();
  return ZK_UPGRADE_SUCCESS;
}

int ZkBSLProgrammerRevA::FlashSectionRevA(int region, bool fromFile) {
  constexpr const char* kFunction = "FlashSectionRevA";
  bool gaveUp = false;
  // `OpenSection` enters the bootloader through `CheckDriver` and erases the region through
  // `CleanSensorFirmwareRevA`, in that order, before any byte is programmed.
  const std::optional<FlashSection> section = OpenSection(
      region, fromFile, {*binInfo, *productInfoAddr, *productInfoLen, *calibrationAddr, *calibrationLen, image->size()},
      {[this] { return CheckDriver(); }, [this](int r) { return CleanSensorFirmwareRevA(r); }, kFunction, DeviceName()},
      gaveUp);
  // A give-up before the erase leaves the flash as it was: the module goes back to its application.
  if (!section) return gaveUp && !retry.Begun() ? LeaveAfterBusGiveUp(*camera, kFunction) : -1;
  // No progress function is passed, so a section write reports no progress.
  if (ProgramSectionRevA(section->address, section->length, section->fileOffset, {}, 0, 100) < 0) return -1;
  if (!VerifyInPieces(section->address, section->length, section->fileOffset)) return -1;
  if (LeaveBootloader() < 0) return -1;
  Sleep(kLeaveWait);
  return 0;
}
