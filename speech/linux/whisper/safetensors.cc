/*
 * Opens a safetensors file as a read-only memory mapping and hands out views of its tensors.
 * Opening checks the length prefix against the file size, maps the file, then parses the JSON
 * header, first entry by entry and then as a layout that must cover the data exactly. The lookups
 * and views afterwards do no range checks of their own and rest on those made while opening. The
 * tensor list ends up sorted by name, which the binary search in find needs. Failures come back as
 * an Error whose message starts with the file's name.
 */
#include "speech/linux/whisper/safetensors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace speech::whisper {

namespace {

using nlohmann::json;

// The format's own ceiling; a larger length is damage, not a model.
constexpr std::uint64_t kMaxHeaderBytes = 100ULL << 20U;

// The element size is kept beside the dtype because kOther stands for several sizes, and the range
// and alignment checks need the exact one.
struct DTypeName {
  const char* name;
  DType dtype;
  std::uint64_t bytes;
};

// A dtype mapped to kOther is still accepted and its range checked; a name absent from this table
// makes the whole file refused.
constexpr std::array<DTypeName, 15> kDTypes = {{
    {"F32", DType::kF32, 4},
    {"F16", DType::kF16, 2},
    {"BF16", DType::kBF16, 2},
    {"F64", DType::kOther, 8},
    {"I64", DType::kOther, 8},
    {"U64", DType::kOther, 8},
    {"I32", DType::kOther, 4},
    {"U32", DType::kOther, 4},
    {"I16", DType::kOther, 2},
    {"U16", DType::kOther, 2},
    {"I8", DType::kOther, 1},
    {"U8", DType::kOther, 1},
    {"BOOL", DType::kOther, 1},
    {"F8_E4M3", DType::kOther, 1},
    {"F8_E5M2", DType::kOther, 1},
}};

const DTypeName* findDType(const std::string& name) {
  const auto* found = std::find_if(kDTypes.begin(), kDTypes.end(),
                                   [&](const DTypeName& d) { return name == d.name; });
  return found == kDTypes.end() ? nullptr : found;
}

Error tensorError(const std::string& name, const std::string& what) {
  return Error{"tensor " + name + ": " + what};
}

// The element count of shape, or nullopt when a dimension is not a
// non-negative integer or the product would overflow.
std::optional<std::uint64_t> elementCount(const json& shape, std::vector<std::int64_t>& dims) {
  // Starting at 1 makes an empty shape, a scalar, count as one element.
  std::uint64_t count = 1;
  for (const json& dim : shape) {
    // The parser stores non-negative integers as unsigned, so -2 and 2.0 both fail here.
    if (!dim.is_number_unsigned()) {
      return std::nullopt;
    }
    const auto value = dim.get<std::uint64_t>();
    // Dividing tests the product before it is formed. For [4294967296, 4294967296] the second step
    // finds a count of 4294967296 above the limit of 4294967295 and refuses. A zero dimension
    // skips the division and makes the count 0.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ||
        (value != 0 && count > std::numeric_limits<std::uint64_t>::max() / value)) {
      return std::nullopt;
    }
    count *= value;
    dims.push_back(static_cast<std::int64_t>(value));
  }
  return count;
}

// One entry of the header, checked on its own against the data size.
Result<TensorInfo> parseTensor(const std::string& name, const json& entry,
                               std::uint64_t dataBytes) {
  if (name.empty() || !entry.is_object()) {
    return tensorError(name, "is not an object with dtype, shape and data_offsets");
  }
  const auto dtype = entry.find("dtype");
  const auto shape = entry.find("shape");
  const auto offsets = entry.find("data_offsets");
  // The kinds are tested before any value is read, since get throws on a mismatched type and
  // damage must come back as an Error instead.
  if (dtype == entry.end() || !dtype->is_string() || shape == entry.end() || !shape->is_array() ||
      offsets == entry.end() || !offsets->is_array() || offsets->size() != 2 ||
      !(*offsets)[0].is_number_unsigned() || !(*offsets)[1].is_number_unsigned()) {
    return tensorError(name, "lacks a dtype, a shape or two data_offsets");
  }
  const DTypeName* type = findDType(dtype->get<std::string>());
  if (type == nullptr) {
    return tensorError(name, "unknown dtype " + dtype->get<std::string>());
  }
  TensorInfo info{name,
                  type->dtype,
                  {},
                  (*offsets)[0].get<std::uint64_t>(),
                  (*offsets)[1].get<std::uint64_t>()};
  const auto count = elementCount(*shape, info.shape);
  if (!count) {
    return tensorError(name, "shape " + shape->dump() + " is not a list of sizes");
  }
  // The order of begin and end is settled here, before the subtractions below, which are unsigned
  // and would wrap.
  if (info.begin > info.end || info.end > dataBytes) {
    return tensorError(name, "data_offsets " + offsets->dump() + " lie outside the " +
                                 std::to_string(dataBytes) + " bytes of data");
  }
  // The division bounds the count first, so the multiplication cannot overflow. The multiplication
  // then catches what rounding down hides: one F32 in 7 bytes passes 7 / 4 = 1 but fails 4 != 7.
  if (*count > (info.end - info.begin) / type->bytes ||
      *count * type->bytes != info.end - info.begin) {
    return tensorError(name, "shape " + shape->dump() + " of " + type->name +
                                 " does not fill the " + std::to_string(info.end - info.begin) +
                                 " bytes its data_offsets give");
  }
  // The offset counts from the start of the data section, so this aligns the elements in memory
  // only together with the 8-byte check in open.
  if (info.begin % type->bytes != 0) {
    return tensorError(
        name, "starts at " + std::to_string(info.begin) + ", not on a boundary of its elements");
  }
  return info;
}

