// What the document-part operations share (fo2int.h): settings, handles and
// their state, locks, work files, the library-client port and the request
// pattern.
#include "fo2int.h"

#include "kqz/kqzroot.h"
#include "kqzfmreply.h"
#include "kqzprb.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::fo {
namespace {

constexpr const char *kSource = "FO\\FO2BASE";
constexpr LONG kUnresolvedServerCodes[] = {7648, 7652, 7679, 7680};

// Reads a whole decimal setting; unset, non-numeric and out-of-range values all come back as 0.
// Digits followed by other text still count, so "12abc" gives 12.
ULONG ReadNumber(const char *pszName)
{
    const char *v = std::getenv(pszName);
    if (!v)
        return 0;
    char *end = nullptr;
    // strtoul reports overflow through errno and does not clear it on success, so a value left by
    // an earlier call would make a good number look bad.
    errno = 0;
    const unsigned long n = std::strtoul(v, &end, 10);
    if (end == v || errno != 0 || n > UINT32_MAX)
        return 0;
    return static_cast<ULONG>(n);
}

// The state of every handle handed out, by its address.
std::mutex g_statesLock;
// The lock guards the map itself, not the PartState objects, which are used through references
// after it is released.
std::map<const OBJACC *, std::unique_ptr<PartState>> g_states;

// Frees a handle at any stage of its construction: DiscardHandle calls it for unpublished handles,
// and PublishHandle registers it as the callback for published ones. Members still zero from
// calloc are skipped.
void FreeHandle(void *p)
{
    auto *pAcc = static_cast<OBJACC *>(p);
    pAcc->ulCheckValue = 0;
    RemoveWorkFile(pAcc);
    if (pAcc->hmtxItemSem)
        (void)sCloseMutexSem(pAcc->hmtxItemSem);
    {
        // The state must go before the memory does. Once freed, the address can be handed out
        // again by calloc in NewHandle on another thread, and a late erase would then remove the
        // new handle's state.
        std::lock_guard lk(g_statesLock);
        g_states.erase(pAcc);
    }
    std::free(pAcc);
}

} // namespace

bool IsUnresolvedServerCode(LONG lLibraryCode)
{
    for (LONG c : kUnresolvedServerCodes)
        if (c == lLibraryCode)
            return true;
    return false;
}

// Read once, at the first call; a later change of the variable has no effect in this process.
ULONG PartCacheSetting()
{
    static const ULONG value = ReadNumber("KQZFMCACHE");
    return value;
}

// Unlike the cache setting, this is read anew at each call. The product is formed in 64 bits so
// that it cannot wrap: MAXPIECE 5 gives 5000000, 4294 gives 4294000000, and 4295 no longer fits 32
// bits and gives 0.
ULONG PieceSizeSetting()
{
    const uint64_t cb = uint64_t{ReadNumber("MAXPIECE")} * kPieceUnit;
    return cb > UINT32_MAX ? 0 : static_cast<ULONG>(cb);
}

USHORT PartPort::TakeDelivered(void *pLib, const PartKey &key, std::vector<uint8_t> &bytes, bool *pfFound,
                               const char **ppszApi)
{
    DeliveredPart part;
    if (const USHORT rc = FindDelivered(pLib, key, &part, pfFound, ppszApi))
        return rc;
    // The copy can throw when memory runs out. The element is released before the exception
    // travels on, since its handle is known only here.
    try {
        bytes.assign(part.pData, part.pData + part.cb);
    } catch (...) {
        (void)ReleaseElement(pLib, part.hElement, ppszApi);
        throw;
    }
    return ReleaseElement(pLib, part.hElement, ppszApi);
}

// Both texts are read at most one byte short of their fields, so a field without a NUL cannot lead
// past its end. An empty representation type is replaced by the null type's name, so both forms
// give the same key.
PartKey KeyOf(const OBJ &obj)
{
    PartKey k;
    k.itemId.assign(obj.szItemID, strnlen(obj.szItemID, sizeof obj.szItemID - 1));
    k.repType.assign(obj.chRepType, strnlen(obj.chRepType, sizeof obj.chRepType - 1));
    if (k.repType.empty())
        k.repType = FM_OBJ_NULL_REPTYPE;
    k.ulPart = obj.ulPart;
    return k;
}

