// The export run: the thread that takes the export item list one item at a
// time, writing each as an interchange file or its parts as files, and the
// progress window. The thread reaches the dialogs only through sent
// messages and reads the stop flags between its steps; the files of an item
// that fails or is stopped are deleted before the next item.
#include "exportint.h"

#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzcifse.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kqz::em {

namespace {

constexpr USHORT kStyleAbortRetryIgnore = MB_ABORTRETRYIGNORE;
constexpr ULONG kProgressCloseWaitMs = 500, kProgressCloseTimer = 1;
constexpr size_t kCopyChunk = 64 * 1024;
// Stands in for a write that reports no error yet takes fewer bytes than it was given.
constexpr ULONG kKernelDiskFull = ERROR_DISK_FULL;

// One item's course: its name, its files' stem and what has been shown.
struct Item {
    // Points into the request's list and is not owned here; the list has to outlive the run.
    const EM_ITEMNODE *node = nullptr;
    std::string name;
    // The full path made by PrepareItem. For an interchange export it is the file itself; for part
    // files it ends in "B01" plus an extension, and the parts' names are derived from it.
    char file[EM_FILENAME_SIZE] = {};
    // Set once the item has been sent to an open progress window; ExportPartFiles reads it to
    // decide whether a failed item must still be shown.
    bool shown = false;
};

bool IsFolder(const Item &item)
{
    return item.node->usItemType == FM_ITEMTYPE_FOLDER;
}

void Show(ExportRequest *r, USHORT count, const std::string &name, const char *file, const std::string &type,
          EM_PROGRESSREC *rec)
{
    // The handle is read once, so the test and the call use the same value even if the window's
    // procedure clears it in between. Without a window nothing is sent and the export goes on.
    if (const HWND p = r->progress.load())
        EM_UpdateProgressDlg(p, count, name.c_str(), file, type.c_str(), rec);
}

void Trace(const char *text)
{
    if (lDATrace)
        XDATrace(DATRACE_TEXT, text);
}

// Copies the library's work file of a part (a file of the host) into the
// target (a path of the root, which must not exist yet), through the kernel
// layer so that the target drive's rules hold and a drive that is not
// ready is asked about. A target left unfinished is deleted.
ULONG CopyWorkFile(HWND owner, const std::string &source, const char *target)
{
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        Log(__LINE__, rq::kLogKernel, static_cast<ULONG>(errno), "open");
        return ERROR_FILE_NOT_FOUND;
    }
    HFILE hf = 0;
    ULONG action = 0;
    const ULONG o =
        EU_DosOpen(owner, target, &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                   OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr);
    // This return comes before the delete at the end, so a file that already stood at the target
    // is refused but left in place.
    if (o != NO_ERROR) {
        ::close(fd);
        return o;
    }
    std::vector<char> buf(kCopyChunk);
    ULONG err = NO_ERROR;
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            err = ERROR_READ_FAULT;
            break;
        }
        if (n == 0)
            break;
        ULONG written = 0;
        const APIRET w = DosWrite(hf, buf.data(), static_cast<ULONG>(n), &written);
        // A short write without an error counts as a full disk: 65536 bytes asked and 40000
        // written gives ERROR_DISK_FULL, which CopyCode turns into kRcDiskFull.
        if (w != NO_ERROR || written != static_cast<ULONG>(n)) {
            err = w != NO_ERROR ? w : kKernelDiskFull;
            break;
        }
    }
    ::close(fd);
    // A failed close counts as a failed copy, but it does not replace an earlier error, so the
    // caller gets the first cause.
    if (const APIRET c = DosClose(hf); c != NO_ERROR && err == NO_ERROR)
        err = c;
    // The delete comes after the close because the target was opened with sharing denied. If it
    // fails, that is only logged and the copy's own error is still returned.
    if (err != NO_ERROR && EU_DosDelete(owner, target) != NO_ERROR)
        Log(__LINE__, rq::kLogKernel, err, "EU_DosDelete");
    return err;
}

