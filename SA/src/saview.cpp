// The class-view settings notebook: a new view of an index class or an
// existing view, its names in every language, its access list and its
// attributes with their order and access (the first page), and the four
// texts and the chosen attribute its definition item keeps (the second).
// Its lists come from the index-classes window's task thread, which also
// reads, creates and changes the view; the access lists come from the
// library directly.
#include "sadefs.h"

#include "sadlg.h"
#include "salist.h"

#include "kqz/win.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

constexpr const char *kSource = "SAWPVNB";
constexpr ULONG kDlgFrame = 7500, kBook = 151, kOk = 155, kCancel = 156, kHelp = 157;
constexpr ULONG kStrGeneral = 51, kStrTitle = 321;
constexpr ULONG kMsgAttrInUse = 8521, kMsgWindow = 8515;
constexpr ULONG kStyleBox = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_CANCEL;
constexpr ULONG kHelpPanel = 27500;

// Messages of the frame: its own start and the access lists' completion.
constexpr ULONG kMsgFill = WM_USER + 20, kMsgAcls = WM_USER + 32;

// Readiness bits of the two pages; OK needs both. The second page has
// nothing to fill in before it is complete.
constexpr ULONG kReadyNames = 1, kReadyTexts = 2, kReadyAll = 3;

// Indexed by Page, so the order here and in the enum must stay the same: kGeneral is 0 and opens
// dialog 7525, kTexts is 1 and opens 7550.
constexpr ULONG kPageDialogs[] = {7525, 7550};
constexpr size_t kPageCount = std::size(kPageDialogs);
enum Page : size_t { kGeneral, kTexts };

// First page.
constexpr ULONG kLangs = 7526, kViewName = 7627, kViewText2 = 7528, kAvail = 7529, kAdd = 7530, kRemove = 7531,
                kInView = 7532, kAccess2 = 7533, kAccess4 = 7534, kAccess6 = 7535, kUp = 7536, kDown = 7537,
                kAcls = 7538, kUndo = 158;
// The access values a view gives an attribute, each with its radio button.
constexpr std::array<std::pair<ULONG, ULONG>, 3> kAccessButtons = {{{kAccess2, 2}, {kAccess4, 4}, {kAccess6, 6}}};
// Also the radio button shown for any value other than 2 and 4, and the value an attribute goes
// back to when it leaves the view.
constexpr ULONG kAccessDefault = 6;
// Second page: view texts 3 to 6 in two pairs, and the chosen attribute.
constexpr std::array<ULONG, 4> kTextFields = {7551, 7552, 7553, 7554};
constexpr ULONG kChosenAttr = 7555;
// The widths of view texts 3 to 6 (the terminating zero included) follow
// from the definition item's.
constexpr size_t kFirstPageText = 2;

// The mark of the attribute chosen on the second page.
constexpr ULONG kMarkChosen = 1;
// What a required attribute's name carries on the first page.
constexpr const char *kRequiredSuffix = "(*)";

// One per frame, kept in the frame's QWL_USER pointer and reached by both pages through their
// PageParam. FrameInit creates it, Fill sends the requests, and each reply fills its part in
// whatever order the access lists and the task thread answer. The controls edit langs, attrs and
// inView; data stays as read, so Undo can go back to it and StoreAll can tell what changed.
struct Notebook {
    HWND frame = 0;
    SaCnrRecord *rec = nullptr, *classRec = nullptr;
    HWND owningCnr = 0, task = 0;
    // recordIn and attrsIn record which replies have come, and PlaceRecordAttrs waits for both.
    // filled lets control messages through once there is something to edit. filling is set around
    // every change the code itself makes to a list or field, so that PageProc doesn't take the
    // resulting notifications for the person's input.
    bool create = false, filled = false, recordIn = false, attrsIn = false, filling = false;
    // Answers still owed, plus one for the posted kMsgFill. Input is taken only at zero, and a
    // closing notebook is destroyed when it gets there.
    int busy = 0;
    ReplyWait wait;
    ULONG ready = kReadyTexts;
    ClassViewData data;    // the view as read (or empty for a new one)
    ClassViewData pending; // what OK sent, until the library answered
    std::array<HWND, kPageCount> pages{};
    std::vector<LangEntry> langs;
    std::vector<std::string> acls;
    // Positions in this vector are used as list handles and in inView, so it must not be sorted or
    // shortened on its own. When a reply replaces it, inView has to be built again.
    std::vector<ViewAttrEntry> attrs;
    std::vector<size_t> inView; // indices into attrs in view order
    LONG langShown = -1;        // the language entry the name field edits
    // Parallel to langs. An entry becomes true when an edit leaves that language's name empty; a
    // language that came without a name starts as false and doesn't hold up OK.
    std::vector<bool> nameMissing;
};

// Belongs to its page window once the page is inserted: PageProc deletes it on WM_DESTROY. The
// Notebook it points to is not the page's to free.
struct PageParam {
    Notebook *nb;
    size_t page;
};

Notebook *FrameData(HWND frame)
{
    return static_cast<Notebook *>(WinQueryWindowPtr(frame, QWL_USER));
}

HWND Ctl(HWND page, ULONG id)
{
    return WinWindowFromID(page, id);
}

