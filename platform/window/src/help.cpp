/*
 * Help instances: the help manager's part of the window system.
 *
 * An instance is an object window of ours on the thread that created it; its
 * owners talk to it with the HM_* messages and it shows panels in a help
 * window made of ordinary windows of the layer on that thread: a cover page
 * frame whose client holds a frame for the panels, one for the contents and
 * one for the index, each with a client that shows text and a window for the
 * panel's push buttons. Panels come by id from a help library, a text file in
 * the root's DLL folder:
 *
 *   # a comment
 *   COMMOBJECT module entry "information"   (before the first panel)
 *   PANEL id "title"
 *   the panel's text, any number of lines, up to the next PANEL; in it
 *   INFORM id "text"     a link that tells the object and the window (HM_INFORM)
 *   BUTTON id "text"     a push button under the text (HM_NOTIFY, control selected)
 *   DDF id               text the communication object gives (HM_QUERY_DDF_DATA)
 *
 * A COMMOBJECT line names a communication object: when a help window opens
 * the module is loaded and its entry point called (see kqz/win.h), and the
 * window it registers hears what happens in the help window.
 *
 * Help tables come from resource modules (HELPTABLE, HELPSUBTABLE): for the
 * window that asks for help they give the panel of the control that has the
 * focus, and the window's extended help panel.
 */
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextBrowser>
#include <QUrl>

#include <atomic>
#include <cctype>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "controls.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "resource.h"
#include "services.h"

namespace kqz::win {
std::shared_ptr<const res::Table> LoadResources(HMODULE hmod);

namespace {

constexpr const char *kClass = "KqzHelpInstance";
constexpr const char *kCoverClass = "KqzHelpCover";
constexpr const char *kControlsClass = "KqzHelpControls";
// Private to the instance's class: the cover page was closed by the user; a link
// of the text was picked (mp1 the inform id, mp2 the page frame).
constexpr ULONG kCloseCoverMsg = 0x0FE0;
constexpr ULONG kInformMsg = 0x0FE1;
constexpr LONG kButtonRow = 30; // the height of a page's push buttons' window, when it has buttons
// The help window's menu bar: its File pull-down (the contents and the index) and its
// Help pull-down (the help's general help, the contents unless an object shows another
// panel for it). The numbers are those communication objects know the viewer's items by.
constexpr USHORT kMenuFile = 32512, kCmdContents = 32513, kCmdIndex = 32514;
constexpr USHORT kMenuHelp = 32560, kCmdHelpContents = 32547;

struct Line {
    enum Kind { Text, Inform, Ddf, Button, Link } kind = Text; // Link: to a panel, in the lists
    uint16_t id = 0;
    std::string text;
};

struct Panel {
    std::string title;
    std::vector<Line> lines;
};

struct CommObject {
    std::string module, entry, info;
};

struct Library {
    std::map<uint16_t, Panel> panels;
    std::vector<uint16_t> order; // as written, for the index
    std::vector<CommObject> objects;
};

enum ViewKind { kPage, kToc, kIndex, kViews };

// One frame in the cover page's client.
struct View {
    HWND frame = 0, client = 0, controls = 0;
    uint16_t panel = 0;
};

struct Instance {
    std::string title;
    bool showIds = false;
    std::optional<Library> library;
    std::vector<res::HelpItem> table;
    std::map<uint32_t, std::map<uint16_t, uint16_t>> subtables;
    HWND app = 0;    // the window associated last
    HWND active = 0; // set by HM_SET_ACTIVE_WINDOW, ahead of app
    HAB hab = 0;
    HMQ hmq = 0;
    HWND cover = 0, coverClient = 0;
    View views[kViews];
    HWND objcom = 0;                        // the communication object window registered last
    std::map<std::string, HMODULE> modules; // of the objects called, by name, given back with the instance
};

std::mutex lock;
std::map<HWND, Instance> instances;
std::map<HWND, HWND> associations; // application window -> instance

// The state of a page's client: the text it shows, for its widget.
struct PageText : ControlState {
    std::mutex m;
    HWND inst = 0, frame = 0;
    QString html;
    uint32_t version = 0;
};

bool ParseQuoted(const std::string &rest, std::string *out)
{
    auto q1 = rest.find('"'), q2 = rest.rfind('"');
    if (q1 == std::string::npos || q2 <= q1)
        return false;
    *out = rest.substr(q1 + 1, q2 - q1 - 1);
    return true;
}

// "KEYWORD id rest": the id, and the rest of the line; false when there is no id.
bool ParseId(const std::string &line, size_t skip, long *id, std::string *rest)
{
    std::istringstream ls(line.substr(skip));
    if (!(ls >> *id))
        return false;
    std::getline(ls, *rest);
    return *id >= 0 && *id <= 0xffff;
}

std::optional<Library> ReadLibrary(const std::string &name)
{
    if (name.empty())
        return std::nullopt;
    // Programs name a library in any case, as the installation's file system once took
    // names; the installation's own files are named in capitals.
    std::string upper = name;
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char path[1024];
    bool found = false;
    for (const std::string &n : {name, upper})
        for (const char *dir : {"DLL", ""})
            if (!found && KqzFindRootFile(dir, n.c_str(), path, sizeof path) == 0)
                found = true;
    if (!found)
        return std::nullopt;
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    Library lib;
    Panel *open = nullptr;
    std::string line;
    // A damaged library is not half shown: any line that cannot be read refuses it whole.
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        long id;
        std::string rest;
        if (line.rfind("PANEL ", 0) == 0) {
            std::string title;
            if (!ParseId(line, 6, &id, &rest) || !ParseQuoted(rest, &title))
                return std::nullopt;
            auto key = static_cast<uint16_t>(id);
            if (!lib.panels.count(key))
                lib.order.push_back(key);
            open = &(lib.panels[key] = Panel{title, {}}); // a later panel wins
        } else if (open) {
            Line l;
            if (line.rfind("INFORM ", 0) == 0 || line.rfind("BUTTON ", 0) == 0) {
                if (!ParseId(line, 7, &id, &rest) || !ParseQuoted(rest, &l.text))
                    return std::nullopt;
                l.kind = line[0] == 'I' ? Line::Inform : Line::Button;
                l.id = static_cast<uint16_t>(id);
            } else if (line.rfind("DDF ", 0) == 0) {
                if (!ParseId(line, 4, &id, &rest))
                    return std::nullopt;
                l.kind = Line::Ddf;
                l.id = static_cast<uint16_t>(id);
            } else {
                l.text = line;
            }
            open->lines.push_back(std::move(l));
        } else if (line.rfind("COMMOBJECT ", 0) == 0) {
            std::istringstream ls(line.substr(11));
            CommObject o;
            ls >> o.module >> o.entry;
            std::getline(ls, rest);
            if (o.module.empty() || o.entry.empty() || !ParseQuoted(rest, &o.info))
                return std::nullopt;
            lib.objects.push_back(std::move(o));
        } else if (!line.empty() && line[0] != '#') {
            return std::nullopt;
        }
    }
    return lib;
}

// The window that hears from the instance: its active window, else the one associated last.
HWND Listener(HWND inst)
{
    std::lock_guard lk(lock);
    auto it = instances.find(inst);
    if (it == instances.end())
        return 0;
    return it->second.active ? it->second.active : it->second.app;
}

// The registered communication object window, when it is still there.
HWND ObjectWindow(HWND inst)
{
    HWND o;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        o = it == instances.end() ? 0 : it->second.objcom;
    }
    return o && WinIsWindow(0, o) ? o : 0;
}

