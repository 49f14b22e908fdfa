// The search template notebook: where an advanced search is composed. A
// description page, a settings page with a tree of classes and views, a tree
// of the chosen views' attributes, the operator value set and one clause page
// per view, and an options page. Everything runs on the window thread; the
// class tree is filled by a thread of its own, and Close and Cancel stay
// disabled until it has reported, so that the dialog never goes while the
// thread still sends to it.
#include "srformint.h"

#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzapi.h"
#include "kqzfmlookup.h"

#include "kqz/alarm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>

namespace kqz::srad {

namespace {

// Loads and runs the dialog for a new or reopened search, and keeps two trees, an operator list
// and a notebook of clause texts in step. WM_INITDLG creates the NotebookData, adds the pages and
// starts a thread that hands the class table to the settings page, then reports
// SR_CLASS_CNR_FILLED to the dialog. Choosing a view copies it with its attributes into the second
// tree; choosing an attribute or operator writes into a clause page. The clauses of a search
// passed to OpenTemplateFrom are laid out when that report arrives, because they are matched to
// class tree records. WM_CLOSE leads to CloseForReal, which frees the data.
constexpr const char *kSource = "KQZOSRAD\\SRTMPL";

// Messages, captions and strings.
constexpr uint32_t kMsgNoMemory = 6599;
constexpr uint32_t kMsgWindowCall = 6511;
constexpr uint32_t kMsgNoEntryData = 6640;
constexpr uint32_t kMsgTemplateFailed = 6819;
constexpr uint32_t kMsgCopyFailed = 6814;
constexpr uint32_t kMsgPageFailed = 6792;
constexpr uint32_t kMsgDescPageFailed = 6815;
constexpr uint32_t kMsgSettingsPageFailed = 6816;
constexpr uint32_t kMsgOptionsPageFailed = 6817;
constexpr uint32_t kMsgRecordFailed = 6805;
constexpr uint32_t kMsgUnknownView = 6782;
constexpr uint32_t kMsgCallFailed = 6506;
constexpr uint32_t kMsgCloseIncomplete = 4301;
constexpr uint32_t kMsgCloseComplete = 4302;
// Result of AddClauseTextToMLE when an attribute is not in the clause's view or could not be read.
// The text is written all the same, and CopyClausePages marks the tab.
constexpr uint32_t kRcNotInView = 7336;
// Result of AddClauseTextToMLE when a phrase gives no text; the field is then left as it was.
constexpr uint32_t kRcNoText = 12;
constexpr USHORT kCaptionTemplate = 5208;
constexpr USHORT kCaptionCopy = 5204;
constexpr USHORT kCaptionClose = 5212;
constexpr ULONG kStrDescStatus = 5132;
constexpr ULONG kStrSettingsStatus = 5121;
constexpr ULONG kStrOptionsStatus = 5155;
constexpr ULONG kStrTabDescription = 5139;
constexpr ULONG kStrTabSettings = 5140;
constexpr ULONG kStrTabOptions = 5153;
constexpr ULONG kStrAllViews = 5118;
constexpr ULONG kStrNotWord = 5238;
constexpr ULONG kHelpDesc = 53001;
constexpr ULONG kHelpSettings = 53008;
constexpr ULONG kHelpOptions = 53019;
constexpr ULONG kHelpClauseBook = 53015;
constexpr ULONG IDD_SR_TEMPLATE_PAGE2_ADD = 5123;
constexpr ULONG IDD_SR_TEMPLATE_PAGE2_REMOVE = 5124;
constexpr ULONG IDD_SR_TEMPLATE_PAGE2_DELETE = 5128;
constexpr ULONG IDD_SR_TEMPLATE_PAGE2_UNDO_PAGE = 5179;
constexpr ULONG IDD_SR_TEMPLATE_PAGE2_UNDO = 5180;
// Sent by the fill thread to the settings page with the class table.
constexpr ULONG kMsgFillClasses = WM_USER + 5012;
constexpr int kValueSetRows = 13;
constexpr size_t kTabTextSize = 64;

// Rows of the operator value set: its picture, the code it writes with the
// NOT flag clear and set, the text added after the name and how far the
// cursor goes back into it.
struct OperatorRow {
    // Null for the AND, OR and NOT rows, whose words are loaded from the resources in
    // TemplatePage2FillValueSet.
    const char *picture;
    // Also the index into OperatorNames::opNames, so that table needs an entry for each code that
    // a writing row can yield, with and without NOT.
    USHORT code;
    USHORT notCode;
    const char *added;
    // Counted from the end of the inserted text: 1 puts the cursor between the two quotes, and 3
    // in "(,)" puts it between the bracket and the comma.
    LONG back;
};
// Indexed by value set row minus one. The NOT code of a comparison is the plain code of its
// opposite: ">" is 2 and becomes 5, which is the code of "<=". AND and OR have the same code
// twice, so the flag does not change them.
constexpr OperatorRow kOperatorRows[kValueSetRows] = {
    {"=", 1, 14, " \"\"", 1},           {">", 2, 5, " \"\"", 1},           {"<", 3, 4, " \"\"", 1},
    {">=", 4, 3, " \"\"", 1},           {"<=", 5, 2, " \"\"", 1},          {"(X1,X2)", 6, 19, " \"(,)\"", 3},
    {"*_", 7, 20, " \"\"", 1},          {"_*", 8, 21, " \"\"", 1},         {"*", 9, 22, " \"\"", 1},
    {"i< X >j", 10, 23, " \"(,)\"", 3}, {nullptr, kOpAnd, kOpAnd, " ", 0}, {nullptr, kOpOr, kOpOr, " ", 0},
    {nullptr, kOpNot, kOpNot, "", 0}};

// Only the window thread touches it.
bool g_notFlag = false;

// A record of either tree.
struct TreeRec {
    // Must stay the first member: the container hands out RECORDCORE pointers, and these are cast
    // straight to TreeRec.
    RECORDCORE core;
    enum Kind : uint8_t { Class, View, Attr } kind;
    // Mirrors the container's in-use emphasis and is what the code tests. SetInUse changes both
    // together.
    bool inUse;
    USHORT id;                  // the class's, view's or attribute's id
    USHORT viewId;              // an attribute's view
    // Lets the class tree be released again when the view leaves the attribute tree. It is null in
    // class and attribute records.
    struct TreeRec *classRec;   // in the attribute tree: the view's record in the class tree
    char name[FM_LK_NAME_SIZE]; // shown as the record's text
};

struct ClausePage {
    // The id given by the clause notebook. It is not zero for a stored page, as AddPage drops a
    // page that got no id.
    ULONG pageId = 0;
    HWND dlg = 0;
    USHORT viewId = 0;
    TreeRec *viewRec = nullptr; // the class tree's record; null for a view that is gone
    // An index into NotebookData::search.clauses; -1 for a page the user started, which has
    // nothing to go back to.
    int savedClause = -1;       // the clause of the saved search that filled it
};

// Created in the settings page's WM_INITDLG, held in its QWL_USER window pointer and deleted in
// its WM_DESTROY. It points back to the NotebookData but does not own it.
struct SettingsData {
    NotebookData *nb = nullptr;
    HWND page = 0;
    HWND classCnr = 0;
    HWND attrCnr = 0;
    HWND book = 0;
    HWND valueSet = 0;
    // Loaded with the value set, and used both for text typed by choosing rows and for the text of
    // saved clauses.
    OperatorNames names;
    std::vector<SrClassRow> table;
    // In the order the pages were added. AddPage and DeletePage change the vector, so a ClausePage
    // pointer must not be kept across either call.
    std::vector<ClausePage> pages;
};

SettingsData *Settings(HWND page)
{
    return static_cast<SettingsData *>(WinQueryWindowPtr(page, QWL_USER));
}
// Null while the settings page is still being loaded, since nb.settings is set only when
// AddTemplatePage returns, and null for good if that page failed. Callers have to test for it.
SettingsData *SettingsOf(NotebookData &nb)
{
    return nb.settings ? Settings(nb.settings) : nullptr;
}

void Enable(HWND dlg, ULONG id, bool on)
{
    if (HWND c = WinWindowFromID(dlg, id))
        WinEnableWindow(c, on);
}

// Close sits in a submenu of the system menu, so the message asks for submenus to be searched too.
// MIA_DISABLED is the mask, and the second value sets or clears that one bit.
void EnableCloseItem(HWND dlg, bool on)
{
    if (HWND sys = WinWindowFromID(dlg, FID_SYSMENU))
        WinSendMsg(sys, MM_SETITEMATTR, MPFROM2SHORT(SC_CLOSE, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
}

// ---- trees ------------------------------------------------------------------

TreeRec *NewRecord(HMODULE mod, HWND cnr, TreeRec::Kind kind, USHORT id, const std::string &name, ULONG icon)
{
    // The container allocates a RECORDCORE plus the extra bytes asked for, hence the subtraction.
    // No constructor runs on this memory, so each field of ours is filled in by hand below.
    auto *r = static_cast<TreeRec *>(static_cast<void *>(
        WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(TreeRec) - sizeof(RECORDCORE)), MPFROMLONG(1))));
    if (!r)
        return nullptr;
    r->kind = kind;
    r->inUse = false;
    r->id = id;
    r->viewId = 0;
    r->classRec = nullptr;
    // Cut to the size of the array if longer. The text is kept inside the record because the
    // container stores only the pointers set next, and they must stay good as long as the record
    // does.
    std::snprintf(r->name, sizeof r->name, "%s", name.c_str());
    r->core.pszIcon = r->core.pszName = r->core.pszText = r->core.pszTree = r->name;
    r->core.hptrIcon = WinLoadPointer(HWND_DESKTOP, mod, icon);
    return r;
}

// Adds the record as the last child of the parent, or as the last root when the parent is null.
// The container returns the new record count, so zero means failure.
bool Insert(HWND cnr, TreeRec *r, TreeRec *parent)
{
    RECORDINSERT ri{};
    ri.cb = sizeof ri;
    ri.pRecordOrder = reinterpret_cast<PRECORDCORE>(CMA_END);
    ri.pRecordParent = parent ? &parent->core : nullptr;
    ri.fInvalidateRecord = TRUE;
    ri.zOrder = CMZ_TOP;
    ri.cRecordsInsert = 1;
    return LONGFROMMR(WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(&r->core), MPFROMP(&ri))) != 0;
}

TreeRec *Query(HWND cnr, TreeRec *from, USHORT how)
{
    return static_cast<TreeRec *>(static_cast<void *>(
        WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(from ? &from->core : nullptr), MPFROM2SHORT(how, CMA_ITEMORDER))));
}

