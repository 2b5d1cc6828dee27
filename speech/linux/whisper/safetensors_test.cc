// The safetensors reader: a small file it maps and views, and a table of
// damaged files, each refused with its reason. The files are written by the
// test into a scratch folder.
#include "speech/linux/whisper/safetensors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "speech/linux/whisper/test_model.h"

namespace speech::whisper {
namespace {

namespace fs = std::filesystem;

// A scratch folder of this test's own, removed at the end.
class Scratch {
 public:
  // The process id and the test's name keep concurrent runs apart. current_test_info is null
  // outside a running test, so a Scratch can only be made inside a test body.
  Scratch()
      : folder_(fs::temp_directory_path() /
                ("safetensors_test." + std::to_string(::getpid()) + "." +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // Clears what an earlier run with the same process id and test name may have left behind.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  ~Scratch() { fs::remove_all(folder_); }
  // A copy would remove the folder while the other object still uses it.
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Writes the 8-byte little-endian length, then header and data.
  fs::path write(const std::string& header, const std::string& data,
                 std::uint64_t length = UINT64_MAX) const {
    // UINT64_MAX stands for the header's true size; any other value is written as given, which
    // lets a case lie about the length.
    if (length == UINT64_MAX) {
      length = header.size();
    }
    std::string bytes(8, '\0');
    for (std::size_t i = 0; i < 8; ++i) {
      // Byte i holds bits 8i to 8i + 7, lowest first: 160 becomes A0 and then seven zero bytes.
      bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFFU);
    }
    fs::path file = folder_ / "model.safetensors";
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before the caller opens it.
    std::ofstream(file, std::ios::binary) << bytes << header << data;
    return file;
  }

 private:
  fs::path folder_;
};

// Pads a header with spaces to a multiple of 8, as the format's writer does.
std::string padded(std::string header) {
  // Rounds up, so 61 characters become 68 / 8 * 8 = 64. With the 8-byte prefix the data then
  // starts on an 8-byte boundary, and JSON allows the trailing spaces.
  header.resize((header.size() + 7) / 8 * 8, ' ');
  return header;
}

// The values' bytes in the machine's own order, as the mapped views are read back.
std::string floats(std::initializer_list<float> values) {
  std::string bytes(values.size() * sizeof(float), '\0');
  std::memcpy(bytes.data(), std::data(values), bytes.size());
  return bytes;
}

// The entry b comes first in the text but second in the data, so neither the header's order nor
// that of the offsets can be taken for granted. Together the two tensors fill 24 bytes, six
// floats.
const std::string kTwoTensors =
    padded(R"({"__metadata__": {"format": "pt"},)"
           R"("b": {"dtype": "F32", "shape": [2, 2], "data_offsets": [8, 24]},)"
           R"("a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}})");

TEST(Safetensors, MapsEachTensorWhereItsOffsetsPoint) {
  const Scratch scratch;
  // The first two floats belong to a and the other four to b.
  auto opened = SafetensorsFile::open(scratch.write(kTwoTensors, floats({1, 2, 3, 4, 5, 6})));
  ASSERT_EQ(errorOf(opened), nullptr) << errorOf(opened)->message;
  const SafetensorsFile& file = *std::get<std::unique_ptr<SafetensorsFile>>(opened);
  ASSERT_EQ(file.tensors().size(), 2U);  // the metadata is no tensor
  const TensorInfo* b = file.find("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->dtype, DType::kF32);
  EXPECT_EQ(b->shape, (std::vector<std::int64_t>{2, 2}));
  const auto bytes = file.bytes(*b);
  ASSERT_EQ(bytes.size(), 16U);
  float first = 0.0F;
  std::memcpy(&first, bytes.data(), sizeof first);
  // b begins at byte 8, which is the third float.
  EXPECT_EQ(first, 3.0F);
  // The two absent names fall at either end of the binary search: c sorts after the last tensor
  // and the empty name before the first.
  EXPECT_EQ(file.find("c"), nullptr);
  EXPECT_EQ(file.find(""), nullptr);
}

TEST(Safetensors, RefusesADamagedFileWithItsReason) {
  // 24 bytes, exactly what kTwoTensors describes; cases with smaller tensors cut it down so that
  // only their intended damage remains.
  const std::string data = floats({1, 2, 3, 4, 5, 6});
  // Headers are mostly padded, so that a case reaches the check it is meant for and does not
  // depend on where the data happens to start.
  const struct {
    const char* name;
    std::string header;
    std::string data;
    // The length to write, or UINT64_MAX for the header's true size. The truncated header claims
    // 160 bytes but has 40, which with the prefix makes a file of 48.
    std::uint64_t length;
    // Only a part of the message, searched for anywhere in it.
    const char* reason;
  } cases[] = {
      {"truncated data", kTwoTensors, data.substr(0, 20), UINT64_MAX,
       "tensor b: data_offsets [8,24] lie outside the 20 bytes of data"},
      {"truncated header", kTwoTensors.substr(0, 40), "", kTwoTensors.size(),
       "a header of 160 bytes in a file of 48"},
      {"shorter than the length", "", "", UINT64_MAX, "the header is not a JSON object"},
      {"a huge header length", kTwoTensors, data, 1ULL << 62U, "a header of 4611686018427387904"},
      {"not JSON", padded("{\"a\": {\"dtype\": \"F32\""), "", UINT64_MAX,
       "the header is not a JSON object"},
      {"a JSON list", padded("[]"), "", UINT64_MAX, "the header is not a JSON object"},
      {"a shape that lies",
       padded(R"({"a": {"dtype": "F32", "shape": [3], "data_offsets": [0, 8]}})"),
       data.substr(0, 8), UINT64_MAX,
       "tensor a: shape [3] of F32 does not fill the 8 bytes its data_offsets give"},
      {"a dtype that lies",
       padded(R"({"a": {"dtype": "F16", "shape": [2], "data_offsets": [0, 8]}})"),
       data.substr(0, 8), UINT64_MAX, "tensor a: shape [2] of F16 does not fill the 8 bytes"},
      {"an unknown dtype",
       padded(R"({"a": {"dtype": "F12", "shape": [2], "data_offsets": [0, 8]}})"),
       data.substr(0, 8), UINT64_MAX, "tensor a: unknown dtype F12"},
      {"a negative size",
       padded(R"({"a": {"dtype": "F32", "shape": [-2], "data_offsets": [0, 8]}})"),
       data.substr(0, 8), UINT64_MAX, "tensor a: shape [-2] is not a list of sizes"},
      {"a shape whose product overflows",
       padded(
           R"({"a": {"dtype": "U8", "shape": [4294967296, 4294967296], "data_offsets": [0, 0]}})"),
       "", UINT64_MAX, "is not a list of sizes"},
      {"offsets backwards",
       padded(R"({"a": {"dtype": "F32", "shape": [0], "data_offsets": [8, 0]}})"),
       data.substr(0, 8), UINT64_MAX, "tensor a: data_offsets [8,0] lie outside"},
      {"offsets past the end",
       padded(R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [24, 32]}})"), data,
       UINT64_MAX, "tensor a: data_offsets [24,32] lie outside the 24 bytes of data"},
      {"overlapping tensors",
       padded(R"({"a": {"dtype": "F32", "shape": [4], "data_offsets": [0, 16]},)"
              R"("b": {"dtype": "F32", "shape": [4], "data_offsets": [8, 24]}})"),
       data, UINT64_MAX, "tensor b: overlaps the tensor before it"},
      {"a gap between tensors",
       padded(R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]},)"
              R"("b": {"dtype": "F32", "shape": [2], "data_offsets": [16, 24]}})"),
       data, UINT64_MAX, "tensor b: leaves a gap of 8 bytes before it"},
      {"data no tensor holds",
       padded(R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}})"), data, UINT64_MAX,
       "the tensors cover 8 of the 24 bytes of data"},
      {"a tensor off its element boundary",
       padded(R"({"a": {"dtype": "U8", "shape": [2], "data_offsets": [0, 2]},)"
              R"("b": {"dtype": "F32", "shape": [1], "data_offsets": [2, 6]}})"),
       data.substr(0, 6), UINT64_MAX, "tensor b: starts at 2, not on a boundary of its elements"},
      {"data off an 8-byte boundary",
       R"({"a": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}})", data.substr(0, 8),
       UINT64_MAX, "its data does not start on an 8-byte boundary"},
      {"an entry without offsets", padded(R"({"a": {"dtype": "F32", "shape": [2]}})"),
       data.substr(0, 8), UINT64_MAX, "tensor a: lacks a dtype, a shape or two data_offsets"},
      {"an entry that is no object", padded(R"({"a": 3})"), "", UINT64_MAX,
       "tensor a: is not an object"},
  };
  for (const auto& c : cases) {
    // Each case has the same folder name, so the folder must be gone before the next one starts;
    // the destructor sees to that at the end of every round.
    const Scratch scratch;
    auto opened = SafetensorsFile::open(scratch.write(c.header, c.data, c.length));
    // Has to stop the test on failure, because the next line dereferences the error.
    ASSERT_NE(errorOf(opened), nullptr) << c.name;
    const std::string& message = errorOf(opened)->message;
    // Position 0 means that open put the file's name in front of the reason, including reasons
    // that come from the header parser.
    EXPECT_EQ(message.find("model.safetensors: "), 0U) << c.name << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
  }
}

