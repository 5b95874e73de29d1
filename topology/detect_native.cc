// Detection on the machine this program runs on.
#include "topology/cpu_topology.h"

namespace qcpu {

void CpuTopology::detect() { detect(nativePlatform()); }

}  // namespace qcpu
