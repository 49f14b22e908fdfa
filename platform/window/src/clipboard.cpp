/*
 * The clipboard: text only, shared with the desktop's clipboard through Qt.
 *
 * One thread of the process has it open at a time. Text is handed over in a
 * giveable block, which the clipboard frees once it has the text; the text
 * read back stays in a buffer of the clipboard until the clipboard closes.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <condition_variable>
#include <cstring>
#include <thread>

#include "kqz/dos_mem.h"
#include "services.h"

namespace kqz::win {
namespace {

std::mutex lock;
std::condition_variable freed;
std::thread::id holder;
bool held = false;
std::string readBack; // the text the last query gave, while the clipboard is open

bool Holding()
{
    std::lock_guard lk(lock);
    return held && holder == std::this_thread::get_id();
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

BOOL WinOpenClipbrd(HAB)
{
    std::unique_lock lk(lock);
    if (held && holder == std::this_thread::get_id())
        return TRUE;
    // Another thread has it: its owner closes it soon, else the open fails.
    if (!freed.wait_for(lk, std::chrono::seconds(5), [] { return !held; }))
        return FALSE;
    held = true;
    holder = std::this_thread::get_id();
    return gui::Start() ? TRUE : FALSE;
}

BOOL WinCloseClipbrd(HAB)
{
    std::lock_guard lk(lock);
    if (!held || holder != std::this_thread::get_id())
        return FALSE;
    held = false;
    readBack.clear();
    freed.notify_all();
    return TRUE;
}

BOOL WinEmptyClipbrd(HAB)
{
    if (!Holding())
        return FALSE;
    gui::CallOnGui([] { QGuiApplication::clipboard()->clear(); });
    return TRUE;
}

BOOL WinSetClipbrdData(HAB, uintptr_t ulData, ULONG fmt, ULONG rgfFmtInfo)
{
    if (!Holding() || fmt != CF_TEXT || !(rgfFmtInfo & CFI_POINTER) || !ulData)
        return FALSE;
    auto *p = reinterpret_cast<const char *>(ulData);
    ULONG cb = 0, flags = 0;
    if (DosQueryMem(p, &cb, &flags) != NO_ERROR)
        return FALSE;
    // The text ends at its NUL or at the end of the block, whichever comes first.
    QString text = QString::fromUtf8(p, static_cast<qsizetype>(strnlen(p, cb)));
    gui::CallOnGui([&text] { QGuiApplication::clipboard()->setText(text); });
    DosFreeMem(const_cast<char *>(p));
    return TRUE;
}

uintptr_t WinQueryClipbrdData(HAB, ULONG fmt)
{
    if (!Holding() || fmt != CF_TEXT)
        return 0;
    QString text;
    bool has = false;
    gui::CallOnGui([&] {
        text = QGuiApplication::clipboard()->text();
        has = QGuiApplication::clipboard()->mimeData() && QGuiApplication::clipboard()->mimeData()->hasText();
    });
    if (!has)
        return 0;
    std::lock_guard lk(lock);
    readBack = text.toStdString();
    return reinterpret_cast<uintptr_t>(readBack.c_str());
}

BOOL WinQueryClipbrdFmtInfo(HAB, ULONG fmt, ULONG *prgfFmtInfo)
{
    if (fmt != CF_TEXT || !gui::Start())
        return FALSE;
    bool has = false;
    gui::CallOnGui([&] {
        const QMimeData *m = QGuiApplication::clipboard()->mimeData();
        has = m && m->hasText();
    });
    if (has && prgfFmtInfo)
        *prgfFmtInfo = CFI_POINTER;
    return has ? TRUE : FALSE;
}

KQZ_END_C
