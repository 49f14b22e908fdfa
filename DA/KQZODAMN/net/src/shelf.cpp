// The shelf over the workstation element store: received parts are kept in
// the daemon's name until a client takes them, and parts that clients
// handed over for storing are served from it, once, and then freed.
#include "dapnet.h"

#include "kqz/dos_mem.h"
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
        // Only a part that a client handed over counts (one whose storage a
        // client still holds is not there for the object server). It leaves
        // the store as it is taken, so that the daemon's housekeeping can
        // never free it while it is read.
        lcst::TakenPart part;
        if (APIRET rc = lcst::TakeHandedPart(store_, key.c_str(), &part))
            return rc;
        uint8_t *room = alloc(part.length);
        if (room && part.length)
            std::memcpy(room, part.data, part.length);
        (void)DosFreeMem(part.data);
        return room ? NO_ERROR : kRcNoMemory;
    }

    void Withdraw(const std::string &key, uint32_t pid) override
    {
        if (store_ && pid)
            (void)lcst::FreeHandedPart(store_, key.c_str(), static_cast<PID>(pid));
    }

    uint32_t FreeIf(const std::function<bool(const HeldPart &)> &drop) override
    {
        uint32_t freed = 0;
        if (store_)
            (void)lcst::FreeDaemonPartsIf(
                store_,
                [&](const lcst::HeldPart &p) {
                    return drop(HeldPart{p.key, static_cast<uint32_t>(p.handedBy), p.handerEnded, p.heldMs});
                },
                &freed);
        return freed;
    }

    APIRET Give(uint32_t elementId, uint32_t pid) override
    {
        if (!store_)
            return lcst::kRcNoStore;
        // A free slot is no element: nobody gets what it may hold next.
        LSTELEMHANDLE *el = lcst::ElementAt(store_, elementId);
        if (!el || el->szKey[0] == '\0')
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
