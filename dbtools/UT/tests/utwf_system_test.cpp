// The activity-log transition and the expired-suspension check against the
// real servers of the test kit, on both database backends: their step
// functions are called as a run thread calls them, with a library session of
// the kit's administrator and an execution whose user ids 1 and 2 are the
// administrator too.
//
// The items are real items of the library (made through the public
// interface); the many items of the batch cases are copies of one item's row
// made in one statement each, with their events and suspensions written
// straight into the library database, as no order makes them cheaply.
#include "syslogon.h"
#include "utwf.h"

#include "kqzapi.h"
#include "kqzlcord.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr const char *kProgram = "UTWFTEST";
constexpr int kMaxSteps = 10;

class WfSystem : public LogonSystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Logon(kProgram);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(LibStartSession("", "", "", "", 0, 0, &lib_, 0), 0);
        ASSERT_EQ(LibChooseLibrary(lib_, kLibrary, kProgram, kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0,
                                   nullptr, nullptr),
                  0);
        ASSERT_EQ(LibConnectLibrary(lib_, LC_CONNECT_PRIORITY), 0) << system_.Logs();
        UTILMSG &r = exec_.request;
        std::snprintf(r.szServer, sizeof r.szServer, "%s", kLibrary);
        std::snprintf(r.szLibServer, sizeof r.szLibServer, "%s", kLibrary);
        for (char *user : {r.szUser1, r.szUser2})
            std::snprintf(user, UTIL_USER_LEN, "%s", kAdmin);
        for (char *pw : {r.szPassword1, r.szPassword2})
            std::snprintf(pw, UTIL_PASSWORD_LEN, "%s", system_.adminPassword().c_str());
    }
    void TearDown() override
    {
        if (lib_) {
            (void)LibDisconnectLibrary(lib_);
            (void)LibEndSession(lib_);
        }
        LogonSystemTest::TearDown();
    }

    // One step; the state goes on to the next.
    APIRET Step(PFNUTILSTEP step) { return step(nullptr, lib_, &state_, &exec_, 0); }
    // Steps until the state is empty or a step fails: the last result and the
    // number of steps.
    APIRET Run(PFNUTILSTEP step, int *pSteps)
    {
        APIRET rc = 0;
        *pSteps = 0;
        do {
            rc = Step(step);
            ++*pSteps;
        } while (rc == 0 && state_ && *pSteps < kMaxSteps);
        EXPECT_EQ(state_, nullptr) << "a run leaves no state behind";
        return rc;
    }

    std::string NewDocument(USHORT usType = FM_ITEMTYPE_DOCUMENT)
    {
        ATTRLISTSTRUCT title{ATTRLISTSTRUCT_STRUCT, const_cast<char *>("Claim"), 0,
                             static_cast<USHORT>(system_.indexClass().attrs[kTitle]), 0};
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiCreateItem(h, usType, static_cast<USHORT>(system_.indexClass().id), 1, &title, 0, nullptr, &rc),
                  0)
            << system_.Logs();
        if (rc.usParam != 1)
            return {};
        std::string id(reinterpret_cast<const char *>(rc.ulParam1));
        Free(rc.ulParam1);
        return id;
    }
    // n copies of an item's row under ids of the library's form that sort
    // after every id the library made (they start with "ZZ").
    std::vector<std::string> Copies(const std::string &of, size_t n, const std::string &prefix)
    {
        std::vector<std::string> ids;
        for (size_t i = 0; i < n; ++i) {
            char id[UTIL_WF_ITEMID_CHARS + 1];
            std::snprintf(id, sizeof id, "ZZ%s%0*zu", prefix.c_str(), static_cast<int>(14 - prefix.size()), i);
            ids.push_back(id);
        }
        CopiesAs(of, ids);
        return ids;
    }
    void CopiesAs(const std::string &of, const std::vector<std::string> &ids)
    {
        std::string select;
        for (const std::string &id : ids)
            select +=
                std::string(select.empty() ? "" : " UNION ALL ") + "SELECT '" + UtilQuoteSqlText(id) + "' AS NEWID";
        EXPECT_EQ(system_.LibrarySql("INSERT INTO QDTITEMS (ITEMID, CONTAINER, SEMTYPE, ACCESSLISTCODE, OWNERUSERID, "
                                     "INDXCLASCODE, SECURITY, CREATED, CHANGED, WIPSTATUS, USERTS, USERFLAGS, "
                                     "ITEMFLAGS, ITEMNAME) SELECT x.NEWID, i.CONTAINER, i.SEMTYPE, i.ACCESSLISTCODE, "
                                     "i.OWNERUSERID, i.INDXCLASCODE, i.SECURITY, i.CREATED, i.CHANGED, i.WIPSTATUS, "
                                     "i.USERTS, i.USERFLAGS, i.ITEMFLAGS, i.ITEMNAME FROM QDTITEMS i, (" +
                                     select + ") x WHERE i.ITEMID = '" + of + "'"),
                  0);
    }
    // Events of the items, oldest first, a second apart.
    void AddEvents(const std::string &where, const std::vector<int> &codes, int firstSecond = 0)
    {
        for (size_t i = 0; i < codes.size(); ++i) {
            char stamp[40];
            std::snprintf(stamp, sizeof stamp, "2026-03-01-10.%02d.%02d.000000",
                          (firstSecond + static_cast<int>(i)) / 60, (firstSecond + static_cast<int>(i)) % 60);
            ASSERT_EQ(system_.LibrarySql("INSERT INTO QDTEVENTS (SESSIONTS, EVENTCODE, CREATED, USERID, ITEMID, "
                                         "REPTYPE, PARTNUM, VERSIONNUM, UNITOFMEASR, MEASURE, LOCATION, EVENTDATA) "
                                         "SELECT '2026-03-01-09.00.00.000000', " +
                                         std::to_string(codes[i]) + ", '" + stamp +
                                         "', 1, ITEMID, 'TIFF', 1, 0, 0, 0, 'desk', 'event " + std::to_string(i) +
                                         "' FROM QDTITEMS WHERE " + where),
                      0);
        }
    }
    static std::string Is(const std::string &id) { return "ITEMID = '" + id + "'"; }
    void SetWip(const std::string &where, int wip)
    {
        ASSERT_EQ(system_.LibrarySql("UPDATE QDTITEMS SET WIPSTATUS = " + std::to_string(wip) + " WHERE " + where), 0);
    }
    int64_t Number(const std::string &what, const std::string &table, const std::string &where) const
    {
        return system_.LibraryNumber("SELECT " + what + " FROM " + table + " WHERE " + where);
    }
    int64_t Wip(const std::string &id) const { return Number("WIPSTATUS", "QDTITEMS", Is(id)); }
    int64_t Events(const std::string &id) const { return Number("COUNT(*)", "QDTEVENTS", Is(id)); }
    int64_t CheckedOut(const std::string &where) const { return Number("COUNT(*)", "QDTCHECKEDOUT", where); }
    // The usage records of a kind with the message and a text (LIKE's form).
    int64_t Usage(ULONG ulKind, ULONG ulMessage, const std::string &text) const
    {
        return Number("COUNT(*)", "QDTEVENTS",
                      "EVENTCODE = " + std::to_string(ulKind) + " AND MEASURE = " + std::to_string(ulMessage) +
                          " AND EVENTDATA LIKE '" + UtilQuoteSqlText(text) + "'");
    }

    PLIBSESSION lib_ = nullptr;
    UTILEXECUTION exec_{};
    void *state_ = nullptr;
};

