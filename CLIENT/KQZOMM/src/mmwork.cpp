// The items' export into work files for a mail: the export thread of the
// send-items dialog, one item as an interchange file or as its part files,
// the progress window, and the hand-over of the files to the VIM thread.
// The thread talks to the dialog and the progress window only through sent
// messages, and reads the cancel flag between steps.
#include "mmsend.h"
#include "mmsendcore.h"

#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzcifse.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::mm {

namespace {

constexpr ULONG kDlgProgress = 33120, kIdProgressName = 33121, kIdProgressText = 33122, kIdProgressFile = 33123,
                kIdProgressBar = 33124, kIdProgressClose = 33126, kIdProgressStop = 33127;
constexpr USHORT kStrItemsCaption = 33204, kStrFirstItem = 33208, kStrDocParts = 33235, kStrFolderParts = 33236,
                 kStrDocNotes = 33237, kStrDocAnnotations = 33238, kStrFolderNotes = 33239,
                 kStrFolderAnnotations = 33240, kStrSourceType = 32220, kStrSourceId = 32221;
constexpr ULONG kMsgStopPending = 2940;
constexpr ULONG kRcNoPath = 6991, kRcDiskFull = 6984, kRcNoRight = 2941, kRcNoBasePart = 6985;
constexpr ULONG kSysInvalidDrive = 15, kSysPathNotFound = 3, kSysDiskFull = 112;
constexpr ULONG kAllParts = 256;
constexpr ULONG kChunk = 65536;
constexpr ULONG kProgressCloseWaitMs = 500, kProgressCloseTimer = 1;
constexpr size_t kLanguageLen = 3;

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

void Progress(MailRequest *r, USHORT count, const std::string &name, const std::string &file, const std::string &text)
{
    if (HWND p = r->progress.load()) {
        EM_PROGRESSREC rec{};
        EM_UpdateProgressDlg(p, count, name.c_str(), file.c_str(), text.c_str(), &rec);
    }
}

std::string FileNameOf(const std::string &path)
{
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The host's name of a path under the root (no drive letter).
std::string HostPath(const std::string &path)
{
    std::string host = KqzRootDir();
    for (char c : path)
        host += c == '\\' ? '/' : c;
    return host;
}

// Writes one part into a new file of the work folder, streaming: 0, 6991
// (no such drive or folder), 6984 (the disk is full), or the call's code.
ULONG MailItemPart(MailRequest *r, const OBJ &part, const std::string &target)
{
    OBJ obj = part;
    RCSTRUCT rc = Rc();
    if (const LONG o = ZarUdiOpenObject(r->session, &obj, FM_OBJ_ACCESS_READ, 0, 0, 1, nullptr, &rc); o != 0) {
        Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(o), "ZarUdiOpenObject");
        return static_cast<ULONG>(o);
    }
    auto *handle = reinterpret_cast<OBJACC *>(rc.ulParam1);
    HFILE hf = 0;
    ULONG action = 0;
    ULONG result = 0;
    const APIRET d =
        DosOpen(target.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_FAIL_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr);
    if (d != NO_ERROR) {
        result = d == kSysInvalidDrive || d == kSysPathNotFound ? kRcNoPath : d == kSysDiskFull ? kRcDiskFull : d;
        Log(kSource, __LINE__, result == kRcNoPath ? 6992 : result == kRcDiskFull ? 6984 : kLogKernel, d, "DosOpen");
    } else {
        std::vector<uint8_t> buf(kChunk);
        for (;;) {
            RCSTRUCT rrc = Rc();
            const LONG rd = ZarUdiReadObject(r->session, handle, buf.data(), kChunk, nullptr, &rrc);
            if (rd != 0) {
                Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(rd), "ZarUdiReadObject");
                result = static_cast<ULONG>(rd);
                break;
            }
            const ULONG got = static_cast<ULONG>(rrc.ulParam2);
            if (got == 0)
                break;
            ULONG written = 0;
            const APIRET w = DosWrite(hf, buf.data(), got, &written);
            if (w != NO_ERROR || written != got) {
                result = w == kSysDiskFull || w == NO_ERROR ? kRcDiskFull : w;
                Log(kSource, __LINE__, result == kRcDiskFull ? 6984 : kLogKernel, w, "DosWrite");
                break;
            }
            if (got < kChunk)
                break;
        }
        DosClose(hf);
        if (result != 0)
            DosDelete(target.c_str());
    }
    RCSTRUCT crc = Rc();
    if (const LONG c = ZarUdiCloseObject(r->session, handle, 0, nullptr, &crc); c != 0) {
        Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(c), "ZarUdiCloseObject");
        if (result == 0)
            result = static_cast<ULONG>(c);
    }
    return result;
}

