// The argument checks of SuspendItem, in their order: every case is refused
// before the call reads its session or sends anything, so the session here
// is an empty record.
#include "fipsusp.h"
#include "kqzfmhist.h"
#include "kqzfmsess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// One row of the refusal table. The three flags choose between a real pointer and null for the
// item, the criteria and the class list; the other values fill the criteria record, and one code
// is expected both as the return value and in the RCSTRUCT.
struct CheckCase {
    const char *name;
    bool fItem;
    bool fCriteria;
    USHORT usType;
    const char *pszDate;
    const char *pszDeadlineWB;
    const char *pszReadyWB;
    USHORT usCount;
    bool fClasses;
    // Goes into the first of two class slots, the second being 9. The value 7 stands in rows where
    // the class number plays no part; 0 is used only where it is the reason for the refusal.
    USHORT usFirstClass;
    USHORT expected;
};

TEST(SuspendItemChecks, TheCriteriaAreCheckedInTheirOrderBeforeAnythingIsRead)
{
    constexpr const char *kDate = "2026-06-30-12.00.00.000000";
    constexpr const char *kWB = "WB00000000000001";
    // Some rows break more than one rule, which is what pins the order: the first has neither an
    // item nor a valid type (9), and the missing item must be the one reported.
    const CheckCase cases[] = {
        {"no item comes first", false, true, 9, "", "", "", 0, false, 7, FM_RC_NO_ITEM_ID},
        {"a type beyond 3", true, true, 4, "", "", "", 0, false, 7, FM_RC_SUSP_BAD_TYPE},
        {"a date suspension without its date", true, true, 1, "", kWB, "", 0, false, 7, FM_RC_SUSP_BAD_DATE},
        {"a date suspension without its basket", true, true, 1, kDate, "", "", 0, false, 7, FM_RC_SUSP_NO_DEADLINE_WB},
        {"a class suspension with a date needs the deadline basket", true, true, 2, kDate, "", kWB, 1, true, 7,
         FM_RC_SUSP_NO_DEADLINE_WB},
        {"a date that is no time stamp", true, true, 1, "2026-06-30 12:00", kWB, "", 0, false, 7, FM_RC_SUSP_BAD_DATE},
        {"a class suspension without classes", true, true, 3, "", "", kWB, 0, true, 7, FM_RC_SUSP_BAD_COUNT},
        {"a date suspension with a count", true, true, 1, kDate, kWB, "", 2, false, 7, FM_RC_SUSP_BAD_COUNT},
        {"a count without its list", true, true, 2, "", "", kWB, 2, false, 7, FM_RC_SUSP_BAD_CLASSES},
        {"a list for a date suspension", true, true, 0, "", "", "", 0, true, 7, FM_RC_SUSP_BAD_CLASSES},
        {"a list without criteria", true, false, 0, "", "", "", 0, true, 7, FM_RC_SUSP_BAD_CLASSES},
        {"a class suspension without its ready basket", true, true, 2, "", "", "", 1, true, 7, FM_RC_SUSP_NO_READY_WB},
        {"an awaited class 0", true, true, 3, "", "", kWB, 2, true, 0, FM_RC_SUSP_CLASS_ZERO},
    };
    for (const CheckCase &c : cases) {
        SCOPED_TRACE(c.name);
        QX3SESSION session{};
        RCSTRUCT rc{};
        // Set to nonzero so that the zero checks after the call show that a refused call clears
        // both fields.
        rc.usParam = 1;
        rc.ulParam1 = 1;
        char item[FM_ITEM_ID_SIZE] = "ITEM000000000001";
        // Two slots only, so a row that passes the list must keep usCount at 2 or below.
        USHORT classes[2] = {c.usFirstClass, 9};
        RELCRITERIASTRUCT crit{};
        crit.usReleaseType = c.usType;
        // The copies check no length: the texts of a new row must fit their fields, as the 26
        // characters of kDate do.
        std::strcpy(crit.tsExpDateTime, c.pszDate);
        std::strcpy(crit.itemidDeadlineWB, c.pszDeadlineWB);
        std::strcpy(crit.itemidReadyWB, c.pszReadyWB);
        crit.usNumAwaitedClasses = c.usCount;
        SUSPENDITEMDATA b{};
        b.cbStruct = SUSPENDITEMDATA_SIZE;
        b.pSession = &session;
        b.pitemidItem = c.fItem ? item : nullptr;
        // Without criteria the filled record stays unused, so the type in such a row has no
        // effect.
        b.pReleaseCriteria = c.fCriteria ? &crit : nullptr;
        b.pusAwaitedClasses = c.fClasses ? classes : nullptr;
        b.pRC = &rc;
        EXPECT_EQ(SuspendItem(&b), c.expected);
        EXPECT_EQ(rc.ulRC, c.expected);
        EXPECT_EQ(rc.usParam, 0);
        EXPECT_EQ(rc.ulParam1, 0u);
    }
}

TEST(SuspendEventClassList, ANameThatWouldPassTheRoomIsLeftOutAndAShorterOneAfterItGoesIn)
{
    using kqz::fip::susp::AppendAwaitedClassName;
    // A user id of 8, two basket names of 40: 127 of the 220 taken.
    size_t budget = 8 + kqz::fip::susp::kEventBudgetBase + 40 + 40;
    std::string list;
    // Each name is charged its length plus 2, so 49 is the longest that still fits after the
    // first: 220 - 169 - 2.
    const std::string first(40, 'A'), tooLong(60, 'B'), last(49, 'C'), over(1, 'D');
    EXPECT_TRUE(AppendAwaitedClassName(list, budget, first));    // 127 + 42 = 169
    EXPECT_FALSE(AppendAwaitedClassName(list, budget, tooLong)); // 169 + 62 > 220
    EXPECT_TRUE(AppendAwaitedClassName(list, budget, last));     // 169 + 51 = 220 exactly
    EXPECT_FALSE(AppendAwaitedClassName(list, budget, over));    // nothing is left
    // Every name brings its own leading comma, even the first.
    EXPECT_EQ(list, ",\"" + first + "\",\"" + last + "\"");
    // Ending exactly at the limit shows that the two refused names were charged nothing.
    EXPECT_EQ(budget, kqz::fip::susp::kEventTextRoom);
}

} // namespace
