// The first byte picks the way in and the partner's byte order; the rest is
// what arrived: a library server's answer body (converted for up to 300
// orders), an object-server message to the endpoint (with a store key and a
// retrieve in flight, so that every path can be reached), or a client's
// request block packed for the library server.
#include "dapnet.h"
#include "memshelf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace kqz::danet;
using kqz::danet::testing::MemoryShelf;

ISOHANDLE gSame{0, 0, 0};
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

void Endpoint(HISO h, const uint8_t *data, size_t size)
{
    MemoryShelf shelf;
    shelf.parts["ABCDEFGH.J2345678.ICM.P1.V0"] = "stored part";
    Flights flights;
    Flights::Ticket t = flights.Begin({"ABCDEFGH.J2345678.ICM.P1.V0"}, 1);
    std::vector<std::vector<uint8_t>> answers;
    EndpointAnswerer a;
    a.alloc = [&](uint16_t, uint32_t cb) -> uint8_t * {
        if (cb > (1u << 20))
            return nullptr;
        answers.emplace_back(cb);
        return answers.back().data();
    };
    a.send = [](uint8_t *, uint32_t) {};
    a.free = [](uint8_t *) {};
    std::vector<uint8_t> msg(data, data + size);
    (void)ServeEndpointMessage(h, false, msg.data(), static_cast<uint32_t>(msg.size()), 1, shelf, flights, {}, a);
}

void Answer(HISO h, const uint8_t *data, size_t size)
{
    std::vector<uint8_t> body(data, data + size);
    (void)ConvertAnswerFromNetwork(h, body, 300);
}

void Request(HISO h, const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> block(data, data + size);
    NetRequest net;
    if (MeasureRequest(block, true, net) != 0 || net.cbBody > (1u << 22))
        return;
    std::vector<uint8_t> body(net.cbBody);
    Flights flights;
    Flights::Ticket ticket;
    (void)ConvertRequestToNetwork(h, block, true, EndpointId{'Q', "NET", "QUAL"}, body, flights, ticket);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    HISO h = (data[0] & 1) ? HISO(&gSwapped) : HISO(&gSame);
    switch ((data[0] >> 1) % 3) {
    case 0: Answer(h, data + 1, size - 1); break;
    case 1: Endpoint(h, data + 1, size - 1); break;
    default: Request(h, data + 1, size - 1); break;
    }
    return 0;
}