// Opens one part, asks the library for the name of its work file, copies that file to the target
// and closes the part. Returns 0, a library code, or the kernel code as translated by CopyCode.
ULONG ExportItemPart(ExportRequest *r, OBJ *obj, const char *target)
{
    RCSTRUCT rc = Rc();
    const LONG o = ZarUdiOpenObject(r->session, obj, FM_OBJ_ACCESS_READ0, 2, 1, 0, nullptr, &rc);
    // Success needs both a zero return and an access handle. A zero return without a handle
    // becomes kLogLibrary, so that the caller cannot take it for a written part.
    if (o != 0 || !rc.ulParam1) {
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(o), "ZarUdiOpenObject");
        return o != 0 ? static_cast<ULONG>(o) : rq::kLogLibrary;
    }
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    ULONG result = 0;
    RCSTRUCT nrc = Rc();
    const LONG g = Qx3GetObjectFileName(r->session, acc, nullptr, &nrc);
    std::string work;
    if (g != 0 || !nrc.ulParam1) {
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(g), "Qx3GetObjectFileName");
        result = g != 0 ? static_cast<ULONG>(g) : rq::kLogLibrary;
    } else {
        // The name is copied out before its block goes back to the library, since the copy below
        // still needs it.
        work = reinterpret_cast<const char *>(nrc.ulParam1);
        RCSTRUCT frc = Rc();
        ZarUdiFree(r->session, reinterpret_cast<void *>(nrc.ulParam1), &frc);
    }
    if (result == 0) {
        const ULONG c = CopyWorkFile(r->dialog.load(), work, target);
        // The item gets the translated code while the log keeps the raw one: ERROR_PATH_NOT_FOUND
        // is returned as kRcTargetInvalid and logged under kMsgPathGone with the kernel's number.
        result = CopyCode(c);
        if (c != 0)
            Log(__LINE__,
                result == kRcTargetInvalid ? kMsgPathGone
                : result == kRcDiskFull    ? kRcDiskFull
                                           : rq::kLogKernel,
                c, "EU_DosCopy");
    }
    RCSTRUCT crc = Rc();
    // The part is closed whether or not the copy worked; the close's code is returned only where
    // nothing failed before it.
    if (const LONG c = ZarUdiCloseObject(r->session, acc, 0, nullptr, &crc); c != 0) {
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(c), "ZarUdiCloseObject");
        if (result == 0)
            result = static_cast<ULONG>(c);
    }
    return result;
}

// The parts of one kind, numbered from 1 in their own sequence.
ULONG ExportItemParts(ExportRequest *r, Item &item, USHORT affType, AFFTOCENTRYSTRUCT *entries, ULONG count,
                      const std::string &typeText, EM_PROGRESSREC *rec, ULONG *written)
{
    // The number rises only after a copied part, so entries of other kinds leave no gaps, and part
    // - 1 is the count handed back: 0 if no entry is of this kind.
    ULONG part = 1, result = 0;
    // The stop flags are read before each part, so a stop takes effect between two files and not
    // within a copy.
    for (ULONG i = 0; i < count && result == 0 && !Stopped(r) && part <= kMaxPartNumber; ++i) {
        AFFTOCENTRYSTRUCT &e = entries[i];
        if (e.ulObjType != affType)
            continue;
        char ext[EM_EXTENSION_SIZE] = {};
        EM_GetFileNameExtension(item.node->usItemType, 0, e.ulObjConCls, r->handlers, r->handlerCount, ext);
        char suffixed[EM_FILENAME_SIZE] = {}, name[EM_FILENAME_SIZE] = {};
        // The suffix goes first, as it is found by the dot of the extension. From LETTEB01.MDI,
        // base part 2 becomes LETTEB02.MDI and then takes its own class's extension. The number is
        // in base 36, so part 10 is B0A and part 36 is B10.
        EM_ChangeFileNameSuffix(item.file, affType, part, suffixed);
        EM_ChangeFileNameExtension(suffixed, ext, name);
        Show(r, r->exported, item.name, name, typeText, rec);
        item.shown = item.shown || r->progress.load() != 0;
        result = ExportItemPart(r, &e.Obj, name);
        // Each copied part goes on r->files, the list from which the thread deletes when a later
        // part fails or the run is stopped.
        if (result == 0) {
            ++part;
            if (const ULONG a = EM_AddFileToList(&r->files, name); a != 0)
                result = a;
        }
    }
    *written = part - 1;
    return result;
}

