// The advanced search form: one saved search laid out for running. Each
// clause has a page with a major tab and, when its phrases do not fit, pages
// without a tab after it; each phrase is a line of controls (the IF word and
// attribute, the operator, an entry field with the value), the connectors at
// the left margin. The user changes values and options and starts the search;
// Undo page and Undo all put the loaded values back. Everything runs on the
// window thread.
#include "srformint.h"

#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzapi.h"
#include "kqzfmlookup.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace kqz::srad {

namespace {

constexpr const char *kSource = "KQZOSRAD\\SRFORM";
constexpr const char *kClassClauseWindow = "Advanced Search Form";

constexpr uint32_t kMsgNoEntryData = 6640;
constexpr uint32_t kMsgWindowCall = 6511;
constexpr uint32_t kMsgFormFailed = 6818;
constexpr uint32_t kMsgDescPageFailed = 6815;
constexpr uint32_t kMsgClausePageFailed = 6816;
constexpr uint32_t kMsgOptionsPageFailed = 6817;
constexpr uint32_t kMsgCallFailed = 6506;
constexpr uint32_t kMsgNoMemory = 6599;
constexpr USHORT kCaptionForm = 5205;
constexpr ULONG kStrAllViews = 5118;
constexpr ULONG kStrPage = 5214;
constexpr ULONG kStrOf = 5215;
constexpr ULONG kStrTabDescription = 5139;
constexpr ULONG kStrTabSettings = 5140;
constexpr ULONG kStrTabOptions = 5153;
constexpr ULONG kStrDescStatus = 5132;
constexpr ULONG kStrOptionsStatus = 5155;
constexpr ULONG kValueLimit = 32000;
constexpr LONG kItemMargin = 10;
constexpr LONG kUsableMargin = 10;
constexpr ULONG kFirstItemId = 100;
constexpr ULONG kHelpDesc = 53023;
constexpr ULONG kHelpClauses = 53024;
constexpr ULONG kHelpOptions = 53019;
constexpr ULONG kHelpClauseBook = 53028;

// One value field: its own procedure before ours, the value it was loaded
// with and its tab index on its page.
struct FieldData {
    PFNWP old = nullptr;
    std::string loaded;
    USHORT tabIndex = 0;
    HWND clauseWindow = 0;
};
std::map<HWND, FieldData> g_fields; // window thread only

struct FormPage {
    ULONG pageId = 0;
    HWND frame = 0;
    HWND client = 0;
    size_t clause = 0;
    bool major = false;
};

struct FormData : NotebookData {
    std::vector<FormPage> pages;
    std::vector<std::vector<HWND>> valueFields; // by clause and phrase
    HWND clauseBook = 0;
};

FormData *FormOf(HWND dlg)
{
    NotebookData *nb = DataOf(dlg);
    return nb && nb->isForm ? static_cast<FormData *>(nb) : nullptr;
}

MRESULT ClauseWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT) {
        RECTL r{};
        HPS ps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(ps, &r, CLR_WHITE);
        WinEndPaint(ps);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT ScrollingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto it = g_fields.find(hwnd);
    if (it == g_fields.end())
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    const PFNWP old = it->second.old;
    if (msg == RESET_TEXT) {
        WinSetWindowText(hwnd, it->second.loaded.c_str());
        return 0;
    }
    if (msg == WM_DESTROY)
        g_fields.erase(it);
    return old ? old(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND FindEF(HWND clauseWindow, USHORT tabIndex)
{
    for (const auto &[h, f] : g_fields)
        if (f.clauseWindow == clauseWindow && f.tabIndex == tabIndex)
            return h;
    return 0;
}

HWND FindMaxEF(HWND clauseWindow)
{
    HWND best = 0;
    int max = -1;
    for (const auto &[h, f] : g_fields)
        if (f.clauseWindow == clauseWindow && f.tabIndex > max) {
            max = f.tabIndex;
            best = h;
        }
    return best;
}

std::string ViewTabText(FormData &fd, USHORT viewId)
{
    if (viewId == kAllViews)
        return LoadText(fd.host->hab, fd.host->resources, kStrAllViews, "ALL VIEWS");
    RCSTRUCT rc{};
    std::string name;
    if (ZarUdiGetClassInfo(fd.host->session, FM_CLASSTYPE_VIEW, viewId, nullptr, &rc) == 0 && rc.ulParam1) {
        name = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1)->szClassName;
    } else {
        LogProblem(kSource, __LINE__, kMsgCallFailed, "Failure in ZarUdiGetClassInfo API");
        name = std::to_string(viewId) + "!";
    }
    if (rc.ulParam1) {
        RCSTRUCT frc{};
        ZarUdiFree(fd.host->session, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    return name;
}

// A page of the clause notebook with a clause window: the page, or none.
FormPage *InsertFormPage(FormData &fd, size_t clause, const std::string &tab, bool major)
{
    static bool registered = false;
    if (!registered)
        registered = WinRegisterClass(fd.host->hab, kClassClauseWindow, ClauseWindowProc, CS_SIZEREDRAW, 8);
    const ULONG id = AppendPage(fd.clauseBook, 0, tab, "", major);
    if (!id)
        return nullptr;
    ULONG flags = 0;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(fd.clauseBook, 0, &flags, kClassClauseWindow, "", 0, fd.host->resources,
                                          kFrameClauseWindow, &client);
    if (!frame) {
        LogProblem(kSource, __LINE__, kMsgWindowCall, "Error in WinCreateWindow");
        return nullptr;
    }
    WinSendMsg(fd.clauseBook, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(frame));
    WinSendMsg(fd.clauseBook, BKM_TURNTOPAGE, MPFROMLONG(id), 0);
    fd.pages.push_back({id, frame, client ? client : frame, clause, major});
    return &fd.pages.back();
}

LayoutMetrics Metrics(HWND client, const OperatorNames &names)
{
    RECTL r{};
    WinQueryWindowRect(client, &r);
    LayoutMetrics m;
    m.width = r.xRight - r.xLeft;
    m.usableHeight = r.yTop - r.yBottom - kUsableMargin;
    m.lineHeight = MaxBaselineExtent();
    m.connectorColumn = std::max(TextWidth(names.andWord), TextWidth(names.orWord)) + kItemMargin;
    return m;
}

HWND CreateItem(HWND client, const char *cls, const std::string &text, ULONG style, const PlacedItem &it,
                const LayoutMetrics &m, ULONG id)
{
    // Right-to-left resources lay the lines out from the right edge.
    const LONG x = fRTLResources ? m.width - it.x - it.cx : it.x;
    const HWND h = WinCreateWindow(client, cls, text.c_str(), WS_VISIBLE | style, x, it.y, it.cx, m.lineHeight, client,
                                   HWND_TOP, id, nullptr, nullptr);
    if (!h)
        LogProblem(kSource, __LINE__, kMsgWindowCall, "Error in WinCreateWindow");
    return h;
}

// Lays out the phrases of one clause from its first page on.
void AddSearchPhrases(FormData &fd, const OperatorNames &names, size_t clause, FormPage first,
                      const std::vector<std::string> &attrNames)
{
    const FormClause &c = fd.search.clauses[clause];
    const LayoutMetrics m = Metrics(first.client, names);
    const LONG valueWidth = TextWidth(std::string(24, 'W'));
    std::vector<PhraseWidths> widths;
    for (size_t i = 0; i < attrNames.size(); ++i) {
        const FormPhrase &p = c.phrases[i];
        PhraseWidths w;
        w.subject = TextWidth(names.ifWord + " " + attrNames[i]) + kItemMargin;
        w.op = TextWidth(p.op <= kOpLast ? names.opNames[p.op] : std::string()) + kItemMargin;
        w.value = valueWidth;
        w.connector = p.connector == kConnectorAnd || p.connector == kConnectorOr;
        widths.push_back(w);
    }
    std::vector<HWND> clients{first.client};
    std::vector<HWND> &fields = fd.valueFields[clause];
    fields.assign(attrNames.size(), 0);
    ULONG id = kFirstItemId;
    for (const PlacedItem &it : LayOutPhrases(m, widths)) {
        while (it.page >= clients.size()) {
            FormPage *more = InsertFormPage(fd, clause, "", false);
            if (!more)
                return;
            clients.push_back(more->client);
        }
        const HWND client = clients[it.page];
        const FormPhrase &p = c.phrases[it.phrase];
        switch (it.kind) {
        case PlacedItem::Subject:
            CreateItem(client, WC_STATIC, names.ifWord + " " + attrNames[it.phrase], SS_TEXT, it, m, id++);
            break;
        case PlacedItem::Operator:
            CreateItem(client, WC_STATIC, p.op <= kOpLast ? names.opNames[p.op] : std::string(), SS_TEXT, it, m, id++);
            break;
        case PlacedItem::Connector:
            CreateItem(client, WC_STATIC, p.connector == kConnectorAnd ? names.andWord : names.orWord, SS_TEXT, it, m,
                       id++);
            break;
        case PlacedItem::Value: {
            const HWND ef = CreateItem(client, WC_ENTRYFIELD, p.value, 0, it, m, id++);
            if (!ef)
                break;
            WinSendMsg(ef, EM_SETTEXTLIMIT, MPFROMSHORT(kValueLimit), 0);
            FieldData f;
            f.loaded = p.value;
            f.tabIndex = it.tabIndex;
            f.clauseWindow = client;
            g_fields[ef] = f;
            g_fields[ef].old = WinSubclassWindow(ef, ScrollingProc);
            fields[it.phrase] = ef;
            break;
        }
        }
    }
}

void AddStatusLineText(FormData &fd)
{
    const std::string page = LoadText(fd.host->hab, fd.host->resources, kStrPage, "Page ");
    const std::string of = LoadText(fd.host->hab, fd.host->resources, kStrOf, " of ");
    for (size_t i = 0; i < fd.pages.size();) {
        size_t n = 1;
        while (i + n < fd.pages.size() && !fd.pages[i + n].major)
            ++n;
        for (size_t k = 0; k < n; ++k) {
            char text[128];
            std::snprintf(text, sizeof text, "%s%zu%s%zu ", page.c_str(), k + 1, of.c_str(), n);
            WinSendMsg(fd.clauseBook, BKM_SETSTATUSLINETEXT, MPFROMLONG(fd.pages[i + k].pageId), MPFROMP(text));
        }
        i += n;
    }
}

ULONG AddSearchClausePages(FormData &fd)
{
    const OperatorNames names = LoadOperatorNames(fd.host->hab, fd.host->resources);
    if (fd.host->classes)
        SetClauseNBTabSize(fd.clauseBook, fd.host->classes());
    fd.valueFields.assign(fd.search.clauses.size(), {});
    ULONG result = 0;
    for (size_t i = 0; i < fd.search.clauses.size(); ++i) {
        const FormClause &c = fd.search.clauses[i];
        FormPage *first = InsertFormPage(fd, i, ViewTabText(fd, c.viewId), true);
        if (!first)
            continue;
        std::vector<std::string> attrNames;
        for (const FormPhrase &p : c.phrases) {
            RCSTRUCT rc{};
            const LONG r = ZarUdiGetAttrInfo(fd.host->session, p.attrId, nullptr, &rc);
            const bool ok = r == 0 && rc.ulParam1;
            if (ok)
                attrNames.push_back(reinterpret_cast<const ATTRINFOSTRUCT *>(rc.ulParam1)->szAttributeName);
            if (rc.ulParam1) {
                RCSTRUCT frc{};
                ZarUdiFree(fd.host->session, reinterpret_cast<void *>(rc.ulParam1), &frc);
            }
            if (!ok) {
                const std::string line = "Error in ZarUdiGetAttrInfo: " + std::to_string(r);
                LogProblem(kSource, __LINE__, kMsgCallFailed, line.c_str());
                result = static_cast<ULONG>(r ? r : kMsgCallFailed);
                break;
            }
            result = 0;
        }
        AddSearchPhrases(fd, names, i, *first, attrNames);
    }
    for (const FormPage &p : fd.pages)
        if (p.major) {
            WinSendMsg(fd.clauseBook, BKM_TURNTOPAGE, MPFROMLONG(p.pageId), 0);
            break;
        }
    return result;
}

const FormPage *TopFormPage(FormData &fd)
{
    const auto id = static_cast<ULONG>(
        LONGFROMMR(WinSendMsg(fd.clauseBook, BKM_QUERYPAGEID, MPFROMLONG(0), MPFROM2SHORT(BKA_TOP, 0))));
    for (const FormPage &p : fd.pages)
        if (p.pageId == id)
            return &p;
    return nullptr;
}

void ResetClauseWindow(HWND client)
{
    const HENUM e = WinBeginEnumWindows(client);
    for (HWND c; (c = WinGetNextWindow(e)) != 0;)
        WinPostMsg(c, RESET_TEXT, 0, 0);
    WinEndEnumWindows(e);
}

MRESULT SRFormPage2DlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    case WM_COMMAND: {
        FormData *fd = FormOf(WinQueryWindow(hwnd, QW_OWNER));
        if (!fd)
            return 0;
        if (SHORT1FROMMP(mp1) == kDidHelp) {
            ShowExtendedHelp(*fd);
        } else if (SHORT1FROMMP(mp1) == kDidFormUndoPage) {
            if (const FormPage *p = TopFormPage(*fd))
                ResetClauseWindow(p->client);
        } else if (SHORT1FROMMP(mp1) == kDidFormUndoAll) {
            for (const FormPage &p : fd->pages)
                if (p.major)
                    ResetClauseWindow(p.client);
        }
        return 0;
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kDidFormBook && SHORT2FROMMP(mp1) == BKN_HELP)
            if (FormData *fd = FormOf(WinQueryWindow(hwnd, QW_OWNER)))
                ShowHelpPanel(*fd, kHelpClauseBook);
        return 0;
    case WM_CLOSE: return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

HWND LoadPage(FormData &fd, ULONG dlgId, PFNWP proc, const std::string &tab, const std::string &status,
              uint32_t failMsg, ULONG *pageId)
{
    const HWND page = WinLoadDlg(fd.book, fd.dlg, proc, fd.host->resources, dlgId, &fd);
    const ULONG id = page ? AppendPage(fd.book, page, tab, status, true) : 0;
    if (!id) {
        if (page)
            WinDestroyWindow(page);
        ShowMessage(fd.host->owner ? fd.host->owner : HWND_DESKTOP, kCaptionForm, failMsg, MB_OK | MB_ERROR);
        return 0;
    }
    if (pageId)
        *pageId = id;
    return page;
}

ULONG AddFormPages(FormData &fd)
{
    ULONG result = 0;
    const HAB hab = fd.host->hab;
    const HMODULE mod = fd.host->resources;
    SetTemplateNBTabSize(hab, mod, fd.book);
    fd.desc =
        LoadPage(fd, kDlgFormDescPage, SRTemplatePage1DlgProc, LoadText(hab, mod, kStrTabDescription, "DESCRIPTION"),
                 LoadText(hab, mod, kStrDescStatus, ""), kMsgDescPageFailed, &fd.descPageId);
    if (fd.desc) {
        FillDescriptionPage(fd.desc, fd.search);
        WinSendDlgItemMsg(fd.desc, kDidName, EM_SETREADONLY, MPFROMSHORT(TRUE), 0);
        WinSendDlgItemMsg(fd.desc, kDidDescription, MLM_SETREADONLY, MPFROMSHORT(TRUE), 0);
        WinEnableWindow(WinWindowFromID(fd.desc, kDidName), FALSE);
    } else {
        result = 12;
    }
    fd.settings = LoadPage(fd, kDlgFormClausePage, SRFormPage2DlgProc, LoadText(hab, mod, kStrTabSettings, "SETTINGS"),
                           "", kMsgClausePageFailed, &fd.settingsPageId);
    if (fd.settings) {
        fd.clauseBook = WinWindowFromID(fd.settings, kDidFormBook);
        AddSearchClausePages(fd);
        AddStatusLineText(fd);
        WinSendMsg(fd.book, BKM_TURNTOPAGE, MPFROMLONG(fd.settingsPageId), 0);
    } else {
        result = 12;
    }
    fd.options = LoadPage(fd, kDlgOptionsPage, SRTemplatePage3DlgProc, LoadText(hab, mod, kStrTabOptions, "OPTIONS"),
                          LoadText(hab, mod, kStrOptionsStatus, ""), kMsgOptionsPageFailed, &fd.optionsPageId);
    if (fd.options)
        RestoreSearchOptions(fd.options, fd.search.options);
    else
        result = 12;
    return result;
}

bool FormTab(FormData &fd, bool forward)
{
    const HWND focus = WinQueryFocus(HWND_DESKTOP);
    if (auto it = g_fields.find(focus); it != g_fields.end()) {
        const FieldData &f = it->second;
        HWND to = 0;
        if (forward)
            to = FindEF(f.clauseWindow, static_cast<USHORT>(f.tabIndex + 1));
        else if (f.tabIndex > 0)
            to = FindEF(f.clauseWindow, static_cast<USHORT>(f.tabIndex - 1));
        if (!to)
            to = WinWindowFromID(fd.settings, forward ? kDidFormUndoPage : kDidHelp);
        WinSetFocus(HWND_DESKTOP, to);
        return true;
    }
    if (fd.settings && WinQueryWindow(focus, QW_PARENT) == fd.settings) {
        const ULONG id = WinQueryWindowUShort(focus, QWS_ID);
        const FormPage *top = TopFormPage(fd);
        HWND to = 0;
        if (top && forward && id == kDidHelp)
            to = FindEF(top->client, 0);
        else if (top && !forward && id == kDidFormUndoPage)
            to = FindMaxEF(top->client);
        if (to) {
            WinSetFocus(HWND_DESKTOP, to);
            return true;
        }
    }
    MoveTabFocus(focus, forward);
    return true;
}

struct OpenParams {
    SrFormEntry *entry;
    const FormSearch *search;
};

void CloseForm(FormData *fd)
{
    const HWND dlg = fd->dlg;
    if (fd->host && fd->host->shared)
        fd->host->shared(dlg, WM_DESTROY, 0, 0);
    if (fd->entry) {
        if (fd->host && fd->host->removeWindow)
            fd->host->removeWindow(*fd->entry, dlg);
        if (fd->entry->openForm == dlg) {
            fd->entry->openForm = 0;
            // The fields go with the form: the runner must not read them any more.
            if (fd->entry->search)
                for (FormClause &c : fd->entry->search->clauses)
                    for (FormPhrase &p : c.phrases)
                        p.field = 0;
        }
    }
    if (fd->sw)
        WinRemoveSwitchEntry(fd->sw);
    for (HWND p : {fd->desc, fd->settings, fd->options})
        if (p)
            WinDestroyWindow(p);
    WinSetWindowPtr(dlg, QWL_USER, nullptr);
    delete fd;
    WinDestroyWindow(dlg);
}

MRESULT SRFormDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    FormData *fd = FormOf(hwnd);
    switch (msg) {
    case WM_INITDLG: {
        auto *op = static_cast<OpenParams *>(PVOIDFROMMP(mp2));
        auto *d = new FormData;
        d->isForm = true;
        d->fromSearch = true;
        d->entry = op->entry;
        d->host = op->entry->host;
        d->search = *op->search;
        d->dlg = hwnd;
        d->book = WinWindowFromID(hwnd, kDidNotebook);
        d->entry->openForm = hwnd;
        SWCNTRL sw{};
        sw.hwnd = hwnd;
        sw.uchVisibility = SWL_VISIBLE;
        sw.fbJump = SWL_JUMPABLE;
        d->sw = WinAddSwitchEntry(&sw);
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<NotebookData *>(d));
        AddFormPages(*d);
        if (d->host->help)
            WinAssociateHelpInstance(d->host->help, hwnd);
        RemoveSystemMenuItems(hwnd);
        InstallTabKeys(d->host->hab, hwnd);
        return MRFROMLONG(FALSE);
    }
    case WM_COMMAND:
        if (!fd)
            return 0;
        switch (SHORT1FROMMP(mp1)) {
        case kCmdTabKey: FormTab(*fd, true); return 0;
        case kCmdBacktabKey: FormTab(*fd, false); return 0;
        case IDD_SR_TEMPLATE_CANCEL: WinPostMsg(hwnd, WM_CLOSE, 0, 0); return 0;
        case DID_CANCEL: return 0;
        case kDidHelp: ShowExtendedHelp(*fd); return 0;
        default: return fd->host->shared ? fd->host->shared(hwnd, msg, mp1, mp2) : 0;
        }
    case WM_CONTROL:
        if (fd && SHORT1FROMMP(mp1) == kDidNotebook && SHORT2FROMMP(mp1) == BKN_HELP) {
            ShowHelpPanel(*fd, PagePanel(*fd, LONGFROMMP(mp2), kHelpDesc, kHelpClauses, kHelpOptions));
            return 0;
        }
        return fd && fd->host->shared ? fd->host->shared(hwnd, msg, mp1, mp2) : 0;
    case WM_SYSCOMMAND:
        if (SHORT1FROMMP(mp1) == SC_CLOSE) {
            WinPostMsg(hwnd, WM_CLOSE, 0, 0);
            return 0;
        }
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CLOSE:
        if (fd)
            CloseForm(fd);
        return 0;
    case WM_DESTROY:
        if (fd) {
            WinSetWindowPtr(hwnd, QWL_USER, nullptr);
            if (fd->entry && fd->entry->openForm == hwnd)
                fd->entry->openForm = 0;
            if (fd->entry && fd->host && fd->host->removeWindow)
                fd->host->removeWindow(*fd->entry, hwnd);
            delete fd;
        }
        return 0;
    default:
        if (msg >= WM_USER && fd && fd->host->shared)
            return fd->host->shared(hwnd, msg, mp1, mp2);
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

ULONG OpenFormFor(SrFormEntry &entry, const FormSearch &search)
{
    if (entry.openForm && WinIsWindow(0, entry.openForm)) {
        WinSetWindowPos(entry.openForm, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
        return 0;
    }
    if (!entry.host) {
        LogProblem(kSource, __LINE__, kMsgNoEntryData, "pCnrData is null");
        return kMsgNoEntryData;
    }
    const HPOINTER old = WinDisplayHourGlass(0, TRUE);
    OpenParams op{&entry, &search};
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, SRFormDlgProc, entry.host->resources, kDlgForm, &op);
    WinDisplayHourGlass(old, FALSE);
    if (!dlg) {
        ShowMessage(entry.host->owner ? entry.host->owner : HWND_DESKTOP, kCaptionForm, kMsgFormFailed,
                    MB_OK | MB_ERROR);
        LogProblem(kSource, __LINE__, kMsgWindowCall, "WinLoadDlg Error");
        return kMsgWindowCall;
    }
    if (entry.host->addWindow)
        entry.host->addWindow(entry, dlg);
    EnableSearchAndSave(dlg, kFlagDescription, true);
    EnableSearchAndSave(dlg, kFlagClauses, true);
    EnableSearchAndSave(dlg, kFlagOptions, true);
    WinShowWindow(dlg, TRUE);
    WinSetWindowPos(dlg, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW);
    return 0;
}

std::vector<std::vector<std::string>> SrQueryFormValues(HWND form)
{
    std::vector<std::vector<std::string>> out;
    for (const std::vector<HWND> &clause : SrFormValueFields(form)) {
        out.emplace_back();
        for (HWND f : clause)
            out.back().push_back(f ? WindowText(f) : std::string());
    }
    return out;
}

std::vector<std::vector<HWND>> SrFormValueFields(HWND form)
{
    FormData *fd = FormOf(form);
    return fd ? fd->valueFields : std::vector<std::vector<HWND>>{};
}

} // namespace kqz::srad
