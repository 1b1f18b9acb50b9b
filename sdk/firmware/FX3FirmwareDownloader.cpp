// The download routines of an open FX3 boot device.
#include "FX3FirmwareDownloader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ProgressReporter.h"
#include "core/RegularFile.h"

namespace {

constexpr uint32_t kChunk = 2048;
// The largest length that a 16-bit control-transfer length field can carry. VendorRequest splits
// longer requests into pieces no larger than this.
constexpr uint32_t kMaxPiece = 0xFFFF;
constexpr uint8_t kEepromRead = 0xBB;
constexpr uint8_t kSpiWrite = 0xC2;
constexpr uint32_t kSpiPage = 256;
constexpr uint32_t kSpiSector = 65536;
// With 256-byte pages and a 16-bit page number, the flash reaches 65536 × 256 = 16 MiB.
constexpr uint64_t kSpiAddressable = 65536ull * kSpiPage;  // a 16-bit page number
// With EEPROM size code 7, the select value changes every 64 KiB, and the image may span two 128
// KiB halves.
constexpr uint32_t kEepromBlock7 = 0x10000;
constexpr uint32_t kEepromHalf7 = 0x20000;
constexpr int kReadBackAttempts = 3;
// A SPI erase takes well under a second on the bridge; this many polls take seconds.
constexpr int kMaxBusyPolls = 200000;
// Progress: the steps end at 99, the SPI erase fills the first 30.
constexpr int kLastStep = 99;
constexpr int kErased = 30;

uint32_t Le32(const uint8_t* bytes) {
  // The top byte is widened before the 24-bit shift, so a value of 0x80 or more does not overflow
  // int.
  return static_cast<uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16) | static_cast<uint32_t>(bytes[3]) << 24;
}

// The file whole; false when it cannot be read, is empty or too large.
bool ReadImage(const char* path, std::vector<uint8_t>& image) {
  return ReadRegularFile(path, image, kMaxFX3ImageSize) && !image.empty();
}

// Up to kChunk bytes of a RAM image's section: their RAM address and their place in the image.
struct RamChunk {
  uint32_t address;
  uint64_t position;
  uint32_t size;
};

// A section a RAM image loads: [address, address + 4 × words), reckoned in 64 bits.
struct LoadedSection {
  uint32_t address;
  uint32_t words;
};

bool LoadsAddress(const std::vector<LoadedSection>& sections, uint32_t address) {
  return std::any_of(sections.begin(), sections.end(), [address](const LoadedSection& section) {
    // The end is computed in 64 bits, so a section near the top of the address space does not
    // wrap. Address 0xFFFFF000 with 0x800 words ends at 0x100001000 instead of 0x1000.
    return address >= section.address && address < uint64_t{section.address} + uint64_t{section.words} * 4;
  });
}

// The walk of a RAM boot image that its download makes: "CY", then sections of a word count and an address with their
// data, up to the entry record (count 0). Each chunk goes to `write` (false: its transfer failed), the entry address
// to `enter`; an entry in no section loaded is refused instead, since the chip would jump into nothing of the image.
// Its status is the download's, so a walk whose writes all succeed tells what the download would refuse.
FX3DownloadStatus WalkRamImage(const uint8_t* image, int size, const std::function<bool(const RamChunk&)>& write,
                               const std::function<void(uint32_t)>& enter) {
  if (size < 2 || image[0] != 'C' || image[1] != 'Y') return FX3DownloadStatus::INVALID_FWSIGNATURE;
  const auto total = static_cast<uint64_t>(size);
  std::vector<LoadedSection> loaded;
  // The walk starts at offset 4: "CY" and the two bytes after it are not part of any section
  // record.
  uint64_t position = 4;
  for (;;) {
    // Each record needs its 8-byte count and address inside the image. Without this check, a
    // missing entry record would read past the end.
    if (position + 8 > total) return FX3DownloadStatus::INCORRECT_IMAGE_LENGTH;
    const uint32_t words = Le32(image + position);
    uint32_t address = Le32(image + position + 4);
    if (words == 0) {
      if (!LoadsAddress(loaded, address)) return FX3DownloadStatus::CORRUPT_FIRMWARE_IMAGE_FILE;
      enter(address);
      return FX3DownloadStatus::SUCCESS;
    }
    loaded.push_back({address, words});
    uint64_t length = uint64_t{words} * 4;
    position += 8;
    while (length > 0) {
      const auto size32 = static_cast<uint32_t>(std::min<uint64_t>(length, kChunk));
      // A chunk longer than the whole file means the count is corrupt rather than just too long.
      // Size 100 with 1000 words gives a first chunk of 2048, which is
      // CORRUPT_FIRMWARE_IMAGE_FILE. A 10000-byte image whose section runs past its end gives
      // INCORRECT_IMAGE_LENGTH.
      if (size32 > total) return FX3DownloadStatus::CORRUPT_FIRMWARE_IMAGE_FILE;
      if (position + size32 > total) return FX3DownloadStatus::INCORRECT_IMAGE_LENGTH;
      if (!write({address, position, size32})) return FX3DownloadStatus::FAILED;
      // The RAM address advances with the data, so successive chunks of one section land one after
      // another.
      address += size32;
      position += size32;
      length -= size32;
    }
  }
}

}  // namespace

