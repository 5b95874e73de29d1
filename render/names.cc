#include "render/names.h"

#include <cstddef>
#include <iterator>

namespace qcpu {
namespace {

// Each table has a row for each value of its enumeration, in the enumeration's order: as many
// rows as its last value's number and one.
template <typename Enumeration>
constexpr size_t rowsFor(Enumeration last) {
  return static_cast<size_t>(last) + 1;
}

template <typename Row, size_t N, typename Enumeration>
const Row& rowOf(const Row (&table)[N], Enumeration value) {
  return table[static_cast<size_t>(value)];
}

const SmtNames kSmt[] = {
    {"enabled", "SMT on"},
    {"disabled", "SMT off"},
    {"not capable", "no SMT"},
    {"unknown", nullptr},
};
static_assert(std::size(kSmt) == rowsFor(SmtState::Unknown), "a row for each SMT state");

}  // namespace

const SmtNames& namesOf(SmtState state) { return rowOf(kSmt, state); }

std::string configurationWords(TopologyConfiguration configuration) {
  const SmtNames& smt = namesOf(smtStateOf(configuration));
  if (smt.brief == nullptr) {
    return "undetermined";
  }
  return std::string(multiCoreOf(configuration) ? "multi-core, " : "single-core, ") + smt.brief;
}

}  // namespace qcpu