// Callers treat a negative answer as no selection and must test for it before using the line as an
// index.
LONG SelectedLine(HWND page, ULONG id)
{
    return SAListAnswer(WinSendDlgItemMsg(page, id, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
}

// A negative line leaves the list as it is, so callers can pass -1 for no selection.
void SelectLine(HWND page, ULONG id, LONG at)
{
    if (at >= 0)
        WinSendDlgItemMsg(page, id, LM_SELECTITEM, MPFROMLONG(at), MPFROMLONG(TRUE));
}

void ClearList(HWND page, ULONG id)
{
    WinSendDlgItemMsg(page, id, LM_DELETEALL, MPVOID, MPVOID);
}

// Answers 0 when no line is given, which is the same as a handle of 0. A list whose handles are
// plain indices therefore can't tell the two apart by this value, and the chosen attribute's list
// numbers its handles from 1.
ULONG LineHandle(HWND page, ULONG id, LONG at)
{
    return at < 0 ? 0 : LONGFROMMR(WinSendDlgItemMsg(page, id, LM_QUERYITEMHANDLE, MPFROMLONG(at), MPVOID));
}

// The width counts the terminating zero, so a width of 33 reads at most 32 characters. Blanks are
// stripped, so a field holding nothing but blanks counts as empty in the readiness checks and in
// StoreAll.
std::string FieldText(HWND page, ULONG id, size_t width)
{
    return StripBlanks(SAQueryWindowText(Ctl(page, id), static_cast<LONG>(width - 1)));
}

void Close(HWND frame);

// Each page sets or clears its own bit and leaves the other's alone. With the names bit 1 and the
// texts bit 2, OK is enabled at 3.
void SetReady(Notebook *nb, ULONG bit, bool on)
{
    nb->ready = on ? nb->ready | bit : nb->ready & ~bit;
    SASetOkButton(nb->frame, kOk, kCancel, nb->ready == kReadyAll);
}

// Must be the last thing a handler does with the notebook: when the count reaches zero while
// closing is set, it closes the frame, and nb may not be used afterwards.
void BusyDown(Notebook *nb)
{
    nb->busy = SACountRequests(nb->frame, nb->busy, -1);
    if (nb->busy == 0 && nb->wait.closing)
        Close(nb->frame);
}

// A failure while the notebook fills is shown once; the notebook closes
// when the last reply still owed has come, and ignores what they bring.
void FillFailed(Notebook *nb, ULONG code, ULONG value)
{
    if (nb->wait.closing)
        return;
    // Set before the message is shown, so that a further failure arriving while the box is up
    // returns above instead of opening a second one, and so that input is refused meanwhile.
    nb->wait.closing = true;
    SAIndexClassNotebookError(nb->frame, code, value);
}

// ---- the first page -----------------------------------------------------

std::string ShownName(const ViewAttrEntry &a)
{
    return a.required ? a.name + kRequiredSuffix : a.name;
}

// The second page lists the view's attributes after its empty entry, in
// view order, and keeps the chosen one while it stays in the view.
void ShowChoices(Notebook *nb)
{
    const HWND p = nb->pages[kTexts];
    std::string chosen;
    // The mark lives on the attribute, not in the list, so the choice survives the list being
    // rebuilt whenever the view's order changes.
    for (const ViewAttrEntry &a : nb->attrs)
        if (a.marks & kMarkChosen)
            chosen = a.name;
    nb->filling = true;
    ClearList(p, kChosenAttr);
    SAListInsertItem(Ctl(p, kChosenAttr), LIT_END, "", 0);
    LONG at = 0, line = 1;
    for (size_t i : nb->inView) {
        // The handle is the index plus one, to keep 0 for the empty entry: attribute 4 is inserted
        // with handle 5, and ChooseAttr marks attrs[4] again from it.
        SAListInsertItem(Ctl(p, kChosenAttr), LIT_END, nb->attrs[i].name, static_cast<ULONG>(i + 1));
        if (!chosen.empty() && nb->attrs[i].name == chosen)
            at = line;
        ++line;
    }
    SelectLine(p, kChosenAttr, at);
    nb->filling = false;
}

// Clears the mark everywhere before setting it, so at most one attribute carries it after a
// choice. The empty entry's handle 0 leaves none marked.
void ChooseAttr(Notebook *nb)
{
    const HWND p = nb->pages[kTexts];
    const LONG at = SelectedLine(p, kChosenAttr);
    const ULONG handle = LineHandle(p, kChosenAttr, at);
    for (ViewAttrEntry &a : nb->attrs)
        a.marks &= ~kMarkChosen;
    if (handle > 0 && handle <= nb->attrs.size())
        nb->attrs[handle - 1].marks |= kMarkChosen;
}

bool NameCondition(Notebook *nb)
{
    // A new view needs a name in the language now shown. An existing view is only held up by a
    // name that was emptied, in whichever language that happened.
    if (nb->create)
        return nb->langShown >= 0 && !nb->langs[static_cast<size_t>(nb->langShown)].nameEdited.empty();
    return std::none_of(nb->nameMissing.begin(), nb->nameMissing.end(), [](bool b) { return b; });
}

void GeneralReadiness(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    // The access list is checked by its selection and the attributes by the kept order, so both
    // lists must be up to date before this is called.
    SetReady(nb, kReadyNames, NameCondition(nb) && SelectedLine(p, kAcls) >= 0 && !nb->inView.empty());
}

void UpdateViewButtons(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    const LONG at = SelectedLine(p, kInView);
    const bool any = at >= 0 && static_cast<size_t>(at) < nb->inView.size();
    WinEnableWindow(Ctl(p, kRemove), any);
    WinEnableWindow(Ctl(p, kUp), any && at > 0);
    WinEnableWindow(Ctl(p, kDown), any && static_cast<size_t>(at) + 1 < nb->inView.size());
    const ULONG access = any ? nb->attrs[nb->inView[static_cast<size_t>(at)]].access : 0;
    for (const auto &[id, value] : kAccessButtons) {
        WinEnableWindow(Ctl(p, id), any);
        // A value with no button of its own shows as 6: an access of 5 checks kAccess6. The
        // attribute itself keeps its 5 until a button is clicked.
        const bool on = any && (value == access || (value == kAccessDefault && access != 2 && access != 4));
        WinSendDlgItemMsg(p, id, BM_SETCHECK, MPFROMSHORT(on), MPVOID);
    }
}

// Both lists shown again from the order the notebook keeps; the view list's
// line at (or none) selected.
void ShowAttrLists(Notebook *nb, LONG viewLine, LONG availLine)
{
    const HWND p = nb->pages[kGeneral];
    // The available attributes are not stored anywhere: they are whatever inView doesn't hold,
    // worked out again each time. An attribute can thus never show in both lists.
    std::vector<size_t> avail;
    for (size_t i = 0; i < nb->attrs.size(); ++i)
        if (std::find(nb->inView.begin(), nb->inView.end(), i) == nb->inView.end())
            avail.push_back(i);
    // Only the available list is sorted by name. The view list keeps the person's order, since
    // that order is part of the definition.
    std::sort(avail.begin(), avail.end(),
              [&](size_t a, size_t b) { return ShownName(nb->attrs[a]) < ShownName(nb->attrs[b]); });
    nb->filling = true;
    ClearList(p, kAvail);
    for (size_t i : avail)
        SAListInsertItem(Ctl(p, kAvail), LIT_END, ShownName(nb->attrs[i]), static_cast<ULONG>(i));
    ClearList(p, kInView);
    for (size_t i : nb->inView)
        SAListInsertItem(Ctl(p, kInView), LIT_END, ShownName(nb->attrs[i]), static_cast<ULONG>(i));
    if (!avail.empty())
        SelectLine(p, kAvail, std::clamp<LONG>(availLine, 0, static_cast<LONG>(avail.size()) - 1));
    if (!nb->inView.empty() && viewLine >= 0)
        SelectLine(p, kInView, std::min<LONG>(viewLine, static_cast<LONG>(nb->inView.size()) - 1));
    nb->filling = false;
    // The selections above were made with filling set, so their notifications were dropped. The
    // buttons, the second page's choices and the readiness have to be brought up to date by hand
    // here.
    WinEnableWindow(Ctl(p, kAdd), !avail.empty());
    UpdateViewButtons(nb);
    ShowChoices(nb);
    GeneralReadiness(nb);
}

void AddToView(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    ULONG attr = 0;
    // The list is sorted by name, so its line says nothing about the place in attrs; the handle
    // gives the index. The line is kept to select the neighbour that moves up into it.
    const LONG at = SAListQuerySelection(Ctl(p, kAvail), nullptr, &attr);
    if (at < 0 || attr >= nb->attrs.size())
        return;
    const LONG after = SelectedLine(p, kInView);
    const size_t to = after >= 0 ? static_cast<size_t>(after) + 1 : nb->inView.size();
    nb->inView.insert(nb->inView.begin() + static_cast<std::ptrdiff_t>(std::min(to, nb->inView.size())), attr);
    ShowAttrLists(nb, static_cast<LONG>(to), at);
    // ShowAttrLists has just disabled Add because nothing is left to add, so the focus is moved to
    // a button that still works. RemoveFromView does the same the other way round.
    if (SAListCount(Ctl(p, kAvail)) == 0)
        WinSetFocus(HWND_DESKTOP, Ctl(p, kRemove));
}

void RemoveFromView(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    const LONG at = SelectedLine(p, kInView);
    if (at < 0 || static_cast<size_t>(at) >= nb->inView.size())
        return;
    ViewAttrEntry &a = nb->attrs[nb->inView[static_cast<size_t>(at)]];
    // The attribute chosen on the second page has to be let go there first.
    if (a.marks & kMarkChosen) {
        SAMessageBox(nb->frame, kStyleBox, kMsgAttrInUse, kMsgAttrInUse, {});
        return;
    }
    // Otherwise the attribute would bring its old access along when it is added to the view again.
    a.access = kAccessDefault;
    nb->inView.erase(nb->inView.begin() + at);
    ShowAttrLists(nb, nb->inView.empty() ? -1 : at, 0);
    if (nb->inView.empty())
        WinSetFocus(HWND_DESKTOP, Ctl(p, kAdd));
}

void MoveInView(Notebook *nb, LONG step)
{
    const HWND p = nb->pages[kGeneral];
    const LONG at = SelectedLine(p, kInView), to = at + step;
    // The selection has to be tested as well as the target: with no line selected, at is -1 and a
    // step of +1 would give 0, which looks like a valid target.
    if (at < 0 || to < 0 || static_cast<size_t>(to) >= nb->inView.size())
        return;
    std::swap(nb->inView[static_cast<size_t>(at)], nb->inView[static_cast<size_t>(to)]);
    // The moved attribute stays selected at its new line, so pressing Up or Down again carries the
    // same one further.
    ShowAttrLists(nb, to, SelectedLine(p, kAvail));
}

void AccessClicked(Notebook *nb, ULONG id)
{
    const HWND p = nb->pages[kGeneral];
    const LONG at = SelectedLine(p, kInView);
    if (at < 0 || static_cast<size_t>(at) >= nb->inView.size())
        return;
    // Clicks of other controls on the page can end here too. Only an id in the table that is now
    // checked changes the attribute, and it gets the table's value, not the control's id.
    for (const auto &[button, value] : kAccessButtons)
        if (button == id && WinSendDlgItemMsg(p, id, BM_QUERYCHECK, MPVOID, MPVOID))
            nb->attrs[nb->inView[static_cast<size_t>(at)]].access = value;
}

void ShowLanguage(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    ULONG entry = 0;
    // Cleared first, so that with no valid language selected NameChanged has no entry to write the
    // field into.
    nb->langShown = -1;
    if (SAListQuerySelection(Ctl(p, kLangs), nullptr, &entry) < 0 || entry >= nb->langs.size())
        return;
    nb->langShown = static_cast<LONG>(entry);
    // Setting the text raises EN_CHANGE. Without the flag that would run NameChanged as if the
    // person had typed the name.
    nb->filling = true;
    SASetDlgItemText(p, kViewName, nb->langs[entry].nameEdited);
    nb->filling = false;
}

void SelectLanguage(Notebook *nb, const std::string &code)
{
    const HWND p = nb->pages[kGeneral];
    const LONG n = SAListCount(Ctl(p, kLangs));
    // The first line is the fallback when no entry has the code; an empty list gives -1, which
    // SelectLine ignores.
    LONG at = n > 0 ? 0 : -1;
    for (LONG i = n - 1; i >= 0; --i) {
        const ULONG e = LineHandle(p, kLangs, i);
        if (e < nb->langs.size() && nb->langs[e].code == code) {
            at = i;
            break;
        }
    }
    nb->filling = true;
    SelectLine(p, kLangs, at);
    nb->filling = false;
    // The selection's own notification was dropped because of filling, so the name field is loaded
    // by this call.
    ShowLanguage(nb);
}

void NameChanged(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    if (nb->langShown >= 0) {
        const auto i = static_cast<size_t>(nb->langShown);
        LangEntry &e = nb->langs[i];
        e.nameEdited = FieldText(p, kViewName, FM_LK_NAME_SIZE);
        // Compared with the name as read rather than just set, so typing the old name again takes
        // the change back.
        e.changed = e.nameEdited != e.nameRead;
        if (i < nb->nameMissing.size())
            nb->nameMissing[i] = e.nameEdited.empty();
    }
    GeneralReadiness(nb);
}

void SelectAcl(Notebook *nb)
{
    const HWND list = Ctl(nb->pages[kGeneral], kAcls);
    // A new view, or a view whose access list is not among those listed, gets the first line. With
    // no access lists at all nothing is selected, and OK stays disabled.
    if (SAListSelectString(list, nb->data.aclName) < 0 && SAListCount(list) > 0)
        SelectLine(nb->pages[kGeneral], kAcls, 0);
}

// The view's attributes placed in its order with its access values, once
// both the class's attributes and the view have come.
void PlaceRecordAttrs(Notebook *nb)
{
    // Called after either reply, and does its work when the second of the two is in. For a new
    // view recordIn is set from the start and data.attrs is empty, so all the class's attributes
    // end up available.
    if (!nb->recordIn || !nb->attrsIn)
        return;
    nb->inView.clear();
    for (ViewAttrEntry &a : nb->attrs) {
        a.marks = 0;
        a.access = kAccessDefault;
    }
    // The outer loop runs over the view's attributes, because their order decides the order of
    // inView. An id the class doesn't have is passed over, and an attribute already placed is not
    // placed twice.
    for (const CLASSATTRSTRUCT &ca : nb->data.attrs)
        for (size_t i = nb->attrs.size(); i-- > 0;)
            if (nb->attrs[i].id == ca.usAttrId &&
                std::find(nb->inView.begin(), nb->inView.end(), i) == nb->inView.end()) {
                ViewAttrEntry &a = nb->attrs[i];
                a.access = ca.fAttrAccess;
                if (!a.name.empty() && a.name == nb->data.viewText1Name)
                    a.marks |= kMarkChosen;
                nb->inView.push_back(i);
                break;
            }
    ShowAttrLists(nb, nb->inView.empty() ? -1 : 0, 0);
}

void TextsReadiness(Notebook *nb);

void FillTexts(Notebook *nb)
{
    const HWND p = nb->pages[kTexts];
    nb->filling = true;
    // The four fields take the view texts at indices 2 to 5. Index 1 is on the first page, and
    // index 0 holds the id of the chosen attribute.
    for (size_t i = 0; i < kTextFields.size(); ++i)
        SASetDlgItemText(p, kTextFields[i], nb->data.viewTexts[kFirstPageText + i]);
    nb->filling = false;
    ShowChoices(nb);
    TextsReadiness(nb);
}

void FillGeneral(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    // Back to the names as read. This runs for the first filling and for Undo alike, so it must
    // not rely on the entries being untouched.
    for (LangEntry &e : nb->langs) {
        e.changed = false;
        e.nameEdited = e.nameRead;
    }
    // The view's name in its own language is the one the library keeps.
    for (LangEntry &e : nb->langs)
        if (!nb->create && e.code == nb->data.language && e.nameRead.empty())
            e.nameRead = e.nameEdited = nb->data.viewName;
    // Undo also takes back emptied names, so none may hold up OK any longer.
    nb->nameMissing.assign(nb->langs.size(), false);
    SelectLanguage(nb, nb->create ? g.language : nb->data.language);
    nb->filling = true;
    SASetDlgItemText(p, kViewText2, nb->data.viewTexts[1]);
    nb->filling = false;
    SelectAcl(nb);
    PlaceRecordAttrs(nb);
    GeneralReadiness(nb);
}

void FillAll(Notebook *nb)
{
    FillGeneral(nb);
    FillTexts(nb);
}

// Undo takes the first page back to the view as read; the attribute chosen
// on the second page has to stay in the view.
void UndoGeneral(Notebook *nb)
{
    for (size_t i : nb->inView)
        if (nb->attrs[i].marks & kMarkChosen) {
            // Going back to the view as read would drop an attribute that was added since. If that
            // one is chosen on the second page, Undo is refused as a whole, before anything has
            // changed.
            const bool inRecord = std::any_of(nb->data.attrs.begin(), nb->data.attrs.end(),
                                              [&](const CLASSATTRSTRUCT &a) { return a.usAttrId == nb->attrs[i].id; });
            if (!inRecord) {
                SAMessageBox(nb->frame, kStyleBox, kMsgAttrInUse, kMsgAttrInUse, {});
                return;
            }
        }
    // Saved because FillGeneral leads to PlaceRecordAttrs, which clears all marks and sets them
    // from the view as read. Without the copy, Undo on this page would also take back the other
    // page's choice.
    const std::vector<ULONG> marks = [&] {
        std::vector<ULONG> m;
        for (const ViewAttrEntry &a : nb->attrs)
            m.push_back(a.marks);
        return m;
    }();
    FillGeneral(nb);
    // The choice is the second page's, which has its own Undo.
    for (size_t i = 0; i < nb->attrs.size(); ++i)
        nb->attrs[i].marks = marks[i];
    ShowChoices(nb);
}

// ---- the second page ------------------------------------------------------

void TextsReadiness(Notebook *nb)
{
    const HWND p = nb->pages[kTexts];
    bool complete = true;
    for (size_t pair = 0; pair < kTextFields.size(); pair += 2) {
        // The fields are checked in pairs, 7551 with 7552 and 7553 with 7554. A pair may be filled
        // or empty, but one field without its partner keeps OK disabled.
        const bool first = !FieldText(p, kTextFields[pair], kViewDefWidths[kFirstPageText + pair]).empty();
        const bool second = !FieldText(p, kTextFields[pair + 1], kViewDefWidths[kFirstPageText + pair + 1]).empty();
        complete = complete && first == second;
    }
    SetReady(nb, kReadyTexts, complete);
}

void UndoTexts(Notebook *nb)
{
    // The marks must be set before FillTexts, which builds the list of choices from them.
    for (ViewAttrEntry &a : nb->attrs)
        a.marks = !a.name.empty() && a.name == nb->data.viewText1Name ? kMarkChosen : 0;
    FillTexts(nb);
}

// ---- storing ----------------------------------------------------------------

// The pages stored into a copy of the view as read, with the change flags
// of what differs: a store the library refuses leaves the view as read, so
// that OK sends the same changes again.
ClassViewData StoreAll(Notebook *nb)
{
    const HWND p1 = nb->pages[kGeneral], p2 = nb->pages[kTexts];
    ClassViewData d = nb->data;
    // Flags left from an earlier store must not be sent again; from here they describe only the
    // difference to the view as read.
    d.changes = 0;
    d.langs = nb->langs;
    // The view keeps the language it is named in while it has a name there;
    // else it is named in the user's language, or in the first one with a
    // name. A name the library shows for a language without one is not
    // taken for one.
    const LangEntry *primary = nullptr;
    // The first match wins, so the view's own language goes before the user's. If the view is
    // named in a language whose name was emptied, the user's language takes over, and the loop
    // below is reached only when that has no name either.
    for (const std::string &code : {d.language, g.language})
        for (const LangEntry &e : nb->langs)
            if (!primary && e.code == code && !e.nameEdited.empty())
                primary = &e;
    for (const LangEntry &e : nb->langs)
        if (!primary && !e.nameEdited.empty())
            primary = &e;
    // Moving the view to another language counts as a change of names even when the text is the
    // same, because the language is stored with the name.
    if (primary && (primary->code != d.language || primary->nameEdited != d.viewName)) {
        d.changes |= kChangeNames;
        d.language = primary->code;
        d.viewName = primary->nameEdited;
    }
    if (std::any_of(nb->langs.begin(), nb->langs.end(), [](const LangEntry &e) { return e.changed; }))
        d.changes |= kChangeNames;
    // Takes the index counted from 0, while the flag is numbered from 1: index 1, the text on the
    // first page, sets ViewTextBit(2).
    auto text = [&](size_t i, const std::string &now) {
        if (now != d.viewTexts[i]) {
            d.viewTexts[i] = now;
            d.changes |= ViewTextBit(i + 1);
        }
    };
    text(1, FieldText(p1, kViewText2, kViewDefWidths[1]));
    for (size_t i = 0; i < kTextFields.size(); ++i)
        text(kFirstPageText + i, FieldText(p2, kTextFields[i], kViewDefWidths[kFirstPageText + i]));
    std::string acl;
    SAListQuerySelection(Ctl(p1, kAcls), &acl, nullptr);
    acl = acl.substr(0, FM_LK_ACLNAME_SIZE - 1);
    if (acl != d.aclName) {
        d.aclName = acl;
        d.changes |= kChangeDefinition;
    }
    std::vector<CLASSATTRSTRUCT> list;
    for (size_t i : nb->inView)
        list.push_back({CLASSATTRSTRUCT_STRUCT, FALSE, nb->attrs[i].access, nb->attrs[i].id});
    // The sizes are compared first because std::equal takes its length from list alone and would
    // read past the end of a shorter d.attrs. Order matters: the same attributes in another order
    // count as a change.
    const bool same = list.size() == d.attrs.size() &&
                      std::equal(list.begin(), list.end(), d.attrs.begin(), [](const auto &a, const auto &b) {
                          return a.usAttrId == b.usAttrId && a.fAttrAccess == b.fAttrAccess;
                      });
    if (!same) {
        d.changes |= kChangeDefinition | kChangeAttrList;
        d.attrs = std::move(list);
    }
    // Both stay empty when no attribute in the view is marked, which clears the text. The
    // comparison goes by name, but the text stored is the id in digits: an attribute with id 37 is
    // kept as "37".
    std::string chosenId, chosenName;
    for (size_t i : nb->inView)
        if (nb->attrs[i].marks & kMarkChosen) {
            chosenId = std::to_string(nb->attrs[i].id);
            chosenName = nb->attrs[i].name;
        }
    if (chosenName != d.viewText1Name) {
        d.viewTexts[0] = chosenId;
        d.viewText1Name = chosenName;
        d.changes |= kChangeViewText1;
    }
    return d;
}

// ---- the pages' controls ---------------------------------------------------

void PageControl(Notebook *nb, size_t page, ULONG id, ULONG what)
{
    if (page == kTexts) {
        // The chosen attribute has no part in the page's readiness, which depends on the text
        // pairs alone.
        if (id == kChosenAttr && what == CBN_LBSELECT)
            ChooseAttr(nb);
        else if (what == EN_CHANGE)
            TextsReadiness(nb);
        return;
    }
    const HWND p = nb->pages[kGeneral];
    if (id == kViewName && what == EN_CHANGE)
        NameChanged(nb);
    else if (id == kLangs && what == CBN_LBSELECT)
        ShowLanguage(nb);
    else if (id == kAcls && what == CBN_LBSELECT)
        GeneralReadiness(nb);
    else if (id == kInView && what == LN_SELECT)
        UpdateViewButtons(nb);
    else if (id == kAvail && what == LN_SELECT)
        WinEnableWindow(Ctl(p, kAdd), SelectedLine(p, kAvail) >= 0);
    else if (what == BN_CLICKED)
        AccessClicked(nb, id);
}

void PageCommand(Notebook *nb, size_t page, ULONG id)
{
    switch (id) {
    case kAdd: AddToView(nb); break;
    case kRemove: RemoveFromView(nb); break;
    case kUp: MoveInView(nb, -1); break;
    case kDown: MoveInView(nb, 1); break;
    case kUndo: page == kGeneral ? UndoGeneral(nb) : UndoTexts(nb); break;
    // Posted rather than sent, so that the frame, and this page with it, is destroyed only after
    // the page's procedure has returned.
    case DID_CANCEL: WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID); break;
    default: break;
    }
}

// Null is allowed, because a page gets messages before WM_INITDLG has stored its parameter. Input
// stops while an answer is owed, which also keeps data and pending unedited while the task thread
// has pointers to them.
bool TakesInput(const Notebook *nb)
{
    return nb && nb->busy == 0 && !nb->wait.closing;
}

MRESULT PageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *pp = static_cast<PageParam *>(WinQueryWindowPtr(h, QWL_USER));
    Notebook *nb = pp ? pp->nb : nullptr;
    switch (msg) {
    case WM_INITDLG: WinSetWindowPtr(h, QWL_USER, PVOIDFROMMP(mp2)); return MRFROMLONG(FALSE);
    case WM_CONTROL:
        // Besides the input test this needs filled, as there is nothing to edit before the view is
        // in, and filling off, as the code's own changes send the same notifications.
        if (TakesInput(nb) && nb->filled && !nb->filling)
            PageControl(nb, pp->page, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (TakesInput(nb))
            PageCommand(nb, pp->page, SHORT1FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_CHAR:
        // Keys typed while the notebook waits for its lists are dropped.
        if (!TakesInput(nb))
            return MRFROMLONG(TRUE);
        return SAPageCharProc(h, msg, mp1, mp2);
    case WM_DESTROY: delete pp; break;
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// ---- the frame -------------------------------------------------------------

bool Request(Notebook *nb, ULONG msg, MPARAM mp2)
{
    // The reply comes to the frame, on the thread running this code, so it can't be handled before
    // the counts below are raised. What mp2 points to must stay in place until the answer comes.
    if (!SAPostMsgRetry(nb->task, msg, MPFROMHWND(nb->frame), mp2, 0)) {
        FillFailed(nb, kStatusNoData, 0);
        return false;
    }
    // Raised only after a successful post. A request that was never sent brings no reply, and
    // counting it would keep the notebook waiting for good.
    nb->busy = SACountRequests(nb->frame, nb->busy, +1);
    ++nb->wait.outstanding;
    return true;
}

bool InsertPages(Notebook *nb)
{
    const HWND book = WinWindowFromID(nb->frame, kBook);
    for (size_t p = 0; p < kPageCount; ++p) {
        auto *param = new (std::nothrow) PageParam{nb, p};
        const std::string tab = p == kGeneral ? SALoadString(kStrGeneral, 40) : std::string();
        nb->pages[p] =
            param ? SAInsertNotebookPage(book, kPageDialogs[p], PageProc, param, tab, SAPageStatus(p + 1, kPageCount))
                  : 0;
        // The parameter is still this function's when there is no page. The caller then sets
        // closing, and BusyDown takes the frame down.
        if (!nb->pages[p]) {
            delete param;
            return false;
        }
    }
    const HWND p1 = nb->pages[kGeneral], p2 = nb->pages[kTexts];
    // The limits leave room for the terminating zero and match what FieldText reads back, so
    // nothing the person can type is cut off when it is stored.
    WinSendDlgItemMsg(p1, kViewName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_LK_NAME_SIZE - 1), MPVOID);
    WinSendDlgItemMsg(p1, kViewText2, EM_SETTEXTLIMIT, MPFROMSHORT(kViewDefWidths[1] - 1), MPVOID);
    for (size_t i = 0; i < kTextFields.size(); ++i)
        WinSendDlgItemMsg(p2, kTextFields[i], EM_SETTEXTLIMIT, MPFROMSHORT(kViewDefWidths[kFirstPageText + i] - 1),
                          MPVOID);
    WinSendMsg(book, BKM_TURNTOPAGE,
               MPFROMLONG(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)))), MPVOID);
    return true;
}

