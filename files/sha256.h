// SHA-256 (FIPS 180-4) of a stream of bytes, given in pieces as they are read: the fingerprint
// by which a summary's row is tied to the file it stands on, and by which two byte-identical
// files are told to be one. Plain C++, so that every build has it, the 32-bit Windows one too.
#ifndef QCPU_FILES_SHA256_H_
#define QCPU_FILES_SHA256_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qcpu {

class Sha256 {
 public:
  Sha256();
  // The next `size` bytes.
  void add(const char* bytes, size_t size);
  // The digest of every byte added, as 64 lowercase hexadecimal digits; the hash is then spent
  // (add nothing more).
  std::string hex();

 private:
  void block(const unsigned char* bytes);

  std::array<uint32_t, 8> state_;
  std::array<unsigned char, 64> pending_{};
  size_t pendingSize_ = 0;
  uint64_t length_ = 0;  // bytes added
};

// The digest of a text at once.
std::string sha256Hex(const std::string& bytes);

}  // namespace qcpu

#endif  // QCPU_FILES_SHA256_H_
