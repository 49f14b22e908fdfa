// Reading, writing, seeking and resizing an open part, and handing its work
// file to the caller. None of them talks to the library: they work on the
// handle's memory content (at level 0 the storage of the element it keeps)
// or work file under the handle's mutex, and a handle whose work file the
// caller took serves none of them any more.
#include "fo2int.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unistd.h>

namespace kqz::fo {
namespace {

enum class Kind { Read, Write, Seek, Resize, FileName };

// The common start of the five: the handle live, a buffer for a write, the
// work file still the handle's, a file for its name; then the handle's mutex
// for the call's work. A bad handle is neither read nor locked.
template <typename Work>
USHORT OnHandle(Kind kind, OBJACC *pAcc, const void *pBuffer, Work &&work)
{
    kqz::fm::HandleUse use(FM_HANDLE_OBJACC, pAcc);
    if (!use.ok())
        return FM_RC_OBJ_BAD_HANDLE;
    if (kind == Kind::Write && !pBuffer)
        return FM_RC_OBJ_NO_BUFFER;
    if (pAcc->bUserHasFile)
        return FM_RC_OBJ_USER_HAS_FILE;
    if (kind == Kind::FileName && pAcc->accessBlob)
        return FM_RC_OBJ_NO_WORK_FILE;
    MutexHold hold(pAcc->hmtxItemSem, kHandleMutexWait, __LINE__);
    if (hold.rc())
        return hold.rc();
    try {
        return work();
    } catch (const std::bad_alloc &) {
        return kind == Kind::FileName || kind == Kind::Read ? FM_RC_NO_MEMORY : FM_RC_OBJ_RESIZE_FAILED;
    }
}

std::FILE *StreamOf(OBJACC *pAcc)
{
    return static_cast<std::FILE *>(pAcc->pFile);
}

// Grows or shrinks a memory-held part's content to cb bytes (added bytes
// are zero), the position kept where it lies within the new length. A part
// that reads its element's storage grows in a copy of its own: the storage
// stays the element's, freed once when the close releases it.
USHORT ResizeMemory(OBJACC *pAcc, uint64_t cb, size_t pos)
{
    if (cb > UINT32_MAX)
        return FM_RC_OBJ_RESIZE_FAILED;
    OwnContent(pAcc);
    StateOf(pAcc).content.resize(static_cast<size_t>(cb));
    SyncMemory(pAcc, pos);
    return 0;
}

template <typename Data>
USHORT Finish(Data *p, USHORT rc)
{
    p->pRC->ulRC = rc;
    return rc;
}

} // namespace
} // namespace kqz::fo

using namespace kqz::fo;

KQZ_BEGIN_C

KQZAPI USHORT ReadObject(void *pArgBlock)
{
    auto *p = static_cast<READOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = p->pRC;
    ULONG cbRead = 0;
    const USHORT rc = OnHandle(Kind::Read, p->pObjAcc, p->pBuffer, [&]() -> USHORT {
        OBJACC *a = p->pObjAcc;
        if (!p->pBuffer)
            return FM_RC_OBJ_NO_BUFFER;
        if (a->accessBlob) {
            const size_t pos = MemoryPosition(a);
            const size_t left = a->ulMemSize > pos ? a->ulMemSize - pos : 0;
            cbRead = static_cast<ULONG>(std::min<size_t>(p->ulBytesToRead, left));
            if (cbRead)
                std::memcpy(p->pBuffer, a->pMemLoc, cbRead);
            a->pMemLoc += cbRead;
            return 0;
        }
        std::FILE *f = StreamOf(a);
        cbRead = static_cast<ULONG>(std::fread(p->pBuffer, 1, p->ulBytesToRead, f));
        if (cbRead > 0)
            return 0;
        if (std::ferror(f)) {
            std::clearerr(f);
            return FM_RC_OBJ_FILE_READ;
        }
        uint64_t cb = 0;
        const off_t at = ::ftello(f);
        if (std::feof(f) || (at >= 0 && StreamLength(f, &cb) == 0 && static_cast<uint64_t>(at) >= cb))
            return FM_RC_OBJ_READ_AT_END;
        return 0;
    });
    if (rc == 0) {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(p->pBuffer) + cbRead;
        pRC->ulParam2 = cbRead;
    } else {
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
    }
    return Finish(p, rc);
}

KQZAPI USHORT WriteObject(void *pArgBlock)
{
    auto *p = static_cast<WRITEOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = p->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    const USHORT rc = OnHandle(Kind::Write, p->pObjAcc, p->pBuffer, [&]() -> USHORT {
        OBJACC *a = p->pObjAcc;
        if (a->ucCmdAcc != FM_OBJ_ACCESS_UPDATE)
            return FM_RC_OBJ_READONLY;
        if (a->accessBlob) {
            const size_t pos = MemoryPosition(a);
            const uint64_t end = uint64_t{pos} + p->ulBytesToWrite;
            if (end > a->ulMemSize)
                if (const USHORT rcGrow = ResizeMemory(a, end, pos))
                    return rcGrow;
            if (p->ulBytesToWrite)
                std::memcpy(a->pMemLoc, p->pBuffer, p->ulBytesToWrite);
            a->pMemLoc += p->ulBytesToWrite;
            return 0;
        }
        std::FILE *f = StreamOf(a);
        if (std::fwrite(p->pBuffer, 1, p->ulBytesToWrite, f) != p->ulBytesToWrite)
            return FM_RC_OBJ_FILE_WRITE;
        return 0;
    });
    if (rc == 0)
        pRC->ulParam1 = p->ulBytesToWrite;
    return Finish(p, rc);
}