// The task thread serves one request after the other, so the class's
// attributes are in before the view that places them.
void Fill(Notebook *nb)
{
    // The early returns only set closing. The count FrameInit took for kMsgFill is still held, so
    // the BusyDown after this call does the closing, at once or after the last answer.
    if (!InsertPages(nb)) {
        nb->wait.closing = true;
        return;
    }
    WinShowWindow(nb->frame, TRUE);
    if (SAStartAsync(
            nb->frame, kMsgAcls,
            [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListAccessLists(g.session, nullptr, a, rc); }, kSource,
            __LINE__)) {
        nb->busy = SACountRequests(nb->frame, nb->busy, +1);
        ++nb->wait.outstanding;
    } else {
        nb->wait.closing = true;
        return;
    }
    nb->data.classId = static_cast<USHORT>(nb->classRec->extra);
    if (nb->create) {
        nb->data.language = g.language;
        Request(nb, kReqClassNames, MPFROM2SHORT(0, 1));
        Request(nb, kReqViewAttrs, MPFROMSHORT(nb->data.classId));
        // A new view shows its empty fields at once.
        nb->recordIn = nb->filled = true;
        FillAll(nb);
    } else {
        nb->data.viewId = static_cast<USHORT>(nb->rec->extra);
        Request(nb, kReqClassNames, MPFROM2SHORT(nb->data.viewId, 1));
        Request(nb, kReqViewAttrs, MPFROMSHORT(nb->data.classId));
        // The task thread fills nb->data itself, so the notebook must not be destroyed before this
        // is answered.
        Request(nb, kReqReadView, MPFROMP(&nb->data));
    }
}

