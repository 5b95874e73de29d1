// The topology summary and the chain of detection methods that fills it.
#ifndef QCPU_TOPOLOGY_CPU_TOPOLOGY_H_
#define QCPU_TOPOLOGY_CPU_TOPOLOGY_H_

#include <cstddef>
#include <cstdint>

#include "cpuid/bits.h"
#include "platform/platform.h"

namespace qcpu {

enum TopologyConfiguration : int32_t {
  Undetermined = 0,             // no method classified the machine (the last resort)
  SingleCoreSmtEnabled = 1,     // single-core, SMT capable and in use
  SingleCoreSmtDisabled = 2,    // single-core, SMT capable but not in use
  SingleCoreNotSmtCapable = 3,  // single-core, not capable of SMT
  MultiCoreNotSmtCapable = 4,   // multi-core, not capable of SMT
  MultiCoreSmtEnabled = 5,      // multi-core, SMT capable and in use
  MultiCoreSmtDisabled = 6,     // multi-core, SMT capable but not in use
};

// The name of a configuration code as the source spells it ("MultiCoreSmtEnabled"); "Unknown"
// for a value outside 0 to 6.
const char* configurationName(TopologyConfiguration configuration);

// The method that filled the summary, as CpuTopology::detect(Platform&) tells it.
enum class DetectionMethod {
  RelationshipTable,  // CpuTopology::detectFromOs
  ApicIdentifiers,    // CpuTopology::detectFromApicIds
  ProcessorCount,     // the last resort, CpuTopology::detectFromProcessorCount
};

// One logical processor visited by the APIC identifier method.
struct ApicSample {
  uint8_t apicId;              // leaf 1 EBX[31:24]: the initial APIC identifier
  uint32_t coresPerPackage;    // maxCoresPerPackage while pinned to this processor
  uint32_t logicalPerPackage;  // maxLogicalPerPackage while pinned to this processor
};

// One initial APIC identifier split into its fields. Each field stays in place (the
// identifier ANDed with a mask, never shifted down); the package shift is its own width, so
// the package field may leave a gap above the core field or overlap it.
struct ApicIdFields {
  uint32_t smtWidth;      // s: fieldWidth of the threads-per-core quotient
  uint32_t coreWidth;     // c: fieldWidth of the low 8 bits of the sample's coresPerPackage
  uint32_t packageShift;  // p: fieldWidth of the sample's logicalPerPackage
  uint8_t smtMask;        // bits 0 to s - 1
  uint8_t coreMask;       // bits s to s + c - 1
  uint8_t packageMask;    // bits p to 7
  uint8_t smtField;       // the identifier AND each mask; the SMT field enters no count
  uint8_t coreField;
  uint8_t packageField;
  uint8_t coreKey;  // package field OR core field: equal keys, one core
};

// The most samples: one for each processor that an affinity mask can name.
constexpr size_t kMaxSamples = kMaxProcessors;

// What a walk of the relationship table found. The counts are as wide as the largest table
// can make them (2^32 bytes of records with full masks), so the walk never overflows.
struct TableCounts {
  uint64_t logicalCpus;
  uint64_t cores;
  uint64_t physicalPackages;
  bool smtSeen;  // a core record had Flags exactly 1
};

// A plain record: no constructor, every field written by detect() on every path.
struct CpuTopology {
  int32_t logicalCpus;
  int32_t cores;
  int32_t physicalPackages;
  TopologyConfiguration configuration;

  // Fills all four fields: the relationship table, else the APIC identifiers, else the
  // plain processor count with Undetermined. The overload taking the platform also tells which
  // of the three filled them.
  void detect();
  DetectionMethod detect(Platform& platform);

  // Each returns true having written all four fields, or false having written none.
  bool detectFromOs(Platform& platform);
  // The affinity sequence (topology/apic_method.cc tells it step by step) that qcpu-record
  // repeats and the explanation of a replay reads back.
  bool detectFromApicIds(Platform& platform);
  // The last resort: the plain processor count in all three counts, with Undetermined.
  void detectFromProcessorCount(Platform& platform);

  // Writes all four fields from the threads-per-core quotient and the visited samples. A visit
  // gives at most kMaxSamples; any count is safe, as only distinct 8-bit fields are kept.
  void summarizeApicSamples(uint32_t threadsPerCore, const ApicSample* samples, size_t count);
};

// Counts cores, logical processors and packages in a table of 24-byte relationship records;
// whole records only, trailing bytes ignored.
TableCounts walkRelationshipTable(const uint8_t* table, uint32_t length);

// A table that names no package, no core or no processor describes no machine, nor does one
// whose counts do not fit the summary's signed 32-bit fields.
bool isUsableTable(const TableCounts& counts);

// The threads-per-core quotient: unsigned division, the remainder dropped. A quotient of
// exactly 1 means not SMT capable. The divisor, maxCoresPerPackage, is never 0.
inline uint32_t threadsPerCoreQuotient(uint32_t logicalPerPackage, uint32_t coresPerPackage) {
  return logicalPerPackage / coresPerPackage;
}

// Leaf 1 EBX[31:24]: the initial APIC identifier of the processor that answered.
inline uint8_t initialApicId(const CpuidRegs& leaf1) {
  return static_cast<uint8_t>(bits(leaf1.ebx, 31, 24));
}

// Splits a sample's identifier with the SMT width s (the same for every sample) and the core
// width and package shift of the sample's own counts. Inline: the summary's loop is its one
// caller in the shipped program.
inline ApicIdFields splitApicId(const ApicSample& sample, uint32_t smtWidth) {
  ApicIdFields fields{};
  fields.smtWidth = smtWidth;
  // The sample's own counts give its core width (low 8 bits only) and package shift.
  fields.coreWidth = fieldWidth(bits(sample.coresPerPackage, 7, 0));
  fields.packageShift = fieldWidth(sample.logicalPerPackage);
  fields.smtMask = static_cast<uint8_t>(~highMask(smtWidth));
  fields.coreMask =
      static_cast<uint8_t>(highMask(smtWidth + fields.coreWidth) ^ highMask(smtWidth));
  fields.packageMask = highMask(fields.packageShift);
  const uint8_t id = sample.apicId;
  fields.smtField = static_cast<uint8_t>(id & fields.smtMask);
  fields.coreField = static_cast<uint8_t>(id & fields.coreMask);
  fields.packageField = static_cast<uint8_t>(id & fields.packageMask);
  fields.coreKey = static_cast<uint8_t>(fields.packageField | fields.coreField);
  return fields;
}

}  // namespace qcpu

#endif  // QCPU_TOPOLOGY_CPU_TOPOLOGY_H_
