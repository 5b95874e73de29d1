// Reading the whole relationship table through the seam, as the service's contract asks: the
// one read shared by the relationship-table method and qcpu-record, so that a recorded table
// is the table that qcpu reads.
#ifndef QCPU_TOPOLOGY_TABLE_READ_H_
#define QCPU_TOPOLOGY_TABLE_READ_H_

#include <cstdint>

#include "platform/platform.h"

namespace qcpu {

// How a read of the relationship table ended.
enum class TableOutcome {
  Read,          // the table is in the buffer
  ServiceError,  // the service failed with a last error other than an insufficient buffer
  NoSize,        // the service asked for a buffer of 0 bytes
  NoMemory,      // the buffer could not be grown to the size the service asked for
};

struct TableRead {
  TableOutcome outcome;
  void* buffer;     // Read: a heap block of the platform's that the caller releases; else null
  uint32_t length;  // Read: the bytes of table in the buffer
  uint32_t error;   // ServiceError: the service's last error
};

// Calls the service with no buffer and a length of 0, then, while it fails with an insufficient
// buffer (or reports success with no buffer), grows the buffer to exactly the size it asks for
// and calls again; a further round happens only when the size required changed between two
// calls. On every outcome but Read the buffer has been released.
TableRead readRelationshipTable(Platform& platform, ServiceEntry service);

}  // namespace qcpu

#endif  // QCPU_TOPOLOGY_TABLE_READ_H_