FX3DownloadStatus FX3FirmwareDownloader::DownloadFirmware(const char* path, int media,
                                                          std::function<void(int)> progress) {
  std::vector<uint8_t> image;
  if (!ReadImage(path, image)) return FX3DownloadStatus::INVALID_FILE;
  // The int conversion cannot lose bits, because ReadImage accepts at most kMaxFX3ImageSize (32
  // MiB).
  const auto size = static_cast<int>(image.size());
  switch (media) {
    case 1: return DownloadToRam(image.data(), size, 0xA0, std::move(progress));
    case 2: return DownloadToI2CEeprom(image.data(), size, 0xBA, std::move(progress));
    case 3: return DownloadToSpiFlash(image.data(), static_cast<unsigned int>(size), 0xC4, std::move(progress));
    default: return FX3DownloadStatus::INVALID_MEDIA_TYPE;
  }
}

FX3DownloadStatus FX3FirmwareDownloader::DownloadToRam(const uint8_t* image, int size, uint8_t request,
                                                       std::function<void(int)> progress) {
  ProgressReporter reporter(std::move(progress), SinglePrecisionScale);
  const auto total = static_cast<uint64_t>(size);
  std::vector<uint8_t> chunk(kChunk), readBack(kChunk);
  const auto write = [&](const RamChunk& piece) {
    std::copy_n(image + piece.position, piece.size, chunk.begin());
    // The 32-bit RAM address is split across the request: its low half goes in value, its high
    // half in index.
    const auto value = static_cast<uint16_t>(piece.address), index = static_cast<uint16_t>(piece.address >> 16);
    const auto length = static_cast<int32_t>(piece.size);
    bool written = false;
    for (int attempt = 0; attempt < kReadBackAttempts && !written; ++attempt) {
      // The buffer is zeroed before each attempt, so bytes left over from an earlier read cannot
      // make a failed read look like a match.
      std::fill(readBack.begin(), readBack.end(), 0);
      // An attempt succeeds only when the write, the read-back and the byte comparison all
      // succeed. A chunk that fails three times stops the walk with FAILED.
      written = VendorRequest({chunk.data(), request, value, index, length, false}) &&
                VendorRequest({readBack.data(), request, value, index, length, true}) &&
                std::equal(chunk.begin(), chunk.begin() + piece.size, readBack.begin());
    }
    if (written) reporter.Step(0, kLastStep, piece.position + piece.size, total);
    return written;
  };
  const auto enter = [&](uint32_t address) {
    // The zero-length request carries the entry address in value and index. Its result is not
    // checked, and progress is completed regardless.
    VendorRequest({nullptr, request, static_cast<uint16_t>(address), static_cast<uint16_t>(address >> 16), 0, false});
    reporter.Done();
  };
  return WalkRamImage(image, size, write, enter);
}

FX3DownloadStatus FX3FirmwareDownloader::CheckRamFirmware(const char* path) {
  std::vector<uint8_t> image;
  if (!ReadImage(path, image)) return FX3DownloadStatus::INVALID_FILE;
  // The write callable always succeeds and entering does nothing. The returned status therefore
  // depends only on the file's signature, its lengths and its entry address.
  return WalkRamImage(
      image.data(), static_cast<int>(image.size()), [](const RamChunk&) { return true; }, [](uint32_t) {});
}

