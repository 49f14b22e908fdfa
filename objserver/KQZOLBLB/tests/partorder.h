// Store, retrieve and end-of-transaction orders as the library server writes
// them to an object server, the replies read back, and the request daemon's
// stand-in: what the tests of the part orders share, over a test's own
// session or over the running system of the test kit.
#ifndef KQZ_PARTORDER_H
#define KQZ_PARTORDER_H

#include "kqzlbord.h"
#include "kqzli.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The fields of a store or retrieve order the tests vary.
struct PartOrder {
    uint16_t code = kqz::ls::Wire(kqz::ls::ObjServCode::kStore);
    uint16_t number = 0x0102; // its two bytes tell the byte order they came in
    std::string name;
    std::string key;
    uint32_t size = 0;
    std::string collection = "COLLA";
    std::string stgClass, mgtClass;
    char mode = '0', delivery = '0';
    std::string stamp = "2026-12-18-08.00.00.000000";
    char netType = 'Q';
    std::string machine, netId; // the daemon's address beside its endpoint
    std::string endpoint = "KQZODAOS";
};

// A reply as the library server reads it (LBS_REPLY).
struct PartReply {
    uint16_t code = 0;
    uint8_t number[2] = {}; // the bytes at +4 as they came
    uint32_t size = 0, daemon = 0, result = 0;
    uint32_t received = 0, requested = 0, answered = 0, sent = 0;
};

// An order's body as the library server writes it (LBS_ORDER, converted for a
// partner of the other byte order when swapped), and an end of transaction's.
std::vector<uint8_t> OrderBody(const PartOrder &order, bool swapped);
std::vector<uint8_t> EndTransBody(char commit);
// Sends a body as one isolator message of that code; false when it could not.
bool SendBody(ISOSESSION *session, const std::vector<uint8_t> &body, uint16_t isoCode = ISO_MSG_DATA);
// The next reply on a session (code 0 when none came within the wait).
PartReply ReadReply(ISOSESSION *session, bool swapped, ULONG waitMs);

// Starts the request daemon's stand-in keeping its elements in dir and waits
// until it has registered: its process id, or -1 when it did not register.
pid_t StartDaemonStandIn(const std::string &dir);
// The parts a whole journey takes: count parts whose sizes grow geometrically
// from 1 byte to 10 MB, each part's bytes its own.
std::vector<std::string> JourneyParts(int count);

#endif
