/*
 * Computes a file's hash in the form that an ETag uses, so that the two strings can be compared
 * directly. The length of the tag alone picks the algorithm, so a tag should pass checkableEtag()
 * before digestLike() is called with it.
 */
#include "speech/models/file_digest.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <memory>
#include <vector>

namespace speech::models {

bool checkableEtag(const std::string& etag) {
  if (etag.size() != 64 && etag.size() != 40) return false;
  return etag.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<std::string> digestLike(const std::string& etag, const std::filesystem::path& file) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(file, error);
  std::ifstream in(file, std::ios::binary);
  if (error || !in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  bool gitBlob = etag.size() == 40;
  if (!context ||
      EVP_DigestInit_ex(context.get(), gitBlob ? EVP_sha1() : EVP_sha256(), nullptr) != 1) {
    return std::nullopt;
  }
  if (gitBlob) {
    // git hashes a blob behind a header with its size.
    std::string header = "blob " + std::to_string(size);
    // The extra byte is the string's terminating zero, which is part of git's header: a file of 5
    // bytes is hashed as "blob 5", a zero byte, then its contents.
    EVP_DigestUpdate(context.get(), header.c_str(), header.size() + 1);
  }
  std::vector<char> buffer(1U << 20U);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(context.get(), buffer.data(), in.gcount());
  }
  // The loop also ends on a read error; only reaching the end of the file means that all of it was
  // hashed.
  if (!in.eof()) return std::nullopt;
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) return std::nullopt;
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xAF becomes "af".
    text += hex[digest[i] >> 4U];
    text += hex[digest[i] & 15U];
  }
  return text;
}

}  // namespace speech::models