FX3DownloadStatus FX3FirmwareDownloader::DownloadToI2CEeprom(const uint8_t* image, int size, uint8_t request,
                                                             std::function<void(int)> progress) {
  if (size < 3) return FX3DownloadStatus::I2C_EEPROM_UNKNOWN_SIZE;
  // The size code is bits 1 to 3 of the image's third byte. Codes 0 and 1 are refused.
  const int code = (image[2] >> 1) & 7;
  if (code < 2) return FX3DownloadStatus::I2C_EEPROM_UNKNOWN_SIZE;
  // For codes 2 to 6, one device holds 1 << (code + 10) bytes: code 2 gives 4 KiB and code 6 gives
  // 64 KiB. Eight devices bound the image. Code 7 uses 64 KiB steps and a 256 KiB limit.
  const uint32_t deviceSize = code == 7 ? kEepromBlock7 : 1u << (code + 10);
  const uint64_t capacity = code == 7 ? 2ull * kEepromHalf7 : 8ull * deviceSize;
  if (static_cast<uint64_t>(size) > capacity) return FX3DownloadStatus::INCORRECT_IMAGE_LENGTH;
  CCyControlEndPoint& endpoint = *device_.ControlEndPoint();
  endpoint.SetRecipient(CCyControlEndPoint::kRecipientDevice);
  endpoint.SetRequestType(CCyControlEndPoint::kTypeVendor);
  endpoint.SetDirection(CCyControlEndPoint::kToDevice);
  endpoint.SetRequestCode(request);
  uint16_t select = 0, offsetInDevice = 0;
  endpoint.SetValue(select);
  endpoint.SetIndex(offsetInDevice);
  const int packet = endpoint.MaxPacketSize();
  ProgressReporter reporter(std::move(progress), SinglePrecisionScale);
  reporter.Report(0);
  std::vector<uint8_t> chunk(kChunk);
  uint32_t offset = 0;
  // Whole 2048-byte chunks go out first, and any shorter tail is handled after the loop.
  while (offset + kChunk <= static_cast<uint32_t>(size)) {
    std::copy_n(image + offset, kChunk, chunk.begin());
    LONG moved = kChunk;
    if (!endpoint.Transfer(chunk.data(), moved)) return FX3DownloadStatus::FAILED;
    // offsetInDevice follows the write position inside the current device and goes out as index
    // with the next chunk.
    offsetInDevice = static_cast<uint16_t>(offsetInDevice + moved);
    offset += kChunk;
    // At each device boundary the select value moves on and the in-device offset restarts at 0.
    // Code 7 steps 0 to 4 at 64 KiB, 4 to 1 at 128 KiB, and 1 to 5 at 192 KiB. The other codes
    // count 0 to 7.
    if (offset % deviceSize == 0) {
      if (code == 7) {
        select = offset < kEepromHalf7 ? 4 : (select == 4 ? 1 : 5);
      } else {
        select = static_cast<uint16_t>((select + 1) % 8);
      }
      offsetInDevice = 0;
    }
    endpoint.SetValue(select);
    endpoint.SetIndex(offsetInDevice);
    reporter.Step(0, kLastStep, offset, static_cast<uint64_t>(size));
  }
  const uint32_t rest = static_cast<uint32_t>(size) - offset;
  if (rest > 0) {
    // The tail is zero-padded to whole control packets: 100 bytes with a 64-byte packet become
    // 128. A packet size of 0 leaves the tail unpadded.
    const uint32_t padded = packet > 0 ? (rest + packet - 1) / packet * packet : rest;
    std::vector<uint8_t> last(padded, 0);
    std::copy_n(image + offset, rest, last.begin());
    LONG length = static_cast<LONG>(padded);
    if (!endpoint.Transfer(last.data(), length)) return FX3DownloadStatus::FAILED;
    // After the tail, the endpoint is left set for reading. This is harmless to later calls,
    // because VendorRequest sets every field again.
    endpoint.SetRequestCode(kEepromRead);
    endpoint.SetDirection(CCyControlEndPoint::kFromDevice);
    length = static_cast<LONG>(padded);
    if (!endpoint.Transfer(last.data(), length)) return FX3DownloadStatus::FAILED;
  }
  reporter.Done();
  return FX3DownloadStatus::SUCCESS;
}

