// The item history calls: ListHistory, WriteHistoryEvent, DeleteHistory.
//
// ListHistory reads the item, the keyword names the older records refer
// to, the library's events and the first history-log part, and lays the
// formatted entries out in one result block: the entry array, then the
// texts, each entry pointing at its own. Nothing is returned unless every
// entry could be formatted. WriteHistoryEvent records through the session's
// one event recorder, so the session's event control holds for it too.
// DeleteHistory refuses an item in a work flow before anything is removed.
#include "fipevent.h"
#include "fiphist.h"
#include "fiptocint.h"

#include "kqzfmcore.h"

#include <cstdlib>
#include <cstring>

namespace kqz::fip::hist {

namespace {

using toc::Done;
using toc::kOneRow;
using toc::kReply1;
using toc::kRowsAsked;
using toc::Request;
using toc::Row;

constexpr uint16_t kItemInfoRow = 0;
constexpr uint32_t kTextRows = 1;
constexpr const char *kLanguage = "ENU";
constexpr int16_t kKeywordClass8 = 8, kKeywordClass9 = 9, kKeywordClass10 = 10, kKeywordClass11 = 11;
constexpr int16_t kFirstKeyword = 0, kLastKeyword = 32767;
constexpr int16_t kAllEvents = 0;
constexpr uint16_t kRetrieveToWorkstation = 3;
constexpr const char *kNoRepType = "KQZ$NULL";
constexpr uint16_t kDiscardPart = 3;
// The discard's options: not for good at the object servers, a tombstone,
// and the item staying when its last part goes.
constexpr uint32_t kDiscardNotForGood = 0, kDiscardTombstone = 1, kKeepItem = 0;
constexpr ULONG kPartRetention = 1, kPartStoreKind = 2;
// The estimate of entries that a history-log part holds: one per 15 bytes.
constexpr ULONG kBytesPerLogEntry = 15;
constexpr size_t kTextAreaStart = 256, kTextAreaSlack = 128;

USHORT ProcessKeywordRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *rows = static_cast<std::vector<KeywordRow> *>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    rows->push_back({static_cast<USHORT>(r.Number("KEYWORDCODE")), std::string(r.Varchar("KEYWORDSTRING"))});
    return 0;
}

USHORT ProcessEventRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *events = static_cast<std::vector<EVENTINFOSTRUCT> *>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    EVENTINFOSTRUCT e{};
    r.Text("SESSIONTS", kStampChars, e.szSessionTS, sizeof e.szSessionTS);
    e.sEventCode = static_cast<SHORT>(r.Number("EVENTCODE"));
    r.Text("CREATED", kStampChars, e.szCreated, sizeof e.szCreated);
    e.iUserid = static_cast<LONG>(r.Number("USERID"));
    r.Text("ITEMID", FM_ITEM_ID_SIZE - 1, e.szItemID, sizeof e.szItemID);
    r.Text("REPTYPE", FM_REPTYPE_SIZE - 1, e.szRepType, sizeof e.szRepType);
    e.iPartNum = static_cast<LONG>(r.Number("PARTNUM"));
    e.sVersionNum = static_cast<SHORT>(r.Number("VERSIONNUM"));
    e.sUnitOfMeasr = static_cast<SHORT>(r.Number("UNITOFMEASR"));
    e.iMeasure = static_cast<LONG>(r.Number("MEASURE"));
    const std::string_view loc = r.Varchar("LOCATION"), data = r.Varchar("EVENTDATA");
    const size_t cbLoc = std::min(loc.size(), size_t{FM_EVENT_LOCATION_SIZE});
    const size_t cbData = std::min(data.size(), size_t{FM_EVENT_DATA_SIZE});
    std::memcpy(e.achLocation, loc.data(), cbLoc);
    std::memcpy(e.achEventData, data.data(), cbData);
    e.usLocationLength = static_cast<USHORT>(cbLoc + 2);
    e.usEventDataLength = static_cast<USHORT>(cbData + 2);
    events->push_back(e);
    return 0;
}

USHORT ReadKeywords(Request &req, SHORT sReply, std::vector<KeywordRow> &rows)
{
    USHORT usRows = 0;
    if (const USHORT rc = req.Count(sReply, kRowsAsked, &usRows); rc != 0 || usRows == 0)
        return rc;
    return req.Walk(sReply, kRowsAsked, ProcessKeywordRow, &rows);
}

