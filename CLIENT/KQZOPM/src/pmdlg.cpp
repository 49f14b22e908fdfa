// The print dialog: the profiles of the image services, the options a user's
// privileges allow, the page range, and the hand-over of all of it to the
// request record. It runs modally on the request's manager thread.
//
// Every option control writes its state into the record when it is clicked,
// so the dialog restores saved settings by clicking the controls: each
// handler then updates the record and its dependent controls as a person's
// click would. The settings are written back only on Print.
#include "pmprivate.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzfmsettings.h"

#include "kqz/dos_proc.h"
#include "kqz/sim_prt.h"
#include "kqz/win.h"

#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace kqz::pm {

namespace {

// Three digits, so a page field holds at most 999 and its text fits PageField's 8-byte buffer with
// room to spare.
constexpr LONG kPageFieldChars = 3;
constexpr LONG kProfileBuffer = 300;
constexpr ULONG kStyleError = MB_OK | MB_ERROR | MB_HELP;
// Layout of the list that queryProfiles answers: entry i starts at i * 272 and its name lies 4
// bytes in. The name of entry 2 is therefore at 2 * 272 + 4 = 548 and can run for at most 268
// bytes.
constexpr size_t kProfileEntrySize = 272, kProfileNameOffset = 4;
constexpr USHORT kRcNothingStored = 5421;
// The notification of a double click on a button.
constexpr USHORT kDoubleClicked = 2;

// Flags of the stored selections record, by position.
enum SelectionFlag : size_t {
    // The order is part of the stored form: ProcessPrintCmd fills the flags by position in this
    // same order, so moving a name here without moving its value there would restore one option as
    // another. kSelValid is written as 1; a record holding 0 there is passed over for the
    // defaults.
    kSelValid,
    kSelImages,
    kSelIndex,
    kSelNotes,
    kSelHistory,
    kSelHistory1,
    kSelHistory2,
    kSelFolderToc,
    kSelContents,
    kSelAnnotations,
    kSelKindA,
    kSelKindB,
    kSelAnnot1,
    kSelAnnot2,
};

// The record hangs on the dialog's window pointer from ProcessInitdlgMsg until WM_DESTROY. Outside
// that time the answer is null and PrintDlgProc leaves the message to the default procedure.
PMDATA *Rec(HWND dlg)
{
    return static_cast<PMDATA *>(WinQueryWindowPtr(dlg, 0));
}

bool Checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void SetCheck(HWND dlg, ULONG id, bool on)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(on ? 1 : 0), MPVOID);
}

bool Enabled(HWND dlg, ULONG id)
{
    return WinIsWindowEnabled(WinWindowFromID(dlg, id)) != FALSE;
}

void Enable(HWND dlg, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(dlg, id), on ? TRUE : FALSE);
}

void EnableAll(HWND dlg, std::initializer_list<ULONG> ids, bool on)
{
    for (const ULONG id : ids)
        Enable(dlg, id, on);
}

// A list's answer: an index, or one of the negative LIT_ codes in its low 16 bits.
LONG ListIndex(MRESULT r)
{
    // The cast to SHORT brings the sign back: 0xFFFF becomes -1, where a plain widening would give
    // 65535 and slip past the callers' tests for a negative answer.
    return static_cast<SHORT>(SHORT1FROMMR(r));
}

bool CurrentPageAvailable(const PMDATA *pm)
{
    // All four must hold: a print out of a viewer, a document in it, the module's copy of that
    // document and the shown page inside the copy.
    return pm->sRequestKind == PM_KIND_OPEN_ITEM && pm->sDocCount >= 1 && pm->hWorkingSet && pm->hCurrentPage;
}

// Asks for the privileges anew on each call. When they cannot be read, nothing counts as granted.
bool Granted(USHORT code)
{
    char priv[FM_PRIVSTRING_BYTES] = {};
    return P().privileges(priv) && P().granted(priv, code);
}

bool NoNotesCodePage()
{
    return G().codePage == kCodePageNoNotes;
}

void ClearPageField(HWND dlg, ULONG id)
{
    WinSetDlgItemText(dlg, id, "");
}

// ---- Enabling rules ---------------------------------------------------------

// Turned on, the sub-controls follow an enabled and checked parent; turned off they are disabled.
void EnableDisableSubChoices(HWND dlg, ULONG parent, ULONG sub1, ULONG sub2, bool on)
{
    if (!on) {
        EnableAll(dlg, {sub1, sub2}, false);
        return;
    }
    // With a disabled or unchecked parent the sub-controls stay as they were; this branch does not
    // disable them. A caller that needs them off passes on as false.
    if (Enabled(dlg, parent) && Checked(dlg, parent))
        EnableAll(dlg, {sub1, sub2}, true);
}

// Works from the outside in: the annotation box, then the two kinds under it, then the two choices
// under kind B. Each step asks whether its parent is enabled, which the step before has just
// settled, so the order matters.
void SetAnnotationState(HWND dlg, bool on)
{
    // Annotations belong to the document's own pages: without those there are none to draw.
    if (NoNotesCodePage() || !Checked(dlg, PM_ID_IMAGES) || !Enabled(dlg, PM_ID_IMAGES))
        on = false;
    Enable(dlg, PM_ID_ANNOTATIONS, on);
    EnableDisableSubChoices(dlg, PM_ID_ANNOTATIONS, PM_ID_ANNOT_KIND_A, PM_ID_ANNOT_KIND_B, on);
    EnableDisableSubChoices(dlg, PM_ID_ANNOT_KIND_B, PM_ID_ANNOT_CHOICE_1, PM_ID_ANNOT_CHOICE_2, on);
}

void EnablePageControls(HWND dlg, const PMDATA *pm, bool on)
{
    EnableAll(
        dlg, {PM_ID_PAGE_ALL, PM_ID_PAGE_RANGE, PM_ID_FIRST_LABEL, PM_ID_FIRST_PAGE, PM_ID_LAST_LABEL, PM_ID_LAST_PAGE},
        on);
    // The current page needs more than the others: it stays disabled unless a viewed page exists,
    // even when the rest of the group is enabled.
    Enable(dlg, PM_ID_PAGE_CURRENT, on && CurrentPageAvailable(pm));
}

