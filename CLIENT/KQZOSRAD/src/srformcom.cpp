// What the template notebook and the advanced search form share: texts,
// phrase text and layout, the options page, the description page and the
// completeness flags.
#include "srformint.h"

#include "kqzaumsg.h"

#include <algorithm>
#include <cstring>

namespace kqz::srad {

namespace {

// Keeps the command buttons and title of a search dialog in step with its pages, and supplies the
// text, measuring, notebook and message helpers around that. A control change reaches its page's
// dialog procedure, which judges that page again and passes the verdict to EnableSearchAndSave,
// where the flags are combined. The shared state is the NotebookData stored in the dialog's
// QWL_USER pointer; the description page keeps a DescData of its own for Undo. Pages reach the
// dialog through creation data or their owner window, so both pointers must be set before changes
// can be judged.
constexpr const char *kSource = "KQZOSRAD\\SRFORMCOM";
constexpr ULONG kStrIfWord = 5145;
constexpr ULONG kStrWordStart = 5199;
constexpr ULONG kStrOperatorBase = 5225;
constexpr ULONG kStrDefaultName = 5182;
constexpr ULONG kStrUnnamedTitle = 5221;
constexpr ULONG kStrTabDescription = 5139;
constexpr ULONG kStrTabSettings = 5140;
constexpr ULONG kStrTabOptions = 5153;
constexpr USHORT kNameLimit = 40;
constexpr USHORT kDescriptionLimit = 300;
constexpr USHORT kBnDoubleClicked = 2;
constexpr LONG kTabMargin = 10;
constexpr LONG kLineGap = 10;
constexpr LONG kConnectorX = 5;

// The description page's own data: what its Undo puts back.
struct DescData {
    // Borrowed from the dialog: WM_DESTROY deletes the DescData but not what this points to.
    NotebookData *nb = nullptr;
    std::string name;
    std::string description;
    // The id of the radio button to check, in the form ClickRadio takes it.
    ULONG visibility = kDidPrivate;
};

bool Checked(HWND page, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(page, id, BM_QUERYCHECK, 0, 0)) != 0;
}

// The dialog a page belongs to: the page's owner is the dialog that made it.
NotebookData *PageOwner(HWND page)
{
    return DataOf(WinQueryWindow(page, QW_OWNER));
}

// The name field decides whether the description is complete, and names
// the dialog and its switch-list entry.
void CheckName(HWND page, DescData &d)
{
    NotebookData *nb = d.nb;
    if (!nb)
        return;
    // The name is read from the control at each call, so Undo and FillDescriptionPage must set the
    // field before they call here.
    const std::string name = WindowText(WinWindowFromID(page, kDidName));
    const std::string def = LoadText(nb->host->hab, nb->host->resources, kStrDefaultName, "NEW SEARCH");
    // A blank name differs from the default too, but names nothing.
    const bool named = name.find_first_not_of(' ') != std::string::npos;
    // The untouched default name counts as incomplete, as does a name of blanks only. For a form
    // this flag is not changed here.
    if (!nb->isForm)
        EnableSearchAndSave(nb->dlg, kFlagDescription, named && name != def);
    const std::string old = WindowText(nb->dlg);
    if (old.empty())
        return;
    // Searching from the right keeps hyphens in the name out of the tail: "A-B - Template" splits
    // at the second hyphen, so typing "Cars" gives "Cars - Template". A title of just "Template"
    // gets the tail " - Template", and later calls then find that hyphen.
    const size_t hyphen = old.rfind('-');
    // A title without a hyphen is the dialog's own: the name goes before it.
    const std::string tail = hyphen == std::string::npos ? " - " + old : " " + old.substr(hyphen);
    const std::string head =
        name == def ? LoadText(nb->host->hab, nb->host->resources, kStrUnnamedTitle, "Advanced Search") : name;
    const std::string title = head + tail;
    // This runs on every change of the field, so an unchanged title leaves the window and the
    // switch list alone.
    if (title == old)
        return;
    WinSetWindowText(nb->dlg, title.c_str());
    if (nb->sw) {
        SWCNTRL sw{};
        // The entry is read first so that only its title differs when it is written back; snprintf
        // cuts a title too long for the fixed field.
        if (WinQuerySwitchEntry(nb->sw, &sw) == 0) {
            std::snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", title.c_str());
            WinChangeSwitchEntry(nb->sw, &sw);
        }
    }
}

// Sets both buttons explicitly, so one goes off as the other goes on. An id that is neither of the
// two leaves both unchecked.
void ClickRadio(HWND page, ULONG id)
{
    WinSendDlgItemMsg(page, kDidPublic, BM_SETCHECK, MPFROMSHORT(id == kDidPublic), 0);
    WinSendDlgItemMsg(page, kDidPrivate, BM_SETCHECK, MPFROMSHORT(id == kDidPrivate), 0);
}

} // namespace

