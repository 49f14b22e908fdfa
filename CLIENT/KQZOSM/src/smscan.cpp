// The scan threads: a basic scan runs the scanning module's dialog once; an
// advanced scan runs scan after scan with the user's profile and offers each
// finished document for storing. Both talk to the scan-manager window only
// by messages.
#include "smglobals.h"
#include "smimaging.h"
#include "smprivate.h"
#include "smsession.h"

#include "kqzaumem.h"
#include "kqzautrace.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"

#include <cstdlib>
#include <string>
#include <unistd.h>
#include <cstring>

namespace kqz::sm {

namespace {

constexpr ULONG kMsgScanFailed = 6904, kMsgNoString = 2900, kMsgCall = 6506, kMsgOtherProfile = 6927,
                kMsgProfileGone = 4445, kMsgStoreIt = 4443;
constexpr USHORT kStrBasicTitle = 14201, kStrAdvancedTitle = 14219;
constexpr LONG kTitleMax = 64;
constexpr ULONG kQueue = 50;
// The size of one list entry and where its name starts; the second entry's name is thus at 272 + 4
// = 276.
constexpr size_t kProfileEntry = 272, kProfileNameAt = 4;
constexpr const char *kExitFolder = "DLL", *kModuleExt = ".so";
constexpr const char *kIndexExitModule = "KQZOUES1", *kIndexExitEntry = "Qx3ExitIndexDocument",
                     *kDataExitModule = "KQZOUES2", *kDataExitEntry = "Qx3ExitUseDocumentData";

// The buffer starts zeroed, so a string that cannot be loaded is logged and gives an empty title,
// and the scan goes on.
std::string Title(const ScanSession &s, USHORT id)
{
    char buf[kTitleMax] = {};
    if (WinLoadString(s.hab, s.res, id, kTitleMax, buf) <= 0)
        Log(__LINE__, kMsgNoString, 0, "WinLoadString");
    return buf;
}

// The close is pending: the scan item stays as the close left it.
bool Closing(const ScanSession &s)
{
    return s.userClosed || s.closeRequested;
}

// A copy of a name for a message; the window frees it.
char *Copy(const char *text)
{
    const size_t n = std::strlen(text) + 1;
    auto *c = static_cast<char *>(std::malloc(n));
    if (c)
        std::memcpy(c, text, n);
    return c;
}

// Clears the whole buffer and copies at most kProfileSize - 1 bytes, so a longer name is cut and
// still ends in a zero.
void SetName(char *buffer, const std::string &name)
{
    std::memset(buffer, 0, kProfileSize);
    std::memcpy(buffer, name.data(), std::min(name.size(), kProfileSize - 1));
}

// Answers 0 for no document, a missing entry and a failing query alike; the caller then does not
// offer the document.
USHORT PagesOf(ULONG doc)
{
    const Imaging &im = Services();
    RCSTRUCT rc = Rc();
    ULONG pages = 0;
    if (!doc || !im.wsQuery || im.wsQuery(doc, 0, SIMWS_Q_PAGES, &pages, &rc) != 0)
        return 0;
    return static_cast<USHORT>(pages);
}

// Offers the document just scanned for storing and waits until its save
// dialog is done.
void OfferForSaving(ScanSession &s, ULONG reason)
{
    Globals &g = G();
    ULONG count = 0;
    // Reset before the message goes out: a dialog that finishes while the send is still running
    // has then already posted, and the wait returns at once. A reset after the send would lose
    // that post and leave the thread waiting.
    DosResetEventSem(g.saveDlgEvent, &count);
    WinSendMsg(s.mgr, SMM_SAVEDOC, MPFROMLONG(reason), MPVOID);
    DosWaitEventSem(g.saveDlgEvent, SEM_INDEFINITE_WAIT);
}

// The stored profile cannot be used: take the first listed one, or the
// second when the first is the one that failed. False when none is left.
bool FallBack(ScanSession &s)
{
    const Imaging &im = Services();
    ULONG count = 0;
    SIMSCNDTP *list = nullptr;
    RCSTRUCT rc = Rc();
    const ULONG r = im.queryProfiles ? im.queryProfiles(&count, &list, 0, &rc) : kRcNoEntry;
    if (r != 0)
        Log(__LINE__, kMsgCall, r, "SimScnQueryDTP");
    if (r != 0 || count == 0) {
        WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgNoProfiles), MPVOID);
        if (list && im.free)
            im.free(list, &rc);
        return false;
    }
    // An empty setting means that no profile was set, so a listed one is taken without telling the
    // user that a profile is gone.
    if (!s.settings.profile.empty())
        WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgProfileGone), Copy(s.profile));
    const auto *bytes = reinterpret_cast<const char *>(list);
    // The length is bounded by the field, so a name that fills it without an end mark is not read
    // past its end.
    const std::string first(bytes + kProfileNameAt, strnlen(bytes + kProfileNameAt, kProfileSize));
    bool taken = false;
    // With Draft as the failing profile, a list of Photo and Draft gives Photo, a list of Draft
    // and Photo gives Photo as its second entry, and a list of Draft alone gives false.
    if (s.settings.profile != first) {
        s.settings.profile = first;
        taken = true;
    } else if (count >= 2) {
        const char *second = bytes + kProfileEntry + kProfileNameAt;
        s.settings.profile.assign(second, strnlen(second, kProfileSize));
        taken = true;
    }
    // s.profile is the buffer the scan loop passes on, so the next scan starts with the new name.
    if (taken)
        SetName(s.profile, s.settings.profile);
    if (im.free)
        im.free(list, &rc);
    return taken;
}

} // namespace

