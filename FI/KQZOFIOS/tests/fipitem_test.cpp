// Open-attribute handles and items over hand-built catalogue caches and the
// library client's stand-in for the request daemon: the value checks and
// their normal forms, writes and class changes on a handle, what a save and
// a close send, the session's folder marks, and the replies of the item
// queries shaped as the library server sends them.
#include "fipint.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmreply.h"
#include "kqzfmutil.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "fipfakeorders.h"
#include "fmresponses.h"
#include "kqz/bytes.h"
#include "kqzlcord.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

extern "C" USHORT OpenItemAttr(void *);
extern "C" USHORT ReadAttr(void *);
extern "C" USHORT WriteAttr(void *);
extern "C" USHORT SaveAttr(void *);
extern "C" USHORT CloseAttr(void *);
extern "C" USHORT ChangeIndexClass(void *);
extern "C" USHORT DeleteItem(void *);
extern "C" USHORT GetItemInfo(void *);

namespace kqz::fmtest {
Frees &FreeCalls()
{
    static Frees frees;
    return frees;
}
} // namespace kqz::fmtest

namespace {

using kqz::fmtest::Bytes;
using namespace kqz::fip;

constexpr const char *kItem = "ITEMAAAAAAAAAAAA";
constexpr const char *kOther = "ITEMBBBBBBBBBBBB";
constexpr USHORT kClassA = 10, kViewA = 11, kClassB = 20, kViewB = 21;
// The attributes: a required text, an optional integer, an optional date (class A), an optional code (class B).
constexpr SHORT kTitle = 1, kCount = 2, kDay = 3, kCode = 4;
constexpr USHORT kStyleRequired = 0x04 | 0x02, kStyleOptional = 0x04 | 0x02 | 0x01;

constexpr uint16_t kStatQuery = static_cast<uint16_t>(kqz::ls::OrderCode::kStaticQuery);
constexpr uint16_t kViewSearch = static_cast<uint16_t>(kqz::ls::OrderCode::kViewSearch);
constexpr uint16_t kSetValues = static_cast<uint16_t>(kqz::ls::OrderCode::kSetAttrValues);
constexpr uint16_t kSetItemAttrs = static_cast<uint16_t>(kqz::ls::OrderCode::kItemAttr);
constexpr uint16_t kEndTrans = static_cast<uint16_t>(kqz::ls::OrderCode::kEndTrans);

// The item row of the item-information query, its columns at their places.
std::string ItemRow(const char *id, USHORT usType, USHORT usClass, int wip, const std::string &name)
{
    char head[169];
    std::snprintf(head, sizeof head, "%-16s%-16s%6u%11d%11d%6u%6d%-26s%-26s%6d%-26s%6d%6d", id, "Top Folder", usType, 0,
                  1, usClass, 0, "2026-01-02-03.04.05.000006", "2026-01-02-03.04.05.000007", wip,
                  "2026-01-02-03.04.05.000008", 0, 0);
    std::string row(head, 168);
    const uint16_t word = static_cast<uint16_t>(name.size() + 2);
    row.push_back(static_cast<char>(word & 0xFF));
    row.push_back(static_cast<char>(word >> 8));
    row += name;
    row.resize(220, ' ');
    return row;
}

using kqz::fiptest::Order;
using kqz::fiptest::OrdersOf;

class ItemOps : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        void *lib = Connected();
        ASSERT_NE(lib, nullptr);
        ASSERT_TRUE(kqz::fiptest::PrepareSession(s, lib, "ALICE"));
        BuildCaches();
    }
    void TearDown() override
    {
        for (ITEM *h : handles)
            if (FmUseInternal(FM_HANDLE_ITEM, h) == 0) {
                (void)FmCloseInternal(FM_HANDLE_ITEM, h);
                FmEndUseInternal(FM_HANDLE_ITEM, h);
            }
        FmFreeCheckOutList(&s);
        kqz::fiptest::CloseSessionLocks(s);
        (void)LibAbortRequest(static_cast<PLIBSESSION>(s.pSession));
        LcSessionFixture::TearDown();
    }
    void BuildCaches()
    {
        auto attr = [](const char *name, SHORT id, USHORT type) {
            ATTRDATA a{};
            std::snprintf(a.chAttributeName, sizeof a.chAttributeName, "%s", name);
            a.sConstant = id;
            a.usDataType = type;
            return a;
        };
        attrs = {attr("Title", kTitle, 1), attr("Count", kCount, 4), attr("Day", kDay, 7), attr("Code", kCode, 2)};
        viewAttrsA = {{0, kStyleRequired}, {1, kStyleOptional}, {2, kStyleOptional}};
        viewAttrsB = {{3, kStyleOptional}};
        views[0] = SESSIONVIEWINFO{kViewA, 3, viewAttrsA.data(), "A", "", {}};
        views[1] = SESSIONVIEWINFO{kViewB, 1, viewAttrsB.data(), "B", "", {}};
        classes[0] = SESSIONCLASSINFO{};
        classes[0].usIndexClass = kClassA;
        classes[0].usNumViews = 1;
        classes[0].pViewInfo = &views[0];
        classes[1] = SESSIONCLASSINFO{};
        classes[1].usIndexClass = kClassB;
        classes[1].usNumViews = 1;
        classes[1].pViewInfo = &views[1];
        s.pClassInfo = classes;
        s.usNumIndexClass = 2;
        s.pAttrDataList = attrs.data();
        s.ulNumAttrs = static_cast<ULONG>(attrs.size());
    }
    // A handle as an open for update of an item of class A with a title leaves it.
    ITEM *Handle(USHORT usLevel = FM_ACCESS_UPDATE, USHORT usClass = kClassA)
    {
        auto *h = static_cast<ITEM *>(std::calloc(1, sizeof(ITEM)));
        h->pattrSystem = BuildSysAttrList();
        h->usNumSysAttrs = OIM_NUM_SYS_ATTRS;
        h->usAccessLevel = usLevel;
        std::memcpy(h->itemidItem, kItem, FM_ITEMID_SIZE);
        EXPECT_EQ(SetOpenAttrValue(h->pattrSystem, OIM_ID_UID, true, kItem, 16), 0);
        EXPECT_EQ(SetOpenAttrValue(h->pattrSystem, OIM_ID_ITEM_NAME, true, "Name", 4), 0);
        for (USHORT id :
             {OIM_ID_WIP_STATUS, OIM_ID_ADD_REM_TIMESTAMP, OIM_ID_SYS_MOD_TIMESTAMP, OIM_ID_ITEM_CREATE_TIMESTAMP}) {
            EXPECT_EQ(SetOpenAttrValue(h->pattrSystem, id, true, id == OIM_ID_WIP_STATUS ? "0" : kStamp, 26), 0);
        }
        const std::string cls = std::to_string(usClass);
        EXPECT_EQ(SetOpenAttrValue(h->pattrSystem, OIM_ID_CLASS, true, cls.c_str(), cls.size()), 0);
        h->usIndexClass = usClass;
        if (usClass != 0) {
            EXPECT_EQ(BuildOpenAttrList(&s, usClass, &h->pattrUser, &h->usNumUserAttrs, &h->usBaseViewID), 0);
            if (usClass == kClassA) {
                EXPECT_EQ(SetOpenAttrValue(h->pattrUser, kTitle, true, "Title", 5), 0);
            }
            for (ATTRDATA *e = h->pattrUser; e->sConstant != -1; ++e)
                e->bChangedFlag = 0;
        }
        h->usOldIndexClass = h->usIndexClass;
        h->usOldBaseViewID = h->usBaseViewID;
        EXPECT_EQ(sCreateMutexSem(&h->hmtxItemSem), 0);
        h->ulCheckValue = FM_TAG_ITEM;
        EXPECT_EQ(FmRegisterInternal(FM_HANDLE_ITEM, h,
                                     [](void *p) {
                                         auto *item = static_cast<ITEM *>(p);
                                         (void)sCloseMutexSem(item->hmtxItemSem);
                                         FreeOpenAttrList(item->pattrSystem);
                                         FreeOpenAttrList(item->pattrUser);
                                         std::free(item);
                                     }),
                  0);
        handles.push_back(h);
        return h;
    }
    // Lists the handle's item as the open for update does.
    void Hold(ITEM *h)
    {
        ITEMCHECKOUTLIST *e = nullptr;
        BOOL32 fOrder = 0;
        ASSERT_EQ(FmCheckOut(&s, h->itemidItem, FM_HOLD_OPENITEM, reinterpret_cast<uintptr_t>(h), &e, &fOrder, &rc.rc),
                  0);
        ASSERT_EQ(
            FmCheckOutFixUp(&s, 1, fOrder, h->itemidItem, FM_HOLD_OPENITEM, reinterpret_cast<uintptr_t>(h), e, &rc.rc),
            0);
        ASSERT_EQ(LibAbortRequest(static_cast<PLIBSESSION>(s.pSession)), 0);
    }
    bool Listed(const char *id)
    {
        ITEMCHECKOUTLIST *e = nullptr;
        BOOL32 fFound = 0;
        EXPECT_EQ(FmCheckOutStatus(&s, id, &e, &fFound, &rc.rc), 0);
        if (fFound) {
            EXPECT_EQ(FmCheckOutStatusRelease(&s, id, e, &rc.rc), 0);
        }
        return fFound != 0;
    }
    USHORT Write(ITEM *h, USHORT usAttr, const char *value)
    {
        WRITEATTRDATA b{WRITEATTRDATA_SIZE, &s, h, usAttr, value, nullptr, &rc.rc};
        return WriteAttr(&b);
    }
    // The value through ReadAttr; "<none>" for none.
    std::string Read(ITEM *h, USHORT usAttr)
    {
        READATTRDATA b{READATTRDATA_SIZE, &s, h, usAttr, nullptr, &rc.rc};
        EXPECT_EQ(ReadAttr(&b), 0);
        EXPECT_EQ(rc.rc.usParam, 1);
        auto *v = reinterpret_cast<char *>(rc.rc.ulParam1);
        if (!v)
            return "<none>";
        std::string text(v);
        EXPECT_TRUE(FmTakeResultBlock(v)) << "a block the caller frees with ZarUdiFree";
        std::free(v);
        return text;
    }
    USHORT Close(ITEM *h, ULONG ulDisposition)
    {
        CLOSEATTRDATA b{CLOSEATTRDATA_SIZE, &s, h, ulDisposition, nullptr, &rc.rc};
        return CloseAttr(&b);
    }
    USHORT Save(ITEM *h)
    {
        SAVEATTRDATA b{SAVEATTRDATA_SIZE, &s, h, nullptr, &rc.rc};
        return SaveAttr(&b);
    }

    static constexpr const char *kStamp = "2026-01-02-03.04.05.000006";
    QX3SESSION s{};
    kqz::fmtest::RC rc;
    std::vector<ATTRDATA> attrs;
    std::vector<SESSIONATTRINFO> viewAttrsA, viewAttrsB;
    SESSIONVIEWINFO views[2]{};
    SESSIONCLASSINFO classes[2]{};
    std::vector<ITEM *> handles;
};