MRESULT ToObject(HWND inst, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND o = ObjectWindow(inst);
    return o ? WinSendMsg(o, msg, mp1, mp2) : nullptr;
}

// Tells the object and then the application window (errors, inform links).
void ToObjectAndListener(HWND inst, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ToObject(inst, msg, mp1, mp2);
    if (HWND to = Listener(inst))
        WinSendMsg(to, msg, mp1, mp2);
}

View ViewOf(HWND inst, ViewKind k)
{
    std::lock_guard lk(lock);
    auto it = instances.find(inst);
    return it == instances.end() ? View{} : it->second.views[k];
}

// The instance and the view whose frame (or client, or button window) is h.
bool FindView(HWND h, HWND *inst, ViewKind *kind)
{
    std::lock_guard lk(lock);
    for (auto &[i, in] : instances)
        for (int k = 0; k < kViews; ++k)
            if (h && (in.views[k].frame == h || in.views[k].client == h || in.views[k].controls == h)) {
                *inst = i;
                *kind = static_cast<ViewKind>(k);
                return true;
            }
    return false;
}

// Makes every view fill the cover page's client.
void LayoutViews(HWND inst)
{
    HWND coverClient;
    std::vector<HWND> frames;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end())
            return;
        coverClient = it->second.coverClient;
        for (auto &v : it->second.views)
            if (v.frame)
                frames.push_back(v.frame);
    }
    RECTL r{};
    if (!coverClient || !WinQueryWindowRect(coverClient, &r))
        return;
    for (HWND f : frames)
        WinSetWindowPos(f, 0, 0, 0, r.xRight - r.xLeft, r.yTop - r.yBottom, SWP_MOVE | SWP_SIZE);
}

// A page frame: its text above, its push buttons (when it has any) in a row below.
void LayoutPage(HWND frame, LONG cx, LONG cy)
{
    HWND controls = WinWindowFromID(frame, HMID_PAGECONTROLS);
    LONG row = controls && WinQueryWindow(controls, QW_TOP) ? kButtonRow : 0;
    if (controls)
        WinSetWindowPos(controls, 0, 0, 0, cx, row, SWP_MOVE | SWP_SIZE);
    if (HWND client = WinWindowFromID(frame, FID_CLIENT))
        WinSetWindowPos(client, 0, 0, row, cx, cy > row ? cy - row : 0, SWP_MOVE | SWP_SIZE);
}

std::atomic<PFNWP> frameDefault{nullptr}; // the standard frame's procedure, the same for every frame

