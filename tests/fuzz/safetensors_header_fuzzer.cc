// The safetensors header parser on arbitrary text. The input's first line is
// the size of the data section in decimal, the rest the header. Whatever the
// header says, a header that parses describes tensors that tile exactly that
// many bytes of data: each range inside it, none overlapping, each the size
// its dtype and shape give, listed by name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "speech/linux/whisper/safetensors.h"
#include "tests/fuzz/silence_check.h"

namespace {

using speech::whisper::DType;
using speech::whisper::TensorInfo;

std::uint64_t elementBytes(DType dtype) {
  switch (dtype) {
    case DType::kF32:
      return 4;
    case DType::kF16:
    case DType::kBF16:
      return 2;
    case DType::kOther:
      break;
  }
  return 0;  // other dtypes vary in size
}

void checkTensor(const TensorInfo& tensor, std::uint64_t dataBytes) {
  if (tensor.name.empty() || tensor.begin > tensor.end || tensor.end > dataBytes) {
    fuzz::failInput("tensor " + tensor.name + " has a range outside the data");
  }
  if (const std::uint64_t bytes = elementBytes(tensor.dtype); bytes != 0) {
    std::uint64_t count = 1;
    for (const std::int64_t dim : tensor.shape) {
      if (dim < 0) {
        fuzz::failInput("tensor " + tensor.name + " has a negative dimension");
      }
      count *= static_cast<std::uint64_t>(dim);  // bounded by the range below
    }
    if (count * bytes != tensor.end - tensor.begin) {
      fuzz::failInput("tensor " + tensor.name + " does not fill its range");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line = input.find('\n');
  std::uint64_t dataBytes = 0;
  const std::string_view digits = line == std::string_view::npos
                                      ? std::string_view()
                                      : input.substr(0, std::min(line, std::size_t{18}));
  for (const char c : digits) {
    dataBytes =
        c >= '0' && c <= '9' ? dataBytes * 10 + static_cast<std::uint64_t>(c - '0') : dataBytes;
  }
  const std::string_view header = line == std::string_view::npos ? input : input.substr(line + 1);
  fuzz::SilenceCheck silence;
  const auto parsed = speech::whisper::parseSafetensorsHeader(header, dataBytes);
  if (const std::string written = silence.finish(); !written.empty()) {
    fuzz::failInput("the parser wrote: " + written);
  }
  const auto* tensors = std::get_if<std::vector<TensorInfo>>(&parsed);
  if (tensors == nullptr) {
    if (std::get<speech::whisper::Error>(parsed).message.empty()) {
      fuzz::failInput("a refusal without a reason");
    }
    return 0;
  }
  for (std::size_t i = 0; i < tensors->size(); ++i) {
    checkTensor((*tensors)[i], dataBytes);
    if (i > 0 && !((*tensors)[i - 1].name < (*tensors)[i].name)) {
      fuzz::failInput("tensors not listed by name at " + (*tensors)[i].name);
    }
  }
  // In order of their offsets, each starts where the one before ends, and
  // the last ends with the data.
  std::vector<TensorInfo> byOffset = *tensors;
  std::sort(byOffset.begin(), byOffset.end(), [](const TensorInfo& a, const TensorInfo& b) {
    return a.begin < b.begin || (a.begin == b.begin && a.end < b.end);
  });
  std::uint64_t covered = 0;
  for (const TensorInfo& tensor : byOffset) {
    if (tensor.begin != covered) {
      fuzz::failInput("tensor " + tensor.name + " overlaps another or leaves a gap");
    }
    covered = tensor.end;
  }
  if (covered != dataBytes) {
    fuzz::failInput("the tensors cover " + std::to_string(covered) + " of " +
                    std::to_string(dataBytes) + " bytes");
  }
  return 0;
}