// The privilege outranks the caller's wish. Turned on with the image box unchecked, only the box
// itself is enabled and the page controls are left alone; turned off, box and page controls go
// together.
void SetImagePageRangeState(HWND dlg, const PMDATA *pm, bool on)
{
    if (on && !Granted(kPrivImages))
        on = false;
    if (on) {
        Enable(dlg, PM_ID_IMAGES, true);
        if (Checked(dlg, PM_ID_IMAGES))
            EnablePageControls(dlg, pm, true);
    } else {
        Enable(dlg, PM_ID_IMAGES, false);
        EnablePageControls(dlg, pm, false);
    }
}

void SetPrintButtonState(HWND dlg, const PMDATA *pm)
{
    // A choice the person cannot change (a privilege or the code page took it away) prints nothing.
    const auto chosen = [&](ULONG flag, ULONG id) { return flag && Enabled(dlg, id); };
    // A flag can be set while its box is disabled, because restoring the settings runs the
    // handlers of disabled boxes too. With fNotes at 1 and the notes box disabled, notes do not
    // count. Folder contents and annotations are left out of the test: chosen alone they do not
    // enable Print.
    const bool any = chosen(pm->fImages, PM_ID_IMAGES) || chosen(pm->fIndexData, PM_ID_INDEX_DATA) ||
                     chosen(pm->fNotes, PM_ID_NOTES) || chosen(pm->fHistory, PM_ID_HISTORY) ||
                     chosen(pm->fFolderTOC, PM_ID_FOLDER_TOC);
    Enable(dlg, PM_ID_PRINT, any);
}

// Reads the privileges once and sets the enabled state of the boxes from them and from what was
// requested. It must run before the saved settings are restored, because the click handlers decide
// by whether a control is enabled.
void SetRestrictions(HWND dlg, PMDATA *pm)
{
    char priv[FM_PRIVSTRING_BYTES] = {};
    const bool have = P().privileges(priv);
    const auto granted = [&](USHORT code) { return have && P().granted(priv, code); };
    if (granted(kPrivImages)) {
        SetImagePageRangeState(dlg, pm, true);
        // SetImagePageRangeState leaves the page controls untouched while the image box is
        // unchecked, so the current-page button is settled here for both cases.
        Enable(dlg, PM_ID_PAGE_CURRENT, Checked(dlg, PM_ID_IMAGES) && CurrentPageAvailable(pm));
    } else {
        SetImagePageRangeState(dlg, pm, false);
        SetAnnotationState(dlg, false);
    }
    // The table of contents needs the privilege and a requested folder, the contents box only the
    // folder. For a request of two documents sFolderCount is 0 and both boxes are disabled.
    Enable(dlg, PM_ID_FOLDER_TOC, granted(kPrivFolderToc) && pm->sFolderCount >= 1);
    Enable(dlg, PM_ID_FOLDER_CONTENTS, pm->sFolderCount >= 1);
    Enable(dlg, PM_ID_INDEX_DATA, granted(kPrivIndexData));
    Enable(dlg, PM_ID_NOTES, granted(kPrivNotes));
    // Comes after the privileges so that it overrides them: in this code page notes and
    // annotations stay off even for a user who may print them.
    if (NoNotesCodePage()) {
        Enable(dlg, PM_ID_NOTES, false);
        SetAnnotationState(dlg, false);
    }
    EnableAll(dlg, {PM_ID_HISTORY, PM_ID_HISTORY_1, PM_ID_HISTORY_2}, granted(kPrivHistory));
}

// ---- Clicks -------------------------------------------------------------------

void CheckRadio(HWND dlg, std::initializer_list<ULONG> group, ULONG id)
{
    // Checks one button and clears the rest of the group, without running a handler. A caller must
    // bring the record up to date itself, through OnControl or by writing the choice.
    for (const ULONG other : group)
        SetCheck(dlg, other, other == id);
}

// Expects the control to have its new state already: it reads the state, copies it into the
// record, adjusts the dependent controls and at last the Print button. WM_CONTROL and Click both
// end here, so it must not toggle the control itself. An id without a case returns before the
// button is worked out again.
void OnControl(HWND dlg, PMDATA *pm, ULONG id)
{
    const bool on = Checked(dlg, id);
    switch (id) {
    case PM_ID_IMAGES:
        pm->fImages = on;
        // Restoring settings clicks the box also while it is disabled: the pages stay disabled then.
        if (on && Enabled(dlg, PM_ID_IMAGES)) {
            EnablePageControls(dlg, pm, true);
        } else {
            Enable(dlg, PM_ID_PAGE_CURRENT, false);
            EnablePageControls(dlg, pm, false);
        }
        SetAnnotationState(dlg, on);
        break;
    case PM_ID_PAGE_CURRENT:
    case PM_ID_PAGE_ALL:
        // With one page or all pages the typed numbers have no use and are cleared. The range
        // button keeps them, which SetupWinFromSettings relies on when it fills the fields before
        // clicking it.
        pm->sPageChoice = id == PM_ID_PAGE_CURRENT ? PM_PAGES_CURRENT : PM_PAGES_ALL;
        ClearPageField(dlg, PM_ID_FIRST_PAGE);
        ClearPageField(dlg, PM_ID_LAST_PAGE);
        break;
    case PM_ID_PAGE_RANGE:
        pm->sPageChoice = PM_PAGES_RANGE;
        // Posted and not done at once, so that the focus moves to the first-page field only after
        // the click itself has been dealt with.
        WinPostMsg(dlg, WM_PM_SELECTFROM, MPVOID, MPVOID);
        break;
    case PM_ID_INDEX_DATA: pm->fIndexData = on; break;
    case PM_ID_NOTES: pm->fNotes = on; break;
    case PM_ID_FOLDER_TOC: pm->fFolderTOC = on; break;
    case PM_ID_HISTORY:
        pm->fHistory = on;
        EnableDisableSubChoices(dlg, PM_ID_HISTORY, PM_ID_HISTORY_1, PM_ID_HISTORY_2, on);
        break;
    case PM_ID_FOLDER_CONTENTS:
        pm->fFolderContents = on;
        // A request of folders alone prints document pages only from the folders' contents.
        if (pm->sDocCount == 0) {
            SetImagePageRangeState(dlg, pm, on);
            SetAnnotationState(dlg, on);
        }
        break;
    case PM_ID_ANNOTATIONS:
        pm->fAnnotations = on;
        EnableDisableSubChoices(dlg, PM_ID_ANNOTATIONS, PM_ID_ANNOT_KIND_A, PM_ID_ANNOT_KIND_B, on);
        // Unchecking annotations also disables the choices two levels down. Checking it brings
        // them back only when kind B is checked as well.
        EnableDisableSubChoices(dlg, PM_ID_ANNOT_KIND_B, PM_ID_ANNOT_CHOICE_1, PM_ID_ANNOT_CHOICE_2,
                                on && Checked(dlg, PM_ID_ANNOT_KIND_B));
        break;
    case PM_ID_ANNOT_KIND_A: pm->fAnnotKindA = on; break;
    case PM_ID_ANNOT_KIND_B:
        pm->fAnnotKindB = on;
        EnableDisableSubChoices(dlg, PM_ID_ANNOT_KIND_B, PM_ID_ANNOT_CHOICE_1, PM_ID_ANNOT_CHOICE_2, on);
        break;
    case PM_ID_HISTORY_1:
    case PM_ID_HISTORY_2: pm->sHistoryChoice = id == PM_ID_HISTORY_1 ? 1 : 2; break;
    case PM_ID_ANNOT_CHOICE_1:
    case PM_ID_ANNOT_CHOICE_2: pm->sAnnotChoice = id == PM_ID_ANNOT_CHOICE_1 ? 1 : 2; break;
    default: return;
    }
    SetPrintButtonState(dlg, pm);
}