// The tensors must tile the data section: no overlap, no gap, nothing after.
std::optional<Error> layoutProblem(std::vector<TensorInfo>& tensors, std::uint64_t dataBytes) {
  std::sort(tensors.begin(), tensors.end(),
            [](const TensorInfo& a, const TensorInfo& b) { return a.begin < b.begin; });
  // The end of the data accounted for so far. With ranges [0, 8] and [8, 24] it goes 0, 8, 24, and
  // each tensor must begin exactly where it stands.
  std::uint64_t covered = 0;
  for (const TensorInfo& tensor : tensors) {
    if (tensor.begin < covered) {
      return tensorError(tensor.name, "overlaps the tensor before it");
    }
    if (tensor.begin > covered) {
      return tensorError(tensor.name, "leaves a gap of " + std::to_string(tensor.begin - covered) +
                                          " bytes before it");
    }
    covered = tensor.end;
  }
  // This also catches a header that names no tensors although data follows it.
  if (covered != dataBytes) {
    return Error{"the tensors cover " + std::to_string(covered) + " of the " +
                 std::to_string(dataBytes) + " bytes of data"};
  }
  return std::nullopt;
}

}  // namespace

Result<std::vector<TensorInfo>> parseSafetensorsHeader(std::string_view header,
                                                       std::uint64_t dataBytes) {
  // Without exceptions, malformed JSON yields a discarded value, which the next line turns into an
  // Error.
  const json parsed = json::parse(header, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return Error{"the header is not a JSON object"};
  }
  std::vector<TensorInfo> tensors;
  for (const auto& [name, entry] : parsed.items()) {
    if (name == "__metadata__") {
      continue;
    }
    auto tensor = parseTensor(name, entry, dataBytes);
    if (const Error* error = errorOf(tensor)) {
      return *error;
    }
    tensors.push_back(std::move(std::get<TensorInfo>(tensor)));
  }
  if (auto problem = layoutProblem(tensors, dataBytes)) {
    return *problem;
  }
  // layoutProblem left the tensors in offset order; find searches by name, so this sort has to
  // come last.
  std::sort(tensors.begin(), tensors.end(),
            [](const TensorInfo& a, const TensorInfo& b) { return a.name < b.name; });
  return tensors;
}

namespace {

// An open descriptor, closed on every path out.
class Descriptor {
 public:
  // Takes ownership of fd. The negative result of a failed open is accepted too and is never
  // closed.
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  [[nodiscard]] int get() const { return fd_; }

 private:
  int fd_;
};

// The header length the first 8 bytes give, checked against the file size.
Result<std::uint64_t> headerLength(int fd, std::uint64_t fileBytes) {
  std::array<unsigned char, 8> prefix{};
  if (fileBytes < prefix.size() ||
      ::pread(fd, prefix.data(), prefix.size(), 0) != static_cast<ssize_t>(prefix.size())) {
    return Error{"shorter than the 8 bytes of its header length"};
  }
  std::uint64_t length = 0;
  // The length is little-endian, so the bytes are taken from last to first: A0 followed by seven
  // zero bytes gives 160.
  for (std::size_t i = prefix.size(); i-- > 0;) {
    length = (length << 8U) | prefix.at(i);
  }
  // The subtraction cannot wrap, as a file under 8 bytes was refused above.
  if (length > kMaxHeaderBytes || length > fileBytes - prefix.size()) {
    return Error{"a header of " + std::to_string(length) + " bytes in a file of " +
                 std::to_string(fileBytes)};
  }
  return length;
}

}  // namespace