void FreeTaskReply(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Only a successful reply carries a vector. With any other status mp2 is a plain number, and
    // deleting it would be wrong.
    if (SHORT1FROMMP(mp1) != kStatusOk)
        return;
    if (msg == kReqClassNames)
        delete static_cast<std::vector<LangEntry> *>(PVOIDFROMMP(mp2));
    else if (msg == kReqViewAttrs)
        delete static_cast<std::vector<ViewAttrEntry> *>(PVOIDFROMMP(mp2));
}

void Stored(Notebook *nb, bool created)
{
    // The stored state becomes the view as read. For a created view it also carries the viewId
    // used for the new record.
    nb->data = nb->pending;
    const std::string name = RecordNameOf(nb->data.langs, g.language, nb->data.viewName);
    if (created) {
        // Zero-filled first, so the fields not set here have a known value when the record is
        // inserted.
        SaCnrRecord t{};
        t.type = kTypeClassView;
        t.extra = nb->data.viewId;
        std::strncpy(t.name, name.c_str(), kRecordNameChars);
        nb->create = false;
        if (nb->owningCnr && nb->classRec) {
            if (const HPOINTER icon = SACachedIcon(nb->owningCnr, kIconClassWithChildren))
                nb->classRec->core.hptrIcon = icon;
            SAInsertRecord(nb->owningCnr, t, nb->classRec, true);
        }
        std::printf("sa: class view %s created\n", nb->data.viewName.c_str());
        std::fflush(stdout);
    } else if (nb->rec) {
        std::strncpy(nb->rec->name, name.c_str(), kRecordNameChars);
        SARedrawCnr(nb->owningCnr);
        if (CnrWindowData *wd = SAQueryFrameData(nb->owningCnr); wd && wd->task.load())
            SAStartList(wd, kReqRefreshList);
    }
    // Posted, because the reply now being handled is still counted in busy: a WM_CLOSE sent at
    // once would be ignored. By the time the posted one arrives, BusyDown has run.
    WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
}

