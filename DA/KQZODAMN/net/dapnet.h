// The request daemon's network side: its object endpoint "KQZODAOS"
// (DmnObjectServerThread), the network form of the orders it sends to the
// library server and of the replies that come back, the registry of what
// the daemon's requests in flight allow the endpoint to do, and the shelf of
// document parts the daemon holds in the element store.
//
// Everything received here is untrusted: an object-server message, a library
// server's answer and a query reply are read only inside the bytes that
// arrived, and a damaged one is answered with a code, never followed.
//
// The endpoint serves a part for storing only while a store-part order of
// this daemon naming that part is in flight, and only once; it keeps a
// retrieved part only while a retrieve order of this daemon is in flight.
// Any other object-server message is answered 9123 and changes nothing: a
// program on the network cannot fetch or plant parts on the workstation.
#ifndef KQZ_DAPNET_H
#define KQZ_DAPNET_H

#include "kqzlcblk.h"
#include "kqzli.h"
#include "kqzllchain.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

struct LSTSESSION; // the workstation element store (kqzlcst.h)

namespace kqz::danet {

// Result codes of this unit.
constexpr APIRET kRcMalformed = 8800;        // short or malformed endpoint message
constexpr APIRET kRcNoMemory = 8802;         // no memory (also: a part larger than a message may carry)
constexpr APIRET kRcBadReply = 8804;         // a reply shorter than its minimum, or malformed query rows
constexpr APIRET kRcUnknownOrder = 8807;     // an order or message code without a known layout
constexpr APIRET kRcBadSqlType = 8815;       // a packed value of an SQL type the network form lacks
constexpr APIRET kRcEndpointConnect = 8836;  // the endpoint's isolator connection failed
constexpr APIRET kRcEndpointRegister = 8837; // the endpoint's server registration failed
constexpr APIRET kRcUnknownMessage = 8838;   // a message of an unknown code reached the endpoint
constexpr APIRET kRcNotFound = 9123;         // no such part (or none this daemon asked for)

// The endpoint's name, as the isolator knows it and as the daemon writes it
// into every retrieve and store-part order.
constexpr const char *kEndpointName = "KQZODAOS";

// The network identification of the endpoint: the isolator's network-table
// entry of "KQZODAOS" (IsoGetNetID), copied into the orders unconverted.
struct EndpointId {
    char kind = 0;         // network kind, one byte
    std::string name;      // at most 64 bytes
    std::string qualifier; // at most 17 bytes
};

// ---------------------------------------------------------------------------
// The registry of requests in flight: which parts the endpoint may serve for
// storing and whether it may keep a retrieved part. One per daemon; the
// transaction workers register, the endpoint thread consults.
class Flights {
public:
    // What one request in flight allows; ending it (destruction, or End)
    // withdraws what the endpoint has not used.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket &&other) noexcept;
        Ticket &operator=(Ticket &&other) noexcept;
        Ticket(const Ticket &) = delete;
        Ticket &operator=(const Ticket &) = delete;
        ~Ticket();
        void End();

    private:
        friend class Flights;
        Flights *owner_ = nullptr;
        uint64_t id_ = 0;
    };

    // Registers the object keys of a request's store-part orders and the
    // number of its retrieve orders, for as long as the ticket lives.
    Ticket Begin(std::vector<std::string> storeKeys, uint32_t retrieves);
    // Registers the object keys of a request that the daemon has taken but
    // not sent yet, for as long as the ticket lives: their parts are kept
    // for it, but nothing is served for them (Begin does that once it goes).
    Ticket Hold(std::vector<std::string> storeKeys);
    // True once for each key registered by Begin: the caller may serve the part.
    bool TakeStoreKey(const std::string &key);
    // True while a retrieve order of this daemon is in flight.
    bool RetrieveInFlight() const;
    // True while a request of this daemon names the key, held or in flight
    // (served already or not): its part must stay.
    bool Holds(const std::string &key) const;

private:
    struct Entry {
        std::vector<std::string> keys; // not served yet (none for a held request)
        std::vector<std::string> named;
        uint32_t retrieves = 0;
    };
    Ticket Add(Entry e);
    void End(uint64_t id);
    mutable std::mutex mu_;
    std::map<uint64_t, Entry> entries_;
    uint64_t next_ = 1;
};

