// The index-class settings notebook: a new index class or an existing one,
// its names, access list and attributes (the general page), its view
// attribute, six pairs of texts, storage, and workflow and link settings.
// Its lists come from the library and from the index-classes window's task
// thread, which also reads, creates and changes the class.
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

constexpr const char *kSource = "SAWPINB";
constexpr ULONG kDlgFrame = 150, kBook = 151, kOk = 155, kCancel = 156, kHelp = 157, kApply = 159;
constexpr ULONG kStrGeneral = 51, kStrAdvanced = 52, kStrStorage = 57, kStrTitle = 321;
constexpr ULONG kMsgReadOnly = 2176, kMsgAttrInUse = 8521, kMsgNoData = 8503, kMsgWindow = 8515, kMsgApi = 8517,
                kMsgNoMemory = 8012;
constexpr ULONG kStyleBox = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_CANCEL;
constexpr ULONG kStyleInfo = MB_MOVEABLE | MB_INFORMATION | MB_OK;
constexpr ULONG kHelpPanel = 21170;

// Messages of the frame and its pages.
constexpr ULONG kMsgFill = WM_USER + 20, kMsgReady = WM_USER + 22, kMsgAcls = WM_USER + 32,
                kMsgWorkflows = WM_USER + 33, kMsgClasses = WM_USER + 34, kMsgStatus = WM_USER + 36;

// Readiness bits of the pages; OK needs all four.
constexpr ULONG kReadyGeneral = 1, kReadyTexts = 2, kReadyLinks = 4, kReadyStorage = 8, kReadyAll = 15;
constexpr ULONG kReadyAtStart = kReadyTexts | kReadyLinks;

// The pages in their order: dialog, tab text, whether the status shows its number.
struct PageInfo {
    ULONG dialog, tab;
    bool status;
};
constexpr PageInfo kPages[] = {
    {7100, kStrGeneral, true},   {7450, 0, true}, {7200, 0, true}, {7300, kStrStorage, false},
    {7400, kStrAdvanced, false},
};
constexpr size_t kPageCount = std::size(kPages), kNumberedPages = 3;
enum Page : size_t { kGeneral, kViewAttr, kTexts, kStorage, kLinks };

// General page.
constexpr ULONG kLangs = 7101, kClassName = 7103, kViewText2 = 7104, kAvail = 7105, kAdd = 7106, kRemove = 7107,
                kInClass = 7108, kRequired = 7109, kUp = 7110, kDown = 7111, kAcls = 7112, kUndo1 = 7113;
// Page 2.
constexpr ULONG kViewAttr1 = 7455, kUndo2 = 7457;
// Page 3: the six pairs, each a 32-character and an 8-character field, and
// the texts they edit (definition texts 13 to 20 and view texts 3 to 6).
struct PairField {
    ULONG id;
    bool view;   // a view text, else a definition text
    size_t text; // its number
};
constexpr std::array<std::array<PairField, 2>, 6> kPairs = {{
    {{{7201, false, 13}, {7202, false, 14}}},
    {{{7203, true, 3}, {7204, true, 4}}},
    {{{7205, false, 15}, {7206, false, 16}}},
    {{{7207, false, 17}, {7208, false, 18}}},
    {{{7210, false, 19}, {7209, false, 20}}},
    {{{7212, true, 5}, {7211, true, 6}}},
}};
constexpr ULONG kUndo3 = 7213;
// Page 4: an object server and its collection, four times.
constexpr ULONG kServers[4] = {7301, 7303, 7305, 7307}, kColls[4] = {7302, 7304, 7306, 7308}, kUndo4 = 7309;
// Page 5.
constexpr ULONG kItemsSpin = 7401, kFlowCheck = 7402, kFlowAuto = 7403, kFlowList = 7404, kFlowAsked = 7405,
                kLinkCheck = 7406, kLinkAttr = 7407, kLinkClass = 7408, kUndo5 = 7409, kFlowLabel = 7411,
                kLinkAttrLabel = 7412, kLinkClassLabel = 7413;
constexpr LONG kItemsMin = 1, kItemsMax = 31999, kItemsDigits = 5;

// Marks an attribute carries while it is in the class.
constexpr USHORT kMarkViewAttr = 1, kMarkLinkAttr = 2;

struct Attr {
    AttrXref x;
    bool required = false;
    USHORT marks = 0;
};
struct Workflow {
    std::string itemId, name;
};
struct ClassName {
    USHORT id;
    std::string name;
};

struct Notebook {
    HWND frame = 0;
    SaCnrRecord *rec = nullptr;
    HWND owningCnr = 0, task = 0;
    bool create = false, readOnly = false, filled = false, recordIn = false, attrsIn = false;
    int busy = 0;
    ReplyWait wait;
    ULONG ready = kReadyAtStart;
    IndexClassData data;
    std::array<HWND, kPageCount> pages{};
    std::vector<LangEntry> langs;
    std::vector<std::string> acls;
    std::vector<Attr> attrs;
    std::vector<size_t> inClass; // indices into attrs in class order
    std::vector<ObjServEntry> servers;
    std::vector<Workflow> flows;
    std::vector<ClassName> classes;
    LONG langShown = -1; // the language entry the name field edits
    std::vector<bool> nameMissing;
    std::array<bool, 6> pairComplete{true, true, true, true, true, true};
    ULONG linkBits = 0;
    bool storing = false;
};

struct PageParam {
    Notebook *nb;
    size_t page;
};

Notebook *FrameData(HWND frame)
{
    return static_cast<Notebook *>(WinQueryWindowPtr(frame, QWL_USER));
}

void Enable(HWND w, ULONG id, bool on)
{
    WinEnableWindow(WinWindowFromID(w, id), on);
}

bool Checked(HWND w, ULONG id)
{
    return WinSendDlgItemMsg(w, id, BM_QUERYCHECK, MPVOID, MPVOID) != 0;
}

void Check(HWND w, ULONG id, bool on)
{
    WinSendDlgItemMsg(w, id, BM_SETCHECK, MPFROMSHORT(on), MPVOID);
}

std::string Text(HWND w, ULONG id, size_t width)
{
    return SAQueryWindowText(WinWindowFromID(w, id), static_cast<LONG>(width - 1));
}