void LoadExits(ScanSession &s)
{
    const auto load = [](const char *module, const char *entry, UserExit &exit) {
        // The root's module folder holds the exits; code another account could
        // have put or changed there is never run.
        const std::string dir = std::string(KqzRootDir()) + "/" + kExitFolder;
        const std::string file = dir + "/" + module + kModuleExt;
        // The exits are optional: a missing file leaves loaded as it was and logs nothing, while a
        // refused file is logged.
        if (access(file.c_str(), F_OK) != 0)
            return;
        if (!KqzModuleFileTrusted(dir.c_str(), file.c_str())) {
            Log(__LINE__, kMsgCall, ERROR_ACCESS_DENIED, module);
            return;
        }
        char fail[256] = {};
        HMODULE h = 0;
        if (DosLoadModule(fail, sizeof fail, file.c_str(), &h) != NO_ERROR)
            return;
        PFN p = nullptr;
        if (DosQueryProcAddr(h, 0, entry, &p) != NO_ERROR) {
            DosFreeModule(h);
            return;
        }
        // Set after both the module and the entry were found, because SaveThread calls the entry
        // on the strength of loaded alone.
        exit.loaded = 1;
        exit.module = h;
        exit.entry = p;
    };
    if (!s.indexExit.loaded)
        load(kIndexExitModule, kIndexExitEntry, s.indexExit);
    if (!s.dataExit.loaded)
        load(kDataExitModule, kDataExitEntry, s.dataExit);
}

void BasicScanThread(void *arg)
{
    DA_TRACE_ENTER("SmCallBasicScan");
    auto &s = *static_cast<ScanSession *>(arg);
    const Imaging &im = Services();
    const HAB hab = WinInitialize(0);
    // The scan dialog runs on this thread's queue; the thread takes it down at its end,
    // or the queue of a thread that is gone would stay, never read again.
    const HMQ hmq = WinCreateMsgQueue(hab, kQueue);
    const std::string title = Title(s, kStrBasicTitle);
    WinPostMsg(s.mgr, SMM_SCANSTATE, MPFROMLONG(1), MPVOID);
    RCSTRUCT rc = Rc();
    // A missing entry becomes an error code and takes the same path as a failing scan.
    const ULONG r = im.basicScan ? im.basicScan(s.display, title.c_str(), 0, 0, &rc) : kRcNoEntry;
    if (r != 0 && r != kScanUserEnded) {
        Log(__LINE__, kMsgScanFailed, r, "SimScnBasicScan");
        WinPostMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(r), MPVOID);
        if (s.scanRunning && im.terminateScan) {
            RCSTRUCT t = Rc();
            im.terminateScan(&t);
        }
        s.scanRunning = 0;
    }
    if (!Closing(s))
        WinPostMsg(s.mgr, SMM_SCANSTATE, MPFROMLONG(0), MPVOID);
    s.scanRunning = 0;
    s.scanTid = 0;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    DA_TRACE_EXIT("SmCallBasicScan");
}

