// A stand-in for the request daemon, the element store and the isolator in
// one process: the library client's tests see what it hands over and decide
// what comes back, without a daemon or servers.
//
// A handed-over request is kept whole; its response is built at once: the
// request copy, a connect reply (code 1043) in front when the request was a
// connect or disconnect, then one reply per order: the test's own, or a
// generic one (its code the order's with the last two digits swapped,
// library code 0).
#ifndef KQZ_LCFAKE_H
#define KQZ_LCFAKE_H

#include "kqzlc.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kqz::lcfake {

struct Request {
    ULONG ulRequestNumber = 0;
    uint8_t bPriority = 0;
    std::vector<uint8_t> block; // as handed over
};

struct Fake {
    // Set by tests.
    uint16_t rcDaemonConnect = 0;
    uint16_t rcEndRequest = 0; // the next hand-overs fail with it
    bool fDaemonEnded = false; // the daemon of every connection has ended
    uint16_t rcDaemonReconnect = 0;
    uint16_t rcStoreConnect = 0;
    uint16_t rcCreateList = 0;
    int32_t lConnectReplyCode = 0; // library code of the connect reply
    bool fNoResponses = false;     // responses never arrive (time-out)
    // When set, the reply to order usIndex (from 0) of a request, given its
    // code; an empty answer keeps the generic reply.
    std::function<std::vector<uint8_t>(uint16_t usOrderCode, uint16_t usIndex)> replyOf;

    // Seen by tests.
    std::vector<Request> requests;
    std::map<ULONG, std::vector<uint8_t>> responses; // by request number, while not freed
    int cDaemonConnects = 0;
    int cDaemonDisconnects = 0;
    int cDaemonReconnects = 0;
    int cLibraryDisconnects = 0;
    int cStoreConnects = 0;
    int cStoreDisconnects = 0;
    int cResponsesFreed = 0;
};

// The process's fake, reset to its defaults.
Fake &Reset();
Fake &State();

// Builds a response element from raw bytes (for the reply readers); free it
// with FreeElement.
LSTELEMHANDLE *MakeElement(std::vector<uint8_t> &bytes);
void FreeElement(LSTELEMHANDLE *pElement);

// Builds a response: the 176-byte header of a request of cOrders orders
// given, those orders, then the replies given.
std::vector<uint8_t> MakeResponse(const std::vector<std::vector<uint8_t>> &orders,
                                  const std::vector<std::vector<uint8_t>> &replies);
// A reply of cb bytes (at least the generic 142) with its code and library
// code set.
std::vector<uint8_t> MakeReply(uint16_t usCode, int32_t lLibraryCode, size_t cb = 142);
// An order of cb bytes (at least 10) with its code.
std::vector<uint8_t> MakeOrder(uint16_t usCode, size_t cb = 11);

} // namespace kqz::lcfake

#endif