// A click as a person's: the control's state changes and its handler runs.
void Click(HWND dlg, PMDATA *pm, ULONG id)
{
    // A radio button is set and the rest of its group cleared, however often it is clicked; a
    // check box flips. The handler is then called directly, so the record is up to date when Click
    // returns.
    switch (id) {
    case PM_ID_PAGE_CURRENT:
    case PM_ID_PAGE_ALL:
    case PM_ID_PAGE_RANGE: CheckRadio(dlg, {PM_ID_PAGE_CURRENT, PM_ID_PAGE_ALL, PM_ID_PAGE_RANGE}, id); break;
    case PM_ID_HISTORY_1:
    case PM_ID_HISTORY_2: CheckRadio(dlg, {PM_ID_HISTORY_1, PM_ID_HISTORY_2}, id); break;
    case PM_ID_ANNOT_CHOICE_1:
    case PM_ID_ANNOT_CHOICE_2: CheckRadio(dlg, {PM_ID_ANNOT_CHOICE_1, PM_ID_ANNOT_CHOICE_2}, id); break;
    default: SetCheck(dlg, id, !Checked(dlg, id));
    }
    OnControl(dlg, pm, id);
}

// Once when the state differs, twice when it equals: the handler runs either way.
void ClickTo(HWND dlg, PMDATA *pm, ULONG id, bool want)
{
    // For a checked box that shall stay checked, the first click clears it and the second sets it
    // again. The box ends as it was, but the record's flag and the dependent controls have been
    // brought into line with it.
    Click(dlg, pm, id);
    if (Checked(dlg, id) != want)
        Click(dlg, pm, id);
}

void ClickIfDiffers(HWND dlg, PMDATA *pm, ULONG id, bool want)
{
    // Used for the boxes whose handler does no more than copy the state into the record, with no
    // dependent controls to adjust. When the state already matches, no handler runs.
    if (Checked(dlg, id) != want)
        Click(dlg, pm, id);
}

void ClickRadioUnlessChecked(HWND dlg, PMDATA *pm, ULONG id)
{
    if (!Checked(dlg, id))
        Click(dlg, pm, id);
}

// ---- Saved settings ---------------------------------------------------------

aucf::PrintDialogData Defaults(const PMDATA *pm)
{
    aucf::PrintDialogData d;
    // Every flag on, kSelValid included, then the second of each pair off: history choice 1 and
    // annotation choice 1 are the ones picked.
    d.flags.fill(1);
    d.flags[kSelHistory2] = 0;
    d.flags[kSelAnnot2] = 0;
    // A print out of a viewer starts with the page being viewed, all others with all pages.
    d.imageType = pm->sRequestKind == PM_KIND_OPEN_ITEM && pm->sDocCount >= 1 ? PM_PAGES_CURRENT : PM_PAGES_ALL;
    return d;
}

aucf::PrintDialogData SavedSelections(const PMDATA *pm)
{
    std::array<uint8_t, aucf::kPrintDialogLen> bytes{};
    ULONG got = 0;
    std::optional<aucf::PrintDialogData> saved;
    if (P().cfgGet(pm->hSession, AUCF_PRINT_DEFAULTS, nullptr, bytes.data(), static_cast<LONG>(bytes.size()), &got) ==
            0 &&
        got == bytes.size())
        saved = aucf::DecodePrintDialogData(std::span<const uint8_t>(bytes));
    // The defaults stand in when the value cannot be read, has another length than expected, does
    // not decode, or carries 0 in kSelValid.
    aucf::PrintDialogData d = saved && saved->flags[kSelValid] ? *saved : Defaults(pm);
    // Done after the choice between saved and default values, so that it holds for both; the
    // defaults have these flags on.
    if (NoNotesCodePage())
        d.flags[kSelNotes] = d.flags[kSelAnnotations] = d.flags[kSelKindA] = d.flags[kSelKindB] = 0;
    return d;
}

