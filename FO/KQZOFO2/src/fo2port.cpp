// The library client's port (fo2int.h): the element store and the part
// orders as the operations use them.
#include "fo2int.h"

#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <cstring>

namespace kqz::fo {
namespace {

// Retention of a store element: the element store's default, or kept in the
// workstation's cache.
constexpr ULONG kRetentionDefault = static_cast<ULONG>(-2);
constexpr ULONG kRetentionCached = 1;
// Discards of one part of an item.
constexpr USHORT kDiscardPart = 3;

// The library client's element store and orders.
class LibraryPort final : public PartPort {
public:
    USHORT QueueRetrieve(void *pLib, USHORT usOption, const PartKey &key, const char **ppszApi) override
    {
        *ppszApi = "LibRetrieveItemPart";
        std::string rep = key.repType;
        return LibRetrieveItemPart(static_cast<PLIBSESSION>(pLib), usOption, key.itemId.c_str(), rep.data(), key.ulPart,
                                   0);
    }

    USHORT FindDelivered(void *pLib, const PartKey &key, DeliveredPart *pPart, bool *pfFound,
                         const char **ppszApi) override
    {
        auto *lib = static_cast<PLIBSESSION>(pLib);
        LSTELEMHANDLE *e = nullptr;
        *pfFound = false;
        *ppszApi = "LibFindItemPart";
        if (const uint16_t rc = LibFindItemPart(lib, key.itemId.c_str(), key.repType.c_str(), key.ulPart, 0, 0, 0, &e))
            return rc;
        *pfFound = true;
        ULONG cb = 0;
        void *p = nullptr;
        uint16_t rc = LibXtractItemPartLength(e, &cb);
        *ppszApi = "LibXtractItemPartLength";
        if (rc == 0) {
            *ppszApi = "LibXtractItemPartStorage";
            rc = LibXtractItemPartStorage(e, &p);
        }
        if (rc != 0) {
            (void)LibFreeItemPart(lib, 0, e);
            return rc;
        }
        *pPart = DeliveredPart{e, static_cast<uint8_t *>(p), cb};
        return 0;
    }

    USHORT SetStorage(void *pLib, void *hElement, void *pStorage, const char **ppszApi) override
    {
        *ppszApi = "LibSetItemPartStorage";
        return LibSetItemPartStorage(static_cast<PLIBSESSION>(pLib), static_cast<LSTELEMHANDLE *>(hElement), pStorage);
    }

    USHORT ReleaseElement(void *pLib, void *hElement, const char **ppszApi) override
    {
        *ppszApi = "LibFreeItemPart";
        return LibFreeItemPart(static_cast<PLIBSESSION>(pLib), 0, static_cast<LSTELEMHANDLE *>(hElement));
    }

    USHORT QueueStore(void *pLib, USHORT usMode, const PartKey &key, std::span<const uint8_t> bytes,
                      const char **ppszApi) override
    {
        auto *lib = static_cast<PLIBSESSION>(pLib);
        const ULONG retention = (PartCacheSetting() & kCacheStoredElements) ? kRetentionCached : kRetentionDefault;
        const auto cb = static_cast<ULONG>(bytes.size());
        LSTELEMHANDLE *e = nullptr;
        *ppszApi = "LibAllocateItemPart";
        if (const uint16_t rc = LibAllocateItemPart(lib, cb, LIB_PART_KIND_STORE, retention, &e))
            return rc;
        void *p = nullptr;
        *ppszApi = "LibXtractItemPartStorage";
        uint16_t rc = LibXtractItemPartStorage(e, &p);
        if (rc == 0) {
            std::memcpy(p, bytes.data(), bytes.size());
            std::string rep = key.repType;
            const LibPartAttrRecord none{};
            *ppszApi = "LibStoreItemPart";
            rc = LibStoreItemPart(lib, usMode, key.itemId.c_str(), rep.data(), key.ulPart, cb, e,
                                  usMode == kStoreNew ? nullptr : &none);
        }
        if (rc != 0)
            (void)LibFreeItemPart(lib, LIB_PART_FREE_FORCE, e);
        return rc;
    }

    USHORT QueueDiscard(void *pLib, const PartKey &key, const char **ppszApi) override
    {
        *ppszApi = "LibDiscardBlobs";
        std::string rep = key.repType;
        return LibDiscardBlobs(static_cast<PLIBSESSION>(pLib), kDiscardPart, 0, 0, key.itemId.c_str(), rep.data(),
                               key.ulPart, 0, 1);
    }

    USHORT RemovePart(const char **ppszApi) override
    {
        *ppszApi = "LibRemoveItemPart";
        return LibRemoveItemPart();
    }
};
LibraryPort g_libraryPort;
PartPort *g_port = &g_libraryPort;

} // namespace

PartPort &Port()
{
    return *g_port;
}

KQZAPI void FoSetPartPort(PartPort *pPort)
{
    g_port = pPort ? pPort : &g_libraryPort;
}

} // namespace kqz::fo