KQZAPI USHORT SeekObject(void *pArgBlock)
{
    auto *p = static_cast<SEEKOBJECTDATA *>(pArgBlock);
    int64_t pos = 0;
    const USHORT rc = OnHandle(Kind::Seek, p->pObjAcc, nullptr, [&]() -> USHORT {
        OBJACC *a = p->pObjAcc;
        std::FILE *f = a->accessBlob ? nullptr : StreamOf(a);
        int64_t base = 0;
        switch (p->ulOrigin) {
        case FM_SEEK_SET: break;
        case FM_SEEK_CUR:
            if (f) {
                const off_t at = ::ftello(f);
                if (at < 0)
                    return FM_RC_OBJ_FILE_READ;
                base = at;
            } else {
                base = static_cast<int64_t>(MemoryPosition(a));
            }
            break;
        case FM_SEEK_END:
            if (f) {
                uint64_t cb = 0;
                if (StreamLength(f, &cb) != 0)
                    return FM_RC_OBJ_FILE_READ;
                base = static_cast<int64_t>(cb);
            } else {
                base = a->ulMemSize;
            }
            break;
        default: return FM_RC_OBJ_BAD_ORIGIN;
        }
        pos = base + p->lOffset;
        if (pos < 0)
            return FM_RC_OBJ_NEGATIVE_SEEK;
        if (f)
            return ::fseeko(f, static_cast<off_t>(pos), SEEK_SET) == 0 ? 0 : FM_RC_OBJ_FILE_SEEK;
        // A memory-held part grows to a position past its end.
        if (static_cast<uint64_t>(pos) > a->ulMemSize)
            if (const USHORT rcGrow = ResizeMemory(a, static_cast<uint64_t>(pos), MemoryPosition(a)))
                return rcGrow;
        SyncMemory(a, static_cast<size_t>(pos));
        return 0;
    });
    p->pRC->ulParam1 = static_cast<uintptr_t>(pos < 0 ? 0 : pos);
    return Finish(p, rc);
}

KQZAPI USHORT ResizeObject(void *pArgBlock)
{
    auto *p = static_cast<RESIZEOBJECTDATA *>(pArgBlock);
    p->pRC->usParam = 0;
    p->pRC->ulParam1 = 0;
    const USHORT rc = OnHandle(Kind::Resize, p->pObjAcc, nullptr, [&]() -> USHORT {
        OBJACC *a = p->pObjAcc;
        if (a->ucCmdAcc != FM_OBJ_ACCESS_UPDATE)
            return FM_RC_OBJ_READONLY;
        if (a->accessBlob) {
            const size_t pos = MemoryPosition(a);
            const uint64_t cb = p->ulSize ? p->ulSize : pos;
            if (cb == 0)
                return FM_RC_OBJ_RESIZE_AT_START;
            if (cb != a->ulMemSize)
                return ResizeMemory(a, cb, std::min<size_t>(pos, static_cast<size_t>(cb)));
            return 0;
        }
        std::FILE *f = StreamOf(a);
        const off_t at = ::ftello(f);
        if (at < 0)
            return FM_RC_OBJ_FILE_READ;
        const off_t cb = p->ulSize ? static_cast<off_t>(p->ulSize) : at;
        if (std::fflush(f) != 0 || ::ftruncate(::fileno(f), cb) != 0)
            return FM_RC_OBJ_RESIZE_FAILED;
        if (at > cb && ::fseeko(f, 0, SEEK_END) != 0)
            return FM_RC_OBJ_FILE_SEEK;
        return 0;
    });
    return Finish(p, rc);
}

KQZAPI USHORT GetObjectFileName(void *pArgBlock)
{
    auto *p = static_cast<GETOBJECTFILENAMEDATA *>(pArgBlock);
    RCSTRUCT *pRC = p->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    std::optional<ResultBlock<char>> name;
    const USHORT rc = OnHandle(Kind::FileName, p->pObjAcc, nullptr, [&]() -> USHORT {
        OBJACC *a = p->pObjAcc;
        if (!name.emplace(FM_OBJ_FILENAME_SIZE).get())
            return FM_RC_NO_MEMORY;
        std::memcpy(name->get(), a->szWorkFileName, FM_OBJ_FILENAME_SIZE);
        // The caller now works on the file by its name; the handle lets go of it.
        std::FILE *f = StreamOf(a);
        a->pFile = nullptr;
        if (f && std::fclose(f) != 0)
            return FM_RC_OBJ_NO_WORK_FILE;
        a->bUserHasFile = 1;
        return 0;
    });
    if (rc == 0) {
        pRC->usParam = 1;
        name->HandOut(pRC);
    }
    return Finish(p, rc);
}

KQZ_END_C
