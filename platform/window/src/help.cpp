/*
 * Help instances: the help manager's part of the window system.
 *
 * An instance is an object window of ours on the thread that created it; its
 * owners talk to it with the HM_* messages and it shows panels in a help
 * window of ours (a Qt window on the GUI thread). Panels come by id from a
 * help library, a text file in the root's DLL folder:
 *
 *   # a comment
 *   PANEL id "title"
 *   the panel's text, any number of lines, up to the next PANEL
 *
 * Help tables come from resource modules (HELPTABLE, HELPSUBTABLE): for the
 * window that asks for help they give the panel of the control that has the
 * focus, and the window's extended help panel.
 */
#include <QApplication>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <fstream>
#include <optional>
#include <sstream>

#include "kqz/kqzroot.h"
#include "resource.h"
#include "services.h"

namespace kqz::win {
std::optional<res::Table> LoadResources(HMODULE hmod);

namespace {

constexpr const char *kClass = "KqzHelpInstance";

struct Panel {
    std::string title;
    std::string text;
};

struct Library {
    std::map<uint16_t, Panel> panels;
    std::vector<uint16_t> order;  // as written, for the index
};

struct Instance {
    std::string title;
    bool showIds = false;
    std::optional<Library> library;
    std::vector<res::HelpItem> table;
    std::map<uint32_t, std::map<uint16_t, uint16_t>> subtables;
    HWND app = 0;     // the window associated last
    HWND active = 0;  // set by HM_SET_ACTIVE_WINDOW, ahead of app
};

std::mutex lock;
std::map<HWND, Instance> instances;
std::map<HWND, HWND> associations;            // application window -> instance
std::map<HWND, QPointer<QWidget>> helpWindows;  // GUI thread only

std::optional<Library> ReadLibrary(const std::string &name)
{
    char path[1024];
    if (name.empty() || (KqzFindRootFile("DLL", name.c_str(), path, sizeof path) != 0 &&
                         KqzFindRootFile("", name.c_str(), path, sizeof path) != 0))
        return std::nullopt;
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    Library lib;
    Panel *open = nullptr;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("PANEL ", 0) == 0) {
            std::istringstream ls(line.substr(6));
            long id = -1;
            ls >> id;
            std::string rest;
            std::getline(ls, rest);
            auto q1 = rest.find('"'), q2 = rest.rfind('"');
            if (id < 0 || id > 0xffff || q1 == std::string::npos || q2 <= q1)
                return std::nullopt;  // a damaged library is not half shown
            auto key = static_cast<uint16_t>(id);
            if (!lib.panels.count(key))
                lib.order.push_back(key);
            open = &(lib.panels[key] = Panel{rest.substr(q1 + 1, q2 - q1 - 1), ""});  // a later panel wins
        } else if (open) {
            open->text += line + "\n";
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

void ShowWindow(HWND inst, const std::string &caption, const QString &html, LONG panel)
{
    gui::RunOnGui([inst, caption, html, panel] {
        QPointer<QWidget> &slot = helpWindows[inst];
        if (!slot) {
            slot = new QWidget;  // a window of its own, deleted with the instance
            slot->setObjectName("kqzHelpWindow");
            slot->setAttribute(Qt::WA_DeleteOnClose, false);
            auto *layout = new QVBoxLayout(slot);
            auto *text = new QTextBrowser(slot);
            text->setObjectName("kqzHelpText");
            // A title picked in the index asks the instance, on its own thread, for that panel.
            text->setOpenLinks(false);
            QObject::connect(text, &QTextBrowser::anchorClicked, text, [inst](const QUrl &url) {
                bool ok = false;
                int id = url.path().toInt(&ok);
                if (url.scheme() == "panel" && ok)
                    WinPostMsg(inst, HM_DISPLAY_HELP, MPFROMSHORT(id), MPFROMLONG(HM_RESOURCEID));
            });
            layout->addWidget(text);
            slot->resize(480, 360);
        }
        slot->setWindowTitle(QString::fromStdString(caption));
        slot->setProperty("kqzPanel", static_cast<int>(panel));
        slot->findChild<QTextBrowser *>("kqzHelpText")->setHtml(html);
        slot->show();
        slot->raise();
    });
}

// Shows panel id; 0 when shown, else the help manager's error code (also sent as HM_ERROR).
ULONG ShowPanel(HWND inst, uint16_t id)
{
    std::string caption, title, text;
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
            text = p->second.text;
            caption = i.title;
            if (i.showIds)
                title = std::to_string(id) + ": " + title;
        }
    }
    if (error) {
        if (HWND to = Listener(inst))
            WinSendMsg(to, HM_ERROR, MPFROMLONG(error), MPVOID);
        return error;
    }
    QString html = "<h3>" + QString::fromStdString(title).toHtmlEscaped() + "</h3><p>" +
                   QString::fromStdString(text).toHtmlEscaped().replace("\n\n", "</p><p>").replace("\n", " ") +
                   "</p>";
    ShowWindow(inst, caption, html, id);
    return 0;
}

ULONG ShowIndex(HWND inst)
{
    QString html;
    std::string caption;
    {
        std::lock_guard lk(lock);
        auto it = instances.find(inst);
        if (it == instances.end() || !it->second.library || it->second.library->order.empty())
            html.clear();
        else {
            caption = it->second.title;
            html = "<h3>Index</h3><ul>";
            for (uint16_t id : it->second.library->order)
                html += "<li><a href=\"panel:" + QString::number(id) + "\">" +
                        QString::fromStdString(it->second.library->panels[id].title).toHtmlEscaped() + "</a></li>";
            html += "</ul>";
        }
    }
    if (html.isEmpty()) {
        if (HWND to = Listener(inst))
            WinSendMsg(to, HM_ERROR, MPFROMLONG(HMERR_INDEX_NOT_FOUND), MPVOID);
        return HMERR_INDEX_NOT_FOUND;
    }
    ShowWindow(inst, caption, html, 0);
    return 0;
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
            return MRFROMLONG(HMERR_PANEL_NOT_FOUND);  // panels are known by id only
        return MRFROMLONG(ShowPanel(hwnd, SHORT1FROMMP(mp1)));
    case HM_HELP_INDEX:
    case HM_HELP_CONTENTS:
        return MRFROMLONG(ShowIndex(hwnd));
    case HM_EXT_HELP:
        return MRFROMLONG(ExtendedHelp(hwnd, Listener(hwnd)));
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
    case HM_DISMISS_WINDOW:
        gui::RunOnGui([hwnd] {
            auto it = helpWindows.find(hwnd);
            if (it != helpWindows.end() && it->second)
                it->second->hide();
        });
        return MRFROMLONG(TRUE);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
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

}  // namespace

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

}  // namespace kqz::win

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
            phinit->ulReturnCode = HMERR_HELPTABLE_UNDEFINE;  // tables are taken from resource modules only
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
    std::lock_guard lk(lock);
    instances[h] = std::move(inst);
    return h;
}

BOOL WinDestroyHelpInstance(HWND hwndHelpInstance)
{
    {
        std::lock_guard lk(lock);
        if (!instances.erase(hwndHelpInstance))
            return FALSE;
        std::erase_if(associations, [&](const auto &a) { return a.second == hwndHelpInstance; });
    }
    if (gui::Running())
        gui::RunOnGui([hwndHelpInstance] {
            auto it = helpWindows.find(hwndHelpInstance);
            if (it == helpWindows.end())
                return;
            if (it->second)
                it->second->deleteLater();
            helpWindows.erase(it);
        });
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