// ---- values ---------------------------------------------------------------------

TEST(AttrValues, AreCheckedByTheirTypeAndNumbersKeptInNormalForm)
{
    struct Case {
        USHORT type;
        const char *value;
        USHORT rc;
        const char *kept; // null: the entry is unchanged
    } cases[] = {
        {4, "007", 0, "7"},
        {4, "12abc", 0, "12"},
        {4, "  -42", 0, "-42"},
        {4, "abc", FM_RC_BAD_VALUE, nullptr},
        {4, "99999999999", FM_RC_BAD_VALUE, nullptr}, // beyond the column: never stored wrapped
        {3, "32767", 0, "32767"},
        {3, "70000", FM_RC_BAD_VALUE, nullptr},
        {5, "1.5e3", 0, "1.5e3"},
        {5, "x1", FM_RC_BAD_VALUE, nullptr},
        {6, "anything", 0, "anything"}, // decimals are the library's to check
        {7, "2024-02-29", 0, "2024-02-29"},
        {7, "2000-02-29", 0, "2000-02-29"},
        {7, "1900-02-29", FM_RC_BAD_VALUE, nullptr}, // the Gregorian calendar the database keeps
        {7, "2001-02-29", FM_RC_BAD_VALUE, nullptr},
        {7, "2026-13-01", FM_RC_BAD_VALUE, nullptr},
        {7, "2026-04-31", FM_RC_BAD_VALUE, nullptr},
        {7, "2026-04", FM_RC_BAD_VALUE, nullptr}, // a missing day reads 0
        {8, "23.59.59", 0, "23.59.59"},
        {8, "24.00.00", FM_RC_BAD_VALUE, nullptr},
        {8, "12.60.00", FM_RC_BAD_VALUE, nullptr},
        {9, "2026-01-31-23.59.59.000000", 0, "2026-01-31-23.59.59.000000"},
        {9, "2026-01-31-24.00.00.000000", FM_RC_BAD_VALUE, nullptr},
        {9, "2026-02-30-10.00.00.000000", FM_RC_BAD_VALUE, nullptr},
        {1, "free text", 0, "free text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.value) + " as type " + std::to_string(c.type));
        ATTRDATA list[2]{};
        list[0].sConstant = 5;
        list[0].usDataType = c.type;
        list[0].usAttrStyle = kStyleOptional;
        list[1].sConstant = -1;
        EXPECT_EQ(SetOpenAttrValue(list, 5, true, c.value, std::strlen(c.value)), c.rc);
        if (c.kept) {
            EXPECT_STREQ(static_cast<const char *>(list[0].pvData), c.kept);
        } else {
            EXPECT_EQ(list[0].pvData, nullptr);
        }
        EXPECT_EQ(list[0].bChangedFlag, c.kept ? 1u : 0u);
        std::free(list[0].pvData);
    }
}

TEST(AttrValues, ARequiredValueCannotBeRemovedAndAnOptionalOneCan)
{
    ATTRDATA list[3]{};
    list[0].sConstant = 1;
    list[0].usDataType = 1;
    list[0].usAttrStyle = kStyleRequired;
    list[1].sConstant = 2;
    list[1].usDataType = 1;
    list[1].usAttrStyle = kStyleOptional;
    list[2].sConstant = -1;
    EXPECT_EQ(CheckRequiredValues(list), FM_RC_REQUIRED_VALUE);
    EXPECT_EQ(SetOpenAttrValue(list, 1, true, nullptr, 0), FM_RC_REQUIRED_VALUE);
    EXPECT_EQ(SetOpenAttrValue(list, 1, true, "x", 1), 0);
    EXPECT_EQ(CheckRequiredValues(list), 0);
    // Once it has a value, the entry counts as given.
    EXPECT_EQ(SetOpenAttrValue(list, 2, true, "y", 1), 0);
    EXPECT_EQ(SetOpenAttrValue(list, 2, true, "", 0), 0);
    EXPECT_EQ(list[1].pvData, nullptr);
    EXPECT_EQ(list[1].usAttrStyle & FM_STYLE_HAS_VALUE, 0);
    char text[8];
    EXPECT_EQ(GetOpenAttrValue(list, 2, text, sizeof text), FM_RC_NO_VALUE);
    EXPECT_EQ(GetOpenAttrValue(list, 9, text, sizeof text), FM_RC_ATTR_NOT_FOUND);
    EXPECT_EQ(SetOpenAttrValue(list, 9, true, "z", 1), FM_RC_ATTR_NOT_FOUND);
    std::free(list[0].pvData);
}

// ---- a handle's writes, saves and closes ------------------------------------------

TEST_F(ItemOps, WritesNeedAnUpdateHandleAWritableAttributeAndAValueWhereOneIsRequired)
{
    ITEM *h = Handle();
    EXPECT_EQ(Write(h, kCount, "007"), 0);
    EXPECT_EQ(Read(h, kCount), "7");
    EXPECT_EQ(h->bModified, 1u);
    EXPECT_EQ(Write(h, kTitle, ""), FM_RC_REQUIRED_VALUE);
    EXPECT_EQ(Read(h, kTitle), "Title") << "a refused write changes nothing";
    EXPECT_EQ(Write(h, kCount, nullptr), 0);
    EXPECT_EQ(Read(h, kCount), "<none>") << "an optional value is removed";
    EXPECT_EQ(Write(h, kDay, "2026-02-29"), FM_RC_BAD_VALUE);
    EXPECT_EQ(Write(h, OIM_ID_UID, "X"), FM_RC_READ_ONLY_ATTR);
    EXPECT_EQ(Write(h, 77, "X"), FM_RC_ATTR_NOT_FOUND);
    ITEM *reader = Handle(FM_ACCESS_READ);
    EXPECT_EQ(Write(reader, kCount, "1"), FM_RC_READ_ONLY_HANDLE);
    EXPECT_EQ(Save(reader), FM_RC_READ_ONLY_HANDLE);
    EXPECT_EQ(Save(Handle()), FM_RC_NOTHING_WRITTEN);
}

TEST_F(ItemOps, AClassChangeReplacesTheValuesAndTheNextSaveMovesTheRowToTheNewView)
{
    const size_t base = fake->requests.size();
    ITEM *h = Handle();
    CHANGEINDEXCLASSDATA same{CHANGEINDEXCLASSDATA_SIZE, &s, h, kClassA, nullptr, &rc.rc};
    EXPECT_EQ(ChangeIndexClass(&same), 0);
    EXPECT_EQ(h->bModified, 0u) << "the class it has already changes nothing";
    EXPECT_EQ(Write(h, OIM_ID_CLASS, "99"), FM_RC_BAD_VALUE) << "a class the session does not know";
    CHANGEINDEXCLASSDATA other{CHANGEINDEXCLASSDATA_SIZE, &s, h, kClassB, nullptr, &rc.rc};
    ASSERT_EQ(ChangeIndexClass(&other), 0);
    EXPECT_EQ(h->usIndexClass, kClassB);
    EXPECT_EQ(h->usBaseViewID, kViewB);
    EXPECT_EQ(h->usOldBaseViewID, kViewA) << "the stored view stays until the save";
    EXPECT_EQ(Read(h, OIM_ID_CLASS), std::to_string(kClassB));
    EXPECT_EQ(Read(h, kCode), "<none>");
    READATTRDATA gone{READATTRDATA_SIZE, &s, h, static_cast<USHORT>(kTitle), nullptr, &rc.rc};
    EXPECT_EQ(ReadAttr(&gone), FM_RC_ATTR_NOT_FOUND);

    // Kept all or none: the orders go first, the end of the transaction once
    // their replies were good.
    ASSERT_EQ(Save(h), 0);
    ASSERT_EQ(fake->requests.size() - base, 2u);
    const std::vector<Order> orders = OrdersOf(fake->requests[base]);
    ASSERT_EQ(orders.size(), 3u); // the name, the old row deleted, the new row added
    const std::vector<Order> end = OrdersOf(fake->requests.back());
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].code, kEndTrans);
    EXPECT_EQ(orders[0].code, kSetItemAttrs);
    EXPECT_EQ(orders[1].code, kSetValues);
    EXPECT_EQ(orders[1].Text(0), "2") << "delete";
    EXPECT_EQ(orders[1].Number(2), kViewA);
    EXPECT_EQ(orders[2].code, kSetValues);
    EXPECT_EQ(orders[2].Text(0), "0") << "add";
    EXPECT_EQ(orders[2].Number(2), kViewB);
    EXPECT_EQ(h->usOldBaseViewID, kViewB);
    EXPECT_EQ(h->bModified, 0u);

    // The next save updates the new row with the changed value only.
    ASSERT_EQ(Write(h, kCode, "C1"), 0);
    ASSERT_EQ(Save(h), 0);
    const std::vector<Order> next = OrdersOf(fake->requests[fake->requests.size() - 2]);
    ASSERT_GE(next.size(), 2u);
    EXPECT_EQ(next[1].code, kSetValues);
    EXPECT_EQ(next[1].Text(0), "1") << "update";
    EXPECT_EQ(next[1].Number(2), kViewB);
}

