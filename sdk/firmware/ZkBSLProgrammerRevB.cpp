// The second bootloader protocol's programmer.
#include "ZkBSLProgrammerRevB.h"

#include <windows.h>

#include <algorithm>

#include "FlashSection.h"
#include "KoraFlashLayout.h"
#include "core/Logger.h"
#include "core/ProgressReporter.h"
#include "families/ModuleBusLock.h"
#include "families/ZkZelkorCamera.h"

namespace {

// Every frame starts with kStart and carries its type in byte 1. The two-byte acknowledgement and
// ping frames have no length or CRC.
constexpr uint8_t kStart = 0x5A;
constexpr uint8_t kAck = 0xA1;
constexpr uint8_t kCommand = 0xA4;
constexpr uint8_t kData = 0xA5;
constexpr uint8_t kPing = 0xA6;
constexpr uint8_t kPingResponse = 0xA7;
// Command tags sit in the first payload byte, which is byte 6 of a built frame. IsErase looks for
// these two.
constexpr uint8_t kEraseRegion = 0x02;
constexpr uint8_t kEraseAll = 0x0D;
// Milliseconds slept after a frame is written and before the device's acknowledgement is read.
// RunCommandPack adds kShortWait to kLongWait, so an erase waits 2001 ms.
constexpr uint32_t kShortWait = 1;
constexpr uint32_t kLongWait = 2000;  // an erase's time
constexpr uint32_t kEraseAllWait = 200;
constexpr DWORD kReadMemoryWait = 200;
// A command response is a 6-byte header and 12 payload bytes. CheckCommand reads the status word
// at offset 10, and Transaction takes the returned value from offset 14.
constexpr int kResponseLength = 18;
constexpr int kLargestPacket = 246;  // a data frame and its read fit a 256-byte tunnel frame
constexpr uint32_t kDeviceIdProperty = 0x10;
constexpr uint32_t kVersionProperty = 0x01;
constexpr uint32_t kMaxPacketProperty = 0x0B;
// Sectors are 0x400 bytes. The second sector, 0x400 to 0x7FF, lies between the first sector and
// kFirmwareStart, and kGapMarker falls inside it at 0x400 + 0x0C.
constexpr uint32_t kFlashEnd = 0x40000;
constexpr uint32_t kSector = 0x400;
constexpr uint32_t kFirmwareStart = 0x800;
constexpr uint32_t kGapMarker = 0x40C;
// Caps how many bytes EraseFlashRegionRevB reads back from the start of a region it has just
// erased.
constexpr uint32_t kReadBackLimit = 256;

// Appends the value least significant byte first, so 0x1FFFE000 becomes 00 E0 FF 1F.
void PutWord(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint32_t WordAt(const uint8_t* bytes) {
  // The top byte is widened to uint32_t before the shift. Shifting the promoted int by 24 would
  // overflow a signed int whenever that byte's high bit is set.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Needs at least 7 bytes. Every frame given to Transaction comes from Frame with a payload of 4 or
// more bytes, so index 6 exists.
bool IsErase(const std::vector<uint8_t>& frame) {
  return frame[1] == kCommand && (frame[6] == kEraseRegion || frame[6] == kEraseAll);
}

// Takes the header by value, so each call extends its own copy with the little-endian parameter
// words.
std::vector<uint8_t> Parameters(std::vector<uint8_t> header, std::initializer_list<uint32_t> words) {
  for (const uint32_t word : words) PutWord(header, word);
  return header;
}

}  // namespace

ZkBSLProgrammerRevB::ZkBSLProgrammerRevB(ZkZelkorCamera* camera, uint8_t mcuI2CAddress, std::vector<uint8_t>* image,
                                         BinInfo* binInfo, uint32_t* productInfoAddr, uint32_t* productInfoLen,
                                         uint32_t* calibrationAddr, uint32_t* calibrationLen, int* imageType)
    : camera(camera),
      mcuI2CAddress(mcuI2CAddress),
      image(image),
      binInfo(binInfo),
      productInfoAddr(productInfoAddr),
      productInfoLen(productInfoLen),
      calibrationAddr(calibrationAddr),
      calibrationLen(calibrationLen),
      imageType(imageType) {}

const std::string& ZkBSLProgrammerRevB::DeviceName() const { return camera->DeviceInfo().deviceName; }

// Processes bits most significant first with polynomial 0x1021 from an initial value of 0, and
// stores the result low byte first. A single byte 0x01 shifts 0x0100 left seven times to 0x8000,
// then the eighth shift XORs in 0x1021, giving out2 = {0x21, 0x10}.
void ZkBSLProgrammerRevB::ComputeCrc16(uint32_t length, const uint8_t* data, uint8_t* out2) {
  uint16_t crc = 0;
  for (uint32_t i = 0; i < length; ++i) {
    crc = static_cast<uint16_t>(crc ^ data[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) != 0 ? crc << 1 ^ 0x1021 : crc << 1);
    }
  }
  out2[0] = static_cast<uint8_t>(crc);
  out2[1] = static_cast<uint8_t>(crc >> 8);
}

std::vector<uint8_t> ZkBSLProgrammerRevB::Frame(uint8_t type, const std::vector<uint8_t>& payload) {
  // Layout: start, type, 16-bit little-endian payload length, two CRC bytes, then the payload. A
  // 4-byte payload gives a 10-byte frame with frame[2] = 0x04 and frame[3] = 0x00.
  std::vector<uint8_t> frame(6 + payload.size());
  frame[0] = kStart;
  frame[1] = type;
  frame[2] = static_cast<uint8_t>(payload.size());
  frame[3] = static_cast<uint8_t>(payload.size() >> 8);
  std::copy(payload.begin(), payload.end(), frame.begin() + 6);
  // The CRC covers the first four bytes and the payload, skipping its own two bytes at offsets 4
  // and 5. CheckCommand and ReadMemoryChunkByBSL check received frames the same way.
  std::vector<uint8_t> crcInput(frame.begin(), frame.begin() + 4);
  crcInput.insert(crcInput.end(), payload.begin(), payload.end());
  ComputeCrc16(static_cast<uint32_t>(crcInput.size()), crcInput.data(), frame.data() + 4);
  return frame;
}

// Every failed write is made again, but one that gave up waiting for the bus before the erase.
int ZkBSLProgrammerRevB::WriteFrame(const std::vector<uint8_t>& frame, uint8_t address, const char* function) {
  const auto write = [&] {
    // The start byte goes as the register argument, so only the bytes from index 1 are sent. A
    // 10-byte frame therefore writes 9 bytes.
    return camera->GenericI2CWrite(address, 1, kStart, static_cast<uint16_t>(frame.size() - 1), frame.data() + 1);
  };
  return retry.Write(function, write, GiveUpRetry::Failures::kRetried);
}

int ZkBSLProgrammerRevB::ReadFrom(uint8_t address, uint16_t count, uint8_t* out) {
  // Interface type 1 uses a raw read. Any other type uses the register read with register and
  // register length 0.
  if (camera->DeviceInfo().interfaceType == 1) return camera->GenericI2CRawRead(address, count, out);
  return camera->GenericI2CRead(address, 0, 0, count, out);
}

int ZkBSLProgrammerRevB::ReadI2CBytes(uint16_t count, uint8_t* out) {
  // Always reads from the current mcuI2CAddress, which PingDevice may have changed.
  return retry.Read("ReadI2CBytes", [&] { return ReadFrom(mcuI2CAddress, count, out); });
}

// Sent after each accepted data chunk and each final response; the bootloader's next frame follows
// it.
int ZkBSLProgrammerRevB::SendAckByBSL() { return WriteFrame({kStart, kAck}, mcuI2CAddress, "SendAckByBSL"); }

// Checks in this order: type byte, CRC over bytes 0 to 3 and 6 to frameLength, then the status
// word at offset 10. Any mismatch returns -1, and only a zero status passes.
int ZkBSLProgrammerRevB::CheckCommand(int frameLength, const uint8_t* frame) {
  constexpr const char* kFunction = "CheckCommand";
  if (frame[1] != kCommand) return -1;
  std::vector<uint8_t> crcInput(frame, frame + 4);
  crcInput.insert(crcInput.end(), frame + 6, frame + frameLength);
  uint8_t crc[2] = {};
  ComputeCrc16(static_cast<uint32_t>(crcInput.size()), crcInput.data(), crc);
  if (crc[0] != frame[4] || crc[1] != frame[5]) {
    LogErrorAt(kFunction, "Verification CRC: 0x{:02x},0x{:02x}", crc[0], crc[1]);
    LogErrorAt(kFunction, "Verification Response: 0x{:02x},0x{:02x}", frame[4], frame[5]);
    return -1;
  }
  const uint32_t status = WordAt(frame + 10);
  if (status != 0) {
    LogErrorAt(kFunction, "Command Status Error: 0x{:08x}", status);
    return -1;
  }
  return 0;
}

// The order is fixed: write, sleep, read the two-byte acknowledgement, read and check the 18-byte
// response, then send the host acknowledgement. The device's next frame is only read after that
// acknowledgement.
int ZkBSLProgrammerRevB::Transaction(const std::vector<uint8_t>& frame, uint32_t waitMs, Messages messages,
                                     const char* function, uint32_t* value) {
  if (WriteFrame(frame, mcuI2CAddress, function) < 0) {
    LogErrorAt(function, "{}", DeviceName());
    return -1;
  }
  // Marks the retry state as begun only after an erase frame has been written. From then on,
  // callers no longer treat a bus give-up as leaving the flash untouched.
  if (IsErase(frame)) retry.Begin();
  Sleep(waitMs);
  // Zero-initialised, so a read that leaves the buffer untouched fails the kAck check on ack[1].
  uint8_t ack[2] = {};
  ReadI2CBytes(sizeof ack, ack);
  if (ack[1] != kAck) {
    if (messages == Messages::kCommand) {
      LogErrorAt(function, "{} response: 0x{:02x},0x{:02x}", DeviceName(), ack[0], ack[1]);
    } else if (messages == Messages::kDeviceId) {
      LogErrorAt(function, "{} response[1]: {:#x}", DeviceName(), ack[1]);
    } else {
      LogErrorAt(function, "{}", DeviceName());
    }
    return -1;
  }
  uint8_t response[kResponseLength] = {};
  ReadI2CBytes(sizeof response, response);
  if (CheckCommand(kResponseLength, response) < 0) {
    if (messages == Messages::kCommand) {
      LogErrorAt(function, "{} CheckCommand failed", DeviceName());
    } else {
      LogErrorAt(function, "{}", DeviceName());
    }
    return -1;
  }
  // The value is stored only after the CRC and status have passed.
  if (value != nullptr) *value = WordAt(response + 14);
  if (SendAckByBSL() < 0) {
    LogErrorAt(function, "{}", DeviceName());
    return -1;
  }
  return 0;
}

int ZkBSLProgrammerRevB::RunCommandPack(const std::vector<uint8_t>& header, uint32_t p1, uint32_t p2, bool longWait) {
  // The third parameter word is always 0. With longWait set, the pause is 2000 + 1 ms.
  const uint32_t wait = longWait ? kLongWait + kShortWait : kShortWait;
  return Transaction(Frame(kCommand, Parameters(header, {p1, p2, 0})), wait, Messages::kCommand, "RunCommandPack");
}

int ZkBSLProgrammerRevB::ExecuteDevice() {
  // Three parameter words follow the header. The first equals kFirmwareStart.
  return Transaction(Frame(kCommand, Parameters({0x09, 0x00, 0x00, 0x03}, {0x800, 0, 0x1FFFE000})), kShortWait,
                     Messages::kCommand, "ExecuteDevice");
}

int ZkBSLProgrammerRevB::GetProperty(uint32_t property, Messages messages, const char* function, uint32_t* value) {
  // A single parameter word, the property number, follows the header. The last header byte matches
  // the number of words in every command built here.
  return Transaction(Frame(kCommand, Parameters({0x07, 0x00, 0x00, 0x01}, {property})), kShortWait, messages, function,
                     value);
}

int ZkBSLProgrammerRevB::GetSystemDeviceId() {
  return GetProperty(kDeviceIdProperty, Messages::kDeviceId, "GetSystemDeviceId", nullptr);
}

int ZkBSLProgrammerRevB::GetBSLVersion() {
  return GetProperty(kVersionProperty, Messages::kPlain, "GetBSLVersion", nullptr);
}

int ZkBSLProgrammerRevB::GetMaxPacketSize() {
  constexpr const char* kFunction = "GetMaxPacketSize";
  uint32_t size = 0;
  if (GetProperty(kMaxPacketProperty, Messages::kPlain, kFunction, &size) < 0) return -1;
  // Accepts 1 to kLargestPacket. Until this stores a value, maxPacketSize stays 0, and ReadMemory,
  // VerifyData and ProgramSectionRevB refuse to run.
  if (size == 0 || size > kLargestPacket) {
    LogErrorAt(kFunction, "{} Invalid max packet size: {}", DeviceName(), size);
    return -1;
  }
  maxPacketSize = static_cast<int>(size);
  return 0;
}

int ZkBSLProgrammerRevB::FlashEraseAllUnsecureCommand() {
  constexpr const char* kFunction = "FlashEraseAllUnsecureCommand";
  // The payload is the four-byte header alone, with no parameter words. Its tag at byte 6 is
  // kEraseAll, so Transaction begins the retry state.
  if (Transaction(Frame(kCommand, {kEraseAll, 0x00, 0x00, 0x00}), kEraseAllWait, Messages::kPlain, kFunction) < 0) {
    return -1;
  }
  LogInfoAt(kFunction, "all region erased");
  return 0;
}

int ZkBSLProgrammerRevB::PingDevice() {
  constexpr const char* kFunction = "PingDevice";
  // Tries the configured address first, then kDefaultAddress if different. Duplicates are skipped,
  // so at most two addresses are probed.
  std::vector<uint8_t> candidates{mcuI2CAddress};
  if (mcuI2CAddress != kDefaultAddress) candidates.push_back(kDefaultAddress);
  for (const uint8_t address : candidates) {
    if (WriteFrame({kStart, kPing}, address, kFunction) < 0) continue;
    Sleep(kShortWait);
    uint8_t head[2] = {};
    // Reads without the retry wrapper, and any failure moves on to the next candidate. The eight
    // further bytes are read and discarded.
    if (ReadFrom(address, sizeof head, head) < 0 || head[1] != kPingResponse) continue;
    uint8_t rest[8] = {};
    if (ReadFrom(address, sizeof rest, rest) < 0) continue;
    // Adopting the answering address sends every later transfer there.
    mcuI2CAddress = address;
    return 0;
  }
  LogErrorAt(kFunction, "{}", DeviceName());
  return -1;
}

// Enters bootloader mode on the camera first. The steps must stay in this order: ping may change
// the address, and the packet size must be known before any memory read or write.
int ZkBSLProgrammerRevB::InitBSLModeRevB() {
  constexpr const char* kFunction = "InitBSLModeRevB";
  if (camera->SetBSLMode(1) < 0) {
    LogErrorAt(kFunction, "{} Failed to enter BSL mode.", DeviceName());
    return -1;
  }
  struct Step {
    const char* start;
    int (ZkBSLProgrammerRevB::*run)();
    const char* failure;
    const char* done;
  };
  static constexpr Step kSteps[] = {
      {"Start to ping device.", &ZkBSLProgrammerRevB::PingDevice, "Failed to ping the device.", "Ping device done."},
      {"Start to get system device ID.", &ZkBSLProgrammerRevB::GetSystemDeviceId, "Failed to get system device ID.",
       "Get system device ID done."},
      {"Start to get BSL version.", &ZkBSLProgrammerRevB::GetBSLVersion, "Failed to get BSL version.",
       "Get BSL version done."},
      {"Start to get Max Packet Size.", &ZkBSLProgrammerRevB::GetMaxPacketSize, "Failed to get Max Packet Size.",
       nullptr},
  };
  for (const Step& step : kSteps) {
    LogInfoAt(kFunction, "{}", step.start);
    if ((this->*step.run)() < 0) {
      LogErrorAt(kFunction, "{} {}", DeviceName(), step.failure);
      return -1;
    }
    // The last step has no done text because the line after the loop reports the size instead.
    if (step.done != nullptr) LogInfoAt(kFunction, "{}", step.done);
  }
  LogInfoAt(kFunction, "Get Max Packet Size done. Size: {}", maxPacketSize);
  return 0;
}

int ZkBSLProgrammerRevB::StartReadMemoryByBSL(uint32_t address, uint32_t byteCount) {
  // A three-word command with the address and byte count. The device then streams data frames
  // until the count is reached.
  if (RunCommandPack({0x03, 0x00, 0x00, 0x03}, address, byteCount, false) < 0) {
    LogErrorAt("StartReadMemoryByBSL", "{}", DeviceName());
    return -1;
  }
  return 0;
}

int ZkBSLProgrammerRevB::ReadMemoryChunkByBSL(uint32_t count, std::vector<uint8_t>& crcInput,
                                              std::vector<uint8_t>& frame) {
  constexpr const char* kFunction = "ReadMemoryChunkByBSL";
  // Resizes the caller's reused buffer to the chunk plus the 6-byte header, so the comparison in
  // VerifyData covers exactly the chunk.
  frame.assign(count + 6, 0);
  if (ReadI2CBytes(static_cast<uint16_t>(frame.size()), frame.data()) < 0) {
    LogErrorAt(kFunction, "BSLRead failed");
    return -1;
  }
  if (frame[1] != kData) {
    LogErrorAt(kFunction, "Get error response 0x{:02X}, expected 0xA5", frame[1]);
    return -1;
  }
  crcInput.assign(frame.begin(), frame.begin() + 4);
  crcInput.insert(crcInput.end(), frame.begin() + 6, frame.end());
  uint8_t crc[2] = {};
  ComputeCrc16(static_cast<uint32_t>(crcInput.size()), crcInput.data(), crc);
  if (crc[0] != frame[4] || crc[1] != frame[5]) {
    LogErrorAt(kFunction, "ReadMemory CRC: 0x{:02x},0x{:02x}", crc[0], crc[1]);
    LogErrorAt(kFunction, "ReadMemory Response: 0x{:02x},0x{:02x}", frame[4], frame[5]);
    return -1;
  }
  return 0;
}

int ZkBSLProgrammerRevB::FinishReadMemoryByBSL() {
  constexpr const char* kFunction = "FinishReadMemoryByBSL";
  uint8_t response[kResponseLength] = {};
  if (ReadI2CBytes(sizeof response, response) < 0) {
    LogErrorAt(kFunction, "BSLRead failed");
    return -1;
  }
  if (CheckCommand(kResponseLength, response) < 0) {
    LogErrorAt(kFunction, "{}", DeviceName());
    return -1;
  }
  return SendAckByBSL();
}

int ZkBSLProgrammerRevB::ReadMemory(uint32_t address, uint32_t count, uint8_t* out) {
  // Needs a prior successful InitBSLModeRevB so that maxPacketSize is set. A zero count or null
  // output is refused before any frame is sent.
  if (out == nullptr || count == 0 || maxPacketSize <= 0) return -1;
  if (StartReadMemoryByBSL(address, count) < 0) return -1;
  std::vector<uint8_t> crcInput;
  std::vector<uint8_t> frame;
  for (uint32_t done = 0; done < count;) {
    Sleep(kReadMemoryWait);
    // Chunks never exceed the packet size. 500 bytes with a size of 246 arrive as 246, 246 and 8,
    // each acknowledged before the next, followed by one final response.
    const uint32_t chunk = std::min(count - done, static_cast<uint32_t>(maxPacketSize));
    if (ReadMemoryChunkByBSL(chunk, crcInput, frame) < 0) return -1;
    std::copy_n(frame.begin() + 6, chunk, out + done);
    if (SendAckByBSL() < 0) return -1;
    done += chunk;
  }
  return FinishReadMemoryByBSL();
}

int ZkBSLProgrammerRevB::VerifyData(uint32_t address, uint32_t length, const uint8_t* expected,
                                    std::function<void(int)> progress, int progressFrom, int progressTo) {
  // Same chunked exchange as ReadMemory, but without the 200 ms pause before each chunk.
  if (maxPacketSize <= 0) return -1;
  if (StartReadMemoryByBSL(address, length) < 0) return -1;
  std::vector<uint8_t> crcInput;
  std::vector<uint8_t> frame;
  ProgressReporter reporter(std::move(progress), Unsigned32Scale, ProgressReporter::Repeats::kSkipped);
  for (uint32_t done = 0; done < length;) {
    const uint32_t chunk = std::min(length - done, static_cast<uint32_t>(maxPacketSize));
    if (ReadMemoryChunkByBSL(chunk, crcInput, frame) < 0) return -1;
    // A null `expected` checks only each chunk's type and CRC, which is how erases read back.
    // Otherwise the first mismatching chunk stops the read at its starting index.
    if (expected != nullptr && !std::equal(frame.begin() + 6, frame.end(), expected + done)) {
      LogErrorAt("VerifyData", "Verification data failed at index {}", done);
      return -1;
    }
    if (SendAckByBSL() < 0) return -1;
    done += chunk;
    reporter.Step(progressFrom, progressTo, done, length);
  }
  return FinishReadMemoryByBSL();
}

bool ZkBSLProgrammerRevB::RangeInImage(std::size_t fileOffset, uint32_t length) const {
  // Compares the length with the bytes left after the offset instead of adding them, so a large
  // length cannot wrap. A 0x1000-byte image accepts offset 0xF00 with length 0x100, but not with
  // 0x101.
  return fileOffset <= image->size() && length <= image->size() - fileOffset;
}

int ZkBSLProgrammerRevB::ProgramSectionRevB(uint32_t address, uint32_t length, std::size_t fileOffset,
                                            std::function<void(int)> progress, int progressFrom, int progressTo) {
  constexpr const char* kFunction = "ProgramSectionRevB";
  if (!RangeInImage(fileOffset, length) || maxPacketSize <= 0) return -1;
  // Announces the address and total length. Data frames then carry up to maxPacketSize image bytes
  // each, and the device acknowledges every one.
  if (RunCommandPack({0x04, 0x01, 0x00, 0x03}, address, length, false) < 0) return -1;
  ProgressReporter reporter(std::move(progress), Unsigned32Scale, ProgressReporter::Repeats::kSkipped);
  for (uint32_t done = 0; done < length;) {
    // With a zero length the loop is skipped, but the final response is still read and checked.
    const uint32_t chunk = std::min(static_cast<uint32_t>(maxPacketSize), length - done);
    const auto data = image->begin() + static_cast<std::ptrdiff_t>(fileOffset + done);
    if (WriteFrame(Frame(kData, {data, data + chunk}), mcuI2CAddress, kFunction) < 0) {
      LogErrorAt(kFunction, "{}", DeviceName());
      return -1;
    }
    Sleep(kShortWait);
    uint8_t ack[2] = {};
    ReadI2CBytes(sizeof ack, ack);
    if (ack[1] != kAck) {
      LogErrorAt(kFunction, "{} Check ack failed response[1] = {:#x}", DeviceName(), ack[1]);
      return -1;
    }
    done += chunk;
    reporter.Step(progressFrom, progressTo, done, length);
  }
  // The final response comes only after the last data frame has been acknowledged.
  uint8_t response[kResponseLength] = {};
  ReadI2CBytes(sizeof response, response);
  if (CheckCommand(kResponseLength, response) < 0) {
    LogErrorAt(kFunction, "{}", DeviceName());
    return -1;
  }
  return SendAckByBSL();
}

int ZkBSLProgrammerRevB::EraseFlashRegionRevB(uint32_t start, uint32_t byteCount) {
  constexpr const char* kFunction = "EraseFlashRegionRevB";
  // Uses the long wait so the erase can finish before its acknowledgement is read.
  if (RunCommandPack({kEraseRegion, 0x00, 0x00, 0x03}, start, byteCount, true) < 0) {
    LogErrorAt(kFunction, "{}", DeviceName());
    return -1;
  }
  // Reads back at most 256 bytes from the start and checks only their framing and CRC. A
  // zero-length erase reads nothing.
  if (byteCount != 0 && VerifyData(start, std::min(byteCount, kReadBackLimit), nullptr, {}, 0, 100) < 0) {
    LogErrorAt(kFunction, "{}", DeviceName());
    return -1;
  }
  return 0;
}

// The layout's blocks, whatever addresses a file (a refused one included) left behind: sections start at their blocks.
int ZkBSLProgrammerRevB::EraseRegionByKind(int kind) {
  // Kind 0 is firmware from 0x800 up to calibration, 1 is one block at calibration, 2 is product
  // info up to 0x40000, and 3 is the first sector. Any other kind returns -1 without sending a
  // frame.
  const uint32_t product = kFlashRevB.productInfo();
  switch (kind) {
    case 0: return EraseFlashRegionRevB(kFirmwareStart, kFlashRevB.calibration - kFirmwareStart);
    case 1: return EraseFlashRegionRevB(kFlashRevB.calibration, KoraFlashLayout::kBlockSize);
    case 2: return EraseFlashRegionRevB(product, kFlashEnd - product);
    case 3: return EraseFlashRegionRevB(0, kSector);
    default: return -1;
  }
}

int ZkBSLProgrammerRevB::CleanForUpgrade(bool keepGap) {
  constexpr const char* kFunction = "UpdateSensorFirmwareRevB";
  LogInfoAt(kFunction, "Start to clean sensor.");
  // The first sector, 0 to 0x3FF, is always erased.
  if (EraseFlashRegionRevB(0, kSector) < 0) {
    LogErrorAt(kFunction, "{} Failed to clean sensor.", DeviceName());
    return ZK_UPGRADE_ERASE_FAILED;
  }
  // A kept gap, 0x400 to 0x7FF, keeps its contents, including the marker read at 0x40C.
  if (!keepGap && EraseFlashRegionRevB(kSector, kSector) < 0) {
    LogErrorAt(kFunction, "{} Failed to clean protected gap.", DeviceName());
    return ZK_UPGRADE_ERASE_FAILED;
  }
  // The calibration block stays, whatever the file says.
  if (EraseFlashRegionRevB(kFirmwareStart, kFlashRevB.calibration - kFirmwareStart) < 0) {
    LogErrorAt(kFunction, "{} Failed to clean sensor.", DeviceName());
    return ZK_UPGRADE_ERASE_FAILED;
  }
  LogInfoAt(kFunction, "Clean sensor done.");
  return 0;
}

int ZkBSLProgrammerRevB::VerifyImage(uint32_t address, uint32_t length, std::size_t fileOffset,
                                     const std::function<void(int)>& progress, int from, int to, const char* function) {
  if (!RangeInImage(fileOffset, length) ||
      VerifyData(address, length, image->data() + fileOffset, progress, from, to) < 0) {
    LogErrorAt(function, "{}", DeviceName());
    return -1;
  }
  return 0;
}

// Progress runs from 0 to 30 for programming and 30 to 50 for verifying. Writes and reads of the
// first sector report nothing.
int ZkBSLProgrammerRevB::WriteControl(bool keepGap, const std::function<void(int)>& progress) {
  constexpr const char* kFunction = "UpdateSensorFirmwareRevB";
  const uint32_t controlLen = binInfo->controlLen;
  if (!keepGap) {
    if (ProgramSectionRevB(binInfo->controlAddr, controlLen, kControlOffset, progress, 0, 30) < 0) {
      return ZK_UPGRADE_PROGRAM_FAILED;
    }
    LogInfoAt(kFunction, "start verification mcu control");
    if (VerifyImage(binInfo->controlAddr, controlLen, kControlOffset, progress, 30, 50, kFunction) < 0) {
      return ZK_UPGRADE_VERIFY_FAILED;
    }
    LogInfoAt(kFunction, "Verification mcu control done");
    return 0;
  }
  // The gap holds the module's own data: it is neither written nor compared.
  const uint32_t rest = controlLen - kFirmwareStart;
  // The caller has checked that controlLen is at least 0x800 before this runs, so `rest` cannot
  // wrap. With controlLen 0x3000, sector 0 is written from the image's control start, and 0x2800
  // bytes go to 0x800 from kControlOffset + 0x800.
  if (ProgramSectionRevB(0, kSector, kControlOffset, {}, 0, 100) < 0) return ZK_UPGRADE_PROGRAM_FAILED;
  if (rest > 0 && ProgramSectionRevB(kFirmwareStart, rest, kControlOffset + kFirmwareStart, progress, 0, 30) < 0) {
    return ZK_UPGRADE_PROGRAM_FAILED;
  }
  LogInfoAt(kFunction, "start verification mcu control");
  if (VerifyImage(0, kSector, kControlOffset, {}, 0, 100, kFunction) < 0) return ZK_UPGRADE_VERIFY_FAILED;
  if (rest > 0 && VerifyImage(kFirmwareStart, rest, kControlOffset + kFirmwareStart, progress, 30, 50, kFunction) < 0) {
    return ZK_UPGRADE_VERIFY_FAILED;
  }
  LogInfoAt(kFunction, "Verification mcu control done");
  return 0;
}

ZK_UPGRADE_RESULT ZkBSLProgrammerRevB::UpdateSensorFirmwareRevB(std::function<void(int)> progress) {
  constexpr const char* kFunction = "UpdateSensorFirmwareRevB";
  // Only image type 1 is accepted; others return before the device is touched.
  if (*imageType != 1) {
    LogErrorAt(kFunction, "Firmware is incompatible with this device.");
    return ZK_UPGRADE_INCOMPATIBLE_IMAGE;
  }
  // Each watch is created just before its phase and asked right after it fails. This separates a
  // bus give-up from a protocol failure in that phase.
  const ModuleBusLock::GiveUpWatch entering;
  if (InitBSLModeRevB() < 0) {
    return entering.GaveUp() ? LeaveAfterBusGiveUp(*camera, kFunction) : ZK_UPGRADE_BOOTLOADER_INIT_FAILED;
  }
  uint8_t marker[2] = {};
  bool keepGap = false;
  const ModuleBusLock::GiveUpWatch reading;
  if (ReadMemory(kGapMarker, sizeof marker, marker) < 0) {
    if (reading.GaveUp()) return LeaveAfterBusGiveUp(*camera, kFunction);
    // An unreadable marker is treated as no gap, so the whole control range is written.
    LogWarnAt(kFunction, "Failed to read control gap marker after switching BSL mode, use full control flash.");
  } else {
    LogInfoAt(kFunction, "control gap marker[0x40c]: 0x{:02x}, marker[0x40d]: 0x{:02x}", marker[0], marker[1]);
    // Both marker bytes must match. Any other value erases and rewrites the gap.
    keepGap = marker[0] == 0xFE && marker[1] == 0x3D;
  }
  // Checked before any erase, since WriteControl subtracts 0x800 from this length when the gap is
  // kept.
  if (keepGap && binInfo->controlLen < kFirmwareStart) {
    LogErrorAt(kFunction, "Invalid control length: 0x{:08x}", binInfo->controlLen);
    ClearBootloaderMode(*camera, kFunction);  // nothing erased: the module goes back to its application
    return ZK_UPGRADE_PROGRAM_FAILED;
  }
  const ModuleBusLock::GiveUpWatch erasing;
  if (const int erased = CleanForUpgrade(keepGap); erased < 0) {
    // A give-up counts as harmless only if no erase frame went out. Otherwise the erase error code
    // is returned as the result.
    return erasing.GaveUp() && !retry.Begun() ? LeaveAfterBusGiveUp(*camera, kFunction)
                                              : static_cast<ZK_UPGRADE_RESULT>(erased);
  }
  ProgressReporter whole(progress);
  whole.Report(0);
  if (const int written = WriteControl(keepGap, progress); written < 0) {
    return static_cast<ZK_UPGRADE_RESULT>(written);
  }
  // Bootdata follows the control part in the file, at kControlOffset + controlLen.
  const std::size_t bootdataOffset = kControlOffset + binInfo->controlLen;
  // Bootdata takes progress from 50 to 80 and its verification from 80 to 99. Done reports the
  // end.
  if (ProgramSectionRevB(binInfo->bootdataAddr, binInfo->bootdataLen, bootdataOffset, progress, 50, 80) < 0) {
    return ZK_UPGRADE_PROGRAM_FAILED;
  }
  LogInfoAt(kFunction, "start verification bootdata");
  if (VerifyImage(binInfo->bootdataAddr, binInfo->bootdataLen, bootdataOffset, progress, 80, 99, kFunction) < 0) {
    return ZK_UPGRADE_VERIFY_FAILED;
  }
  LogInfoAt(kFunction, "Verification bootdata done");
  LogInfoAt(kFunction, "Start to execute device.");
  if (ExecuteDevice() < 0) {
    LogErrorAt(kFunction, "{} Failed to execute the device.", DeviceName());
    ClearBootloaderMode(*camera, kFunction);  // the verified image runs all the same, once the byte is written
    return ZK_UPGRADE_EXECUTE_FAILED;
  }
  LogInfoAt(kFunction, "execute device done.");
  // Bootloader mode is cleared only after a successful execute.
  camera->SetBSLMode(0);
  whole.Done();
  return ZK_UPGRADE_SUCCESS;
}

int ZkBSLProgrammerRevB::FlashSectionRevB(int region, bool fromFile) {
  constexpr const char* kFunction = "FlashSectionRevB";
  bool gaveUp = false;
  // Passes copies of the image fields and callbacks for init and region erase. `gaveUp` reports a
  // bus give-up inside that work.
  const std::optional<FlashSection> section = OpenSection(
      region, fromFile, {*binInfo, *productInfoAddr, *productInfoLen, *calibrationAddr, *calibrationLen, image->size()},
      {[this] { return InitBSLModeRevB(); }, [this](int kind) { return EraseRegionByKind(kind); }, kFunction,
       DeviceName()},
      gaveUp);
  // A give-up before the erase leaves the flash as it was: the module goes back to its application.
  if (!section) return gaveUp && !retry.Begun() ? LeaveAfterBusGiveUp(*camera, kFunction) : -1;
  const std::size_t offset = section->fileOffset;
  // The section comes from the image at the offset OpenSection chose, without progress.
  if (ProgramSectionRevB(section->address, section->length, offset, {}, 0, 0) < 0) return -1;
  if (VerifyImage(section->address, section->length, offset, {}, 0, 100, kFunction) < 0) return -1;
  if (ExecuteDevice() < 0) {
    LogErrorAt(kFunction, "{} Failed to execute the device.", DeviceName());
    ClearBootloaderMode(*camera, kFunction);  // the verified section runs all the same, once the byte is written
    return -1;
  }
  camera->SetBSLMode(0);
  return 0;
}

int ZkBSLProgrammerRevB::FlashEraseAllUnsecure() {
  retry = {};  // a kept programmer's last erase is not this one's
  // The whole erase is refused if the bootloader cannot be reached or its packet size is not read.
  if (InitBSLModeRevB() < 0) return -1;
  return FlashEraseAllUnsecureCommand() < 0 ? -1 : 0;
}