// Takes a snapshot of the direct children, or of the roots when the parent is null. Callers may
// then remove or change records while they loop, without stepping on from a record that has been
// freed.
std::vector<TreeRec *> Children(HWND cnr, TreeRec *parent)
{
    std::vector<TreeRec *> out;
    for (TreeRec *c = parent ? Query(cnr, parent, CMA_FIRSTCHILD) : Query(cnr, nullptr, CMA_FIRST); c;
         c = Query(cnr, c, CMA_NEXT))
        out.push_back(c);
    return out;
}

TreeRec *Selected(HWND cnr)
{
    return static_cast<TreeRec *>(
        static_cast<void *>(WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_SELECTED))));
}

void SetInUse(HWND cnr, TreeRec *r, bool on)
{
    r->inUse = on;
    WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(&r->core), MPFROM2SHORT(on, CRA_INUSE));
}

void InitTree(HWND cnr)
{
    CNRINFO ci{};
    ci.cb = sizeof ci;
    // The mask in the next call names only the window attributes, so the zero fields of the
    // structure are not applied.
    ci.flWindowAttr = CV_TREE | CV_TEXT | CA_TREELINE;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
}

// Searches the class table. The pointer goes into s.table and is good until FillClassRecords
// replaces it; null means the table has no such view.
const SrViewRow *ViewRow(const SettingsData &s, USHORT viewId)
{
    for (const SrClassRow &c : s.table)
        for (const SrViewRow &v : c.views)
            if (v.id == viewId)
                return &v;
    return nullptr;
}

// Add needs a selected view that is not in use. This runs on selection changes and also after the
// in-use marks change, because the selected record can become free or taken without the selection
// moving.
void ToggleAddButton(SettingsData &s)
{
    TreeRec *r = Selected(s.classCnr);
    Enable(s.page, kDidAdd, r && r->kind == TreeRec::View && !r->inUse);
}

void ToggleRemoveButton(SettingsData &s)
{
    TreeRec *r = Selected(s.attrCnr);
    Enable(s.page, kDidRemove, r && r->kind == TreeRec::View);
}

// AttributeSelected and CopyClausePages ask here before they add a page for a known view, which is
// how a view keeps to a single page.
ClausePage *PageOfView(SettingsData &s, USHORT viewId)
{
    for (ClausePage &p : s.pages)
        if (p.viewId == viewId)
            return &p;
    return nullptr;
}

// With no pages, the id returned matches no entry and the result is null, which DeletePage and the
// other callers accept.
ClausePage *TopPage(SettingsData &s)
{
    const auto id =
        static_cast<ULONG>(LONGFROMMR(WinSendMsg(s.book, BKM_QUERYPAGEID, MPFROMLONG(0), MPFROM2SHORT(BKA_TOP, 0))));
    for (ClausePage &p : s.pages)
        if (p.pageId == id)
            return &p;
    return nullptr;
}

HWND ClauseText(const ClausePage &p)
{
    return WinWindowFromID(p.dlg, kDidClauseText);
}

// Collapses the view's class and marks the class and all its views in use,
// so that a second view of a class cannot be chosen.
void SetEmphasis(SettingsData &s, TreeRec *view)
{
    // The parent is the class. Its other views are marked as well: if a class has views A and B,
    // choosing A blocks both.
    TreeRec *cls = Query(s.classCnr, view, CMA_PARENT);
    if (!cls)
        return;
    WinSendMsg(s.classCnr, CM_COLLAPSETREE, MPFROMP(&cls->core), 0);
    SetInUse(s.classCnr, cls, true);
    for (TreeRec *v : Children(s.classCnr, cls))
        SetInUse(s.classCnr, v, true);
}