TEST_F(ItemOps, AHandleWithoutARequiredValueClosesOnlyByDroppingItsChanges)
{
    const size_t base = fake->requests.size();
    ITEM *h = Handle(FM_ACCESS_READ, kClassA);
    // The list lets a value go that it had (WriteAttr guards required ones).
    ASSERT_EQ(SetOpenAttrValue(h->pattrUser, kTitle, true, nullptr, 0), 0);
    ASSERT_EQ(CheckRequiredValues(h->pattrUser), FM_RC_REQUIRED_VALUE);
    EXPECT_EQ(Close(h, 2), FM_RC_BAD_DISPOSITION);
    EXPECT_EQ(Close(h, FM_CLOSE_STORE), FM_RC_BAD_DISPOSITION) << "a handle for reading stores nothing";
    EXPECT_EQ(Close(h, FM_CLOSE_DROP), 0);
    EXPECT_EQ(Close(h, FM_CLOSE_DROP), FM_RC_BAD_ITEM_HANDLE) << "closed: refused, never read";
    READATTRDATA b{READATTRDATA_SIZE, &s, h, OIM_ID_UID, nullptr, &rc.rc};
    EXPECT_EQ(ReadAttr(&b), FM_RC_BAD_ITEM_HANDLE);
    EXPECT_EQ(fake->requests.size(), base) << "a read handle sends nothing at its close";

    // For update: not stored without the value, dropped and checked in.
    ITEM *u = Handle(FM_ACCESS_UPDATE, kClassA);
    Hold(u);
    ASSERT_TRUE(Listed(kItem));
    ASSERT_EQ(Write(u, kCount, "5"), 0);
    ASSERT_EQ(SetOpenAttrValue(u->pattrUser, kTitle, true, nullptr, 0), 0);
    EXPECT_EQ(Close(u, FM_CLOSE_STORE), FM_RC_REQUIRED_VALUE);
    EXPECT_EQ(fake->requests.size(), base);
    ASSERT_EQ(Close(u, FM_CLOSE_DROP), 0);
    ASSERT_EQ(fake->requests.size(), base + 1);
    const std::vector<Order> orders = OrdersOf(fake->requests.back());
    ASSERT_FALSE(orders.empty());
    EXPECT_EQ(orders[0].code, static_cast<uint16_t>(kqz::ls::OrderCode::kCheckin))
        << "no value sent, only the check-in";
    for (const Order &o : orders) {
        EXPECT_NE(o.code, kSetValues);
    }
    EXPECT_FALSE(Listed(kItem));
}

