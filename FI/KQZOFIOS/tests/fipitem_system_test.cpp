// Items and open-attribute handles through the public entries against the
// real servers of the test kit, on both database backends: a document of
// the kit's class is created with five values and its name, read back
// through a handle, changed and saved, described, refused a delete while the
// session holds it open and deleted once it is closed; the refusals of
// CreateItem reach the caller with nothing created.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmcache.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr const char *kName =
    "Invoice 2026-117 for the northern office, paid lat"; // 50 characters, the most a name holds
// The second user, who never logs on here. His check-out is written into the library table by SQL.
constexpr const char *kClerk = "CLERK";

// Wraps the public entries in short helpers that check the common parts of the result block and
// return memory with Free(). The session handle, the kit's class and its attributes come from the
// base fixture, which logs on for each test.
class ItemSystem : public LoggedOnSystemTest {
protected:
    ItemSystem() : LoggedOnSystemTest("FIPITEM") {}

    // Creates an item; its id, empty when the call failed (*pRc its code).
    std::string Create(USHORT usType, USHORT usClass, std::vector<ATTRLISTSTRUCT> attrs, LONG *pRc = nullptr)
    {
        Created c = CreateItem(usType, usClass, std::move(attrs));
        if (pRc)
            *pRc = c.r;
        if (c.r != 0)
            return {};
        EXPECT_EQ(c.usCount, 1);
        return c.id;
    }
    // The order matters to the refusal test, which drops the first element as the title and
    // replaces the one at index 2 as the filing date. kStamped is left out, so that a test can
    // read an attribute without a value.
    std::vector<ATTRLISTSTRUCT> FiveValues() const
    {
        return {
            Value(Attr(kTitle), "Quarterly invoice"), Value(Attr(kCode), "INV"), Value(Attr(kFiledOn), "2026-03-31"),
            Value(Attr(kFiledAt), "14.30.00"),        Value(Attr(kPages), "12"), Value(OIM_ID_ITEM_NAME, kName)};
    }
    // The check of the return code does not stop the test, so callers must test the handle for
    // null before they use it. When another user holds the item, ulParam1 points to a record of
    // the holder and not to a handle, so that case calls the entry directly.
    ITEM *Open(const std::string &id, ULONG ulLevel, LONG expected = 0)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiOpenItemAttr(h, id.c_str(), Class(), ulLevel, nullptr, &rc), expected) << system_.Logs();
        return reinterpret_cast<ITEM *>(rc.ulParam1);
    }
    // A value read through a handle (fixed texts without their padding);
    // "<none>" for an attribute without value.
    std::string Read(ITEM *item, USHORT usAttr)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiReadAttr(h, item, usAttr, nullptr, &rc), 0);
        // One result is reported even for an attribute without a value. Only the null pointer
        // tells the two apart.
        EXPECT_EQ(rc.usParam, 1);
        if (!rc.ulParam1)
            return "<none>";
        std::string v(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc.ulParam1);
        // A code stored in a fixed-width column can come back blank-padded, so INV and its padded
        // form compare equal. Blanks that really end a value are lost here too.
        while (!v.empty() && v.back() == ' ')
            v.pop_back();
        return v;
    }
    // A null value removes the attribute's value, while an empty string is passed on as a value.
    // The library row changes only when the handle is saved.
    LONG Write(ITEM *item, USHORT usAttr, const char *value)
    {
        RCSTRUCT rc{};
        return ZarUdiWriteAttr(h, item, usAttr, value, nullptr, &rc);
    }
    LONG Close(ITEM *item, ULONG ulDisposition)
    {
        RCSTRUCT rc{};
        return ZarUdiCloseAttr(h, item, ulDisposition, nullptr, &rc);
    }
    // A refused delete can hand back a record of the user who holds the item. With pOut the caller
    // receives it and must free it, otherwise it is freed here.
    LONG Delete(const std::string &id, RCSTRUCT *pOut = nullptr)
    {
        RCSTRUCT rc{};
        const LONG r = ZarUdiDeleteItem(h, id.c_str(), nullptr, &rc);
        if (pOut)
            *pOut = rc;
        else if (rc.ulParam1)
            Free(rc.ulParam1);
        return r;
    }
    // Copies the one record out before freeing it, so *pInfo stays valid afterwards. On failure
    // *pInfo is left as it was, and the call must not have returned a record.
    LONG Info(const std::string &id, ITEMINFOSTRUCT *pInfo)
    {
        RCSTRUCT rc{};
        const LONG r = ZarUdiGetItemInfo(h, id.c_str(), 0, nullptr, &rc);
        if (r == 0) {
            EXPECT_EQ(rc.ulParam2, 1u);
            std::memcpy(pInfo, reinterpret_cast<const void *>(rc.ulParam1), sizeof *pInfo);
            Free(rc.ulParam1);
        } else {
            EXPECT_EQ(rc.ulParam1, 0u) << "no record";
        }
        return r;
    }
};