LONG Selected(HWND w, ULONG id)
{
    return SAListAnswer(WinSendDlgItemMsg(w, id, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
}

void Select(HWND w, ULONG id, LONG at)
{
    if (at >= 0)
        WinSendDlgItemMsg(w, id, LM_SELECTITEM, MPFROMLONG(at), MPFROMLONG(TRUE));
}

void Clear(HWND w, ULONG id)
{
    WinSendDlgItemMsg(w, id, LM_DELETEALL, MPVOID, MPVOID);
}

void Insert(HWND w, ULONG id, const std::string &text, ULONG handle = 0)
{
    SAListInsertItem(WinWindowFromID(w, id), LIT_END, text, handle);
}

ULONG HandleOf(HWND w, ULONG id, LONG at)
{
    return at < 0 ? 0 : LONGFROMMR(WinSendDlgItemMsg(w, id, LM_QUERYITEMHANDLE, MPFROMLONG(at), MPVOID));
}

// The error display of the notebook: a code of its own or a message number.
void Error(HWND owner, ULONG code, ULONG value)
{
    ULONG shown = code;
    std::vector<std::string> inserts;
    if (code == kStatusNoResultRecord) {
        shown = kMsgWindow;
        inserts = {std::to_string(value)};
    } else if (code == kStatusApiFailed) {
        if (IsKnownCode(value)) {
            shown = value;
        } else {
            shown = kMsgApi;
            inserts = {std::to_string(value)};
            SALogProblem(kMsgApi, kSource, __LINE__, &value);
        }
    } else if (code == kStatusNoData) {
        shown = kMsgNoData;
    } else if (code == kStatusNoMemory) {
        shown = kMsgNoMemory;
    }
    SAMessageBox(owner, kStyleBox, shown, shown, inserts);
}

void SetReady(Notebook *nb, ULONG bit, bool on)
{
    nb->ready = on ? nb->ready | bit : nb->ready & ~bit;
    SASetOkButton(nb->frame, kOk, kCancel, !nb->readOnly && nb->ready == kReadyAll);
}

void Close(HWND frame);

void BusyDown(Notebook *nb)
{
    nb->busy = std::max(0, nb->busy - 1);
    if (nb->busy == 0 && nb->wait.closing)
        Close(nb->frame);
}

// A failure while the notebook fills: shown once, and the notebook closes
// when the last reply still owed has come.
void FillFailed(Notebook *nb, ULONG code, ULONG value)
{
    if (nb->wait.closing)
        return;
    Error(nb->frame, code, value);
    nb->wait.closing = true;
}

// ---- the general page -----------------------------------------------------

std::string AttrName(const Notebook *nb, size_t i)
{
    return nb->attrs[i].x.name;
}

void ShowAttrLists(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    Clear(p, kAvail);
    std::vector<size_t> avail;
    for (size_t i = 0; i < nb->attrs.size(); ++i)
        if (!nb->attrs[i].x.reserved && std::find(nb->inClass.begin(), nb->inClass.end(), i) == nb->inClass.end())
            avail.push_back(i);
    std::sort(avail.begin(), avail.end(), [&](size_t a, size_t b) { return AttrName(nb, a) < AttrName(nb, b); });
    for (size_t i : avail)
        Insert(p, kAvail, AttrName(nb, i), static_cast<ULONG>(i));
    Clear(p, kInClass);
    for (size_t i : nb->inClass)
        Insert(p, kInClass, AttrName(nb, i), static_cast<ULONG>(i));
    Enable(p, kAdd, !avail.empty() && !nb->readOnly);
}

void UpdateInClassButtons(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    const LONG at = Selected(p, kInClass);
    const bool any = at >= 0 && !nb->readOnly;
    Enable(p, kRemove, any);
    Enable(p, kRequired, any);
    Enable(p, kUp, any && at > 0);
    Enable(p, kDown, any && static_cast<size_t>(at) + 1 < nb->inClass.size());
    if (at >= 0 && static_cast<size_t>(at) < nb->inClass.size())
        Check(p, kRequired, nb->attrs[nb->inClass[static_cast<size_t>(at)]].required);
    else
        Check(p, kRequired, false);
}

// Pages 2 and 5 list the class's attributes.
void ClassAttrsChanged(Notebook *nb);

void AddToClass(Notebook *nb, size_t attr)
{
    const HWND p = nb->pages[kGeneral];
    const LONG after = Selected(p, kInClass);
    const size_t to = after >= 0 ? static_cast<size_t>(after) + 1 : nb->inClass.size();
    nb->inClass.insert(nb->inClass.begin() + static_cast<std::ptrdiff_t>(std::min(to, nb->inClass.size())), attr);
    ShowAttrLists(nb);
    Select(p, kInClass, static_cast<LONG>(std::min(to, nb->inClass.size() - 1)));
    UpdateInClassButtons(nb);
    ClassAttrsChanged(nb);
}

bool RemoveFromClass(Notebook *nb, size_t at)
{
    const size_t attr = nb->inClass[at];
    if (nb->attrs[attr].marks) {
        SAMessageBox(nb->frame, kStyleBox, kMsgAttrInUse, kMsgAttrInUse, {});
        return false;
    }
    nb->attrs[attr].required = false;
    nb->inClass.erase(nb->inClass.begin() + static_cast<std::ptrdiff_t>(at));
    ShowAttrLists(nb);
    const HWND p = nb->pages[kGeneral];
    if (!nb->inClass.empty())
        Select(p, kInClass, static_cast<LONG>(std::min(at, nb->inClass.size() - 1)));
    UpdateInClassButtons(nb);
    ClassAttrsChanged(nb);
    return true;
}

void GeneralReadiness(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    const bool named = nb->create
                           ? !StripBlanks(Text(p, kClassName, FM_LK_NAME_SIZE)).empty()
                           : std::none_of(nb->nameMissing.begin(), nb->nameMissing.end(), [](bool b) { return b; });
    SetReady(nb, kReadyGeneral, named && Selected(p, kAcls) >= 0);
}

void ShowLanguage(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    const LONG at = Selected(p, kLangs);
    nb->langShown = -1;
    if (at < 0)
        return;
    const auto entry = static_cast<LONG>(HandleOf(p, kLangs, at));
    if (entry < 0 || static_cast<size_t>(entry) >= nb->langs.size())
        return;
    SASetDlgItemText(p, kClassName, nb->langs[static_cast<size_t>(entry)].nameEdited);
    nb->langShown = entry;
}

void NameChanged(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    if (nb->langShown >= 0) {
        LangEntry &e = nb->langs[static_cast<size_t>(nb->langShown)];
        e.nameEdited = StripBlanks(Text(p, kClassName, FM_LK_NAME_SIZE));
        e.changed = e.nameEdited != e.nameRead;
        if (!nb->create && static_cast<size_t>(nb->langShown) < nb->nameMissing.size())
            nb->nameMissing[static_cast<size_t>(nb->langShown)] = e.nameEdited.empty();
    }
    GeneralReadiness(nb);
}

void PlaceRecordAttrs(Notebook *nb)
{
    if (!nb->recordIn || !nb->attrsIn)
        return;
    nb->inClass.clear();
    for (Attr &a : nb->attrs) {
        a.required = false;
        a.marks = 0;
    }
    for (const CLASSATTRSTRUCT &ca : nb->data.attrs)
        for (size_t i = 0; i < nb->attrs.size(); ++i)
            if (nb->attrs[i].x.id == ca.usAttrId) {
                Attr &a = nb->attrs[i];
                a.required = ca.fAttrRequiredField != 0;
                if (a.x.name == nb->data.viewText1Name && !a.x.name.empty())
                    a.marks |= kMarkViewAttr;
                if (a.x.name == nb->data.defText11Name && !a.x.name.empty())
                    a.marks |= kMarkLinkAttr;
                nb->inClass.push_back(i);
            }
    ShowAttrLists(nb);
    UpdateInClassButtons(nb);
    ClassAttrsChanged(nb);
}

void SelectAcl(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    LONG at = SAListSelectString(WinWindowFromID(p, kAcls), nb->data.aclName);
    if (at < 0 && SAListCount(WinWindowFromID(p, kAcls)) > 0)
        Select(p, kAcls, 0);
}

void FillGeneral(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    for (LangEntry &e : nb->langs) {
        e.changed = false;
        e.nameEdited = e.nameRead;
    }
    // The name of the class's own language is the one the library keeps.
    for (LangEntry &e : nb->langs)
        if (e.code == nb->data.language && e.nameRead.empty() && !nb->create)
            e.nameRead = e.nameEdited = nb->data.className;
    nb->nameMissing.assign(nb->langs.size(), false);
    ShowLanguage(nb);
    SASetDlgItemText(p, kViewText2, nb->data.viewTexts[1]);
    SelectAcl(nb);
    PlaceRecordAttrs(nb);
    GeneralReadiness(nb);
}

void StoreGeneral(Notebook *nb)
{
    const HWND p = nb->pages[kGeneral];
    IndexClassData &d = nb->data;
    d.langs = nb->langs;
    // The class is named in the user's language, or else in the first one with a name.
    const LangEntry *primary = nullptr;
    for (const LangEntry &e : nb->langs)
        if (e.code == g.language && !e.nameEdited.empty())
            primary = &e;
    for (const LangEntry &e : nb->langs)
        if (!primary && !e.nameEdited.empty())
            primary = &e;
    if (primary && (primary->code != d.language || primary->nameEdited != d.className)) {
        d.changes |= kChangeNames;
        d.language = primary->code;
        d.className = primary->nameEdited;
    }
    if (std::any_of(nb->langs.begin(), nb->langs.end(), [](const LangEntry &e) { return e.changed; }))
        d.changes |= kChangeNames;
    const std::string text2 = Text(p, kViewText2, 9);
    if (text2 != d.viewTexts[1]) {
        d.viewTexts[1] = text2;
        d.changes |= kChangeViewText2;
    }
    std::string acl;
    SAListQuerySelection(WinWindowFromID(p, kAcls), &acl, nullptr);
    acl = acl.substr(0, FM_LK_ACLNAME_SIZE - 1);
    if (acl != d.aclName) {
        d.aclName = acl;
        d.changes |= kChangeDefinition;
    }
    std::vector<CLASSATTRSTRUCT> list;
    for (size_t i : nb->inClass)
        list.push_back(
            {CLASSATTRSTRUCT_STRUCT, static_cast<BOOL32>(nb->attrs[i].required ? TRUE : FALSE), 0, nb->attrs[i].x.id});
    const bool same = list.size() == d.attrs.size() &&
                      std::equal(list.begin(), list.end(), d.attrs.begin(), [](const auto &a, const auto &b) {
                          return a.usAttrId == b.usAttrId && (a.fAttrRequiredField != 0) == (b.fAttrRequiredField != 0);
                      });
    if (!same) {
        d.changes |= kChangeDefinition | kChangeAttrList;
        d.attrs = std::move(list);
    }
}

// ---- pages 2 to 5 -------------------------------------------------------------

// The attributes of the class sorted by name, as pages 2 and 5 list them.
std::vector<size_t> ClassAttrsByName(const Notebook *nb)
{
    std::vector<size_t> v = nb->inClass;
    std::sort(v.begin(), v.end(), [&](size_t a, size_t b) { return AttrName(nb, a) < AttrName(nb, b); });
    return v;
}

void FillAttrCombo(Notebook *nb, HWND page, ULONG id, const std::string &keep)
{
    Clear(page, id);
    Insert(page, id, "", 0xFFFF);
    for (size_t i : ClassAttrsByName(nb))
        Insert(page, id, AttrName(nb, i), static_cast<ULONG>(i));
    const LONG at = keep.empty() ? 0 : SAListSelectString(WinWindowFromID(page, id), keep);
    if (at < 0)
        Select(page, id, 0);
    else
        Select(page, id, at);
}

LONG AttrChosen(Notebook *nb, HWND page, ULONG id)
{
    const LONG at = Selected(page, id);
    if (at <= 0)
        return -1;
    const ULONG h = HandleOf(page, id, at);
    return h < nb->attrs.size() ? static_cast<LONG>(h) : -1;
}

void MarkChosen(Notebook *nb, USHORT mark, LONG attr)
{
    for (Attr &a : nb->attrs)
        a.marks &= static_cast<USHORT>(~mark);
    if (attr >= 0)
        nb->attrs[static_cast<size_t>(attr)].marks |= mark;
}

void LinkReadiness(Notebook *nb);

void FillLinkClasses(Notebook *nb)
{
    const HWND p = nb->pages[kLinks];
    Clear(p, kLinkClass);
    const LONG attr = AttrChosen(nb, p, kLinkAttr);
    if (attr >= 0)
        for (const USHORT cls : nb->attrs[static_cast<size_t>(attr)].x.classes)
            for (const ClassName &c : nb->classes)
                if (c.id == cls && c.id != nb->data.classId)
                    Insert(p, kLinkClass, c.name, c.id);
    LinkReadiness(nb);
}

void ClassAttrsChanged(Notebook *nb)
{
    if (nb->storing)
        return;
    if (const HWND p = nb->pages[kViewAttr]) {
        std::string keep;
        SAListQuerySelection(WinWindowFromID(p, kViewAttr1), &keep, nullptr);
        FillAttrCombo(nb, p, kViewAttr1, keep);
        MarkChosen(nb, kMarkViewAttr, AttrChosen(nb, p, kViewAttr1));
    }
    if (const HWND p = nb->pages[kLinks]) {
        std::string keep;
        SAListQuerySelection(WinWindowFromID(p, kLinkAttr), &keep, nullptr);
        FillAttrCombo(nb, p, kLinkAttr, keep);
        const bool any = !nb->inClass.empty() && !nb->readOnly;
        Enable(p, kLinkCheck, any);
        if (!any && Checked(p, kLinkCheck)) {
            Check(p, kLinkCheck, false);
            MarkChosen(nb, kMarkLinkAttr, -1);
        }
        LinkReadiness(nb);
    }
}

void FillViewAttr(Notebook *nb)
{
    const HWND p = nb->pages[kViewAttr];
    FillAttrCombo(nb, p, kViewAttr1, nb->data.viewText1Name);
    MarkChosen(nb, kMarkViewAttr, AttrChosen(nb, p, kViewAttr1));
}

void StoreViewAttr(Notebook *nb)
{
    const HWND p = nb->pages[kViewAttr];
    const LONG attr = AttrChosen(nb, p, kViewAttr1);
    const std::string name = attr >= 0 ? AttrName(nb, static_cast<size_t>(attr)) : std::string();
    if (name == nb->data.viewText1Name)
        return;
    nb->data.viewText1Name = name;
    nb->data.viewTexts[0] = attr >= 0 ? std::to_string(nb->attrs[static_cast<size_t>(attr)].x.id) : std::string();
    nb->data.changes |= kChangeViewText1;
}

std::string &PairText(IndexClassData &d, const PairField &f)
{
    return f.view ? d.viewTexts[f.text - 1] : d.defTexts[f.text - 1];
}

size_t PairWidth(size_t column)
{
    return column == 0 ? FM_LK_NAME_SIZE : 9;
}

void TextsReadiness(Notebook *nb)
{
    const HWND p = nb->pages[kTexts];
    for (size_t i = 0; i < kPairs.size(); ++i) {
        const bool a = !Text(p, kPairs[i][0].id, PairWidth(0)).empty(),
                   b = !Text(p, kPairs[i][1].id, PairWidth(1)).empty();
        nb->pairComplete[i] = a == b;
    }
    SetReady(nb, kReadyTexts, std::all_of(nb->pairComplete.begin(), nb->pairComplete.end(), [](bool c) { return c; }));
}

void FillTexts(Notebook *nb)
{
    const HWND p = nb->pages[kTexts];
    for (const auto &pair : kPairs)
        for (size_t c = 0; c < 2; ++c) {
            WinSendDlgItemMsg(p, pair[c].id, EM_SETTEXTLIMIT, MPFROMSHORT(PairWidth(c) - 1), MPVOID);
            SASetDlgItemText(p, pair[c].id, PairText(nb->data, pair[c]));
        }
    TextsReadiness(nb);
}

void StoreTexts(Notebook *nb)
{
    const HWND p = nb->pages[kTexts];
    for (const auto &pair : kPairs)
        for (size_t c = 0; c < 2; ++c) {
            const std::string t = Text(p, pair[c].id, PairWidth(c));
            std::string &kept = PairText(nb->data, pair[c]);
            if (t == kept)
                continue;
            kept = t;
            nb->data.changes |= pair[c].view ? ViewTextBit(pair[c].text) : DefTextBit(pair[c].text);
        }
}

const ObjServEntry *ServerChosen(Notebook *nb, size_t row)
{
    const HWND p = nb->pages[kStorage];
    const LONG at = Selected(p, kServers[row]);
    if (at <= 0)
        return nullptr;
    const ULONG h = HandleOf(p, kServers[row], at);
    return h < nb->servers.size() ? &nb->servers[h] : nullptr;
}

void StorageReadiness(Notebook *nb)
{
    const HWND p = nb->pages[kStorage];
    bool ready = Selected(p, kColls[0]) > 0;
    for (size_t row = 1; row < 4; ++row)
        if (ServerChosen(nb, row) && Selected(p, kColls[row]) <= 0)
            ready = false;
    SetReady(nb, kReadyStorage, ready);
}

void FillCollections(Notebook *nb, size_t row, const std::string &keepName, LONG keepCode)
{
    const HWND p = nb->pages[kStorage];
    Clear(p, kColls[row]);
    Insert(p, kColls[row], "", 0xFFFF);
    const ObjServEntry *s = ServerChosen(nb, row);
    if (!s) {
        Select(p, kColls[row], 0);
        return;
    }
    LONG at = 0, i = 1;
    for (const CollectionEntry &c : s->collections) {
        Insert(p, kColls[row], c.name, static_cast<ULONG>(static_cast<USHORT>(c.code)));
        if ((!keepName.empty() && c.name == keepName) || (keepCode >= 0 && c.code == keepCode))
            at = i;
        ++i;
    }
    Select(p, kColls[row], at);
}

LONG CodeOf(const std::string &text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("-0123456789") != std::string::npos)
        return -1;
    return std::stol(text);
}

void FillStorage(Notebook *nb)
{
    const HWND p = nb->pages[kStorage];
    for (size_t row = 0; row < 4; ++row) {
        Clear(p, kServers[row]);
        Insert(p, kServers[row], "", 0xFFFF);
        LONG at = 0;
        for (size_t i = 0; i < nb->servers.size(); ++i) {
            Insert(p, kServers[row], nb->servers[i].name, static_cast<ULONG>(i));
            const bool chosen = row == 0 ? ServerIsSite(nb->servers[i].name, nb->data.storeSite)
                                         : nb->servers[i].code == CodeOf(nb->data.defTexts[2 * (row - 1)]);
            if (chosen)
                at = static_cast<LONG>(i) + 1;
        }
        Select(p, kServers[row], at);
        if (row == 0)
            FillCollections(nb, 0, nb->data.collection, -1);
        else
            FillCollections(nb, row, "", CodeOf(nb->data.defTexts[2 * (row - 1) + 1]));
    }
    StorageReadiness(nb);
}

void StoreStorage(Notebook *nb)
{
    const HWND p = nb->pages[kStorage];
    IndexClassData &d = nb->data;
    const ObjServEntry *site = ServerChosen(nb, 0);
    std::string coll;
    if (Selected(p, kColls[0]) > 0)
        SAListQuerySelection(WinWindowFromID(p, kColls[0]), &coll, nullptr);
    const std::string siteName = site ? site->name : std::string();
    if (!(siteName.empty() ? d.storeSite.empty() : ServerIsSite(siteName, d.storeSite)) || coll != d.collection) {
        d.storeSite = siteName;
        d.collection = coll.substr(0, FM_LK_COLLECTION_SIZE - 1);
        d.changes |= kChangeDefinition;
    }
    for (size_t row = 1; row < 4; ++row) {
        const ObjServEntry *s = ServerChosen(nb, row);
        const LONG at = Selected(p, kColls[row]);
        const std::string server = s ? std::to_string(s->code) : std::string();
        const std::string code =
            s && at > 0 ? std::to_string(static_cast<SHORT>(HandleOf(p, kColls[row], at))) : std::string();
        for (const auto &[text, value] : {std::pair{2 * (row - 1), server}, std::pair{2 * (row - 1) + 1, code}})
            if (d.defTexts[text] != value) {
                d.defTexts[text] = value;
                d.changes |= DefTextBit(text + 1);
            }
    }
}

void EnableFlow(Notebook *nb, bool on)
{
    const HWND p = nb->pages[kLinks];
    for (const ULONG id : {kFlowAuto, kFlowAsked, kFlowLabel, kFlowList})
        Enable(p, id, on && !nb->readOnly);
}

void EnableLink(Notebook *nb, bool on)
{
    const HWND p = nb->pages[kLinks];
    for (const ULONG id : {kLinkAttr, kLinkClass, kLinkAttrLabel, kLinkClassLabel})
        Enable(p, id, on && !nb->readOnly);
}

void LinkReadiness(Notebook *nb)
{
    const HWND p = nb->pages[kLinks];
    if (!p)
        return;
    const bool link = Checked(p, kLinkCheck), flow = Checked(p, kFlowCheck);
    const bool linked = !link || (AttrChosen(nb, p, kLinkAttr) >= 0 && Selected(p, kLinkClass) >= 0);
    const bool flowing = !flow || Selected(p, kFlowList) >= 0;
    SetReady(nb, kReadyLinks, linked && flowing);
}

void FillFlows(Notebook *nb)
{
    const HWND p = nb->pages[kLinks];
    Clear(p, kFlowList);
    for (size_t i = 0; i < nb->flows.size(); ++i)
        Insert(p, kFlowList, nb->flows[i].name, static_cast<ULONG>(i));
}

void FillLinks(Notebook *nb)
{
    const HWND p = nb->pages[kLinks];
    const IndexClassData &d = nb->data;
    const LONG items = CodeOf(d.defTexts[6]);
    WinSendDlgItemMsg(p, kItemsSpin, SPBM_SETCURRENTVALUE, MPFROMLONG(items >= kItemsMin ? items : kItemsMin), MPVOID);
    const LONG flow = CodeOf(d.defTexts[7]);
    Check(p, kFlowCheck, flow == 1 || flow == 2);
    Check(p, kFlowAuto, flow != 2);
    Check(p, kFlowAsked, flow == 2);
    EnableFlow(nb, flow == 1 || flow == 2);
    for (size_t i = 0; i < nb->flows.size(); ++i)
        if (nb->flows[i].itemId == d.defTexts[8])
            Select(p, kFlowList, static_cast<LONG>(i));
    const bool link = CodeOf(d.defTexts[9]) >= 1;
    Check(p, kLinkCheck, link);
    EnableLink(nb, link);
    FillAttrCombo(nb, p, kLinkAttr, link ? d.defText11Name : std::string());
    MarkChosen(nb, kMarkLinkAttr, link ? AttrChosen(nb, p, kLinkAttr) : -1);
    FillLinkClasses(nb);
    const LONG cls = CodeOf(d.defTexts[11]);
    for (LONG i = 0, n = SAListCount(WinWindowFromID(p, kLinkClass)); i < n; ++i)
        if (static_cast<LONG>(HandleOf(p, kLinkClass, i)) == cls)
            Select(p, kLinkClass, i);
    LinkReadiness(nb);
}

void StoreLinks(Notebook *nb)
{
    const HWND p = nb->pages[kLinks];
    IndexClassData &d = nb->data;
    const auto put = [&](size_t text, const std::string &value) {
        if (d.defTexts[text - 1] != value) {
            d.defTexts[text - 1] = value;
            d.changes |= DefTextBit(text);
        }
    };
    LONG items = kItemsMin;
    WinSendDlgItemMsg(p, kItemsSpin, SPBM_QUERYVALUE, MPFROMP(&items), MPFROM2SHORT(0, SPBQ_DONOTUPDATE));
    put(7, std::to_string(std::clamp(items, kItemsMin, kItemsMax)));
    const int flow = Checked(p, kFlowCheck) ? (Checked(p, kFlowAsked) ? 2 : 1) : 0;
    put(8, std::to_string(flow));
    if (flow > 0) {
        const LONG at = Selected(p, kFlowList);
        const ULONG h = HandleOf(p, kFlowList, at);
        put(9, at >= 0 && h < nb->flows.size() ? nb->flows[h].itemId : std::string());
    }
    const bool link = Checked(p, kLinkCheck);
    put(10, link ? "1" : "0");
    const LONG attr = link ? AttrChosen(nb, p, kLinkAttr) : -1;
    const LONG clsAt = link ? Selected(p, kLinkClass) : -1;
    put(11, attr >= 0 ? std::to_string(nb->attrs[static_cast<size_t>(attr)].x.id) : std::string());
    put(12, clsAt >= 0 ? std::to_string(HandleOf(p, kLinkClass, clsAt)) : std::string());
    d.defText11Name = attr >= 0 ? AttrName(nb, static_cast<size_t>(attr)) : std::string();
}

void FillPage(Notebook *nb, size_t page)
{
    switch (page) {
    case kGeneral: FillGeneral(nb); break;
    case kViewAttr: FillViewAttr(nb); break;
    case kTexts: FillTexts(nb); break;
    case kStorage: FillStorage(nb); break;
    default: FillLinks(nb); break;
    }
}

void StorePage(Notebook *nb, size_t page)
{
    switch (page) {
    case kGeneral: StoreGeneral(nb); break;
    case kViewAttr: StoreViewAttr(nb); break;
    case kTexts: StoreTexts(nb); break;
    case kStorage: StoreStorage(nb); break;
    default: StoreLinks(nb); break;
    }
}

void FillAll(Notebook *nb)
{
    for (size_t p = 0; p < kPageCount; ++p)
        FillPage(nb, p);
}

// ---- page controls -------------------------------------------------------

void PageControl(Notebook *nb, size_t page, ULONG id, ULONG what)
{
    const HWND p = nb->pages[page];
    switch (page) {
    case kGeneral:
        if (id == kClassName && what == EN_CHANGE)
            NameChanged(nb);
        else if (id == kLangs && what == LN_SELECT)
            ShowLanguage(nb);
        else if (id == kAcls && what == LN_SELECT)
            GeneralReadiness(nb);
        else if (id == kInClass && what == LN_SELECT)
            UpdateInClassButtons(nb);
        else if (id == kAvail && what == LN_SELECT)
            Enable(p, kAdd, Selected(p, kAvail) >= 0 && !nb->readOnly);
        else if (id == kRequired && what == BN_CLICKED) {
            const LONG at = Selected(p, kInClass);
            if (at >= 0 && static_cast<size_t>(at) < nb->inClass.size())
                nb->attrs[nb->inClass[static_cast<size_t>(at)]].required = Checked(p, kRequired);
        }
        break;
    case kViewAttr:
        if (id == kViewAttr1 && what == CBN_LBSELECT)
            MarkChosen(nb, kMarkViewAttr, AttrChosen(nb, p, kViewAttr1));
        break;
    case kTexts:
        if (what == EN_CHANGE)
            TextsReadiness(nb);
        break;
    case kStorage:
        if (what != CBN_LBSELECT)
            break;
        for (size_t row = 0; row < 4; ++row)
            if (id == kServers[row]) {
                std::string keep;
                SAListQuerySelection(WinWindowFromID(p, kColls[row]), &keep, nullptr);
                FillCollections(nb, row, keep, -1);
            }
        StorageReadiness(nb);
        break;
    default:
        if (id == kFlowCheck && what == BN_CLICKED)
            EnableFlow(nb, Checked(p, kFlowCheck));
        else if (id == kLinkCheck && what == BN_CLICKED) {
            const bool on = Checked(p, kLinkCheck);
            EnableLink(nb, on);
            if (!on) {
                Select(p, kLinkAttr, 0);
                MarkChosen(nb, kMarkLinkAttr, -1);
                Clear(p, kLinkClass);
            }
        } else if (id == kLinkAttr && what == CBN_LBSELECT) {
            MarkChosen(nb, kMarkLinkAttr, AttrChosen(nb, p, kLinkAttr));
            FillLinkClasses(nb);
        }
        LinkReadiness(nb);
        break;
    }
}

void PageCommand(Notebook *nb, size_t page, ULONG id)
{
    const HWND p = nb->pages[page];
    if (page == kGeneral) {
        if (id == kAdd) {
            const LONG at = Selected(p, kAvail);
            if (at >= 0)
                AddToClass(nb, HandleOf(p, kAvail, at));
            if (SAListCount(WinWindowFromID(p, kAvail)) == 0)
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(p, kRemove));
            return;
        }
        if (id == kRemove) {
            const LONG at = Selected(p, kInClass);
            if (at >= 0 && RemoveFromClass(nb, static_cast<size_t>(at)) && nb->inClass.empty())
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(p, kAdd));
            return;
        }
        if (id == kUp || id == kDown) {
            const LONG at = Selected(p, kInClass);
            const LONG to = at + (id == kUp ? -1 : 1);
            if (at < 0 || to < 0 || static_cast<size_t>(to) >= nb->inClass.size())
                return;
            std::swap(nb->inClass[static_cast<size_t>(at)], nb->inClass[static_cast<size_t>(to)]);
            ShowAttrLists(nb);
            Select(p, kInClass, to);
            UpdateInClassButtons(nb);
            return;
        }
    }
    if (id == kUndo1 || id == kUndo2 || id == kUndo3 || id == kUndo4 || id == kUndo5)
        FillPage(nb, page);
    else if (id == DID_CANCEL)
        WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
}