ULONG ExportInterchange(ExportRequest *r, Item &item, const std::string &typeText, EM_PROGRESSREC *rec)
{
    const HWND owner = r->dialog.load();
    Show(r, r->exported, item.name, item.file, typeText, rec);
    item.shown = r->progress.load() != 0;
    const std::string language = Language(std::getenv(kLanguageVariable));
    // The interchange writer writes a file of the host: the one the
    // placeholder reserved on the target drive.
    char host[EM_FILENAME_SIZE * 4] = {};
    ULONG result = KqzQueryHostPath(item.file, host, sizeof host);
    if (result != NO_ERROR) {
        Log(__LINE__, kMsgPathGone, result, "KqzQueryHostPath");
        // This code makes ItemMessage choose kMsgPathGone instead of the general failure message.
        result = kRcTargetInvalid;
    } else {
        char id[FM_ITEMID_SIZE] = {};
        // The array starts zeroed and its last byte is not copied over, so the id always ends in a
        // null. The copy also gives the library a writable pointer, which the const node cannot.
        std::memcpy(id, item.node->szItemID, sizeof id - 1);
        char *ids[] = {id};
        RCSTRUCT rc = Rc();
        Trace("EM - EM_ExportItem before call to Qx3Export");
        const LONG x = Qx3Export(r->session, host, 0, language.c_str(), r->texts.sourceType.c_str(),
                                 r->texts.sourceId.c_str(), nullptr, nullptr, 1, ids, &rc);
        Trace("EM - EM_ExportItem after call to Qx3Export");
        result = static_cast<ULONG>(x);
        if (x != 0)
            Log(__LINE__, rq::kLogBadArgument, result, "Qx3Export");
    }
    // The interchange file is not on r->files, so the thread's delete would not reach it. This
    // also removes the empty placeholder when the host path could not be found.
    if ((result != 0 || Stopped(r)) && EU_DosDelete(owner, item.file) != NO_ERROR)
        Log(__LINE__, rq::kLogKernel, result, "EU_DosDelete");
    return result;
}