// Replies 2 to 5 of the first request into the tables.
USHORT ReadKeywordTables(Request &req, KeywordTables &kw)
{
    std::vector<KeywordRow> k8, k9, k10, k11;
    USHORT rc = ReadKeywords(req, 2, k8);
    if (rc == 0)
        rc = ReadKeywords(req, 3, k9);
    if (rc == 0)
        rc = ReadKeywords(req, 4, k10);
    if (rc == 0)
        rc = ReadKeywords(req, 5, k11);
    if (rc != 0)
        return rc;
    return BuildKeywordTables(k8, k9, k10, k11, kw);
}

// The item must have its one row.
USHORT CheckItemRow(Request &req)
{
    USHORT usRows = 0;
    if (req.Count(kReply1, kRowsAsked, &usRows) != 0 || usRows != 1)
        return FM_RC_NO_ITEM_ID;
    return 0;
}

USHORT AddItemQuery(Request &req, const char *pszItemID)
{
    if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), pszItemID, kItemInfoRow, kRowsAsked, kTextRows); rcLib != 0)
        return req.Refused("LibQueryItemInfo", rcLib);
    return 0;
}

USHORT AddLogPartQuery(Request &req, const char *pszItemID)
{
    const ATTRVALUELIST crit[] = {toc::CharCriterion(pszItemID),
                                  toc::SmallCriterion(static_cast<int16_t>(FM_HISTORY_AFFILIATION_TYPE))};
    if (const uint16_t rcLib = LibStatQuery(req.lib(), toc::kQueryAffiliated, kRowsAsked, kTextRows, 0, 2, crit);
        rcLib != 0)
        return req.Refused("LibStatQuery", rcLib);
    return 0;
}

USHORT ReadLogParts(Request &req, SHORT sReply, std::vector<AFFTOCENTRYSTRUCT> &parts)
{
    USHORT usRows = 0;
    if (const USHORT rc = req.Count(sReply, kRowsAsked, &usRows); rc != 0 || usRows == 0)
        return rc;
    parts.resize(usRows);
    AFFTOCENTRYSTRUCT *next = parts.data();
    return req.Walk(sReply, kRowsAsked, toc::ProcessAffPartRow, &next);
}

// The bytes of the item's first history-log part, when it has one.
USHORT ReadLogPart(QX3SESSION *s, RCSTRUCT *pRC, const char *pszItemID, std::vector<unsigned char> &bytes)
{
    std::vector<AFFTOCENTRYSTRUCT> parts;
    {
        Request req(s, pRC);
        USHORT rc = AddLogPartQuery(req, pszItemID);
        if (rc == 0)
            rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTHISTORY);
        if (rc == 0)
            rc = ReadLogParts(req, kReply1, parts);
        if ((rc = req.Release(rc)) != 0 || parts.empty())
            return rc;
    }
    const OBJ &obj = parts.front().Obj;
    char szRep[FM_REPTYPE_SIZE] = {};
    std::snprintf(szRep, sizeof szRep, "%s", obj.chRepType[0] != '\0' ? obj.chRepType : kNoRepType);
    Request req(s, pRC);
    if (const uint16_t rcLib =
            LibRetrieveItemPart(req.lib(), kRetrieveToWorkstation, obj.szItemID, szRep, obj.ulPart, obj.sVersion);
        rcLib != 0)
        return req.Refused("LibRetrieveItemPart", rcLib);
    if (const USHORT rc = req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_LISTHISTORY); rc != 0)
        return rc;
    LSTELEMHANDLE *element = nullptr;
    if (const uint16_t rcLib =
            LibFindItemPart(req.lib(), obj.szItemID, szRep, obj.ulPart, 0, kPartRetention, kPartStoreKind, &element);
        rcLib != 0)
        return req.Refused("LibFindItemPart", rcLib);
    void *storage = nullptr;
    ULONG cb = 0;
    USHORT rc = 0;
    if (const uint16_t rcLib = LibXtractItemPartStorage(element, &storage); rcLib != 0)
        rc = req.Refused("LibXtractItemPartStorage", rcLib);
    else if (const uint16_t rcLib2 = LibXtractItemPartLength(element, &cb); rcLib2 != 0)
        rc = req.Refused("LibXtractItemPartLength", rcLib2);
    if (rc == 0 && storage && cb != 0) {
        const auto *p = static_cast<const unsigned char *>(storage);
        bytes.assign(p, p + cb);
    }
    if (const uint16_t rcLib = LibFreeItemPart(req.lib(), 0, element); rcLib != 0 && rc == 0)
        rc = req.Refused("LibFreeItemPart", rcLib);
    return rc;
}