class ActLogSystem : public WfSystem {
protected:
    void SetUp() override
    {
        WfSystem::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Place(true);
    }
    // The kit's class placed, through the placement rows, with the kit's
    // object server and collection; unplaced, its own defaults name an
    // object server without a code, where no part can go.
    void Place(bool fPlaced)
    {
        const std::string cls = std::to_string(system_.indexClass().id);
        ASSERT_EQ(system_.LibrarySql(fPlaced ? "INSERT INTO AVT00004 (ITEMID, ATTRIBUTE00012, ATTRIBUTE00017, "
                                               "ATTRIBUTE00018) SELECT 'PLACEMENT0000001', " +
                                                   cls +
                                                   ", o.OBJSERVCODE, c.SMSCOLLCODE FROM QDTOBJECTSERVER o, "
                                                   "QDTCOLLNAME c WHERE o.OBJSERVNAME = '" +
                                                   kObjEndpoint + "' AND c.OBJSERVCODE = o.OBJSERVCODE"
                                             : "DELETE FROM AVT00004 WHERE ITEMID = 'PLACEMENT0000001'"),
                  0);
    }
    // The kit's class placed with the kit's object server and one of its
    // collections by code.
    void PlaceIn(int collection)
    {
        ASSERT_EQ(system_.LibrarySql("INSERT INTO AVT00004 (ITEMID, ATTRIBUTE00012, ATTRIBUTE00017, ATTRIBUTE00018) "
                                     "SELECT 'PLACEMENT0000001', " +
                                     std::to_string(system_.indexClass().id) + ", o.OBJSERVCODE, " +
                                     std::to_string(collection) + " FROM QDTOBJECTSERVER o WHERE o.OBJSERVNAME = '" +
                                     kObjEndpoint + "'"),
                  0);
    }
    // The item's activity log: its bytes, empty when it has none.
    std::vector<unsigned char> ActivityLog(const std::string &id)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiGetItemAffiliatedTOC(h, const_cast<char *>(id.c_str()), UTIL_ACTLOG_AFFILIATION, nullptr, &rc),
                  0)
            << system_.Logs();
        if (rc.usParam != 1 || rc.ulParam2 == 0 || !rc.ulParam1)
            return {};
        EXPECT_EQ(rc.ulParam2, 1u) << "one activity log";
        OBJ obj = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1)->Obj;
        Free(rc.ulParam1);
        EXPECT_EQ(ZarUdiOpenObject(h, &obj, FM_OBJ_ACCESS_READ, 1, 0, FM_OPEN_MEMORY, nullptr, &rc), 0)
            << system_.Logs();
        auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
        if (!acc)
            return {};
        EXPECT_EQ(ZarUdiSeekObject(h, acc, FM_SEEK_END, 0, nullptr, &rc), 0);
        std::vector<unsigned char> bytes(rc.ulParam1);
        EXPECT_EQ(ZarUdiSeekObject(h, acc, FM_SEEK_SET, 0, nullptr, &rc), 0);
        if (!bytes.empty()) {
            EXPECT_EQ(ZarUdiReadObject(h, acc, bytes.data(), static_cast<ULONG>(bytes.size()), nullptr, &rc), 0);
        }
        EXPECT_EQ(ZarUdiCloseObject(h, acc, 0, nullptr, &rc), 0);
        return bytes;
    }
    // The event codes of the item's history as the interface lists it.
    std::vector<USHORT> ListedCodes(const std::string &id)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListHistory(h, const_cast<char *>(id.c_str()), FM_HISTORY_ALL, nullptr, &rc), 0) << system_.Logs();
        std::vector<USHORT> codes;
        const auto *list = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; list && i < list->ulNumOfEntries; ++i)
            codes.push_back(list->EventLogEntries[i].usEventCode);
        if (list)
            Free(rc.ulParam1);
        return codes;
    }
    struct Record {
        int code;
        std::string created, text;
        bool operator==(const Record &) const = default;
    };
    static std::vector<Record> Records(const std::vector<unsigned char> &log)
    {
        std::vector<Record> out;
        for (size_t at = 0; at + UTIL_ACTREC_SIZE <= log.size(); at += UTIL_ACTREC_SIZE) {
            const unsigned char *r = log.data() + at;
            const size_t cbText = static_cast<size_t>(r[UTIL_ACTREC_EVENTDATA] | r[UTIL_ACTREC_EVENTDATA + 1] << 8);
            out.push_back({r[UTIL_ACTREC_EVENTCODE] | r[UTIL_ACTREC_EVENTCODE + 1] << 8,
                           reinterpret_cast<const char *>(r + UTIL_ACTREC_CREATED),
                           std::string(reinterpret_cast<const char *>(r + UTIL_ACTREC_EVENTDATA + 2),
                                       cbText >= 2 ? std::min<size_t>(cbText - 2, FM_EVENT_DATA_SIZE) : 0)});
        }
        return out;
    }
};