void TaskReply(Notebook *nb, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const auto status = static_cast<USHORT>(SHORT1FROMMP(mp1));
    // Handled apart from the read requests: a refused store leaves the notebook open with data
    // unchanged, while a failed read goes to FillFailed and closes it.
    if (msg == kReqCreateView || msg == kReqModifyView) {
        if (status == kStatusOk)
            Stored(nb, msg == kReqCreateView);
        else // the person's input stays, and OK may be pressed again
            SAIndexClassNotebookError(nb->frame, status, static_cast<ULONG>(LONGFROMMP(mp2)));
        return;
    }
    if (status != kStatusOk) {
        FillFailed(nb, status, static_cast<ULONG>(LONGFROMMP(mp2)));
        return;
    }
    const HWND p = nb->pages[kGeneral];
    switch (msg) {
    case kReqReadView:
        nb->recordIn = nb->filled = true;
        FillAll(nb);
        break;
    case kReqClassNames: {
        // Copied, because FreeTaskReply deletes the vector right after this function.
        nb->langs = *static_cast<std::vector<LangEntry> *>(PVOIDFROMMP(mp2));
        // The lines are sorted through a list of indices, so langs keeps the order it came in and
        // each handle still points to its entry.
        std::vector<size_t> order(nb->langs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return nb->langs[a].language < nb->langs[b].language; });
        nb->filling = true;
        ClearList(p, kLangs);
        for (size_t i : order)
            SAListInsertItem(Ctl(p, kLangs), LIT_END, nb->langs[i].language, static_cast<ULONG>(i));
        nb->filling = false;
        nb->nameMissing.assign(nb->langs.size(), false);
        SelectLanguage(nb, nb->create ? g.language : nb->data.language);
        break;
    }
    case kReqViewAttrs:
        nb->attrs = *static_cast<std::vector<ViewAttrEntry> *>(PVOIDFROMMP(mp2));
        nb->attrsIn = true;
        for (ViewAttrEntry &a : nb->attrs)
            a.access = kAccessDefault;
        // The order of the replies doesn't matter: if the view is not in yet, its own reply
        // reaches PlaceRecordAttrs through FillAll.
        if (nb->recordIn)
            PlaceRecordAttrs(nb);
        break;
    default: break;
    }
}

