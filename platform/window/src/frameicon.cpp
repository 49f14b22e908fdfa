/*
 * The icons of frames and dialogs: a pointer's picture given with WM_SETICON,
 * shown as the top-level widget's window icon. The frame keeps a picture of its
 * own, so that the pointer it came from may be destroyed while the frame still
 * shows it (a program replaces its icon by destroying the old pointer first).
 */
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "services.h"

namespace kqz::win {
namespace {

struct FrameIcon {
    HPOINTER hptr = 0;                   // 0: no icon
    std::shared_ptr<const QImage> image; // a loaded pointer's picture; null for a system pointer
    uint32_t version = 0;                // the widget follows when it shows another version
};

constexpr char kShownVersion[] = "kqzIconVersion";
constexpr int kSystemIconSide = 32;

std::mutex lock; // taken alone, never with the window table's
std::map<HWND, FrameIcon> icons;
uint32_t nextVersion = 1;

} // namespace

bool SetFrameIcon(HWND h, HPOINTER hptr)
{
    if (hptr && !PointerValid(hptr))
        return false;
    std::shared_ptr<const QImage> image = hptr ? PointerImage(hptr) : nullptr;
    std::vector<HWND> known;
    {
        std::lock_guard lk(lock);
        for (auto &[frame, icon] : icons)
            known.push_back(frame);
    }
    std::erase_if(known, [](HWND k) { return WinIsWindow(0, k); }); // outside the lock: never both held
    {
        std::lock_guard lk(lock);
        for (HWND gone : known)
            icons.erase(gone);
        icons[h] = FrameIcon{hptr, std::move(image), nextVersion++};
    }
    gui::SyncWidget(h);
    return true;
}

void ApplyFrameIcon(HWND h, QWidget *w)
{
    FrameIcon icon;
    {
        std::lock_guard lk(lock);
        auto it = icons.find(h);
        if (it == icons.end())
            return;
        icon = it->second;
    }
    if (w->property(kShownVersion).toUInt() == icon.version)
        return;
    w->setProperty(kShownVersion, icon.version);
    if (!icon.hptr)
        w->setWindowIcon(QIcon());
    else if (icon.image)
        w->setWindowIcon(QIcon(QPixmap::fromImage(*icon.image)));
    else
        w->setWindowIcon(QIcon(PointerPicture(icon.hptr, QSize(kSystemIconSide, kSystemIconSide))));
}

} // namespace kqz::win