// One system for the whole course of the transition, run after run: the
// items of a run are the only ones in the work states it takes.
TEST_P(ActLogSystem, MovesEventsIntoActivityLogsBatchByBatchAndKeepsFailedItemsCheckedOut)
{
    // Newest first 7, 4, 9, 20, 3: records of 9 and 4.
    const std::string flowed = NewDocument(), plain = NewDocument(), twice = NewDocument();
    ASSERT_EQ(flowed.size(), UTIL_WF_ITEMID_CHARS);
    AddEvents(Is(flowed), {3, 20, 9, 4, 7});
    SetWip(Is(flowed), 48);
    // Events none of which opens a flow: no record, the events go, the state advances.
    AddEvents(Is(plain), {7, 8, 9});
    SetWip(Is(plain), 72);
    AddEvents(Is(twice), {9, 2});
    SetWip(Is(twice), 40);

    int steps = 0;
    ASSERT_EQ(Run(UtilActivityLogTransition, &steps), 0u) << system_.Logs();
    EXPECT_EQ(steps, 1);
    for (const auto &[ulMessage, text] :
         {std::pair{UTIL_USAGE_ACTLOG_STORED, " 2 3 "}, std::pair{UTIL_USAGE_ACTLOG_WITH_LOG, " 2 "},
          std::pair{UTIL_USAGE_ACTLOG_NO_EVENTS, " 1 "}, std::pair{UTIL_USAGE_ACTLOG_FAILED, " 0 "}})
        EXPECT_EQ(Usage(UTIL_KIND_CODE_ACTLOG, ulMessage, text), 1) << ulMessage;
    EXPECT_EQ(Records(ActivityLog(flowed)), (std::vector<Record>{{9, "2026-03-01-10.00.02.000000", "event 2"},
                                                                 {4, "2026-03-01-10.00.03.000000", "event 3"}}));
    EXPECT_EQ(ListedCodes(flowed), (std::vector<USHORT>{9, 4})) << "the item's history reads its activity log";
    EXPECT_TRUE(ActivityLog(plain).empty());
    EXPECT_EQ(Number("AFFILIATIONS", "QDTPARTS", Is(flowed)), UTIL_ACTLOG_AFFILIATION);
    EXPECT_EQ(Number("CONTENTCLASS", "QDTPARTS", Is(flowed)), UTIL_ACTLOG_CONTENT_CLASS);
    for (const auto &[id, wip] : {std::pair{flowed, 36}, std::pair{plain, 68}, std::pair{twice, 36}}) {
        EXPECT_EQ(Events(id), 0) << id;
        EXPECT_EQ(Wip(id), wip) << id;
        EXPECT_EQ(CheckedOut(Is(id)), 0) << id;
    }
    ASSERT_EQ(ActivityLog(twice).size(), 2u * UTIL_ACTREC_SIZE);

    // A second transformation puts its records in front of the log's 840 bytes.
    AddEvents(Is(twice), {11, 4}, 30);
    SetWip(Is(twice), 80);
    ASSERT_EQ(Run(UtilActivityLogTransition, &steps), 0u) << system_.Logs();
    const std::vector<unsigned char> log = ActivityLog(twice);
    ASSERT_EQ(log.size(), 4u * UTIL_ACTREC_SIZE);
    std::vector<int> codes;
    for (const Record &r : Records(log))
        codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{11, 4, 9, 2}));
    EXPECT_EQ(Wip(twice), 68);

    // 101 items: a batch of exactly 100 rows keeps the state, and the next
    // step goes on after the hundredth item.
    const std::vector<std::string> ids = Copies(plain, UTIL_WF_BATCH + 1, "B");
    const std::string batch = "ITEMID LIKE 'ZZB%'";
    AddEvents(batch, {8});
    SetWip(batch, 72);
    ASSERT_EQ(Step(UtilActivityLogTransition), 0u) << system_.Logs();
    ASSERT_NE(state_, nullptr) << "a batch of 100 rows leaves more for the next step";
    EXPECT_EQ(Number("COUNT(*)", "QDTITEMS", batch + " AND WIPSTATUS = 68"), UTIL_WF_BATCH);
    EXPECT_EQ(Wip(ids.back()), 72) << "the item after the hundredth waits for the next step";
    ASSERT_EQ(Step(UtilActivityLogTransition), 0u) << system_.Logs();
    EXPECT_EQ(state_, nullptr);
    EXPECT_EQ(Wip(ids.back()), 68);
    EXPECT_EQ(Number("COUNT(*)", "QDTEVENTS", batch), 0);

    // 99 rows end the run at once.
    const std::string fewer = "ITEMID LIKE 'ZZC%'";
    (void)Copies(plain, UTIL_WF_BATCH - 1, "C");
    AddEvents(fewer, {8});
    SetWip(fewer, 48);
    ASSERT_EQ(Step(UtilActivityLogTransition), 0u) << system_.Logs();
    EXPECT_EQ(state_, nullptr);
    EXPECT_EQ(Number("COUNT(*)", "QDTITEMS", fewer + " AND WIPSTATUS = 36"), UTIL_WF_BATCH - 1);

    // Unplaced, the class names the library's reserved collection, which
    // no object server holds: the log goes where the library places it.
    Place(false);
    const std::string unplaced = NewDocument();
    AddEvents(Is(unplaced), {4, 8});
    SetWip(Is(unplaced), 48);
    ASSERT_EQ(Run(UtilActivityLogTransition, &steps), 0u) << system_.Logs();
    EXPECT_EQ(Wip(unplaced), 36) << system_.Logs();
    EXPECT_EQ(Events(unplaced), 0);
    EXPECT_EQ(CheckedOut(Is(unplaced)), 0);
    EXPECT_EQ(Records(ActivityLog(unplaced)).size(), 1u);

    // Placed in a collection the object server does not hold, no log can
    // go there: the item fails, stays checked out with its events and
    // state, and the next item is done all the same.
    ASSERT_EQ(system_.LibrarySql("INSERT INTO QDTCOLLNAME (OBJSERVCODE, SMSCOLLCODE, USERID, CHANGED, SMSCOLLNAME) "
                                 "SELECT o.OBJSERVCODE, 9, 0, CURRENT TIMESTAMP, 'WXN.NOSUCH01' FROM "
                                 "QDTOBJECTSERVER o WHERE o.OBJSERVNAME = '" +
                                 std::string(kObjEndpoint) + "'"),
              0);
    PlaceIn(9);
    const std::string bad = NewDocument(), after = NewDocument();
    AddEvents(Is(bad), {4, 8});
    AddEvents(Is(after), {8});
    // A row whose item id holds a quote: refused before it goes anywhere,
    // the statements of the run stay as they are and the run goes on.
    const std::string quoted = "ZZD'QUOTE0000000";
    CopiesAs(plain, {quoted});
    AddEvents(Is(UtilQuoteSqlText(quoted)), {8});
    SetWip(Is(bad) + " OR " + Is(after) + " OR " + Is(UtilQuoteSqlText(quoted)), 48);
    ASSERT_EQ(Run(UtilActivityLogTransition, &steps), 0u) << system_.Logs();
    EXPECT_EQ(CheckedOut(Is(bad)), 1) << "the failed item stays checked out";
    EXPECT_EQ(Wip(bad), 48);
    EXPECT_EQ(Events(bad), 2);
    EXPECT_EQ(Wip(after), 36);
    EXPECT_EQ(CheckedOut(Is(after)), 0);
    EXPECT_EQ(Wip(UtilQuoteSqlText(quoted)), 48);
    EXPECT_EQ(Usage(UTIL_KIND_CODE_ACTLOG, UTIL_PRB_ACTLOG_ITEM, " " + bad + " %"), 1);
    EXPECT_EQ(
        Usage(UTIL_KIND_CODE_ACTLOG, UTIL_PRB_ACTLOG_ITEM, " " + quoted + " " + std::to_string(UTIL_RC_BAD_ROW) + " "),
        1);
    EXPECT_EQ(Usage(UTIL_KIND_CODE_ACTLOG, UTIL_USAGE_ACTLOG_FAILED, " 2 "), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ActLogSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

class ExpiredSystem : public WfSystem {
protected:
    void SetUp() override
    {
        WfSystem::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        intake_ = NewWorkBasket("Intake");
        review_ = NewWorkBasket("Review");
        ASSERT_EQ(review_.size(), UTIL_WF_ITEMID_CHARS);
        char ids[2 * FM_ITEMID_SIZE + 1] = {};
        std::memcpy(ids, intake_.c_str(), UTIL_WF_ITEMID_CHARS);
        std::memcpy(ids + FM_ITEMID_SIZE, review_.c_str(), UTIL_WF_ITEMID_CHARS);
        WFINFOSTRUCT wf{};
        wf.cbStruct = WFINFOSTRUCT_STRUCT;
        std::strcpy(wf.szWorkFlowName, "Claims");
        std::strcpy(wf.chAccessListName, "All Privileges");
        wf.cmdHistoryLogDisposition = 1;
        wf.usNbrWbIds = 2;
        wf.pWbIds = ids;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3CreateWorkFlow(h, &wf, nullptr, &rc), 0) << system_.Logs();
        flow_ = reinterpret_cast<const char *>(rc.ulParam1);
        Free(rc.ulParam1);
        // The new definitions reach a session's caches at its logon.
        Logoff();
        Logon(kProgram);
    }
    // A suspension row of the items whose time has come, to go to the basket.
    void Suspend(const std::string &where, const std::string &basket)
    {
        ASSERT_EQ(
            system_.LibrarySql("INSERT INTO QDTWIPSUSPITEMS (ITEMID, INDEXCLASSCODE, SUSPENSIONTYPE, RELEASETYPE, "
                               "AWAITINGCLASSCODE, NEXTWBID, ENTEREDSUSPEND, EXPIRES) SELECT ITEMID, "
                               "INDXCLASCODE, 1, 1, 0, '" +
                               basket +
                               "', '2026-03-01-09.00.00.000000', '2026-03-02-09.00.00.000000' FROM QDTITEMS "
                               "WHERE " +
                               where),
            0);
    }
    int64_t Suspensions(const std::string &where) const { return Number("COUNT(*)", "QDTWIPSUSPITEMS", where); }
    std::string BasketOf(const std::string &id) const
    {
        for (const std::string *b : {&intake_, &review_})
            if (Number("COUNT(*)", "QDTWIPITEMS", Is(id) + " AND WORKBASKETID = '" + *b + "'") == 1)
                return *b;
        return {};
    }
    int64_t Usage(ULONG ulMessage, const std::string &text) const
    {
        return WfSystem::Usage(UTIL_KIND_CODE_EXPIRED, ulMessage, text);
    }

    std::string intake_, review_, flow_;
};