TEST_P(ItemSystem, ADocumentIsCreatedReadBackChangedSavedAndDeleted)
{
    const std::string id = Create(FM_ITEMTYPE_DOCUMENT, Class(), FiveValues());
    ASSERT_EQ(id.size(), 16u) << system_.Logs();

    // Read back through a handle for update.
    ITEM *item = Open(id, FM_ACCESS_UPDATE);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Read(item, Attr(kTitle)), "Quarterly invoice");
    EXPECT_EQ(Read(item, Attr(kCode)), "INV");
    EXPECT_EQ(Read(item, Attr(kFiledOn)), "2026-03-31");
    EXPECT_EQ(Read(item, Attr(kFiledAt)), "14.30.00");
    EXPECT_EQ(Read(item, Attr(kPages)), "12");
    EXPECT_EQ(Read(item, Attr(kStamped)), "<none>");
    EXPECT_EQ(Read(item, OIM_ID_ITEM_NAME), kName);
    EXPECT_EQ(Read(item, OIM_ID_UID), id);
    EXPECT_EQ(Read(item, OIM_ID_SUPER_CLASS), "1");
    EXPECT_EQ(Read(item, OIM_ID_CLASS), std::to_string(Class()));
    // Opening for update checks the item out to the session's user. The later open for reading
    // shows no holder.
    EXPECT_EQ(Read(item, OIM_ID_CHECKOUT), kAdmin);

    // Nothing written yet: nothing to save.
    RCSTRUCT rc{};
    // The save is asked for before the first write on purpose, since any accepted write would
    // change the answer.
    EXPECT_EQ(ZarUdiSaveAttr(h, item, nullptr, &rc), FM_RC_NOTHING_WRITTEN);
    // Values are checked and numbers kept in their normal form.
    EXPECT_EQ(Write(item, Attr(kPages), "007"), 0);
    EXPECT_EQ(Read(item, Attr(kPages)), "7");
    // The three refused writes leave the handle usable: month 13, an empty title and a system
    // attribute each have their own code, and the valid changes that follow are still saved.
    EXPECT_EQ(Write(item, Attr(kFiledOn), "2026-13-01"), FM_RC_BAD_VALUE);
    EXPECT_EQ(Write(item, Attr(kTitle), ""), FM_RC_REQUIRED_VALUE);
    EXPECT_EQ(Write(item, OIM_ID_WIP_STATUS, "1"), FM_RC_READ_ONLY_ATTR);
    EXPECT_EQ(Write(item, Attr(kTitle), "Quarterly invoice, paid"), 0);
    EXPECT_EQ(Write(item, Attr(kCode), nullptr), 0) << "an optional value is removed";
    EXPECT_EQ(ZarUdiSaveAttr(h, item, nullptr, &rc), 0) << system_.Logs();

    // The session holds the item open: it is described so and not deleted.
    ITEMINFOSTRUCT info{};
    // The item is described through the session while the update handle is still open, which is
    // what makes the open status and the refused delete below testable.
    ASSERT_EQ(Info(id, &info), 0) << system_.Logs();
    EXPECT_EQ(info.ulStruct, ITEMINFOSTRUCT_STRUCT);
    EXPECT_EQ(info.usItemType, FM_ITEMTYPE_DOCUMENT);
    EXPECT_EQ(info.usIndexClass, Class());
    EXPECT_EQ(info.ulOpenStatus, static_cast<ULONG>(FM_OPENSTATUS_OPEN));
    EXPECT_STREQ(info.szLabel, kName);
    RCSTRUCT del{};
    EXPECT_EQ(Delete(id, &del), FM_RC_ALREADY_HELD_BY_SESSION);
    ASSERT_EQ(del.ulParam2, 1u);
    EXPECT_STREQ(reinterpret_cast<USERACCESSSTRUCT *>(del.ulParam1)->useridCheckout, kAdmin);
    Free(del.ulParam1);
    ASSERT_EQ(Close(item, FM_CLOSE_STORE), 0) << system_.Logs();
    // Passes the old pointer on purpose. The test itself must not look through it, only the entry
    // may judge it.
    EXPECT_EQ(Close(item, FM_CLOSE_STORE), FM_RC_BAD_ITEM_HANDLE) << "a closed handle is refused";
    // Walks the session's own check-out list. An entry left there would make the item look held
    // after its handle is gone.
    for (const ITEMCHECKOUTLIST *e = Session()->pItemCheckOutList; e; e = e->pNext) {
        EXPECT_STRNE(e->szItemID, id.c_str()) << "the close checked the item in";
    }

    // The saved values, read through a handle for reading.
    item = Open(id, FM_ACCESS_READ);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Read(item, Attr(kTitle)), "Quarterly invoice, paid");
    EXPECT_EQ(Read(item, Attr(kPages)), "7");
    EXPECT_EQ(Read(item, Attr(kCode)), "<none>");
    EXPECT_EQ(Read(item, OIM_ID_CHECKOUT), "<none>");
    EXPECT_EQ(Write(item, Attr(kTitle), "x"), FM_RC_READ_ONLY_HANDLE);
    // A handle for reading has nothing to store, so this disposition is refused and the handle
    // stays open. The close with FM_CLOSE_DROP that follows has to succeed.
    EXPECT_EQ(Close(item, FM_CLOSE_STORE), FM_RC_BAD_DISPOSITION);
    EXPECT_EQ(Close(item, FM_CLOSE_DROP), 0);
    ASSERT_EQ(Info(id, &info), 0);
    EXPECT_EQ(info.ulOpenStatus, static_cast<ULONG>(FM_OPENSTATUS_NOT_OPEN));

    // Deleted, and gone.
    EXPECT_EQ(Delete(id), 0) << system_.Logs();
    EXPECT_EQ(Info(id, &info), FM_RC_ITEMINFO_NO_ITEM);
    // Each open in this test has its close, so a count above zero means that a handle was left
    // behind.
    EXPECT_EQ(FmCountInternal(FM_HANDLE_ITEM), 0u);
}