// A piece shares its part's item and part number; only the representation type differs, for
// example PCE00001.
PartKey PieceKey(const PartKey &part, const std::string &pieceName)
{
    PartKey k = part;
    k.repType = pieceName;
    return k;
}

// ---- handles ---------------------------------------------------------------

OBJACC *NewHandle()
{
    // Zeroed memory is what lets FreeHandle take a half-built handle: no mutex, no open file, an
    // empty work file name.
    auto *pAcc = static_cast<OBJACC *>(std::calloc(1, sizeof(OBJACC)));
    if (!pAcc)
        return nullptr;
    try {
        std::lock_guard lk(g_statesLock);
        g_states.emplace(pAcc, std::make_unique<PartState>());
    } catch (...) {
        std::free(pAcc);
        return nullptr;
    }
    return pAcc;
}

// Takes over the handle: on failure it has already been freed, so the caller must neither touch
// nor discard it.
USHORT PublishHandle(OBJACC *pAcc)
{
    if (const USHORT rc = sCreateMutexSem(&pAcc->hmtxItemSem)) {
        DiscardHandle(pAcc);
        return rc;
    }
    pAcc->ulCheckValue = FM_TAG_OBJACC;
    if (const USHORT rc = FmRegisterInternal(FM_HANDLE_OBJACC, pAcc, FreeHandle)) {
        DiscardHandle(pAcc);
        return rc;
    }
    return 0;
}

// For handles that were not registered; a published one goes through RetireHandle. Null is
// accepted.
void DiscardHandle(OBJACC *pAcc)
{
    if (pAcc)
        FreeHandle(pAcc);
}

// The close is bracketed by a use of its own, and a handle that cannot be taken into use is left
// alone. The caller must not touch the handle afterwards.
void RetireHandle(OBJACC *pAcc)
{
    if (FmUseInternal(FM_HANDLE_OBJACC, pAcc) != 0)
        return;
    (void)FmCloseInternal(FM_HANDLE_OBJACC, pAcc);
    FmEndUseInternal(FM_HANDLE_OBJACC, pAcc);
}

// The reference outlives the lock because the state stays at its address until FreeHandle erases
// it. An address without a state makes at() throw.
PartState &StateOf(OBJACC *pAcc)
{
    std::lock_guard lk(g_statesLock);
    return *g_states.at(pAcc);
}

// Points the handle's memory fields at the shared storage if there is any, else at the handle's
// own content. It must follow any change that can move or resize those bytes, or pBuff dangles.
// The position is clamped: 500 in a content of 200 bytes becomes 200.
void SyncMemory(OBJACC *pAcc, size_t pos)
{
    PartState &st = StateOf(pAcc);
    const std::span<uint8_t> bytes = st.shared.data() ? st.shared : std::span<uint8_t>(st.content);
    pAcc->pBuff = bytes.data();
    pAcc->ulMemSize = static_cast<ULONG>(bytes.size());
    pAcc->pMemLoc = pAcc->pBuff + std::min(pos, bytes.size());
}

// Turns borrowed storage into a copy of the handle's own, keeping the position. The position is
// taken first, while pBuff still addresses the shared bytes. The element stays held until
// ReleaseKeptElement.
void OwnContent(OBJACC *pAcc)
{
    PartState &st = StateOf(pAcc);
    if (!st.shared.data())
        return;
    const size_t pos = MemoryPosition(pAcc);
    st.content.assign(st.shared.begin(), st.shared.end());
    st.shared = {};
    SyncMemory(pAcc, pos);
}

USHORT ReleaseKeptElement(QX3SESSION *pSession, OBJACC *pAcc, RCSTRUCT *pRC)
{
    if (!pAcc->hElement)
        return 0;
    // If the mutex cannot be had, the element stays with the handle and the call can be repeated.
    MutexHold hold(SessionMutex(pSession), kSessionMutexWait, __LINE__);
    if (hold.rc())
        return hold.rc();
    // The handle lets go of the storage before the release frees it.
    PartState &st = StateOf(pAcc);
    if (st.shared.data()) {
        st.shared = {};
        SyncMemory(pAcc, 0);
    }
    void *hElement = pAcc->hElement;
    // Cleared before the request, so a release that fails is not tried a second time with the same
    // element.
    pAcc->hElement = nullptr;
    const char *api = nullptr;
    if (const USHORT rc = Port().ReleaseElement(GetLibSession(pSession, pRC), hElement, &api))
        return LibFailed(pSession, api, rc, pRC);
    return 0;
}