TEST_F(ItemOps, ClosingTheOpenFolderClearsItsMarkAndTheSearchFolderWhenItIsTheSame)
{
    struct Case {
        const char *open, *search, *closed;
        const char *openAfter, *searchAfter;
    } cases[] = {
        {kItem, kItem, kItem, "", ""},
        {kItem, kOther, kItem, "", kOther},
        {kOther, kItem, kItem, kOther, kItem},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.open) + " " + c.search);
        std::strcpy(s.szOpenFolderID, c.open);
        std::strcpy(s.szSearchFolderID, c.search);
        EXPECT_EQ(IsOpenFolder(&s, c.open), true);
        EXPECT_EQ(IsSearchFolder(&s, c.open), std::strcmp(c.open, c.search) == 0);
        ITEM *h = Handle(FM_ACCESS_READ);
        ASSERT_EQ(Close(h, FM_CLOSE_DROP), 0);
        EXPECT_STREQ(s.szOpenFolderID, c.openAfter);
        EXPECT_STREQ(s.szSearchFolderID, c.searchAfter);
    }
}

// ---- replies of the library ------------------------------------------------------

TEST_F(ItemOps, AnOpenReadsTheItemRowAndTheViewRowAndMarksAFolder)
{
    fake->replyOf = [](uint16_t code, uint16_t index) -> std::vector<uint8_t> {
        if (code == kStatQuery && index == 0)
            return kqz::fmtest::QueryReply({ItemRow(kItem, FM_ITEMTYPE_FOLDER, kClassA, 0x22, "Folder one")}, 220);
        if (code == kViewSearch) {
            // Title (nullable variable text), count (nullable integer as text), day (null).
            std::string title = std::string("0") + char(7) + char(0) + "Hello" + std::string(35, ' ');
            std::string count = "0         42";
            std::string day = "1          ";
            return kqz::fmtest::QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch),
                                           {{"ITEMID", 16, 452},
                                            {"ATTRIBUTE00001", 43, 449},
                                            {"ATTRIBUTE00002", 12, 497},
                                            {"ATTRIBUTE00003", 11, 385}},
                                           {kqz::fmtest::Text(std::string(kItem) + title + count + day)});
        }
        return {};
    };
    const size_t base = fake->requests.size();
    OPENITEMATTRDATA b{OPENITEMATTRDATA_SIZE, &s, kItem, kClassA, FM_ACCESS_READ, nullptr, &rc.rc};
    ASSERT_EQ(OpenItemAttr(&b), 0);
    auto *h = reinterpret_cast<ITEM *>(rc.rc.ulParam1);
    ASSERT_NE(h, nullptr);
    handles.push_back(h);
    EXPECT_EQ(rc.rc.ulParam2, kClassA);
    EXPECT_EQ(fake->requests.size() - base, 1u) << "the values came with the item row";
    EXPECT_STREQ(s.szOpenFolderID, kItem);
    EXPECT_EQ(Read(h, OIM_ID_ITEM_NAME), "Folder one");
    EXPECT_EQ(Read(h, OIM_ID_SUPER_CLASS), "2");
    EXPECT_EQ(Read(h, OIM_ID_WIP_STATUS), "2");
    EXPECT_EQ(Read(h, OIM_ID_CHECKOUT), "<none>");
    EXPECT_EQ(Read(h, OIM_ID_ITEM_CREATE_TIMESTAMP), "2026-01-02-03.04.05.000006");
    EXPECT_EQ(Read(h, OIM_ID_ADD_REM_TIMESTAMP), "2026-01-02-03.04.05.000008");
    EXPECT_EQ(Read(h, kTitle), "Hello");
    EXPECT_EQ(Read(h, kCount), "42");
    EXPECT_EQ(Read(h, kDay), "<none>");
    SAVEATTRDATA save{SAVEATTRDATA_SIZE, &s, h, nullptr, &rc.rc};
    EXPECT_EQ(SaveAttr(&save), FM_RC_READ_ONLY_HANDLE);

    // Expecting another class opens the item on its own and warns.
    OPENITEMATTRDATA wrong{OPENITEMATTRDATA_SIZE, &s, kItem, kClassB, FM_ACCESS_READ, nullptr, &rc.rc};
    ASSERT_EQ(OpenItemAttr(&wrong), FM_RC_CLASS_WITHOUT_VIEW);
    auto *w = reinterpret_cast<ITEM *>(rc.rc.ulParam1);
    ASSERT_NE(w, nullptr);
    handles.push_back(w);
    EXPECT_EQ(w->usIndexClass, kClassA);
    EXPECT_EQ(w->usBaseViewID, kViewA);
    EXPECT_EQ(Read(w, kTitle), "Hello") << "read in a second request of its own";
    EXPECT_EQ(fake->requests.size() - base, 3u);
}