void AclsReply(Notebook *nb, RCSTRUCT *rc)
{
    if (rc->ulRC != 0) {
        FillFailed(nb, kStatusApiFailed, rc->ulRC);
        return;
    }
    const auto *l = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc->ulParam1);
    // No list means no entries, whatever the count says. The names are copied out of the reply,
    // since the caller frees it afterwards.
    const uintptr_t n = l ? rc->ulParam2 : 0;
    nb->acls.clear();
    for (uintptr_t i = 0; i < n; ++i)
        nb->acls.push_back(SATrimmedField(l[i].chAccessListName, sizeof l[i].chAccessListName));
    std::sort(nb->acls.begin(), nb->acls.end());
    const HWND p = nb->pages[kGeneral];
    nb->filling = true;
    ClearList(p, kAcls);
    for (const std::string &a : nb->acls)
        SAListInsertItem(Ctl(p, kAcls), LIT_END, a, 0);
    nb->filling = false;
    // This and the view arrive independently, so both handlers select the access list; whichever
    // comes second finds both the lines and the name.
    SelectAcl(nb);
    GeneralReadiness(nb);
}

void Close(HWND frame)
{
    SACloseNotebook<Notebook>(frame);
}

SaCnrRecord *ParentOf(HWND cnr, SaCnrRecord *rec)
{
    return static_cast<SaCnrRecord *>(reinterpret_cast<void *>(
        WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(rec), MPFROM2SHORT(CMA_PARENT, CMA_ITEMORDER))));
}

