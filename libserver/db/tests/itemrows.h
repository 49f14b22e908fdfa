// Fixture of the tests whose rows hang off items on a fresh library database:
// top-folder items of the given ids whose CHANGED lies far in the past, so
// that a statement that refreshes an item shows, and that stamp read back.
#ifndef KQZ_ITEMROWS_H
#define KQZ_ITEMROWS_H

#include "kqzldb.h"
#include "libdbtest.h"

#include <initializer_list>
#include <string>

inline constexpr const char *kOld = "2001-01-01-00.00.00.000000";

class ItemRowsTest : public LibDbTest {
protected:
    // Inserts the items; AgeItems then puts every item's CHANGED back to kOld.
    static void InsertItems(std::initializer_list<const char *> ids)
    {
        for (const char *id : ids)
            ASSERT_EQ(LdbInsertItems(nullptr, id, "Top Folder", 1, 1, 0, 1, 0, 0, nullptr, nullptr, kOld, 0, 0, id), 0);
    }
    // Every item's CHANGED far in the past, committed with what was inserted before.
    static void AgeItems()
    {
        ASSERT_EQ(LdbExecuteImmediate((std::string("UPDATE QDTITEMS SET CHANGED = '") + kOld + "'").c_str()), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    // The item's CHANGED, "missing" when it has no row.
    static std::string Changed(const char *id)
    {
        char container[16], created[26], changed[26], userts[26], name[51];
        int16_t sem, status, sec, cls, uf, itf;
        int32_t owner, acl;
        if (LdbSelectItems(nullptr, id, container, &sem, &owner, &status, &acl, &sec, &cls, created, changed, userts,
                           &uf, &itf, name) != 0)
            return "missing";
        return std::string(changed, 26);
    }
};

#endif