FX3DownloadStatus FX3FirmwareDownloader::DownloadToSpiFlash(const uint8_t* image, unsigned int size, uint8_t request,
                                                            std::function<void(int)> progress) {
  if (size > kSpiAddressable) return FX3DownloadStatus::INCORRECT_IMAGE_LENGTH;
  // Writes cover whole 256-byte pages: 1000 bytes become 1024, and the bytes past the image are
  // sent as zeros.
  const uint64_t total = (uint64_t{size} + kSpiPage - 1) / kSpiPage * kSpiPage;
  // Each 64 KiB sector that the image touches is erased first: 70000 bytes need 2 sectors. Erasing
  // fills progress 0 to 30.
  const uint32_t sectors = (size + kSpiSector - 1) / kSpiSector;
  ProgressReporter reporter(std::move(progress), SinglePrecisionScale);
  for (uint32_t sector = 0; sector < sectors; ++sector) {
    if (EraseSpiFlashSector(sector, request) != 0) return FX3DownloadStatus::SPI_FLASH_ERASE_FAILED;
    reporter.Step(0, kErased, sector, sectors);
  }
  std::vector<uint8_t> chunk(kChunk);
  for (uint64_t written = 0; written < total;) {
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(total - written, kChunk));
    std::fill(chunk.begin(), chunk.end(), 0);
    if (written < size) std::copy_n(image + written, std::min<uint64_t>(length, size - written), chunk.begin());
    // Each write starts at a multiple of 2048, so it begins on a page boundary. The page number
    // fits 16 bits because size was bounded to 16 MiB, and the highest start is page 65528.
    const auto page = static_cast<uint16_t>(written / kSpiPage);
    if (!VendorRequest({chunk.data(), kSpiWrite, 0, page, static_cast<int32_t>(length), false})) {
      return FX3DownloadStatus::FAILED;
    }
    written += length;
    reporter.Step(kErased, kLastStep, written, total);
  }
  reporter.Done();
  return FX3DownloadStatus::SUCCESS;
}

int FX3FirmwareDownloader::EraseSpiFlashSector(unsigned int sector, uint8_t request) {
  const auto index = static_cast<uint16_t>(sector);
  // A value of 1 with no data starts the sector erase. The poll that follows uses value 0 and
  // reads one status byte until that byte is 0.
  if (!VendorRequest({nullptr, request, 1, index, 0, false})) return 1;
  for (int poll = 0; poll < kMaxBusyPolls; ++poll) {
    uint8_t status = 0xFF;
    if (!VendorRequest({&status, request, 0, index, 1, true})) return 1;
    if (status == 0) return 0;
  }
  return 1;
}

bool FX3FirmwareDownloader::VendorRequest(const Request& request) {
  CCyControlEndPoint& endpoint = *device_.ControlEndPoint();
  // Every field is set on each call, because DownloadToI2CEeprom changes the same shared endpoint
  // and leaves it in another state.
  endpoint.SetRecipient(CCyControlEndPoint::kRecipientDevice);
  endpoint.SetRequestType(CCyControlEndPoint::kTypeVendor);
  endpoint.SetDirection(request.deviceToHost ? CCyControlEndPoint::kFromDevice : CCyControlEndPoint::kToDevice);
  endpoint.SetRequestCode(request.code);
  endpoint.SetValue(request.value);
  endpoint.SetIndex(request.index);
  if (request.length <= 0) {
    LONG none = 0;
    return endpoint.Transfer(nullptr, none);
  }
  // Each piece reuses the same value and index. For example, 70000 bytes go out as 65535 and then
  // 4465.
  std::vector<uint8_t> piece(std::min<uint32_t>(static_cast<uint32_t>(request.length), kMaxPiece));
  for (int32_t done = 0; done < request.length;) {
    const auto size = static_cast<LONG>(std::min<uint32_t>(static_cast<uint32_t>(request.length - done), kMaxPiece));
    if (!request.deviceToHost) std::memcpy(piece.data(), request.data + done, static_cast<std::size_t>(size));
    LONG moved = size;
    // A piece that moves no bytes, or more than asked, ends the request. Without this check, done
    // could stop advancing or overrun the caller's buffer.
    if (!endpoint.Transfer(piece.data(), moved) || moved <= 0 || moved > size) return false;
    if (request.deviceToHost) std::memcpy(request.data + done, piece.data(), static_cast<std::size_t>(moved));
    done += moved;
  }
  return true;
}