// Undoes SetEmphasis as far as the clause pages allow. Suppose A and B belong to one class and A
// leaves the attribute tree. If A still has a clause page, only A is released, so A can be put
// back but B stays blocked. If it has none, the class and both views are released.
void RemoveEmphasis(SettingsData &s, TreeRec *view)
{
    if (PageOfView(s, view->id)) {
        SetInUse(s.classCnr, view, false);
        return;
    }
    TreeRec *cls = Query(s.classCnr, view, CMA_PARENT);
    if (!cls)
        return;
    SetInUse(s.classCnr, cls, false);
    for (TreeRec *v : Children(s.classCnr, cls))
        SetInUse(s.classCnr, v, false);
}

// Copies a view from the class tree as a root of the attribute tree, with its attributes below it.
// A view missing from the table is added without attributes, and an attribute that fails is logged
// and skipped.
void AddViewToAttrCnr(SettingsData &s, TreeRec *classView)
{
    TreeRec *v = NewRecord(s.nb->host->resources, s.attrCnr, TreeRec::View, classView->id, classView->name, 5185);
    if (!v || !Insert(s.attrCnr, v, nullptr)) {
        LogProblem(kSource, __LINE__, kMsgRecordFailed, "view record");
        return;
    }
    v->classRec = classView;
    if (const SrViewRow *row = ViewRow(s, classView->id))
        for (const SrAttrRow &a : row->attrs) {
            TreeRec *ar = NewRecord(s.nb->host->resources, s.attrCnr, TreeRec::Attr, a.id, a.name, 5186);
            if (!ar || !Insert(s.attrCnr, ar, v)) {
                LogProblem(kSource, __LINE__, kMsgRecordFailed, "attribute record");
                continue;
            }
            // AttributeSelected finds the clause page by this id, without going through the parent
            // record.
            ar->viewId = classView->id;
        }
    WinSendMsg(s.attrCnr, CM_EXPANDTREE, MPFROMP(&v->core), 0);
}

// The single way into the attribute tree, used by double click, the Add button, undo and the
// copying of a saved search. A view in use is ignored, so repeated calls do not add it twice, and
// null or a class record does nothing.
void ClassCnrViewSelected(SettingsData &s, TreeRec *view)
{
    if (!view || view->kind != TreeRec::View || view->inUse)
        return;
    SetEmphasis(s, view);
    AddViewToAttrCnr(s, view);
    ToggleAddButton(s);
}

void RefreshAddandRemoveButton(SettingsData &s)
{
    ToggleAddButton(s);
    ToggleRemoveButton(s);
}

void RemoveViewFromAttributeLB(SettingsData &s, TreeRec *view)
{
    if (!view || view->kind != TreeRec::View)
        return;
    // Read before the removal, because CMA_FREE releases the record that holds it.
    TreeRec *classView = view->classRec;
    PRECORDCORE one[1] = {&view->core};
    WinSendMsg(s.attrCnr, CM_REMOVERECORD, MPFROMP(one), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
    // Must follow the removal of the record but looks only at the class tree and the pages; clause
    // pages of the view are left open.
    if (classView)
        RemoveEmphasis(s, classView);
    RefreshAddandRemoveButton(s);
}

void EmptyAttrCnr(SettingsData &s)
{
    // Each root is a view, and removing it through the common routine also releases its class for
    // a new choice.
    for (TreeRec *v : Children(s.attrCnr, nullptr))
        RemoveViewFromAttributeLB(s, v);
    Enable(s.page, kDidRemove, false);
}

// ---- clause pages -------------------------------------------------------------

MRESULT ClausePageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    // Taken here because the default dialog procedure would dismiss the page on a command, such as
    // the one Esc sends, and leave the notebook with a page that has no window.
    case WM_COMMAND:
    case WM_CLOSE: return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// These controls act on the top clause page, so they are on only while there is one: AddPage turns
// them on and AfterPagesGone turns them off.
void EnablePageTools(SettingsData &s, bool on)
{
    Enable(s.page, kDidDeletePage, on);
    Enable(s.page, kDidUndoPage, on);
    Enable(s.page, kDidValueSet, on);
}

// Loads a clause dialog, appends it to the notebook and records it, undoing the load if the append
// fails. The result is null on failure; otherwise it points into s.pages and holds only until a
// page is added or deleted.
ClausePage *AddPage(SettingsData &s, USHORT viewId, TreeRec *viewRec, const std::string &tab)
{
    NotebookData &nb = *s.nb;
    const HWND dlg = WinLoadDlg(s.book, s.page, ClausePageProc, nb.host->resources, kDlgClausePage, nullptr);
    if (!dlg) {
        LogProblem(kSource, __LINE__, kMsgWindowCall, "clause page");
        return nullptr;
    }
    const ULONG id = AppendPage(s.book, dlg, tab, "", true);
    if (!id) {
        WinDestroyWindow(dlg);
        LogProblem(kSource, __LINE__, kMsgWindowCall, "clause page");
        return nullptr;
    }
    // The -1 marks a page with no saved clause. CopyClausePages sets the index afterwards.
    s.pages.push_back({id, dlg, viewId, viewRec, -1});
    EnablePageTools(s, true);
    // Reports that there are clauses; AfterPagesGone takes this back when the last page is
    // deleted.
    EnableSearchAndSave(nb.dlg, kFlagClauses, true);
    return &s.pages.back();
}

void TurnTo(SettingsData &s, const ClausePage &p)
{
    WinSendMsg(s.book, BKM_TURNTOPAGE, MPFROMLONG(p.pageId), 0);
}

// The selection of a clause text, as start and end.
std::pair<LONG, LONG> Selection(HWND mle)
{
    // The two ends are equal when nothing is selected, which is why callers test hi > lo.
    const LONG lo = LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MINSEL), 0));
    const LONG hi = LONGFROMMR(WinSendMsg(mle, MLM_QUERYSEL, MPFROMSHORT(MLFQS_MAXSEL), 0));
    return {lo, hi};
}

// Inserts at the cursor and leaves the cursor `back` characters before the
// end of what was inserted.
void AddTextTOMLE(HWND mle, const std::string &text, LONG back)
{
    WinSetFocus(HWND_DESKTOP, mle);
    // Read before the insert, which moves the cursor.
    const LONG at = Selection(mle).first;
    WinSendMsg(mle, MLM_INSERT, MPFROMP(text.c_str()), 0);
    // With the cursor at 20 and a one-character operator name followed by a blank and two quotes,
    // the text has 4 characters and back is 1, so the cursor goes to 20 + 4 - 1 = 23, between the
    // quotes.
    const LONG pos = at + static_cast<LONG>(text.size()) - back;
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(pos), MPFROMLONG(pos));
}

void ReplaceNBMLEText(HWND mle, const std::string &text)
{
    WinSetFocus(HWND_DESKTOP, mle);
    // Cutting clears the selection so that the insert takes its place; the old text goes to the
    // clipboard. Callers come here only when something is selected.
    WinSendMsg(mle, MLM_CUT, 0, 0);
    WinSendMsg(mle, MLM_INSERT, MPFROMP(text.c_str()), 0);
}

