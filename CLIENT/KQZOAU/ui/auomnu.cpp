/*
 * Menus and accelerator tables of the client base. Pull-downs are copied
 * item by item from a menu resource loaded as a template; accelerator tables
 * are merged or thinned by copying the frame's table into memory, editing it
 * and building a new table. After a failure past the copy of the frame's
 * table the frame is left without one, as its table was destroyed.
 */
#include "kqzaumnu.h"

#include "uicore.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char *kSource = "..\\SRC\\auomnu.c";
constexpr size_t kItemTextMax = 64;
constexpr USHORT kSeparatorId = 0xFFFF;
constexpr ULONG kMsgWindowCall = 6511;
constexpr ULONG kMsgNoMemory = 5001;
constexpr ULONG kStrNoMemory = 20802;
constexpr ULONG kStrQueryTable = 20811;
constexpr ULONG kStrCopyTable = 20812;
constexpr ULONG kStrCreateTable = 20813;
constexpr ULONG kStrSetTable = 20814;
constexpr ULONG kStrLoadTable = 20815;
// An accelerator table: a 16-bit count, a 16-bit code page, entries of three 16-bit fields.
constexpr size_t kAccelHeader = 4;
constexpr size_t kAccelEntry = 6;
static_assert(sizeof(ACCEL) == kAccelEntry);

void LogWindowCall(ULONG line, ULONG stringId)
{
    DALogError(kSource, static_cast<USHORT>(line), kMsgWindowCall, 0, stringId, nullptr);
}

// A copy of an accelerator table in memory, with room for extra entries.
class AccelCopy {
public:
    bool Take(HACCEL h, size_t extra, ULONG line)
    {
        ULONG size = WinCopyAccelTable(h, nullptr, 0);
        if (size < kAccelHeader) {
            LogWindowCall(line, kStrCopyTable);
            return false;
        }
        bytes_ = static_cast<unsigned char *>(
            XPlixAlloc(static_cast<ULONG>(size + extra * kAccelEntry), nullptr, kSource, line));
        if (!bytes_) {
            DALogError(kSource, static_cast<USHORT>(line), kMsgNoMemory, 0, kStrNoMemory, nullptr);
            return false;
        }
        if (WinCopyAccelTable(h, reinterpret_cast<ACCELTABLE *>(bytes_), size) == 0) {
            LogWindowCall(line, kStrCopyTable);
            return false;
        }
        return true;
    }
    ~AccelCopy() { XPlixFree(bytes_, nullptr, kSource, __LINE__); }

    USHORT Count() const
    {
        USHORT n;
        std::memcpy(&n, bytes_, sizeof n);
        return n;
    }
    void SetCount(USHORT n) { std::memcpy(bytes_, &n, sizeof n); }
    ACCEL Entry(size_t i) const
    {
        ACCEL a;
        std::memcpy(&a, bytes_ + kAccelHeader + i * kAccelEntry, kAccelEntry);
        return a;
    }
    void SetEntry(size_t i, const ACCEL &a) { std::memcpy(bytes_ + kAccelHeader + i * kAccelEntry, &a, kAccelEntry); }
    const ACCELTABLE *Table() const { return reinterpret_cast<const ACCELTABLE *>(bytes_); }

    AccelCopy() = default;
    AccelCopy(const AccelCopy &) = delete;
    AccelCopy &operator=(const AccelCopy &) = delete;

private:
    unsigned char *bytes_ = nullptr;
};

// Builds a table from the copy and makes it the frame's.
BOOL SetTable(HWND frame, const AccelCopy &copy)
{
    HACCEL h = WinCreateAccelTable(0, copy.Table());
    if (!h) {
        LogWindowCall(__LINE__, kStrCreateTable);
        return FALSE;
    }
    if (!WinSetAccelTable(0, h, frame)) {
        LogWindowCall(__LINE__, kStrSetTable);
        WinDestroyAccelTable(h);
        return FALSE;
    }
    return TRUE;
}

SHORT ItemCount(HWND menu)
{
    return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, MPVOID, MPVOID)));
}

MRESULT InsertItem(HWND menu, SHORT pos, USHORT style, USHORT attr, USHORT id, HWND sub, const char *text)
{
    MENUITEM mi{pos, style, attr, id, sub, 0};
    return WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(const_cast<char *>(text)));
}

void InsertSeparator(HWND menu, SHORT pos)
{
    InsertItem(menu, pos, MIS_SEPARATOR, 0, kSeparatorId, 0, "");
}

} // namespace

