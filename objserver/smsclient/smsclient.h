// A client of the storage-management server: it builds storage-management orders
// (1813) as the storage-management interface of the clients does (a logon check
// first on each session; operation, entity and every number in the partner's
// form) and reads the replies. The way to the server is a Transport: the local
// isolator (the demonstration program), or a partner of another byte order that
// a test plays. Used by the tests and by the demonstration run.
#ifndef KQZ_SMSCLIENT_H
#define KQZ_SMSCLIENT_H

#include "kqzlbsmso.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kqz::smsclient {

using kqz::smso::Entity;
using kqz::smso::Operation;
using kqz::smso::Record;

// One order: whole records, the first carrying the code, the operation and the
// entity; numbers are written in the form of `partner` (null: this machine's).
class Order {
public:
    Order(Operation op, Entity e, HISO partner, std::size_t records = 1);
    Record At(std::size_t i);
    std::vector<unsigned char> &Bytes() { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
    HISO partner_;
};

// The answer to one order: the records of the reply message, read in the partner's form.
class Answer {
public:
    Answer() = default;
    Answer(std::vector<unsigned char> bytes, HISO partner) : bytes_(std::move(bytes)), partner_(partner) {}
    bool Received() const { return bytes_.size() >= SMS_RECORD_SIZE; }
    // The result field of the first record; 0xFFFF when nothing came.
    uint16_t Result() const;
    std::size_t Records() const { return bytes_.size() / SMS_RECORD_SIZE; }
    Record At(std::size_t i) const;

private:
    std::vector<unsigned char> bytes_;
    HISO partner_ = nullptr;
};

// Sends the whole order message (header included) and receives the one reply message
// of the exchange; false when the way to the server failed.
using Transport = std::function<bool(std::vector<unsigned char> &order, std::vector<unsigned char> &reply)>;

class Client {
public:
    Client(Transport transport, HISO partner) : transport_(std::move(transport)), partner_(partner) {}

    Order Make(Operation op, Entity e, std::size_t records = 1) const { return Order(op, e, partner_, records); }
    Answer Send(Order &order);

    // The logon check; *matched its logon result (1 when the patron matched).
    Answer LogonCheck(const std::string &user, const std::string &password, uint32_t *matched = nullptr);

    // A named query of `count` entities (count 1 and a name: exactly that one).
    Answer Query(Entity e, const std::string &name, uint16_t count);

private:
    Transport transport_;
    HISO partner_;
};

// The text field that names an entity of the kind in orders and replies.
const kqz::smso::Field &NameField(Entity e);

// The local isolator as a transport: a session to "<server>ADMIN" opened under the
// client name. Empty when the session could not be opened (*rc the code).
class LocalSession {
public:
    LocalSession() = default;
    ~LocalSession();
    LocalSession(const LocalSession &) = delete;
    LocalSession &operator=(const LocalSession &) = delete;
    // Waits up to wait_ms for the server to register its endpoint.
    APIRET Open(const std::string &client, const std::string &server, ULONG wait_ms);
    Transport Way();

private:
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

} // namespace kqz::smsclient

#endif