MRESULT PageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *pp = static_cast<PageParam *>(WinQueryWindowPtr(h, QWL_USER));
    Notebook *nb = pp ? pp->nb : nullptr;
    switch (msg) {
    case WM_INITDLG: WinSetWindowPtr(h, QWL_USER, PVOIDFROMMP(mp2)); return MRFROMLONG(FALSE);
    case WM_CONTROL:
        if (nb && nb->filled && nb->busy == 0 && !nb->wait.closing && !nb->storing)
            PageControl(nb, pp->page, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (nb && nb->busy == 0 && !nb->wait.closing && !nb->readOnly)
            PageCommand(nb, pp->page, SHORT1FROMMP(mp1));
        else if (nb && SHORT1FROMMP(mp1) == DID_CANCEL && nb->busy == 0)
            WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_CHAR:
        if (nb && (nb->busy > 0 || nb->wait.closing))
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
    if (!SAPostMsgRetry(nb->task, msg, MPFROMHWND(nb->frame), mp2, 0)) {
        FillFailed(nb, kStatusNoData, 0);
        return false;
    }
    ++nb->busy;
    ++nb->wait.outstanding;
    return true;
}

bool StartAsync(Notebook *nb, ULONG reply, const AsyncCall &call)
{
    if (!SAStartAsync(nb->frame, reply, call, kSource, __LINE__)) {
        nb->wait.closing = true;
        return false;
    }
    ++nb->busy;
    ++nb->wait.outstanding;
    return true;
}

bool InsertPages(Notebook *nb)
{
    const HWND book = WinWindowFromID(nb->frame, kBook);
    for (size_t p = 0; p < kPageCount; ++p) {
        const PageInfo &info = kPages[p];
        auto *param = new (std::nothrow) PageParam{nb, p};
        const std::string tab = info.tab ? SALoadString(info.tab, 40) : std::string();
        const std::string status = info.status ? SAPageStatus(p + 1, kNumberedPages) : std::string();
        nb->pages[p] = param ? SAInsertNotebookPage(book, info.dialog, PageProc, param, tab, status) : 0;
        if (!nb->pages[p]) {
            delete param;
            return false;
        }
    }
    const HWND p5 = nb->pages[kLinks];
    WinSendDlgItemMsg(p5, kItemsSpin, SPBM_SETLIMITS, MPFROMLONG(kItemsMax), MPFROMLONG(kItemsMin));
    WinSendDlgItemMsg(p5, kItemsSpin, SPBM_SETTEXTLIMIT, MPFROMSHORT(kItemsDigits), MPVOID);
    WinSendDlgItemMsg(nb->pages[kGeneral], kClassName, EM_SETTEXTLIMIT, MPFROMSHORT(FM_LK_NAME_SIZE - 1), MPVOID);
    WinSendDlgItemMsg(nb->pages[kGeneral], kViewText2, EM_SETTEXTLIMIT, MPFROMSHORT(8), MPVOID);
    WinSendMsg(book, BKM_TURNTOPAGE,
               MPFROMLONG(LONGFROMMR(WinSendMsg(book, BKM_QUERYPAGEID, MPVOID, MPFROM2SHORT(BKA_FIRST, 0)))), MPVOID);
    return true;
}

void Fill(Notebook *nb)
{
    if (!InsertPages(nb)) {
        nb->wait.closing = true;
        return;
    }
    WinShowWindow(nb->frame, TRUE);
    StartAsync(nb, kMsgAcls,
               [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListAccessLists(g.session, nullptr, a, rc); });
    StartAsync(nb, kMsgWorkflows, [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListWorkFlows(g.session, a, rc); });
    StartAsync(nb, kMsgClasses,
               [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return ZarUdiListClasses(g.session, kListClassesOption, a, rc); });
    Request(nb, kReqObjServColls, MPVOID);
    Request(nb, kReqAttrXrefs, MPVOID);
    if (nb->create) {
        nb->data.language = g.language;
        Request(nb, kReqClassNames, MPFROM2SHORT(0, 0));
        nb->recordIn = true;
        ++nb->busy;
        ++nb->wait.outstanding;
        WinPostMsg(nb->frame, kReqReadClass, MPFROMSHORT(kStatusOk), MPVOID);
    } else {
        nb->data.classId = static_cast<USHORT>(nb->rec->extra);
        const USHORT cls = nb->data.classId;
        Request(nb, kReqClassNames, MPFROM2SHORT(cls, 0));
        StartAsync(nb, kMsgStatus,
                   [cls](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3GetIndexClassStatus(g.session, cls, a, rc); });
        Request(nb, kReqReadClass, MPFROMP(&nb->data));
    }
}

template <typename T>
void FreeList(MPARAM mp2)
{
    delete static_cast<std::vector<T> *>(PVOIDFROMMP(mp2));
}

void FreeTaskReply(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (SHORT1FROMMP(mp1) != kStatusOk)
        return;
    if (msg == kReqClassNames)
        FreeList<LangEntry>(mp2);
    else if (msg == kReqAttrXrefs)
        FreeList<AttrXref>(mp2);
    else if (msg == kReqObjServColls)
        FreeList<ObjServEntry>(mp2);
}

void ApplyNotebook(Notebook *nb)
{
    nb->storing = true;
    for (size_t p = 0; p < kPageCount; ++p)
        StorePage(nb, p);
    nb->storing = false;
    Request(nb, nb->create ? kReqCreateClass : kReqModifyClass, MPFROMP(&nb->data));
}

void Created(Notebook *nb)
{
    SaCnrRecord t{};
    t.type = kTypeIndexClass;
    t.extra = nb->data.classId;
    std::strncpy(t.name, RecordNameOf(nb->data.langs, g.language, nb->data.className).c_str(), kRecordNameChars);
    nb->create = false;
    if (nb->owningCnr)
        SAInsertRecord(nb->owningCnr, t, nullptr, true);
    std::printf("sa: index class %s created\n", nb->data.className.c_str());
    std::fflush(stdout);
    WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
}

void Modified(Notebook *nb)
{
    if (nb->rec) {
        std::strncpy(nb->rec->name, RecordNameOf(nb->data.langs, g.language, nb->data.className).c_str(),
                     kRecordNameChars);
        SARedrawCnr(nb->owningCnr);
    }
    if (CnrWindowData *wd = SAQueryFrameData(nb->owningCnr); wd && wd->task.load())
        SAStartList(wd, kReqRefreshList);
    WinPostMsg(nb->frame, WM_CLOSE, MPVOID, MPVOID);
}

void MakeReadOnly(Notebook *nb)
{
    nb->readOnly = true;
    SAMessageBox(nb->frame, kStyleInfo, kMsgReadOnly, kMsgReadOnly, {});
    WinDestroyWindow(WinWindowFromID(nb->frame, kOk));
}

void TaskReply(Notebook *nb, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const auto status = static_cast<USHORT>(SHORT1FROMMP(mp1));
    const auto count = static_cast<USHORT>(SHORT2FROMMP(mp1));
    if (msg == kReqCreateClass || msg == kReqModifyClass) {
        if (status == kStatusOk) {
            msg == kReqCreateClass ? Created(nb) : Modified(nb);
        } else {
            // The user's input stays; OK may be tried again.
            Error(nb->frame, status, static_cast<ULONG>(LONGFROMMP(mp2)));
            nb->data.changes = 0;
        }
        return;
    }
    if (status != kStatusOk) {
        FillFailed(nb, status, static_cast<ULONG>(LONGFROMMP(mp2)));
        return;
    }
    switch (msg) {
    case kReqReadClass:
        nb->recordIn = true;
        nb->filled = true;
        FillAll(nb);
        break;
    case kReqClassNames: {
        auto *list = static_cast<std::vector<LangEntry> *>(PVOIDFROMMP(mp2));
        nb->langs = *list;
        const HWND p = nb->pages[kGeneral];
        Clear(p, kLangs);
        std::vector<size_t> order(nb->langs.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](size_t a, size_t b) { return nb->langs[a].language < nb->langs[b].language; });
        LONG user = -1, line = 0;
        for (size_t i : order) {
            Insert(p, kLangs, nb->langs[i].language, static_cast<ULONG>(i));
            if (nb->langs[i].code == g.language)
                user = line;
            ++line;
        }
        Select(p, kLangs, user >= 0 ? user : 0);
        ShowLanguage(nb);
        (void)count;
        break;
    }
    case kReqAttrXrefs: {
        auto *list = static_cast<std::vector<AttrXref> *>(PVOIDFROMMP(mp2));
        nb->attrs.clear();
        for (const AttrXref &x : *list)
            nb->attrs.push_back({x, false, 0});
        nb->attrsIn = true;
        PlaceRecordAttrs(nb);
        break;
    }
    case kReqObjServColls:
        nb->servers = *static_cast<std::vector<ObjServEntry> *>(PVOIDFROMMP(mp2));
        if (nb->filled)
            FillStorage(nb);
        break;
    default: break;
    }
}