std::string WindowText(HWND hwnd)
{
    const LONG n = WinQueryWindowTextLength(hwnd);
    // The queried length leaves out the terminating NUL, hence the extra byte: "ABC" needs 4 bytes
    // and is then cut back to the 3 reported as copied. An empty or failed query gives an empty
    // string.
    std::string s(static_cast<size_t>(std::max<LONG>(n, 0)) + 1, '\0');
    const LONG got = WinQueryWindowText(hwnd, static_cast<LONG>(s.size()), s.data());
    s.resize(static_cast<size_t>(std::max<LONG>(got, 0)));
    return s;
}

// A missing or empty resource yields the fallback, which must therefore not be null. Text beyond
// the 256-byte buffer is cut.
std::string LoadText(HAB hab, HMODULE mod, ULONG id, const char *fallback)
{
    char buf[256] = {};
    const LONG n = WinLoadString(hab, mod, id, sizeof buf, buf);
    if (n <= 0)
        return fallback;
    return std::string(buf, static_cast<size_t>(n));
}

OperatorNames LoadOperatorNames(HAB hab, HMODULE mod)
{
    OperatorNames t;
    // Operator codes start at 1 and index opNames directly, so code 3 loads string 5228. An
    // operator without a string gets an empty name.
    for (USHORT c = 1; c <= kOpLast; ++c)
        t.opNames[c] = LoadText(hab, mod, kStrOperatorBase + c, "");
    t.ifWord = LoadText(hab, mod, kStrIfWord, "IF");
    t.andWord = LoadText(hab, mod, kConnectorAnd, "AND");
    t.orWord = LoadText(hab, mod, kConnectorOr, "OR");
    // Read with a larger buffer than LoadText has; if the string is missing, wordStart keeps its
    // initial value.
    char start[512] = {};
    if (WinLoadString(hab, mod, kStrWordStart, sizeof start, start) > 0)
        t.wordStart = start;
    return t;
}

// Flows each phrase as subject, operator and value from left to right, wrapping where needed, with
// a connector on a line of its own after it. Coordinates have their origin at the bottom, so y
// falls from line to line. Nothing is drawn or created here; the caller gets the items in reading
// order with page and position.
std::vector<PlacedItem> LayOutPhrases(const LayoutMetrics &m, const std::vector<PhraseWidths> &phrases)
{
    std::vector<PlacedItem> out;
    size_t page = 0;
    LONG y = m.usableHeight - m.lineHeight;
    LONG x = m.connectorColumn;
    USHORT tab = 0;
    // A new line, and a new page when the line would fall below one line's height.
    auto newLine = [&](LONG startX, LONG pageX) {
        y -= m.lineHeight + kLineGap;
        x = startX;
        // With a usable height of 100, a line height of 20 and the gap of 10, lines stand at y 80,
        // 50 and 20. The next would be at -10, so it opens a new page at 80, where tab numbering
        // starts again from 0.
        if (y < m.lineHeight) {
            ++page;
            y = m.usableHeight - m.lineHeight;
            x = pageX;
            tab = 0;
        }
    };
    for (size_t i = 0; i < phrases.size(); ++i) {
        const PhraseWidths &p = phrases[i];
        out.push_back({PlacedItem::Subject, i, page, x, y, p.subject, 0});
        x += p.subject;
        for (auto [kind, cx] : {std::pair{PlacedItem::Operator, p.op}, std::pair{PlacedItem::Value, p.value}}) {
            // In a width of 300, an operator of 80 at x 190 fits, but a value of 60 at x 270 has
            // only 30 left and moves to a new line at twice the connector column. The width is not
            // tested again there, so an item wider than a whole line is still placed once.
            if (m.width - x < cx || x < kConnectorX)
                newLine(2 * m.connectorColumn, 2 * m.connectorColumn);
            PlacedItem item{kind, i, page, x, y, cx, 0};
            // Only value fields take part in tabbing; the tabIndex of other items stays 0 and
            // means nothing.
            if (kind == PlacedItem::Value)
                item.tabIndex = tab++;
            out.push_back(item);
            x += cx;
        }
        if (p.connector) {
            newLine(kConnectorX, kConnectorX);
            out.push_back({PlacedItem::Connector, i, page, x, y, m.connectorColumn, 0});
            // The next phrase continues on the connector's line, just right of its column.
            x = m.connectorColumn;
        }
    }
    return out;
}