TEST(Safetensors, RefusesWhatIsNoFile) {
  const Scratch scratch;
  const fs::path file = scratch.write("", "");
  // The file was written as 8 zero bytes, a complete prefix; cutting it to 5 leaves too few to
  // read a length from.
  fs::resize_file(file, 5);
  const std::string reason = "shorter than the 8 bytes of its header length";
  // The three paths fail at different steps: the short file on its size, the folder because it is
  // not a regular file, and the absent path when it is opened.
  for (const auto& [path, expected] :
       {std::pair{file, reason}, std::pair{file.parent_path(), std::string("cannot be read")},
        std::pair{file.parent_path() / "absent", std::string("cannot be read")}}) {
    auto opened = SafetensorsFile::open(path);
    ASSERT_NE(errorOf(opened), nullptr) << path;
    EXPECT_NE(errorOf(opened)->message.find(expected), std::string::npos)
        << errorOf(opened)->message;
  }
}

TEST(Safetensors, RefusesWhisperTinyCutShort) {
  // The published header over the first megabyte of its data: the header
  // reads, and a tensor past the cut is named.
  auto folder = testModelFolder();
  ASSERT_EQ(errorOf(folder), nullptr) << errorOf(folder)->message;
  std::ifstream in(std::get<fs::path>(folder) / "model.safetensors", std::ios::binary);
  std::string length(8, '\0');
  in.read(length.data(), 8);
  std::uint64_t headerBytes = 0;
  for (std::size_t i = 8; i-- > 0;) {
    // The cast matters where char is signed: a byte such as A0 would otherwise be negative and its
    // sign extension would set all the higher bits.
    headerBytes = (headerBytes << 8U) | static_cast<unsigned char>(length[i]);
  }
  std::string header(headerBytes, '\0');
  in.read(header.data(), static_cast<std::streamsize>(headerBytes));
  // 1 << 20 is 1048576, the figure expected in the message below.
  std::string data(1U << 20U, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // One check serves all three reads, since a read that falls short sets the fail state and later
  // reads then do nothing.
  ASSERT_TRUE(in) << "whisper-tiny's model.safetensors is shorter than a megabyte";

  const Scratch scratch;
  // The header is written whole with its true length, so the prefix and the JSON pass and the
  // refusal has to come from a tensor's range.
  auto opened = SafetensorsFile::open(scratch.write(header, data));
  ASSERT_NE(errorOf(opened), nullptr);
  // Only the start of the tensor's name is fixed, as the test does not depend on which tensor past
  // the cut is reported first.
  EXPECT_EQ(errorOf(opened)->message.find("model.safetensors: tensor model."), 0U)
      << errorOf(opened)->message;
  EXPECT_NE(errorOf(opened)->message.find("lie outside the 1048576 bytes of data"),
            std::string::npos)
      << errorOf(opened)->message;
}

}  // namespace
}  // namespace speech::whisper
