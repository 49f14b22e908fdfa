// The print thread's outside world as the module meets it: the library through
// the public interface, the text library, the image services found by name,
// the client's strings and message boxes.
#include "pmthread.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaunls.h"
#include "kqzauoim.h"
#include "kqzauwin.h"
#include "kqzfmhist.h"
#include "kqzfmobj.h"
#include "kqzfmsettings.h"

#include "kqz/win_dialog.h"

#include <array>
#include <cstring>

namespace kqz::pm {

namespace {

// Gives a zeroed return structure with its identifier set. Each library call gets a new one, so an
// address or a count from an earlier call cannot be taken for its result.
RCSTRUCT FreshRc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

const char *const kSource = "printthread";

} // namespace

// Passes each request of the print thread on to the library or service that answers it. It has no
// fields: what a call needs comes in through PMDATA, so one object serves every caller. Results
// that arrive in library memory are copied into strings or vectors and the memory is freed before
// the method returns.
class ModulePrintEnv final : public PrintEnv {
public:
    USHORT Decompose(PMDATA &pm, ULONG fKeepFolders, ULONG fExpandFolders) override;
    USHORT Snapshot(PMDATA &pm, const OUTPUTITEM &item, ASCIISNAPSHOT **ppSnap) override;
    void FreeSnapshot(PMDATA &pm, ASCIISNAPSHOT **ppSnap) override;
    ULONG PartList(PMDATA &pm, const char *pszItemId, USHORT usType, std::vector<AFFTOCENTRYSTRUCT> &out) override;
    ULONG ReadPart(PMDATA &pm, const char *pszItemId, const AFFTOCENTRYSTRUCT &entry, std::string &bytes,
                   const char **ppszCall) override;
    ULONG History(PMDATA &pm, const char *pszItemId, bool fCurrent, std::vector<std::string> &events) override;
    ULONG UserId(PMDATA &pm, std::string &user) override;
    ULONG DateTime(std::string &date, std::string &time) override;
    std::string NationalTimestamp(const std::string &stamp) override;
    USHORT WrapNote(PMDATA &pm, const std::string &note, std::string &wrapped) override;
    USHORT FolderToc(PMDATA &pm, const OUTPUTITEM &item, const ASCIISNAPSHOT *pSnap, ULONG hWs,
                     std::vector<ULONG> &pages) override;
    bool Text(PMDATA &pm, ULONG ulId, std::string &out, const std::vector<std::string> &inserts) override;
    USHORT Show(PMDATA &pm, USHORT usCaption, USHORT usMsg, const std::vector<std::string> &inserts) override;
    ULONG Print(PMDATA &pm, ULONG hWs, ULONG hSeparator, ULONG ulFlags) override;
    std::string Printer(PMDATA &pm) override;
    void Log(int line, ULONG ulMsg, ULONG ulRc, const char *pszCall) override;
    bool Granted(const char *pszPriv, USHORT usPriv) override;
    void FreeOutputList(PMDATA &pm) override;
    void RemoveFromTaskList(HWND hwnd) override;
};

PrintEnv &ModuleEnv()
{
    // Made on the first call and kept until the program ends. Env() returns this object whenever
    // no other environment has been set.
    static ModulePrintEnv env;
    return env;
}

void ModulePrintEnv::FreeOutputList(PMDATA &pm)
{
    FreePMOutputList(pm.pOutputList);
}

void ModulePrintEnv::RemoveFromTaskList(HWND hwnd)
{
    PM_RemoveWindowFromTaskList(hwnd);
}

USHORT ModulePrintEnv::Decompose(PMDATA &pm, ULONG fKeepFolders, ULONG fExpandFolders)
{
    static_assert(sizeof(std::atomic<ULONG>) == sizeof(ULONG) && std::atomic<ULONG>::is_always_lock_free,
                  "the stop flag is read as a plain 32-bit word by the decomposition");
    // The flag's address is handed over, not its value, so a stop requested while the
    // decomposition runs can still be seen. The resulting list and its count are stored in pm,
    // from where FreeOutputList releases the list.
    return DecomposeList(pm.hSession, reinterpret_cast<const ULONG *>(&pm.fStopRequested), pm.pItemList, pm.usItemCount,
                         &pm.pOutputList, &pm.usOutputCount, fKeepFolders, fExpandFolders, PMTEXT_FOR_PRINT);
}

USHORT ModulePrintEnv::Snapshot(PMDATA &pm, const OUTPUTITEM &item, ASCIISNAPSHOT **ppSnap)
{
    // A snapshot received here goes back through FreeSnapshot, which needs the same session.
    return GetAsciiSnapshotClosed(pm.hSession, nullptr, item.szItemID, 1, ppSnap, PMTEXT_FOR_PRINT);
}

void ModulePrintEnv::FreeSnapshot(PMDATA &pm, ASCIISNAPSHOT **ppSnap)
{
    FreeAsciiSnapshot(pm.hSession, nullptr, ppSnap);
}

ULONG ModulePrintEnv::PartList(PMDATA &pm, const char *pszItemId, USHORT usType, std::vector<AFFTOCENTRYSTRUCT> &out)
{
    // Cleared first, so a failed call leaves an empty list and not the parts of the item before.
    out.clear();
    // A writable copy of the id. The buffer is zeroed and its last byte is never written, so the
    // text ends in a NUL even when a longer id is cut.
    char id[PMTEXT_ITEMID_SIZE] = {};
    std::strncpy(id, pszItemId, sizeof id - 1);
    RCSTRUCT rc = FreshRc();
    const LONG r = ZarUdiGetItemAffiliatedTOC(pm.hSession, id, usType, nullptr, &rc);
    if (r != 0)
        return static_cast<ULONG>(r);
    // ulParam1 carries the address of the array and ulParam2 the number of its entries.
    const auto *list = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1);
    if (list)
        out.assign(list, list + rc.ulParam2);
    // The array belongs to the library and is given back once copied. The free call has its own
    // return structure, and its result does not affect the answer.
    if (rc.ulParam1) {
        RCSTRUCT frc = FreshRc();
        ZarUdiFree(pm.hSession, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    return 0;
}

ULONG ModulePrintEnv::ReadPart(PMDATA &pm, const char *pszItemId, const AFFTOCENTRYSTRUCT &entry, std::string &bytes,
                               const char **ppszCall)
{
    // Reads a whole part into bytes: open, seek to the end for the size, seek back, read, close.
    // *ppszCall is set ahead of the steps, so after a failure it names the call to report.
    bytes.clear();
    // A copy, because entry is const and the item id has to be filled in.
    OBJ obj = entry.Obj;
    std::strncpy(obj.szItemID, pszItemId, sizeof obj.szItemID - 1);
    RCSTRUCT rc = FreshRc();
    *ppszCall = "ZarUdiOpenObject";
    LONG r = ZarUdiOpenObject(pm.hSession, &obj, 0, 2, 0, 1, nullptr, &rc);
    if (r != 0)
        return static_cast<ULONG>(r);
    // From here on the object is open, so the steps below note a failure in r and run on to the
    // close instead of returning.
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    rc = FreshRc();
    *ppszCall = "ZarUdiSeekObject";
    // Seeking to the end returns the new position, which is the size of the part.
    r = ZarUdiSeekObject(pm.hSession, acc, FM_SEEK_END, 0, nullptr, &rc);
    const uintptr_t size = rc.ulParam1;
    // A part above the limit fails before memory is taken for it; *ppszCall still names the seek.
    // The limit applies before the size is narrowed to ULONG for the read.
    if (r == 0 && size > SIMWS_PART_MAX)
        r = static_cast<LONG>(SIMWS_RC_TOO_LARGE);
    // An empty part skips the read and succeeds with empty bytes.
    if (r == 0 && size > 0) {
        rc = FreshRc();
        // Without going back to the start, the read would begin at the end of the part.
        r = ZarUdiSeekObject(pm.hSession, acc, FM_SEEK_SET, 0, nullptr, &rc);
        if (r == 0) {
            bytes.resize(size);
            rc = FreshRc();
            *ppszCall = "ZarUdiReadObject";
            r = ZarUdiReadObject(pm.hSession, acc, bytes.data(), static_cast<ULONG>(size), nullptr, &rc);
            // Keeps what was really read: with a size of 100 and 80 bytes delivered, bytes ends up
            // 80 long. After a failed read it is empty.
            bytes.resize(r == 0 ? std::min<uintptr_t>(rc.ulParam2, size) : 0);
        }
    }
    RCSTRUCT crc = FreshRc();
    const LONG rClose = ZarUdiCloseObject(pm.hSession, acc, 0, nullptr, &crc);
    // A failure to close counts only if the steps before it succeeded; otherwise the first failure
    // is the one reported.
    if (r == 0 && rClose != 0) {
        *ppszCall = "ZarUdiCloseObject";
        r = rClose;
    }
    return static_cast<ULONG>(r);
}

ULONG ModulePrintEnv::History(PMDATA &pm, const char *pszItemId, bool fCurrent, std::vector<std::string> &events)
{
    events.clear();
    char id[PMTEXT_ITEMID_SIZE] = {};
    std::strncpy(id, pszItemId, sizeof id - 1);
    RCSTRUCT rc = FreshRc();
    const LONG r = Qx3ListHistory(pm.hSession, id, fCurrent ? 1 : 0, nullptr, &rc);
    if (r != 0)
        return static_cast<ULONG>(r);
    const auto *list = reinterpret_cast<const LISTHISTORYSTRUCT *>(rc.ulParam1);
    // An entry without a text becomes an empty string, so events keeps the number and order of the
    // library's entries.
    if (list)
        for (ULONG i = 0; i < list->ulNumOfEntries; ++i)
            events.emplace_back(list->EventLogEntries[i].pszEventText ? list->EventLogEntries[i].pszEventText : "");
    // The strings are copies by now, so the library's block can go.
    if (rc.ulParam1) {
        RCSTRUCT frc = FreshRc();
        ZarUdiFree(pm.hSession, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    return 0;
}

ULONG ModulePrintEnv::UserId(PMDATA &pm, std::string &user)
{
    RCSTRUCT rc = FreshRc();
    const LONG r = Qx3GetLibSessionInfo(pm.hSession, nullptr, &rc);
    if (r != 0)
        return static_cast<ULONG>(r);
    const auto *info = reinterpret_cast<const LIBSESSIONINFOSTRUCT *>(rc.ulParam1);
    // strnlen stops at the end of the field, so a user id that fills it without a NUL is still
    // read within its bounds.
    user = info ? std::string(info->szUserIDSession, strnlen(info->szUserIDSession, sizeof info->szUserIDSession))
                : std::string();
    if (rc.ulParam1) {
        RCSTRUCT frc = FreshRc();
        ZarUdiFree(pm.hSession, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    return 0;
}

ULONG ModulePrintEnv::DateTime(std::string &date, std::string &time)
{
    // Eleven characters each at most, as the national formats allow.
    std::array<char, 12> d{}, t{};
    // Each failure has its own code, and date and time are assigned after both queries have
    // succeeded, so a failure leaves both unchanged.
    if (NlsQueryDate(static_cast<uint16_t>(d.size()), d.data()) != 0)
        return kRcDate;
    if (NlsQueryTime(static_cast<uint16_t>(t.size()), t.data()) != 0)
        return kRcTime;
    date = d.data();
    time = t.data();
    return 0;
}

std::string ModulePrintEnv::NationalTimestamp(const std::string &stamp)
{
    std::array<char, 32> t{}, d{};
    // The time comes out first and the date second, and the result keeps that order with a blank
    // between. A stamp that cannot be converted is returned as it came.
    if (ConvertFromTimestamp(t.data(), d.data(), stamp.c_str()) != 0)
        return stamp;
    return std::string(t.data()) + " " + d.data();
}

USHORT ModulePrintEnv::WrapNote(PMDATA &pm, const std::string &note, std::string &wrapped)
{
    // Carries the stop flag and the windows; the store function is null because wrapping stores no
    // pages.
    PMTEXTREQ req{reinterpret_cast<const ULONG *>(&pm.fStopRequested), pm.hwndMgr, pm.hwndProgress, nullptr, nullptr};
    char *out = nullptr;
    ULONG cch = 0;
    const USHORT r = ::WordWrap(0, note.c_str(), static_cast<ULONG>(note.size()), &out, &cch, &req);
    // The text is copied by its length and taken over only on success; otherwise wrapped is empty.
    wrapped = r == 0 && out ? std::string(out, cch) : std::string();
    // Runs after a failure too, since out is null or a buffer that belongs to this method.
    FreeNoteBuffers(nullptr, out);
    return r;
}

namespace {

// The store function FolderToc puts into its request; pContext is the PMDATA given there.
USHORT PutListingPage(void *pContext, ULONG hWs, const char *pszText, ULONG cbText, ULONG *phPage)
{
    auto &pm = *static_cast<PMDATA *>(pContext);
    // Drops one closing NUL, which the listing includes in its count: "abc" arrives as 4 bytes and
    // is stored as 3. The test for a zero count comes first, because the index would otherwise
    // wrap around.
    std::string text(pszText, cbText && pszText[cbText - 1] == '\0' ? cbText - 1 : cbText);
    return static_cast<USHORT>(PutAsciiBufIntoWs(0, pm, hWs, text, phPage));
}

} // namespace

USHORT ModulePrintEnv::FolderToc(PMDATA &pm, const OUTPUTITEM &item, const ASCIISNAPSHOT *pSnap, ULONG hWs,
                                 std::vector<ULONG> &pages)
{
    pages.clear();
    PMTEXTREQ req{reinterpret_cast<const ULONG *>(&pm.fStopRequested), pm.hwndMgr, pm.hwndProgress, PutListingPage,
                  &pm};
    TOCLIST *list = nullptr;
    ULONG *handles = nullptr;
    USHORT r = FormatTOCList(0, &req, pm.hSession, item.szItemID, &list);
    // The code of the formatting step goes in as the first argument. If it is not 0, no page is
    // laid out and the same code comes back, so no branch is needed here.
    r = PutTOCListInWs(r, &req, list, pSnap, hWs, pm.hSession, &handles);
    if (handles) {
        // The first element is the number of pages: an array of 2, 1001, 1002 gives the pages 1001
        // and 1002. A listing without items has no array.
        pages.assign(handles + 1, handles + 1 + handles[0]);
        DA_FREE(handles);
    }
    // Reached on success and on failure, and not before the pages have been laid out from the
    // list.
    FreeTocList(pm.hSession, list);
    return r;
}

bool ModulePrintEnv::Text(PMDATA &, ULONG ulId, std::string &out, const std::vector<std::string> &inserts)
{
    // Nine inserts at most are passed on and further ones are dropped. Places without an insert
    // stay null.
    std::array<const char *, 10> in{};
    for (size_t i = 0; i < inserts.size() && i < 9; ++i)
        in[i] = inserts[i].c_str();
    char buf[DA_MESSAGE_SIZE] = {};
    // When no text is found, out keeps its old value and the caller learns it from the result.
    if (!GetMessage(ulId, buf, 0, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8], nullptr))
        return false;
    out = buf;
    return true;
}

USHORT ModulePrintEnv::Show(PMDATA &pm, USHORT usCaption, USHORT usMsg, const std::vector<std::string> &inserts)
{
    std::array<const char *, 10> in{};
    for (size_t i = 0; i < inserts.size() && i < 9; ++i)
        in[i] = inserts[i].c_str();
    const HWND owner = pm.hwndProgress;
    // Help is set up for the time of the message box, and only if there is a progress window to
    // own it. If that fails it is logged, and the box appears all the same.
    const bool help = owner && CreateHelpInstance(owner, 0);
    if (owner && !help)
        Log(__LINE__, 6794, 0, "CreateHelpInstance");
    const USHORT answer = MsgDisplayError(owner, usCaption, nullptr, usMsg, MB_OK | MB_ERROR | MB_MOVEABLE, usMsg,
                                          in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8], nullptr);
    // Taken down only if it was created above, so the two calls stay paired.
    if (help && !DestroyHelpInstance(owner, 0))
        Log(__LINE__, 6794, 0, "DestroyHelpInstance");
    return answer;
}

ULONG ModulePrintEnv::Print(PMDATA &pm, ULONG hWs, ULONG hSeparator, ULONG ulFlags)
{
    const Imaging &im = Services();
    // The entry was looked up by name at run time and may be null, in which case the caller gets a
    // code of its own.
    if (!im.print)
        return kRcNoEntry;
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    return im.print(pm.szProfileName, hWs, 0, hSeparator, ulFlags, 0, &rc);
}

std::string ModulePrintEnv::Printer(PMDATA &pm)
{
    const Imaging &im = Services();
    // A missing entry and a failed query both give an empty name, so the caller has one case to
    // handle.
    if (!im.destination)
        return {};
    // One byte more than the longest name, for the NUL.
    char buf[SIMPRT_NAME_MAX + 1] = {};
    ULONG kind = 0;
    SIMRCHEAD rc{SIM_RC_STRUCT, 0};
    if (im.destination(pm.szProfileName, &kind, buf, sizeof buf, &rc) != 0)
        return {};
    return buf;
}

void ModulePrintEnv::Log(int line, ULONG ulMsg, ULONG ulRc, const char *pszCall)
{
    // The log takes a 16-bit line number, so a line above 65535 would wrap.
    DALogError(kSource, static_cast<uint16_t>(line), ulMsg, ulRc, DA_TEXT_CALL_FAILED2, pszCall, nullptr);
}

bool ModulePrintEnv::Granted(const char *pszPriv, USHORT usPriv)
{
    RCSTRUCT rc = FreshRc();
    // The answer in usParam is looked at only after the query has succeeded; a failed query counts
    // as not granted.
    return Qx3QueryPrivBuffer(pszPriv, usPriv, &rc) == 0 && rc.usParam == 1;
}

} // namespace kqz::pm