// The pointer is cast unchecked, so the window must be one whose QWL_USER holds a NotebookData or
// null; a description page holds a DescData there instead.
NotebookData *DataOf(HWND dlg)
{
    if (!dlg)
        return nullptr;
    return static_cast<NotebookData *>(WinQueryWindowPtr(dlg, QWL_USER));
}

// Records one page's verdict and enables the buttons only when all three flags hold. The flag is
// an index offset by 14, so kFlagClauses (15) sets complete[1]; other values are ignored.
void EnableSearchAndSave(HWND dlg, USHORT flag, bool value)
{
    NotebookData *nb = DataOf(dlg);
    if (!nb || flag < kFlagDescription || flag > kFlagOptions)
        return;
    nb->complete[flag - kFlagDescription] = value;
    const bool all = nb->complete[0] && nb->complete[1] && nb->complete[2];
    // The template and the form have different buttons, so ids the dialog lacks are skipped.
    for (ULONG id : {IDD_SR_TEMPLATE_SAVE, IDD_SR_TEMPLATE_SEARCH, kDidSaveAndSearch, IDD_SR_FORM_SEARCH})
        if (HWND b = WinWindowFromID(dlg, id))
            WinEnableWindow(b, all);
}

void RestoreSearchOptions(HWND page, USHORT options)
{
    // Bit n of the word belongs to kOptionBoxes[n], the same order QuerySearchOptions reads back;
    // 5 checks boxes 0 and 2 and clears the others.
    for (size_t bit = 0; bit < kOptionBoxes.size(); ++bit)
        WinSendDlgItemMsg(page, kOptionBoxes[bit], BM_SETCHECK, MPFROMSHORT((options >> bit) & 1), 0);
    // Setting a check by message raises no click notification, so one is sent by hand to make the
    // page judge its boxes again. Without it the buttons would still reflect the old options.
    WinSendMsg(page, WM_CONTROL, MPFROM2SHORT(kOptionBoxes[0], BN_CLICKED), 0);
}

void ResetAllOptions(HWND page)
{
    RestoreSearchOptions(page, kAllOptions);
}

USHORT QuerySearchOptions(HWND page)
{
    USHORT w = 0;
    for (size_t bit = 0; bit < kOptionBoxes.size(); ++bit)
        if (Checked(page, kOptionBoxes[bit]))
            w = static_cast<USHORT>(w | (1u << bit));
    return w;
}

// The boxes form three groups, bits 0-1, 2-5 and 6-7, and each needs at least one check. 0x45 has
// bits 0, 2 and 6 and passes; 0x43 has none of bits 2-5 and fails.
bool VerifyOptionsPage(HWND page)
{
    const USHORT w = QuerySearchOptions(page);
    return (w & 0x03) && (w & 0x3C) && (w & 0xC0);
}

MRESULT SRTemplatePage1DlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG stores it and again after WM_DESTROY, so the other cases test it
    // before use.
    auto *d = static_cast<DescData *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        auto *nd = new DescData;
        nd->nb = static_cast<NotebookData *>(PVOIDFROMMP(mp2));
        // Stored before the controls are filled, because a change notification raised by setting
        // the name re-enters this procedure and needs the data.
        WinSetWindowPtr(hwnd, QWL_USER, nd);
        const HWND name = WinWindowFromID(hwnd, kDidName);
        nd->name = LoadText(nd->nb->host->hab, nd->nb->host->resources, kStrDefaultName, "NEW SEARCH");
        WinSendMsg(name, EM_SETTEXTLIMIT, MPFROMSHORT(kNameLimit), 0);
        WinSetWindowText(name, nd->name.c_str());
        WinSendDlgItemMsg(hwnd, kDidDescription, MLM_SETTEXTLIMIT, MPFROMLONG(kDescriptionLimit), 0);
        ClickRadio(hwnd, kDidPrivate);
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL:
        if (d && SHORT1FROMMP(mp1) == kDidName && SHORT2FROMMP(mp1) == EN_CHANGE)
            CheckName(hwnd, *d);
        return 0;
    case WM_CHAR:
        if (d)
            CheckName(hwnd, *d);
        return MRFROMLONG(FALSE);
    case WM_COMMAND:
        if (d && d->nb && SHORT1FROMMP(mp1) == kDidHelp)
            ShowExtendedHelp(*d->nb);
        if (d && SHORT1FROMMP(mp1) == IDD_SR_TEMPLATE_PAGE1_UNDO) {
            WinSetDlgItemText(hwnd, kDidName, d->name.c_str());
            WinSetDlgItemText(hwnd, kDidDescription, d->description.c_str());
            // Judges the restored name at once, so the flag and the title follow the Undo.
            CheckName(hwnd, *d);
            ClickRadio(hwnd, d->visibility);
        }
        return 0;
    case WM_DESTROY:
        // Cleared before the delete so that a message arriving later finds null, not freed memory.
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        delete d;
        return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Fills the description page from a search and records it for Undo.
