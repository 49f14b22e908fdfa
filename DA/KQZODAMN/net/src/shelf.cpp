// The shelf over the workstation element store: received parts are kept in
// the daemon's name until a client takes them, and parts that clients
// handed over for storing are served from it, once, and then freed.
#include "dapnet.h"

#include "kqzlcst.h"
#include "kqzlm.h"

#include <cstring>

namespace kqz::danet {
namespace {

namespace lcst = kqz::lcst;

// A received part stays until a client takes it.
constexpr ULONG kKeepUntilTaken = static_cast<ULONG>(-2);
constexpr ULONG kForce = 1;

class StoreShelf : public Shelf {
public:
    explicit StoreShelf(LSTSESSION *store) : store_(store) {}

    APIRET Keep(const std::string &key, std::span<const uint8_t> bytes) override
    {
        if (!store_)
            return lcst::kRcNoStore;
        LSTELEMHANDLE *el = nullptr;
        APIRET rc =
            lcst::LstCreateElement(store_, static_cast<ULONG>(bytes.size()), kKeepUntilTaken, lcst::kTypeReceived, &el);
        if (rc != NO_ERROR)
            return rc;
        // The element points at the bytes inside the received message until
        // the update copies them into storage held by the daemon. Only then
        // does it get its key: a client that fetched the same part must
        // never find this copy half made.
        rc = LstSetElementStorage(el, const_cast<uint8_t *>(bytes.data()));
        if (rc == NO_ERROR)
            rc = lcst::LstUpdateElement(el);
        if (rc == NO_ERROR)
            rc = lcst::LstSetElementKey(el, key.c_str());
        if (rc != NO_ERROR)
            (void)lcst::LstFreeElement(el, kForce);
        return rc;
    }

    APIRET Serve(const std::string &key, const std::function<uint8_t *(uint32_t n)> &alloc) override
    {
        if (!store_)
            return lcst::kRcNoStore;
        LSTELEMHANDLE *el = nullptr;
        APIRET rc = lcst::LstRetrieveElement(lcst::LstQueryCatalogHandle(store_), 0, key.c_str(), 0, 0, 0, &el);
        if (rc != NO_ERROR)
            return rc;
        const auto *data = static_cast<const uint8_t *>(LstQueryElementStorage(el));
        const uint32_t n = static_cast<uint32_t>(LstQueryElementLength(el));
        // A part whose storage the daemon cannot read (a client still holds
        // it) is not there for the object server; the element stays.
        if (!data && n != 0)
            return lcst::kRcNotFound;
        uint8_t *room = alloc(n);
        if (!room)
            return kRcNoMemory;
        if (n)
            std::memcpy(room, data, n);
        (void)lcst::LstFreeElement(el, kForce);
        return NO_ERROR;
    }

    APIRET Give(uint32_t elementId, uint32_t pid) override
    {
        if (!store_)
            return lcst::kRcNoStore;
        LSTELEMHANDLE *el = lcst::ElementAt(store_, elementId);
        if (!el)
            return lcst::kRcNoElement;
        return lcst::LstGiveElement(el, static_cast<PID>(pid));
    }

    void ReleaseAll() override
    {
        if (store_)
            (void)lcst::FreeDaemonParts(store_);
    }

private:
    LSTSESSION *store_;
};

} // namespace

std::unique_ptr<Shelf> MakeStoreShelf(LSTSESSION *store)
{
    return std::make_unique<StoreShelf>(store);
}

} // namespace kqz::danet