// A part the shelf holds, as the daemon's housekeeping sees it.
struct HeldPart {
    std::string key;
    uint32_t handedBy = 0;    // the client process that handed it over for storing; 0: a part received
    bool handerEnded = false; // that process has ended
    uint64_t heldMs = 0;      // how long the daemon has held it
};

// ---------------------------------------------------------------------------
// The shelf: the document parts in the element store that pass through the
// daemon. There is one shelf per daemon; the endpoint and the main thread
// share it.
class Shelf {
public:
    virtual ~Shelf() = default;
    // Keeps a received part under its object key, held in the daemon's name
    // until a client takes it. 0, or the element store's code.
    virtual APIRET Keep(const std::string &key, std::span<const uint8_t> bytes) = 0;
    // Serves the part a client handed over for storing: alloc(n) gives room
    // for its n bytes (null: 8802), which are copied there, and the element is
    // freed. 0, or the element store's code (9123 when there is no such key).
    // A part received for the workstation is never served for storing.
    virtual APIRET Serve(const std::string &key, const std::function<uint8_t *(uint32_t n)> &alloc) = 0;
    // Frees the parts under the key that the client process pid handed over
    // for storing (its request is over: they will never be served).
    virtual void Withdraw(const std::string &key, uint32_t pid) = 0;
    // Frees every part the daemon holds that drop names: the number freed.
    virtual uint32_t FreeIf(const std::function<bool(const HeldPart &)> &drop) = 0;
    // Gives the storage of an element the daemon holds to a client process
    // (the daemon's "give element" request; the element by its id in the
    // store, as the client names it). 0 or the store's code.
    virtual APIRET Give(uint32_t elementId, uint32_t pid) = 0;
    // Frees every received part that no client took (the daemon's end).
    virtual void ReleaseAll() = 0;
};

// The shelf over the workstation element store the daemon has opened (as
// "KQZODAMN"); the store stays open while the shelf lives.
std::unique_ptr<Shelf> MakeStoreShelf(LSTSESSION *store);

// ---------------------------------------------------------------------------
// The object endpoint.

// What the endpoint tells the daemon: numbered log texts (4, 6, 16, 17, 18,
// 20) with their insert, problem reports (code and insert), and its end
// (terminated: after the daemon's terminate, else aborted). Any may be empty.
struct EndpointHooks {
    std::function<void(uint16_t text, const std::string &insert)> log;
    std::function<void(APIRET code, const std::string &insert)> report;
    std::function<void(bool terminated)> ended;
};

class ObjectEndpoint {
public:
    ObjectEndpoint(Shelf &shelf, Flights &flights, EndpointHooks hooks);
    ~ObjectEndpoint(); // stops the thread when still running
    ObjectEndpoint(const ObjectEndpoint &) = delete;
    ObjectEndpoint &operator=(const ObjectEndpoint &) = delete;

