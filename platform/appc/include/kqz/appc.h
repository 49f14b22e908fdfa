/*
 * LU 6.2 conversations carried over TCP.
 *
 * Logical units are named in the LU directory, $KQZROOT/KQZAPPC.TBL, a text
 * file of lines:
 *
 *     LOCAL  LUNAME  PORT        this machine's LU and the port it listens on
 *     LUNAME HOST    PORT        a partner LU and where it is reached
 *     *      HOST    PORT        the network-node server of an end node:
 *                                every partner LU not named is reached there
 *
 * ('#' begins a comment; names are compared without case.) Only a regular
 * file of at most 1 MiB is read: anything else (a FIFO, a device) is no
 * directory, answered at once.
 *
 * A conversation is allocated to a partner LU for a transaction program
 * under a mode; the partner's attach manager accepts it only for a program
 * it serves, a mode it knows and when it is the LU named. Then each side
 * sends and receives records until one deallocates.
 *
 * On the connection: the allocation "LU62", program, mode, sending LU and
 * receiving LU (8 characters each, blank-padded), answered by a 4-byte
 * big-endian result; then records of a 4-byte big-endian length, a flag
 * (0 data, 1 deallocate) and the data. Everything received is checked; a
 * record that breaks a rule ends the conversation.
 */
#ifndef KQZ_APPC_H
#define KQZ_APPC_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kqz::appc {

enum Rc : uint32_t {
    kOk = 0,
    kUnknownPartner = 1,   // the LU is not in the directory
    kAllocationFailed = 2, // the partner could not be reached
    kTpNotAvailable = 3,   // the partner serves no such program
    kModeNotKnown = 4,     // the partner knows no such mode
    kWrongLu = 5,          // the partner is another LU
    kDeallocated = 6,      // the partner ended the conversation
    kProtocolError = 7,    // something arrived that breaks the rules
    kNoDirectory = 8,      // no LU directory, or no LOCAL line in it
};

constexpr size_t kMaxRecord = 16u << 20;

class Conversation {
public:
    ~Conversation();
    Conversation(const Conversation &) = delete;
    Conversation &operator=(const Conversation &) = delete;

    Rc Send(const void *data, size_t n);
    // The next record; kDeallocated when the partner ended.
    Rc Receive(std::vector<uint8_t> &record);
    // Ends the conversation; the partner's next Receive gives kDeallocated.
    void Deallocate();
    // Makes a Receive blocked in another thread return.
    void Abort();
    // Receives fail with kDeallocated once this time has passed (max(): never).
    void ReceiveBy(std::chrono::steady_clock::time_point by) { by_ = by; }
    const std::string &PartnerLu() const { return partner_; }

private:
    friend class Attach;
    friend class Incoming;
    friend std::unique_ptr<Conversation> Allocate(const std::string &, const std::string &, const std::string &, Rc &);
    Conversation(int fd, std::string partner);
    int fd_;
    std::string partner_;
    bool ended_ = false;
    std::chrono::steady_clock::time_point by_ = std::chrono::steady_clock::time_point::max();
    bool RecvAll(void *p, size_t n);
};

// A connection the attach manager accepted whose allocation is still to be
// read: reading it is left to whoever takes it, so that a partner who sends
// its allocation slowly holds up no one else.
class Incoming {
public:
    ~Incoming();
    Incoming(const Incoming &) = delete;
    Incoming &operator=(const Incoming &) = delete;
    // Reads the allocation by the time given and answers it; the
    // conversation when it is accepted, else null.
    std::unique_ptr<Conversation> Admit(std::chrono::steady_clock::time_point by, std::string &tp, std::string &mode);

private:
    friend class Attach;
    Incoming(int fd, std::string lu, std::set<std::string> programs, std::set<std::string> modes)
        : fd_(fd), lu_(std::move(lu)), programs_(std::move(programs)), modes_(std::move(modes))
    {
    }
    int fd_;
    std::string lu_;
    std::set<std::string> programs_, modes_;
};

// Allocates a conversation with the partner LU for the program under the mode.
std::unique_ptr<Conversation> Allocate(const std::string &partnerLu, const std::string &mode, const std::string &tp,
                                       Rc &rc);

// The attach manager of this machine's LU.
class Attach {
public:
    ~Attach();
    // Listens on the LOCAL LU's port for the programs and modes given.
    static std::unique_ptr<Attach> Listen(std::set<std::string> programs, std::set<std::string> modes, Rc &rc);
    // Waits for the next connection; null once stopped.
    std::unique_ptr<Incoming> Accept();
    // Waits for the next accepted conversation, reading each allocation in
    // turn within the allocation time-out; null once stopped.
    std::unique_ptr<Conversation> Next(std::string &tp, std::string &mode);
    // Makes a Next waiting in another thread, and every later one, answer null.
    void Stop();
    const std::string &LocalLu() const { return lu_; }

private:
    Attach(int fd, std::string lu, std::set<std::string> programs, std::set<std::string> modes);
    int fd_;
    std::string lu_;
    std::set<std::string> programs_, modes_;
};

} // namespace kqz::appc

#endif
