// The edge cases every delivered attribute-table module shows over its class's
// table: an add without a required value names it, and the same values as an
// update succeed and keep the stored one; a nullable value of length 0 in an
// update becomes NULL; an odd type code is refused; a TIMESTAMP of 25
// characters is refused; an action of 0 without a required value is a bad
// action. Shared by the test of the modules loaded directly and the test of
// each loaded as its class's module.
#ifndef KQZ_LLJB_SAMPLECHECK_H
#define KQZ_LLJB_SAMPLECHECK_H

#include "kqzavtsamples.h"
#include "kqzllavt.h"
#include "kqzlljbgen.h"

#include "kqz/sql.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kqz::lljb::samplecheck {

inline void CheckSampleModule(const kqz::avtsamples::SampleClass &c, PFN_LLSPROCESSAVTACTION entry)
{
    auto call = [&](uint16_t action, const char *item, std::vector<ATTRVALUELIST> v, int32_t *out) {
        return entry(action, item, static_cast<uint16_t>(v.size()), v.empty() ? nullptr : v.data(), out);
    };
    const std::string table = AvtTableName(c.classId);
    // A valid value for every attribute.
    std::vector<std::string> texts(static_cast<size_t>(c.count));
    std::vector<ATTRVALUELIST> all;
    int required = -1, nullable = -1, stamp = -1;
    for (int i = 0; i < c.count; ++i) {
        const auto &a = c.attrs[i];
        const int16_t base = a.type & ~1;
        if ((a.type & 1) == 0 && required < 0)
            required = i;
        if ((a.type & 1) != 0 && nullable < 0)
            nullable = i;
        ATTRVALUELIST v{};
        v.usAttrID = a.id;
        v.lAttrType = base;
        if (base == 500) {
            v.sLength = 2;
            v.value.sValue = 5;
        } else if (base == 496) {
            v.sLength = 4;
            v.value.lValue = 70000;
        } else {
            if (base == 392)
                stamp = i;
            texts[i] = base == 392 ? "2026-12-18-00.00.00.000000" : std::string(a.minLen > 1 ? a.minLen : 1, 'v');
            v.sLength = static_cast<int16_t>(texts[i].size());
            v.value.pszValue = texts[i].c_str();
        }
        all.push_back(v);
    }
    int32_t out = -1;
    ASSERT_EQ(call(ACTION_ADD, "FULL", all, &out), DB_OK) << out;
    auto count = [&](const std::string &where) {
        // The text stays alive as long as the statement that points at it.
        const std::string text = "SELECT COUNT(*) FROM " + table + " WHERE ITEMID = 'FULL' AND " + where;
        kqz::sql::StatementText q(text.c_str());
        kqz::sql::Query r(q);
        int32_t n = -1;
        if (r.SelectOne() == 0)
            r.GetInt(0, n);
        return n;
    };
    std::vector<ATTRVALUELIST> odd{all[0]};
    odd[0].lAttrType |= 1;
    EXPECT_EQ(call(ACTION_UPDATE, "FULL", odd, &out), DB_INVALID_TYPE);
    EXPECT_EQ(out, c.attrs[0].id);
    if (stamp >= 0) {
        std::vector<ATTRVALUELIST> shortStamp{all[static_cast<size_t>(stamp)]};
        shortStamp[0].sLength = 25;
        EXPECT_EQ(call(ACTION_UPDATE, "FULL", shortStamp, &out), DB_INVALID_LEN);
        EXPECT_EQ(out, c.attrs[stamp].id);
    }
    if (required >= 0) {
        std::vector<ATTRVALUELIST> without = all;
        without.erase(without.begin() + required);
        EXPECT_EQ(call(ACTION_ADD, "OTHER", without, &out), DB_REQUIRED_ATTR);
        EXPECT_EQ(out, c.attrs[required].id);
        EXPECT_EQ(call(0, "OTHER", without, &out), DB_BAD_ACTION);
        EXPECT_EQ(call(ACTION_UPDATE, "FULL", without, &out), DB_OK);
        EXPECT_EQ(count(AttrColumnName(c.attrs[required].id) + " IS NOT NULL"), 1) << "kept";
    }
    if (nullable >= 0) {
        ATTRVALUELIST empty = all[static_cast<size_t>(nullable)];
        empty.sLength = 0;
        EXPECT_EQ(call(ACTION_UPDATE, "FULL", {empty}, &out), DB_OK);
        EXPECT_EQ(count(AttrColumnName(c.attrs[nullable].id) + " IS NULL"), 1);
    }
    EXPECT_EQ(call(ACTION_DELETE, "FULL", {}, &out), DB_OK);
}

} // namespace kqz::lljb::samplecheck

#endif
