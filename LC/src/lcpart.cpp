// Item-part operations on the workstation element store (kqzlcpart.h).
//
// A part's element is a slot of the store; its storage is id memory that only
// the slot's owner maps. Parts that the request daemon received are held in
// its name: finding one asks the daemon to give it to this process.
#include "kqzlcpart.h"

#include "kqz/dos_file.h"
#include "kqzdmn.h"
#include "kqzlc.h"
#include "kqzlcst.h"
#include "kqzstor.h"
#include "lcint.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/random.h>

namespace st = kqz::lcst;

namespace {

uint16_t Code(APIRET rc)
{
    return static_cast<uint16_t>(rc);
}

std::optional<ULONG> StoreTypeOf(ULONG kind)
{
    switch (kind) {
    case LIB_PART_KIND_LATER0:
    case LIB_PART_KIND_LATER1: return st::kTypeSuppliedLater;
    case LIB_PART_KIND_STORE: return st::kTypePart;
    case LIB_PART_KIND_RECEIVED: return st::kTypeReceived;
    default: return std::nullopt;
    }
}

bool IsSlot(const LSTELEMHANDLE *e)
{
    return LstLCValidateElementHandle(e) && st::ElementOffset(e) != 0;
}

// The object key of a part (version 0), or null when the item id or part
// name is refused. The caller's part name is left as it is.
const char *ObjectKey(const char *pszItemId, const char *pszPartName, ULONG ulPartNumber,
                      char (&key)[DMN_OBJECT_KEY_LEN])
{
    char name[64] = {};
    if (!pszItemId || !pszPartName || std::strlen(pszPartName) >= sizeof name)
        return nullptr;
    std::strcpy(name, pszPartName);
    return DmnCreateObjectIDKey(pszItemId, name, ulPartNumber, 0, key);
}

// A temporary file of the root's WORK folder, created for this process alone
// under a name nobody can guess, and removed when it goes.
class TempFile {
public:
    APIRET Create()
    {
        DosCreateDir("WORK", nullptr); // there already, as a rule
        for (int attempt = 0; attempt < 8; ++attempt) {
            unsigned char r[8];
            if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
                return ERROR_ACCESS_DENIED;
            char name[40];
            std::snprintf(name, sizeof name, "WORK\\LC%02X%02X%02X%02X%02X%02X%02X%02X.TMP", r[0], r[1], r[2], r[3],
                          r[4], r[5], r[6], r[7]);
            ULONG action = 0;
            APIRET rc = DosOpen(name, &hf_, &action, 0, 0, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                                OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYREADWRITE | OPEN_FLAGS_NOINHERIT, nullptr);
            if (rc == NO_ERROR) {
                name_ = name;
                return NO_ERROR;
            }
            if (rc != ERROR_OPEN_FAILED) // ERROR_OPEN_FAILED: the name exists
                return rc;
        }
        return ERROR_OPEN_FAILED;
    }
    ~TempFile()
    {
        if (!name_.empty()) {
            DosClose(hf_);
            DosDelete(name_.c_str());
        }
    }
    APIRET Write(const void *p, ULONG cb)
    {
        ULONG done = 0;
        APIRET rc = DosWrite(hf_, p, cb, &done);
        return rc ? rc : done == cb ? NO_ERROR : ERROR_WRITE_FAULT;
    }
    APIRET ReadBack(void *p, ULONG cb)
    {
        uint64_t at = 0;
        ULONG done = 0;
        APIRET rc = DosSetFilePtr(hf_, 0, FILE_BEGIN, &at);
        if (!rc)
            rc = DosRead(hf_, p, cb, &done);
        return rc ? rc : done == cb ? NO_ERROR : ERROR_READ_FAULT;
    }

private:
    HFILE hf_ = 0;
    std::string name_;
};

} // namespace