size_t MemoryPosition(const OBJACC *pAcc)
{
    return pAcc->pBuff && pAcc->pMemLoc ? static_cast<size_t>(pAcc->pMemLoc - pAcc->pBuff) : 0;
}

// ---- locks -----------------------------------------------------------------

USHORT Report(USHORT usCode, ULONG ulLine)
{
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(usCode));
    (void)UtlPrbMsg(usCode, PRB_SEV_ERROR, kComponent, kSource, ulLine, usCode, nullptr, code);
    return usCode;
}

MutexHold::MutexHold(HMTX hmtx, ULONG ulWait, ULONG ulLine) : hmtx_(hmtx), rc_(sRequestMutexSem(hmtx, ulWait))
{
    held_ = rc_ == 0;
    if (!held_)
        (void)Report(rc_, ulLine);
}

MutexHold::~MutexHold()
{
    Release();
}

// Can be called early to end the hold; the destructor then finds held_ false and does not release
// twice.
void MutexHold::Release()
{
    if (held_)
        (void)sReleaseMutexSem(hmtx_);
    held_ = false;
}

HMTX SessionMutex(QX3SESSION *pSession)
{
    // A mutex of the part operations' own per session: none of the session
    // record's mutexes may be held across a request, which takes the
    // time-out mutex that comes before them. Made on first need and kept for
    // the process (a few bytes a session); a root of its own gets new ones.
    static std::mutex lock;
    static std::map<const QX3SESSION *, std::pair<std::string, HMTX>> mutexes;
    std::lock_guard lk(lock);
    const std::string root = KqzRootDir();
    auto &[made, h] = mutexes[pSession];
    // A creation that failed leaves 0 here, so the next call for the session tries again.
    if (!h || made != root) {
        h = 0;
        if (sCreateMutexSem(&h) != 0)
            h = 0;
        made = root;
    }
    return h;
}

// ---- work files ------------------------------------------------------------

USHORT CreateWorkFile(char (&szPath)[FM_OBJ_FILENAME_SIZE], std::FILE **ppFile)
{
    constexpr int kTries = 100;
    constexpr size_t kLetters = 8;
    constexpr char kWorkFolder[] = "/WORK";
    constexpr char kSuffix[] = ".TMP";
    *ppFile = nullptr;
    szPath[0] = '\0';
    const char *root = std::getenv("KQZROOT");
    if (!root || !*root)
        return FM_RC_OBJ_FILE_OPEN;
    const std::string folder = std::string(root) + kWorkFolder;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return FM_RC_OBJ_FILE_OPEN;
    for (int i = 0; i < kTries; ++i) {
        unsigned char r[kLetters];
        if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
            return FM_RC_OBJ_FILE_OPEN;
        std::string path = folder + "/";
        // Each random byte becomes a letter from A to Z: 0 gives A, 27 gives B.
        for (unsigned char c : r)
            path += static_cast<char>('A' + c % 26);
        path += kSuffix;
        // The path and its NUL must fit szPath, hence >= and not >.
        if (path.size() >= FM_OBJ_FILENAME_SIZE)
            return FM_RC_OBJ_FILE_OPEN;
        // O_EXCL makes the open fail if the name exists, even as a symbolic link, so another file
        // is never reused; a collision just draws a new name.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return FM_RC_OBJ_FILE_OPEN;
        }
        std::FILE *f = ::fdopen(fd, "w+b");
        if (!f) {
            ::close(fd);
            ::unlink(path.c_str());
            return FM_RC_OBJ_FILE_OPEN;
        }
        std::memcpy(szPath, path.c_str(), path.size() + 1);
        *ppFile = f;
        return 0;
    }
    return FM_RC_OBJ_FILE_OPEN;
}

// Both fields are cleared, so a second call does nothing.
void RemoveWorkFile(OBJACC *pAcc)
{
    if (pAcc->pFile) {
        std::fclose(static_cast<std::FILE *>(pAcc->pFile));
        pAcc->pFile = nullptr;
    }
    if (pAcc->szWorkFileName[0]) {
        ::unlink(pAcc->szWorkFileName);
        pAcc->szWorkFileName[0] = '\0';
    }
}