void PlaceDialog(HWND dlg, const PMDATA *pm)
{
    std::array<uint8_t, aucf::kWindowPlacementLen> bytes{};
    ULONG got = 0;
    const USHORT key = PM_WINKEY_DIALOG;
    std::optional<aucf::WindowPlacement> saved;
    if (P().cfgGet(pm->hSession, AUCF_WINDOW_PLACEMENT, &key, bytes.data(), static_cast<LONG>(bytes.size()), &got) ==
            0 &&
        got == bytes.size())
        saved = aucf::DecodeWindowPlacement(std::span<const uint8_t>(bytes));
    // A width or height of 0 marks a placement that is not usable. Only the position is taken
    // over: without SWP_SIZE the window system ignores the two zeros passed as the size.
    if (saved && saved->cx != 0 && saved->cy != 0) {
        WinSetWindowPos(dlg, 0, saved->x, saved->y, 0, 0, SWP_MOVE | SWP_SHOW);
        return;
    }
    SWP swp{};
    WinQueryWindowPos(dlg, &swp);
    const LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // Centres the dialog: one of 400 by 300 on a screen of 1024 by 768 goes to (1024 - 400) / 2 =
    // 312 and (768 - 300) / 2 = 234.
    WinSetWindowPos(dlg, 0, (cx - swp.cx) / 2, (cy - swp.cy) / 2, 0, 0, SWP_MOVE | SWP_SHOW);
}

// Clicks the inner controls before the outer ones: the annotation choice, kind B, the annotation
// box, then the image box. Each outer handler looks at the check marks below it to decide what to
// enable, so these must be right by then. ClickTo serves the boxes with dependents, whose handler
// has to run even when the mark is already right.
void SetupWinFromSettings(HWND dlg, PMDATA *pm, const aucf::PrintDialogData &d)
{
    const auto on = [&](SelectionFlag f) { return d.flags[f] != 0; };
    ClickRadioUnlessChecked(dlg, pm, on(kSelAnnot2) ? PM_ID_ANNOT_CHOICE_2 : PM_ID_ANNOT_CHOICE_1);
    ClickTo(dlg, pm, PM_ID_ANNOT_KIND_B, on(kSelKindB));
    ClickIfDiffers(dlg, pm, PM_ID_ANNOT_KIND_A, on(kSelKindA));
    ClickTo(dlg, pm, PM_ID_ANNOTATIONS, on(kSelAnnotations));
    ClearPageField(dlg, PM_ID_FIRST_PAGE);
    ClearPageField(dlg, PM_ID_LAST_PAGE);
    SHORT choice = static_cast<SHORT>(d.imageType);
    // A stored number outside 1 to 3, such as 0 or 7, is taken as all pages.
    if (choice < PM_PAGES_CURRENT || choice > PM_PAGES_RANGE)
        choice = PM_PAGES_ALL;
    // The fields are filled before the radio button is clicked, since the handler of the range
    // button leaves them alone. A stored 0 means no page was given, and its field stays blank.
    if (on(kSelImages) && choice == PM_PAGES_RANGE) {
        if (d.fromPage > 0)
            WinSetDlgItemText(dlg, PM_ID_FIRST_PAGE, std::to_string(d.fromPage).c_str());
        if (d.toPage > 0)
            WinSetDlgItemText(dlg, PM_ID_LAST_PAGE, std::to_string(d.toPage).c_str());
    }
    // The selections may have been saved from a viewer's print. Without a viewed page now, the
    // current-page button is disabled and must not end up as the choice.
    if (choice == PM_PAGES_CURRENT && !CurrentPageAvailable(pm))
        choice = PM_PAGES_ALL;
    const ULONG radio = choice == PM_PAGES_CURRENT ? PM_ID_PAGE_CURRENT
                        : choice == PM_PAGES_RANGE ? PM_ID_PAGE_RANGE
                                                   : PM_ID_PAGE_ALL;
    Click(dlg, pm, radio);
    ClickTo(dlg, pm, PM_ID_IMAGES, on(kSelImages));
    ClickTo(dlg, pm, PM_ID_FOLDER_CONTENTS, on(kSelContents));
    ClickIfDiffers(dlg, pm, PM_ID_INDEX_DATA, on(kSelIndex));
    ClickIfDiffers(dlg, pm, PM_ID_NOTES, on(kSelNotes));
    ClickRadioUnlessChecked(dlg, pm, on(kSelHistory2) ? PM_ID_HISTORY_2 : PM_ID_HISTORY_1);
    ClickTo(dlg, pm, PM_ID_HISTORY, on(kSelHistory));
    ClickIfDiffers(dlg, pm, PM_ID_FOLDER_TOC, on(kSelFolderToc));
    // For folders alone the contents box has the last word over the page and annotation controls,
    // whatever the clicks above enabled.
    if (pm->sDocCount == 0) {
        const bool contents = Checked(dlg, PM_ID_FOLDER_CONTENTS);
        SetImagePageRangeState(dlg, pm, contents);
        SetAnnotationState(dlg, contents);
    }
}

// The last profile used: 0 with the name (or none), or the store's code.
USHORT GetLastUsedProfile(const PMDATA *pm, std::optional<std::string> *name)
{
    char buf[kProfileBuffer] = {};
    ULONG got = 0;
    const USHORT r = P().cfgGet(pm->hSession, AUCF_DEFAULT_POP, nullptr, buf, sizeof buf - 1, &got);
    // Nothing stored is an ordinary case and no failure: the name stays unset and SelectProfile
    // takes the first entry.
    if (r == kRcNothingStored)
        return 0;
    if (r != 0) {
        Log(__LINE__, kMsgConfig, r, "AuCnfGetVal");
        return r;
    }
    *name = std::string(buf, std::min<size_t>(got, sizeof buf - 1));
    return 0;
}

void SelectProfile(HWND dlg, const std::optional<std::string> &name)
{
    // The first entry of the sorted list is the fallback, both when no name was stored and when
    // the stored one is not found in the list.
    LONG index = 0;
    if (name) {
        const LONG found = ListIndex(WinSendDlgItemMsg(
            dlg, PM_ID_PROFILES, LM_SEARCHSTRING, MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(name->c_str())));
        if (found < 0)
            Log(__LINE__, PM_RC_WINDOW, static_cast<ULONG>(found), "LM_SEARCHSTRING");
        else
            index = found;
    }
    WinSendDlgItemMsg(dlg, PM_ID_PROFILES, LM_SELECTITEM, MPFROMLONG(index), MPFROMLONG(TRUE));
}