void AsyncReply(Notebook *nb, ULONG msg, RCSTRUCT *rc)
{
    if (rc->ulRC != 0) {
        FillFailed(nb, kStatusApiFailed, rc->ulRC);
        return;
    }
    if (msg == kMsgStatus) {
        if (rc->usParam != 0)
            MakeReadOnly(nb);
        return;
    }
    const uintptr_t n = rc->ulParam1 ? rc->ulParam2 : 0;
    if (msg == kMsgAcls) {
        const auto *l = reinterpret_cast<const ACCESSLISTSUMMARY *>(rc->ulParam1);
        nb->acls.clear();
        for (uintptr_t i = 0; i < n; ++i)
            nb->acls.push_back(SATrimmedField(l[i].chAccessListName, sizeof l[i].chAccessListName));
        std::sort(nb->acls.begin(), nb->acls.end());
        const HWND p = nb->pages[kGeneral];
        Clear(p, kAcls);
        for (const std::string &a : nb->acls)
            Insert(p, kAcls, a);
        SelectAcl(nb);
        GeneralReadiness(nb);
    } else if (msg == kMsgWorkflows) {
        const auto *l = reinterpret_cast<const WFLISTSTRUCT *>(rc->ulParam1);
        nb->flows.clear();
        for (uintptr_t i = 0; i < n; ++i)
            nb->flows.push_back({SATrimmedField(l[i].itemidWF, sizeof l[i].itemidWF),
                                 SATrimmedField(l[i].szWorkFlowName, sizeof l[i].szWorkFlowName)});
        FillFlows(nb);
    } else if (msg == kMsgClasses) {
        const auto *l = reinterpret_cast<const NAMESTRUCT *>(rc->ulParam1);
        nb->classes.clear();
        for (uintptr_t i = 0; i < n; ++i)
            nb->classes.push_back({l[i].usID, SATrimmedField(l[i].szName, sizeof l[i].szName)});
    }
}

