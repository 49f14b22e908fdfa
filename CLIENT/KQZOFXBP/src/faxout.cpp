// The fax-out thread and the rendering of one send request.
#include "faxout.h"

#include "kqznfaxd.h"

#include "kqzapi.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/faxrec.h"
#include "simentry.h"

#include <cerrno>
#include <unistd.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kqz::fxbp {
namespace {

namespace fax = kqz::fax;
using kqz::bytes::GetLe32;
using kqz::imaging::Entry;

constexpr char kSourceOut[] = "fopfout";
constexpr char kSourceGet[] = "fopfgetd";
constexpr char kSourceAdd[] = "fopfaddd";
constexpr char kSourcePage[] = "fopfpage";
constexpr char kThreadName[] = "FaxOutThread";
constexpr char kFaxOutFolder[] = "FAX/OUT";
// The largest part the thread reads into memory.
constexpr uintptr_t kPartLimit = SIMWS_PART_MAX;
// How long the draining thread waits for the next element before the empty one came.
constexpr ULONG kDrainWaitMs = 5000;

RCSTRUCT Rc()
{
    RCSTRUCT rc;
    std::memset(&rc, 0, sizeof rc);
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// The two working sets of one request, deleted whatever happened.
struct Sets {
    const Imaging &imaging;
    ULONG load = 0, send = 0;
    ~Sets()
    {
        RCSTRUCT rc = Rc();
        if (load)
            imaging.remove(load, SIMWS_DEL_OBJECT, &rc);
        if (send)
            imaging.remove(send, SIMWS_DEL_OBJECT, &rc);
    }
};

// A part's bytes, read whole from the library.
uint16_t ReadPart(SIMSESSION *session, OBJ obj, std::vector<uint8_t> &bytes)
{
    RCSTRUCT rc = Rc();
    if (const LONG r = ZarUdiOpenObject(session, &obj, FM_OBJ_ACCESS_READ0, 2, 0, FM_OPEN_MEMORY, nullptr, &rc); r != 0)
        return static_cast<uint16_t>(r);
    auto *acc = reinterpret_cast<OBJACC *>(rc.ulParam1);
    uint16_t result = 0;
    rc = Rc();
    if (const LONG r = ZarUdiSeekObject(session, acc, FM_SEEK_END, 0, nullptr, &rc); r != 0)
        result = static_cast<uint16_t>(r);
    const uintptr_t size = rc.ulParam1;
    if (result == 0 && (size == 0 || size > kPartLimit))
        result = kRcNotLoaded;
    rc = Rc();
    if (result == 0)
        if (const LONG r = ZarUdiSeekObject(session, acc, FM_SEEK_SET, 0, nullptr, &rc); r != 0)
            result = static_cast<uint16_t>(r);
    if (result == 0) {
        bytes.resize(size);
        rc = Rc();
        if (const LONG r = ZarUdiReadObject(session, acc, bytes.data(), static_cast<ULONG>(size), nullptr, &rc); r != 0)
            result = static_cast<uint16_t>(r);
        else if (rc.ulParam2 != size)
            result = kRcNotLoaded;
    }
    rc = Rc();
    ZarUdiCloseObject(session, acc, 0, nullptr, &rc);
    return result;
}

// Adds the pages of one document's base parts to the send set, in the order of the
// table of contents; page counts from 1 over all the parts of the record.
uint16_t AddDocument(SIMSESSION *session, const Imaging &im, Sets &sets, const AFFTOCENTRYSTRUCT *toc, ULONG entries,
                     std::span<const uint8_t> selection, uint32_t *pages)
{
    uint32_t page = 1;
    *pages = 0;
    for (ULONG e = 0; e < entries; ++e) {
        std::vector<uint8_t> bytes;
        if (const uint16_t r = ReadPart(session, toc[e].Obj, bytes); r != 0) {
            Problem(kRcNotLoaded, kComponentFax, kSourceAdd, __LINE__, r);
            return kRcNotLoaded;
        }
        SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, static_cast<ULONG>(bytes.size()), bytes.data()};
        const ULONG placement[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, 0, 0, 0, 0};
        ULONG document = 0;
        RCSTRUCT rc = Rc();
        if (const ULONG r = im.load(SIMWS_LOAD_OBJECT, toc[e].ulObjConCls, SIMWS_WHERE_APPEND, sets.load, placement,
                                    SIMWS_SRC_MEMORY, &block, &document, nullptr, &rc);
            r != 0) {
            Problem(kRcNotLoaded, kComponentFax, kSourceAdd, __LINE__, r);
            return kRcNotLoaded;
        }
        ULONG count = 0;
        ULONG *children = nullptr;
        rc = Rc();
        if (im.query(document, 0, SIMWS_Q_NUMCHILDREN, &count, &rc) != 0 || count == 0 ||
            im.query(document, 0, SIMWS_Q_CHILDREN, &children, &rc) != 0 || !children) {
            Problem(kRcNotQueried, kComponentFax, kSourceAdd, __LINE__);
            return kRcNotQueried;
        }
        uint16_t result = 0;
        *pages += count;
        for (ULONG i = 0; i < count && result == 0; ++i, ++page) {
            if (!fax::PageSelected(selection, page))
                continue;
            ULONG copy = 0;
            rc = Rc();
            if (const ULONG r = im.copy(children[i], SIMWS_COPY_DEEP, SIMWS_WHERE_APPEND, sets.send, 0, &copy, &rc);
                r != 0) {
                Problem(kRcNotCopied, kComponentFax, kSourcePage, __LINE__, r);
                result = kRcNotCopied;
            }
        }
        rc = Rc();
        im.free(children, &rc);
        if (result != 0)
            return result;
    }
    return 0;
}

// Whether every record names the library of the program's session (in either case).
bool OfTheProgramsLibrary(const Program &p, std::span<const uint8_t> records, uint16_t count)
{
    const auto decoded = fax::DecodeRequest(records, count);
    if (!decoded)
        return false;
    for (const fax::SendRecord &r : *decoded)
        if (!std::equal(
                r.user.library.begin(), r.user.library.end(), p.library.begin(), p.library.end(), [](char a, char b) {
                    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
                }))
            return false;
    return true;
}

// Whether file names a plain file of the root's fax-out folder, where the spool makes the
// files it sends: a request never has the program write anywhere else.
bool InFaxOutFolder(const std::string &file)
{
    const char *root = std::getenv("KQZROOT");
    if (!root || file.empty())
        return false;
    namespace fs = std::filesystem;
    const fs::path path(file);
    const std::string name = path.filename().string();
    if (name.empty() || name == "." || name == "..")
        return false;
    std::error_code e1, e2;
    const fs::path folder = fs::weakly_canonical(path.parent_path(), e1);
    const fs::path out = fs::weakly_canonical(fs::path(root) / kFaxOutFolder, e2);
    return !e1 && !e2 && folder == out;
}

// Writes the fax into the file the fax product named. The product made that file,
// empty and owner-only, when it chose the name, so it is opened as it stands:
// never through a link, only a plain file of this user's, or one made now.
bool WriteFaxFile(const std::string &file, const void *data, ULONG length)
{
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
              ftruncate(fd, 0) == 0;
    const auto *p = static_cast<const char *>(data);
    for (ULONG done = 0; ok && done < length;) {
        const ssize_t n = write(fd, p + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<ULONG>(n);
    }
    ok = close(fd) == 0 && ok;
    return ok;
}

} // namespace

ULONG StartImaging(const std::string &root, Imaging &out)
{
    char fail[256] = {};
    HMODULE env = 0, ws = 0;
    if (DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env) != NO_ERROR ||
        DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws) != NO_ERROR)
        return kRcNoEnvironment;
    PFNSIMOPSINITENV init = nullptr;
    if (!Entry(env, SIM_ENTRY_INITENV, &init) || !Entry(env, SIM_ENTRY_FREEMEM, &out.free) ||
        !Entry(ws, SIM_ENTRY_WSCREATEOBJ, &out.create) || !Entry(ws, SIM_ENTRY_WSDELETEOBJ, &out.remove) ||
        !Entry(ws, SIM_ENTRY_WSLOADOBJ, &out.load) || !Entry(ws, SIM_ENTRY_WSCOPYOBJ, &out.copy) ||
        !Entry(ws, SIM_ENTRY_WSQUERYOBJ, &out.query) || !Entry(ws, SIM_ENTRY_WSSTOREOBJ, &out.store))
        return kRcNoEnvironment;
    const std::string work = root + "/WORK", exits = root + "/DLL";
    RCSTRUCT rc = Rc();
    return init(0, 0, work.c_str(), exits.c_str(), "KQZOFI", "KQZOFO", nullptr, &rc) == 0 ? 0 : kRcNoEnvironment;
}

