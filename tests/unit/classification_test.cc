/*
 * Checks that the table rule and the APIC rule turn three yes/no answers into one topology
 * configuration without gaps or overlaps, and that configuration codes map to names. The rule test
 * walks all eight combinations of answers, first trying the rows one by one and then the whole
 * rule.
 */
#include "topology/classification.h"

#include <gtest/gtest.h>

namespace qcpu {
namespace {

// Each rule answers every combination of its three questions with exactly one row, and each
// configuration but Undetermined has its row.
TEST(Classification, EachAnswerHasExactlyOneRow) {
  for (const ClassificationRule* rule : {&kTableRule, &kApicRule}) {
    SCOPED_TRACE(rule->labels[1]);
    bool named[MultiCoreSmtDisabled + 1] = {};
    for (int combination = 0; combination < 8; ++combination) {
      // Bit n of the combination answers question n, so 5 means yes, no, yes.
      const bool answers[3] = {(combination & 1) != 0, (combination & 2) != 0,
                               (combination & 4) != 0};
      int matching = 0;
      for (size_t i = 0; i < rule->rowCount; ++i) {
        // matchingRow returns a single row, which would hide a second match. Wrapping each row in
        // a rule of its own lets the matches be counted.
        const ClassificationRow one[] = {rule->rows[i]};
        const ClassificationRule alone = {{"", "", ""}, one, 1};
        matching += matchingRow(alone, answers) != nullptr ? 1 : 0;
      }
      EXPECT_EQ(matching, 1) << "answers " << combination;
      const ClassificationRow* row = matchingRow(*rule, answers);
      ASSERT_NE(row, nullptr);
      named[row->configuration] = true;
    }
    for (int code = SingleCoreSmtEnabled; code <= MultiCoreSmtDisabled; ++code) {
      EXPECT_TRUE(named[code]) << configurationName(static_cast<TopologyConfiguration>(code));
    }
  }
}

TEST(Classification, ConfigurationNames) {
  EXPECT_STREQ(configurationName(Undetermined), "Undetermined");
  EXPECT_STREQ(configurationName(MultiCoreSmtDisabled), "MultiCoreSmtDisabled");
  // Codes on either side of the enumeration must get a name too, not an index outside the names.
  EXPECT_STREQ(configurationName(static_cast<TopologyConfiguration>(7)), "Unknown");
  EXPECT_STREQ(configurationName(static_cast<TopologyConfiguration>(-1)), "Unknown");
}

}  // namespace
}  // namespace qcpu
