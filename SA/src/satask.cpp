// The task thread of a container window: its object window lists the
// window's objects through the interface's asynchronous calls, whose
// replies it turns into records, merging a refresh into what is shown.
#include "sacnr.h"
#include "sadefs.h"
#include "sadlg.h"

#include "kqz/win.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace kqz::sa {
namespace {

constexpr const char *kTaskClass = "SA_OBJECT_WINDOW";
constexpr const char *kSource = "SAWUTASK";
constexpr ULONG kMsgStartFailed = 8500, kMsgNoMemory = 8519, kMsgNoDefClass = 8518, kMsgDefClassTwice = 8520;
constexpr LONG kTaskQueue = 50;

// The lists of each kind: the reply comes under the request's number plus
// the offset, and lists the objects of the type.
struct ListSpec {
    LONG kind;
    ULONG offset;
    ULONG type;
    uint32_t privilege; // 0: the window's kind is privilege enough
};
constexpr ListSpec kLists[] = {
    {kKindUsersGroups, 1, kTypeUser, kPrivUsers}, {kKindUsersGroups, 2, kTypeGroup, kPrivGroups},
    {kKindAttributes, 3, kTypeAttribute, 0},      {kKindIndexClasses, 4, kTypeIndexClass, 0},
    {kKindWorkBaskets, 5, kTypeWorkBasket, 0},    {kKindWorkflows, 6, kTypeWorkflow, 0},
    {kKindLibraryServer, 7, kTypeControlSet, 0},
};
constexpr ULONG kListReplies = 7;

const ListSpec *SpecOfReply(ULONG msg, bool *refresh)
{
    for (const ListSpec &l : kLists)
        for (const ULONG request : {kReqFirstList, kReqRefreshList})
            if (msg == request + l.offset) {
                *refresh = request == kReqRefreshList;
                return &l;
            }
    return nullptr;
}

// One listed object: its name and what its record keeps of it.
struct Entry {
    std::string name;
    USHORT id = 0;
    std::string itemId;
};

std::vector<Entry> EntriesOf(const RCSTRUCT &rc, ULONG type)
{
    std::vector<Entry> entries;
    if (!rc.ulParam1)
        return entries;
    entries.reserve(rc.ulParam2);
    for (ULONG i = 0; i < rc.ulParam2; ++i) {
        Entry &e = entries.emplace_back();
        switch (type) {
        case kTypeUser: {
            const auto *u = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1) + i;
            e.name = SATrimmedField(u->szUserName, sizeof u->szUserName);
            break;
        }
        case kTypeGroup: {
            const auto *gr = reinterpret_cast<const GROUPINFOSTRUCT *>(rc.ulParam1) + i;
            e.name = SATrimmedField(gr->szGroupName, sizeof gr->szGroupName);
            break;
        }
        case kTypeAttribute:
        case kTypeIndexClass: {
            const auto *n = reinterpret_cast<const NAMESTRUCT *>(rc.ulParam1) + i;
            e.name = SATrimmedField(n->szName, sizeof n->szName);
            e.id = n->usID;
            break;
        }
        case kTypeWorkBasket:
        case kTypeWorkflow: {
            const auto *w = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1) + i;
            e.name = SATrimmedField(w->szWorkFlowName, sizeof w->szWorkFlowName);
            e.itemId = SATrimmedField(w->itemidWF, sizeof w->itemidWF);
            break;
        }
        default: {
            const auto *c = reinterpret_cast<const CONTROLPARAMS *>(rc.ulParam1) + i;
            e.name = SATrimmedField(c->achConfigID, sizeof c->achConfigID);
            break;
        }
        }
    }
    return entries;
}