// The notebook lets go of its record at once and goes itself once every
// reply still owed has come.
void Close(HWND frame)
{
    SACloseNotebook<Notebook>(frame);
}

MRESULT FrameProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Notebook *nb = msg == WM_INITDLG ? nullptr : FrameData(h);
    switch (msg) {
    case WM_INITDLG: {
        nb = new (std::nothrow) Notebook;
        auto *rec = static_cast<SaCnrRecord *>(PVOIDFROMMP(mp2));
        CnrWindowData *wd = rec ? SAQueryFrameData(rec->owningCnr) : nullptr;
        if (!nb || !rec || !wd || !wd->task.load()) {
            Error(h, nb ? kStatusNoData : kStatusNoMemory, 0);
            delete nb;
            WinPostMsg(h, WM_CLOSE, MPVOID, MPVOID);
            return MRFROMLONG(FALSE);
        }
        nb->frame = h;
        nb->rec = rec;
        nb->owningCnr = rec->owningCnr;
        nb->task = wd->task.load();
        nb->create = (rec->type & kTypeTemplateBit) != 0;
        WinSetWindowPtr(h, QWL_USER, nb);
        WinDestroyWindow(WinWindowFromID(h, kApply));
        std::string title = SALoadString(kStrTitle, 80);
        if (const size_t at = title.find("%1"); at != std::string::npos)
            title.replace(at, 2, rec->name);
        SASetWindowText(h, title);
        SASetOkButton(h, kOk, kCancel, false);
        ++nb->busy;
        WinPostMsg(h, kMsgFill, MPVOID, MPVOID);
        return MRFROMLONG(FALSE);
    }
    case kMsgFill:
        if (nb) {
            Fill(nb);
            BusyDown(nb);
        }
        return MRFROMLONG(0);
    case kReqCreateClass:
    case kReqModifyClass:
    case kReqReadClass:
    case kReqClassNames:
    case kReqAttrXrefs:
    case kReqObjServColls: {
        const NotebookReply reply = SANotebookReply(h, msg, mp1, mp2, nb ? &nb->wait : nullptr);
        if (reply == NotebookReply::Held)
            return MRFROMLONG(0);
        if (reply == NotebookReply::Take)
            TaskReply(nb, msg, mp1, mp2);
        FreeTaskReply(msg, mp1, mp2);
        if (nb)
            BusyDown(nb);
        return MRFROMLONG(0);
    }
    case kMsgAcls:
    case kMsgWorkflows:
    case kMsgClasses:
    case kMsgStatus: {
        if (SAHoldReply(h, msg, mp1, mp2))
            return MRFROMLONG(0);
        auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
        if (!nb) {
            SAFreeReply(rc);
            return MRFROMLONG(0);
        }
        nb->wait.outstanding = std::max(0, nb->wait.outstanding - 1);
        if (!nb->wait.closing && rc)
            AsyncReply(nb, msg, rc);
        SAFreeReply(rc);
        BusyDown(nb);
        return MRFROMLONG(0);
    }
    case WM_CHAR:
        if (nb && (nb->busy > 0 || nb->wait.closing))
            return MRFROMLONG(TRUE);
        break;
    case WM_COMMAND:
        if (!nb || nb->busy > 0 || nb->wait.closing)
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk:
            if (!nb->readOnly && nb->ready == kReadyAll)
                ApplyNotebook(nb);
            break;
        case kHelp: SAShowHelp(kHelpPanel); break;
        default: WinSendMsg(h, WM_CLOSE, MPVOID, MPVOID); break;
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        // Cancel waits while answers are outstanding.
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

LONG OpenNotebook(SaCnrRecord *rec, HWND client)
{
    return SAOpenNotebookFrame(rec, client, kDlgFrame, FrameProc, kStyleBox, kMsgWindow);
}

} // namespace

LONG SAOpenIndexClassNotebook(SaCnrRecord *rec, HWND client)
{
    return OpenNotebook(rec, client);
}

void SAIndexClassNotebookError(HWND owner, ULONG code, ULONG value)
{
    Error(owner, code, value);
}

} // namespace kqz::sa
