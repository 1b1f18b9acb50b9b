// Readers of a module camera's registers through the exports, each on a thread of its own, counting the answers
// that are not its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <zelkorsdk.h>

// One reader: an export that reads one register, and the value the register holds.
struct RegisterReader {
  std::string name;
  std::function<int(uint32_t& value)> read;  // the export's result
  uint32_t expected;
};

// A 16-bit register through the register request (selector 5 on an image-processor module).
inline RegisterReader ProcessorRegister(std::shared_ptr<ZkCamera> camera, uint16_t reg, uint16_t expected) {
  return {fmt::format("ZkAP1302I2CRead 0x{:04X}", reg),
          [camera, reg](uint32_t& value) {
            uint16_t word = 0;
            const int result = ZkAP1302I2CRead(camera, reg, word);
            value = word;
            return result;
          },
          expected};
}

// Two bytes, big-endian, of a 16-bit register of the device at `address` through the tunnel.
inline RegisterReader TunnelRegister(std::shared_ptr<ZkCamera> camera, uint8_t address, uint16_t reg,
                                     uint16_t expected) {
  return {fmt::format("ZkGenericI2CRead 0x{:02X}:0x{:04X}", address, reg),
          [camera, address, reg](uint32_t& value) {
            uint8_t bytes[2] = {};
            const int result = ZkGenericI2CRead(camera, address, 2, reg, sizeof bytes, bytes);
            value = static_cast<uint32_t>(bytes[0] << 8 | bytes[1]);
            return result;
          },
          expected};
}

// The boot-data header's version through the tunnel.
inline RegisterReader HeaderVersion(std::shared_ptr<ZkCamera> camera, uint8_t expected) {
  return {"ZkGetHeaderVersion",
          [camera](uint32_t& value) {
            const int version = ZkGetHeaderVersion(camera);
            value = static_cast<uint32_t>(version);
            return version < 0 ? version : 0;
          },
          expected};
}

// Runs each reader on a thread of its own, `reads` times and on until `alongside`, run on the calling thread, has
// returned. The count of each reader's wrong answers (a failure or another value), by name.
inline std::map<std::string, int> WrongAnswers(const std::vector<RegisterReader>& readers, int reads,
                                               const std::function<void()>& alongside = {}) {
  std::atomic<bool> alongsideRunning = static_cast<bool>(alongside);
  std::vector<int> wrong(readers.size(), 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < readers.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < reads || alongsideRunning; ++n) {
        uint32_t value = ~readers[i].expected;
        wrong[i] += readers[i].read(value) == 0 && value == readers[i].expected ? 0 : 1;
      }
    });
  }
  if (alongside) alongside();
  alongsideRunning = false;
  for (std::thread& thread : threads) thread.join();
  std::map<std::string, int> byName;
  for (std::size_t i = 0; i < readers.size(); ++i) byName[readers[i].name] = wrong[i];
  return byName;
}

// What WrongAnswers gives when every reader got only its own answers.
inline std::map<std::string, int> NoWrongAnswers(const std::vector<RegisterReader>& readers) {
  std::map<std::string, int> byName;
  for (const RegisterReader& reader : readers) byName[reader.name] = 0;
  return byName;
}
