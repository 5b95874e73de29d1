// How numbers are written in profiles, logs and messages.
#ifndef QCPU_PLATFORM_HEX_TEXT_H_
#define QCPU_PLATFORM_HEX_TEXT_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace qcpu {

// A 32-bit value as 0x and upper-case hex digits, at least `digits` of them (0x1F, 0x0000001F).
inline std::string hexText(uint32_t value, int digits = 1) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
  return text;
}

}  // namespace qcpu

#endif  // QCPU_PLATFORM_HEX_TEXT_H_