MRESULT FrameDefault(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    PFNWP old = frameDefault;
    return old ? old(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void KeepFrameDefault(PFNWP old)
{
    PFNWP expected = nullptr;
    frameDefault.compare_exchange_strong(expected, old);
}

// A page frame: a frame as any other (its activation reaches its client), laid out as a page.
MRESULT PageFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_SIZE) {
        LayoutPage(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2));
        return nullptr;
    }
    return FrameDefault(hwnd, msg, mp1, mp2);
}

// The push buttons' window of a page: a button pressed is a control selected.
MRESULT ControlsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND && SHORT1FROMMP(mp2) == CMDSRC_PUSHBUTTON) {
        HWND inst;
        ViewKind kind;
        if (FindView(hwnd, &inst, &kind)) {
            HWND frame = ViewOf(inst, kind).frame;
            ToObject(inst, HM_NOTIFY, MPFROM2SHORT(HMNC_CONTROL_SELECTED, SHORT1FROMMP(mp1)), MPFROMHWND(frame));
        }
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT CoverClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // The cover page's close button closes the help window, not the application: the
    // frame hands its close to this client, whose default would end the message loop.
    if (msg == WM_SIZE || msg == WM_DESTROY || msg == WM_CLOSE) {
        HWND inst = 0;
        {
            std::lock_guard lk(lock);
            for (auto &[i, in] : instances)
                if (in.coverClient == hwnd)
                    inst = i;
        }
        // Closed, or destroyed other than by the instance (with its owner): the objects are
        // closed too.
        if (inst && (msg == WM_DESTROY || msg == WM_CLOSE))
            WinPostMsg(inst, kCloseCoverMsg, MPVOID, MPVOID);
        else if (inst)
            LayoutViews(inst);
        return nullptr;
    }
    if (msg == WM_COMMAND) {
        USHORT cmd = SHORT1FROMMP(mp1);
        ULONG ask = cmd == kCmdContents || cmd == kCmdHelpContents ? HM_HELP_CONTENTS
                    : cmd == kCmdIndex                             ? HM_HELP_INDEX
                                                                   : 0;
        HWND inst = 0;
        {
            std::lock_guard lk(lock);
            for (auto &[i, in] : instances)
                if (in.coverClient == hwnd)
                    inst = i;
        }
        if (inst && ask)
            WinPostMsg(inst, ask, MPVOID, MPVOID);
        else if (inst && cmd == SC_CLOSE) // the window's close, as an item of the menu bar
            WinPostMsg(inst, kCloseCoverMsg, MPVOID, MPVOID);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The cover page's frame: closing it closes the help window, by way of the instance.
MRESULT CoverFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CLOSE) {
        HWND inst = 0;
        {
            std::lock_guard lk(lock);
            for (auto &[i, in] : instances)
                if (in.cover == hwnd)
                    inst = i;
        }
        if (inst)
            WinPostMsg(inst, kCloseCoverMsg, MPVOID, MPVOID);
        return nullptr;
    }
    return FrameDefault(hwnd, msg, mp1, mp2);
}

// Selects the link at (x, y) of the page's text (the system's coordinates), as a
// button pressed on it does: the link is highlighted, not followed.
void HighlightLinkAt(HWND hwnd, LONG x, LONG y)
{
    gui::RunOnGui([hwnd, x, y] {
        auto *text = qobject_cast<QTextBrowser *>(gui::WidgetOf(hwnd));
        if (!text)
            return;
        QPoint at = text->viewport()->mapFrom(text, QPoint(x, text->height() - 1 - y));
        QString href = text->anchorAt(at);
        if (href.isEmpty())
            return;
        QTextCursor c = text->cursorForPosition(at);
        for (auto f = c.block().begin(); !f.atEnd(); ++f) {
            QTextFragment frag = f.fragment();
            if (frag.charFormat().anchorHref() == href && c.position() >= frag.position() &&
                c.position() <= frag.position() + frag.length()) {
                QTextCursor link(text->document());
                link.setPosition(frag.position());
                link.setPosition(frag.position() + frag.length(), QTextCursor::KeepAnchor);
                text->setTextCursor(link);
                return;
            }
        }
    });
}

// The text of a page: a rich-text view whose links ask the instance, on its thread.
MRESULT PageTextProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_DESTROY)
        SetState(hwnd, nullptr);
    if (msg == WM_BUTTON1DOWN)
        HighlightLinkAt(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// What the user does to a page's text is also posted to its client as the system's input
// messages, so that a procedure subclassing the client sees it; the text acts on it itself.
class PageInput : public QObject {
public:
    PageInput(HWND h, QTextBrowser *text) : QObject(text), h_(h), text_(text) {}

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        switch (e->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: PostKey(h_, static_cast<QKeyEvent *>(e), e->type() == QEvent::KeyRelease); break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *m = static_cast<QMouseEvent *>(e);
            if (m->button() != Qt::LeftButton)
                break;
            QPoint p = text_->mapFromGlobal(m->globalPosition().toPoint());
            USHORT kc = (m->modifiers() & Qt::ShiftModifier ? KC_SHIFT : 0) |
                        (m->modifiers() & Qt::ControlModifier ? KC_CTRL : 0);
            WinPostMsg(h_, e->type() == QEvent::MouseButtonPress ? WM_BUTTON1DOWN : WM_BUTTON1DBLCLK,
                       MPFROM2SHORT(p.x(), text_->height() - 1 - p.y()), MPFROM2SHORT(0, kc));
            break;
        }
        case QEvent::ContextMenu: {
            QPoint p = text_->mapFromGlobal(static_cast<QContextMenuEvent *>(e)->globalPos());
            WinPostMsg(h_, WM_CONTEXTMENU, MPFROM2SHORT(p.x(), text_->height() - 1 - p.y()),
                       MPFROM2SHORT(0, static_cast<QContextMenuEvent *>(e)->reason() == QContextMenuEvent::Mouse));
            return true; // the page's menu is the one its procedures show, not the text's own
        }
        default: break;
        }
        return false;
    }