// Begins a condition on an attribute. If the word is IF and the attribute is Date, an empty field
// gets "IF [Date] ". A field with text gets a blank and a line break first, so that the new
// condition starts on its own line. The cursor ends up after the last blank, ready for an
// operator.
void StartSearchClause(SettingsData &s, HWND mle, const std::string &attribute)
{
    const bool empty = LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, 0, 0)) == 0;
    std::string text = empty ? s.names.ifWord + " " : " \n" + s.names.ifWord + " ";
    text += "[" + attribute + "] ";
    AddTextTOMLE(mle, text, 0);
}

// Writes an attribute into the clause page of its view, adding the page on first use. Selected
// text is replaced by the bare name, without brackets or an opening word; with no selection a new
// condition is started.
void AttributeSelected(SettingsData &s, TreeRec *attr)
{
    if (!attr || attr->kind != TreeRec::Attr)
        return;
    ClausePage *p = PageOfView(s, attr->viewId);
    if (!p) {
        TreeRec *view = Query(s.attrCnr, attr, CMA_PARENT);
        // Null if the parent cannot be found; the tab then shows the view's number instead of its
        // name.
        TreeRec *classView = view ? view->classRec : nullptr;
        p = AddPage(s, attr->viewId, classView, classView ? classView->name : std::to_string(attr->viewId));
        if (!p)
            return;
    }
    TurnTo(s, *p);
    const HWND mle = ClauseText(*p);
    auto [lo, hi] = Selection(mle);
    if (hi > lo)
        ReplaceNBMLEText(mle, attr->name);
    else
        StartSearchClause(s, mle, attr->name);
}

// Takes the value set's row, counted from 1. The NOT row only flips the flag and writes nothing;
// the next other row uses the flag to pick its code. For example, NOT followed by row 2, ">",
// writes the name of code 5.
void OperatorSelected(SettingsData &s, int row)
{
    if (row < 1 || row > kValueSetRows) {
        WinAlarm(HWND_DESKTOP, WA_WARNING);
        return;
    }
    const OperatorRow &r = kOperatorRows[row - 1];
    if (r.code == kOpNot) {
        // A second choice of NOT takes the first one back.
        g_notFlag = !g_notFlag;
        return;
    }
    const USHORT code = g_notFlag ? r.notCode : r.code;
    // Cleared before the page is looked up, so one NOT is used up by one operator even if there is
    // no page to write to.
    g_notFlag = false;
    ClausePage *p = TopPage(s);
    if (!p)
        return;
    const HWND mle = ClauseText(*p);
    const std::string &name = s.names.opNames[code];
    auto [lo, hi] = Selection(mle);
    // A selected operator is swapped for the new name alone. The quotes are added only when there
    // is no selection, so a value already typed after the old operator stays as it is.
    if (hi > lo)
        ReplaceNBMLEText(mle, name);
    else
        AddTextTOMLE(mle, name + r.added, r.back);
}

void AfterPagesGone(SettingsData &s)
{
    if (!s.pages.empty())
        return;
    EnablePageTools(s, false);
    EnableSearchAndSave(s.nb->dlg, kFlagClauses, false);
}

void DeletePage(SettingsData &s, ClausePage *p)
{
    if (!p)
        return;
    // The notebook lets go of the page before its window is destroyed, and both steps need the
    // entry that the erase below removes. The pointer p is of no use after that.
    WinSendMsg(s.book, BKM_DELETEPAGE, MPFROMLONG(p->pageId), MPFROMSHORT(BKA_SINGLE));
    WinDestroyWindow(p->dlg);
    s.pages.erase(s.pages.begin() + (p - s.pages.data()));
    AfterPagesGone(s);
}

void DeleteAllPages(SettingsData &s)
{
    while (!s.pages.empty())
        DeletePage(s, &s.pages.back());
    // Must come after the pages are gone: RemoveEmphasis frees a whole class only if the view has
    // no page. Emptied earlier, the tree would leave the other views of each class blocked.
    EmptyAttrCnr(s);
}

// Loads the operator words and labels the rows. It needs valueSet and nb to be set, and must run
// before any clause text is written, as that text uses s.names.
void TemplatePage2FillValueSet(SettingsData &s)
{
    s.names = LoadOperatorNames(s.nb->host->hab, s.nb->host->resources);
    const std::string andWord = s.names.andWord, orWord = s.names.orWord;
    const std::string notWord = LoadText(s.nb->host->hab, s.nb->host->resources, kStrNotWord, "NOT");
    for (int r = 1; r <= kValueSetRows; ++r) {
        // Right-to-left resources show the comparisons mirrored; the rows keep their codes.
        const int shown = fRTLResources && r >= 2 && r <= 5 ? (r % 2 == 0 ? r + 1 : r - 1) : r;
        std::string pic = kOperatorRows[r - 1].picture ? kOperatorRows[shown - 1].picture
                          : r == 11                    ? andWord
                          : r == 12                    ? orWord
                                                       : notWord;
        WinSendMsg(s.valueSet, VM_SETITEMATTR, MPFROM2SHORT(r, 1), MPFROM2SHORT(VIA_TEXT, TRUE));
        WinSendMsg(s.valueSet, VM_SETITEM, MPFROM2SHORT(r, 1), MPFROMP(pic.c_str()));
    }
    // Off until the first clause page exists; AddPage turns it on.
    WinEnableWindow(s.valueSet, FALSE);
}

void FillClassRecords(SettingsData &s, std::vector<SrClassRow> rows)
{
    // Stored first, since the tab size is worked out from it and ViewRow later reads the
    // attributes from it.
    s.table = std::move(rows);
    SetClauseNBTabSize(s.book, s.table);
    for (const SrClassRow &c : s.table) {
        // A class without views offers nothing to choose, so it gets no record.
        if (c.views.empty())
            continue;
        TreeRec *cr = NewRecord(s.nb->host->resources, s.classCnr, TreeRec::Class, c.id, c.name, 5184);
        if (!cr || !Insert(s.classCnr, cr, nullptr)) {
            LogProblem(kSource, __LINE__, kMsgRecordFailed, c.name.c_str());
            // The views are skipped with their class, as they would have no parent to go under.
            continue;
        }
        for (const SrViewRow &v : c.views) {
            TreeRec *vr = NewRecord(s.nb->host->resources, s.classCnr, TreeRec::View, v.id, v.name, 5185);
            if (!vr || !Insert(s.classCnr, vr, cr))
                LogProblem(kSource, __LINE__, kMsgRecordFailed, v.name.c_str());
        }
        // Shown open, so that the views can be chosen at once.
        WinSendMsg(s.classCnr, CM_EXPANDTREE, MPFROMP(&cr->core), 0);
    }
    Enable(s.page, kDidAdd, false);
}