void FillDescriptionPage(HWND page, const FormSearch &s)
{
    auto *d = static_cast<DescData *>(WinQueryWindowPtr(page, QWL_USER));
    WinSetDlgItemText(page, kDidName, s.name.c_str());
    WinSetDlgItemText(page, kDidDescription, s.description.c_str());
    ClickRadio(page, s.visibility);
    // Undo now returns to this search instead of the default name, empty description and private
    // setting of a new page.
    if (d) {
        d->name = s.name;
        d->description = s.description;
        d->visibility = s.visibility;
        CheckName(page, *d);
    }
}

MRESULT SRTemplatePage3DlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: return MRFROMLONG(FALSE);
    case WM_CONTROL: {
        const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        const bool box = std::find(kOptionBoxes.begin(), kOptionBoxes.end(), id) != kOptionBoxes.end();
        // The second click of a quick pair arrives as a double click but toggles the box too, so
        // both codes must lead to a new check.
        if (box && (code == BN_CLICKED || code == kBnDoubleClicked))
            if (NotebookData *nb = PageOwner(hwnd))
                EnableSearchAndSave(nb->dlg, kFlagOptions, VerifyOptionsPage(hwnd));
        return 0;
    }
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kDidHelp)
            if (NotebookData *nb = PageOwner(hwnd))
                ShowExtendedHelp(*nb);
        if (SHORT1FROMMP(mp1) == IDD_SR_OPTIONS_UNDO) {
            // A form or a copy puts back the saved options; a new search has none.
            NotebookData *nb = PageOwner(hwnd);
            if (nb && nb->fromSearch)
                RestoreSearchOptions(hwnd, nb->search.options);
            else
                ResetAllOptions(hwnd);
        }
        return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Adds a page at the end of the notebook and returns its id, or 0 if the insertion fails. Only
// major pages carry a tab text, and a page window of 0 leaves the page without a window for the
// caller to attach.
ULONG AppendPage(HWND book, HWND page, const std::string &tab, const std::string &status, bool major)
{
    const USHORT style = static_cast<USHORT>((major ? BKA_MAJOR : 0) | BKA_STATUSTEXTON | BKA_AUTOPAGESIZE);
    const auto id =
        static_cast<ULONG>(LONGFROMMR(WinSendMsg(book, BKM_INSERTPAGE, MPFROMLONG(0), MPFROM2SHORT(style, BKA_LAST))));
    if (!id)
        return 0;
    if (major)
        WinSendMsg(book, BKM_SETTABTEXT, MPFROMLONG(id), MPFROMP(tab.c_str()));
    WinSendMsg(book, BKM_SETSTATUSLINETEXT, MPFROMLONG(id), MPFROMP(status.c_str()));
    if (page)
        WinSendMsg(book, BKM_SETPAGEWINDOWHWND, MPFROMLONG(id), MPFROMHWND(page));
    return id;
}

// Measures in the font of a fresh screen presentation space. The concatenation point is where
// following text would start, so it gives the advance width; the length is passed, so the text
// needs no NUL.
LONG TextWidth(std::string_view text)
{
    const HPS ps = WinGetScreenPS(HWND_DESKTOP);
    POINTL box[TXTBOX_COUNT] = {};
    GpiQueryTextBox(ps, static_cast<LONG>(text.size()), text.data(), TXTBOX_COUNT, box);
    WinReleasePS(ps);
    return box[TXTBOX_CONCAT].x;
}

LONG MaxBaselineExtent()
{
    const HPS ps = WinGetScreenPS(HWND_DESKTOP);
    FONTMETRICS fm{};
    GpiQueryFontMetrics(ps, sizeof fm, &fm);
    WinReleasePS(ps);
    return fm.lMaxBaselineExt;
}

void SetTemplateNBTabSize(HAB hab, HMODULE mod, HWND book)
{
    LONG w = 0;
    // The widest of the three labels sets the size, since one major tab dimension applies to the
    // whole notebook.
    for (auto [id, def] : {std::pair{kStrTabDescription, "DESCRIPTION"}, std::pair{kStrTabSettings, "SETTINGS"},
                           std::pair{kStrTabOptions, "OPTIONS"}})
        w = std::max(w, TextWidth(LoadText(hab, mod, id, def)));
    WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(w + kTabMargin, MaxBaselineExtent() + kTabMargin),
               MPFROMSHORT(BKA_MAJORTAB));
}