// The result block: the entry array (its room as the library's estimate
// made it, never fewer than the entries) and the texts behind it.
LISTHISTORYSTRUCT *PackHistory(const std::vector<HistEntry> &entries, size_t room)
{
    room = std::max({room, entries.size(), size_t{1}});
    const size_t cbArray = LISTHISTORYSTRUCT_HEADER_SIZE + room * HISTLOGENTRY_SIZE;
    size_t cbTexts = 0;
    for (const HistEntry &e : entries)
        cbTexts += e.text.size() + 1;
    if (!entries.empty())
        cbTexts = std::max(cbTexts, kTextAreaStart);
    auto *block = static_cast<LISTHISTORYSTRUCT *>(FmAllocResultBlock(cbArray + cbTexts));
    if (!block)
        return nullptr;
    block->cbStruct =
        static_cast<ULONG>(entries.empty() ? LISTHISTORYSTRUCT_EMPTY_STRUCT
                                           : LISTHISTORYSTRUCT_HEADER_STRUCT + room * HISTLOGENTRY_STRUCT + cbTexts);
    block->ulNumOfEntries = static_cast<ULONG>(entries.size());
    char *text = reinterpret_cast<char *>(block) + cbArray;
    for (size_t i = 0; i < entries.size(); ++i) {
        HISTLOGENTRY &h = block->EventLogEntries[i];
        const HistEntry &e = entries[i];
        h.usEventCode = e.usEventCode;
        std::memcpy(h.tsCreated, e.created.data(), std::min(e.created.size(), kStampChars));
        std::memcpy(h.szLocation, e.location.data(), std::min(e.location.size(), size_t{FM_HIST_LOCATION_SIZE - 1}));
        std::memcpy(text, e.text.data(), e.text.size());
        text[e.text.size()] = '\0';
        h.pszEventText = text;
        text += e.text.size() + 1;
    }
    return block;
}

USHORT ListHistoryOf(LISTHISTORYDATA *d, LISTHISTORYSTRUCT **ppBlock)
{
    QX3SESSION *s = d->pSession;
    RCSTRUCT *pRC = d->pRC;
    if (d->fCurrentHistoryRequest != FM_HISTORY_ALL && d->fCurrentHistoryRequest != FM_HISTORY_LIBRARY_ONLY)
        return FM_RC_HIST_BAD_REQUEST;
    const bool fWithLog = d->fCurrentHistoryRequest == FM_HISTORY_ALL;
    char szItem[FM_ITEM_ID_SIZE];
    toc::CopyId(szItem, d->pitemidItem);

    KeywordTables kw;
    {
        Request req(s, pRC);
        if (const USHORT rc = AddItemQuery(req, szItem); rc != 0)
            return rc;
        if (fWithLog)
            for (const int16_t cls : {kKeywordClass8, kKeywordClass9, kKeywordClass10, kKeywordClass11})
                if (const uint16_t rcLib =
                        LibQueryNLSKeywords(req.lib(), kLanguage, cls, kFirstKeyword, kLastKeyword, kTextRows);
                    rcLib != 0)
                    return req.Refused("LibQueryNLSKeywords", rcLib);
        USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTHISTORY, FM_RC_NO_ITEM_ID);
        if (rc == 0)
            rc = CheckItemRow(req);
        if (rc == 0 && fWithLog)
            rc = ReadKeywordTables(req, kw);
        if ((rc = req.Release(rc)) != 0)
            return rc;
    }

    std::vector<EVENTINFOSTRUCT> events;
    {
        Request req(s, pRC);
        if (const uint16_t rcLib =
                LibQueryEventInfo(req.lib(), kAllEvents, szItem, nullptr, nullptr, kRowsAsked, kTextRows);
            rcLib != 0)
            return req.Refused("LibQueryEventInfo", rcLib);
        USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTHISTORY);
        USHORT usRows = 0;
        if (rc == 0)
            rc = req.Count(kReply1, kRowsAsked, &usRows);
        if (rc == 0 && usRows != 0)
            rc = req.Walk(kReply1, kRowsAsked, ProcessEventRow, &events);
        if ((rc = req.Release(rc)) != 0)
            return rc;
    }

    std::vector<unsigned char> part;
    if (fWithLog)
        if (const USHORT rc = ReadLogPart(s, pRC, szItem, part); rc != 0)
            return rc;

    std::vector<HistEntry> entries;
    entries.reserve(events.size());
    for (const EVENTINFOSTRUCT &e : events) {
        HistEntry entry;
        if (const USHORT rc = FormatHistoryEvent(e, entry); rc != 0)
            return rc;
        entries.push_back(std::move(entry));
    }
    if (!part.empty())
        if (const USHORT rc = ReadHistoryLog(part, kw, entries); rc != 0)
            return rc;

    const size_t room = events.size() + (part.empty() ? 0 : part.size() / kBytesPerLogEntry + 1);
    *ppBlock = PackHistory(entries, room);
    return *ppBlock ? 0 : FM_RC_NO_MEMORY;
}

} // namespace

} // namespace kqz::fip::hist