// When the last profile cannot be read, this returns before a profile is selected.
// ProcessInitPart2Msg then closes the dialog, while ProcessClearCmd logs the code and leaves it
// open.
USHORT GetUserPreferences(HWND dlg, PMDATA *pm)
{
    PlaceDialog(dlg, pm);
    SetupWinFromSettings(dlg, pm, SavedSelections(pm));
    std::optional<std::string> name;
    if (const USHORT r = GetLastUsedProfile(pm, &name); r != 0)
        return r;
    SelectProfile(dlg, name);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, PM_ID_PRINT));
    return 0;
}

// ---- The profile list -----------------------------------------------------------

ULONG FillUpProfileList(HWND dlg)
{
    ULONG count = 0;
    void *list = nullptr;
    if (const ULONG r = P().queryProfiles(&count, &list); r != 0) {
        Log(__LINE__, kMsgCallFailed, r, "SimPrtQueryPOP");
        P().freeMem(list);
        return r;
    }
    // The person is told by a message box, and the code returned makes ProcessInitPart2Msg dismiss
    // the dialog, as there is no profile to choose.
    if (count == 0) {
        P().freeMem(list);
        MsgDisplayError(dlg, kStrNoProfilesCaption, nullptr, PM_RC_NO_PROFILES, kStyleError, PM_RC_NO_PROFILES,
                        static_cast<const char *>(nullptr));
        return PM_RC_NO_PROFILES;
    }
    const auto *bytes = static_cast<const char *>(list);
    for (ULONG i = 0; i < count; ++i) {
        const char *entry = bytes + size_t{i} * kProfileEntrySize + kProfileNameOffset;
        // The name field is zero-terminated; a damaged entry is cut at its field's end.
        const std::string name(entry, strnlen(entry, kProfileEntrySize - kProfileNameOffset));
        // The box sorts the names, so an entry's index there is not its index in the answered
        // list; later lookups go by name for that reason. A name that cannot be inserted is logged
        // and the remaining ones still follow.
        const LONG r = ListIndex(WinSendDlgItemMsg(dlg, PM_ID_PROFILES, LM_INSERTITEM, MPFROMLONG(LIT_SORTASCENDING),
                                                   MPFROMP(name.c_str())));
        if (r == LIT_ERROR || r == LIT_MEMERROR)
            Log(__LINE__, PM_RC_WINDOW, static_cast<ULONG>(r), "LM_INSERTITEM");
    }
    P().freeMem(list);
    return 0;
}

// The profile box's text into the record: 0, 18 (empty) or 19 (no such entry); the name is kept otherwise.
ULONG GetPrinterPOPSelection(HWND dlg, PMDATA *pm)
{
    char text[PM_PROFILE_NAME_SIZE] = {};
    WinQueryDlgItemText(dlg, PM_ID_PROFILES, sizeof text, text);
    if (!text[0])
        return PM_RC_PROFILE_EMPTY;
    // The box's text has to match a listed entry, upper and lower case included, before it may
    // replace the name in the record.
    const LONG found = ListIndex(WinSendDlgItemMsg(dlg, PM_ID_PROFILES, LM_SEARCHSTRING,
                                                   MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(text)));
    if (found < 0)
        return PM_RC_PROFILE_UNKNOWN;
    // Copies the whole buffer, which has the size of the record's field, so the name arrives with
    // its terminating zero and nothing of a longer earlier name remains.
    std::memcpy(pm->szProfileName, text, sizeof text);
    return 0;
}

// ---- Page fields ------------------------------------------------------------------

std::map<HWND, PFNWP> &FieldProcs()
{
    static std::map<HWND, PFNWP> procs; // manager threads only touch their own dialog's fields
    return procs;
}
// One lock guards both maps. Each print request has its own manager thread, so the dialogs of
// several requests can be up at once and change the maps at the same time.
std::mutex &FieldProcsMutex()
{
    static std::mutex m;
    return m;
}
// The window-list entries of the shown dialogs, under the same lock.
std::map<HWND, HSWITCH> &Switches()
{
    static std::map<HWND, HSWITCH> entries;
    return entries;
}

void RemoveSwitchEntry(HWND dlg)
{
    HSWITCH sw = 0;
    {
        // The entry leaves the map under the lock, but the window system is called only after the
        // lock is released. A dialog whose entry could not be added is not found here, and nothing
        // is removed for it.
        std::lock_guard lock(FieldProcsMutex());
        if (const auto it = Switches().find(dlg); it != Switches().end()) {
            sw = it->second;
            Switches().erase(it);
        }
    }
    if (sw)
        WinRemoveSwitchEntry(sw);
}