TEST_F(ItemOps, AnUnknownItemAndABadLevelAreRefusedWithoutAHandle)
{
    fake->replyOf = [](uint16_t code, uint16_t) -> std::vector<uint8_t> {
        return code == kStatQuery ? kqz::fmtest::QueryReply({}, 220) : std::vector<uint8_t>{};
    };
    OPENITEMATTRDATA b{OPENITEMATTRDATA_SIZE, &s, kItem, 0, FM_ACCESS_READ, nullptr, &rc.rc};
    EXPECT_EQ(OpenItemAttr(&b), FM_RC_ITEM_NOT_FOUND);
    EXPECT_EQ(rc.rc.ulParam1, 0u);
    b.ulAccessLevel = 1;
    EXPECT_EQ(OpenItemAttr(&b), FM_RC_BAD_ACCESS_LEVEL);
    b.pszItemID = nullptr;
    EXPECT_EQ(OpenItemAttr(&b), FM_RC_NO_ITEM_ID);
    EXPECT_EQ(FmCountInternal(FM_HANDLE_ITEM), 0u);

    GETITEMINFODATA info{GETITEMINFODATA_SIZE, &s, kItem, 0, nullptr, &rc.rc};
    EXPECT_EQ(GetItemInfo(&info), FM_RC_ITEMINFO_NO_ITEM);
    EXPECT_EQ(rc.rc.usParam, 0);
    EXPECT_EQ(rc.rc.ulParam1, 0u) << "no record";
}