using kqz::au::Traced;

KQZ_BEGIN_C

BOOL MnuInsertSubMenu(HWND hwndTarget, HWND hwndSource, USHORT usItem, SHORT sPosition)
{
    Traced t("MnuInsertSubMenu");
    SHORT count = ItemCount(hwndTarget);
    MENUITEM item{};
    char text[kItemTextMax] = {};
    if (!WinSendMsg(hwndSource, MM_QUERYITEM, MPFROM2SHORT(usItem, TRUE), MPFROMP(&item)))
        return TRUE;
    WinSendMsg(hwndSource, MM_QUERYITEMTEXT, MPFROM2SHORT(usItem, sizeof text), MPFROMP(text));
    HWND pull = item.hwndSubMenu;
    SHORT entries = pull ? ItemCount(pull) : 0;
    if (entries <= 0)
        return TRUE;
    HWND menu =
        WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, hwndTarget, HWND_TOP, usItem, nullptr, nullptr);
    if (!menu)
        return TRUE;
    SHORT at = sPosition < 0 ? static_cast<SHORT>(count + sPosition) : sPosition;
    InsertItem(hwndTarget, at, static_cast<USHORT>(item.afStyle | MIS_SUBMENU), item.afAttribute, usItem, menu, text);
    for (SHORT i = 0; i < entries; ++i) {
        USHORT id = SHORT1FROMMR(WinSendMsg(pull, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID));
        MENUITEM sub{};
        if (id == MIT_ERROR || !WinSendMsg(pull, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&sub)) ||
            (sub.afStyle & MIS_SEPARATOR)) {
            InsertSeparator(menu, i);
            continue;
        }
        if (sub.hwndSubMenu) {
            MnuInsertSubMenu(menu, pull, id, i);
            continue;
        }
        char subText[kItemTextMax] = {};
        WinSendMsg(pull, MM_QUERYITEMTEXT, MPFROM2SHORT(id, sizeof subText), MPFROMP(subText));
        InsertItem(menu, i, sub.afStyle, sub.afAttribute, id, 0, subText);
    }
    return TRUE;
}

void MnuInsertMenu(HWND hwndFrame, ULONG ulMenuId, USHORT usItem, SHORT sPosition)
{
    Traced t("MnuInsertMenu");
    HWND bar = WinWindowFromID(hwndFrame, FID_MENU);
    USHORT open = SHORT1FROMMR(WinSendMsg(bar, MM_QUERYSELITEMID, MPFROMLONG(FALSE), MPVOID));
    bool inMenuMode = bar && open != 0 && open != MIT_NONE;
    USHORT firstOfOpen = MIT_NONE;
    if (inMenuMode) {
        MENUITEM mi{};
        if (WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(open, FALSE), MPFROMP(&mi)) && mi.hwndSubMenu)
            firstOfOpen = SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), MPVOID));
        WinSendMsg(bar, MM_ENDMENUMODE, MPFROMLONG(TRUE), MPVOID);
    }
    HWND tmpl = WinLoadMenu(HWND_OBJECT, kqz::au::ResourceModule(), ulMenuId);
    if (tmpl) {
        MnuInsertSubMenu(bar, tmpl, usItem, sPosition);
        WinDestroyWindow(tmpl);
    }
    if (inMenuMode) {
        WinSendMsg(bar, MM_SELECTITEM, MPFROM2SHORT(open, FALSE), MPVOID);
        if (firstOfOpen != MIT_NONE)
            WinSendMsg(bar, MM_SELECTITEM, MPFROM2SHORT(firstOfOpen, TRUE), MPVOID);
        WinPostMsg(bar, MM_STARTMENUMODE, MPFROMLONG(TRUE), MPVOID);
    }
}

void InsertOptMenu(HWND hwndFrame, USHORT usMenuId, USHORT usItem)
{
    Traced t("InsertOptMenu");
    HWND bar = WinWindowFromID(hwndFrame, FID_MENU);
    MENUITEM mi{};
    if (!WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(usItem, FALSE), MPFROMP(&mi)))
        MnuInsertMenu(hwndFrame, usMenuId, usItem, 1);
}

MRESULT RemoveOptMenu(HWND hwndFrame, USHORT usItem)
{
    Traced t("RemoveOptMenu");
    return WinSendMsg(WinWindowFromID(hwndFrame, FID_MENU), MM_DELETEITEM, MPFROM2SHORT(usItem, FALSE), MPVOID);
}

