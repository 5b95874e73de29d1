#include "firmware/virtual_firmware.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace qcpu {
namespace {

bool contains(const std::string& text, const char* part) {
  std::string lower(text.size(), '\0');
  std::transform(text.begin(), text.end(), lower.begin(), [](char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  });
  return lower.find(part) != std::string::npos;
}

// What virtual machines' firmware says of itself, maker or product, in lower case.
struct FirmwareMark {
  const char* maker;    // "" where the product alone tells
  const char* product;  // "" where the maker alone tells
  Hypervisor hypervisor;
};

const FirmwareMark kFirmwareMarks[] = {
    {"qemu", "", Hypervisor::Kvm},  // QEMU's machines, under KVM or not: refined below
    {"", "kvm", Hypervisor::Kvm},
    {"vmware", "", Hypervisor::VMware},
    {"microsoft corporation", "virtual machine", Hypervisor::HyperV},
    {"xen", "", Hypervisor::Xen},
    {"innotek", "", Hypervisor::VirtualBox},
    {"", "virtualbox", Hypervisor::VirtualBox},
    {"parallels", "", Hypervisor::Parallels},
    {"", "bhyve", Hypervisor::Bhyve},
};

}  // namespace

Hypervisor hypervisorOfFirmware(const std::string& maker, const std::string& product) {
  for (const FirmwareMark& mark : kFirmwareMarks) {
    const bool makerFits = *mark.maker == '\0' || contains(maker, mark.maker);
    const bool productFits = *mark.product == '\0' || contains(product, mark.product);
    if (makerFits && productFits) {
      return mark.hypervisor;
    }
  }
  return Hypervisor::None;
}

}  // namespace qcpu
