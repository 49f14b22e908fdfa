/*
 * Drives the container windows through Presentation Manager messages and keeps no state of its
 * own: the records live in memory the container allocates, and the container's order is the only
 * list. AddItem allocates, fills and inserts a record; First and Next walk the records in item
 * order until a null answer. The menu routines look up the frame's menu on each call and turn
 * items on or off from the view shown, or from what Selected and InUse say of the current record.
 */
#include "kqzpckit.h"

#include "kqzaumsg.h"

#include <cstdint>
#include <cstdio>

namespace kqz::pckit {

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

void Log(const char *source, int line, ULONG msg, ULONG rc, const char *call)
{
    const std::string code = std::to_string(rc);
    if (call)
        DALogError(source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_CALL_FAILED, call, code.c_str(), nullptr);
    else
        DALogError(source, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, nullptr);
}

std::string Text(const Window &w, USHORT id)
{
    char buf[kTextMax + 1] = {};
    WinLoadString(w.hab, w.res, id, sizeof buf, buf);
    return buf;
}

Record *First(HWND cnr)
{
    return static_cast<Record *>(
        PVOIDFROMMP(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER))));
}

Record *Next(HWND cnr, Record *r)
{
    return static_cast<Record *>(
        PVOIDFROMMP(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER))));
}

Record *Selected(HWND cnr)
{
    return static_cast<Record *>(
        PVOIDFROMMP(WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SELECTED))));
}

void Emphasis(HWND cnr, Record *r, ULONG what, bool on)
{
    if (r)
        WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(r), MPFROM2SHORT(on ? TRUE : FALSE, what));
}

bool InUse(const Record *r)
{
    return r && (r->core.flRecordAttr & CRA_INUSE);
}

Record *AddItem(const Window &w, const char *name, bool isNew)
{
    // The container adds RECORDCORE itself, so the message takes only the extra bytes that Record
    // has beyond it.
    auto *r = static_cast<Record *>(
        PVOIDFROMMP(WinSendMsg(w.cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(Record) - sizeof(RECORDCORE)), MPFROMLONG(1))));
    if (!r)
        return nullptr;
    std::snprintf(r->name, sizeof r->name, "%s", name);
    r->isNew = isNew;
    // All four views share the text inside the record, so changing r->name and then calling Redraw
    // is enough to show a new name in each of them.
    r->core.pszIcon = r->core.pszName = r->core.pszText = r->core.pszTree = r->name;
    r->core.hptrIcon = isNew ? w.iconNew : w.iconProfile;
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ri.zOrder = CMZ_TOP;
    ri.cRecordsInsert = 1;
    ri.fInvalidateRecord = TRUE;
    WinSendMsg(w.cnr, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ri));
    WinSendMsg(w.cnr, CM_ARRANGE, MPVOID, MPVOID);
    return r;
}

void Redraw(HWND cnr, Record *r)
{
    // The message takes an array of record pointers; the address of r serves as an array of one.
    WinSendMsg(cnr, CM_INVALIDATERECORD, MPFROMP(&r), MPFROM2SHORT(1, CMA_TEXTCHANGED));
}

void EnableItem(HWND menu, USHORT id, bool on)
{
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
}

void SetWindowAttr(HWND cnr, ULONG attr)
{
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.flWindowAttr = attr;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
}

std::string FrameText(HWND frame)
{
    char title[kTextMax + 1] = {};
    WinQueryWindowText(frame, sizeof title, title);
    return title;
}

void EnableViewItems(HWND frame, USHORT iconCmd, USHORT nameCmd, bool icons)
{
    const HWND menu = WinWindowFromID(frame, FID_MENU);
    EnableItem(menu, iconCmd, !icons);
    EnableItem(menu, nameCmd, icons);
}

void EnableSelectedItems(HWND frame, HWND cnr, USHORT openCmd, std::initializer_list<USHORT> profileCmds)
{
    const HWND menu = WinWindowFromID(frame, FID_MENU);
    Record *r = Selected(cnr);
    const bool free = r && !InUse(r);
    EnableItem(menu, openCmd, free);
    // free is false for a null r, so r->isNew is read only when a record is selected.
    for (USHORT id : profileCmds)
        EnableItem(menu, id, free && !r->isNew);
}

} // namespace kqz::pckit
