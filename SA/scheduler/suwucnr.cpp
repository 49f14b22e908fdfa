// The main window's container: one object per utility, its pictures and
// states, the menus and commands, refresh, views and sorting.
#include "suprog.h"

#include "kqzfmadmin.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <new>

namespace kqz::su {
namespace {

constexpr const char *kSource = "SUWUCNR";
constexpr ULONG kCmdOpen = 301, kCmdStart = 350, kCmdStop = 351, kCmdPostpone = 352, kCmdResume = 353, kCmdIcons = 305,
                kCmdDetails = 306, kCmdSort = 307, kCmdRefresh = 309, kCmdHelpIndex = 311, kCmdHelpContents = 330,
                kCmdExtHelp = 312, kCmdHelpHelp = 313, kCmdHowTo = 322, kCmdProductInfo = 314;
constexpr ULONG kMenuSelected = 315, kMenuView = 304, kMenuBackgroundView = 326;
constexpr ULONG kHowToPanel = 40010;
constexpr ULONG kMsgNoRecord = 8507, kMsgNoIcon = 8508;
constexpr ULONG kStrIconView = 506, kStrDetailsView = 504;
constexpr size_t kRecordExtra = 110;

// Loaded on first use and kept to the end; the timer's refresh on the worker
// sets pictures too.
std::mutex gCacheLock;
std::map<ULONG, HPOINTER> gIcons;
std::map<ULONG, std::string> gTexts;
ULONG gRemovedViewItem = 0;

void Enable(HWND menu, ULONG id, bool on)
{
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
}

bool HasItem(HWND menu, ULONG id)
{
    MENUITEM mi{};
    return SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&mi))) != 0;
}

void RemoveItem(HWND menu, ULONG id)
{
    WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), MPVOID);
}

void PutBack(HWND menu, ULONG id, SHORT position, const std::string &text)
{
    if (HasItem(menu, id))
        return;
    MENUITEM mi{};
    mi.iPosition = position;
    mi.afStyle = MIS_TEXT;
    mi.id = static_cast<USHORT>(id);
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(text.c_str()));
}

SuObject *Selected()
{
    return static_cast<SuObject *>(PVOIDFROMMP(WinSendMsg(
        g.cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(reinterpret_cast<void *>(CMA_FIRST)), MPFROMSHORT(CRA_SELECTED))));
}

void RedrawChanged()
{
    WinSendMsg(g.cnr, CM_INVALIDATERECORD, MPVOID, MPFROM2SHORT(0, CMA_TEXTCHANGED));
}

SHORT CompareNames(PRECORDCORE a, PRECORDCORE b, void *)
{
    const auto *ra = reinterpret_cast<const SuObject *>(a);
    const auto *rb = reinterpret_cast<const SuObject *>(b);
    const int c = std::strcmp(ra->szText, rb->szText);
    return static_cast<SHORT>(c < 0 ? -1 : c > 0 ? 1 : 0);
}

// Makes one object at start-up: false ends the start-up (or, for an object
// server's object, only that server's objects).
bool MakeObject(uint32_t utility, uint32_t serverFlag, const std::string &server)
{
    const UtilityObject *o = ObjectOf(utility);
    std::unique_ptr<UtilSettings> rec(SUReadSettings(server, o->listName));
    if (!rec)
        return false;
    bool store = false;
    if (rec->size == 0) {
        rec->size = kSettingsBytes;
        rec->startTime = o->defaultStart;
        store = true;
    }
    const bool own = rec->owner == g.lockKey;
    if (own && rec->Running()) {
        rec->state &= ~kStateRunning;
        store = true;
    }
    SuObject *obj = SUInsertObject(FlagsFromSettings(utility, *rec, g.lockKey), server);
    if (!obj)
        return true;
    obj->flObject |= serverFlag;
    obj->pSettings = rec.release();
    if (own) {
        store = true;
        if (obj->pSettings->active == 1)
            (void)SUScheduleUtility(obj, false);
        else
            obj->pSettings->owner.clear();
        obj->flObject = FlagsFromSettings(obj->flObject, *obj->pSettings, g.lockKey);
        SUSetObjectState(obj, false);
    }
    if (store)
        (void)SUWriteSettings(obj, *obj->pSettings);
    return true;
}