    // Connects to the isolator as "KQZODAOS", registers the server and starts
    // DmnObjectServerThread; returns once it serves: 0, 8836 or 8837.
    APIRET Start();
    // Sends the terminate message on a client session of the daemon's
    // connection and waits for the thread's end; without a connection (or
    // when the session cannot be had) the server is ended from here.
    APIRET Stop(ISOCONNECTION *daemonConn);
    bool Running() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

// How the endpoint answers: alloc(isoCode, cb) gives an isolator message of
// cb bytes with that message code on the session the request came on (null:
// no memory), send hands it back (and owns it from then on), free drops one
// that is not sent.
struct EndpointAnswerer {
    std::function<uint8_t *(uint16_t isoCode, uint32_t cb)> alloc;
    std::function<void(uint8_t *answer, uint32_t cb)> send;
    std::function<void(uint8_t *answer)> free;
};

// One endpoint message (msg, cb bytes with the isolator header, from the
// session `from`), served and answered. fromDaemon: the message came from
// this daemon's own process (only then is a terminate message obeyed).
// Returns true when the message was the terminate message. This is the
// endpoint thread's step; tests and the fuzz target call it directly.
bool ServeEndpointMessage(HISO from, bool fromDaemon, const uint8_t *msg, uint32_t cb, uint32_t receivedAt,
                          Shelf &shelf, Flights &flights, const EndpointHooks &hooks, const EndpointAnswerer &answer);

// The largest part the endpoint keeps or serves: what one isolator message
// can carry behind the endpoint's fixed fields. Larger parts get 8802.
uint32_t LargestPart();

// ---------------------------------------------------------------------------
// Network form of a request.

// A request block (176-byte header, then its orders) parsed once, for every
// step of the daemon: its header (the password tokens wiped; they are read
// from the block's bytes where a connect order needs them), its chain of
// orders, and the object keys of its store-part orders in order (none when
// the chain is not whole).
struct RequestView {
    bool headerOk = false; // the block holds a whole header
    lcblk::LibRequestBlock header{};
    kqz::ls::OrderChain chain;
    std::vector<std::string> storeKeys;
};
RequestView ParseRequest(std::span<const uint8_t> block);

struct NetRequest {
    uint32_t cbBody = 0;          // the message body: the orders in network form
    bool endsTransaction = false; // the block's last order is end-transaction (1134)
};

// The object keys of the store-part orders of a request block (176-byte
// header, then its orders), in order; none when the block does not walk.
std::vector<std::string> StoreKeysOf(std::span<const uint8_t> block);

// Sizes the network form of a request block (176-byte header, then its
// orders): every order's length is checked against the block. withConnect
// adds the connect order the daemon puts first on a new session.
// 0, or 8807 (an order without list entry, or whose length cannot be had).
APIRET MeasureRequest(const RequestView &view, std::span<const uint8_t> block, bool withConnect, NetRequest &out);
APIRET MeasureRequest(std::span<const uint8_t> block, bool withConnect, NetRequest &out);

// Packs the request into body (out.cbBody bytes from MeasureRequest), for
// the partner h (the session to the library server): the connect order when
// asked, then every order converted, the endpoint's identification written
// into retrieve and store-part orders and the object key into store-part
// orders. The ticket registers those orders with flights; keep it until
// the library server's answer has come. 0, 8807, 8815 or the codec's code.
APIRET ConvertRequestToNetwork(HISO h, const RequestView &view, std::span<const uint8_t> block, bool withConnect,
                               const EndpointId &endpoint, std::span<uint8_t> body, Flights &flights,
                               Flights::Ticket &ticket);
APIRET ConvertRequestToNetwork(HISO h, std::span<const uint8_t> block, bool withConnect, const EndpointId &endpoint,
                               std::span<uint8_t> body, Flights &flights, Flights::Ticket &ticket);

// Converts, in place, the replies of the library server's answer body (the
// message without its isolator header) to the workstation's form, at most
// ordersSent of them; conversion stops at a reply that cannot be converted.
struct NetReplies {
    uint32_t converted = 0;    // replies converted
    uint32_t bytes = 0;        // bytes they take from the body's start
    uint32_t notConverted = 0; // orders sent whose replies were not converted
    APIRET stoppedBy = 0;      // why conversion stopped early (0: it did not)
    APIRET connectCode = 0;    // the return code of the connect reply converted (0: none, or it succeeded)
};
NetReplies ConvertAnswerFromNetwork(HISO h, std::span<uint8_t> body, uint32_t ordersSent);

} // namespace kqz::danet

#endif