struct ItemExport {
    MailRequest *r;
    HWND dialog;
    const EM_ITEMNODE *node;
    std::string name, path;
    EM_FILENODE *files = nullptr; // made for this item
    bool shown = false;
};

USHORT TextFor(bool folder, uint32_t kind)
{
    if (kind == EM_PART_NOTE)
        return folder ? kStrFolderNotes : kStrDocNotes;
    if (kind == EM_PART_ANNOTATION)
        return folder ? kStrFolderAnnotations : kStrDocAnnotations;
    return folder ? kStrFolderParts : kStrDocParts;
}

ULONG ExportInterchange(ItemExport &x)
{
    MailRequest *r = x.r;
    const bool folder = x.node->usItemType == EM_ITEM_FOLDER;
    Progress(r, r->done, x.name, FileNameOf(x.path), LoadText(r->resource, TextFor(folder, EM_PART_BASE)));
    std::string language;
    if (const char *l = std::getenv("KQZDEFLANG"))
        language = std::string(l).substr(0, kLanguageLen);
    const std::string type = LoadText(r->resource, kStrSourceType), id = LoadText(r->resource, kStrSourceId);
    char item[EM_ITEMID_SIZE] = {};
    std::memcpy(item, x.node->szItemID, sizeof item - 1);
    char *items[1] = {item};
    RCSTRUCT rc = Rc();
    if (lDATrace)
        XDATrace(DATRACE_TEXT, "EM - EM_ExportItem before call to Qx3Export");
    const LONG e = Qx3Export(r->session, HostPath(x.path).c_str(), 0, language.c_str(), type.c_str(), id.c_str(),
                             nullptr, nullptr, 1, items, &rc);
    if (lDATrace)
        XDATrace(DATRACE_TEXT, "EM - EM_ExportItem after call to Qx3Export");
    if (e != 0 || r->cancel) {
        if (e != 0)
            Log(kSource, __LINE__, kLogBadArgument, static_cast<ULONG>(e), "Qx3Export");
        if (const ULONG d = EU_DosDelete(x.dialog, x.path.c_str()); d != 0)
            Log(kSource, __LINE__, kLogKernel, d, "EU_DosDelete");
        return static_cast<ULONG>(e);
    }
    EM_AddFileToList(&x.files, x.path.c_str());
    return 0;
}

