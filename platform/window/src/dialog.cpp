/*
 * Dialogs from resource modules, modal loops, and strings by id.
 *
 * A modal dialog runs its loop on the calling thread, whatever thread that
 * is: the procedure sees its messages there while the GUI thread goes on
 * painting, and the result comes back to the caller.
 */
#include <dlfcn.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kqz/dos_proc.h"
#include "filedlgproc.h"
#include "resource.h"
#include "winimpl.h"

namespace kqz::win {

// Windows ask for their module's strings on every paint, and parsing the
// module's resources costs far more than any look-up in them: each module's
// table is parsed once. A module unloaded and another loaded at the same
// address is told apart by its bytes, which are compared on every look-up.
std::shared_ptr<const res::Table> LoadResources(HMODULE hmod)
{
    const unsigned char *data = nullptr;
    const unsigned long *size = nullptr;
    if (hmod == 0) {
        data = static_cast<const unsigned char *>(dlsym(RTLD_DEFAULT, "KqzResources"));
        size = static_cast<const unsigned long *>(dlsym(RTLD_DEFAULT, "KqzResourcesSize"));
    } else {
        PFN d = nullptr, s = nullptr;
        if (DosQueryProcAddr(hmod, 0, "KqzResources", &d) == NO_ERROR &&
            DosQueryProcAddr(hmod, 0, "KqzResourcesSize", &s) == NO_ERROR) {
            data = reinterpret_cast<const unsigned char *>(d);
            size = reinterpret_cast<const unsigned long *>(s);
        }
    }
    if (!data || !size)
        return nullptr;
    const std::string_view text(reinterpret_cast<const char *>(data), *size);
    struct Parsed {
        std::string text;
        std::shared_ptr<const res::Table> table;
    };
    static std::mutex lock;
    static std::map<const unsigned char *, Parsed> parsed;
    std::lock_guard lk(lock);
    if (auto it = parsed.find(data); it != parsed.end() && it->second.text == text)
        return it->second.table;
    std::string error;
    auto table = res::Parse(text, &error);
    if (!table) {
        parsed.erase(data);
        return nullptr;
    }
    Parsed &p = parsed[data];
    p.text.assign(text);
    p.table = std::make_shared<const res::Table>(std::move(*table));
    return p.table;
}

namespace {

const char *ControlClass(const std::string &cls)
{
    if (cls == "BUTTON")
        return WC_BUTTON;
    if (cls == "STATIC")
        return WC_STATIC;
    if (cls == "ENTRYFIELD")
        return WC_ENTRYFIELD;
    if (cls == "LISTBOX")
        return WC_LISTBOX;
    if (const ControlType *c = FindControl(std::string_view(cls)))
        return c->cls;
    return cls.c_str();
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, void *pCreateParams)
{
    auto table = LoadResources(hmod);
    if (!table)
        return 0;
    auto it = table->dialogs.find(idDlg);
    if (it == table->dialogs.end())
        return 0;
    const res::Dialog &d = it->second;
    LONG px = d.x * res::kDuX, py = d.y * res::kDuY;
    HWND dlg = WinCreateWindow(hwndParent, WC_FRAME, d.title.c_str(), d.style & ~WS_VISIBLE, px, py, d.cx * res::kDuX,
                               d.cy * res::kDuY, hwndOwner, HWND_TOP, idDlg, nullptr, nullptr);
    if (!dlg)
        return 0;
    {
        auto lk = Lock();
        Window *w = Find(dlg);
        w->kind = Kind::Dialog;
        w->style = d.style & ~WS_VISIBLE;
    }
    if (d.style & FCF_SYSMENU)
        CreateSystemMenu(dlg);
    if (d.style & FCF_ACCELTABLE)
        WinSetAccelTable(0, WinLoadAccelTable(0, hmod, idDlg), dlg); // the table with the dialog's id
    HWND firstTab = 0;
    // Created in template order; the z-order keeps the first on top, which is the tab order.
    for (const auto &c : d.controls) {
        std::vector<uint16_t> ctlData;
        if (!c.ctlData.empty()) {
            ctlData.push_back(static_cast<uint16_t>((c.ctlData.size() + 1) * sizeof(uint16_t)));
            ctlData.insert(ctlData.end(), c.ctlData.begin(), c.ctlData.end());
        }
        HWND h = WinCreateWindow(dlg, ControlClass(c.cls), c.text.c_str(), c.style, c.x * res::kDuX, c.y * res::kDuY,
                                 c.cx * res::kDuX, c.cy * res::kDuY, dlg, HWND_BOTTOM, c.id,
                                 ctlData.empty() ? nullptr : ctlData.data(), nullptr);
        if (!h) {
            WinDestroyWindow(dlg);
            return 0;
        }
        {
            auto lk = Lock();
            Window *p = Find(dlg);
            std::erase(p->children, h);
            p->children.push_back(h);
        }
        if (!firstTab && (c.style & WS_TABSTOP) && !(c.style & WS_DISABLED))
            firstTab = h;
    }
    {
        auto lk = Lock();
        Find(dlg)->proc = pfnDlgProc ? pfnDlgProc : WinDefDlgProc;
    }
    if (!WinSendMsg(dlg, WM_INITDLG, MPFROMHWND(firstTab), MPFROMP(pCreateParams)) && firstTab)
        WinSetFocus(HWND_DESKTOP, firstTab);
    {
        auto lk = Lock();
        if (Window *w = Find(dlg); w && w->dlgDone) {
            // Its procedure ended it at once; a modal loop gives that result without showing it.
            w->dlgDismissedAtInit = true;
            return dlg;
        }
    }
    if (d.style & WS_VISIBLE)
        WinShowWindow(dlg, TRUE);
    return dlg;
}

ULONG WinProcessDlg(HWND hwndDlg)
{
    ULONG id = WinQueryWindowUShort(hwndDlg, QWS_ID);
    if (Unattended())
        WinPostMsg(hwndDlg, WM_COMMAND, MPFROMSHORT(UnattendedAnswer(id, false, DID_CANCEL)),
                   MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    char title[256] = "";
    WinQueryWindowText(hwndDlg, sizeof title, title);
    driver::NoteModal(hwndDlg, id, title, nullptr, true);
    ULONG r = ModalLoop(hwndDlg);
    driver::ModalEnded(hwndDlg);
    if (Unseen()) {
        LogModal("dialog", id, title, nullptr, r, !Unattended());
    }
    return r;
}

KQZ_END_C

namespace kqz::win {
ULONG ModalLoop(HWND hwndDlg)
{
    HAB hab = WinInitialize(0);
    {
        auto lk = Lock();
        Window *w = Find(hwndDlg);
        if (!w || w->q != CurrentQueue())
            return DID_ERROR;
        // Dismissed while it was being made (in its WM_INITDLG): it ends without being shown.
        if (w->dlgDismissedAtInit) {
            w->dlgDismissedAtInit = false;
            return w->dlgResult;
        }
        w->dlgDone = false;
    }
    gui::SetModal(hwndDlg, true);
    WinShowWindow(hwndDlg, TRUE);
    QMSG qmsg;
    for (;;) {
        {
            auto lk = Lock();
            Window *w = Find(hwndDlg);
            if (!w)
                return DID_ERROR;
            if (w->dlgDone)
                break;
        }
        if (!WinGetMsg(hab, &qmsg, 0, 0, 0)) {
            // The thread is asked to end: leave the quit for its own loop and end the dialog.
            WinPostQueueMsg(CurrentQueue()->hmq, WM_QUIT, qmsg.mp1, qmsg.mp2);
            WinDismissDlg(hwndDlg, DID_ERROR);
            break;
        }
        WinDispatchMsg(hab, &qmsg);
    }
    gui::SetModal(hwndDlg, false);
    auto lk = Lock();
    Window *w = Find(hwndDlg);
    return w ? w->dlgResult : DID_ERROR;
}
} // namespace kqz::win

KQZ_BEGIN_C

ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg, void *pCreateParams)
{
    HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
    if (!dlg)
        return DID_ERROR;
    ULONG r = WinProcessDlg(dlg);
    WinDestroyWindow(dlg);
    return r;
}

BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult)
{
    {
        auto lk = Lock();
        Window *w = Find(hwndDlg);
        if (!w)
            return FALSE;
        w->dlgDone = true;
        w->dlgResult = usResult;
    }
    WinShowWindow(hwndDlg, FALSE);
    WinPostMsg(hwndDlg, WM_NULL, MPVOID, MPVOID); // wakes the modal loop when dismissed from elsewhere
    return TRUE;
}

MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND h = WinWindowFromID(hwndDlg, idItem);
    return h ? WinSendMsg(h, msg, mp1, mp2) : nullptr;
}

BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char *pszText)
{
    if (BOOL done = FALSE; filedlg::SetItemText(hwndDlg, idItem, pszText, &done))
        return done;
    return WinSetWindowText(WinWindowFromID(hwndDlg, idItem), pszText);
}

ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char *pchBuffer)
{
    if (ULONG length = 0; filedlg::QueryItemText(hwndDlg, idItem, cchBufferMax, pchBuffer, &length))
        return length;
    return static_cast<ULONG>(WinQueryWindowText(WinWindowFromID(hwndDlg, idItem), cchBufferMax, pchBuffer));
}

LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, char *pchBuffer)
{
    if (!pchBuffer || cchMax <= 0)
        return 0;
    pchBuffer[0] = 0;
    auto table = LoadResources(hmod);
    if (!table)
        return 0;
    auto it = table->strings.find(id);
    if (it == table->strings.end())
        return 0;
    // Never ends in the middle of a multi-byte character.
    size_t n = std::min<size_t>(it->second.size(), static_cast<size_t>(cchMax - 1));
    while (n > 0 && n < it->second.size() && (static_cast<unsigned char>(it->second[n]) & 0xC0) == 0x80)
        --n;
    memcpy(pchBuffer, it->second.data(), n);
    pchBuffer[n] = 0;
    return static_cast<LONG>(n);
}

KQZ_END_C
