// The vendor strings of CPUID leaf 0, as its registers EBX, EDX and ECX hold them, in string
// order, four characters each with the lowest byte first.
#ifndef QCPU_CPUID_VENDOR_H_
#define QCPU_CPUID_VENDOR_H_

#include <cstdint>
#include <string>

#include "cpuid/bits.h"
#include "cpuid/cpuid_source.h"

namespace qcpu {

struct VendorWords {
  uint32_t ebx;
  uint32_t edx;
  uint32_t ecx;
};

constexpr VendorWords kGenuineIntel = {0x756E6547, 0x49656E69, 0x6C65746E};  // "Genu" "ineI" "ntel"
constexpr VendorWords kAuthenticAmd = {0x68747541, 0x69746E65, 0x444D4163};  // "Auth" "enti" "cAMD"
// Vendors that the probes do not know, whose topology leaves follow AMD's (Hygon) or Intel's
// (Centaur, Zhaoxin).
constexpr VendorWords kHygonGenuine = {0x6F677948, 0x6E65476E, 0x656E6975};  // "Hygo" "nGen" "uine"
constexpr VendorWords kCentaurHauls = {0x746E6543, 0x48727561, 0x736C7561};  // "Cent" "aurH" "auls"
constexpr VendorWords kShanghai = {0x68532020, 0x68676E61, 0x20206961};      // "  Sh" "angh" "ai  "

// Leaf 0 names this vendor.
constexpr bool isVendor(const CpuidRegs& leaf0, const VendorWords& vendor) {
  return leaf0.ebx == vendor.ebx && leaf0.edx == vendor.edx && leaf0.ecx == vendor.ecx;
}

// The vendors whose topology leaves are AMD's: AMD, and Hygon ("HygonGenuine", AMD's Zen
// licensed), which reads AMD's leaves.
constexpr bool readsAmdLeaves(const CpuidRegs& leaf0) {
  return isVendor(leaf0, kAuthenticAmd) || isVendor(leaf0, kHygonGenuine);
}

// The vendors whose topology leaves are Intel's, leaf 4 among them: Intel, Centaur
// ("CentaurHauls") and Zhaoxin ("  Shanghai  ").
constexpr bool readsIntelLeaves(const CpuidRegs& leaf0) {
  return isVendor(leaf0, kGenuineIntel) || isVendor(leaf0, kCentaurHauls) ||
         isVendor(leaf0, kShanghai);
}

// Leaf 0 of a vendor with `highestLeaf` (EAX) as its highest basic leaf.
constexpr CpuidRegs vendorLeaf0(const VendorWords& vendor, uint32_t highestLeaf) {
  return CpuidRegs{highestLeaf, vendor.ebx, vendor.ecx, vendor.edx};
}

// The twelve characters of leaf 0's vendor string; a byte that is no printable ASCII shows as
// '?'.
inline std::string vendorString(const CpuidRegs& leaf0) {
  std::string text;
  for (const uint32_t word : {leaf0.ebx, leaf0.edx, leaf0.ecx}) {
    for (uint32_t byte = 0; byte < 4; ++byte) {
      const auto c = static_cast<char>(bits(word, 8 * byte + 7, 8 * byte));
      text += c >= ' ' && c <= '~' ? c : '?';
    }
  }
  return text;
}

}  // namespace qcpu

#endif  // QCPU_CPUID_VENDOR_H_