LONG MakeObjectServerObjects()
{
    RCSTRUCT rc{};
    if (Qx3ListObjServ(g.session, nullptr, &rc) != 0 || rc.ulRC != 0)
        return 0; // no object servers: the library server's objects stay
    std::vector<std::string> library;
    const auto *entries = reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; entries && i < rc.ulParam2; ++i)
        library.push_back(TrimServerName(std::string_view(
            entries[i].szObjServName, strnlen(entries[i].szObjServName, sizeof entries[i].szObjServName))));
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam1), &f);
    }
    const ObjectServerPick pick = PickObjectServers(g.isolatorServers, library);
    for (const std::string &name : pick.tooLong)
        std::printf("scheduler: object server %s has a name of more than 8 characters: no objects\n", name.c_str());
    for (const std::string &name : pick.servers)
        if (MakeObject(kOsReorg, kObjServer, name))
            (void)MakeObject(kOsRs, kObjServer, name);
    std::fflush(stdout);
    return 0;
}

} // namespace

SuObject *SUFirstObject()
{
    return static_cast<SuObject *>(
        PVOIDFROMMP(WinSendMsg(g.cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
}

SuObject *SUNextObject(SuObject *obj)
{
    return static_cast<SuObject *>(
        PVOIDFROMMP(WinSendMsg(g.cnr, CM_QUERYRECORD, MPFROMP(obj), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
}

SuObject *SUFindObject(const char *server, int16_t kind)
{
    for (SuObject *o = SUFirstObject(); o; o = SUNextObject(o))
        if (std::strcmp(o->szServer, server) == 0 && UtilityKind(o->flObject) == kind)
            return o;
    return nullptr;
}

LONG SUBuildObjects()
{
    // Library server names over 8 characters make groups the configuration
    // server refuses: no schedules are kept for such a server.
    if (!ServerNameFits(g.server)) {
        SUShowMessage(0, kServerNameLong, kSource, __LINE__, {g.server});
        return 0;
    }
    if (!MakeObject(kActLog, kLibServer, g.server) || !MakeObject(kExpTime, kLibServer, g.server))
        return -1;
    if (!g.mainframe && (!MakeObject(kLsReorg, kLibServer, g.server) || !MakeObject(kLsRs, kLibServer, g.server)))
        return -1;
    MakeObjectServerObjects();
    WinSendMsg(g.cnr, CM_ARRANGE, MPVOID, MPVOID);
    return 0;
}

SuObject *SUInsertObject(uint32_t flags, const std::string &server)
{
    auto *obj = static_cast<SuObject *>(PVOIDFROMMP(
        WinSendMsg(g.cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(SuObject) - sizeof(MINIRECORDCORE)), MPFROMLONG(1))));
    static_assert(sizeof(SuObject) - sizeof(MINIRECORDCORE) >= kRecordExtra - 16);
    if (!obj) {
        SUShowMessage(0, kMsgNoRecord, kSource, __LINE__);
        return nullptr;
    }
    const MINIRECORDCORE core = obj->core;
    new (obj) SuObject{};
    obj->core = core;
    obj->flObject = flags;
    std::snprintf(obj->szServer, sizeof obj->szServer, "%s", server.c_str());
    obj->core.pszIcon = obj->szText;
    obj->core.flRecordAttr |= CRA_RECORDREADONLY;
    SUSetObjectState(obj, false);
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ri.zOrder = CMZ_TOP;
    ri.cRecordsInsert = 1;
    ri.fInvalidateRecord = TRUE;
    if (!WinSendMsg(g.cnr, CM_INSERTRECORD, MPFROMP(obj), MPFROMP(&ri))) {
        WinSendMsg(g.cnr, CM_FREERECORD, MPFROMP(&obj), MPFROMLONG(1));
        return nullptr;
    }
    return obj;
}

void SUSetObjectState(SuObject *obj, bool redraw)
{
    const ULONG id = PictureString(obj->flObject);
    if (id == 0)
        return;
    std::unique_lock lock(gCacheLock);
    auto text = gTexts.find(id);
    if (text == gTexts.end())
        text = gTexts.emplace(id, SULoadString(id, 80)).first;
    auto icon = gIcons.find(id + 1);
    if (icon == gIcons.end()) {
        const HPOINTER p = WinLoadPointer(HWND_DESKTOP, g.res, id + 1);
        if (!p) {
            lock.unlock();
            SUShowMessage(0, kMsgNoIcon, kSource, __LINE__);
            return;
        }
        icon = gIcons.emplace(id + 1, p).first;
    }
    const std::string shown = ObjectText(text->second, obj->szServer);
    const HPOINTER picture = icon->second;
    lock.unlock();
    std::snprintf(obj->szText, sizeof obj->szText, "%s", shown.c_str());
    obj->core.pszIcon = obj->szText;
    obj->core.hptrIcon = picture;
    if (redraw)
        RedrawChanged();
}

void SUFreeIcons()
{
    std::lock_guard lock(gCacheLock);
    for (const auto &[id, p] : gIcons)
        WinDestroyPointer(p);
    gIcons.clear();
}

void SURefreshObjects()
{
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
    for (SuObject *o = SUFirstObject(); o && !g.closing.load(); o = SUNextObject(o)) {
        if ((o->flObject & kScheduled) && !(o->flObject & kRemote))
            continue; // this program is the authority for its own schedules
        if (!o->pSettings)
            continue;
        std::unique_ptr<UtilSettings> rec(SUReadSettings(o->szServer, o->pSettings->listName));
        if (!rec)
            break;
        *o->pSettings = *rec;
        o->flObject = FlagsFromSettings(o->flObject, *o->pSettings, g.lockKey);
        SUSetObjectState(o, false);
    }
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
    if (g.cnr)
        RedrawChanged();
    g.refreshBusy = false;
}

LONG SUSetView(HWND frame, HWND cnr, ULONG view)
{
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = view == 2 ? CV_DETAIL | CA_DETAILSVIEWTITLES | CA_DRAWICON : CV_ICON | CA_DRAWICON;
    if (!WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR)))
        return -1;
    WinSendMsg(cnr, CM_ARRANGE, MPVOID, MPVOID);
    g.view = view;
    const std::string name = SULoadString(view == 2 ? kStrDetailsView : kStrIconView, 80);
    SUSetWindowText(
        frame, TitleForView(g.titleTemplate.empty() ? SUQueryWindowText(frame, 299) : g.titleTemplate, g.server, name));
    return 0;
}

LONG SUOpenSettings(SuObject *obj)
{
    if (!obj)
        return 0;
    if (obj->hwndSettings && WinIsWindow(g.hab, obj->hwndSettings)) {
        WinSetFocus(HWND_DESKTOP, obj->hwndSettings);
        return 0;
    }
    if (obj->pSettings) {
        if (std::unique_ptr<UtilSettings> rec(SUReadSettings(obj->szServer, obj->pSettings->listName)); rec)
            *obj->pSettings = *rec;
    }
    if (!SUCreateNotebook(obj))
        return -1;
    if (obj->pSettings)
        obj->flObject = FlagsFromSettings(obj->flObject, *obj->pSettings, g.lockKey);
    SUSetObjectState(obj, true);
    WinPostMsg(g.cnr, CM_SETRECORDEMPHASIS, MPFROMP(obj), MPFROM2SHORT(TRUE, CRA_INUSE));
    return 0;
}

LONG SUMainCommand(ULONG command)
{
    SuObject *obj = Selected();
    switch (command) {
    case kCmdOpen: return SUOpenSettings(obj);
    case kCmdStart:
        if (obj)
            (void)SUScheduleUtility(obj, true);
        return 0;
    case kCmdStop:
        if (obj && obj->pSettings && SUStopUtility(obj) == UTIL_RC_NOT_RUNNING && obj->pSettings->Running()) {
            UtilSettings &s = *obj->pSettings;
            if (s.active == 0)
                s.owner.clear();
            s.state &= ~kStateRunning;
            (void)SUWriteSettings(obj, s);
            obj->flObject &= ~kRunning;
            SUSetObjectState(obj, true);
        }
        return 0;
    case kCmdPostpone:
        if (obj)
            SUChangeSchedule(obj, false);
        return 0;
    case kCmdResume:
        if (obj)
            SUChangeSchedule(obj, true);
        return 0;
    case kCmdIcons: return SUSetView(g.frame, g.cnr, 1);
    case kCmdDetails: return SUSetView(g.frame, g.cnr, 2);
    case kCmdSort: WinPostMsg(g.cnr, CM_SORTRECORD, MPFROMP(reinterpret_cast<void *>(CompareNames)), MPVOID); return 0;
    case kCmdRefresh: {
        bool idle = false;
        if (g.refreshBusy.compare_exchange_strong(idle, true)) {
            g.ticks = 0;
            SURefreshObjects();
        }
        return 0;
    }
    case kCmdHelpIndex: SUHelp(HM_HELP_INDEX); return 0;
    case kCmdHelpContents: SUHelp(HM_HELP_CONTENTS); return 0;
    case kCmdExtHelp: SUHelp(HM_EXT_HELP); return 0;
    case kCmdHelpHelp: SUHelp(HM_DISPLAY_HELP, MPFROMLONG(0), MPFROMSHORT(HM_RESOURCEID)); return 0;
    case kCmdHowTo: SUHelp(HM_DISPLAY_HELP, MPFROMLONG(kHowToPanel), MPFROMSHORT(HM_RESOURCEID)); return 0;
    case kCmdProductInfo: SUShowLogo(g.client, true); return 0;
    default: return 0;
    }
}

MRESULT SUContainerControl(HWND h, USHORT notification, MPARAM data)
{
    (void)h;
    switch (notification) {
    case CN_ENTER: {
        const auto *n = static_cast<const NOTIFYRECORDENTER *>(PVOIDFROMMP(data));
        auto *obj = n ? reinterpret_cast<SuObject *>(n->pRecord) : nullptr;
        return MRFROMLONG(obj ? SUOpenSettings(obj) : 0);
    }
    case CN_HELP: {
        auto *obj = static_cast<SuObject *>(PVOIDFROMMP(data));
        if (const UtilityObject *o = obj ? ObjectOf(obj->flObject) : nullptr)
            SUHelp(HM_DISPLAY_HELP, MPFROMLONG(o->helpPanel), MPFROMSHORT(HM_RESOURCEID));
        return MRFROMLONG(0);
    }
    case CN_CONTEXTMENU: {
        auto *obj = static_cast<SuObject *>(PVOIDFROMMP(data));
        // The menus pop up over the client window, at the pointer in its own
        // coordinates: the window layer shows a pop-up only over a window.
        POINTL pt{};
        WinQueryPointerPos(HWND_DESKTOP, &pt);
        WinMapWindowPoints(HWND_DESKTOP, g.client, &pt, 1);
        if (!obj) {
            WinPopupMenu(g.client, g.client, g.menuBackground, pt.x, pt.y, 0, 0);
            return MRFROMLONG(0);
        }
        if (obj->pSettings) {
            const CommandState c = PopupCommands(obj->flObject, *obj->pSettings, g.lockKey);
            const std::pair<ULONG, bool> items[] = {
                {kCmdStart, c.start}, {kCmdStop, c.stop}, {kCmdPostpone, c.postpone}, {kCmdResume, c.resume}};
            for (const auto &[id, keep] : items)
                if (!keep)
                    RemoveItem(g.menuObject, id);
        }
        WinSendMsg(g.cnr, CM_SETRECORDEMPHASIS, MPFROMP(obj), MPFROM2SHORT(TRUE, CRA_SELECTED));
        // A menu that never showed never ends: its items go back at once.
        if (!WinPopupMenu(g.client, g.client, g.menuObject, pt.x, pt.y, 0, 0))
            SUMenuEnd(kIdObjectMenu, g.menuObject);
        return MRFROMLONG(0);
    }
    default: return MRFROMLONG(0);
    }
}

void SUInitMenu(ULONG id, HWND menu)
{
    SUHelp(HM_SET_ACTIVE_WINDOW, MPFROMHWND(g.frame), MPFROMHWND(g.frame));
    if (id == kMenuSelected) {
        SuObject *obj = Selected();
        if (!obj || !obj->pSettings)
            return;
        const CommandState c = MenuCommands(obj->flObject, *obj->pSettings, g.lockKey);
        Enable(menu, kCmdStart, c.start);
        Enable(menu, kCmdStop, c.stop);
        Enable(menu, kCmdPostpone, c.postpone);
        Enable(menu, kCmdResume, c.resume);
    } else if (id == kMenuView) {
        Enable(menu, kCmdIcons, g.view != 1);
        Enable(menu, kCmdDetails, g.view == 1);
    } else if (id == kMenuBackgroundView) {
        gRemovedViewItem = g.view == 1 ? kCmdIcons : kCmdDetails;
        RemoveItem(menu, gRemovedViewItem);
    }
}

void SUMenuEnd(ULONG id, HWND menu)
{
    if (id == kMenuSelected) {
        for (ULONG c : {kCmdStart, kCmdStop, kCmdPostpone, kCmdResume})
            Enable(menu, c, true);
    } else if (id == kMenuView) {
        Enable(menu, kCmdIcons, true);
        Enable(menu, kCmdDetails, true);
    } else if (id == kMenuBackgroundView && gRemovedViewItem) {
        PutBack(menu, gRemovedViewItem, gRemovedViewItem == kCmdIcons ? 0 : 1,
                g.strings[gRemovedViewItem == kCmdIcons ? 0 : 1]);
        gRemovedViewItem = 0;
    } else if (id == kIdObjectMenu) {
        // The pop-up menu's own places of the four: after "open", in order.
        const ULONG items[] = {kCmdStart, kCmdStop, kCmdPostpone, kCmdResume};
        for (size_t i = 0; i < 4; ++i)
            PutBack(g.menuObject, items[i], static_cast<SHORT>(i + 1), g.strings[2 + i]);
    }
}

void SUReleaseObjects()
{
    // A status query still running writes into a notebook's page: it stops
    // at its next check, and no object or page goes before it has.
    while (g.queries.load() > 0) {
        QMSG q{};
        if (WinPeekMsg(g.hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(g.hab, &q);
        else
            DosSleep(5);
    }
    while (SuObject *o = SUFirstObject()) {
        if (o->hwndSettings && WinIsWindow(g.hab, o->hwndSettings))
            WinSendMsg(o->hwndSettings, WM_CLOSE, MPVOID, MPVOID);
        if (o->pSettings && !g.options.keep && (o->flObject & kScheduled) && o->pSettings->owner == g.lockKey) {
            o->pSettings->state = 0;
            o->pSettings->owner.clear();
            o->pSettings->active = 0;
            (void)SUWriteSettings(o, *o->pSettings);
        }
        if (o->hUtil) {
            (void)UtilTerminate(o->hUtil);
            o->hUtil = nullptr;
        }
        delete o->pSettings;
        o->pSettings = nullptr;
        WinSendMsg(g.cnr, CM_REMOVERECORD, MPFROMP(&o), MPFROM2SHORT(1, CMA_FREE));
    }
}

} // namespace kqz::su