// Writes base parts, then notes, then annotations, each kind only if the ones before it succeeded.
// No path returns early, so the library's table is freed and the placeholder deleted after
// success, failure and stop alike.
ULONG ExportPartFiles(ExportRequest *r, Item &item, const std::string &baseText, EM_PROGRESSREC *rec)
{
    const bool folder = IsFolder(item);
    RCSTRUCT rc = Rc();
    char id[FM_ITEMID_SIZE] = {};
    std::memcpy(id, item.node->szItemID, sizeof id - 1);
    ULONG result = 0;
    const LONG t = ZarUdiGetItemAffiliatedTOC(r->session, id, kAffAll, nullptr, &rc);
    auto *entries = reinterpret_cast<AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    // An item without a table counts as having no entries, which is not an error by itself: a
    // folder then succeeds with nothing written.
    const ULONG count = entries ? static_cast<ULONG>(rc.ulParam2) : 0;
    if (t != 0) {
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(t), "ZarUdiGetItemAffiliatedTOC");
        result = static_cast<ULONG>(t);
    }
    const bool hasParts = result == 0 && entries != nullptr;
    ULONG written = 0, total = 0;
    // Index 0 is base parts, 1 notes and 2 annotations. A kind is written only if both the user's
    // flag and the item class's flag allow it.
    const bool mayBase = r->userFlags[0] && r->classFlags[0];
    if (!folder && result == 0) {
        if (hasParts && mayBase)
            result = ExportItemParts(r, item, kAffBase, entries, count, baseText, rec, &written);
        total += written;
        // A document leaves only with its base parts: without them its
        // notes are not written either.
        if (result == 0 && written == 0 && !Stopped(r)) {
            // The two causes are told apart: kRcNoBaseParts when base parts were allowed but none
            // was there, kRcNoPrivilege when the flags forbid them. A stop before the first part
            // is neither.
            result = mayBase ? kRcNoBaseParts : kRcNoPrivilege;
            Log(__LINE__, result, result);
        }
    }
    if (result == 0 && hasParts && r->userFlags[1] && r->classFlags[1] && r->notes && !Stopped(r)) {
        result = ExportItemParts(r, item, kAffNote, entries, count, folder ? r->texts.folderNotes : r->texts.docNotes,
                                 rec, &written);
        total += written;
    }
    if (result == 0 && hasParts && r->userFlags[2] && r->classFlags[2] && r->annotations && !Stopped(r)) {
        result = ExportItemParts(r, item, kAffAnnotation, entries, count,
                                 folder ? r->texts.folderAnnots : r->texts.docAnnots, rec, &written);
        total += written;
    }
    if (entries) {
        RCSTRUCT frc = Rc();
        ZarUdiFree(r->session, entries, &frc);
    }
    if (!Stopped(r) && r->progress.load()) {
        if (result == 0) {
            // The thread raises exported only after this returns, hence the + 1: with two items
            // done, the third shows as 3. A folder that wrote nothing was never shown, so its own
            // name is given with blank file and type in place of the record's texts.
            if (folder && total == 0)
                Show(r, static_cast<USHORT>(r->exported + 1), item.name, "", "", rec);
            else
                Show(r, static_cast<USHORT>(r->exported + 1), rec->szItemName, rec->szFileName, rec->szTypeText, rec);
        } else if (!item.shown) {
            Show(r, r->exported, item.name, "", baseText, rec);
        }
    }
    // The placeholder that reserved the stem: the B01 name without an
    // extension.
    char suffixed[EM_FILENAME_SIZE] = {}, placeholder[EM_FILENAME_SIZE] = {};
    // From LETTEB01.MDI this gives LETTEB01, the empty file made by EM_GenerateUniqueFileName. It
    // has to stay until the parts are done, since it keeps other requests off the stem.
    EM_ChangeFileNameSuffix(item.file, kAffBase, 1, suffixed);
    EM_ChangeFileNameExtension(suffixed, "", placeholder);
    if (const ULONG d = EU_DosDelete(r->dialog.load(), placeholder); d != NO_ERROR)
        Log(__LINE__, rq::kLogKernel, d, "EU_DosDelete");
    return result;
}

// The first visible top-level window other than the one going, from the
// top of the desktop's order, becomes the active one.
void ActivateTopWindow(HWND going)
{
    // The window being destroyed is still in the enumeration, so it has to be passed over by
    // handle. If no other window is visible, nothing is activated.
    HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
    while (HWND w = WinGetNextWindow(e)) {
        if (w != going && WinIsWindowVisible(w)) {
            WinSetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE);
            break;
        }
    }
    WinEndEnumWindows(e);
}

ULONG ExportItem(ExportRequest *r, Item &item, EM_PROGRESSREC *rec)
{
    const std::string &baseText = IsFolder(item) ? r->texts.folderBase : r->texts.docBase;
    return r->interchange ? ExportInterchange(r, item, baseText, rec) : ExportPartFiles(r, item, baseText, rec);
}

// The steps before an item's export: its name, the class's privileges, its
// extension and its file name. 0 or the first failure.
ULONG PrepareItem(ExportRequest *r, Item &item, bool *realName)
{
    char name[EM_ITEMNAME_SIZE] = {};
    // A failed or empty name does not fail the item: it goes on under the "no name" text, and its
    // file is named from the default stem. The name is set before any step that can fail, so the
    // error box has one to show.
    const ULONG n = EU_GetItemName(r->session, item.node->szItemID, EM_ITEMNAME_SIZE - 1, name);
    *realName = n == 0 && name[0] != 0;
    item.name = *realName ? std::string(name) : r->texts.noName;
    ULONG fresh = 0;
    // The class flags stay on the request from item to item and are worked out again only when
    // fresh is set.
    ULONG result = EM_GetICPrivString(r->session, item.node->szItemID, &r->cachedClass, &r->cachedPriv, &fresh);
    if (result == 0 && fresh)
        result = EM_CheckPrivString(r->cachedPriv, &r->classFlags[0], &r->classFlags[1], &r->classFlags[2]);
    if (result != 0)
        return result;
    char ext[EM_EXTENSION_SIZE] = {};
    // For part files this extension is provisional, as ExportItemParts replaces it for each part.
    // It still has to be there: EM_ChangeFileNameSuffix leaves a name without a dot unchanged.
    EM_GetFileNameExtension(item.node->usItemType, r->interchange, 1, r->handlers, r->handlerCount, ext);
    // Success leaves a file on the target, either the empty interchange file or the B01
    // placeholder, which the export must fill or delete. As this is the last step, an earlier
    // failure leaves nothing behind.
    return EM_GenerateUniqueFileName(r->dialog.load(), *realName ? 1 : 0, item.name.c_str(), r->interchange ? 0 : 1,
                                     r->target, ext, item.file);
}

} // namespace