// Filters the keys of both page fields and passes the rest to the field's own procedure. That
// procedure is looked up under the lock but called without it: it may send messages that come back
// here, and a std::mutex must not be locked twice by one thread.
MRESULT NumericFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP old = nullptr;
    {
        std::lock_guard lock(FieldProcsMutex());
        const auto it = FieldProcs().find(hwnd);
        if (it != FieldProcs().end()) {
            old = it->second;
            // The old procedure is already copied, so WM_DESTROY still reaches it. Without the
            // erase, an entry would outlive its window and could be found again under a reused
            // handle.
            if (msg == WM_DESTROY)
                FieldProcs().erase(it);
        }
    }
    if (msg == WM_CHAR) {
        const USHORT flags = SHORT1FROMMP(mp1);
        const USHORT ch = SHORT1FROMMP(mp2);
        // The space bar is tested apart because it comes as a virtual key that also carries a
        // character, and the next test would let it through. That test passes key releases,
        // virtual keys such as the arrows, and digits: '7' goes on to the field, while 'x' sets
        // off the alarm and ends here, TRUE marking it as handled.
        const bool blank = (flags & KC_CHAR) && ch == ' ';
        const bool allowed = (flags & (KC_VIRTUALKEY | KC_KEYUP)) || (ch >= '0' && ch <= '9');
        if (blank || !allowed) {
            P().alarm();
            return MRFROMLONG(TRUE);
        }
    }
    return old ? old(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void MakeEntryFieldNumeric(HWND dlg, ULONG id)
{
    const HWND field = WinWindowFromID(dlg, id);
    WinSendMsg(field, EM_SETTEXTLIMIT, MPFROMSHORT(kPageFieldChars), MPVOID);
    std::lock_guard lock(FieldProcsMutex());
    try {
        // The map entry is made before the field is subclassed. If memory runs out at that point,
        // the field keeps its own procedure and is not left with one that has no old procedure to
        // call.
        auto &slot = FieldProcs()[field];
        slot = WinSubclassWindow(field, NumericFieldProc);
    } catch (const std::bad_alloc &) {
        Log(__LINE__, kMsgNoMemory, PM_RC_NO_MEMORY, "MakeEntryFieldNumeric");
    }
}

USHORT PageField(HWND dlg, ULONG id)
{
    char text[8] = {};
    WinQueryDlgItemText(dlg, id, sizeof text, text);
    char *end = nullptr;
    // Text that reads \"12\" gives 12. An empty field, where end equals text, gives 0, and so do
    // \"12x\" and 70000, which is beyond 16 bits; the record takes 0 as no page given.
    const unsigned long v = std::strtoul(text, &end, 10);
    // A field that cannot be read counts as 0.
    return end != text && *end == '\0' && v <= UINT16_MAX ? static_cast<USHORT>(v) : 0;
}

// ---- Commands -----------------------------------------------------------------------

void DestroyHelp(HWND dlg)
{
    DestroyHelpInstance(dlg, 0);
}

// The saved selections keep the person's preferences; the print thread gets no
// option whose control was disabled, so a privilege taken away prints nothing.
void HandOverOnlyWhatIsOffered(HWND dlg, PMDATA *pm)
{
    // Ties each option flag to the control that offers it. A new option needs its pair here, or
    // its flag would reach the print thread even with the control disabled.
    const struct {
        ULONG PMDATA::*flag;
        ULONG id;
    } options[] = {{&PMDATA::fImages, PM_ID_IMAGES},
                   {&PMDATA::fIndexData, PM_ID_INDEX_DATA},
                   {&PMDATA::fNotes, PM_ID_NOTES},
                   {&PMDATA::fHistory, PM_ID_HISTORY},
                   {&PMDATA::fFolderTOC, PM_ID_FOLDER_TOC},
                   {&PMDATA::fFolderContents, PM_ID_FOLDER_CONTENTS},
                   {&PMDATA::fAnnotations, PM_ID_ANNOTATIONS},
                   {&PMDATA::fAnnotKindA, PM_ID_ANNOT_KIND_A},
                   {&PMDATA::fAnnotKindB, PM_ID_ANNOT_KIND_B}};
    for (const auto &o : options)
        if (!Enabled(dlg, o.id))
            pm->*o.flag = 0;
}

// Checks the range first, since that is the one step that sends the person back to the dialog, and
// changes or stores nothing before it has passed. Then profile, window position and selections are
// saved, each failure being logged without stopping the print. DID_OK at the end closes the
// dialog.
void ProcessPrintCmd(HWND dlg, PMDATA *pm)
{
    if (pm->fImages && pm->sPageChoice == PM_PAGES_RANGE) {
        const USHORT first = PageField(dlg, PM_ID_FIRST_PAGE), last = PageField(dlg, PM_ID_LAST_PAGE);
        // Both ends must be given to be compared: 7 to 5 is refused with a message and the dialog
        // stays open, while 7 with an empty last page passes.
        if (first > 0 && last > 0 && last < first) {
            MsgDisplayError(dlg, kStrCaption, nullptr, kMsgRangeBackwards, kStyleError, kMsgRangeBackwards,
                            static_cast<const char *>(nullptr));
            return;
        }
        pm->usFirstPage = first;
        pm->usLastPage = last;
    }
    // The name becomes the default for next time only when the box names a listed profile.
    if (GetPrinterPOPSelection(dlg, pm) == 0) {
        const LONG len = static_cast<LONG>(strnlen(pm->szProfileName, PM_PROFILE_NAME_SIZE - 1));
        if (const USHORT r = P().cfgPut(pm->hSession, AUCF_DEFAULT_POP, nullptr, pm->szProfileName, len); r != 0)
            Log(__LINE__, kMsgConfig, r, "AuCnfPutVal");
    }
    SWP swp{};
    WinQueryWindowPos(dlg, &swp);
    aucf::WindowPlacement place{};
    place.x = swp.x;
    place.y = swp.y;
    place.cx = swp.cx;
    place.cy = swp.cy;
    const auto placeBytes = aucf::Encode(place);
    const USHORT key = PM_WINKEY_DIALOG;
    if (const USHORT r = P().cfgPut(pm->hSession, AUCF_WINDOW_PLACEMENT, &key, placeBytes.data(),
                                    static_cast<LONG>(placeBytes.size()));
        r != 0)
        Log(__LINE__, kMsgConfig, r, "AuCnfPutVal");
    aucf::PrintDialogData d;
    // Filled by position in the order of SelectionFlag, the leading 1 being kSelValid. Each choice
    // of 1 or 2 is spread over two flags: sHistoryChoice 2 is stored as 0 and 1.
    d.flags = {1,
               pm->fImages,
               pm->fIndexData,
               pm->fNotes,
               pm->fHistory,
               pm->sHistoryChoice == 1 ? 1u : 0u,
               pm->sHistoryChoice == 2 ? 1u : 0u,
               pm->fFolderTOC,
               pm->fFolderContents,
               pm->fAnnotations,
               pm->fAnnotKindA,
               pm->fAnnotKindB,
               pm->sAnnotChoice == 1 ? 1u : 0u,
               pm->sAnnotChoice == 2 ? 1u : 0u};
    d.imageType = static_cast<uint16_t>(pm->sPageChoice);
    d.fromPage = pm->usFirstPage;
    d.toPage = pm->usLastPage;
    const auto selBytes = aucf::Encode(d);
    if (const USHORT r =
            P().cfgPut(pm->hSession, AUCF_PRINT_DEFAULTS, nullptr, selBytes.data(), static_cast<LONG>(selBytes.size()));
        r != 0)
        Log(__LINE__, kMsgConfig, r, "AuCnfPutVal");
    // Must follow the save above: run earlier, it would write its zeros over the stored
    // preferences of every disabled option.
    HandOverOnlyWhatIsOffered(dlg, pm);
    WinDismissDlg(dlg, DID_OK);
}

// What the profile thread works on. It runs beside the dialog and can outlast it, so it gets the
// window handle and its own copy of the name and never touches the request record.
struct AdjustJob {
    HWND dlg;
    std::string name;
};

void AdjustPOPThread(void *arg)
{
    // Takes over the job first, so that it is freed on every way out of the thread.
    std::unique_ptr<AdjustJob> job(static_cast<AdjustJob *>(arg));
    char *answered = nullptr;
    if (const ULONG r = P().adjustProfile(job->name.c_str(), &answered); r != 0) {
        // A person's Cancel in the profile dialog is no failure.
        if (r != SIMPRT_RC_CANCELLED)
            Log(__LINE__, kMsgCallFailed, r, "SimPrtAdjustPOP");
        P().freeMem(answered);
        return;
    }
    // Without a name in the answer there is nothing to change in the list.
    if (!answered)
        return;
    // The dialog may be gone by now: the name goes back to the image services then.
    if (!WinPostMsg(job->dlg, WM_PM_POPNAMECHANGE, MPFROMP(answered), MPVOID))
        P().freeMem(answered);
}

void ProcessSetOptions(HWND dlg, PMDATA *pm)
{
    GetPrinterPOPSelection(dlg, pm);
    // The profile dialog runs on a thread of its own, so this one goes on handling its messages in
    // the meantime. Should the thread not start, the unique_ptr frees the job on return.
    auto job = std::make_unique<AdjustJob>(AdjustJob{dlg, pm->szProfileName});
    TID tid = 0;
    if (DosCreateThread(&tid, AdjustPOPThread, job.get(), 0, PM_THREAD_STACK) != NO_ERROR) {
        Log(__LINE__, kMsgCallFailed, PM_RC_NO_THREAD, "DosCreateThread");
        return;
    }
    // The job belongs to the thread now, which may have finished and freed it already. release
    // only gives up the pointer and does not touch the object.
    job.release();
}

void ProcessPopNameChange(HWND dlg, char *name)
{
    const LONG sel =
        ListIndex(WinSendDlgItemMsg(dlg, PM_ID_PROFILES, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
    if (sel < 0) {
        Log(__LINE__, kMsgConfig, 0, "LM_QUERYSELECTION");
    } else {
        // Changes the text of the list entry, then takes the selection off and sets it again, so
        // that the box shows the new name. GetPrinterPOPSelection reads the box's text and
        // searches the list for it, so the two have to agree.
        WinSendDlgItemMsg(dlg, PM_ID_PROFILES, LM_SETITEMTEXT, MPFROMLONG(sel), MPFROMP(name));
        WinSendDlgItemMsg(dlg, PM_ID_PROFILES, LM_SELECTITEM, MPFROMLONG(sel), MPFROMLONG(FALSE));
        WinSendDlgItemMsg(dlg, PM_ID_PROFILES, LM_SELECTITEM, MPFROMLONG(sel), MPFROMLONG(TRUE));
    }
    // Ownership came with the message, so the name is freed here whether or not an entry was
    // selected.
    P().freeMem(name);
}

// The order is fixed: the restrictions first, as the clicks that restore the settings ask which
// controls are enabled, and the Print button last, as it depends on both. The button is set even
// when the preferences fail.
USHORT ApplyRestrictionsAndPreferences(HWND dlg, PMDATA *pm)
{
    SetRestrictions(dlg, pm);
    const USHORT r = GetUserPreferences(dlg, pm);
    SetPrintButtonState(dlg, pm);
    return r;
}

// Goes back to the last saved selections, or to the defaults when there are none, and not to an
// empty dialog. All option controls are enabled first, so that the restrictions and handlers start
// from the same state whatever was clicked before. The dialog also returns to its saved or centred
// position.
void ProcessClearCmd(HWND dlg, PMDATA *pm)
{
    EnableAll(dlg,
              {PM_ID_IMAGES, PM_ID_PAGE_ALL, PM_ID_PAGE_RANGE, PM_ID_FIRST_PAGE, PM_ID_LAST_PAGE, PM_ID_PAGE_CURRENT,
               PM_ID_INDEX_DATA, PM_ID_NOTES, PM_ID_HISTORY, PM_ID_FOLDER_TOC, PM_ID_HISTORY_1, PM_ID_HISTORY_2,
               PM_ID_ANNOTATIONS, PM_ID_ANNOT_KIND_A, PM_ID_ANNOT_KIND_B, PM_ID_ANNOT_CHOICE_1, PM_ID_ANNOT_CHOICE_2,
               PM_ID_FOLDER_CONTENTS},
              true);
    if (const USHORT r = ApplyRestrictionsAndPreferences(dlg, pm); r != 0)
        Log(__LINE__, kMsgConfig, r, "GetUserPreferences");
}

// ---- Initialisation ---------------------------------------------------------------

void ProcessInitdlgMsg(HWND dlg, PMDATA *pm)
{
    pm->hwndDlg = dlg;
    char title[DA_MESSAGE_SIZE] = {};
    // A single blank stands in for a title that cannot be loaded, so that the window-list entry
    // has some text.
    if (!WinLoadString(pm->habMgr, pm->hmodResource, kStrCaption, 100, title) || !title[0])
        std::strcpy(title, " ");
    SWCNTRL entry{};
    entry.hwnd = dlg;
    entry.uchVisibility = SWL_VISIBLE;
    entry.fbJump = SWL_JUMPABLE;
    std::snprintf(entry.szSwtitle, sizeof entry.szSwtitle, "%s", title);
    if (const HSWITCH sw = WinAddSwitchEntry(&entry)) {
        std::lock_guard lock(FieldProcsMutex());
        // Kept for RemoveSwitchEntry, which looks the handle up by the dialog when WM_DESTROY
        // comes.
        Switches()[dlg] = sw;
    }
    if (const HPOINTER icon = WinLoadPointer(HWND_DESKTOP, pm->hmodResource, PM_ICON_PRINT))
        WinSendMsg(dlg, WM_SETICON, MPFROMLONG(icon), MPVOID);
    if (!CreateHelpInstance(dlg, 0))
        Log(__LINE__, kMsgHelp, 0, "CreateHelpInstance");
    // From here on PrintDlgProc finds the record. It has to be set before WM_PM_INIT2 is handled,
    // since without a record that message would go to the default procedure.
    WinSetWindowPtr(dlg, 0, pm);
    // The second half waits in the queue until WM_INITDLG has been answered.
    if (!WinPostMsg(dlg, WM_PM_INIT2, MPVOID, MPVOID))
        Log(__LINE__, PM_RC_WINDOW, 0, "WinPostMsg");
}

void ProcessInitPart2Msg(HWND dlg, PMDATA *pm)
{
    MakeEntryFieldNumeric(dlg, PM_ID_FIRST_PAGE);
    MakeEntryFieldNumeric(dlg, PM_ID_LAST_PAGE);
    // The list has to be filled before the preferences are applied, because SelectProfile searches
    // it for the last used name. Any code other than 0 from either step ends the dialog as if it
    // had been cancelled.
    ULONG rc = FillUpProfileList(dlg);
    if (rc == 0)
        rc = ApplyRestrictionsAndPreferences(dlg, pm);
    if (rc != 0) {
        Log(__LINE__, kMsgCallFailed, rc, "ProcessInitPart2Msg");
        WinDismissDlg(dlg, DID_CANCEL);
        return;
    }
    WinShowWindow(dlg, TRUE);
    P().dialogShown(dlg);
}

void ShowChildren(HWND dlg, bool show)
{
    // Visits the dialog's immediate children until WinGetNextWindow answers 0; the enumeration
    // then has to be ended to give its handle back.
    HENUM e = WinBeginEnumWindows(dlg);
    for (HWND child; (child = WinGetNextWindow(e)) != 0;)
        WinShowWindow(child, show ? TRUE : FALSE);
    WinEndEnumWindows(e);
}

} // namespace

MRESULT PrintDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        // mp2 carries the creation data, here a pointer to the manager window's handle; that
        // window's own pointer leads to the request record. Without a record no handler could
        // work, so the dialog closes at once.
        const auto *mgr = static_cast<const HWND *>(mp2);
        PMDATA *pm = mgr ? static_cast<PMDATA *>(WinQueryWindowPtr(*mgr, 0)) : nullptr;
        if (!pm) {
            Log(__LINE__, PM_RC_WINDOW, PM_RC_WINDOW, "WinQueryWindowPtr");
            WinDismissDlg(dlg, DID_CANCEL);
            return MRFROMLONG(FALSE);
        }
        ProcessInitdlgMsg(dlg, pm);
        return MRFROMLONG(FALSE);
    }
    PMDATA *pm = Rec(dlg);
    // Messages that come before the record is set, or after WM_DESTROY has cleared it, need no
    // handler of this dialog.
    if (!pm)
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    switch (msg) {
    case WM_PM_INIT2: ProcessInitPart2Msg(dlg, pm); return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case PM_ID_PRINT: ProcessPrintCmd(dlg, pm); break;
        case PM_ID_SET_OPTIONS: ProcessSetOptions(dlg, pm); break;
        case PM_ID_CLEAR: ProcessClearCmd(dlg, pm); break;
        case PM_ID_CANCEL:
        case DID_CANCEL: WinDismissDlg(dlg, DID_CANCEL); break;
        default: break;
        }
        return nullptr;
    case WM_CONTROL: {
        const USHORT code = SHORT2FROMMP(mp1);
        // A quick second click is reported as a double click. Left out, it could change a box
        // without its flag in the record following.
        if (code == BN_CLICKED || code == kDoubleClicked)
            OnControl(dlg, pm, SHORT1FROMMP(mp1));
        return nullptr;
    }
    case WM_FOCUSCHANGE: {
        const HWND gaining = SHORT2FROMMP(mp2) ? WinQueryFocus(HWND_DESKTOP) : 0;
        const bool pageField = gaining && (gaining == WinWindowFromID(dlg, PM_ID_FIRST_PAGE) ||
                                           gaining == WinWindowFromID(dlg, PM_ID_LAST_PAGE));
        // Going into a page field picks the range by itself. The button and the choice are set
        // without OnControl, whose WM_PM_SELECTFROM would pull the focus to the first-page field
        // even when the person went to the last-page one.
        if (pageField && !Checked(dlg, PM_ID_PAGE_RANGE)) {
            CheckRadio(dlg, {PM_ID_PAGE_CURRENT, PM_ID_PAGE_ALL, PM_ID_PAGE_RANGE}, PM_ID_PAGE_RANGE);
            pm->sPageChoice = PM_PAGES_RANGE;
            SetPrintButtonState(dlg, pm);
        }
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
    case WM_PM_SELECTFROM: WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, PM_ID_FIRST_PAGE)); return nullptr;
    case WM_PM_POPNAMECHANGE: ProcessPopNameChange(dlg, static_cast<char *>(mp1)); return nullptr;
    case WM_CLOSE:
        // Closing the window becomes the Cancel command, so both ways out run through the same
        // case.
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(PM_ID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_ADJUSTWINDOWPOS: {
        const auto *swp = static_cast<const SWP *>(mp1);
        // This message comes before the window changes, so the controls are hidden by the time it
        // is minimised. WM_WINDOWPOSCHANGED comes after a change and shows them again once the
        // dialog is restored.
        if (swp && (swp->fl & SWP_MINIMIZE))
            ShowChildren(dlg, false);
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
    case WM_WINDOWPOSCHANGED: {
        const auto *swp = static_cast<const SWP *>(mp1);
        if (swp && (swp->fl & SWP_RESTORE))
            ShowChildren(dlg, true);
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kHelpKeys);
    case WM_DESTROY:
        // However the dialog ends (Print, Cancel, a failed set-up, a quit), its help goes with it.
        DestroyHelp(dlg);
        RemoveSwitchEntry(dlg);
        // Later messages now take the default path. The record itself is not freed: it belongs to
        // the request's manager thread, which goes on with it after the dialog.
        WinSetWindowPtr(dlg, 0, nullptr);
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace kqz::pm