// One system for the whole course of the check, run after run.
TEST_P(ExpiredSystem, PutsSuspendedItemsBackIntoTheirBasketsAndChecksEveryItemInAgain)
{
    // Held by the flow: routed to the suspension's basket, 0x48 released as 0x28.
    const std::string routed = NewDocument(), added = NewDocument(), same = NewDocument(), lost = NewDocument();
    ASSERT_EQ(lost.size(), UTIL_WF_ITEMID_CHARS);
    RCSTRUCT rc{};
    for (const std::string *id : {&routed, &same})
        ASSERT_EQ(Qx3StartWorkFlow(h, const_cast<char *>(id->c_str()), flow_.data(), nullptr, 0, 10, nullptr, &rc), 0)
            << system_.Logs();
    RELCRITERIASTRUCT crit{};
    crit.usReleaseType = FM_RELTYPE_DATE;
    std::strcpy(crit.itemidDeadlineWB, review_.c_str());
    std::strcpy(crit.tsExpDateTime, "2026-03-02-09.00.00.000000");
    ASSERT_EQ(Qx3SuspendItem(h, const_cast<char *>(routed.c_str()), &crit, nullptr, &rc), 0) << system_.Logs();
    EXPECT_EQ(Wip(routed), FM_WIP_IN_FLOW | FM_WIP_SUSPENDED);
    // Held by no work process (the route answers 6066): added to the basket.
    Suspend(Is(added), intake_);
    // Routed to the basket it is in (4060): released all the same.
    Suspend(Is(same), intake_);
    // A basket nobody knows: the release fails, the item is checked in again.
    Suspend(Is(lost), "ZZNOSUCHBASKET00");
    SetWip(Is(added) + " OR " + Is(same) + " OR " + Is(lost), 0x48);

    int steps = 0;
    ASSERT_EQ(Run(UtilExpiredTimeCheck, &steps), 0u) << system_.Logs();
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(Wip(routed), FM_WIP_IN_FLOW | FM_WIP_ACTIVATED) << "the suspension's bit flipped to the release's";
    EXPECT_EQ(BasketOf(routed), review_);
    EXPECT_EQ(BasketOf(added), intake_);
    EXPECT_EQ(BasketOf(same), intake_);
    for (const std::string *id : {&added, &same})
        EXPECT_EQ(Wip(*id), 0x28) << *id;
    for (const std::string *id : {&routed, &added, &same}) {
        EXPECT_EQ(Suspensions(Is(*id)), 0) << *id;
        EXPECT_EQ(Number("COUNT(*)", "QDTEVENTS", Is(*id) + " AND EVENTCODE = 17 AND EVENTDATA = '\"" + kAdmin + "\"'"),
                  1)
            << *id;
    }
    EXPECT_EQ(Suspensions(Is(lost)), 1) << "a failed release leaves the suspension";
    EXPECT_EQ(Wip(lost), 0x48);
    EXPECT_EQ(CheckedOut("ITEMID IS NOT NULL"), 0) << "every item is checked in again";
    EXPECT_EQ(Usage(UTIL_PRB_EXPIRED_ITEM, " " + lost + " %"), 1);
    EXPECT_EQ(Usage(UTIL_USAGE_EXPIRED_LISTED, " 4 4 "), 1);
    EXPECT_EQ(Usage(UTIL_USAGE_EXPIRED_RELEASED, " 3 "), 1);
    EXPECT_EQ(Usage(UTIL_USAGE_EXPIRED_FAILED, " 1 "), 1);

    // A folder waiting for a date and for a class has two suspension rows,
    // and the listing names it twice: it is released once.
    const std::string folder = NewDocument(FM_ITEMTYPE_FOLDER);
    USHORT classes[1] = {static_cast<USHORT>(system_.indexClass().id)};
    RELCRITERIASTRUCT waits{};
    waits.usReleaseType = FM_RELTYPE_ANY;
    std::strcpy(waits.itemidDeadlineWB, review_.c_str());
    std::strcpy(waits.tsExpDateTime, "2026-03-02-09.00.00.000000");
    std::strcpy(waits.itemidReadyWB, intake_.c_str());
    waits.usNumAwaitedClasses = 1;
    waits.pusAwaitedClasses = classes;
    ASSERT_EQ(Qx3SuspendItem(h, const_cast<char *>(folder.c_str()), &waits, nullptr, &rc), 0) << system_.Logs();
    ASSERT_EQ(Suspensions(Is(folder)), 2);
    ASSERT_EQ(Wip(folder), FM_WIP_SUSPENDED);
    ASSERT_EQ(Run(UtilExpiredTimeCheck, &steps), 0u) << system_.Logs();
    EXPECT_EQ(Wip(folder), FM_WIP_ACTIVATED) << "flipped once";
    EXPECT_EQ(Suspensions(Is(folder)), 0);
    EXPECT_FALSE(BasketOf(folder).empty());
    EXPECT_EQ(Number("COUNT(*)", "QDTEVENTS", Is(folder) + " AND EVENTCODE = 17"), 1);
    EXPECT_EQ(Usage(UTIL_PRB_EXPIRED_ITEM, " " + folder + " %"), 0) << "no failure of a second release";

    // 250 expired items: two full listings keep the state, the third ends the run.
    ASSERT_EQ(system_.LibrarySql("DELETE FROM QDTWIPSUSPITEMS WHERE " + Is(lost)), 0);
    const std::string many = "ITEMID LIKE 'ZZE%'";
    (void)Copies(added, 250, "E");
    Suspend(many, intake_);
    SetWip(many, 0x48);
    ASSERT_EQ(Step(UtilExpiredTimeCheck), 0u) << system_.Logs();
    EXPECT_NE(state_, nullptr) << "a listing of 100 rows";
    ASSERT_EQ(Step(UtilExpiredTimeCheck), 0u) << system_.Logs();
    EXPECT_NE(state_, nullptr);
    ASSERT_EQ(Step(UtilExpiredTimeCheck), 0u) << system_.Logs();
    EXPECT_EQ(state_, nullptr);
    EXPECT_EQ(Suspensions(many), 0);
    EXPECT_EQ(Number("COUNT(*)", "QDTITEMS", many + " AND WIPSTATUS = 40"), 250);
    EXPECT_EQ(Usage(UTIL_USAGE_EXPIRED_LISTED, " 250 250 "), 1);

    // A stop after a full listing ends the run with what it did.
    const std::string stopped = "ITEMID LIKE 'ZZG%'";
    (void)Copies(added, UTIL_WF_BATCH + 20, "G");
    Suspend(stopped, intake_);
    ASSERT_EQ(Step(UtilExpiredTimeCheck), 0u) << system_.Logs();
    ASSERT_NE(state_, nullptr);
    ASSERT_EQ(UtilExpiredTimeCheck(nullptr, lib_, &state_, &exec_, 1), 0u) << system_.Logs();
    EXPECT_EQ(state_, nullptr) << "a stop leaves no state behind";
    EXPECT_EQ(Suspensions(stopped), 20);
    EXPECT_EQ(Usage(UTIL_USAGE_EXPIRED_LISTED, " 100 120 "), 1);
    EXPECT_EQ(Usage(UTIL_USAGE_EXPIRED_RELEASED, " 100 "), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ExpiredSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
