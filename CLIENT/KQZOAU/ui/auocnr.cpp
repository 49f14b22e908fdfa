/*
 * Container routines and busy frames of the client base. The records are the
 * container's minimal ones, so the two detail columns read the record core's
 * icon and name pointer at their offsets in the minimal record core.
 */
#include "kqzaucnr.h"

#include "uicore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

constexpr USHORT kStrIconColumn = 8067;
constexpr USHORT kStrNameColumn = 8066;
constexpr USHORT kStrDetailsView = 30202;
constexpr USHORT kStrIconView = 30203;
constexpr size_t kTitleMax = 300;
// The presentation parameter a container of right-to-left resources gets.
constexpr ULONG kPresRightToLeft = 262;
constexpr ULONG kPresRightToLeftValue = 256;

// The column titles stay in the library's buffers for the life of the process.
char iconTitle[kTitleMax];
char nameTitle[kTitleMax];

bool IsFrame(HWND h)
{
    char cls[16] = {};
    WinQueryClassName(h, sizeof cls, cls);
    return std::strcmp(cls, "#1") == 0;
}

FCB *BlockOf(HWND frame)
{
    return frame ? static_cast<FCB *>(WinQueryWindowPtr(frame, QWL_USER)) : nullptr;
}

// The rectangle of child id of frame, in the frame's coordinates; false without the child.
bool ChildRect(HWND frame, ULONG id, RECTL *r)
{
    SWP swp{};
    HWND child = WinWindowFromID(frame, id);
    if (!child || !WinQueryWindowPos(child, &swp))
        return false;
    *r = RECTL{swp.x, swp.y, swp.x + swp.cx, swp.y + swp.cy};
    return true;
}

bool Inside(const RECTL &r, LONG x, LONG y)
{
    return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}

void ShowPointer(LONG id)
{
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, id, FALSE));
}

} // namespace

using kqz::au::Traced;

KQZ_BEGIN_C

HWND DACreateContainer(HWND hwndOwner, ULONG ulId, ULONG flStyle, ULONG fPresentation)
{
    Traced t("DACreateContainer");
    if (!hwndOwner || !ulId || !flStyle)
        return 0;
    HWND cnr = WinCreateWindow(hwndOwner, WC_CONTAINER, "", flStyle | WS_VISIBLE | CCS_MINIRECORDCORE, 0, 0, 0, 0,
                               hwndOwner, HWND_TOP, ulId, nullptr, nullptr);
    if (!cnr)
        return 0;
    if (fPresentation) {
        ULONG value = kPresRightToLeftValue;
        WinSetPresParam(cnr, kPresRightToLeft, sizeof value, &value);
    }
    if (DASetContainerViews(cnr) != 0) {
        WinDestroyWindow(cnr);
        return 0;
    }
    return cnr;
}

LONG DASetContainerViews(HWND hwndCnr)
{
    Traced t("DASetContainerViews");
    HMODULE res = kqz::au::ResourceModule();
    if (WinLoadString(0, res, kStrIconColumn, sizeof iconTitle, iconTitle) <= 0 ||
        WinLoadString(0, res, kStrNameColumn, sizeof nameTitle, nameTitle) <= 0)
        return -1;
    const ULONG titleFlags = CFA_FITITLEREADONLY | CFA_VCENTER;
    FIELDINFO icon{sizeof(FIELDINFO), CFA_BITMAPORICON, titleFlags, iconTitle, offsetof(MINIRECORDCORE, hptrIcon),
                   nullptr,           nullptr,          0};
    FIELDINFO name{sizeof(FIELDINFO), CFA_STRING, titleFlags, nameTitle, offsetof(MINIRECORDCORE, pszIcon),
                   nullptr,           nullptr,    0};
    if (DACreateContainerField(hwndCnr, &icon) != 0 || DACreateContainerField(hwndCnr, &name) != 0)
        return -1;
    return 0;
}