// Removes every shown record of the type the listing does not name, and
// empties the names it already shows (bringing a class's view children up
// to date): the number removed, and the matches.
size_t MergeListRecords(HWND cnr, std::vector<Entry> &entries, ULONG type, size_t *matched)
{
    size_t removed = 0;
    *matched = 0;
    SaCnrRecord *rec = static_cast<SaCnrRecord *>(
        reinterpret_cast<void *>(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
    while (rec) {
        SaCnrRecord *next = static_cast<SaCnrRecord *>(reinterpret_cast<void *>(
            WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
        if (rec->type == type) {
            bool found = false;
            for (Entry &e : entries)
                if (!e.name.empty() && e.name == rec->name) {
                    e.name.clear();
                    found = true;
                    ++*matched;
                    break;
                }
            if (!found) {
                SARemoveRecord(cnr, rec, false);
                ++removed;
            } else if (type == kTypeIndexClass) {
                SARefreshClassViews(cnr, rec);
            }
        }
        rec = next;
    }
    return removed;
}

// A definition class of the index-classes window, from the library's
// definition of the listed class: 0, or the code that keeps the window from
// using the library.
ULONG ReadDefClass(USHORT id, DefClass *out)
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = ZarUdiGetClassInfo(g.session, FM_CLASSTYPE_CLASS, id, nullptr, &rc);
    if (SASyncFailed(r, rc))
        return rc.ulRC ? rc.ulRC : static_cast<ULONG>(r);
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    ULONG code = 0;
    if (!info || info->usNbrAttrIds == 0 || !info->pClassAttrStruct)
        code = kMsgNoDefClass;
    else {
        out->classId = id;
        out->attrs.assign(info->pClassAttrStruct, info->pClassAttrStruct + info->usNbrAttrIds);
    }
    SAFreeListing(rc);
    return code;
}

ULONG FillListRecords(CnrWindowData *wd, const std::vector<Entry> &entries, ULONG type)
{
    const bool classes = type == kTypeIndexClass;
    std::unique_ptr<DefClassPair> found;
    bool taken[2] = {false, false};
    if (classes && !wd->defPair)
        found = std::make_unique<DefClassPair>();
    // The window thread takes the whole listing in one message: a send per
    // record or class from here costs two thread switches and a redraw each.
    SaListing listing;
    std::vector<SaCnrRecord> &records = listing.records;
    records.reserve(entries.size());
    if (classes)
        listing.parentIcon = kIconClassWithChildren;
    ULONG failed = 0;
    for (const Entry &e : entries) {
        if (e.name.empty() || (type == kTypeUser && IsPublicPatron(e.name)))
            continue;
        if (type == kTypeAttribute || classes) {
            if (HasReservedPrefix(e.name.c_str(), e.name.size() + 1)) {
                const int which = found ? DefClassOfName(e.name.c_str(), e.name.size() + 1) : -1;
                if (which >= 0) {
                    if (taken[which]) {
                        failed = kMsgDefClassTwice;
                        break;
                    }
                    taken[which] = true;
                    if (const ULONG code = ReadDefClass(e.id, which == 0 ? &found->index : &found->view)) {
                        failed = code;
                        break;
                    }
                }
                continue;
            }
        }
        SaCnrRecord t{};
        t.type = type;
        std::strncpy(t.name, e.name.c_str(), kRecordNameChars);
        t.extra = e.id;
        std::strncpy(t.shortName, e.itemId.c_str(), sizeof t.shortName - 1);
        if (classes) {
            // Each class brings its children; a class whose views cannot be
            // listed ends the listing after the classes before it.
            std::vector<SaCnrRecord> kids;
            if (!SAListIndexClassChildren(e.id, &kids)) {
                failed = kMsgStartFailed;
                break;
            }
            listing.children.push_back(std::move(kids));
        }
        records.push_back(t);
    }
    if (!SASendListing(wd, listing) && !failed)
        failed = kMsgStartFailed;
    if (failed)
        return failed;
    if (found) {
        if (!taken[0] || !taken[1])
            return kMsgNoDefClass;
        wd->defPair = std::move(found);
    }
    return 0;
}

LONG ListReply(CnrWindowData *wd, ULONG request, RCSTRUCT *rc)
{
    bool refresh = false;
    const ListSpec *spec = SpecOfReply(request, &refresh);
    ULONG closing = 0;
    if (rc->ulRC == 0 && spec) {
        const bool shape = rc->ulParam2 == 0 || rc->ulParam1 != 0;
        std::vector<Entry> entries = shape ? EntriesOf(*rc, spec->type) : std::vector<Entry>{};
        size_t matched = 0, removed = 0;
        if (refresh)
            removed = MergeListRecords(wd->cnr, entries, spec->type, &matched);
        // A window that has not found its definition classes yet looks again.
        const bool unchanged =
            refresh && removed == 0 && matched == rc->ulParam2 && (spec->type != kTypeIndexClass || wd->defPair);
        if (!unchanged)
            if (const ULONG code = FillListRecords(wd, entries, spec->type))
                rc->ulRC = code;
        if (rc->ulRC == kMsgNoDefClass || rc->ulRC == kMsgDefClassTwice)
            closing = rc->ulRC;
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
    // The index-classes window cannot keep definitions without both classes.
    if (closing)
        WinPostMsg(wd->client, WM_CLOSE, MPVOID, MPVOID);
    return 0;
}

bool IsListReply(ULONG msg)
{
    return (msg > kReqFirstList && msg <= kReqFirstList + kListReplies) ||
           (msg > kReqRefreshList && msg <= kReqRefreshList + kListReplies);
}

MRESULT TaskWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *wd = static_cast<CnrWindowData *>(WinQueryWindowPtr(h, QWL_USER));
    switch (msg) {
    case kReqCopy:
    case kReqDelete:
        if (wd && g.session)
            msg == kReqCopy ? SACopyRecords(wd) : SADeleteRecords(wd);
        return MRFROMLONG(0);
    default:
        if (IsListReply(msg)) {
            if (wd && g.session)
                ListReply(wd, msg, static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
            return MRFROMLONG(0);
        }
        if (wd && SADefTaskMessage(wd, msg, mp1, mp2))
            return MRFROMLONG(0);
        return WinDefWindowProc(h, msg, mp1, mp2);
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
    }
    // The first listing's own requests are owed now, or none could be made.
    if (wd->pending.fetch_add(1) + 1 >= 0)
        SASetCnrBusy(wd, false);
    if (task) {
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
    // The window owes its first listing from the start: closed before its thread has asked
    // for it, the window would free what the thread is about to use.
    wd->pending.fetch_sub(1);
    SASetCnrBusy(wd, true);
    try {
        std::thread(TaskThread, wd).detach();
    } catch (...) {
        wd->pending.fetch_add(1);
        SASetCnrBusy(wd, false);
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
    std::vector<const ListSpec *> calls;
    for (const ListSpec &l : kLists)
        if (l.kind == wd->kind && (!l.privilege || (g.privFlags & l.privilege)))
            calls.push_back(&l);
    if (calls.empty() || !task) {
        SAMessageBox(wd->frame, kStyleNormal, kMsgStartFailed, kMsgStartFailed, {});
        return -1;
    }
    // Every reply is owed before the first request goes: a reply comes on the task thread,
    // sooner than the next request is made, and must not find the window ready (and
    // closable) while another is still on its way.
    const auto owed = static_cast<int16_t>(calls.size());
    wd->pending.fetch_sub(owed);
    SASetCnrBusy(wd, true);
    // The replies of the requests not made are owed no more.
    const auto notMade = [wd](int16_t n) {
        if (wd->pending.fetch_add(n) + n >= 0)
            SASetCnrBusy(wd, false);
    };
    for (int16_t made = 0; made < owed; ++made) {
        const ListSpec *c = calls[static_cast<size_t>(made)];
        auto *rc = new (std::nothrow) RCSTRUCT{};
        if (!rc) {
            notMade(static_cast<int16_t>(owed - made));
            SAMessageBox(wd->frame, kStyleNormal, kMsgNoMemory, kMsgNoMemory, {});
            return -1;
        }
        rc->ulStruct = RCSTRUCT_STRUCT;
        ASYNCCTLSTRUCT async = SAAsyncToWindow(task, request + c->offset);
        LONG r = 0;
        switch (c->type) {
        case kTypeUser: r = Qx3ListUser(g.session, nullptr, &async, rc); break;
        case kTypeGroup: r = Qx3ListGroups(g.session, nullptr, &async, rc); break;
        case kTypeAttribute: r = Qx3ListAttrs(g.session, &async, rc); break;
        case kTypeIndexClass: r = ZarUdiListClasses(g.session, kListClassesOption, &async, rc); break;
        case kTypeWorkBasket: r = Qx3ListWorkBaskets(g.session, &async, rc); break;
        case kTypeWorkflow: r = Qx3ListWorkFlows(g.session, &async, rc); break;
        default: r = Qx3ListControlParams(g.session, &async, rc); break;
        }
        if (SAAsyncRefused(r)) {
            notMade(static_cast<int16_t>(owed - made));
            SAShowApiError(wd->frame, rc, kSource, __LINE__, static_cast<ULONG>(r));
            delete rc;
            return -1;
        }
    }
    return 0;
}

} // namespace kqz::sa
