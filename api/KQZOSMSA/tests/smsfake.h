// A storage-management server played in the test's process: it stands in for
// the isolator under the interface, keeps every order it was sent and answers
// each with the replies a test's responder builds.
#ifndef KQZ_SMSFAKE_H
#define KQZ_SMSFAKE_H

#include "smssession.h"

#include "kqzlbco.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kqz::sms::fake {

using Bytes = std::vector<unsigned char>;

struct Server {
    // What the log-on answers: its code and the authority bits.
    uint16_t logonRc = 0;
    uint32_t authority = 1;
    bool fSwapped = false;
    // The isolator's server list.
    std::vector<ISOSERVERENTRY> servers;
    // Failures of the steps.
    uint16_t connectRc = 0, initRc = 0, endRc = 0, disconnectRc = 0;
    // Builds the reply messages of an order other than the log-on; default: one
    // segment with result 0.
    std::function<std::vector<Bytes>(const Bytes &order)> respond;

    std::vector<Bytes> orders; // every order sent, whole
    std::vector<ULONG> waits;  // the time-out of every receive
    std::deque<Bytes> pending; // replies not yet received
    int endClients = 0, disconnects = 0;
    std::string client, endpoint;
    int allocated = 0; // messages out and not freed
};

inline Server *&Current()
{
    static Server *s = nullptr;
    return s;
}

inline ISOCONNECTION *FakeConnection()
{
    static int c;
    return reinterpret_cast<ISOCONNECTION *>(&c);
}
// The session stands for a partner of the server's byte order, as the isolator's does.
inline ISOHANDLE &FakePartner()
{
    static ISOHANDLE h{0, 0, 0};
    return h;
}
inline ISOSESSION *FakeSession()
{
    return reinterpret_cast<ISOSESSION *>(&FakePartner());
}
inline Form ServerForm(bool fSwapped)
{
    FakePartner().flConv = fSwapped ? ISO_CONV_SWAP : 0;
    return Form{fSwapped, fSwapped ? static_cast<HISO>(&FakePartner()) : nullptr};
}

// A reply of n segments with the result and count in the partner's byte order.
inline Bytes MakeReply(uint16_t rc, std::size_t segments = 1, bool fSwapped = false, uint16_t count = 0)
{
    Bytes r(segments * kSegment, 0);
    Segment s(r.data(), ServerForm(fSwapped));
    s.PutU16(field::kCode, kOrderCode);
    s.PutU16(field::kResult, rc);
    s.PutU16(field::kCount, count);
    return r;
}

inline const Wire &TheFakeWire()
{
    static const Wire w = {
        [](const char *name, ISOCONNECTION **pp) -> uint16_t {
            Current()->client = name;
            *pp = FakeConnection();
            return Current()->connectRc;
        },
        [](ISOCONNECTION *) -> uint16_t {
            ++Current()->disconnects;
            return Current()->disconnectRc;
        },
        [](const char *name, ISOCONNECTION *, ISOSESSION **pp) -> uint16_t {
            Current()->endpoint = name;
            (void)ServerForm(Current()->fSwapped);
            *pp = Current()->initRc ? nullptr : FakeSession();
            return Current()->initRc;
        },
        [](ISOCONNECTION *, ISOSESSION *) -> uint16_t {
            ++Current()->endClients;
            return Current()->endRc;
        },
        [](ISOCONNECTION *, ULONG *pCount, void **ppList) -> APIRET {
            const auto &list = Current()->servers;
            *pCount = static_cast<ULONG>(list.size());
            *ppList = nullptr;
            if (!list.empty()) {
                *ppList = std::malloc(list.size() * sizeof(ISOSERVERENTRY));
                std::memcpy(*ppList, list.data(), list.size() * sizeof(ISOSERVERENTRY));
            }
            return NO_ERROR;
        },
        [](HISO, ULONG cb) -> void * {
            auto *m = static_cast<unsigned char *>(std::calloc(1, cb));
            ISOMSGHDR h{};
            h.ulSize = cb;
            h.usCode = static_cast<uint16_t>(kMsgCode);
            std::memcpy(m, &h, sizeof h);
            ++Current()->allocated;
            return m;
        },
        [](HISO, void *m) -> uint16_t {
            std::free(m);
            --Current()->allocated;
            return 0;
        },
        [](HISO, void *m, ULONG cb, ULONG) -> uint16_t {
            Server &srv = *Current();
            const auto *b = static_cast<const unsigned char *>(m);
            Bytes order(b, b + cb);
            std::free(m);
            --srv.allocated;
            srv.orders.push_back(order);
            Segment o(order.data(), ServerForm(srv.fSwapped));
            if (o.U32(field::kOperation) == static_cast<uint32_t>(Op::kLogon)) {
                Bytes r = MakeReply(srv.logonRc, 1, srv.fSwapped);
                Segment(r.data(), ServerForm(srv.fSwapped)).PutU32(field::kLogonResult, srv.authority);
                srv.pending.push_back(r);
            } else if (srv.respond) {
                for (Bytes &r : srv.respond(order))
                    srv.pending.push_back(std::move(r));
            } else {
                srv.pending.push_back(MakeReply(0, 1, srv.fSwapped));
            }
            return 0;
        },
        [](HISO, void **pp, ULONG *pcb, ULONG timeout, HISO *phResp) -> uint16_t {
            Server &srv = *Current();
            // As the isolator wrapper: every out argument is required.
            if (!pp || !pcb || !phResp)
                return LBS_RC_NULL_ARGUMENT;
            srv.waits.push_back(timeout);
            if (srv.pending.empty())
                return ISO_RC_TIMEOUT;
            Bytes r = std::move(srv.pending.front());
            srv.pending.pop_front();
            auto *m = static_cast<unsigned char *>(std::malloc(r.size()));
            std::memcpy(m, r.data(), r.size());
            ++srv.allocated;
            *pp = m;
            *pcb = static_cast<ULONG>(r.size());
            return 0;
        },
    };
    return w;
}

inline ISOSERVERENTRY Entry(const char *name, const char *type)
{
    return kqz::li::EncodeServerEntry({name, type, 0});
}

} // namespace kqz::sms::fake

#endif