private:
    HWND h_;
    QTextBrowser *text_;
};

QWidget *MakePageText(HWND h, QWidget *parent)
{
    auto *text = new QTextBrowser(parent);
    text->setObjectName("kqzHelpText");
    text->setOpenLinks(false);
    auto *input = new PageInput(h, text);
    text->installEventFilter(input);
    text->viewport()->installEventFilter(input);
    QObject::connect(text, &QTextBrowser::anchorClicked, text, [h](const QUrl &url) {
        auto st = StateOf<PageText>(h);
        if (!st)
            return;
        HWND inst, frame;
        {
            std::lock_guard lk(st->m);
            inst = st->inst;
            frame = st->frame;
        }
        bool ok = false;
        int id = url.path().toInt(&ok);
        if (!ok || id < 0 || id > 0xffff)
            return;
        if (url.scheme() == "panel")
            WinPostMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(id), MPFROMLONG(HM_RESOURCEID));
        else if (url.scheme() == "inform")
            WinPostMsg(inst, kInformMsg, MPFROMSHORT(id), MPFROMHWND(frame));
    });
    return text;
}

void ApplyPageText(HWND h, QWidget *w)
{
    auto st = StateOf<PageText>(h);
    auto *text = qobject_cast<QTextBrowser *>(w);
    if (!st || !text)
        return;
    std::lock_guard lk(st->m);
    if (text->property("kqzVersion").toUInt() != st->version) {
        text->setHtml(st->html);
        text->setProperty("kqzVersion", st->version);
    }
}

const ControlType kPageText{0x7E01, "#32257", "KQZHELPTEXT", PageTextProc, MakePageText, ApplyPageText};
[[maybe_unused]] const bool pageTextRegistered = RegisterControl(kPageText);

bool RegisterClasses(HAB hab)
{
    return WinRegisterClass(hab, kCoverClass, CoverClientProc, CS_SIZEREDRAW, 0) &&
           WinRegisterClass(hab, kControlsClass, ControlsProc, 0, 0);
}

// Loads and calls the objects the library names; each registers itself.
void CallObjects(HWND inst)
{
    std::vector<CommObject> objects;
    ACVP base{sizeof(ACVP), 0, 0, 0, inst, 0, 0};
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end() || !it->second.library)
            return;
        objects = it->second.library->objects;
        base.hab = it->second.hab;
        base.hmq = it->second.hmq;
    }
    HWND owner = Listener(inst);
    base.hwndOwner = owner && WinIsWindow(0, owner) ? owner : inst;
    for (size_t i = 0; i < objects.size(); ++i) {
        // A module is loaded once for the instance, however often its help window opens.
        HMODULE hmod = 0;
        {
            std::lock_guard lk(lock);
            auto it = instances.find(inst);
            if (it == instances.end())
                return;
            if (auto m = it->second.modules.find(objects[i].module); m != it->second.modules.end())
                hmod = m->second;
        }
        if (!hmod) {
            char fail[260];
            if (DosLoadModule(fail, sizeof fail, objects[i].module.c_str(), &hmod) != NO_ERROR)
                continue; // help without the object rather than no help
            std::lock_guard lk(lock);
            auto it = instances.find(inst);
            if (it == instances.end()) {
                DosFreeModule(hmod);
                return;
            }
            it->second.modules[objects[i].module] = hmod;
        }
        PFN fn = nullptr;
        if (DosQueryProcAddr(hmod, 0, objects[i].entry.c_str(), &fn) != NO_ERROR || !fn)
            continue;
        ACVP acvp = base;
        acvp.ulObjectID = static_cast<ULONG>(i + 1);
        reinterpret_cast<PFNCOMMOBJECT>(reinterpret_cast<void *>(fn))(&acvp, objects[i].info.c_str());
    }
}

// Closes the help window: the cover page with its views goes, then every object
// window still registered is asked to close (each may close those before it).
void CloseCover(HWND inst)
{
    HWND cover;
    std::vector<HWND> frames;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end())
            return;
        cover = it->second.cover;
        it->second.cover = it->second.coverClient = 0;
        for (auto &v : it->second.views) {
            frames.push_back(v.frame);
            v = View{};
        }
    }
    if (cover)
        WinDestroyWindow(cover);
    // A view an object made a window of its own, with no owner, goes with the help window too.
    for (HWND f : frames)
        if (f && WinIsWindow(0, f))
            WinDestroyWindow(f);
    std::set<HWND> closed;
    for (HWND o = ObjectWindow(inst); o && !closed.count(o); o = ObjectWindow(inst)) {
        closed.insert(o);
        WinSendMsg(o, WM_CLOSE, MPVOID, MPVOID);
    }
    std::lock_guard lk(lock);
    if (auto it = instances.find(inst); it != instances.end())
        it->second.objcom = 0;
}

