/*
 * KQZCKLST: the installation checklist. A tree of sections and their items,
 * all strings of the resource module "KQZOINRS", shown in dialog 3760 and
 * printed on request.
 *
 * The strings: string 3615 is the number of sections (decimal text);
 * section s has its title in 3630 + 21 s and item i in 3631 + 21 s + i; the
 * number of items of sections 0 to 5 is string 3616 + s (later sections
 * have none), at most 20.
 *
 * Printing goes to the printer the setting KQZ_PRINTER names (a logical
 * address; one ending in ".pdf" is that file), the default printer when it
 * names none: each title and two line ends, each item and one, and one more
 * after a section with items. No printer: message 8912.
 *
 * Exit codes: 0 (also when the window system cannot start: nothing is
 * shown); 8962 after a beep when the resource module cannot be loaded.
 */
#include <cstdlib>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqz/win_container.h"
#include "kqz/win_help.h"
#include "kqz/win_menu.h"
#include "kqz/win_print.h"
#include "kqzinstep.h"

namespace {

namespace step = kqz::instep;

constexpr int kExitOk = 0;

constexpr ULONG kDlgChecklist = 3760;
constexpr ULONG kIdContainer = 118;
constexpr ULONG kIdClose = 3762;
constexpr ULONG kIdPrint = 3763;
constexpr ULONG kIdHelp = 3799;
constexpr ULONG kHelpTable = 3760;
constexpr ULONG kIconChecklist = 3760;

constexpr ULONG kStrHelpCaption = 3605;
constexpr ULONG kStrHelpTitle = 3607;
constexpr ULONG kStrTitle = 3613;
constexpr ULONG kStrSections = 3615;
constexpr ULONG kStrFirstCount = 3616;
constexpr ULONG kStrFirstTitle = 3630;
constexpr ULONG kSectionStride = 21;
constexpr ULONG kSectionsWithItems = 6;
constexpr ULONG kMaxItems = 20;
constexpr LONG kTextBuffer = 256;  // titles and items of up to 255 characters
constexpr LONG kTitleBuffer = 180; // the container's title, up to 179

constexpr uint32_t kMsgNoPrinter = 8912;
constexpr ULONG kPanelDialog = 10103;
constexpr ULONG kPanelContainer = 30000;
constexpr USHORT kVkF2 = VK_F1 + 1;
constexpr ULONG kSysMenuItemGone = 0x802A;
constexpr ULONG kFill = WM_USER + 1;

constexpr const char *kPrinterSetting = "KQZ_PRINTER";
constexpr LONG kLineHeight = 18; // pels of a printed line
constexpr LONG kMargin = 48;

struct Section {
    std::string title;
    std::vector<std::string> items;
};

struct State {
    const step::StepFrame *frame = nullptr;
    std::vector<Section> sections;
    std::string title; // the container's
    HWND help = 0;
};

std::vector<Section> LoadChecklist(const step::StepFrame &frame)
{
    std::vector<Section> out;
    long sections = std::strtol(step::LoadResourceString(frame, kStrSections).c_str(), nullptr, 10);
    for (long s = 0; s < sections && s < 1000; ++s) {
        Section sec;
        ULONG base = kStrFirstTitle + kSectionStride * static_cast<ULONG>(s);
        sec.title = step::LoadResourceString(frame, base, kTextBuffer);
        long items = 0;
        if (static_cast<ULONG>(s) < kSectionsWithItems)
            items = std::strtol(step::LoadResourceString(frame, kStrFirstCount + static_cast<ULONG>(s)).c_str(),
                                nullptr, 10);
        for (long i = 0; i < items && i < static_cast<long>(kMaxItems); ++i)
            sec.items.push_back(step::LoadResourceString(frame, base + 1 + static_cast<ULONG>(i), kTextBuffer));
        out.push_back(std::move(sec));
    }
    return out;
}

// The printed lines: an empty one for each line end beyond the first.
std::vector<std::string> PrintedLines(const std::vector<Section> &sections)
{
    std::vector<std::string> lines;
    for (const Section &s : sections) {
        lines.push_back(s.title);
        lines.emplace_back();
        for (const auto &i : s.items)
            lines.push_back(i);
        if (!s.items.empty())
            lines.emplace_back();
    }
    return lines;
}

bool Print(HAB hab, const std::vector<Section> &sections)
{
    const char *address = std::getenv(kPrinterSetting);
    DEVOPENSTRUC dop{};
    dop.pszLogAddress = address ? address : "";
    dop.pszDriverName = "PRN";
    HDC hdc = DevOpenDC(hab, OD_QUEUED, "*", 2, &dop, 0);
    if (!hdc)
        return false;
    SIZEL size{0, 0};
    LONG caps[1] = {0};
    HPS hps = GpiCreatePS(hab, hdc, &size, PU_PELS | GPIA_ASSOC);
    if (!hps || !DevQueryCaps(hdc, CAPS_HEIGHT, 1, caps) ||
        DevEscape(hdc, DEVESC_STARTDOC, 0, nullptr, nullptr, nullptr) != DEV_OK) {
        if (hps)
            GpiDestroyPS(hps);
        DevCloseDC(hdc);
        return false;
    }
    LONG y = caps[0] - kMargin;
    for (const auto &line : PrintedLines(sections)) {
        if (y < kMargin) {
            DevEscape(hdc, DEVESC_NEWFRAME, 0, nullptr, nullptr, nullptr);
            y = caps[0] - kMargin;
        }
        if (!line.empty()) {
            POINTL at{kMargin, y};
            GpiCharStringAt(hps, &at, static_cast<LONG>(line.size()), line.c_str());
        }
        y -= kLineHeight;
    }
    bool ok = DevEscape(hdc, DEVESC_ENDDOC, 0, nullptr, nullptr, nullptr) == DEV_OK;
    GpiDestroyPS(hps);
    DevCloseDC(hdc);
    return ok;
}

void Fill(HWND hwnd, State &st)
{
    HWND cnr = WinWindowFromID(hwnd, kIdContainer);
    st.title = step::LoadResourceString(*st.frame, kStrTitle, kTitleBuffer);
    CNRINFO ci{};
    ci.cb = sizeof ci;
    ci.pszCnrTitle = st.title.data();
    ci.flWindowAttr = CV_TREE | CV_TEXT | CA_CONTAINERTITLE | CA_TITLESEPARATOR | CA_TREELINE;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_CNRTITLE | CMA_FLWINDOWATTR));
    auto insert = [&](const std::string &text, PRECORDCORE parent) {
        auto *rec =
            static_cast<PRECORDCORE>(PVOIDFROMMP(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(0), MPFROMLONG(1))));
        if (!rec)
            return rec;
        // The texts live as long as the dialog's state, which outlives the container.
        rec->pszText = rec->pszName = rec->pszTree = const_cast<char *>(text.c_str());
        rec->flRecordAttr = parent ? 0 : CRA_COLLAPSED;
        RECORDINSERT ri{};
        ri.cb = sizeof ri;
        ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
        ri.pRecordParent = parent;
        ri.fInvalidateRecord = TRUE;
        ri.zOrder = CMZ_TOP;
        ri.cRecordsInsert = 1;
        WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(rec), MPFROMP(&ri));
        return rec;
    };
    for (const Section &s : st.sections) {
        PRECORDCORE root = insert(s.title, nullptr);
        for (const auto &i : s.items)
            insert(i, root);
    }
}