TEST_F(ItemOps, TwoBlockingRowsOfTheChildQueryRefuseTheDeleteWithTwoHolders)
{
    fake->replyOf = [](uint16_t code, uint16_t index) -> std::vector<uint8_t> {
        if (code == kStatQuery && index == 0)
            return kqz::fmtest::QueryReply({ItemRow(kItem, FM_ITEMTYPE_DOCUMENT, kClassA, 0, "Doc")}, 220);
        if (index == 1)
            return kqz::fmtest::QueryReply({}, 42); // nobody holds the item itself
        if (code == kStatQuery && index == 2)
            return kqz::fmtest::QueryReply({std::string("BOB") + std::string(23, ' ') + "FOLDERAAAAAAAAAA",
                                            std::string("CAROL") + std::string(21, ' ') + "FOLDERBBBBBBBBBB"},
                                           42);
        return {};
    };
    const size_t base = fake->requests.size();
    DELETEITEMDATA b{DELETEITEMDATA_SIZE, &s, kItem, nullptr, &rc.rc};
    ASSERT_EQ(DeleteItem(&b), FM_RC_CHILD_BLOCKERS);
    ASSERT_EQ(rc.rc.ulParam2, 2u);
    auto *list = reinterpret_cast<USERACCESSSTRUCT *>(rc.rc.ulParam1);
    EXPECT_EQ(list[0].ulStruct, USERACCESSSTRUCT_STRUCT);
    EXPECT_STREQ(list[0].useridCheckout, "BOB");
    EXPECT_STREQ(list[0].szItemID, "FOLDERAAAAAAAAAA");
    EXPECT_STREQ(list[1].useridCheckout, "CAROL");
    EXPECT_STREQ(list[1].szItemID, "FOLDERBBBBBBBBBB");
    EXPECT_TRUE(FmTakeResultBlock(list));
    std::free(list);
    EXPECT_EQ(fake->requests.size() - base, 1u) << "nothing discarded";
}