LONG DACreateContainerField(HWND hwndCnr, const FIELDINFO *pDescriptor)
{
    Traced t("DACreateContainerField");
    if (!pDescriptor)
        return -1;
    auto *fi = static_cast<FIELDINFO *>(WinSendMsg(hwndCnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(1), MPVOID));
    if (!fi)
        return -1;
    FIELDINFO copy = *pDescriptor;
    copy.cb = fi->cb;
    copy.pNextFieldInfo = nullptr;
    *fi = copy;
    FIELDINFOINSERT ins{sizeof(FIELDINFOINSERT), reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 1};
    if (!WinSendMsg(hwndCnr, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&ins))) {
        WinSendMsg(hwndCnr, CM_FREEDETAILFIELDINFO, MPFROMP(&fi), MPFROMSHORT(1));
        return -1;
    }
    return 0;
}

DACNRRECORD *DAInsertContainerObject(HWND hwndCnr, const DACNRRECORD *pTemplate, HPOINTER hptrIcon, ULONG fRepaint)
{
    Traced t("DAInsertContainerObject");
    if (!hwndCnr || !pTemplate || pTemplate == reinterpret_cast<const DACNRRECORD *>(-1) || !hptrIcon)
        return nullptr;
    const ULONG extra = sizeof(DACNRRECORD) - sizeof(MINIRECORDCORE);
    auto *rec = static_cast<DACNRRECORD *>(WinSendMsg(hwndCnr, CM_ALLOCRECORD, MPFROMLONG(extra), MPFROMSHORT(1)));
    if (!rec)
        return nullptr;
    rec->ulOwner = pTemplate->ulOwner;
    // A count beyond the array is the template's fault; only the array's entries are copied.
    rec->cValues = std::min<USHORT>(pTemplate->cValues, DACNR_VALUES_MAX);
    std::copy_n(pTemplate->aulValues, rec->cValues, rec->aulValues);
    rec->ulOwner3 = pTemplate->ulOwner3;
    rec->ulOwner4 = pTemplate->ulOwner4;
    rec->ulOwner2 = pTemplate->ulOwner2;
    kqz::au::CopyText(rec->szName, sizeof rec->szName, pTemplate->szName);
    rec->core.pszIcon = rec->szName;
    rec->core.hptrIcon = hptrIcon;
    rec->core.flRecordAttr = pTemplate->core.flRecordAttr | CRA_RECORDREADONLY;
    RECORDINSERT ins{
        sizeof(RECORDINSERT), reinterpret_cast<PRECORDCORE>(CMA_END), nullptr, fRepaint ? 1u : 0u, CMZ_TOP, 1};
    if (!WinSendMsg(hwndCnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ins))) {
        WinSendMsg(hwndCnr, CM_FREERECORD, MPFROMP(&rec), MPFROMSHORT(1));
        return nullptr;
    }
    return rec;
}

LONG DADeleteContainerObject(HWND hwndCnr, DACNRRECORD *pRecord, ULONG fRepaint)
{
    Traced t("DADeleteContainerObject");
    if (!hwndCnr || !pRecord || pRecord == reinterpret_cast<DACNRRECORD *>(-1))
        return -1;
    auto r = static_cast<LONG>(LONGFROMMR(WinSendMsg(hwndCnr, CM_REMOVERECORD, MPFROMP(&pRecord),
                                                     MPFROM2SHORT(1, CMA_FREE | (fRepaint ? CMA_INVALIDATE : 0)))));
    return r == -1 ? -1 : 0;
}

ULONG DAGetContainerView(HWND hwndCnr)
{
    Traced t("DAGetContainerView");
    CNRINFO info{};
    if (LONGFROMMR(WinSendMsg(hwndCnr, CM_QUERYCNRINFO, MPFROMP(&info), MPFROMSHORT(sizeof info))) != sizeof info)
        return 0;
    for (ULONG view : {CV_ICON, CV_DETAIL, CV_TREE, CV_NAME})
        if (info.flWindowAttr & view)
            return view;
    return 0;
}