void AddMenuItem(HWND menu, USHORT id, const char *text, HWND submenu = 0)
{
    MENUITEM mi{MIT_END, static_cast<USHORT>(MIS_TEXT | (submenu ? MIS_SUBMENU : 0)), 0, id, submenu, 0};
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(text));
}

void MakeCoverMenu(HWND cover)
{
    HWND bar = WinCreateWindow(cover, WC_MENU, "", 0, 0, 0, 0, 0, cover, HWND_TOP, FID_MENU, nullptr, nullptr);
    if (!bar)
        return; // help without its menu rather than no help
    HWND file = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, bar, HWND_TOP, kMenuFile, nullptr, nullptr);
    HWND help = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, bar, HWND_TOP, kMenuHelp, nullptr, nullptr);
    AddMenuItem(file, kCmdContents, "~Contents");
    AddMenuItem(file, kCmdIndex, "~Index");
    AddMenuItem(help, kCmdHelpContents, "Help ~contents");
    AddMenuItem(bar, kMenuFile, "~File", file);
    AddMenuItem(bar, kMenuHelp, "~Help", help);
}

// The cover page, opened (objects called, then told) when there is none. False when it cannot be made.
bool EnsureCover(HWND inst)
{
    std::string title;
    HAB hab;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end())
            return false;
        if (it->second.cover && WinIsWindow(0, it->second.cover))
            return true;
        title = it->second.title.empty() ? "Help" : it->second.title;
        hab = it->second.hab;
    }
    CloseCover(inst); // what is left of a cover page destroyed behind the instance's back
    CallObjects(inst);
    static const bool registered = RegisterClasses(hab);
    if (!registered)
        return false;
    ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST;
    HWND client = 0;
    HWND cover = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, kCoverClass, title.c_str(), 0, 0, 0, &client);
    if (!cover)
        return false;
    KeepFrameDefault(WinSubclassWindow(cover, CoverFrameProc));
    MakeCoverMenu(cover);
    WinSetWindowPos(cover, 0, 0, 0, 520, 400, SWP_SIZE);
    if (HWND owner = Listener(inst); owner && WinIsWindow(0, owner))
        WinSetOwner(cover, owner); // the help belongs to the application that asked for it
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end()) {
            WinDestroyWindow(cover);
            return false;
        }
        it->second.cover = cover;
        it->second.coverClient = client;
    }
    ToObject(inst, HM_NOTIFY, MPFROMSHORT(HMNC_OPEN_COVERPAGE), MPFROMHWND(cover));
    return WinIsWindow(0, cover);
}

QString Escape(const std::string &s)
{
    return QString::fromStdString(s).toHtmlEscaped();
}

// The page's text; DDF lines are asked of the object for the page's client.
QString PanelHtml(HWND inst, HWND client, const std::string &title, const std::vector<Line> &lines)
{
    QString html = "<h3>" + Escape(title) + "</h3><p>";
    for (const Line &l : lines) {
        switch (l.kind) {
        case Line::Text: html += l.text.empty() ? QString("</p><p>") : Escape(l.text) + " "; break;
        case Line::Inform:
            html += "<a href=\"inform:" + QString::number(l.id) + "\">" + Escape(l.text) + "</a> ";
            break;
        case Line::Ddf:
            if (auto *t = static_cast<const char *>(
                    static_cast<void *>(ToObject(inst, HM_QUERY_DDF_DATA, MPFROMHWND(client), MPFROMLONG(l.id)))))
                html += Escape(t) + " ";
            break;
        case Line::Link:
            html += "<a href=\"panel:" + QString::number(l.id) + "\">" + Escape(l.text) + "</a><br>";
            break;
        case Line::Button: break;
        }
    }
    return html + "</p>";
}