Result<std::unique_ptr<SafetensorsFile>> SafetensorsFile::open(const std::filesystem::path& path) {
  const std::string name = path.filename().string() + ": ";
  // The descriptor is closed when open returns; the mapping stays valid without it.
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat status {};
  // A directory can be opened read-only, so the file type is checked as well.
  if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return Error{name + "cannot be read"};
  }
  const auto fileBytes = static_cast<std::uint64_t>(status.st_size);
  auto length = headerLength(fd.get(), fileBytes);
  if (const Error* error = errorOf(length)) {
    return Error{name + error->message};
  }
  const std::uint64_t headerBytes = std::get<std::uint64_t>(length);
  // Populated at once: the pages are faulted in here, while the model loads
  // behind the ready line, rather than in the first decoding, which they
  // made 0.1-0.2 s slower (the first words on screen).
  void* mapping = ::mmap(nullptr, fileBytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd.get(), 0);
  if (mapping == MAP_FAILED) {
    return Error{name + "cannot be mapped"};
  }
  // The object takes over the mapping before anything else can fail, so each later return unmaps
  // it through the destructor. The constructor is private, which rules out make_unique.
  std::unique_ptr<SafetensorsFile> file(new SafetensorsFile());
  file->mapping_ = static_cast<const std::byte*>(mapping);
  file->mappingBytes_ = fileBytes;
  // headerLength has made sure that 8 + headerBytes does not exceed the file, so this points at
  // most one past the mapping's end.
  file->data_ = file->mapping_ + 8 + headerBytes;
  const std::string_view header(reinterpret_cast<const char*>(file->mapping_ + 8), headerBytes);
  auto tensors = parseSafetensorsHeader(header, fileBytes - 8 - headerBytes);
  if (const Error* error = errorOf(tensors)) {
    return Error{name + error->message};
  }
  // Views are read as arrays of their element type.
  if ((8 + headerBytes) % 8 != 0) {
    return Error{name + "its data does not start on an 8-byte boundary"};
  }
  file->tensors_ = std::move(std::get<std::vector<TensorInfo>>(tensors));
  return file;
}

// Spans from bytes and pointers from find or tensors become invalid here.
SafetensorsFile::~SafetensorsFile() {
  if (mapping_ != nullptr) {
    ::munmap(const_cast<std::byte*>(mapping_), mappingBytes_);
  }
}

const TensorInfo* SafetensorsFile::find(std::string_view name) const {
  const auto found = std::lower_bound(
      tensors_.begin(), tensors_.end(), name,
      [](const TensorInfo& tensor, std::string_view key) { return tensor.name < key; });
  // lower_bound gives the first name not below the key, which may be a different one, so equality
  // is checked too.
  return found != tensors_.end() && found->name == name ? &*found : nullptr;
}

const std::vector<TensorInfo>& SafetensorsFile::tensors() const { return tensors_; }

// Does no range check: tensor must come from this same file, whose offsets were checked on
// opening.
std::span<const std::byte> SafetensorsFile::bytes(const TensorInfo& tensor) const {
  return {data_ + tensor.begin, static_cast<std::size_t>(tensor.end - tensor.begin)};
}

void SafetensorsFile::release(std::span<const std::byte> bytes) {
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
  // The distance to the next page boundary. With 4096-byte pages, a start 100 bytes into a page
  // skips 3996; the outer remainder turns a full page into 0 when the start is already aligned.
  const std::uintptr_t skip = (page - begin % page) % page;
  // Has to come before the subtraction below, which would wrap.
  if (bytes.size() <= skip) {
    return;
  }
  // Rounds down to whole pages, since the last partial page may also hold the start of the next
  // tensor. After a skip of 3996, a range of 10000 bytes leaves 6004, so one page of 4096 is
  // dropped.
  const std::size_t length = (bytes.size() - skip) / page * page;
  if (length == 0) {
    return;
  }
  // A private mapping never written: the pages dropped are the file's, so
  // they come back unchanged. Failure only leaves the memory held.
  auto* first = const_cast<std::byte*>(bytes.data() + skip);
  static_cast<void>(::madvise(first, length, MADV_DONTNEED));
}

}  // namespace speech::whisper
