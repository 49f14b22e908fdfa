// The task thread of a container window: its object window lists the
// window's objects through the interface's asynchronous calls, whose
// replies it turns into records, merging a refresh into what is shown.
#include "sacnr.h"
#include "sadlg.h"
#include "sawork.h"

#include "kqz/win.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace kqz::sa {
namespace {

constexpr const char *kTaskClass = "SA_OBJECT_WINDOW";
constexpr const char *kSource = "SAWUTASK";
constexpr ULONG kMsgStartFailed = 8500, kMsgNoMemory = 8519;
constexpr LONG kTaskQueue = 50;
// By the reply's distance from its request number.
constexpr ULONG kTypeOfReply[] = {0, kTypeUser, kTypeGroup};

// A listed object: its name, and for work baskets and workflows its item id.
struct Entry {
    std::string name, id;
};

bool HasItemId(ULONG type)
{
    return type == kTypeWorkBasket || type == kTypeWorkflow;
}

// The object type a listing of the window's kind shows.
ULONG TypeOfReply(const CnrWindowData *wd, ULONG request, bool refresh)
{
    if (wd->kind == kKindWorkBaskets)
        return kTypeWorkBasket;
    if (wd->kind == kKindWorkflows)
        return kTypeWorkflow;
    return kTypeOfReply[request - (refresh ? kReqRefreshList : kReqFirstList)];
}

// The names of a listing's entries, each checked to lie inside the block it came in.
std::vector<Entry> EntryNames(const RCSTRUCT &rc, ULONG type)
{
    std::vector<Entry> names;
    if (!rc.ulParam1)
        return names;
    if (type == kTypeUser) {
        const auto *u = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            names.push_back({SATrimmedField(u[i].szUserName, sizeof u[i].szUserName), {}});
    } else if (HasItemId(type)) {
        const auto *w = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            names.push_back({StripBlanks(SATrimmedField(w[i].szWorkFlowName, sizeof w[i].szWorkFlowName)),
                             SATrimmedField(w[i].itemidWF, FM_ITEMID_SIZE - 1)});
    } else {
        const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            names.push_back({SATrimmedField(gr[i].szGroupName, sizeof gr[i].szGroupName), {}});
    }
    return names;
}

// Removes every shown record of the type the listing does not name, and
// empties the names it already shows: the number removed, and the matches.
// Objects with an item id are matched by it, and a renamed one keeps its record.
size_t MergeListRecords(HWND cnr, std::vector<Entry> &names, ULONG type, size_t *matched)
{
    size_t removed = 0;
    *matched = 0;
    const bool byId = HasItemId(type);
    SaCnrRecord *rec = static_cast<SaCnrRecord *>(
        reinterpret_cast<void *>(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    while (rec) {
        SaCnrRecord *next = static_cast<SaCnrRecord *>(reinterpret_cast<void *>(
            WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        if (rec->type == type) {
            bool found = false;
            for (Entry &n : names)
                if (!n.name.empty() && (byId ? n.id == rec->shortName : n.name == rec->name)) {
                    if (byId && n.name != rec->name)
                        SAPutField(rec->name, n.name);
                    n.name.clear();
                    found = true;
                    ++*matched;
                    break;
                }
            if (!found) {
                SARemoveRecord(cnr, rec, false);
                ++removed;
            }
        }
        rec = next;
    }
    return removed;
}

LONG FillListRecords(HWND cnr, const std::vector<Entry> &names, ULONG type)
{
    std::vector<SaCnrRecord> records;
    records.reserve(names.size());
    for (const Entry &n : names) {
        if (n.name.empty() || (type == kTypeUser && IsPublicPatron(n.name)))
            continue;
        SaCnrRecord &t = records.emplace_back();
        t.type = type;
        std::strncpy(t.name, n.name.c_str(), kRecordNameChars);
        std::strncpy(t.shortName, n.id.c_str(), sizeof t.shortName - 1);
    }
    return SAInsertRecords(cnr, records, false) ? 0 : -1;
}

LONG ListReply(CnrWindowData *wd, ULONG request, RCSTRUCT *rc)
{
    const bool refresh = request >= kReplyUsersRefresh;
    const ULONG type = TypeOfReply(wd, request, refresh);
    if (rc->ulRC == 0) {
        const bool shape = rc->ulParam2 == 0 || rc->ulParam1 != 0;
        std::vector<Entry> names = shape ? EntryNames(*rc, type) : std::vector<Entry>{};
        size_t matched = 0, removed = 0;
        if (refresh)
            removed = MergeListRecords(wd->cnr, names, type, &matched);
        const bool unchanged = refresh && removed == 0 && matched == rc->ulParam2;
        if (!unchanged && FillListRecords(wd->cnr, names, type) != 0)
            rc->ulRC = kMsgStartFailed;
    }
    if (rc->ulRC != 0)
        WinSendMsg(wd->client, kMsgApiError, MPFROMP(rc), MPFROMLONG(__LINE__));
    if (wd->pending.fetch_add(1) + 1 >= 0) {
        SASetCnrBusy(wd, false);
        SARedrawCnr(wd->cnr);
    }
    RCSTRUCT freed{};
    if (rc->ulParam1)
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc->ulParam1), &freed);
    delete rc;
    return 0;
}

MRESULT TaskWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *wd = static_cast<CnrWindowData *>(WinQueryWindowPtr(h, QWL_USER));
    switch (msg) {
    case kReplyUsers:
    case kReplyGroups:
    case kReplyUsersRefresh:
    case kReplyGroupsRefresh:
        if (wd && g.session)
            ListReply(wd, msg, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    case kReqCopy:
    case kReqDelete:
        if (wd && g.session)
            msg == kReqCopy ? SACopyRecords(wd) : SADeleteRecords(wd);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(h, msg, mp1, mp2);
    }
}

void TaskThread(CnrWindowData *wd)
{
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, kTaskQueue);
    WinRegisterClass(hab, kTaskClass, TaskWndProc, 0, sizeof(void *));
    const HWND task = WinCreateWindow(HWND_OBJECT, kTaskClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (task) {
        WinSetWindowPtr(task, QWL_USER, wd);
        wd->task.store(task);
        SAStartList(wd, kReqFirstList);
        QMSG qmsg{};
        while (WinGetMsg(hab, &qmsg, 0, 0, 0))
            WinDispatchMsg(hab, &qmsg);
        WinDestroyWindow(task);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

} // namespace

bool SAPostMsgRetry(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, ULONG count)
{
    if (!h || !WinIsWindow(0, h))
        return false;
    if (WinPostMsg(h, msg, mp1, mp2))
        return true;
    // A window that went away meanwhile is not waited for.
    while (count-- && WinIsWindow(0, h)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (WinPostMsg(h, msg, mp1, mp2))
            return true;
    }
    return false;
}

LONG SAStartTaskThread(CnrWindowData *wd)
{
    if (!wd)
        return -1;
    try {
        std::thread(TaskThread, wd).detach();
    } catch (...) {
        return -1;
    }
    std::this_thread::yield();
    return 0;
}

LONG SAStartList(CnrWindowData *wd, ULONG request)
{
    if (request != kReqFirstList && request != kReqRefreshList)
        return -1;
    const HWND task = wd->task.load();
    enum class Listing { Users, Groups, WorkBaskets, Workflows };
    struct Call {
        ULONG reply;
        Listing listing;
    };
    std::vector<Call> calls;
    if (wd->kind == kKindUsersGroups) {
        if (g.privFlags & kPrivUsers)
            calls.push_back({request + 1, Listing::Users});
        if (g.privFlags & kPrivGroups)
            calls.push_back({request + 2, Listing::Groups});
    } else if (wd->kind == kKindWorkBaskets) {
        calls.push_back({request + 1, Listing::WorkBaskets});
    } else if (wd->kind == kKindWorkflows) {
        calls.push_back({request + 1, Listing::Workflows});
    }
    if (calls.empty() || !task) {
        SAMessageBox(wd->frame, kStyleNormal, kMsgStartFailed, kMsgStartFailed, {});
        return -1;
    }
    for (const Call &c : calls) {
        auto *rc = new (std::nothrow) RCSTRUCT{};
        if (!rc) {
            SAMessageBox(wd->frame, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
            return -1;
        }
        rc->ulStruct = RCSTRUCT_STRUCT;
        ASYNCCTLSTRUCT async = SAAsyncToWindow(task, c.reply);
        SASetCnrBusy(wd, true);
        LONG r = 0;
        switch (c.listing) {
        case Listing::Users: r = Qx3ListUser(g.session, nullptr, &async, rc); break;
        case Listing::Groups: r = Qx3ListGroups(g.session, nullptr, &async, rc); break;
        case Listing::WorkBaskets: r = Qx3ListWorkBaskets(g.session, &async, rc); break;
        case Listing::Workflows: r = Qx3ListWorkFlows(g.session, &async, rc); break;
        }
        if (SAAsyncRefused(r)) {
            SASetCnrBusy(wd, false);
            SAShowApiError(wd->frame, rc, kSource, __LINE__, static_cast<ULONG>(r));
            delete rc;
            return -1;
        }
        wd->pending.fetch_sub(1);
    }
    return 0;
}

} // namespace kqz::sa