// Shows a view: made (and told to the object as opened) when it is not there, else
// its text changed (told as a page swap for panels); brought to the top of the cover page.
ULONG ShowView(HWND inst, ViewKind kind, uint16_t panel, const std::string &title, const std::vector<Line> &lines)
{
    if (!EnsureCover(inst))
        return HMERR_NO_MEMORY;
    View v = ViewOf(inst, kind);
    HWND coverClient, cover;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end())
            return HMERR_PANEL_NOT_FOUND;
        coverClient = it->second.coverClient;
        cover = it->second.cover;
    }
    bool fresh = !v.frame || !WinIsWindow(0, v.frame);
    if (fresh) {
        static const ULONG ids[kViews] = {1, 2, 3};
        v = View{};
        v.frame = WinCreateWindow(coverClient, WC_FRAME, title.c_str(), 0, 0, 0, 0, 0, cover, HWND_TOP, ids[kind],
                                  nullptr, nullptr);
        if (!v.frame)
            return HMERR_NO_MEMORY;
        KeepFrameDefault(WinSubclassWindow(v.frame, PageFrameProc));
        v.client = WinCreateWindow(v.frame, reinterpret_cast<const char *>(uintptr_t(0xffff0000u | kPageText.number)),
                                   "", WS_VISIBLE, 0, 0, 0, 0, v.frame, HWND_BOTTOM, FID_CLIENT, nullptr, nullptr);
        v.controls = WinCreateWindow(v.frame, kControlsClass, "", WS_VISIBLE, 0, 0, 0, 0, v.frame, HWND_TOP,
                                     HMID_PAGECONTROLS, nullptr, nullptr);
        if (!v.client || !v.controls) {
            WinDestroyWindow(v.frame);
            return HMERR_NO_MEMORY;
        }
        auto st = std::make_shared<PageText>();
        st->inst = inst;
        st->frame = v.frame;
        SetState(v.client, st);
    } else {
        WinSetWindowText(v.frame, title.c_str());
    }
    v.panel = panel;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end())
            return HMERR_PANEL_NOT_FOUND;
        it->second.views[kind] = v;
    }
    // The push buttons of this panel take the place of the last one's.
    while (HWND b = WinQueryWindow(v.controls, QW_TOP))
        WinDestroyWindow(b);
    LONG x = 4;
    for (const Line &l : lines)
        if (l.kind == Line::Button) {
            WinCreateWindow(v.controls, WC_BUTTON, l.text.c_str(), WS_VISIBLE | BS_PUSHBUTTON, x, 3, 96, 24, v.controls,
                            HWND_TOP, l.id, nullptr, nullptr);
            x += 100;
        }
    QString html = PanelHtml(inst, v.client, title, lines);
    if (auto st = StateOf<PageText>(v.client)) {
        std::lock_guard lk(st->m);
        st->html = html;
        ++st->version;
    }
    gui::SyncWidget(v.client);
    LayoutViews(inst);
    if (RECTL r{}; WinQueryWindowRect(v.frame, &r))
        LayoutPage(v.frame, r.xRight - r.xLeft, r.yTop - r.yBottom);
    static const USHORT opened[kViews] = {HMNC_OPEN_PAGE, HMNC_OPEN_TOC, HMNC_OPEN_INDEX};
    if (fresh || kind == kPage)
        ToObject(inst, HM_NOTIFY, MPFROMSHORT(fresh ? opened[kind] : HMNC_SWAP_PAGE), MPFROMHWND(v.frame));
    if (!WinIsWindow(0, v.frame)) { // the object took the window away
        std::lock_guard lk(lock);
        if (auto it = instances.find(inst); it != instances.end() && it->second.views[kind].frame == v.frame)
            it->second.views[kind] = View{};
        return 0;
    }
    WinSetWindowPos(v.frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW);
    WinShowWindow(cover, TRUE);
    gui::RunOnGui([cover, panel] {
        if (QWidget *w = gui::WidgetOf(cover)) {
            w->setObjectName("kqzHelpWindow");
            w->setProperty("kqzPanel", static_cast<int>(panel));
        }
    });
    return 0;
}

// Shows panel id; 0 when shown, else the help manager's error code (also sent as HM_ERROR).
ULONG ShowPanel(HWND inst, uint16_t id)
{
    std::string title;
    std::vector<Line> lines;
    ULONG error = 0;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end())
            return HMERR_PANEL_NOT_FOUND;
        Instance &i = it->second;
        if (!i.library) {
            error = HMERR_OPEN_LIB_FILE;
        } else if (auto p = i.library->panels.find(id); p == i.library->panels.end()) {
            error = HMERR_PANEL_NOT_FOUND;
        } else {
            title = p->second.title;
            lines = p->second.lines;
            if (i.showIds)
                title = std::to_string(id) + ": " + title;
        }
    }
    if (error) {
        ToObjectAndListener(inst, HM_ERROR, MPFROMLONG(error), MPVOID);
        return error;
    }
    return ShowView(inst, kPage, id, title, lines);
}

// The contents (as written) or the index (by title): a list of links to the panels.
ULONG ShowList(HWND inst, ViewKind kind)
{
    std::vector<std::pair<uint16_t, std::string>> entries;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it != instances.end() && it->second.library)
            for (uint16_t id : it->second.library->order)
                entries.emplace_back(id, it->second.library->panels[id].title);
    }
    if (entries.empty()) {
        ToObjectAndListener(inst, HM_ERROR, MPFROMLONG(HMERR_INDEX_NOT_FOUND), MPVOID);
        return HMERR_INDEX_NOT_FOUND;
    }
    if (kind == kIndex)
        std::stable_sort(entries.begin(), entries.end(), [](auto &a, auto &b) { return a.second < b.second; });
    std::vector<Line> lines;
    for (auto &[id, title] : entries)
        lines.push_back(Line{Line::Link, id, title});
    std::string caption = kind == kIndex ? "Index" : "Contents";
    return ShowView(inst, kind, 0, caption, lines);
}

