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

const EffectNames kEffects[] = {
    {"unchanged", "It does not change the licence count.", nullptr},
    {"mayBeLow", "The licence count may be too low.",
     "A note below says why this count may be too low."},
    {"mayBeHigh", "The licence count is likely too high.",
     "A note below says why this count is likely too high."},
    {"uncertain",
     "The licence count rests on them: check it against the virtual machine's settings.",
     "A note below says why this count may not hold."},
};
static_assert(std::size(kEffects) == rowsFor(CountEffect::Uncertain), "a row for each effect");

const VerdictNames kVerdicts[] = {
    {"right", "right"},
    {"low", "too low"},
    {"high", "too high"},
    {"unknown", "unknown"},
};
static_assert(std::size(kVerdicts) == rowsFor(CountVerdict::Unknown), "a row for each verdict");

}  // namespace

const SmtNames& namesOf(SmtState state) { return rowOf(kSmt, state); }
const EffectNames& namesOf(CountEffect effect) { return rowOf(kEffects, effect); }
const VerdictNames& namesOf(CountVerdict verdict) { return rowOf(kVerdicts, verdict); }

std::string configurationWords(TopologyConfiguration configuration) {
  const SmtNames& smt = namesOf(smtStateOf(configuration));
  if (smt.brief == nullptr) {
    return "undetermined";
  }
  return std::string(multiCoreOf(configuration) ? "multi-core, " : "single-core, ") + smt.brief;
}

}  // namespace qcpu