LONG DAChangeContainerView(HWND hwndFrame, HWND hwndCnr, ULONG ulView)
{
    Traced t("DAChangeContainerView");
    if (!hwndFrame || !hwndCnr || (ulView != CV_ICON && ulView != CV_DETAIL))
        return -1;
    CNRINFO info{};
    info.cb = sizeof info;
    info.flWindowAttr = ulView | CA_DRAWICON | (ulView == CV_DETAIL ? CA_DETAILSVIEWTITLES : 0);
    if (!WinSendMsg(hwndCnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR)) ||
        !WinSendMsg(hwndCnr, CM_ARRANGE, MPVOID, MPVOID))
        return -1;
    char title[kTitleMax] = {};
    WinQueryWindowText(hwndFrame, sizeof title, title);
    std::string text = title;
    // The view's name follows the first dash; a title without one gets a dash of its own.
    if (size_t dash = text.find('-'); dash != std::string::npos)
        text.erase(dash);
    else
        text += ' ';
    text += "- ";
    char view[kTitleMax] = {};
    if (WinLoadString(0, kqz::au::ResourceModule(), ulView == CV_DETAIL ? kStrDetailsView : kStrIconView, sizeof view,
                      view) <= 0)
        return -1;
    text += view;
    return WinSetWindowText(hwndFrame, text.substr(0, kTitleMax - 1).c_str()) ? 0 : -1;
}

FCB *DAGetPFCBFromHwnd(HWND hwnd)
{
    Traced t("DAGetPFCBFromHwnd");
    for (HWND h = hwnd; h && h != HWND_DESKTOP; h = WinQueryWindow(h, QW_PARENT))
        if (IsFrame(h))
            return BlockOf(h);
    return nullptr;
}

BOOL DASetFrameBusy(HWND hwnd, ULONG fBusy)
{
    Traced t("DASetFrameBusy");
    FCB *fcb = DAGetPFCBFromHwnd(hwnd);
    if (!fcb || !fcb->hwndFrame)
        return FALSE;
    BOOL enable = fBusy ? FALSE : TRUE;
    WinEnableWindow(WinWindowFromID(fcb->hwndFrame, FID_MENU), enable);
    WinEnableWindow(WinQueryWindow(hwnd, QW_TOP), enable);
    if (fBusy == 1) {
        POINTL at{};
        SWP swp{};
        if (WinQueryPointerPos(HWND_DESKTOP, &at) && WinQueryWindowPos(fcb->hwndFrame, &swp) && at.x >= swp.x &&
            at.x < swp.x + swp.cx && at.y >= swp.y && at.y < swp.y + swp.cy)
            ShowPointer(SPTR_WAIT);
    } else {
        ShowPointer(SPTR_ARROW);
    }
    fcb->fBusy = fBusy;
    return TRUE;
}

MRESULT DASubclassFrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    FCB *fcb = BlockOf(hwnd);
    if (!fcb || !fcb->pfnFrame)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    if (msg == WM_HITTEST && fcb->fBusy) {
        auto x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
        RECTL client{}, menu{};
        bool hasClient = ChildRect(hwnd, FID_CLIENT, &client);
        bool hasMenu = ChildRect(hwnd, FID_MENU, &menu);
        // The strip between the menu bar and the title bar counts as the menu bar's.
        menu.yTop += WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
        if ((hasClient && Inside(client, x, y)) || (hasMenu && Inside(menu, x, y))) {
            ShowPointer(SPTR_WAIT);
            return MRFROMLONG(static_cast<ULONG>(HT_DISCARD));
        }
    }
    return fcb->pfnFrame(hwnd, msg, mp1, mp2);
}

MRESULT DASubclassContainerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    FCB *fcb = BlockOf(WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_PARENT));
    if (msg == DM_DRAGOVER)
        return MRFROMLONG(DOR_NEVERDROP);
    if (msg == WM_CHAR && !WinIsWindowEnabled(hwnd))
        return MRFROMLONG(0);
    if (!fcb || !fcb->pfnCnr)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    return fcb->pfnCnr(hwnd, msg, mp1, mp2);
}

KQZ_END_C
