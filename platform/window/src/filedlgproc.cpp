/*
 * The file dialog's own procedure. A caller that gives the dialog a
 * procedure (pfnDlgProc) runs it as the dialog's window procedure, on its own
 * thread and under the dialog's handle: WM_INITDLG once the dialog is made,
 * WM_HELP for its Help button (FDS_HELPBUTTON) and for F1, WM_CHAR for the
 * other function keys. The procedure reaches the name field's label
 * (DID_FILENAME_TXT) and the name field (DID_FILENAME_ED) with
 * WinSetDlgItemText and WinQueryDlgItemText. The toolkit's dialog is not a
 * window of the layer, so its items are found here by the handle.
 */
#include "filedlgproc.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include <cstring>
#include <map>
#include <mutex>

#include "winimpl.h"

namespace kqz::win::filedlg {
namespace {

constexpr const char *kHelpButton = "kqzFileDialogHelp";
constexpr const char *kNameLabel = "fileNameLabel";
constexpr const char *kNameField = "fileNameEdit";
constexpr int kFunctionKeys = 12;

std::mutex g_lock;
std::map<HWND, QPointer<QFileDialog>> &Dialogs() // under g_lock
{
    static auto *dialogs = new std::map<HWND, QPointer<QFileDialog>>;
    return *dialogs;
}

QPointer<QFileDialog> DialogOf(HWND h)
{
    std::lock_guard lk(g_lock);
    auto it = Dialogs().find(h);
    return it == Dialogs().end() ? QPointer<QFileDialog>() : it->second;
}

bool IsFileDialog(HWND h)
{
    std::lock_guard lk(g_lock);
    return Dialogs().count(h) != 0;
}

// The item of that id: the label or the field of the file's name.
QWidget *Item(QFileDialog *d, ULONG id)
{
    if (!d)
        return nullptr;
    if (id == DID_FILENAME_TXT)
        return d->findChild<QLabel *>(kNameLabel);
    if (id == DID_FILENAME_ED)
        return d->findChild<QLineEdit *>(kNameField);
    return nullptr;
}

} // namespace

void Attach(HWND handle, QFileDialog *d, const std::shared_ptr<Queue> &queue, bool helpButton)
{
    {
        std::lock_guard lk(g_lock);
        Dialogs()[handle] = d;
    }
    const std::weak_ptr<Queue> q = queue;
    if (helpButton) {
        if (auto *box = d->findChild<QDialogButtonBox *>()) {
            QPushButton *help = box->addButton(QDialogButtonBox::Help);
            help->setObjectName(kHelpButton);
            QObject::connect(box, &QDialogButtonBox::helpRequested, d, [q, handle] {
                PostToQueue(q.lock(), handle, WM_HELP, MPFROMSHORT(DID_HELP_PB),
                            MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
            });
        }
    }
    // The function keys the dialog itself does not use: F1 asks for help, the others go to the procedure as keys.
    for (int n = 0; n < kFunctionKeys; ++n) {
        auto *key = new QShortcut(QKeySequence(Qt::Key_F1 + n), d);
        key->setContext(Qt::WindowShortcut);
        QObject::connect(key, &QShortcut::activated, d, [q, handle, n] {
            if (n == 0)
                PostToQueue(q.lock(), handle, WM_HELP, MPFROMSHORT(DID_HELP_PB),
                            MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
            else
                PostToQueue(q.lock(), handle, WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_F1 + n));
        });
    }
}

void Detach(HWND handle)
{
    std::lock_guard lk(g_lock);
    Dialogs().erase(handle);
}

bool PressHelp(HWND handle)
{
    QPointer<QFileDialog> d = DialogOf(handle);
    bool pressed = false;
    gui::CallOnGui([&] {
        if (auto *help = d ? d->findChild<QPushButton *>(kHelpButton) : nullptr) {
            help->click();
            pressed = true;
        }
    });
    return pressed;
}

bool SetItemText(HWND dialog, ULONG id, const char *text, BOOL *done)
{
    if (!IsFileDialog(dialog))
        return false;
    QPointer<QFileDialog> d = DialogOf(dialog);
    const QString value = QString::fromUtf8(text ? text : "");
    bool set = false;
    gui::CallOnGui([&] {
        QWidget *item = Item(d, id);
        if (auto *label = qobject_cast<QLabel *>(item)) {
            label->setText(value);
            set = true;
        } else if (auto *field = qobject_cast<QLineEdit *>(item)) {
            // Selected, as the platform's dialog has a name its program puts there: what the
            // user types then replaces the pattern rather than following it.
            field->setText(value);
            field->selectAll();
            set = true;
        }
    });
    *done = set;
    return true;
}

bool QueryItemText(HWND dialog, ULONG id, LONG cchMax, char *buffer, ULONG *length)
{
    if (!IsFileDialog(dialog))
        return false;
    QPointer<QFileDialog> d = DialogOf(dialog);
    std::string value;
    gui::CallOnGui([&] {
        QWidget *item = Item(d, id);
        if (auto *label = qobject_cast<QLabel *>(item))
            value = label->text().toStdString();
        else if (auto *field = qobject_cast<QLineEdit *>(item))
            value = field->text().toStdString();
    });
    *length = 0;
    if (buffer && cchMax > 0) {
        const size_t n = std::min(value.size(), static_cast<size_t>(cchMax - 1));
        std::memcpy(buffer, value.data(), n);
        buffer[n] = '\0';
        *length = static_cast<ULONG>(n);
    }
    return true;
}

} // namespace kqz::win::filedlg