extern "C" {

KQZAPI uint16_t LibAllocateItemPart(PLIBSESSION pSession, ULONG ulLength, ULONG ulPartKind, ULONG ulRetention,
                                    LSTELEMHANDLE **ppElement)
{
    if (uint16_t rc = kqz::lc::LibValidateSession(pSession))
        return rc;
    auto type = StoreTypeOf(ulPartKind);
    if (!type)
        return LCERR_INVALID_PARM2;
    return Code(st::LstCreateElement(kqz::lc::SessionStore(pSession), ulLength, ulRetention, *type, ppElement));
}

KQZAPI uint16_t LibFindItemPart(PLIBSESSION pSession, const char *pszItemId, const char *pszPartName,
                                ULONG ulPartNumber, ULONG, ULONG, ULONG, LSTELEMHANDLE **ppElement)
{
    if (uint16_t rc = kqz::lc::LibValidateSession(pSession))
        return rc;
    char key[DMN_OBJECT_KEY_LEN];
    LSTLIST *catalog = st::LstQueryCatalogHandle(kqz::lc::SessionStore(pSession));
    // Claimed, not merely found: another program or thread of the
    // workstation that fetched the same part takes the next copy.
    const APIRET rc = st::LstClaimElement(catalog, ObjectKey(pszItemId, pszPartName, ulPartNumber, key), ppElement);
    if (rc != st::kRcHeldByDaemon)
        return Code(rc);
    const uint16_t given = DmnGiveElement(kqz::lc::SessionDaemon(pSession), st::ElementOffset(*ppElement));
    if (given != NO_ERROR) {
        // Nobody else can find the claimed copy: its slot goes.
        (void)st::LstFreeElement(*ppElement, 1);
        *ppElement = nullptr;
    }
    return given;
}

KQZAPI uint16_t LibNameItemPart(PLIBSESSION pSession, LSTELEMHANDLE *pElement, const char *pszItemId,
                                const char *pszPartName, ULONG ulPartNumber)
{
    if (uint16_t rc = kqz::lc::LibValidateSession(pSession))
        return rc;
    if (!IsSlot(pElement))
        return LCERR_BAD_ELEMENT;
    char key[DMN_OBJECT_KEY_LEN];
    // Without a key the element keeps the one it has: a taken slot never
    // looks free.
    if (!ObjectKey(pszItemId, pszPartName, ulPartNumber, key))
        return LCERR_BAD_ITEM_ID;
    return Code(st::LstSetElementKey(pElement, key));
}

KQZAPI uint16_t LibSaveItemPart(PLIBSESSION pSession, LSTELEMHANDLE *pElement)
{
    if (uint16_t rc = kqz::lc::LibValidateSession(pSession))
        return rc;
    if (!IsSlot(pElement))
        return LCERR_BAD_ELEMENT;
    return Code(st::LstUpdateElement(pElement));
}

KQZAPI uint16_t LibXtractItemPartStorage(LSTELEMHANDLE *pElement, void **ppStorage)
{
    void *p = LstQueryElementStorage(pElement);
    if (ppStorage)
        *ppStorage = p;
    return p ? NO_ERROR : LCERR_NO_STORAGE;
}

KQZAPI uint16_t LibSetItemPartStorage(PLIBSESSION pSession, LSTELEMHANDLE *pElement, void *pStorage)
{
    if (uint16_t rc = kqz::lc::LibValidateSession(pSession))
        return rc;
    if (!pElement || LstSetElementStorage(pElement, pStorage) != NO_ERROR)
        return LCERR_NO_STORAGE;
    return NO_ERROR;
}

KQZAPI uint16_t LibXtractItemPartLength(LSTELEMHANDLE *pElement, ULONG *pulLength)
{
    ULONG cb = LstQueryElementLength(pElement);
    if (pulLength)
        *pulLength = cb;
    return cb ? NO_ERROR : LCERR_ZERO_LENGTH;
}

KQZAPI uint16_t LibFreeItemPart(PLIBSESSION pSession, ULONG ulMode, LSTELEMHANDLE *pElement)
{
    if (uint16_t rc = kqz::lc::LibValidateSession(pSession))
        return rc;
    if (!LstLCValidateElementHandle(pElement)) {
        // A handle made for a response: its storage came to this process with the answer.
        if (void *p = LstQueryElementStorage(pElement))
            CmnFreeStorage(p);
        return Code(LstLCFreeElement(pElement));
    }
    return Code(st::LstFreeElement(pElement, ulMode == LIB_PART_FREE_FORCE));
}

KQZAPI uint16_t LibResizeItemPart(PLIBSESSION pSession, LSTELEMHANDLE **ppElement, ULONG ulNewLength)
{
    if (uint16_t rc = kqz::lc::LibValidateSession(pSession))
        return rc;
    if (!ppElement || !IsSlot(*ppElement))
        return LCERR_BAD_ELEMENT;
    LSTELEMHANDLE *old = *ppElement;
    ULONG retention = LstQueryElementRetention(old);
    ULONG type = LstQueryElementStoreType(old);
    char key[st::kMaxKey + 1] = {};
    if (APIRET rc = LstQueryElementKey(old, key))
        return Code(rc);
    // Storage supplied later, or none asked for: the element that replaced
    // it would have none, and the part's data would be lost on the way.
    if (type == st::kTypeSuppliedLater || ulNewLength == 0)
        return LCERR_NO_ELEMENT_STORAGE;
    // Only data in the element's own memory can be carried over; any other
    // storage word is not ours to read as something else.
    if (!(type & 1u))
        return LCERR_BAD_ELEMENT;

    ULONG keep = std::min(LstQueryElementLength(old), ulNewLength);
    TempFile temp;
    if (keep) {
        const void *data = LstQueryElementStorage(old);
        if (!data)
            return LCERR_NO_STORAGE;
        if (APIRET rc = temp.Create())
            return Code(rc);
        if (APIRET rc = temp.Write(data, keep))
            return Code(rc);
    }
    // The old slot goes first, so that a full store still has room for the new one.
    if (APIRET rc = st::LstFreeElement(old, 1))
        return Code(rc);
    *ppElement = nullptr;
    LSTELEMHANDLE *fresh = nullptr;
    if (APIRET rc = st::LstCreateElement(kqz::lc::SessionStore(pSession), ulNewLength, retention, type, &fresh))
        return Code(rc);
    void *to = LstQueryElementStorage(fresh);
    if (!to) {
        st::LstFreeElement(fresh, 1);
        return LCERR_NO_ELEMENT_STORAGE;
    }
    if (keep) {
        if (APIRET rc = temp.ReadBack(to, keep)) {
            st::LstFreeElement(fresh, 1);
            return Code(rc);
        }
    }
    *ppElement = fresh;
    if (key[0])
        st::LstSetElementKey(fresh, key);
    return NO_ERROR;
}

KQZAPI uint16_t LibQueryCache(void)
{
    return NO_ERROR;
}

KQZAPI uint16_t LibRemoveItemPart(void)
{
    return NO_ERROR;
}

} // extern "C"