void ExportItemsThread(void *arg)
{
    auto *r = static_cast<ExportRequest *>(arg);
    DA_TRACE_ENTER("EM_ExportItemsThreadProc");
    // A Presentation Manager thread needs its own anchor block and message queue before it can
    // send messages to windows.
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, rq::kQueueSize);
    if (!hab || !hmq)
        Log(__LINE__, rq::kLogKernel, 0, "WinCreateMsgQueue");
    const HWND d = r->dialog.load();
    DisableExportDlgControls(d);
    r->running = 1;
    {
        CONTENTCLASSHANDLER *records = nullptr;
        ULONG count = 0;
        // Without the workstation's records the built-in extensions serve.
        if (EM_GetContentClassHandlers(r->session, &records, &count) == 0) {
            r->handlers = records;
            r->handlerCount = count;
        }
    }
    r->exported = 0;
    EM_PROGRESSREC rec{};
    Show(r, 0, r->texts.preparing, "", "", &rec);
    ULONG result = 0;
    // The loop ends at the end of the list, on a stop, or on a failure whose code the answer below
    // did not clear.
    for (const EM_ITEMNODE *node = r->list; node && result == 0 && !Stopped(r);) {
        Item item;
        item.node = node;
        bool realName = false;
        result = PrepareItem(r, item, &realName);
        if (result != 0) {
            Show(r, r->exported, item.name, item.file, IsFolder(item) ? r->texts.folderBase : r->texts.docBase, &rec);
        } else {
            r->files = nullptr;
            result = ExportItem(r, item, &rec);
            // The stop flags count even after a successful item: a stop during its last part still
            // deletes the part files and leaves exported as it was.
            if (result != 0 || Stopped(r))
                EM_DeleteFilesInList(d, r->files);
            else
                ++r->exported;
            // The nodes are freed only after the delete has read the names from them.
            EM_FreeFileList(r->files);
            r->files = nullptr;
        }
        bool retry = false;
        if (result != 0 && !Stopped(r)) {
            // Cleared first, so an answer left from an earlier item is not taken for this one; if
            // it stays 0, the code is kept and the run ends.
            r->answer = 0;
            // The box style travels in the upper 16 bits and the message number in the lower: 4478
            // goes as 0x117E. The message is sent, not posted, so the thread waits here, the name
            // stays valid, and the answer can be read on return.
            WinSendMsg(d, kMsgErrorBox,
                       MPFROMLONG((static_cast<ULONG>(kStyleAbortRetryIgnore) << 16) | ItemMessage(result)),
                       MPFROMP(item.name.c_str()));
            switch (r->answer) {
            case MBID_ABORT: r->stop = 1; break;
            // Clearing the code keeps the loop going, and node stays put, so the item starts again
            // from PrepareItem with a new file name search.
            case MBID_RETRY:
                result = 0;
                retry = true;
                break;
            case MBID_IGNORE:
            case MBID_OK: result = 0; break;
            default: break;
            }
        }
        if (!retry)
            node = node->pNext;
    }
    if (const HWND p = r->progress.load()) {
        Show(r, r->exported, rec.szItemName, rec.szFileName, rec.szTypeText, &rec);
        WinSendMsg(p, WM_CLOSE, MPVOID, MPVOID);
    }
    EnableExportDlgControls(d);
    // Cleared before the post, because the thread must not touch the request afterwards; only its
    // own queue and anchor block are used from there on.
    r->running = 0;
    // The request may be gone as soon as the dialog has this.
    WinPostMsg(d, kMsgDestroy, MPVOID, MPVOID);
    DA_TRACE_EXIT("EM_ExportItemsThreadProc");
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