TEST_P(ItemSystem, CreateItemRefusesWhatTheClassDoesNotTakeAndCreatesNothing)
{
    // Counts the rows of the class's own table, so that a refusal that came only after the row was
    // inserted would show.
    const int64_t before = system_.LibraryNumber("SELECT COUNT(*) FROM " + system_.indexClass().Table());
    std::vector<ATTRLISTSTRUCT> noTitle = FiveValues();
    noTitle.erase(noTitle.begin());
    std::vector<ATTRLISTSTRUCT> badDate = FiveValues();
    // 2001 is no leap year, so the date has the right form but no such day exists.
    badDate[2] = Value(Attr(kFiledOn), "2001-02-29");
    std::vector<ATTRLISTSTRUCT> workStatus = FiveValues();
    workStatus.push_back(Value(OIM_ID_WIP_STATUS, "1"));
    std::vector<ATTRLISTSTRUCT> foreign = FiveValues();
    // A number 500 above that of the page count is meant to lie outside the attributes of the
    // view.
    foreign.push_back(Value(static_cast<USHORT>(Attr(kPages) + 500), "1"));
    const struct {
        const char *what;
        USHORT usType;
        std::vector<ATTRLISTSTRUCT> attrs;
        LONG rc;
    } cases[] = {
        {"a required value missing", FM_ITEMTYPE_DOCUMENT, noTitle, FM_RC_REQUIRED_VALUE},
        {"a date that is none", FM_ITEMTYPE_DOCUMENT, badDate, FM_RC_BAD_VALUE},
        {"a system attribute but the name", FM_ITEMTYPE_DOCUMENT, workStatus, FM_RC_READ_ONLY_ATTR},
        {"an attribute not in the view", FM_ITEMTYPE_DOCUMENT, foreign, FM_RC_ATTR_NOT_FOUND},
        {"an item type of none", 3, FiveValues(), FM_RC_BAD_ITEM_TYPE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LONG rc = 0;
        // The empty id shows only that the call failed. The code in rc shows that it failed for
        // the reason of this case and not for another.
        EXPECT_EQ(Create(c.usType, Class(), c.attrs, &rc), "");
        EXPECT_EQ(rc, c.rc);
    }
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM " + system_.indexClass().Table()), before);
}

TEST_P(ItemSystem, AFolderWithoutClassTakesNoValuesAndIsTheOpenFolderWhileOpen)
{
    // Without a class the values are counted and not sent.
    const std::string id = Create(FM_ITEMTYPE_FOLDER, 0, FiveValues());
    ASSERT_EQ(id.size(), 16u) << system_.Logs();
    RCSTRUCT rc{};
    // Calls the entry directly because Open() passes the kit's class, and this folder has none
    // yet.
    ASSERT_EQ(ZarUdiOpenItemAttr(h, id.c_str(), 0, FM_ACCESS_UPDATE, nullptr, &rc), 0) << system_.Logs();
    auto *item = reinterpret_cast<ITEM *>(rc.ulParam1);
    EXPECT_EQ(rc.ulParam2, 0u) << "no class";
    EXPECT_STREQ(Session()->szOpenFolderID, id.c_str());
    EXPECT_EQ(Read(item, OIM_ID_ITEM_NAME), kName);
    EXPECT_EQ(Read(item, OIM_ID_SUPER_CLASS), "2");
    // Without a class the handle knows no title at all, which is a different answer from a title
    // without a value.
    EXPECT_EQ(ZarUdiReadAttr(h, item, Attr(kTitle), nullptr, &rc), FM_RC_ATTR_NOT_FOUND);

    // Into the kit's class: the save adds the row of its view.
    EXPECT_EQ(ZarUdiChangeIndexClass(h, item, Class(), nullptr, &rc), 0);
    EXPECT_EQ(Read(item, Attr(kTitle)), "<none>");
    EXPECT_EQ(ZarUdiSaveAttr(h, item, nullptr, &rc), FM_RC_REQUIRED_VALUE);
    EXPECT_EQ(Write(item, Attr(kTitle), "Folder of 2026"), 0);
    EXPECT_EQ(ZarUdiSaveAttr(h, item, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Close(item, FM_CLOSE_STORE), 0);
    EXPECT_STREQ(Session()->szOpenFolderID, "") << "closing the folder clears the mark";

    // Described again after the close, so the class must come from the library and not from the
    // handle.
    ITEMINFOSTRUCT info{};
    ASSERT_EQ(Info(id, &info), 0);
    EXPECT_EQ(info.usItemType, FM_ITEMTYPE_FOLDER);
    EXPECT_EQ(info.usIndexClass, Class());
    item = Open(id, FM_ACCESS_READ);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Read(item, Attr(kTitle)), "Folder of 2026");
    EXPECT_EQ(Close(item, FM_CLOSE_DROP), 0);
    EXPECT_EQ(Delete(id), 0);
}

TEST_P(ItemSystem, AnItemAnotherUserHoldsIsNeitherOpenedForUpdateNorDeletedAndNamesItsHolder)
{
    const std::string id = Create(FM_ITEMTYPE_DOCUMENT, Class(), FiveValues());
    ASSERT_EQ(id.size(), 16u) << system_.Logs();
    // Another user holds it checked out, since long before this call (the
    // check-out written for the test straight into the library's table).
    ASSERT_EQ(system_.LibrarySql("INSERT INTO QDTCHECKEDOUT VALUES ('" + id + "', '" + kClerk + "', '" + id +
                                 "', '2020-01-02-03.04.05.000000', '2099-12-31-23.59.59.000000')"),
              0);
    RCSTRUCT rc{};

    // This session is refused, told who holds it, and lists nothing.
    ASSERT_EQ(ZarUdiOpenItemAttr(h, id.c_str(), Class(), FM_ACCESS_UPDATE, nullptr, &rc), FM_RC_CHECKED_OUT_BY_OTHER);
    ASSERT_EQ(rc.usParam, 1);
    const auto *holder = reinterpret_cast<const USERACCESSSTRUCT *>(rc.ulParam1);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->ulStruct, USERACCESSSTRUCT_STRUCT);
    EXPECT_STREQ(holder->useridCheckout, kClerk);
    EXPECT_STREQ(holder->szItemID, id.c_str());
    Free(rc.ulParam1);
    for (const ITEMCHECKOUTLIST *e = Session()->pItemCheckOutList; e; e = e->pNext) {
        EXPECT_STRNE(e->szItemID, id.c_str()) << "the refused open left no entry behind";
    }

    RCSTRUCT del{};
    // The delete names the holder in the same kind of record as the open, but counts it in
    // ulParam2 where the open uses usParam.
    EXPECT_EQ(Delete(id, &del), FM_RC_CHECKED_OUT_BY_OTHER);
    ASSERT_EQ(del.ulParam2, 1u);
    EXPECT_STREQ(reinterpret_cast<USERACCESSSTRUCT *>(del.ulParam1)->useridCheckout, kClerk);
    Free(del.ulParam1);
    ITEMINFOSTRUCT info{};
    ASSERT_EQ(Info(id, &info), 0);
    // The user id is compared by its first eight characters at most. CLERK has five, so it is
    // expected whole.
    EXPECT_EQ(std::string(info.useridCheckout), std::string(kClerk).substr(0, 8));
    EXPECT_STREQ(info.szLabel, kName) << "the name is whole";
    // The open status speaks of handles and not of check-outs, so an item that another user has
    // checked out still counts as not open.
    EXPECT_EQ(info.ulOpenStatus, static_cast<ULONG>(FM_OPENSTATUS_NOT_OPEN));

    // Once the other user lets go, the delete goes through.
    ASSERT_EQ(system_.LibrarySql("DELETE FROM QDTCHECKEDOUT WHERE ITEMID = '" + id + "'"), 0);
    EXPECT_EQ(Delete(id), 0) << system_.Logs();
}