ULONG ExportParts(ItemExport &x)
{
    MailRequest *r = x.r;
    const bool folder = x.node->usItemType == EM_ITEM_FOLDER;
    char id[EM_ITEMID_SIZE] = {};
    std::memcpy(id, x.node->szItemID, sizeof id - 1);
    RCSTRUCT rc = Rc();
    ULONG result = 0;
    std::vector<AFFTOCENTRYSTRUCT> parts;
    if (const LONG t = ZarUdiGetItemAffiliatedTOC(r->session, id, kAllParts, nullptr, &rc); t != 0) {
        Log(kSource, __LINE__, kLogLibrary, static_cast<ULONG>(t), "ZarUdiGetItemAffiliatedTOC");
        result = static_cast<ULONG>(t);
    } else if (rc.ulParam1) {
        const auto *toc = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        parts.assign(toc, toc + rc.ulParam2);
        RCSTRUCT frc = Rc();
        ZarUdiFree(r->session, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    std::string text;
    size_t made = 0;
    if (result == 0) {
        std::vector<uint32_t> kinds;
        for (const AFFTOCENTRYSTRUCT &p : parts)
            kinds.push_back(p.ulObjType);
        PartRights rights;
        rights.userBase = r->userBase;
        rights.userNotes = r->userNotes;
        rights.userAnnotations = r->userAnnotations;
        rights.classBase = r->classBase;
        rights.classNotes = r->classNotes;
        rights.classAnnotations = r->classAnnotations;
        rights.includeNotes = r->includeNote;
        rights.includeAnnotations = r->includeAnnotations;
        PartCalls calls;
        calls.cancelled = [&] { return r->cancel != 0; };
        calls.copy = [&](size_t e, uint32_t kind, uint32_t number) -> uint32_t {
            char ext[EM_EXTENSION_SIZE] = {};
            EM_GetFileNameExtension(x.node->usItemType, 0, parts[e].ulObjConCls, r->handlers, r->handlerCount, ext);
            char suffixed[EM_FILENAME_SIZE] = {}, file[EM_FILENAME_SIZE] = {};
            EM_ChangeFileNameSuffix(x.path.c_str(), static_cast<USHORT>(kind), number, suffixed);
            EM_ChangeFileNameExtension(suffixed, ext, file);
            text = LoadText(r->resource, TextFor(folder, kind));
            Progress(r, r->done, x.name, FileNameOf(file), text);
            x.shown = true;
            const ULONG c = MailItemPart(r, parts[e].Obj, file);
            if (c == 0)
                EM_AddFileToList(&x.files, file);
            return c;
        };
        result = ExportItemParts(calls, !folder, kinds, rights, &made);
        if (result == kRcNoRight || result == kRcNoBasePart)
            Log(kSource, __LINE__, result, result, nullptr);
    }
    if (!r->cancel && r->progress.load()) {
        if (result == 0)
            Progress(r, static_cast<USHORT>(r->done + 1), made == 0 ? x.name : std::string(), "", "");
        else if (!x.shown)
            Progress(r, r->done, x.name, "", text);
    }
    // The reservation of the base name: its B01 name without extension.
    char reserved[EM_FILENAME_SIZE] = {}, bare[EM_FILENAME_SIZE] = {};
    EM_ChangeFileNameSuffix(x.path.c_str(), EM_PART_BASE, 1, reserved);
    EM_ChangeFileNameExtension(reserved, "", bare);
    if (const ULONG d = EU_DosDelete(x.dialog, bare); d != 0)
        Log(kSource, __LINE__, kLogKernel, d, "EU_DosDelete");
    return result;
}

ULONG ExportOne(MailRequest *r, HWND dialog, const EM_ITEMNODE *node)
{
    ItemExport x{r, dialog, node, {}, {}};
    char name[EM_ITEMNAME_SIZE] = {};
    ULONG useName = 1;
    char id[EM_ITEMID_SIZE] = {};
    std::memcpy(id, node->szItemID, sizeof id - 1);
    if (EU_GetItemName(r->session, id, sizeof name, name) != 0 || !name[0]) {
        name[0] = 0;
        useName = 0;
    }
    x.name = name;
    ULONG result = 0;
    USHORT cls = r->lastClass;
    ULONG fresh = 0;
    if (const ULONG g = EM_GetICPrivString(r->session, id, &cls, &r->privString, &fresh); g != 0) {
        result = g;
    } else if (fresh || cls != r->lastClass) {
        r->lastClass = cls;
        result = EM_CheckPrivString(r->privString, &r->classBase, &r->classNotes, &r->classAnnotations);
    }
    if (result == 0) {
        char ext[EM_EXTENSION_SIZE] = {};
        EM_GetFileNameExtension(node->usItemType, r->interchange, 0, r->handlers, r->handlerCount, ext);
        char path[EM_FILENAME_SIZE] = {};
        result =
            EM_GenerateUniqueFileName(dialog, useName, name, r->interchange ? 0 : 1, r->work.Path().c_str(), ext, path);
        x.path = path;
    }
    if (result != 0) {
        Progress(r, r->done, x.name, "",
                 LoadText(r->resource, node->usItemType == EM_ITEM_FOLDER ? kStrFolderParts : kStrDocParts));
    } else {
        result = r->interchange ? ExportInterchange(x) : ExportParts(x);
    }
    // A failed item, or one a cancel overtook, leaves no work file.
    if (result != 0 || r->cancel) {
        EM_DeleteFilesInList(dialog, x.files);
        EM_FreeFileList(x.files);
    } else {
        for (EM_FILENODE *f = x.files; f; f = f->pNext)
            EM_AddFileToList(&r->workingFiles, f->szFileName);
        EM_FreeFileList(x.files);
    }
    return result;
}

// The file array of the hand-over: a 260-byte copy of each name, in order.
char **TraverseFileList(const EM_FILENODE *list, USHORT *count)
{
    *count = 0;
    std::vector<const EM_FILENODE *> nodes;
    for (const EM_FILENODE *f = list; f && nodes.size() < 0xFFFF; f = f->pNext)
        nodes.push_back(f);
    if (nodes.empty())
        return nullptr;
    auto **files = static_cast<char **>(XPlixAlloc(sizeof(char *) * nodes.size(), 0, __FILE__, __LINE__));
    if (!files)
        return nullptr;
    for (size_t i = 0; i < nodes.size(); ++i) {
        files[i] = static_cast<char *>(XPlixAlloc(EM_FILENAME_SIZE, 0, __FILE__, __LINE__));
        if (!files[i]) {
            MM_DeleteWorkingFiles(0, files, static_cast<USHORT>(i));
            return nullptr;
        }
        std::memcpy(files[i], nodes[i]->szFileName, strnlen(nodes[i]->szFileName, EM_FILENAME_SIZE - 1));
    }
    *count = static_cast<USHORT>(nodes.size());
    return files;
}

void MailItemsThread(void *arg)
{
    auto *r = static_cast<MailRequest *>(arg);
    DA_TRACE_ENTER("MM_MailItemsThreadProc");
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, rq::kQueueSize);
    const HWND d = r->dialog.load();
    r->working = 1;
    if (r->handlers) {
        RCSTRUCT frc = Rc();
        ZarUdiFree(r->session, r->handlers, &frc);
        r->handlers = nullptr;
    }
    if (EM_GetContentClassHandlers(r->session, &r->handlers, &r->handlerCount) != 0)
        r->handlerCount = 0;
    r->done = 0;
    Progress(r, 0, LoadText(r->resource, kStrFirstItem), "", "");
    ULONG result = r->work.Path().empty() ? r->work.Make() : 0;
    std::vector<const EM_ITEMNODE *> nodes;
    for (const EM_ITEMNODE *n = r->expanded; n; n = n->pNext)
        nodes.push_back(n);
    if (result == 0) {
        SendLoopCalls calls;
        calls.exportItem = [&](size_t i) { return ExportOne(r, d, nodes[i]); };
        calls.ask = [&](uint32_t msg, size_t i) -> int {
            r->answer = 0;
            char name[EM_ITEMNAME_SIZE] = {};
            char id[EM_ITEMID_SIZE] = {};
            std::memcpy(id, nodes[i]->szItemID, sizeof id - 1);
            EU_GetItemName(r->session, id, sizeof name, name);
            WinSendMsg(d, kMsgItemError, MPFROMLONG((static_cast<ULONG>(MB_ABORTRETRYIGNORE) << 16) | msg),
                       MPFROMP(name));
            return r->answer;
        };
        calls.cancelled = [&] { return r->cancel != 0 || r->closeNow != 0; };
        calls.cancel = [&] { r->cancel = 1; };
        size_t done = 0;
        result = RunItemsExport(calls, nodes.size(), &done);
        r->done = static_cast<USHORT>(done);
    }
    Progress(r, r->done, "", "", "");
    USHORT count = 0;
    char **files = TraverseFileList(r->workingFiles, &count);
    EM_FreeFileList(r->workingFiles);
    r->workingFiles = nullptr;
    bool handed = false;
    if (files && count > 0) {
        auto *block = static_cast<SendItemsBlock *>(XPlixAlloc(sizeof(SendItemsBlock), 0, __FILE__, __LINE__));
        if (block) {
            block->files = files;
            block->replyMsg = kMsgSendItemsDone;
            block->count = count;
            const HWND vim = VimObjectWindow();
            handed = vim && WinPostMsg(vim, kMsgSendItems, MPFROMHWND(d), MPFROMP(block));
            if (!handed)
                XPlixFree(block, 0, __FILE__, __LINE__);
        }
        if (!handed)
            MM_DeleteWorkingFiles(d, files, count);
    }
    if (!handed)
        WinPostMsg(d, kMsgSendItemsDone, MPFROMLONG(result), MPVOID);
    r->working = 0;
    if (HWND p = r->progress.load())
        WinSendMsg(p, WM_CLOSE, MPVOID, MPVOID);
    DA_TRACE_EXIT("MM_MailItemsThreadProc");
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

MRESULT ProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        auto *r = static_cast<MailRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        MM_GetSavedWindowPos(r->session, hwnd, kPosProgress);
        WinSendDlgItemMsg(hwnd, kIdProgressFile, EM_SETTEXTLIMIT, MPFROMSHORT(EM_FILENAME_SIZE), MPVOID);
        EU_ProgressInit(hwnd, kIdProgressBar, r->expandedCount, kIdProgressName, "", kIdProgressText, "",
                        kIdProgressFile, "");
        return MRFROMLONG(FALSE);
    }
    if (msg == WM_TIMER && LONGFROMMP(mp1) == kProgressCloseTimer) {
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kProgressCloseTimer);
        WinDestroyWindow(hwnd);
        return MPVOID;
    }
    MailRequest *r = RequestOf(hwnd);
    if (!r)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdProgressStop) {
            if (r->cancel) {
                MsgDisplayMessage(hwnd, kStrItemsCaption, nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                                  static_cast<USHORT>(kMsgStopPending), nullptr);
            } else {
                r->cancel = 1;
                WinEnableWindow(WinWindowFromID(hwnd, kIdProgressStop), FALSE);
            }
        } else if (SHORT1FROMMP(mp1) == kIdProgressClose) {
            // The send goes on without the window.
            r->progress = 0;
            WinDestroyWindow(hwnd);
        }
        return MPVOID;
    case WM_CLOSE:
        // The window stays a moment with the bar as the export left it, on
        // a timer, so that the thread closing it does not wait.
        r->progress = 0;
        MM_PutSavedWindowPos(r->session, hwnd, kPosProgress);
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        if (!WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kProgressCloseTimer, kProgressCloseWaitMs))
            WinDestroyWindow(hwnd);
        return MPVOID;
    case WM_DESTROY:
        r->progress = 0;
        MM_PutSavedWindowPos(r->session, hwnd, kPosProgress);
        break;
    default:
        if (msg == EM_MSG_PROGRESS) {
            const auto *rec = static_cast<const EM_PROGRESSREC *>(PVOIDFROMMP(mp1));
            if (rec)
                EU_ProgressUpdate(hwnd, kIdProgressBar, rec->usCount, kIdProgressName, rec->szItemName, kIdProgressText,
                                  rec->szTypeText, kIdProgressFile, rec->szFileName);
            return MPVOID;
        }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace

bool StartItemsExport(HWND dialog, MailRequest *r)
{
    const HWND progress =
        WinLoadDlg(HWND_DESKTOP, dialog, ProgressDlgProc, r->resource, kDlgProgress, static_cast<rq::RequestHead *>(r));
    if (!progress) {
        Log(kSource, __LINE__, kLogDialog, kRcNoWindow, "WinLoadDlg");
        return false;
    }
    WinRemoveSwitchEntry(WinQuerySwitchHandle(dialog, 0));
    WinShowWindow(dialog, FALSE);
    r->progress = progress;
    WinShowWindow(progress, TRUE);
    r->working = 1;
    if (DosCreateThread(&r->worker, MailItemsThread, r, 0, rq::kThreadStack) != NO_ERROR) {
        r->working = 0;
        r->progress = 0;
        WinDestroyWindow(progress);
        Log(kSource, __LINE__, kLogThread, 0, "DosCreateThread");
        return false;
    }
    return true;
}

void WaitForWorker(MailRequest *r, void (*nudge)(MailRequest *))
{
    const HAB hab = WinQueryAnchorBlock(r->object);
    QMSG q{};
    while (r->working) {
        if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        else
            DosSleep(1);
        if (nudge)
            nudge(r);
    }
    if (r->worker) {
        TID t = r->worker;
        DosWaitThread(&t, DCWW_WAIT);
        r->worker = 0;
    }
}

void WaitForItemsExport(MailRequest *r)
{
    WaitForWorker(r, nullptr);
}

void FreeItemsRequestData(MailRequest *r)
{
    RCSTRUCT rc = Rc();
    if (r->handlers) {
        ZarUdiFree(r->session, r->handlers, &rc);
        r->handlers = nullptr;
    }
    if (r->privString) {
        ZarUdiFree(r->session, r->privString, &rc);
        r->privString = nullptr;
    }
    EM_FreeItemListCtx(ListContext(), r->expanded);
    r->expanded = nullptr;
    EM_FreeFileList(r->workingFiles);
    r->workingFiles = nullptr;
}

void MM_DeleteWorkingFiles(HWND owner, char **files, USHORT count)
{
    if (!files)
        return;
    for (USHORT i = 0; i < count; ++i) {
        if (!files[i])
            continue;
        if (const ULONG d = EU_DosDelete(owner, files[i]); d != 0)
            Log(kSource, __LINE__, kLogKernel, d, "EU_DosDelete");
        XPlixFree(files[i], 0, __FILE__, __LINE__);
    }
    XPlixFree(files, 0, __FILE__, __LINE__);
}

} // namespace kqz::mm