MRESULT ProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        // The creation parameter is a RequestHead pointer, so it is cast back to that type before
        // going down to ExportRequest; a direct cast from void would skip any offset between the
        // two.
        auto *r = static_cast<ExportRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        GetSavedWindowPos(r->session, hwnd, kWindowNumberProgress);
        // An entry field takes 32 characters by default, too few for a full path, so the limit is
        // raised before texts are set.
        WinSendDlgItemMsg(hwnd, kIdFileName, EM_SETTEXTLIMIT, MPFROMSHORT(EM_FILENAME_SIZE), MPVOID);
        EU_ProgressInit(hwnd, kIdSlider, r->nodeCount, kIdItemName, "", kIdTypeText, "", kIdFileName, "");
        EU_AddWindowToTaskList(hwnd, LoadText(r->resource, kStrProgressTitle).c_str());
        if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, r->resource, kIconExport))
            WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(icon), MPVOID);
        return MRFROMLONG(FALSE);
    }
    ExportRequest *r = RequestOf(hwnd);
    // Messages that arrive before WM_INITDLG has stored the request find none and get the default
    // handling.
    if (!r)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    if (msg == WM_TIMER && LONGFROMMP(mp1) == kProgressCloseTimer) {
        // A window timer repeats until stopped, while this one is meant to fire once.
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kProgressCloseTimer);
        WinDestroyWindow(hwnd);
        return MPVOID;
    }
    switch (msg) {
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdProgressStop) {
            if (Stopped(r)) {
                MsgDisplayMessage(hwnd, kStrCaption, nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                                  static_cast<USHORT>(kMsgStopPending), nullptr);
            } else {
                // Only the flag is set here; the thread sees it at its next check, and until then
                // the item in hand continues.
                r->stop = 1;
                WinEnableWindow(WinWindowFromID(hwnd, kIdProgressStop), FALSE);
            }
        } else if (SHORT1FROMMP(mp1) == kIdProgressClose) {
            // The export goes on without its progress window.
            r->progress = 0;
            // The handle was cleared first, so that Show finds no window instead of one already
            // destroyed. The stop flag is left alone.
            WinDestroyWindow(hwnd);
        }
        return MPVOID;
    case WM_CLOSE:
        // The window stays half a second with its bar as the run left it, on
        // a timer: a wait here would hold the export thread that closes it
        // and the dialog's thread. The thread sends nothing more to it.
        r->progress = 0;
        // While the timer runs, progress is already 0, so this field is what still names the open
        // window; WM_DESTROY clears it.
        r->closingProgress = hwnd;
        if (!WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kProgressCloseTimer, kProgressCloseWaitMs))
            WinDestroyWindow(hwnd);
        return MPVOID;
    case WM_DESTROY:
        r->progress = 0;
        PutSavedWindowPos(r->session, hwnd, kWindowNumberProgress);
        if (r->closingProgress == hwnd)
            r->closingProgress = 0;
        ActivateTopWindow(hwnd);
        // Posted after progress and closingProgress have let go of this window, so the dialog
        // finds neither still set by it when it handles the message.
        if (r->destroyPending)
            WinPostMsg(r->dialog.load(), kMsgDestroy, MPVOID, MPVOID);
        break;
    case WM_MINMAXFRAME: {
        const auto *swp = static_cast<const SWP *>(PVOIDFROMMP(mp1));
        // The controls are hidden while the window is minimized and shown again otherwise; the
        // default procedure still gets the message.
        if (swp)
            ShowControlWindows(hwnd, (swp->fl & SWP_MINIMIZE) ? FALSE : TRUE);
        break;
    }
    case EM_MSG_PROGRESS:
        // The thread's item and file: the bar, the item's name, what is written and where.
        if (const auto *rec = static_cast<const EM_PROGRESSREC *>(PVOIDFROMMP(mp1)))
            EU_ProgressUpdate(hwnd, kIdSlider, rec->usCount, kIdItemName, rec->szItemName, kIdTypeText, rec->szTypeText,
                              kIdFileName, rec->szFileName);
        return MPVOID;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace kqz::em
