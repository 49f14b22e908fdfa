/*
 * The standard file dialog: Qt's file dialog, modal to its owner window,
 * while the calling thread goes on serving its own queue until the user
 * decides.
 */
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>

#include <atomic>
#include <cstring>

#include "filedlgproc.h"
#include "services.h"
#include "winimpl.h"
#include "xproc.h"

namespace kqz::win {
namespace {

struct Outcome {
    std::mutex m;
    bool done = false;
    bool ok = false;
    std::string file;
};

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HWND WinFileDlg(HWND, HWND hwndOwner, FILEDLG *pfild)
{
    auto q = CurrentQueue();
    if (!pfild || !q || !(pfild->fl & (FDS_OPEN_DIALOG | FDS_SAVEAS_DIALOG)) || !gui::Start())
        return 0;
    pfild->lReturn = DID_CANCEL;
    pfild->lSRC = FDS_SUCCESSFUL;
    if (Unattended()) {
        // Nobody would choose: cancelled unseen at once, as a dialog without an answer is.
        LogModal("file dialog", pfild->usDlgId, pfild->pszTitle, nullptr, DID_CANCEL, false);
        return NewHandle();
    }
    bool save = pfild->fl & FDS_SAVEAS_DIALOG;
    QString title = pfild->pszTitle ? QString::fromUtf8(pfild->pszTitle) : QString();
    QString start =
        QString::fromUtf8(pfild->szFullFile, static_cast<qsizetype>(strnlen(pfild->szFullFile, CCHMAXPATH)));
    QString filter = pfild->pszIType && *pfild->pszIType ? QString::fromUtf8(pfild->pszIType) : QString();
    HMQ hmq = q->hmq;
    auto outcome = std::make_shared<Outcome>();
    QPointer<QFileDialog> shown;
    // The driver reaches the dialog under a handle of its own, as a person would: typing
    // into its name field, pressing its buttons, reading the file it names. The caller's
    // procedure runs under it too.
    const HWND handle = NewHandle();
    const bool help = pfild->fl & FDS_HELPBUTTON;
    gui::CallOnGui([&] {
        auto *d = new QFileDialog(gui::WidgetOf(hwndOwner), title); // deleted when it closes
        d->setObjectName("kqzFileDialog");
        d->setAttribute(Qt::WA_DeleteOnClose);
        d->setOption(QFileDialog::DontUseNativeDialog);
        d->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        d->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        if (!filter.isEmpty())
            d->setNameFilter(filter);
        // A start with a wildcard names the filter and the folder; else the folder and file.
        if (start.contains('*') || start.contains('?')) {
            QFileInfo fi(start);
            d->setNameFilter(fi.fileName());
            if (fi.path() != ".")
                d->setDirectory(fi.path());
        } else if (!start.isEmpty()) {
            d->selectFile(start);
        }
        d->setWindowModality(d->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
        if (pfild->pfnDlgProc)
            filedlg::Attach(handle, d, q, help);
        QObject::connect(d, &QFileDialog::finished, d, [d, outcome, hmq](int r) {
            {
                std::lock_guard lk(outcome->m);
                outcome->done = true;
                outcome->ok = r == QDialog::Accepted && !d->selectedFiles().isEmpty();
                if (outcome->ok)
                    outcome->file = d->selectedFiles().front().toStdString();
            }
            WinPostQueueMsg(hmq, WM_NULL, MPVOID, MPVOID); // wakes the caller's loop
        });
        d->open();
        shown = d;
    });
    xproc::Publish(handle);
    QPointer<QFileDialog> dlg = shown;
    driver::ForeignModal hooks;
    hooks.type = [dlg](const std::string &typed, bool enter) {
        if (!dlg)
            return;
        if (auto *e = dlg->findChild<QLineEdit *>("fileNameEdit"))
            e->insert(QString::fromStdString(typed)); // over the selected text, as typing does
        if (enter)
            static_cast<QDialog *>(dlg.data())->accept(); // as its own button does
    };
    hooks.answer = [dlg, handle](ULONG id) {
        if (id == DID_HELP_PB && filedlg::PressHelp(handle))
            return;
        if (dlg && id == DID_OK)
            static_cast<QDialog *>(dlg.data())->accept(); // as its own button does
        else if (dlg)
            dlg->reject();
    };
    hooks.text = [dlg]() -> std::string {
        if (!dlg)
            return {};
        auto *e = dlg->findChild<QLineEdit *>("fileNameEdit");
        return (dlg->directory().absolutePath() + "/" + (e ? e->text() : QString())).toStdString();
    };
    driver::NoteForeignModal(handle, pfild->usDlgId, pfild->pszTitle ? pfild->pszTitle : "", std::move(hooks));
    HAB hab = WinInitialize(0);
    if (pfild->pfnDlgProc)
        pfild->pfnDlgProc(handle, WM_INITDLG, MPVOID, MPFROMP(pfild));
    QMSG qmsg;
    for (;;) {
        {
            std::lock_guard lk(outcome->m);
            if (outcome->done)
                break;
        }
        if (!WinGetMsg(hab, &qmsg, 0, 0, 0)) {
            // The thread is asked to end: the dialog goes, the quit stays for the thread's own loop.
            WinPostQueueMsg(hmq, WM_QUIT, qmsg.mp1, qmsg.mp2);
            gui::CallOnGui([&] {
                if (shown)
                    shown->reject();
            });
            break;
        }
        if (qmsg.hwnd == handle && pfild->pfnDlgProc)
            pfild->pfnDlgProc(handle, qmsg.msg, qmsg.mp1, qmsg.mp2); // the dialog's own messages
        else
            WinDispatchMsg(hab, &qmsg);
    }
    filedlg::Detach(handle);
    driver::ModalEnded(handle);
    xproc::Unpublish(handle);
    std::lock_guard lk(outcome->m);
    if (outcome->ok) {
        if (outcome->file.size() >= CCHMAXPATH) {
            pfild->lSRC = FDS_ERR_PATH_TOO_LONG; // no room for the choice: as good as none
            return handle;
        }
        snprintf(pfild->szFullFile, CCHMAXPATH, "%s", outcome->file.c_str());
        pfild->lReturn = DID_OK;
        pfild->ulFQFCount = 1;
    }
    return handle; // stands for the dialog, which is gone
}

KQZ_END_C