USHORT RewriteWorkFile(std::FILE *f, std::span<const uint8_t> bytes)
{
    // The flush comes first, or old buffered bytes could reach the file after it was emptied. The
    // seek follows because truncating does not move the position, and writing at the old one would
    // leave a gap of zeros.
    if (std::fflush(f) != 0 || ::ftruncate(::fileno(f), 0) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return FM_RC_OBJ_FILE_WRITE;
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        return FM_RC_OBJ_FILE_WRITE;
    if (std::fflush(f) != 0 || std::fseek(f, 0, SEEK_SET) != 0)
        return FM_RC_OBJ_FILE_WRITE;
    return 0;
}

USHORT StreamLength(std::FILE *f, uint64_t *pcb)
{
    struct stat st {};
    // fstat sees only what has reached the file, so buffered writes are flushed before the length
    // is taken.
    if (std::fflush(f) != 0 || ::fstat(::fileno(f), &st) != 0)
        return FM_RC_OBJ_FILE_READ;
    *pcb = static_cast<uint64_t>(st.st_size);
    return 0;
}

// ---- requests --------------------------------------------------------------

USHORT LibFailed(QX3SESSION *pSession, const char *pszApi, USHORT usCode, RCSTRUCT *pRC)
{
    (void)ReturnExtError(pSession, FM_RC_LIBCLIENT_FAILED, pszApi, usCode, pRC);
    return FM_RC_LIBCLIENT_FAILED;
}

// A failed reply is logged and its code replaced by the interface code it translated to. Other
// failures pass through unchanged.
USHORT Send(QX3SESSION *pSession, ULONG ulFunction, RCSTRUCT *pRC, DOCSSRESPONSEINFO *pInfo)
{
    *pInfo = DOCSSRESPONSEINFO{};
    pInfo->ulStruct = DOCSSRESPONSEINFO_STRUCT;
    USHORT rc = SubmitRequestBlock(pSession, FM_SUBMIT_COMMIT, ulFunction, pInfo, pRC);
    if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
        (void)LogDocSSError(pInfo);
        rc = static_cast<USHORT>(pInfo->lFMCode);
    }
    return rc;
}

USHORT SendAttached(QX3SESSION *pSession, ULONG ulFunction, RCSTRUCT *pRC)
{
    DOCSSRESPONSEINFO info;
    const USHORT rc = Send(pSession, ulFunction, pRC, &info);
    // The null session means that no request is aborted here. The record is copied, so passing the
    // address of a local is fine.
    if (rc != 0 && info.lFMCode != 0)
        (void)ReturnExtError(nullptr, FM_RC_LIB_REQUEST_FAILED, "DocSSResponseInfo", reinterpret_cast<uintptr_t>(&info),
                             pRC);
    return rc;
}

USHORT ReadContent(OBJACC *pAcc, std::vector<uint8_t> &out)
{
    if (pAcc->accessBlob) {
        out.assign(pAcc->pBuff, pAcc->pBuff + (pAcc->pBuff ? pAcc->ulMemSize : 0));
        return 0;
    }
    std::FILE *f = static_cast<std::FILE *>(pAcc->pFile);
    // Closes only a stream opened here; the handle's own pFile stays open.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> reopened(nullptr, std::fclose);
    if (!f) {
        reopened.reset(std::fopen(pAcc->szWorkFileName, "rb"));
        if (!reopened)
            return FM_RC_OBJ_FILE_OPEN;
        f = reopened.get();
    }
    uint64_t cb = 0;
    if (const USHORT rc = StreamLength(f, &cb))
        return rc;
    if (cb > UINT32_MAX)
        return FM_RC_OBJ_FILE_READ;
    out.resize(static_cast<size_t>(cb));
    // An empty file skips the read, as the vector may then have no storage.
    if (std::fseek(f, 0, SEEK_SET) != 0 || (cb && std::fread(out.data(), 1, out.size(), f) != out.size())) {
        std::clearerr(f);
        return FM_RC_OBJ_FILE_READ;
    }
    return 0;
}

} // namespace kqz::fo