TEST_F(ItemOps, AFailedOpenForUpdateTakesBackTheCheckOutItMade)
{
    fake->replyOf = [](uint16_t code, uint16_t index) -> std::vector<uint8_t> {
        if (code == kStatQuery && index == 0) // a work basket: no item for a handle
            return kqz::fmtest::QueryReply({ItemRow(kItem, FM_ITEMTYPE_WORKBASKET, 0, 0, "Basket")}, 220);
        return {};
    };
    const size_t base = fake->requests.size();
    OPENITEMATTRDATA b{OPENITEMATTRDATA_SIZE, &s, kItem, 0, FM_ACCESS_UPDATE, nullptr, &rc.rc};
    EXPECT_EQ(OpenItemAttr(&b), FM_RC_NOT_DOC_OR_FOLDER);
    EXPECT_EQ(rc.rc.ulParam1, 0u);
    ASSERT_EQ(fake->requests.size() - base, 2u) << "the open, then the check-in that undoes it";
    const std::vector<Order> open = OrdersOf(fake->requests[base]);
    ASSERT_GE(open.size(), 2u);
    EXPECT_EQ(open[1].code, static_cast<uint16_t>(kqz::ls::OrderCode::kCheckout));
    const std::vector<Order> undo = OrdersOf(fake->requests[base + 1]);
    ASSERT_GE(undo.size(), 1u);
    EXPECT_EQ(undo[0].code, static_cast<uint16_t>(kqz::ls::OrderCode::kCheckin));
    EXPECT_FALSE(Listed(kItem));
    EXPECT_EQ(FmCountInternal(FM_HANDLE_ITEM), 0u);
}