// Tab and Shift+Tab skip the middle group of the settings page when nothing
// in it can be used.
bool SettingsTab(SettingsData &s, HWND focus, bool forward)
{
    const ULONG id = WinQueryWindowUShort(focus, QWS_ID);
    // Only direct children of the settings page are handled, so the key keeps its usual path
    // inside a clause page.
    if (WinQueryWindow(focus, QW_PARENT) != s.page)
        return false;
    auto on = [&](ULONG c) { return WinIsWindowEnabled(WinWindowFromID(s.page, c)) != FALSE; };
    const bool attrs = !Children(s.attrCnr, nullptr).empty();
    const bool pages = !s.pages.empty();
    const bool vs = on(kDidValueSet), add = on(kDidAdd), rem = on(kDidRemove);
    bool normal = true;
    ULONG target = 0;
    if (forward) {
        switch (id) {
        // Each case lists what lies between this control and the target. The lists get shorter
        // towards the target, because controls already passed no longer matter.
        case kDidClassCnr: normal = add || rem || attrs || vs || pages; break;
        case kDidAdd: normal = rem || attrs || vs || pages; break;
        case kDidRemove: normal = attrs || vs || pages; break;
        case kDidAttrCnr: normal = vs || pages; break;
        default: return false;
        }
        target = kDidUndoAll;
    } else {
        switch (id) {
        case kDidUndoAll: normal = add || rem || attrs || vs || pages; break;
        case kDidClauseBook: normal = rem || attrs || vs || add; break;
        case kDidValueSet: normal = attrs || rem || add; break;
        default: return false;
        }
        target = kDidClassCnr;
    }
    if (normal)
        return false;
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(s.page, target));
    return true;
}

MRESULT SRTemplatePage2DlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---- the notebook --------------------------------------------------------------

HWND AddTemplatePage(NotebookData &nb, ULONG dlgId, PFNWP proc, ULONG tabId, const char *tabDef, ULONG statusId,
                     const char *statusDef, const char *logText, uint32_t failMsg, ULONG *pageId = nullptr)
{
    const HWND page = WinLoadDlg(nb.book, nb.dlg, proc, nb.host->resources, dlgId, &nb);
    const std::string tab = LoadText(nb.host->hab, nb.host->resources, tabId, tabDef);
    const std::string status = LoadText(nb.host->hab, nb.host->resources, statusId, statusDef);
    // Zero covers both a dialog that did not load and a page the notebook refused. Only in the
    // second case is there a window to destroy.
    const ULONG id = page ? AppendPage(nb.book, page, tab, status, true) : 0;
    if (pageId)
        *pageId = id;
    if (!id) {
        if (page)
            WinDestroyWindow(page);
        LogProblem(kSource, __LINE__, kMsgPageFailed, logText);
        ShowMessage(nb.host->owner ? nb.host->owner : HWND_DESKTOP, kCaptionTemplate, failMsg, MB_OK | MB_ERROR);
        return 0;
    }
    return page;
}

void AddTemplatePages(NotebookData &nb)
{
    SetTemplateNBTabSize(nb.host->hab, nb.host->resources, nb.book);
    nb.desc = AddTemplatePage(nb, kDlgDescPage, SRTemplatePage1DlgProc, kStrTabDescription, "DESCRIPTION",
                              kStrDescStatus, "USE THIS PAGE TO DEINE SEARCH NAME AND DESCRIPTION",
                              "Error Adding 1st page to template", kMsgDescPageFailed, &nb.descPageId);
    nb.settings = AddTemplatePage(nb, kDlgSettingsPage, SRTemplatePage2DlgProc, kStrTabSettings, "SETTINGS",
                                  kStrSettingsStatus, "USE THIS PAGE TO DEFINE SEARCH CRITERIA",
                                  "Error Adding 2nd page to template", kMsgSettingsPageFailed, &nb.settingsPageId);
    nb.options = AddTemplatePage(nb, kDlgOptionsPage, SRTemplatePage3DlgProc, kStrTabOptions, "OPTIONS",
                                 kStrOptionsStatus, "USE THIS PAGE TO DEFINE SEARCH OPTIONS",
                                 "Error Adding 3rd page to template", kMsgOptionsPageFailed, &nb.optionsPageId);
    if (nb.options)
        ResetAllOptions(nb.options);
}

// Starts the thread that gets the class table. It takes copies of the callback and the window
// handles and does not touch the NotebookData, which belongs to the window thread.
void StartClassFill(NotebookData &nb)
{
    auto classes = nb.host->classes;
    const HWND page = nb.settings, dlg = nb.dlg;
    std::thread([classes, page, dlg] {
        const HAB hab = WinInitialize(0);
        // A thread needs its own message queue before it can send messages to windows of another
        // thread.
        const HMQ hmq = WinCreateMsgQueue(hab, 0);
        std::vector<SrClassRow> rows;
        // With no callback the table stays empty, but both messages are still sent, as Cancel and
        // Close wait for the second.
        if (classes)
            rows = classes();
        // This has to be a send and not a post: rows lives on this thread's stack, and the send
        // returns only after the page has moved the contents out.
        WinSendMsg(page, kMsgFillClasses, MPFROMP(&rows), 0);
        // Sent second, because the dialog may answer it by copying a saved search, which looks up
        // records in the tree that the first message fills.
        WinSendMsg(dlg, SR_CLASS_CNR_FILLED, 0, 0);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }).detach();
}

// Takes the dialog down and frees its data. The host's handler and window list are told first,
// while the data still exists. The handle is copied at the start because it is needed after nb is
// deleted.
void CloseForReal(NotebookData *nb)
{
    const HWND dlg = nb->dlg;
    if (nb->host && nb->host->shared)
        nb->host->shared(dlg, WM_DESTROY, 0, 0);
    if (nb->entry && nb->host && nb->host->removeWindow)
        nb->host->removeWindow(*nb->entry, dlg);
    if (nb->sw)
        WinRemoveSwitchEntry(nb->sw);
    // Destroyed before nb is deleted, since the settings page's data points to it.
    for (HWND p : {nb->desc, nb->settings, nb->options})
        if (p)
            WinDestroyWindow(p);
    // Cleared first so that the WM_DESTROY sent by WinDestroyWindow finds no data and does not
    // delete it a second time.
    WinSetWindowPtr(dlg, QWL_USER, nullptr);
    delete nb;
    WinDestroyWindow(dlg);
}

// Asks before closing, with wording that depends on whether all three complete flags are set. No
// is the default button. On Yes it sets closeConfirmed and posts WM_CLOSE again, which then gets
// past the question.
void AskClose(NotebookData &nb)
{
    const bool complete = nb.complete[0] && nb.complete[1] && nb.complete[2];
    const USHORT answer = ShowMessage(nb.dlg, kCaptionClose, complete ? kMsgCloseComplete : kMsgCloseIncomplete,
                                      MB_YESNO | MB_DEFBUTTON2 | MB_WARNING | MB_HELP | MB_MOVEABLE);
    if (answer != MBID_YES)
        return;
    nb.closeConfirmed = true;
    // Turned off so that no save, search or second cancel starts between the answer and the posted
    // WM_CLOSE.
    for (ULONG id : {IDD_SR_TEMPLATE_SAVE, IDD_SR_TEMPLATE_SEARCH, IDD_SR_TEMPLATE_CANCEL})
        Enable(nb.dlg, id, false);
    EnableCloseItem(nb.dlg, false);
    WinPostMsg(nb.dlg, WM_CLOSE, 0, 0);
}

// Passes a message to the host's common handler, or answers 0 if there is no data, host or
// handler.
MRESULT Shared(NotebookData *nb, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (nb && nb->host && nb->host->shared)
        return nb->host->shared(hwnd, msg, mp1, mp2);
    return 0;
}