// Scans in a loop until last becomes nonzero; the return code of each scan decides what happens to
// the document and which profile the next scan gets. pass points to the profile buffer, or is null
// once a document was finished, ended or discarded. This thread allocates and frees the buffer;
// s.profile lends it to the session, which is how FallBack changes the name in it.
void AdvancedScanThread(void *arg)
{
    DA_TRACE_ENTER("SmCallAdvancedScan");
    auto &s = *static_cast<ScanSession *>(arg);
    const Imaging &im = Services();
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, kQueue);
    s.result = ScanResult{};
    s.result.ulStruct = kScanResultSize;
    const std::string title = Title(s, kStrAdvancedTitle);
    WinPostMsg(s.mgr, SMM_SCANSTATE, MPFROMLONG(1), MPVOID);
    char *owner = static_cast<char *>(XPlixAlloc(kProfileSize, 0, __FILE__, __LINE__));
    s.profile = owner;
    if (owner)
        SetName(owner, s.settings.profile);
    const char *pass = owner;
    ULONG last = 0;
    // Without memory for the buffer no scan is started and the thread goes straight to its
    // cleanup.
    while (last == 0 && owner) {
        // Waits for a save to end, which SaveThread tells by posting saveSlot. The reset follows
        // the wait, so that the thread waits again the next time the limit is reached.
        if (s.runningSaves >= s.saveLimit) {
            ULONG count = 0;
            DosWaitEventSem(s.saveSlot, SEM_INDEFINITE_WAIT);
            DosResetEventSem(s.saveSlot, &count);
        }
        RCSTRUCT rc = Rc();
        const ULONG r = im.advancedScan
                            ? im.advancedScan(s.display, title.c_str(), 0, 0, pass, 0, 0, 0, 0, &s.result, 0, &rc)
                            : kRcNoEntry;
        s.profile = owner;
        pass = owner;
        const ULONG doc = s.result.hDocument;
        // A document without pages is not offered, nor is one that arrives when the user's close
        // and the close request are both set.
        const bool offer = PagesOf(doc) > 0 && !(s.closeRequested && s.userClosed);
        switch (r) {
        case 0:
        case kScanGoOn1:
        case kScanGoOn2: SetName(owner, s.settings.profile); break;
        case kScanDocDone:
            if (offer)
                OfferForSaving(s, kScanDocDone);
            pass = nullptr;
            break;
        case kScanAskStore:
            if (offer) {
                // Without a yes the document is deleted from the workspace, since no save will
                // take it over.
                if (LONGFROMMP(WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgStoreIt), MPVOID)) == MBID_YES) {
                    OfferForSaving(s, kScanAskStore);
                } else if (im.wsDelete) {
                    RCSTRUCT d = Rc();
                    im.wsDelete(doc, SIMWS_DEL_OBJECT, &d);
                }
            }
            pass = nullptr;
            break;
        case kScanDiscard:
            if (im.wsDelete) {
                RCSTRUCT d = Rc();
                im.wsDelete(doc, SIMWS_DEL_OBJECT, &d);
            }
            pass = nullptr;
            break;
        case kScanOtherProfile:
            // pass still points to the buffer, so the next scan uses the profile just chosen, and
            // the settings keep it as well.
            if (s.result.pszProfile) {
                s.settings.profile.assign(s.result.pszProfile, strnlen(s.result.pszProfile, kProfileSize - 1));
                SetName(owner, s.settings.profile);
            }
            break;
        case kScanProfileShown:
            WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(kMsgOtherProfile),
                       Copy(s.result.pszProfile ? s.result.pszProfile : ""));
            SetName(owner, s.settings.profile);
            break;
        case kScanProfileBad:
        case kScanProfileBad2:
            // last stays 0 when another profile was found, so the loop scans again with it.
            if (!FallBack(s))
                last = r;
            break;
        case kScanNoScanner:
        case kScanGone:
            // The user is told and last stays 0, so the next round tries the scanner again.
            WinSendMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(r == kScanNoScanner ? kMsgNoScanner : kMsgScannerGone), MPVOID);
            SetName(owner, s.settings.profile);
            break;
        case kScanUserEnded: last = r; break;
        default:
            // A code not handled above ends the loop. The message and the terminate call are left
            // out when scanRunning is already 0.
            last = r;
            if (s.scanRunning) {
                Log(__LINE__, kMsgScanFailed, r, "SimScnAdvancedScan");
                WinPostMsg(s.mgr, SMM_SHOWMSG, MPFROMLONG(r), MPVOID);
                if (im.terminateScan) {
                    RCSTRUCT t = Rc();
                    im.terminateScan(&t);
                }
                s.scanRunning = 0;
            }
            break;
        }
    }
    if (!Closing(s))
        WinPostMsg(s.mgr, SMM_SCANSTATE, MPFROMLONG(0), MPVOID);
    s.scanRunning = 0;
    // Cleared before the free, so the session does not keep a pointer to freed memory.
    s.profile = nullptr;
    XPlixFree(owner, 0, __FILE__, __LINE__);
    s.scanTid = 0;
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    DA_TRACE_EXIT("SmCallAdvancedScan");
}

} // namespace kqz::sm
