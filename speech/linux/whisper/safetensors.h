// The safetensors file format: an 8-byte header length, a JSON header naming
// each tensor's dtype, shape and byte range, then the data, memory-mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "speech/linux/whisper/error.h"

namespace speech::whisper {

enum class DType { kF32, kF16, kBF16, kOther };

// One tensor of the header; begin and end are offsets into the data section.
struct TensorInfo {
  std::string name;
  DType dtype = DType::kOther;
  std::vector<std::int64_t> shape;
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
};

// Parses the JSON header; every range, dtype and shape is checked against a
// data section of dataBytes.
Result<std::vector<TensorInfo>> parseSafetensorsHeader(std::string_view header,
                                                       std::uint64_t dataBytes);

// A memory-mapped safetensors file; tensors are views into the mapping.
class SafetensorsFile {
 public:
  static Result<std::unique_ptr<SafetensorsFile>> open(const std::filesystem::path& path);
  ~SafetensorsFile();
  SafetensorsFile(const SafetensorsFile&) = delete;
  SafetensorsFile& operator=(const SafetensorsFile&) = delete;

  // The tensor of that name, or nullptr.
  [[nodiscard]] const TensorInfo* find(std::string_view name) const;
  // Every tensor of the header.
  [[nodiscard]] const std::vector<TensorInfo>& tensors() const;
  // The bytes of one tensor of this file, inside the mapping.
  [[nodiscard]] std::span<const std::byte> bytes(const TensorInfo& tensor) const;
  // Gives back the pages of the mapping that lie wholly inside bytes (a
  // range of this file's tensors): the process then no longer holds them,
  // and a later read maps them in again from the file.
  void release(std::span<const std::byte> bytes);

 private:
  SafetensorsFile() = default;
  const std::byte* mapping_ = nullptr;
  std::size_t mappingBytes_ = 0;
  const std::byte* data_ = nullptr;
  std::vector<TensorInfo> tensors_;
};

}  // namespace speech::whisper