TEST_P(ItemSystem, AnIdHoldingQuotesAndOperatorsIsLookedUpAsThatExactId)
{
    const std::string id = Create(FM_ITEMTYPE_DOCUMENT, Class(), FiveValues());
    ASSERT_EQ(id.size(), 16u) << system_.Logs();
    // Has 16 characters like a real id, so its length alone does not rule it out. Pasted into a
    // statement as it stands, its quote would end the literal and the rest would be read as a
    // condition that is true for every row.
    const char *forged = "AB'CD) OR (1=1--";
    ITEMINFOSTRUCT info{};
    EXPECT_EQ(Info(forged, &info), FM_RC_ITEMINFO_NO_ITEM);
    RCSTRUCT rc{};
    EXPECT_EQ(ZarUdiOpenItemAttr(h, forged, 0, FM_ACCESS_READ, nullptr, &rc), FM_RC_ITEM_NOT_FOUND);
    EXPECT_EQ(rc.ulParam1, 0u);
    // Each entry has its own code for an unknown id, so the three calls expect three different
    // ones.
    EXPECT_EQ(Delete(forged), FM_RC_NO_ITEM_ID);
    // The real item must still be there after the delete with the forged id, which proves that the
    // delete did not match more than its exact argument.
    EXPECT_EQ(Info(id, &info), 0) << "nothing else was touched";
    EXPECT_EQ(Delete(id), 0);
}

// Runs each test of the fixture once for every backend in the list, and BackendCaseName supplies
// the name of the backend in the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, ItemSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