uint16_t RenderRequest(SIMSESSION *session, const Imaging &im, std::span<const uint8_t> records, uint16_t count,
                       const std::string &file)
{
    Sets sets{im};
    RCSTRUCT rc = Rc();
    if (im.create(0, 0, 0, &sets.load, &rc) != 0 || im.create(0, 0, 0, &sets.send, &rc) != 0) {
        Problem(kRcNoWorkingSet, kComponentFax, kSourceGet, __LINE__);
        return kRcNoWorkingSet;
    }
    bool selected = false;
    size_t at = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const std::span<const uint8_t> record = records.subspan(at, GetLe32(records.data() + at + fax::kOffSize));
        at += record.size();
        const char *user = reinterpret_cast<const char *>(record.data() + fax::kOffUserInfo);
        char item[fax::kUiItemIdLen] = {};
        std::memcpy(item, user + fax::kUiOffItemId, fax::kUiItemIdLen);
        if (strnlen(item, fax::kUiItemIdLen) != fax::kUiItemIdLen - 1) {
            Problem(kRcBadItemId, kComponentFax, kSourceGet, __LINE__);
            return kRcBadItemId;
        }
        // What the program's own user may not read is not faxed: the library's code is the answer.
        rc = Rc();
        if (const LONG r = ZarUdiGetItemAffiliatedTOC(session, item, FM_AFF_CONTENT, nullptr, &rc); r != 0) {
            Problem(kRcNoParts, kComponentFax, kSourceGet, __LINE__, static_cast<ULONG>(r));
            return static_cast<uint16_t>(r);
        }
        auto *toc = reinterpret_cast<AFFTOCENTRYSTRUCT *>(rc.ulParam1);
        const auto entries = static_cast<ULONG>(rc.ulParam2);
        if (!toc || entries == 0) {
            if (toc) {
                RCSTRUCT f = Rc();
                ZarUdiFree(session, toc, &f);
            }
            Problem(kRcNoParts, kComponentFax, kSourceGet, __LINE__);
            return kRcNoParts;
        }
        const std::span<const uint8_t> selection = record.subspan(fax::kItemSelectionOffset, fax::kSelectionLen);
        uint32_t pages = 0;
        const uint16_t added = AddDocument(session, im, sets, toc, entries, selection, &pages);
        RCSTRUCT f = Rc();
        ZarUdiFree(session, toc, &f);
        if (added != 0)
            return added;
        // Only the bytes of the document's own pages tell whether the product filled a choice.
        for (uint32_t i = 0; i < pages && i < selection.size(); ++i)
            selected = selected || selection[i] != 0;
    }
    if (!selected) {
        // The fax product filled no page choice at all: nothing is written.
        Problem(kRcNoPageSelected, kComponentFax, kSourceGet, __LINE__);
        return kRcNoPageSelected;
    }
    rc = Rc();
    SIMWSMEMBLOCK block{SIMWS_MEMBLOCK_SIZE, 0, SIMWS_PART_MAX, nullptr};
    if (const ULONG r = im.store(sets.send, SIMWS_FAX_CLASS, SIMWS_STORE_PAGES, SIMWS_STORE_MEMORY, &block, 0, &rc);
        r != 0) {
        Problem(kRcNotWritten, kComponentFax, kSourceGet, __LINE__, r);
        return kRcNotWritten;
    }
    const bool written = WriteFaxFile(file, block.pData, block.ulLength);
    if (block.pData && im.free) {
        RCSTRUCT f = Rc();
        im.free(block.pData, &f);
    }
    if (!written) {
        Problem(kRcNotWritten, kComponentFax, kSourceGet, __LINE__);
        return kRcNotWritten;
    }
    return 0;
}