MRESULT DisableMenuItem(HWND hwndMenu, USHORT usItem, BOOL fDisable)
{
    Traced t("DisableMenuItem");
    return WinSendMsg(hwndMenu, MM_SETITEMATTR, MPFROM2SHORT(usItem, TRUE),
                      MPFROM2SHORT(MIA_DISABLED, fDisable ? MIA_DISABLED : 0));
}

MRESULT SetSysMenuEnableState(HWND hwndFrame, USHORT usItem, BOOL fEnable)
{
    Traced t("SetSysMenuEnableState");
    HWND sys = hwndFrame ? WinWindowFromID(hwndFrame, FID_SYSMENU) : 0;
    if (!sys)
        return MRFROMLONG(0);
    return WinSendMsg(sys, MM_SETITEMATTR, MPFROM2SHORT(usItem, TRUE),
                      MPFROM2SHORT(MIA_DISABLED, fEnable ? 0 : MIA_DISABLED));
}

HWND WinAttachMenu(HWND hwndFrame, USHORT usMenuId)
{
    Traced t("WinAttachMenu");
    if (HWND old = WinWindowFromID(hwndFrame, FID_MENU))
        WinDestroyWindow(old);
    HMODULE res = kqz::au::ResourceModule();
    HWND bar = WinLoadMenu(hwndFrame, res, usMenuId);
    if (!WinSendMsg(hwndFrame, WM_UPDATEFRAME, MPFROMLONG(FCF_MENU), MPVOID))
        return 0;
    HACCEL accel = WinLoadAccelTable(0, res, usMenuId);
    if (!accel || !WinSetAccelTable(0, accel, hwndFrame))
        return 0;
    return bar;
}

MRESULT PassMessage(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Traced t("PassMessage");
    // The active child of an MDI parent is the one on top.
    HWND active = WinQueryWindow(hwndParent, QW_TOP);
    return active ? WinSendMsg(active, msg, mp1, mp2) : MRFROMLONG(0);
}

MRESULT PassMenuInit(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Traced t("PassMenuInit");
    HWND active = WinQueryWindow(hwndParent, QW_TOP);
    HWND client = active ? WinWindowFromID(active, FID_CLIENT) : 0;
    return client ? WinSendMsg(client, msg, mp1, mp2) : MRFROMLONG(0);
}

BOOL AddAccelTable(HWND hwndFrame, ULONG ulAccelId)
{
    Traced t("AddAccelTable");
    HACCEL loaded = WinLoadAccelTable(0, kqz::au::ResourceModule(), ulAccelId);
    if (!loaded) {
        LogWindowCall(__LINE__, kStrLoadTable);
        return FALSE;
    }
    AccelCopy add;
    bool copied = add.Take(loaded, 0, __LINE__);
    WinDestroyAccelTable(loaded);
    if (!copied)
        return FALSE;
    HACCEL current = WinQueryAccelTable(0, hwndFrame);
    if (!current) {
        LogWindowCall(__LINE__, kStrQueryTable);
        return FALSE;
    }
    AccelCopy merged;
    copied = merged.Take(current, add.Count(), __LINE__);
    WinDestroyAccelTable(current);
    if (!copied)
        return FALSE;
    USHORT n = merged.Count();
    for (USHORT i = 0; i < add.Count(); ++i)
        merged.SetEntry(n + i, add.Entry(i));
    merged.SetCount(static_cast<USHORT>(n + add.Count()));
    return SetTable(hwndFrame, merged);
}

BOOL DelAccelTable(HWND hwndFrame, USHORT usFirst, USHORT usLast)
{
    Traced t("DelAccelTable");
    HACCEL current = WinQueryAccelTable(0, hwndFrame);
    if (!current) {
        LogWindowCall(__LINE__, kStrQueryTable);
        return FALSE;
    }
    AccelCopy copy;
    bool copied = copy.Take(current, 0, __LINE__);
    WinDestroyAccelTable(current);
    if (!copied)
        return FALSE;
    USHORT kept = 0;
    for (USHORT i = 0; i < copy.Count(); ++i) {
        ACCEL a = copy.Entry(i);
        if (a.cmd < usFirst || a.cmd > usLast)
            copy.SetEntry(kept++, a);
    }
    copy.SetCount(kept);
    return SetTable(hwndFrame, copy);
}

KQZ_END_C