MRESULT FrameInit(HWND h, SaCnrRecord *rec)
{
    auto *nb = new (std::nothrow) Notebook;
    CnrWindowData *wd = rec ? SAQueryFrameData(rec->owningCnr) : nullptr;
    // The rest of the notebook needs the class in both cases. A view record finds it as its parent
    // in the container, while a class record is the class itself.
    SaCnrRecord *cls = rec && rec->type == kTypeClassView ? ParentOf(rec->owningCnr, rec) : rec;
    if (!nb || !rec || !wd || !wd->task.load() || !cls) {
        SAIndexClassNotebookError(h, nb ? kStatusNoData : kStatusNoMemory, 0);
        delete nb;
        // The frame's pointer has not been set yet, so FrameProc finds no notebook and simply
        // destroys the window.
        WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    nb->frame = h;
    nb->rec = rec;
    nb->classRec = cls;
    nb->owningCnr = rec->owningCnr;
    nb->task = wd->task.load();
    // Any record that isn't a view starts a new one. This decides which requests Fill sends, the
    // rule for names and whether OK creates or modifies.
    nb->create = rec->type != kTypeClassView;
    WinSetWindowPtr(h, QWL_USER, nb);
    std::string title = SALoadString(kStrTitle, 80);
    if (const size_t at = title.find("%1"); at != std::string::npos)
        title.replace(at, 2, std::string(rec->name).substr(0, 80));
    SASetWindowText(h, title);
    SASetOkButton(h, kOk, kCancel, false);
    // Counts the posted kMsgFill, so the notebook takes no input before it is filled. FrameProc
    // lowers the count after Fill.
    nb->busy = SACountRequests(nb->frame, nb->busy, +1);
    WinPostMsg(h, kMsgFill, MPVOID, MPVOID);
    return MRFROMLONG(FALSE);
}

MRESULT FrameProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Notebook *nb = msg == WM_INITDLG ? nullptr : FrameData(h);
    switch (msg) {
    case WM_INITDLG: return FrameInit(h, static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2)));
    case kMsgFill:
        if (nb) {
            Fill(nb);
            BusyDown(nb);
        }
        return MRFROMLONG(0);
    case kReqCreateView:
    case kReqModifyView:
    case kReqReadView:
    case kReqClassNames:
    case kReqViewAttrs: {
        const NotebookReply reply = SANotebookReply(h, msg, mp1, mp2, nb ? &nb->wait : nullptr);
        // A held reply comes back later, so its contents must not be freed and its count not
        // lowered yet.
        if (reply == NotebookReply::Held)
            return MRFROMLONG(0);
        if (reply == NotebookReply::Take)
            TaskReply(nb, msg, mp1, mp2);
        // Runs for replies that were not taken as well, so a vector that arrives while the
        // notebook is closing is freed too.
        FreeTaskReply(msg, mp1, mp2);
        if (nb)
            BusyDown(nb);
        return MRFROMLONG(0);
    }
    case kMsgAcls: {
        if (SAHoldReply(h, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (nb) {
            // This completion doesn't go through SANotebookReply, so it keeps the outstanding
            // count itself.
            nb->wait.outstanding = std::max(0, nb->wait.outstanding - 1);
            if (!nb->wait.closing) {
                if (rc)
                    AclsReply(nb, rc);
                else
                    FillFailed(nb, kStatusNoData, 0);
            }
        }
        // Has to come after AclsReply, which reads the names from the reply's memory, and before
        // BusyDown, which may close the notebook.
        SAFreeReply(rc);
        if (nb)
            BusyDown(nb);
        return MRFROMLONG(0);
    }
    case WM_CHAR:
        if (!TakesInput(nb))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        if (!TakesInput(nb))
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk:
            // Checked again here and not left to the button's state, since the command can also
            // come from the keyboard.
            if (nb->ready == kReadyAll) {
                // Kept in the notebook and not in a local variable, because the task thread works
                // on it after this handler has returned.
                nb->pending = StoreAll(nb);
                Request(nb, nb->create ? kReqCreateView : kReqModifyView, MPFROMP(&nb->pending));
            }
            break;
        case kHelp: SAShowHelp(kHelpPanel); break;
        default: WinSendMsg(h, WM_CLOSE, MPVOID, MPVOID); break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        // Cancel and Escape wait while answers are outstanding.
        if (nb && nb->busy > 0 && !nb->wait.closing)
            return MRFROMLONG(0);
        if (nb)
            Close(h);
        else
            WinDestroyWindow(h);
        return MRFROMLONG(0);
    default: break;
    }
    return WinDefDlgProc(h, msg, mp1, mp2);
}

// A view record opens its own view; a class record opened in its views
// mode a new view of the class.
LONG OpenViewNotebook(SaCnrRecord *rec, HWND client)
{
    return SAOpenNotebookFrame(rec, client, kDlgFrame, FrameProc, kStyleBox, kMsgWindow);
}

// The call runs while the program's static objects are set up, and that is what registers
// OpenViewNotebook for class-view records; the constant itself is not read here.
const bool kViewSettings = SASetTypeSettings(kTypeClassView, OpenViewNotebook);

} // namespace
} // namespace kqz::sa