MRESULT KQZCKLMsgProcImpl(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<State *>(WinQueryWindowPtr(hwnd, QWL_USER));
    if (MRESULT answer = nullptr;
        st && step::StepHelpMessage(*st->frame, hwnd, st->help, msg, mp1, kStrHelpCaption, &answer))
        return answer;
    switch (msg) {
    case WM_INITDLG: {
        st = static_cast<State *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, st);
        // A fixed window: it is neither sized nor minimised nor maximised.
        if (HWND sys = WinWindowFromID(hwnd, FID_SYSMENU))
            for (ULONG item :
                 {ULONG(SC_SIZE), ULONG(SC_RESTORE), ULONG(SC_MINIMIZE), ULONG(SC_MAXIMIZE), kSysMenuItemGone})
                WinSendMsg(sys, MM_DELETEITEM, MPFROM2SHORT(item, TRUE), MPVOID);
        WinPostMsg(hwnd, kFill, MPVOID, MPVOID);
        break;
    }
    case kFill: {
        // The dialog keeps the icon's picture: the pointer is not needed afterwards.
        if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, st->frame->resources, kIconChecklist)) {
            WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(icon), MPVOID);
            WinDestroyPointer(icon);
        }
        st->help = step::CreateStepHelp(*st->frame, hwnd, kHelpTable, kStrHelpTitle);
        if (st->help)
            WinAssociateHelpInstance(st->help, hwnd);
        Fill(hwnd, *st);
        return nullptr;
    }
    case WM_CHAR: {
        USHORT flags = SHORT1FROMMP(mp1);
        USHORT vk = SHORT2FROMMP(mp2);
        if ((flags & KC_VIRTUALKEY) && !(flags & KC_KEYUP)) {
            if (vk == kVkF2 || (vk == VK_F1 && WinQueryFocus(HWND_DESKTOP) == WinWindowFromID(hwnd, kIdContainer))) {
                step::ShowStepHelp(st->help, kPanelDialog);
                return MRFROMLONG(TRUE);
            }
        }
        break;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kIdContainer && SHORT2FROMMP(mp1) == CN_HELP) {
            step::ShowStepHelp(st->help, kPanelContainer);
            return nullptr;
        }
        break;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kIdPrint:
            if (!Print(WinQueryAnchorBlock(hwnd), st->sections))
                step::ShowMessage(*st->frame, hwnd, kMsgNoPrinter, kStrTitle, MB_OK | MB_ERROR | MB_HELP);
            return nullptr;
        case kIdHelp: step::ShowStepHelp(st->help, kPanelDialog); return nullptr;
        case kIdClose:
        case DID_CANCEL:
            step::EndStepHelp(hwnd, st->help);
            WinDismissDlg(hwnd, DID_OK);
            return nullptr;
        default: return nullptr;
        }
    case WM_CLOSE:
        step::EndStepHelp(hwnd, st->help);
        WinDismissDlg(hwnd, DID_OK);
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

KQZ_BEGIN_C
KQZAPI MRESULT KQZCKLMsgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return KQZCKLMsgProcImpl(hwnd, msg, mp1, mp2);
}
KQZ_END_C

int main()
{
    step::StartOptions options;
    options.alwaysWindows = true;
    step::StepFrame frame;
    if (uint32_t rc = step::StartStep(options, frame))
        // Resources that are there and windows that are not: nothing to show.
        return frame.resources ? kExitOk : static_cast<int>(rc);
    State st;
    st.frame = &frame;
    st.sections = LoadChecklist(frame);
    WinDlgBox(HWND_DESKTOP, frame.owner, KQZCKLMsgProc, frame.resources, kDlgChecklist, &st);
    return kExitOk;
}