// The help table's entry of the window that asks (its frame's id), if any.
std::optional<res::HelpItem> TableItem(HWND inst, HWND window)
{
    USHORT id = WinQueryWindowUShort(window, QWS_ID);
    std::lock_guard lk(lock);
    auto it = instances.find(inst);
    if (it == instances.end())
        return std::nullopt;
    for (auto &h : it->second.table)
        if (h.window == id)
            return h;
    return std::nullopt;
}

ULONG ExtendedHelp(HWND inst, HWND window)
{
    auto item = TableItem(inst, window);
    if (!item || !item->extPanel) {
        if (HWND to = Listener(inst))
            WinSendMsg(to, HM_EXT_HELP_UNDEFINED, MPVOID, MPVOID);
        return 0;
    }
    return ShowPanel(inst, item->extPanel);
}

MRESULT InstanceProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case HM_DISPLAY_HELP:
        if (LONGFROMMP(mp2) != HM_RESOURCEID)
            return MRFROMLONG(HMERR_PANEL_NOT_FOUND); // panels are known by id only
        return MRFROMLONG(ShowPanel(hwnd, SHORT1FROMMP(mp1)));
    case HM_HELP_INDEX: return MRFROMLONG(ShowList(hwnd, kIndex));
    case HM_HELP_CONTENTS: return MRFROMLONG(ShowList(hwnd, kToc));
    case HM_EXT_HELP: return MRFROMLONG(ExtendedHelp(hwnd, Listener(hwnd)));
    case HM_KEYS_HELP: {
        HWND to = Listener(hwnd);
        auto panel = to ? SHORT1FROMMR(WinSendMsg(to, HM_QUERY_KEYS_HELP, MPVOID, MPVOID)) : 0;
        return MRFROMLONG(panel ? ShowPanel(hwnd, panel) : 0);
    }
    case HM_SET_ACTIVE_WINDOW: {
        std::lock_guard lk(lock);
        auto it = instances.find(hwnd);
        if (it != instances.end())
            it->second.active = HWNDFROMMP(mp1);
        return MRFROMLONG(TRUE);
    }
    case HM_DISMISS_WINDOW: {
        HWND cover = 0;
        {
            std::lock_guard lk(lock);
            if (auto it = instances.find(hwnd); it != instances.end())
                cover = it->second.cover;
        }
        if (cover)
            WinShowWindow(cover, FALSE);
        return MRFROMLONG(TRUE);
    }
    case HM_QUERY: {
        USHORT what = SHORT1FROMMP(mp1);
        if (what == HMQW_INSTANCE)
            return MPFROMHWND(hwnd);
        if (what == HMQW_OBJCOM_WINDOW)
            return MPFROMHWND(ObjectWindow(hwnd));
        std::lock_guard lk(lock);
        auto it = instances.find(hwnd);
        if (it == instances.end())
            return nullptr;
        if (what == HMQW_COVERPAGE)
            return MPFROMHWND(it->second.cover);
        if (what == HMQW_RES_VIEWPORT) {
            HWND page = HWNDFROMMP(mp2);
            const View &v = it->second.views[kPage];
            return MRFROMLONG(page && (page == v.frame || page == v.client) ? v.panel : 0);
        }
        return nullptr;
    }
    case HM_SET_OBJCOM_WINDOW: {
        std::lock_guard lk(lock);
        auto it = instances.find(hwnd);
        if (it == instances.end())
            return nullptr;
        HWND before = it->second.objcom;
        it->second.objcom = HWNDFROMMP(mp1);
        return MPFROMHWND(before);
    }
    case HM_UPDATE_OBJCOM_WINDOW_CHAIN: {
        // The registered window leaving puts its successor in its place; any other
        // change is the chain's own business, passed to its head.
        {
            std::lock_guard lk(lock);
            auto it = instances.find(hwnd);
            if (it == instances.end())
                return nullptr;
            if (it->second.objcom && it->second.objcom == HWNDFROMMP(mp1)) {
                it->second.objcom = HWNDFROMMP(mp2);
                return nullptr;
            }
        }
        return ToObject(hwnd, msg, mp1, mp2);
    }
    case kInformMsg: ToObjectAndListener(hwnd, HM_INFORM, MPFROMSHORT(SHORT1FROMMP(mp1)), mp2); return nullptr;
    case kCloseCoverMsg: CloseCover(hwnd); return nullptr;
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// The instance that serves a window: its own, else its parent's or owner's, up to the desktop.
HWND InstanceFor(HWND hwnd)
{
    for (int depth = 0; hwnd && depth < 64; ++depth) {
        {
            std::lock_guard lk(lock);
            auto it = associations.find(hwnd);
            if (it != associations.end() && instances.count(it->second))
                return it->second;
        }
        HWND parent = WinQueryWindow(hwnd, QW_PARENT);
        hwnd = WinIsWindow(0, parent) ? parent : WinQueryWindow(hwnd, QW_OWNER);
    }
    return 0;
}

} // namespace

