// Item history and suspension through their public entries against the real
// servers of the test kit: an event a program writes is listed with its
// message text and location and deleted again; an item is suspended without
// criteria (its row and event), read back, activated, and activated once
// more in vain.
#include "syslogon.h"

#include "kqzapi.h"
#include "kqzfmhist.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

class HistSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon("FIPHIST");
    }
    static ATTRLISTSTRUCT Value(USHORT id, const char *value)
    {
        return ATTRLISTSTRUCT{ATTRLISTSTRUCT_SIZE, const_cast<char *>(value), 0, id, 0};
    }
    USHORT Attr(size_t i) const { return static_cast<USHORT>(system_.indexClass().attrs[i]); }
    // A document of the kit's class.
    std::string NewDocument()
    {
        std::vector<ATTRLISTSTRUCT> attrs = {Value(Attr(kTitle), "Invoice"),      Value(Attr(kCode), "INV"),
                                             Value(Attr(kFiledOn), "2026-03-31"), Value(Attr(kFiledAt), "14.30.00"),
                                             Value(Attr(kPages), "12"),           Value(OIM_ID_ITEM_NAME, "Invoice")};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(h, FM_ITEMTYPE_DOCUMENT, static_cast<USHORT>(system_.indexClass().id),
                                   static_cast<USHORT>(attrs.size()), attrs.data(), 0, nullptr, &rc),
                  0)
            << system_.Logs();
        if (rc.usParam != 1)
            return {};
        std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc.ulParam1);
        return id;
    }
    struct Listed {
        USHORT usCode;
        std::string text, location;
    };
    std::vector<Listed> History(std::string id, ULONG fRequest = FM_HISTORY_ALL)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListHistory(h, id.data(), fRequest, nullptr, &rc), 0) << system_.Logs();
        std::vector<Listed> out;
        const auto *list = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        if (!list)
            return out;
        EXPECT_EQ(rc.usParam, 1);
        for (ULONG i = 0; i < list->ulNumOfEntries; ++i) {
            const HISTLOGENTRY &e = list->EventLogEntries[i];
            out.push_back({e.usEventCode, e.pszEventText, e.szLocation});
        }
        if (list->ulNumOfEntries == 0) {
            EXPECT_EQ(list->cbStruct, LISTHISTORYSTRUCT_SIZE);
        }
        Free(rc.ulParam1);
        return out;
    }
    int64_t SuspensionRows(const std::string &id) const
    {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTWIPSUSPITEMS WHERE ITEMID = '" + id + "'");
    }
};

TEST_P(HistSystem, AWrittenEventIsListedWithItsTextAndLocationAndDeletedAgain)
{
    std::string id = NewDocument();
    ASSERT_EQ(id.size(), FM_ITEM_ID_SIZE - 1u);
    EXPECT_TRUE(History(id).empty());

    RCSTRUCT rc{};
    char text[] = "\"parcel\" sent, any text";
    char location[] = "DESK 4";
    ASSERT_EQ(Qx3WriteHistoryEvent(h, id.data(), 500, text, location, nullptr, &rc), 0) << system_.Logs();
    for (const ULONG fRequest : {ULONG{FM_HISTORY_ALL}, ULONG{FM_HISTORY_LIBRARY_ONLY}}) {
        const std::vector<Listed> listed = History(id, fRequest);
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].usCode, 500);
        EXPECT_NE(listed[0].text.find(std::string("Event: ") + text), std::string::npos) << listed[0].text;
        EXPECT_EQ(listed[0].location, location);
    }

    ASSERT_EQ(Qx3DeleteHistory(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_TRUE(History(id).empty());

    char unknown[] = "NOSUCHITEM000001";
    EXPECT_EQ(Qx3ListHistory(h, unknown, FM_HISTORY_ALL, nullptr, &rc), FM_RC_NO_ITEM_ID);
    EXPECT_EQ(Qx3ListHistory(h, id.data(), 2, nullptr, &rc), FM_RC_HIST_BAD_REQUEST);
}

TEST_P(HistSystem, AnItemIsSuspendedWithoutCriteriaReadBackAndActivatedOnce)
{
    std::string id = NewDocument();
    ASSERT_FALSE(id.empty());
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3GetSuspendCriteria(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(rc.ulParam1, 0u) << "never suspended";

    ASSERT_EQ(Qx3SuspendItem(h, id.data(), nullptr, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(SuspensionRows(id), 1);
    ASSERT_EQ(Qx3GetSuspendCriteria(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    auto *crit = reinterpret_cast<RELCRITERIASTRUCT *>(rc.ulParam1);
    ASSERT_NE(crit, nullptr);
    EXPECT_EQ(crit->ulStruct, 0u);
    EXPECT_EQ(crit->usReleaseType, FM_RELTYPE_NONE);
    EXPECT_EQ(crit->pusAwaitedClasses, nullptr);
    Free(rc.ulParam1);

    ASSERT_EQ(Qx3ActivateItem(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(SuspensionRows(id), 0);
    EXPECT_EQ(Qx3ActivateItem(h, id.data(), nullptr, &rc), FM_RC_NOT_SUSPENDED);

    std::vector<USHORT> codes;
    for (const Listed &l : History(id))
        codes.push_back(l.usCode);
    EXPECT_EQ(codes, (std::vector<USHORT>{FM_EVENT_SUSPENDED, FM_EVENT_ACTIVATED}));
}

INSTANTIATE_TEST_SUITE_P(Backends, HistSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