uint16_t ServeElement(Program &p, const Imaging &imaging, std::span<uint8_t> header, std::span<uint8_t> records)
{
    const auto h = fax::DecodeHeader(header);
    if (!h) {
        Problem(kRcNoAccess, kComponentFax, kSourceOut, __LINE__);
        return kRcNoAccess;
    }
    uint16_t result = 0;
    if (ShuttingDown(p))
        result = kRcShutdown; // not served: the sender is answered at once
    else if (fax::CheckRequest(records, h->count) != fax::RecordFault::None || h->count == 0)
        result = kRcBadRecord;
    if (result == 0 && !InFaxOutFolder(h->file)) {
        Problem(kRcNotWritten, kComponentFax, kSourceOut, __LINE__);
        result = kRcNotWritten;
    }
    if (result == 0 && !OfTheProgramsLibrary(p, records, h->count)) {
        // Only the program's own library can be read: an item id of another names another document.
        Problem(kRcOtherLibrary, kComponentFax, kSourceOut, __LINE__);
        result = kRcOtherLibrary;
    }
    if (result == 0) {
        // No password is used or kept: whatever a record holds in its field goes.
        for (size_t at = 0; at < records.size(); at += GetLe32(records.data() + at + fax::kOffSize))
            if (GetLe32(records.data() + at + fax::kOffSize) == fax::kItemRecordSize)
                std::memset(records.data() + at + fax::kOffUserInfo + fax::kUiOffPassword, 0, fax::kUiPasswordLen);
        result = RenderRequest(p.session, imaging, records, h->count, h->file);
    }
    fax::PutHeaderResult(header, result);
    if (h->semaphore) {
        Trace(p, kThreadName, "Post attempted");
        HEV hev = h->semaphore;
        if (DosOpenEventSem(nullptr, &hev) == NO_ERROR) {
            Trace(p, kThreadName, "Post completed");
            if (DosPostEventSem(hev) != NO_ERROR)
                Problem(kRcNotPosted, kComponentFax, kSourceOut, __LINE__);
            DosCloseEventSem(hev);
        } else {
            Problem(kRcNotPosted, kComponentFax, kSourceOut, __LINE__);
        }
    }
    return result;
}

