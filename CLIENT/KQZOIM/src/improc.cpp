// The import run: the attribute list of imported documents, the import
// thread that takes the selected files one at a time, and its progress
// window. The thread touches the dialog's controls only through sent
// messages, and reads the stop flags before and after each file, never in
// the middle of a library call.
#include "imint.h"

#include "kqzauoim.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauux.h"
#include "kqzauwin.h"
#include "kqzcifimp.h"

#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <cstring>

namespace kqz::im {

namespace {

// What the import thread hands the progress window.
struct ProgressRecord {
    USHORT imported = 0;
    char path[CCHMAXPATH] = {};
};

constexpr USHORT kStyleAbortRetryIgnore = MB_ABORTRETRYIGNORE;
constexpr ULONG kProgressCloseWaitMs = 500, kProgressCloseTimer = 1;

RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

LONG Count(HWND d, ULONG id)
{
    return LONGFROMMR(WinSendDlgItemMsg(d, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
}

std::string Entry(HWND d, LONG i)
{
    char buf[CCHMAXPATH] = {};
    WinSendDlgItemMsg(d, kIdSelected, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
    return buf;
}

bool Stopped(const ImportRequest *r)
{
    return r->closeNow || r->cancel;
}

void DeleteItem(SIMSESSION *s, const std::string &id)
{
    RCSTRUCT rc = Rc();
    const LONG d = ZarUdiDeleteItem(s, id.c_str(), nullptr, &rc);
    if (d != 0)
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(d), "ZarUdiDeleteItem");
    if (rc.usParam && rc.ulParam1) {
        RCSTRUCT frc = Rc();
        ZarUdiFree(s, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
}

// Reads a file whole through the kernel layer, which keeps the path on its
// drive (a link out of it is refused) and asks the owner when the drive is
// not ready: 0, or kRcFileNotOpened when it cannot be opened or read.
uint32_t ReadWholeFile(HWND owner, const std::string &path, std::vector<uint8_t> *bytes)
{
    HFILE hf = 0;
    ULONG action = 0;
    if (const ULONG o = EU_DosOpen(owner, path.c_str(), &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                                   OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
        o != NO_ERROR) {
        Log(__LINE__, rq::kLogKernel, o, "EU_DosOpen");
        return kRcFileNotOpened;
    }
    uint32_t result = 0;
    FILESTATUS3 st{};
    if (const APIRET q = DosQueryFileInfo(hf, FIL_STANDARD, &st, sizeof st); q != NO_ERROR || st.cbFile > 0xFFFFFFFFu) {
        Log(__LINE__, rq::kLogKernel, q, "DosQueryFileInfo");
        result = kRcFileNotOpened;
    } else {
        try {
            bytes->resize(static_cast<size_t>(st.cbFile));
        } catch (...) {
            Log(__LINE__, rq::kLogNoMemory, 5001, nullptr);
            result = 5001;
        }
        size_t got = 0;
        while (result == 0 && got < bytes->size()) {
            ULONG n = 0;
            const APIRET rd = DosRead(hf, bytes->data() + got, static_cast<ULONG>(bytes->size() - got), &n);
            if (rd != NO_ERROR || n == 0) {
                Log(__LINE__, rq::kLogKernel, rd, "DosRead");
                result = kRcFileNotOpened;
            }
            got += n;
        }
    }
    DosClose(hf);
    return result;
}

// A plain file as a new document of the class, its only part the file's
// bytes as they are. The file is read before anything is made, so a file
// that cannot be read leaves nothing.
uint32_t AddItemToFileroom(ImportRequest *r, const std::string &path, std::string *itemId)
{
    std::vector<uint8_t> bytes;
    if (const uint32_t rd = ReadWholeFile(r->dialog.load(), path, &bytes); rd != 0)
        return rd;
    RCSTRUCT rc = Rc();
    const LONG c =
        ZarUdiCreateItem(r->session, FM_ITEMTYPE_DOCUMENT, r->indexClass, static_cast<USHORT>(r->attrList.size()),
                         r->attrList.empty() ? nullptr : r->attrList.data(), 1, nullptr, &rc);
    if (c != 0 || !rc.ulParam1) {
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(c), "ZarUdiCreateItem");
        return c != 0 ? static_cast<uint32_t>(c) : rq::kLogBadArgument;
    }
    *itemId = reinterpret_cast<const char *>(rc.ulParam1);
    {
        RCSTRUCT frc = Rc();
        ZarUdiFree(r->session, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    std::strncpy(obj.szItemID, itemId->c_str(), sizeof obj.szItemID - 1);
    SMS sms{};
    sms.ulStruct = SMS_STRUCT;
    RCSTRUCT orc = Rc();
    const LONG o = ZarUdiStoreNewObject(r->session, &obj, r->contentClass, &sms, bytes.data(),
                                        static_cast<ULONG>(bytes.size()), 0, FM_AFF_CONTENT, nullptr, nullptr, &orc);
    if (o != 0) {
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(o), "ZarUdiStoreNewObject");
        DeleteItem(r->session, *itemId);
        itemId->clear();
        return static_cast<uint32_t>(o);
    }
    return 0;
}

// The interchange reader reads a file of the machine's own: the file is
// read through the kernel layer (its drive's rules hold) into an owner-only
// copy at the root's top, which goes when the import is done.
class StagedCopy {
public:
    uint32_t Make(HWND owner, const std::string &path)
    {
        std::vector<uint8_t> bytes;
        if (const uint32_t rd = ReadWholeFile(owner, path, &bytes); rd != 0)
            return rd;
        name_ = "IMPORT" + std::to_string(DosQueryPid()) + "_" + std::to_string(DosQueryTid()) + ".CIF";
        HFILE hf = 0;
        ULONG action = 0, written = 0;
        if (DosOpen(name_.c_str(), &hf, &action, 0, FILE_NORMAL,
                    OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                    OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYREADWRITE, nullptr) != 0) {
            name_.clear();
            return kRcFileNotOpened;
        }
        made_ = true;
        const APIRET w =
            bytes.empty() ? NO_ERROR : DosWrite(hf, bytes.data(), static_cast<ULONG>(bytes.size()), &written);
        DosClose(hf);
        char host[CCHMAXPATH * 4] = {};
        if (w != NO_ERROR || written != bytes.size() || KqzFindRootFile("", name_.c_str(), host, sizeof host) != 0)
            return kRcFileNotOpened;
        host_ = host;
        return 0;
    }
    const std::string &host() const { return host_; }
    ~StagedCopy()
    {
        if (made_)
            DosDelete(name_.c_str());
    }

private:
    std::string name_, host_;
    bool made_ = false;
};

uint32_t ImportOne(ImportRequest *r, const std::string &path)
{
    FileCalls calls;
    calls.importInterchange = [&](const std::string &p, std::vector<Made> *made) -> uint32_t {
        StagedCopy copy;
        if (const uint32_t m = copy.Make(r->dialog.load(), p); m != 0)
            return m;
        RCSTRUCT rc = Rc();
        const LONG i = Qx3Import(r->session, copy.host().c_str(), 0, &rc);
        if (rc.ulParam1) {
            const auto *table = reinterpret_cast<const CIFITEMMAPSTRUCT *>(rc.ulParam1);
            for (uintptr_t k = 0; k < rc.ulParam2; ++k)
                made->push_back(Made{table[k].szItemID, table[k].szFolderID});
            RCSTRUCT frc = Rc();
            ZarUdiFree(r->session, reinterpret_cast<void *>(rc.ulParam1), &frc);
        }
        if (i != 0)
            Log(__LINE__, rq::kLogBadArgument, static_cast<ULONG>(i), "Qx3Import");
        return static_cast<uint32_t>(i);
    };
    calls.storePlain = [&](const std::string &p, std::string *id) { return AddItemToFileroom(r, p, id); };
    calls.addToBasket = [&](const std::string &id) -> uint32_t {
        return AddItemToWorkbasket(r->session, r->dialog.load(), r->userId, kImportAction, r->basketId.c_str(),
                                   id.c_str(), 0);
    };
    calls.deleteItem = [&](const std::string &id) { DeleteItem(r->session, id); };
    calls.stopped = [&] { return Stopped(r); };
    return ImportFile(calls, path, r->interchange, r->addToBasket);
}

void SendProgress(ImportRequest *r, const std::string &path)
{
    if (HWND p = r->progress.load()) {
        ProgressRecord rec;
        rec.imported = r->imported;
        std::strncpy(rec.path, path.c_str(), sizeof rec.path - 1);
        WinSendMsg(p, kMsgProgress, MPFROMP(&rec), MPVOID);
    }
}

void StampNow(ImportRequest *r)
{
    if (!r->hasStamp || r->stampPos >= r->attrs.size())
        return;
    DATETIME dt{};
    DosGetDateTime(&dt);
    char *value = r->attrs[r->stampPos].value;
    std::memset(value, 0, kValueSize);
    BuildTimestamp(dt.year, dt.month, dt.day, dt.hours, dt.minutes, dt.seconds, value, kValueSize - 1, nullptr);
}

} // namespace

ULONG GetIndexClassAttrs(ImportRequest *r, HWND owner)
{
    RCSTRUCT rc = Rc();
    const LONG c = ZarUdiGetClassInfo(r->session, 1, r->indexClass, nullptr, &rc);
    if (c != 0 || !rc.ulParam1) {
        MsgDisplayError(owner, kStrCaption, nullptr, kMsgNoClass6, MB_OK | MB_ERROR, kMsgNoClass6, nullptr);
        Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(c), "ZarUdiGetClassInfo");
        return c != 0 ? static_cast<ULONG>(c) : kMsgNoClass6;
    }
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(rc.ulParam1);
    ULONG result = 0;
    if (info->usNbrAttrIds == 0 || !info->pClassAttrStruct) {
        MsgDisplayError(owner, kStrCaption, nullptr, kMsgNoClass6, MB_OK | MB_ERROR, kMsgNoClass6, nullptr);
        Log(__LINE__, kMsgNoClass6, kMsgNoClass6, nullptr);
        result = kMsgNoClass6;
    }
    r->attrs.clear();
    for (USHORT i = 0; result == 0 && i < info->usNbrAttrIds; ++i) {
        RCSTRUCT arc = Rc();
        const USHORT id = info->pClassAttrStruct[i].usAttrId;
        const LONG a = ZarUdiGetAttrInfo(r->session, id, nullptr, &arc);
        if (a != 0 || !arc.ulParam1) {
            MsgDisplayError(owner, kStrCaption, nullptr, kMsgNoClass6, MB_OK | MB_ERROR, kMsgNoClass6, nullptr);
            Log(__LINE__, rq::kLogLibrary, static_cast<ULONG>(a), "ZarUdiGetAttrInfo");
            result = a != 0 ? static_cast<ULONG>(a) : kMsgNoClass6;
            break;
        }
        AttrSlot slot;
        slot.id = id;
        const auto *ai = reinterpret_cast<const ATTRINFOSTRUCT *>(arc.ulParam1);
        slot.type = ai->usAttrType;
        slot.maxLength = ai->lMax > 0 ? static_cast<size_t>(ai->lMax) : kValueSize - 1;
        r->attrs.push_back(slot);
        RCSTRUCT frc = Rc();
        ZarUdiFree(r->session, reinterpret_cast<void *>(arc.ulParam1), &frc);
    }
    RCSTRUCT frc = Rc();
    ZarUdiFree(r->session, reinterpret_cast<void *>(rc.ulParam1), &frc);
    r->attrList.clear();
    if (result == 0)
        for (AttrSlot &a : r->attrs)
            r->attrList.push_back(ATTRLISTSTRUCT{0, a.value, 0, a.id, a.type});
    return result;
}

void ImportFilesThread(void *arg)
{
    auto *r = static_cast<ImportRequest *>(arg);
    DA_TRACE_ENTER("IM_ImportFilesThreadProc");
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, rq::kQueueSize);
    const HWND d = r->dialog.load();
    WinSendDlgItemMsg(d, kIdSelected, LM_SELECTITEM, MPFROMSHORT(LIT_NONE), MPFROMSHORT(FALSE));
    DisableImportDlgControls(d);
    // The dialog marked the run started and cleared any earlier stop before
    // this thread began: a stop asked for since (a close, the window system's
    // quit) must hold, however late this thread gets going.
    LONG n = Count(d, kIdSelected);
    std::string path = n > 1 ? Entry(d, 1) : std::string();
    r->imported = 0;
    while (n > 1 && !Stopped(r)) {
        SendProgress(r, path);
        StampNow(r);
        bool retry = false;
        if (!Stopped(r)) {
            const uint32_t result = ImportOne(r, path);
            if (result != 0) {
                if (!Stopped(r)) {
                    const ULONG msg = result == kRcFileNotOpened ? kMsgFileNotOpened : kMsgFileFailed;
                    r->answer = 0;
                    WinSendMsg(d, kMsgQuestion, MPFROMLONG((static_cast<ULONG>(kStyleAbortRetryIgnore) << 16) | msg),
                               MPFROMP(path.c_str()));
                    if (r->answer == MBID_ABORT)
                        r->cancel = 1;
                    retry = r->answer == MBID_RETRY;
                }
            } else if (!Stopped(r)) {
                ++r->imported;
            }
            if (!retry)
                WinSendDlgItemMsg(d, kIdSelected, LM_DELETEITEM, MPFROMSHORT(1), MPVOID);
        }
        n = Count(d, kIdSelected);
        path = n > 1 ? Entry(d, 1) : std::string();
    }
    // A stopped run leaves nothing selected, also one stopped before its
    // first file.
    if (Stopped(r)) {
        WinSendDlgItemMsg(d, kIdSelected, LM_DELETEALL, MPVOID, MPVOID);
        const std::string heading = LoadText(r->resource, kStrSelectedHeading);
        WinSendDlgItemMsg(d, kIdSelected, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP(heading.c_str()));
    }
    if (HWND p = r->progress.load()) {
        ProgressRecord rec;
        rec.imported = r->imported;
        WinSendMsg(p, kMsgProgress, MPFROMP(&rec), MPFROMLONG(1));
        WinSendMsg(p, WM_CLOSE, MPVOID, MPVOID);
    }
    // The dialog's own thread ends the run: there a Cancel is taken either before the end (a
    // stop) or after it (a close), never as a stop of a run that has ended with its buttons
    // already back. From then on the dialog may close at any time, and this thread touches
    // nothing of its request any more.
    WinSendMsg(d, kMsgRunEnded, MPVOID, MPVOID);
    DA_TRACE_EXIT("IM_ImportFilesThreadProc");
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

MRESULT ProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        auto *r = static_cast<ImportRequest *>(static_cast<rq::RequestHead *>(PVOIDFROMMP(mp2)));
        WinSetWindowPtr(hwnd, QWL_USER, static_cast<rq::RequestHead *>(r));
        if (HWND d = r->dialog.load(); !d || !WinAssociateHelpInstance(WinQueryHelpInstance(d), hwnd))
            Log(__LINE__, rq::kLogNoHelp, 0, "WinAssociateHelpInstance");
        WinSendDlgItemMsg(hwnd, kIdProgressFile, EM_SETTEXTLIMIT, MPFROMSHORT(kPathMax + 1), MPVOID);
        EU_ProgressInit(hwnd, kIdProgressSlider, r->toImport, kIdProgressText, "", kIdProgressFile, "", 0, nullptr);
        EU_AddWindowToTaskList(hwnd, LoadText(r->resource, kStrProgressTitle).c_str());
        if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, r->resource, kIconImport))
            WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(icon), MPVOID);
        return MRFROMLONG(FALSE);
    }
    if (msg == WM_TIMER && LONGFROMMP(mp1) == kProgressCloseTimer) {
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kProgressCloseTimer);
        WinDestroyWindow(hwnd);
        return MPVOID;
    }
    ImportRequest *r = RequestOf(hwnd);
    if (!r)
        return WinDefDlgProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kIdProgressStop) {
            if (r->cancel)
                MsgDisplayMessage(hwnd, kStrCaption, nullptr, kMsgStopPending, MB_OK | MB_INFORMATION,
                                  static_cast<USHORT>(kMsgStopPending), nullptr);
            else {
                r->cancel = 1;
                WinEnableWindow(WinWindowFromID(hwnd, kIdProgressStop), FALSE);
            }
        } else if (SHORT1FROMMP(mp1) == kIdProgressHide) {
            WinRemoveSwitchEntry(WinQuerySwitchHandle(hwnd, 0));
        }
        return MPVOID;
    case WM_CLOSE:
        // The window stays a moment with its bar as the run left it, on a timer: a wait
        // here would hold the import thread that closes it and the dialog's thread. It
        // lets go of the request now, which may end before the window goes.
        r->progress = 0;
        WinSetWindowPtr(hwnd, QWL_USER, nullptr);
        if (!WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kProgressCloseTimer, kProgressCloseWaitMs))
            WinDestroyWindow(hwnd);
        return MPVOID;
    case WM_DESTROY: r->progress = 0; break;
    case WM_MINMAXFRAME: {
        const auto *swp = static_cast<const SWP *>(PVOIDFROMMP(mp1));
        if (swp)
            ShowControlWindows(hwnd, !(swp->fl & SWP_MINIMIZE));
        break;
    }
    default:
        if (msg == kMsgProgress) {
            const auto *rec = static_cast<const ProgressRecord *>(PVOIDFROMMP(mp1));
            if (rec) {
                const std::string text = LoadText(r->resource, kStrProgressText);
                EU_ProgressUpdate(hwnd, kIdProgressSlider, rec->imported, kIdProgressText, text.c_str(),
                                  mp2 ? 0 : kIdProgressFile, mp2 ? nullptr : rec->path, 0, nullptr);
            }
            return MPVOID;
        }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // namespace kqz::im