TEST_F(ItemOps, ARefusedCheckOutNamesItsHolderOnlyFromTheBytesItsReplyHolds)
{
    struct Case {
        const char *what;
        uint16_t count;
        std::string holder; // behind the count: the item id and the user
        const char *expected;
    } cases[] = {
        {"a holder", 1, std::string(kItem) + "BOB" + std::string(23, ' '), "BOB"},
        {"no holder named", 0, std::string(kItem) + "BOB" + std::string(23, ' '), ""},
        {"a reply that ends early", 1, std::string(kItem) + "BO", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fake->replyOf = [&c](uint16_t code, uint16_t index) -> std::vector<uint8_t> {
            if (code == kStatQuery && index == 0)
                return kqz::fmtest::QueryReply({ItemRow(kItem, FM_ITEMTYPE_DOCUMENT, 0, 0, "Doc")}, 220);
            if (index == 1) {
                constexpr size_t kOffItemCount = 148, kOffItemList = 152;
                Bytes r = kqz::fmtest::Reply(kqz::ls::Wire(kqz::ls::ReplyCode::kCheckout), {7126}, kOffItemList);
                kqz::bytes::PutLe16(r.data() + kOffItemCount, c.count);
                r.insert(r.end(), c.holder.begin(), c.holder.end());
                kqz::bytes::PutLe32(r.data(), static_cast<uint32_t>(r.size()));
                return r;
            }
            return {};
        };
        OPENITEMATTRDATA b{OPENITEMATTRDATA_SIZE, &s, kItem, 0, FM_ACCESS_UPDATE, nullptr, &rc.rc};
        ASSERT_EQ(OpenItemAttr(&b), FM_RC_CHECKED_OUT_BY_OTHER);
        ASSERT_EQ(rc.rc.usParam, 1);
        auto *u = reinterpret_cast<USERACCESSSTRUCT *>(rc.rc.ulParam1);
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->ulStruct, USERACCESSSTRUCT_STRUCT);
        EXPECT_STREQ(u->useridCheckout, c.expected);
        EXPECT_TRUE(FmTakeResultBlock(u));
        std::free(u);
        EXPECT_FALSE(Listed(kItem)) << "the refused open lists nothing";
    }
}

TEST_F(ItemOps, AnItemRowShorterThanItsColumnsIsReadWithinItsBytes)
{
    // The row ends inside the index class: what lies beyond reads as missing.
    fake->replyOf = [](uint16_t code, uint16_t index) -> std::vector<uint8_t> {
        if (code == kStatQuery && index == 0)
            return kqz::fmtest::QueryReply({ItemRow(kItem, FM_ITEMTYPE_FOLDER, kClassA, 0x20, "Never read")}, 62);
        return kqz::fmtest::QueryReply({}, 42);
    };
    GETITEMINFODATA b{GETITEMINFODATA_SIZE, &s, kItem, 0, nullptr, &rc.rc};
    ASSERT_EQ(GetItemInfo(&b), 0);
    auto *info = reinterpret_cast<ITEMINFOSTRUCT *>(rc.rc.ulParam1);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->usItemType, FM_ITEMTYPE_FOLDER);
    EXPECT_EQ(info->usIndexClass, 0) << "cut inside the class column";
    EXPECT_STREQ(info->szLabel, "");
    EXPECT_EQ(info->fSuspended, 0u);
    EXPECT_EQ(info->ulOpenStatus, static_cast<ULONG>(FM_OPENSTATUS_NOT_OPEN));
    EXPECT_TRUE(FmTakeResultBlock(info));
    std::free(info);
}

TEST_F(ItemOps, AHandleClosedWhileAnotherCallUsesItIsRefusedAtOnceAndFreedAtThatCallsEnd)
{
    ITEM *h = Handle(FM_ACCESS_READ);
    const ULONG before = FmCountInternal(FM_HANDLE_ITEM);
    ASSERT_EQ(FmUseInternal(FM_HANDLE_ITEM, h), 0u); // a call of another thread, still running
    ASSERT_EQ(Close(h, FM_CLOSE_DROP), 0);
    READATTRDATA b{READATTRDATA_SIZE, &s, h, OIM_ID_UID, nullptr, &rc.rc};
    EXPECT_EQ(ReadAttr(&b), FM_RC_BAD_ITEM_HANDLE);
    EXPECT_EQ(FmCountInternal(FM_HANDLE_ITEM), before) << "still there for the running call";
    EXPECT_EQ(h->ulCheckValue, FM_TAG_ITEM);
    FmEndUseInternal(FM_HANDLE_ITEM, h);
    EXPECT_EQ(FmCountInternal(FM_HANDLE_ITEM), before - 1);
}

} // namespace