MRESULT DefaultHelp(HWND hwnd, MPARAM mp1, MPARAM mp2)
{
    // A control or client passes the request up; the frame or dialog asks its help instance.
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    if (WinIsWindow(0, parent))
        return WinSendMsg(parent, WM_HELP, mp1, mp2);
    HWND inst = InstanceFor(hwnd);
    if (!inst)
        return nullptr;
    HWND frame = hwnd;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it != instances.end() && !it->second.active)
            it->second.app = frame;
    }
    // Help asked for by a push button (a message box's Help) names its subject in mp1;
    // the help key asks for the control that has the focus.
    USHORT subject = SHORT1FROMMP(mp2) == CMDSRC_PUSHBUTTON ? SHORT1FROMMP(mp1)
                                                            : WinQueryWindowUShort(WinQueryFocus(HWND_DESKTOP), QWS_ID);
    auto item = TableItem(inst, frame);
    if (item) {
        USHORT focusId = subject;
        uint16_t panel = 0;
        {
            std::lock_guard lk(lock);
            if (auto i = instances.find(inst); i != instances.end())
                if (auto s = i->second.subtables.find(item->subtable); s != i->second.subtables.end())
                    if (auto p = s->second.find(focusId); p != s->second.end())
                        panel = p->second;
        }
        if (panel) {
            WinSendMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMLONG(HM_RESOURCEID));
            return nullptr;
        }
    }
    // No panel for the control: the window may take it over, else its extended help shows.
    HWND to = Listener(inst);
    if (to && WinSendMsg(to, HM_HELPSUBITEM_NOT_FOUND, MPFROMLONG(1), MPFROM2SHORT(item ? item->window : 0, subject)))
        return nullptr;
    WinSendMsg(inst, HM_EXT_HELP, MPVOID, MPVOID);
    return nullptr;
}

} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HWND WinCreateHelpInstance(HAB hab, HELPINIT *phinit)
{
    if (!phinit || phinit->cb < sizeof(HELPINIT))
        return 0;
    phinit->ulReturnCode = 0;
    Instance inst;
    inst.title = phinit->pszHelpWindowTitle ? phinit->pszHelpWindowTitle : "";
    inst.showIds = phinit->fShowPanelId == CMIC_SHOW_PANEL_ID;
    if (phinit->pszHelpLibraryName) {
        // The first library of a blank-separated list is the one shown.
        std::string name = phinit->pszHelpLibraryName;
        name = name.substr(0, name.find(' '));
        inst.library = ReadLibrary(name);
        if (!inst.library)
            phinit->ulReturnCode = HMERR_OPEN_LIB_FILE;
    }
    auto v = reinterpret_cast<uintptr_t>(phinit->phtHelpTable);
    if (v) {
        if ((v & ~uintptr_t(0xffff)) != 0xffff0000u) {
            phinit->ulReturnCode = HMERR_HELPTABLE_UNDEFINE; // tables are taken from resource modules only
            return 0;
        }
        auto res = LoadResources(phinit->hmodHelpTableModule);
        if (!res) {
            phinit->ulReturnCode = HMERR_HELPTABLE_UNDEFINE;
            return 0;
        }
        auto t = res->helpTables.find(static_cast<uint32_t>(v & 0xffff));
        if (t == res->helpTables.end()) {
            phinit->ulReturnCode = HMERR_HELPTABLE_UNDEFINE;
            return 0;
        }
        inst.table = t->second;
        for (auto &item : inst.table)
            if (auto s = res->helpSubTables.find(item.subtable); s != res->helpSubTables.end())
                inst.subtables[item.subtable] = s->second;
    }
    static const bool registered = WinRegisterClass(hab, kClass, InstanceProc, 0, 0);
    if (!registered)
        return 0;
    HWND h = WinCreateWindow(HWND_OBJECT, kClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (!h)
        return 0;
    inst.hab = hab;
    inst.hmq = CurrentQueue() ? CurrentQueue()->hmq : 0;
    std::lock_guard lk(lock);
    instances[h] = std::move(inst);
    return h;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance)
{
    {
        std::lock_guard lk(lock);
        if (!instances.count(hwndHelpInstance))
            return FALSE;
    }
    // The help window and its objects go first, on the instance's thread, while the
    // instance still answers the objects' questions.
    WinSendMsg(hwndHelpInstance, kCloseCoverMsg, MPVOID, MPVOID);
    std::map<std::string, HMODULE> modules;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(hwndHelpInstance);
        if (it == instances.end())
            return FALSE;
        modules = std::move(it->second.modules);
        instances.erase(it);
        std::erase_if(associations, [&](const auto &a) { return a.second == hwndHelpInstance; });
    }
    for (auto &[name, m] : modules)
        DosFreeModule(m);
    WinDestroyWindow(hwndHelpInstance);
    return TRUE;
}

BOOL WinAssociateHelpInstance(HWND hwndHelpInstance, HWND hwndApp)
{
    if (!WinIsWindow(0, hwndApp))
        return FALSE;
    std::lock_guard lk(lock);
    if (!hwndHelpInstance) {
        associations.erase(hwndApp);
        return TRUE;
    }
    auto it = instances.find(hwndHelpInstance);
    if (it == instances.end())
        return FALSE;
    associations[hwndApp] = hwndHelpInstance;
    it->second.app = hwndApp;
    return TRUE;
}

HWND WinQueryHelpInstance(HWND hwndApp)
{
    return InstanceFor(hwndApp);
}

KQZ_END_C