ULONG FaxOutThread(Program &p)
{
    p.faxOutRunning = true;
    Imaging imaging;
    const char *root = std::getenv("KQZROOT");
    if (!root || StartImaging(root, imaging) != 0) {
        Problem(kRcNoEnvironment, kComponentFax, kSourceOut, __LINE__);
        PostFatal(p, kMsgProgramFailed);
        p.faxOutRunning = false;
        return kRcNoEnvironment;
    }
    ULONG exitCode = 0;
    // Elements written by other processes reach the queue a moment after their write: once
    // the shutdown began, the thread still waits a while for them, up to the empty element
    // the main thread writes after every sender has written its own (they see the flag),
    // and only then empties the queue without waiting.
    bool endSeen = false;
    for (;;) {
        Trace(p, kThreadName, "about to read from queue");
        REQUESTDATA request{};
        ULONG cb = 0, cBlocks = 0, priority = 0;
        void *data = nullptr;
        QUEUEBLOCK blocks[QUE_MAX_BLOCKS] = {};
        const ULONG wait = !ShuttingDown(p) ? SEM_INDEFINITE_WAIT : endSeen ? 0 : kDrainWaitMs;
        const APIRET rc = DosReadQueueBlocks(p.faxOutQueue, &request, &cb, &data, &cBlocks, blocks, wait, &priority);
        if (rc == ERROR_QUE_EMPTY && ShuttingDown(p))
            break;
        if (rc != NO_ERROR) {
            Problem(kRcQueueRead, kComponentFax, kSourceOut, __LINE__, rc);
            exitCode = kRcQueueRead;
            break;
        }
        Trace(p, kThreadName, "read from queue");
        if (data)
            DosFreeMem(data);
        if (request.ulData == kEndOfQueue) {
            MarkShuttingDown(p);
            endSeen = true;
        } else if (request.ulData == FAXD_SEND_REQUEST_WORD && cBlocks == FAXD_BLOCKS &&
                   blocks[FAXD_BLOCK_HEADER].cb == fax::kHeaderLen) {
            ServeElement(p, imaging,
                         {static_cast<uint8_t *>(blocks[FAXD_BLOCK_HEADER].pb), blocks[FAXD_BLOCK_HEADER].cb},
                         {static_cast<uint8_t *>(blocks[FAXD_BLOCK_RECORDS].pb), blocks[FAXD_BLOCK_RECORDS].cb});
        } else {
            Problem(kRcNoAccess, kComponentFax, kSourceOut, __LINE__); // an element of no known form is dropped
        }
        for (ULONG i = 0; i < cBlocks; ++i)
            DosFreeMem(blocks[i].pb);
    }
    if (exitCode != 0)
        PostFatal(p, kMsgProgramFailed);
    p.faxOutRunning = false;
    return exitCode;
}

} // namespace kqz::fxbp