void SetClauseNBTabSize(HWND book, const std::vector<SrClassRow> &classes)
{
    LONG w = 0;
    // Measures every view of every class, not just the pages now present, so pages added later fit
    // without resizing. With no views, only the fixed 30 remains.
    for (const SrClassRow &c : classes)
        for (const SrViewRow &v : c.views)
            w = std::max(w, TextWidth(v.name));
    WinSendMsg(book, BKM_SETDIMENSIONS, MPFROM2SHORT(w + 30, MaxBaselineExtent() + kTabMargin),
               MPFROMSHORT(BKA_MAJORTAB));
}

void RemoveSystemMenuItems(HWND dlg)
{
    const HWND sys = WinWindowFromID(dlg, FID_SYSMENU);
    if (!sys)
        return;
    // TRUE makes the deletion search submenus, which is where the system menu keeps these
    // commands. Move and Close are not in the list and stay.
    for (USHORT id : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_HIDE})
        WinSendMsg(sys, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), 0);
}

// Moves the focus among the enabled, visible tab stops that share the focus window's parent, in
// enumeration order and wrapping at both ends.
void MoveTabFocus(HWND focus, bool forward)
{
    const HWND parent = WinQueryWindow(focus, QW_PARENT);
    std::vector<HWND> stops;
    const HENUM e = WinBeginEnumWindows(parent);
    for (HWND c; (c = WinGetNextWindow(e)) != 0;)
        if ((WinQueryWindowULong(c, QWL_STYLE) & WS_TABSTOP) && WinIsWindowEnabled(c) && WinIsWindowVisible(c))
            stops.push_back(c);
    WinEndEnumWindows(e);
    if (stops.empty())
        return;
    auto at = std::find(stops.begin(), stops.end(), focus);
    size_t i = at == stops.end() ? 0 : static_cast<size_t>(at - stops.begin());
    // With three stops, going back from index 0 gives (0 + 3 - 1) % 3 = 2. If the focus is not on
    // a stop, forward goes to the first and backward to the last.
    i = forward ? (at == stops.end() ? 0 : (i + 1) % stops.size()) : (i + stops.size() - 1) % stops.size();
    WinSetFocus(HWND_DESKTOP, stops[i]);
}

void InstallTabKeys(HAB hab, HWND dlg)
{
    // ACCELTABLE declares room for one entry only, so this struct repeats its header with three
    // and is passed by cast; the count must match the array. The keys then arrive as commands
    // rather than as characters.
    struct {
        USHORT cAccel, codepage;
        ACCEL a[3];
    } t{3,
        0,
        {{AF_VIRTUALKEY, VK_TAB, kCmdTabKey},
         {AF_VIRTUALKEY | AF_SHIFT, VK_BACKTAB, kCmdBacktabKey},
         {AF_VIRTUALKEY, VK_BACKTAB, kCmdBacktabKey}}};
    WinSetAccelTable(hab, WinCreateAccelTable(hab, reinterpret_cast<const ACCELTABLE *>(&t)), dlg);
}

void ShowHelpPanel(const NotebookData &nb, ULONG panel)
{
    if (nb.host && nb.host->help)
        WinSendMsg(nb.host->help, HM_DISPLAY_HELP, MPFROMLONG(panel), MPFROMSHORT(HM_RESOURCEID));
}

void ShowExtendedHelp(const NotebookData &nb)
{
    if (nb.host && nb.host->help)
        WinSendMsg(nb.host->help, HM_EXT_HELP, 0, 0);
}

// Any page that is neither the description nor the options page gets the middle panel, so clause
// pages need no ids here.
ULONG PagePanel(const NotebookData &nb, ULONG pageId, ULONG desc, ULONG middle, ULONG options)
{
    if (pageId == nb.descPageId)
        return desc;
    if (pageId == nb.optionsPageId)
        return options;
    return middle;
}

void LogProblem(const char *source, unsigned line, uint32_t msg, const char *text)
{
    // The line is narrowed to 16 bits, and a null source is logged under this module's name.
    DALogError(source ? source : kSource, static_cast<uint16_t>(line), msg, 0, DA_TEXT_NO_INSERTS, text, nullptr);
}

USHORT ShowMessage(HWND owner, USHORT caption, uint32_t msg, ULONG style, const char *insert)
{
    return MsgDisplayMessage(static_cast<uint32_t>(owner), caption, nullptr, msg, style, 0, insert, nullptr);
}

} // namespace kqz::srad