// Writes one saved clause into a clause text field (see CopyClausePages).
ULONG AddClauseTextToMLE(SettingsData &s, HWND mle, const FormClause &clause);

void CopyClausePages(NotebookData &nb);

bool TabKey(NotebookData &nb, bool forward)
{
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    // The settings page gets the first say; a key it does not take moves the focus in the ordinary
    // way.
    if (SettingsData *s = SettingsOf(nb); s && SettingsTab(*s, focus, forward))
        return true;
    MoveTabFocus(focus, forward);
    return true;
}

} // namespace

// Messages that arrive before WM_INITDLG has stored the data find nb null, so the branches that
// use it test for that.
MRESULT SRTemplateDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    NotebookData *nb = DataOf(hwnd);
    switch (msg) {
    case WM_INITDLG: {
        auto *entry = static_cast<SrFormEntry *>(PVOIDFROMMP(mp2));
        auto *d = new NotebookData;
        d->entry = entry;
        d->host = entry->host;
        d->dlg = hwnd;
        d->book = WinWindowFromID(hwnd, kDidNotebook);
        WinSetWindowPtr(hwnd, QWL_USER, d);
        SWCNTRL sw{};
        sw.hwnd = hwnd;
        sw.uchVisibility = SWL_VISIBLE;
        sw.fbJump = SWL_JUMPABLE;
        d->sw = WinAddSwitchEntry(&sw);
        RemoveSystemMenuItems(hwnd);
        EnableCloseItem(hwnd, false);
        Enable(hwnd, IDD_SR_TEMPLATE_CANCEL, false);
        EnableSearchAndSave(hwnd, kFlagDescription, false);
        InstallTabKeys(d->host->hab, hwnd);
        // Runs after the window pointer, host and notebook handle are set, because the pages
        // receive this data while they load.
        AddTemplatePages(*d);
        // Last, since the thread copies the settings page's handle. Without that page there is
        // nowhere to send the table.
        if (d->settings)
            StartClassFill(*d);
        return MRFROMLONG(FALSE);
    }
    case WM_COMMAND:
        if (!nb)
            return 0;
        switch (SHORT1FROMMP(mp1)) {
        case kCmdTabKey: TabKey(*nb, true); return 0;
        case kCmdBacktabKey: TabKey(*nb, false); return 0;
        case IDD_SR_TEMPLATE_SAVE: BuildAndReply(*nb, SR_ADD_SEARCH); return 0;
        case IDD_SR_TEMPLATE_SEARCH: BuildAndReply(*nb, SR_EXECUTE_SEARCH); return 0;
        case IDD_SR_TEMPLATE_CANCEL: WinPostMsg(hwnd, WM_CLOSE, 0, 0); return 0;
        // Swallowed so that Esc does not reach the default procedure, which would dismiss the
        // dialog without going through WM_CLOSE.
        case DID_CANCEL: return 0;
        case kDidHelp: ShowExtendedHelp(*nb); return 0;
        default: return Shared(nb, hwnd, msg, mp1, mp2);
        }
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            WinPostMsg(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CONTROL:
        if (nb && SHORT1FROMMP(mp1) == kDidNotebook && SHORT2FROMMP(mp1) == BKN_PAGESELECTED)
            return 0;
        if (nb && SHORT1FROMMP(mp1) == kDidNotebook && SHORT2FROMMP(mp1) == BKN_HELP) {
            ShowHelpPanel(*nb, PagePanel(*nb, LONGFROMMP(mp2), kHelpDesc, kHelpSettings, kHelpOptions));
            return 0;
        }
        return Shared(nb, hwnd, msg, mp1, mp2);
    case WM_CLOSE:
        if (!nb)
            return 0;
        // Reached with a flag set either by the user's Yes or by SrSetCloseWithoutAsking. Before
        // the class table has arrived the wish is only noted, and SR_CLASS_CNR_FILLED posts
        // WM_CLOSE again.
        if (nb->closeWithoutAsking || nb->closeConfirmed) {
            if (!nb->classesFilled) {
                nb->closePending = true; // the fill thread still sends to the dialog
                return 0;
            }
            CloseForReal(nb);
            return 0;
        }
        AskClose(*nb);
        return 0;
    case WM_DESTROY:
        // Handles a dialog destroyed by some way other than CloseForReal. After CloseForReal the
        // pointer is null and nothing is left to do.
        if (nb) {
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
            if (nb->entry && nb->host && nb->host->removeWindow)
                nb->host->removeWindow(*nb->entry, hwnd);
            delete nb;
        }
        return 0;
    default:
        if (msg == SR_CLASS_CNR_FILLED) {
            if (!nb)
                return 0;
            nb->classesFilled = true;
            // OpenTemplateFrom only stores the search; its clause pages are built here, when the
            // class tree has its records.
            if (nb->fromSearch)
                CopyClausePages(*nb);
            Enable(hwnd, IDD_SR_TEMPLATE_CANCEL, true);
            EnableCloseItem(hwnd, true);
            // The flag that allowed the close is still set, so this WM_CLOSE now reaches
            // CloseForReal.
            if (nb->closePending)
                WinPostMsg(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        // Messages from WM_USER up that are not known here belong to the host.
        if (msg >= WM_USER)
            return Shared(nb, hwnd, msg, mp1, mp2);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

namespace {

MRESULT SRTemplatePage2DlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    SettingsData *s = Settings(hwnd);
    switch (msg) {
    case WM_INITDLG: {
        auto *d = new SettingsData;
        d->nb = static_cast<NotebookData *>(PVOIDFROMMP(mp2));
        d->page = hwnd;
        d->classCnr = WinWindowFromID(hwnd, kDidClassCnr);
        d->attrCnr = WinWindowFromID(hwnd, kDidAttrCnr);
        d->book = WinWindowFromID(hwnd, kDidClauseBook);
        d->valueSet = WinWindowFromID(hwnd, kDidValueSet);
        WinSetWindowPtr(hwnd, QWL_USER, d);
        // Needs the handles and nb stored above.
        TemplatePage2FillValueSet(*d);
        InitTree(d->classCnr);
        InitTree(d->attrCnr);
        Enable(hwnd, kDidRemove, false);
        Enable(hwnd, kDidAdd, false);
        Enable(hwnd, kDidDeletePage, false);
        Enable(hwnd, kDidUndoPage, false);
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL: {
        // Controls can notify the page while it is being created, before its data exists.
        if (!s)
            return 0;
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kDidClassCnr && code == CN_ENTER) {
            auto *ne = static_cast<NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
            // A double click on empty space gives a null record, which ClassCnrViewSelected
            // ignores.
            auto *r = ne ? reinterpret_cast<TreeRec *>(ne->pRecord) : nullptr;
            // The tree does not open a record on a double click of its own: a class opens
            // and folds up by its enter, so that its views can be reached again.
            if (r && r->kind == TreeRec::Class)
                WinSendMsg(s->classCnr, (r->core.flRecordAttr & CRA_EXPANDED) ? CM_COLLAPSETREE : CM_EXPANDTREE,
                           MPFROMP(&r->core), 0);
            else
                ClassCnrViewSelected(*s, r);
        } else if (id == kDidClassCnr && code == CN_EMPHASIS) {
            ToggleAddButton(*s);
        } else if (id == kDidAttrCnr && code == CN_ENTER) {
            auto *ne = static_cast<NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
            auto *r = ne ? reinterpret_cast<TreeRec *>(ne->pRecord) : nullptr;
            // A double click on a view takes it out of the tree again; on an attribute it writes
            // into the clause.
            if (r && r->kind == TreeRec::View)
                RemoveViewFromAttributeLB(*s, r);
            else if (r)
                AttributeSelected(*s, r);
        } else if (id == kDidAttrCnr && code == CN_EMPHASIS) {
            ToggleRemoveButton(*s);
        } else if (id == kDidValueSet && code == VN_ENTER) {
            // The low word holds the row, counted from 1; there is only one column.
            OperatorSelected(*s, SHORT1FROMMP(mp2));
        } else if (id == kDidClauseBook && code == BKN_HELP) {
            ShowHelpPanel(*s->nb, kHelpClauseBook);
        }
        return 0;
    }
    case WM_COMMAND:
        if (!s)
            return 0;
        switch (SHORT1FROMMP(mp1)) {
        case kDidHelp: ShowExtendedHelp(*s->nb); break;
        case IDD_SR_TEMPLATE_PAGE2_ADD: ClassCnrViewSelected(*s, Selected(s->classCnr)); break;
        case IDD_SR_TEMPLATE_PAGE2_REMOVE: RemoveViewFromAttributeLB(*s, Selected(s->attrCnr)); break;
        case IDD_SR_TEMPLATE_PAGE2_DELETE: DeletePage(*s, TopPage(*s)); break;
        case IDD_SR_TEMPLATE_PAGE2_UNDO_PAGE:
            // Empties the page on top and, if a saved clause filled it, writes that clause again.
            // A page the user started has index -1 and is just emptied.
            if (ClausePage *p = TopPage(*s)) {
                WinSetWindowText(ClauseText(*p), "");
                if (p->savedClause >= 0 && static_cast<size_t>(p->savedClause) < s->nb->search.clauses.size()) {
                    // Puts the view back in the attribute tree if it was removed there. While it
                    // is still in the tree it is in use, and this does nothing.
                    if (p->viewRec)
                        ClassCnrViewSelected(*s, p->viewRec);
                    AddClauseTextToMLE(*s, ClauseText(*p), s->nb->search.clauses[p->savedClause]);
                }
            }
            break;
        case IDD_SR_TEMPLATE_PAGE2_UNDO:
            // A template opened from a search goes back to that search; a new one goes back to
            // having no pages.
            if (s->nb->fromSearch)
                CopyClausePages(*s->nb);
            else
                DeleteAllPages(*s);
            break;
        default: break;
        }
        return 0;
    case WM_DESTROY:
        if (s) {
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
            delete s;
        }
        return 0;
    default:
        if (msg == kMsgFillClasses && s) {
            // Moves the contents out of the filling thread's vector. That thread is waiting in its
            // send, so the vector still exists.
            FillClassRecords(*s, std::move(*static_cast<std::vector<SrClassRow> *>(PVOIDFROMMP(mp1))));
            return 0;
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Finds a view two levels down, under its class. Null means the clause names a view that has no
// record, and CopyClausePages then makes a page with only the number.
TreeRec *FindViewRecord(SettingsData &s, USHORT viewId)
{
    for (TreeRec *c : Children(s.classCnr, nullptr))
        for (TreeRec *v : Children(s.classCnr, c))
            if (v->id == viewId)
                return v;
    return nullptr;
}

// Turns a saved clause into text and inserts it at the cursor. It gives 0, kRcNotInView if some
// attribute is doubtful but the text was written, or kRcNoText if nothing was written.
ULONG AddClauseTextToMLE(SettingsData &s, HWND mle, const FormClause &clause)
{
    SIMSESSION *h = s.nb->host->session;
    ULONG result = 0;
    std::vector<USHORT> viewAttrs;
    bool viewRead = false;
    {
        RCSTRUCT rc{};
        // The all-views clause has no single view to check against, so its attributes are not
        // compared with a list.
        if (clause.viewId != kAllViews && ZarUdiGetClassInfo(h, FM_CLASSTYPE_VIEW, clause.viewId, nullptr, &rc) == 0 &&
            rc.ulParam1) {
            const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
            for (USHORT i = 0; ci->pClassAttrStruct && i < ci->usNbrAttrIds; ++i)
                viewAttrs.push_back(ci->pClassAttrStruct[i].usAttrId);
            // Tells a view with no attributes from one that could not be read. Only a list that
            // was read may rule an attribute out.
            viewRead = true;
        }
        if (rc.ulParam1) {
            // A separate return structure, so that the call does not write over the one that holds
            // the pointer being freed.
            RCSTRUCT frc{};
            ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &frc);
        }
    }
    std::string text;
    for (const FormPhrase &p : clause.phrases) {
        // Remembered but not fatal: later phrases do not reset it, and the phrase is still written
        // so that the user can see and change it.
        if (viewRead && std::find(viewAttrs.begin(), viewAttrs.end(), p.attrId) == viewAttrs.end())
            result = kRcNotInView;
        // Used as the name if the attribute cannot be read, so a phrase with attribute 70 would
        // show "70".
        std::string name = std::to_string(p.attrId);
        RCSTRUCT rc{};
        if (ZarUdiGetAttrInfo(h, p.attrId, nullptr, &rc) == 0 && rc.ulParam1) {
            name = reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1)->szAttributeName;
        } else {
            LogProblem(kSource, __LINE__, kMsgCallFailed, "Error in ZarUdiGetAttrInfo call");
            result = kRcNotInView;
        }
        if (rc.ulParam1) {
            RCSTRUCT frc{};
            ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &frc);
        }
        const std::string phrase = kqz::sr::CreatePhraseText(s.names, name, p.op, p.value, p.connector);
        // Leaves before anything is inserted, so the field does not end up with half a clause.
        if (phrase.empty())
            return kRcNoText;
        text += phrase;
    }
    const LONG at = Selection(mle).first;
    WinSendMsg(mle, MLM_INSERT, MPFROMP(text.c_str()), 0);
    // Back to where the text began, so that the start of the clause is in view.
    WinSendMsg(mle, MLM_SETSEL, MPFROMLONG(at), MPFROMLONG(at));
    return result;
}

void AppendBang(SettingsData &s, const ClausePage &p)
{
    char tab[kTabTextSize] = {};
    BOOKTEXT bt{tab, sizeof tab};
    WinSendMsg(s.book, BKM_QUERYTABTEXT, MPFROMLONG(p.pageId), MPFROMP(&bt));
    // Copied out of the fixed buffer so that the mark can be added whatever the length; "Invoice"
    // becomes "Invoice!".
    std::string t = tab;
    t += "!";
    WinSendMsg(s.book, BKM_SETTABTEXT, MPFROMLONG(p.pageId), MPFROMP(t.c_str()));
}

// Rebuilds the clause pages and the attribute tree from the saved search, for the first filling
// and for undo all. A clause that gets no page is skipped and the rest go on.
void CopyClausePages(NotebookData &nb)
{
    SettingsData *s = SettingsOf(nb);
    if (!s)
        return;
    // Clears earlier pages and in-use marks first; otherwise ClassCnrViewSelected would refuse
    // views still marked from before.
    DeleteAllPages(*s);
    for (size_t i = 0; i < nb.search.clauses.size(); ++i) {
        const FormClause &c = nb.search.clauses[i];
        TreeRec *view = FindViewRecord(*s, c.viewId);
        ClausePage *p = nullptr;
        if (view) {
            ClassCnrViewSelected(*s, view);
            p = PageOfView(*s, c.viewId);
            if (!p)
                p = AddPage(*s, c.viewId, view,
                            c.viewId == kAllViews
                                ? LoadText(nb.host->hab, nb.host->resources, kStrAllViews, "ALL VIEWS")
                                : view->name);
        } else {
            const std::string line = std::to_string(c.viewId) + " is not a valid view id";
            LogProblem(kSource, __LINE__, kMsgUnknownView, line.c_str());
            // Keeps a clause whose view is not in the tree: view 120 gets a tab "120!" and a null
            // record, so its text is not lost.
            p = AddPage(*s, c.viewId, nullptr, std::to_string(c.viewId) + "!");
        }
        if (!p)
            continue;
        // Lets undo page find the clause again.
        p->savedClause = static_cast<int>(i);
        // Only for a known view, as the tab of an unknown one already ends in the mark.
        if (AddClauseTextToMLE(*s, ClauseText(*p), c) == kRcNotInView && view)
            AppendBang(*s, *p);
    }
    if (!s->pages.empty())
        TurnTo(*s, s->pages.front());
}

} // namespace

// Opens an empty template for the entry and returns its window, or 0 after logging and telling the
// user. The entry is passed to WM_INITDLG and its pointer is kept in the NotebookData, so it must
// outlive the dialog.
HWND DisplaySearchTemplate(SrFormEntry &entry)
{
    SrFormHost *host = entry.host;
    if (!host) {
        LogProblem(kSource, __LINE__, kMsgNoEntryData, "pCnrData is null");
        ShowMessage(HWND_DESKTOP, kCaptionTemplate, kMsgTemplateFailed, MB_OK | MB_ERROR,
                    std::to_string(kMsgNoEntryData).c_str());
        return 0;
    }
    const HPOINTER old = WinDisplayHourGlass(0, TRUE);
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SRTemplateDlgProc, host->resources, kDlgTemplate, &entry);
    WinDisplayHourGlass(old, FALSE);
    if (!dlg) {
        LogProblem(kSource, __LINE__, kMsgWindowCall, "Error loading template dialog");
        // The owner may be missing, in which case the message belongs to the desktop.
        ShowMessage(host->owner ? host->owner : HWND_DESKTOP, kCaptionTemplate, kMsgTemplateFailed, MB_OK | MB_ERROR,
                    std::to_string(kMsgWindowCall).c_str());
        return 0;
    }
    if (host->help)
        WinAssociateHelpInstance(host->help, dlg);
    if (host->addWindow)
        host->addWindow(entry, dlg);
    EnableSearchAndSave(dlg, kFlagDescription, false);
    WinShowWindow(dlg, TRUE);
    WinSetWindowPos(dlg, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
    return dlg;
}

HWND OpenTemplateFrom(SrFormEntry &entry, const FormSearch &search)
{
    const HWND dlg = DisplaySearchTemplate(entry);
    if (!dlg) {
        LogProblem(kSource, __LINE__, kMsgTemplateFailed, "template not opened");
        ShowMessage(HWND_DESKTOP, kCaptionCopy, kMsgCopyFailed, MB_OK | MB_ERROR,
                    std::to_string(kMsgTemplateFailed).c_str());
        return 0;
    }
    NotebookData *nb = DataOf(dlg);
    // A copy, so the caller's search need not live on; undo reads this one.
    nb->search = search;
    // Makes SR_CLASS_CNR_FILLED, and later undo all, copy the clause pages from the search.
    nb->fromSearch = true;
    if (nb->desc)
        FillDescriptionPage(nb->desc, search);
    if (nb->options)
        RestoreSearchOptions(nb->options, search.options);
    return dlg;
}

void SrSetReplacedId(HWND dlg, const char *itemId)
{
    // Reads at most 16 characters, so an id that fills its field without a terminator is accepted.
    // Null clears the id.
    if (NotebookData *nb = DataOf(dlg))
        nb->replacedId = itemId ? std::string(itemId, strnlen(itemId, 16)) : std::string();
}

// Null if there is no data or no id. The pointer goes into the NotebookData, so it ends with the
// dialog or with the next SrSetReplacedId.
const char *SrQueryReplacedId(HWND dlg)
{
    NotebookData *nb = DataOf(dlg);
    return nb && !nb->replacedId.empty() ? nb->replacedId.c_str() : nullptr;
}

std::string SrQuerySavedTitle(HWND dlg)
{
    NotebookData *nb = DataOf(dlg);
    return nb ? nb->savedTitle : std::string();
}

// Only skips the question; the caller still has to send or post WM_CLOSE, and the close still
// waits for the class table.
void SrSetCloseWithoutAsking(HWND dlg)
{
    if (NotebookData *nb = DataOf(dlg))
        nb->closeWithoutAsking = true;
}

// Zero also stands for a window without data or without an options page.
USHORT SrQuerySearchOptions(HWND dlg)
{
    NotebookData *nb = DataOf(dlg);
    return nb && nb->options ? QuerySearchOptions(nb->options) : 0;
}

SrFormEntry *SrQueryEntry(HWND dlg)
{
    NotebookData *nb = DataOf(dlg);
    return nb ? nb->entry : nullptr;
}

// The clause texts of the template's pages in notebook order, for the save
// and search builds; turns the notebook to a page when asked.
std::vector<std::pair<USHORT, std::string>> TemplateClauseTexts(NotebookData &nb)
{
    // Empty if there is no settings page. Positions here match the index taken by TurnToClausePage
    // and SetClauseTabText, as long as no page is added or deleted in between.
    std::vector<std::pair<USHORT, std::string>> out;
    if (SettingsData *s = SettingsOf(nb))
        for (const ClausePage &p : s->pages)
            out.emplace_back(p.viewId, WindowText(ClauseText(p)));
    return out;
}

void TurnToClausePage(NotebookData &nb, size_t index)
{
    SettingsData *s = SettingsOf(nb);
    if (!s || index >= s->pages.size())
        return;
    // The outer notebook is turned first, as the clause notebook lies on the settings page and
    // would otherwise stay hidden. An index past the last page does nothing.
    if (nb.settingsPageId)
        WinSendMsg(nb.book, BKM_TURNTOPAGE, MPFROMLONG(nb.settingsPageId), 0);
    TurnTo(*s, s->pages[index]);
}

// Replaces the whole tab text, so a mark such as "!" stays only if the caller includes it.
void SetClauseTabText(NotebookData &nb, size_t index, const std::string &text)
{
    SettingsData *s = SettingsOf(nb);
    if (s && index < s->pages.size())
        WinSendMsg(s->book, BKM_SETTABTEXT, MPFROMLONG(s->pages[index].pageId), MPFROMP(text.c_str()));
}

} // namespace kqz::srad
