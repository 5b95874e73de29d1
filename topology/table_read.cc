/*
 * Gets the relationship table by calling the service, growing one heap block to the length it
 * reports, and calling again until it succeeds.
 */
#include "topology/table_read.h"

namespace qcpu {

TableRead readRelationshipTable(Platform& platform, ServiceEntry service) {
  void* buffer = nullptr;
  uint32_t length = 0;
  while (!platform.readTable(service, buffer, &length) || buffer == nullptr) {
    const uint32_t error = platform.lastError();
    if (error != kErrorInsufficientBuffer || length == 0) {
      platform.release(buffer);
      const TableOutcome outcome =
          error != kErrorInsufficientBuffer ? TableOutcome::ServiceError : TableOutcome::NoSize;
      return TableRead{outcome, nullptr, 0, error};
    }
    // The result is held apart from `buffer`, so that when growing fails the old block can still
    // be released.
    void* grown = platform.reallocate(buffer, length);
    if (grown == nullptr) {
      platform.release(buffer);
      return TableRead{TableOutcome::NoMemory, nullptr, 0, error};
    }
    buffer = grown;
  }
  return TableRead{TableOutcome::Read, buffer, length, 0};
}

}  // namespace qcpu
