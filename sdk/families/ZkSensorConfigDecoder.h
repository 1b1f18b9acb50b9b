// Decodes the words of a sensor-configuration dump into a JSON camera-profile document.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>

#include "SensorConfigFieldMaps.h"

// One decoder per decode; not shared between threads.
class ZkSensorConfigDecoder {
 public:
  using FieldGroups = std::vector<std::pair<std::string, const FieldMap*>>;
  using FieldIndex = std::unordered_map<int, std::vector<FieldRef>>;

  static constexpr std::size_t kNameSize = 20;
  static constexpr std::size_t kVersionSize = 15;
  static constexpr std::size_t kHeaderSize = kNameSize + kVersionSize;

  ZkSensorConfigDecoder();
  ~ZkSensorConfigDecoder();
  ZkSensorConfigDecoder(const ZkSensorConfigDecoder&) = delete;
  ZkSensorConfigDecoder& operator=(const ZkSensorConfigDecoder&) = delete;

  // Appends each field of each group's map to the entry of the word it begins in, groups in list order.
  static void GroupFieldsByAddress(const FieldGroups& groups, FieldIndex& index);
  // The field groups of a family: layout A for "UCA", layout B for the microcontroller families, else none.
  static FieldGroups GroupsOfFamily(const std::string& family);

  // The configuration section whose product list matches the device name (the last one in file order); "" for none.
  std::string FindSensorType(std::string deviceName);
  // Reads records up to the end of `in` (which stands after the dump's header); a later record of a register wins.
  void ReadRegisterPairs(std::istream& in);
  // `document` becomes the decoded object of the records in `in`. The document must use `Allocator()`.
  void BuildJson(rapidjson::Document& document, std::istream& in, const FieldIndex& index);
  rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>& Allocator() { return *allocator; }
  void SetProductName(std::string name) { productName = std::move(name); }

 private:
  uint16_t Word(uint32_t address) const;
  // The header bytes of a field from its word on: its first byte is the word's high byte for top bit 15, else its
  // low byte.
  std::string ByteRun(uint16_t wordAddress, uint8_t topBit, std::size_t count) const;

  rapidjson::Value DecodeField(uint16_t wordAddress, const FieldRef& field);
  rapidjson::Value ConvertFixedPoint(uint16_t wordAddress, const FieldRef& field);
  rapidjson::Value DecodeHeaderField(uint16_t wordAddress, const FieldRef& field);
  rapidjson::Value FormatChecksum(uint16_t wordAddress, const FieldRef& field);
  rapidjson::Value FormatVersion(uint16_t wordAddress, const FieldRef& field);
  rapidjson::Value Text(const std::string& text);
  static uint64_t MapModeValue(std::string fieldName, uint64_t raw);
  void BuildProfileSkeleton(rapidjson::Value& root);

  std::unordered_map<uint16_t, uint16_t> words;
  std::string productName;
  std::unique_ptr<rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>> allocator;
};
