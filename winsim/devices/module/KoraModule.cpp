// The module's faces: application, bootloader, or silent after a power loss.
#include "KoraModule.h"

#include <algorithm>
#include <stdexcept>

#include <winsim/Clock.h>
#include <winsim/RequestGate.h>

#include "BootloaderA.h"
#include "BootloaderB.h"

namespace winsim {

namespace {

constexpr uint8_t kBootHeaderVersion = 3;
constexpr uint32_t kVersionAt = 0x100;

const SimKoraModule& KoraOf(const SimI2cDevice& description) {
  if (!description.microcontroller || !description.microcontroller->kora) {
    throw std::invalid_argument("no flash module described");
  }
  const SimKoraModule& kora = *description.microcontroller->kora;
  // Type 0 needs 0x20000 bytes. Any other type is checked against 0x40000, but the next test
  // refuses every type above 1.
  const uint32_t size = kora.mcuType == 0 ? 0x20000 : 0x40000;
  if (kora.mcuType > 1 || !kora.flash || kora.flash->Size() != size) {
    throw std::invalid_argument("a flash module of type 0 has 128 KiB of flash, of type 1 256 KiB");
  }
  // Boot data at or past the end are refused, so the one-byte Peek in ApplicationPresent stays
  // inside the flash.
  if (kora.bootdataAddress >= size) throw std::invalid_argument("the boot data lie past the flash's end");
  return kora;
}

}  // namespace

// settings_ is declared first, so it is built before ignoredEntries_ and script_, which read it.
// ignoredEntries_ is a copy, so the count can run down while settings_ stays const.
KoraModule::KoraModule(const SimI2cDevice& description)
    : settings_(KoraOf(description)),
      address_(description.address),
      application_(std::make_shared<Microcontroller>(description)),
      ignoredEntries_(settings_.ignoredEntries),
      script_(settings_.scriptedReplies ? std::make_shared<ReplyScript>(settings_.scriptedReplies) : nullptr) {
  Boot();
}

// shared_from_this needs the module to be owned by a shared_ptr already, so Ports cannot be called
// from the constructor. When the bootloader shares the application's address, a single port serves
// both.
std::vector<std::pair<uint8_t, std::shared_ptr<I2cDevice>>> KoraModule::Ports() {
  std::vector<std::pair<uint8_t, std::shared_ptr<I2cDevice>>> ports{
      {address_, std::make_shared<Port>(shared_from_this(), address_)}};
  if (settings_.bootloaderAddress != address_) {
    ports.emplace_back(settings_.bootloaderAddress,
                       std::make_shared<Port>(shared_from_this(), settings_.bootloaderAddress));
  }
  return ports;
}

// The application counts as present only if the four bytes at 0x100 are not all erased (0xFF) and
// the boot data's first byte is 3. For example, FF FF FF 01 with a header byte of 3 is present.
bool KoraModule::ApplicationPresent() const {
  const std::vector<uint8_t> version = settings_.flash->Peek(kVersionAt, 4);
  const bool versioned = std::any_of(version.begin(), version.end(), [](uint8_t byte) { return byte != 0xFF; });
  return versioned && settings_.flash->Peek(settings_.bootdataAddress, 1)[0] == kBootHeaderVersion;
}

void KoraModule::Boot() {
  if (ApplicationPresent()) {
    face_ = Face::kApplication;
    bootloader_.reset();
  } else {
    EnterBootloader();
  }
}

// Only a move from bootloader to application delays answers. A restart while the application
// already runs, or one that lands in a fresh bootloader, leaves startedAt_ and gated_ as they
// were.
void KoraModule::Restart() {
  const bool fromBootloader = face_ == Face::kBootloader;
  Boot();
  if (fromBootloader && face_ == Face::kApplication) {
    // Until startedAt_ passes, and the restart gate opens if one is set, the application stays
    // unacknowledged.
    startedAt_ = std::chrono::steady_clock::now() + DeviceTime(std::chrono::milliseconds(settings_.restartMs));
    gated_ = settings_.restartGate != nullptr;
  }
}

// Each call builds a new bootloader and drops any transfer in progress. Scripted replies take
// precedence over the module's type.
void KoraModule::EnterBootloader() {
  face_ = Face::kBootloader;
  if (script_) {
    bootloader_ = std::make_unique<ScriptedBootloader>(settings_.flash, settings_, script_);
  } else if (settings_.mcuType == 0) {
    bootloader_ = std::make_unique<BootloaderA>(settings_.flash, settings_);
  } else {
    bootloader_ = std::make_unique<BootloaderB>(settings_.flash, settings_);
  }
}

void KoraModule::SetBootloaderMode(uint8_t mode) {
  std::lock_guard lock(mutex_);
  // A silent module ignores the selector until it is built again.
  if (face_ == Face::kSilent) return;
  // Any nonzero mode enters the bootloader, unless ignored entries remain. With a count of 2, the
  // first two requests are swallowed and the third enters.
  if (mode == 0) return Restart();
  if (ignoredEntries_ > 0) {
    --ignoredEntries_;
    return;
  }
  EnterBootloader();
}

bool KoraModule::InBootloader() const {
  std::lock_guard lock(mutex_);
  return face_ == Face::kBootloader;
}

I2cResult KoraModule::Transfer(uint8_t address, std::span<const uint8_t> write, std::span<uint8_t> read) {
  std::unique_lock lock(mutex_);
  const I2cResult silent{I2cStatus::kAddressNack, 0, 0};
  // The application's state is read under the module's lock, which is released before the
  // application's own lock is taken.
  if (face_ == Face::kApplication) {
    const bool starting = std::chrono::steady_clock::now() < startedAt_ || (gated_ && !settings_.restartGate->IsOpen());
    lock.unlock();
    // While the application runs, only its own address answers, and the bootloader's address goes
    // unacknowledged.
    if (address != address_ || starting) return silent;
    // The application's registers take two address bytes; a lone one before a read is not acknowledged.
    if (write.size() == 1 && !read.empty()) return {I2cStatus::kDataNack, 0, 0};
    return application_->Transfer(write, read);
  }
  // The lock stays held through the bootloader's transfer, so its state and changes of face cannot
  // interleave with another transaction.
  if (face_ == Face::kSilent || address != settings_.bootloaderAddress) return silent;
  const Bootloader::Answer answer = bootloader_->Transfer(write, read);
  // A power loss drops the bootloader until the module is built again. A start of the application
  // reruns Boot, which checks the flash again, so an image without a valid header lands in a fresh
  // bootloader.
  if (answer.event == Bootloader::Event::kPowerLoss) {
    face_ = Face::kSilent;
    bootloader_.reset();
  } else if (answer.event == Bootloader::Event::kStartApplication) {
    Restart();
  }
  return answer.result;
}

}  // namespace winsim