using namespace kqz::fip::hist;

KQZ_BEGIN_C

KQZAPI USHORT ListHistory(void *pArgBlock)
{
    auto *d = static_cast<LISTHISTORYDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    kqz::fip::toc::ClearResults(pRC);
    LISTHISTORYSTRUCT *block = nullptr;
    USHORT rc = FM_RC_NO_MEMORY;
    try {
        rc = ListHistoryOf(d, &block);
    } catch (...) {
        rc = FM_RC_NO_MEMORY;
    }
    if (rc == 0) {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(block);
    }
    return Done(pRC, rc);
}

KQZAPI USHORT WriteHistoryEvent(void *pArgBlock)
{
    auto *d = static_cast<WRITEHISTORYDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    kqz::fip::toc::ClearResults(pRC);
    char szItem[FM_ITEM_ID_SIZE];
    kqz::fip::toc::CopyId(szItem, d->pszItemID);
    {
        Request req(s, pRC);
        USHORT rc = AddItemQuery(req, szItem);
        if (rc == 0)
            rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_WRITEHISTORYEVENT, FM_RC_NO_ITEM_ID);
        if (rc == 0)
            rc = CheckItemRow(req);
        if ((rc = req.Release(rc)) != 0)
            return Done(pRC, rc);
    }
    Request req(s, pRC);
    bool fAdded = false;
    USHORT rc = kqz::fip::AddHistoryEvent(s, d->sEventCode, d->pszEvent, d->pszLocation, szItem, pRC, &fAdded);
    if (rc != 0)
        return Done(pRC, req.Release(rc));
    // A session that records nothing has nothing to send: the library
    // client refuses a request without orders.
    if (!fAdded)
        return Done(pRC, 0);
    req.Added();
    return Done(pRC, req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_WRITEHISTORYEVENT));
}

KQZAPI USHORT DeleteHistory(void *pArgBlock)
{
    auto *d = static_cast<DELETEHISTORYDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    kqz::fip::toc::ClearResults(pRC);
    if (!s || !GetLibSession(s, pRC))
        return Done(pRC, FM_RC_BAD_SESSION);
    if (!d->pitemidItem || strnlen(d->pitemidItem, FM_ITEM_ID_SIZE - 1) < FM_ITEM_ID_SIZE - 1)
        return Done(pRC, FM_RC_NO_ITEM_ID);
    char szItem[FM_ITEM_ID_SIZE];
    kqz::fip::toc::CopyId(szItem, d->pitemidItem);

    std::vector<AFFTOCENTRYSTRUCT> parts;
    {
        Request req(s, pRC);
        USHORT rc = AddItemQuery(req, szItem);
        if (rc == 0)
            rc = QueryWipItem(req.lib(), szItem, pRC);
        if (rc == 0)
            rc = AddLogPartQuery(req, szItem);
        if (rc == 0)
            rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_DELETEHISTORY);
        USHORT usRows = 0;
        if (rc == 0 && (rc = req.Count(kReply1, kRowsAsked, &usRows)) == 0 && usRows == 0)
            rc = FM_RC_NO_ITEM_ID;
        if (rc == 0 && (rc = req.Count(kqz::fip::toc::kReply2, kRowsAsked, &usRows)) == 0 && usRows != 0)
            rc = FM_RC_HIST_ITEM_IN_FLOW;
        if (rc == 0)
            rc = ReadLogParts(req, kqz::fip::toc::kReply3, parts);
        if ((rc = req.Release(rc)) != 0)
            return Done(pRC, rc);
    }

    Request req(s, pRC);
    if (const uint16_t rcLib = LibDiscardEvents(req.lib(), kAllEvents, kAllEvents, szItem, nullptr, nullptr);
        rcLib != 0)
        return Done(pRC, req.Refused("LibDiscardEvents", rcLib));
    // The parts go, the item stays: an item whose only part was its
    // history-log part is not discarded with it.
    for (AFFTOCENTRYSTRUCT &p : parts)
        if (const uint16_t rcLib =
                LibDiscardBlobs(req.lib(), kDiscardPart, kDiscardNotForGood, kDiscardTombstone, p.Obj.szItemID,
                                p.Obj.chRepType, p.Obj.ulPart, p.Obj.sVersion, kKeepItem);
            rcLib != 0)
            return Done(pRC, req.Refused("LibDiscardBlobs", rcLib));
    return Done(pRC, req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DELETEHISTORY));
}

KQZ_END_C
