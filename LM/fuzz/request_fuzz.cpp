// What a session of another machine may send the configuration server: a
// request of any code (903, the ticket, among them), read by the protocol's
// one decoder within the message's bounds; a ticket then goes through its
// check under a key, and every other request through the rules of who may
// read and write what, for sessions of every kind.
#include "kqzcnftk.h"
#include "kqzlm.h"
#include "lmproto.h"
#include "rights.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

namespace proto = kqz::lm::proto;
namespace rights = kqz::lm::rights;

constexpr uint16_t kCodes[] = {proto::kLogon,
                               proto::kLogoff,
                               proto::kTicket,
                               proto::kWrite,
                               proto::kRetrieve,
                               proto::kRemove,
                               proto::kRemoveGroup,
                               proto::kDestroy,
                               proto::kEnumerate,
                               proto::kLists,
                               proto::kRetrieve8,
                               proto::kTerminate,
                               777};
constexpr uint64_t kNow = 1700000000;
constexpr const char *kWs = "KQZNET.FUZZ";

const uint8_t *Key()
{
    static uint8_t key[CNF_KEY_SIZE] = {};
    for (size_t i = 0; i < sizeof key; ++i)
        key[i] = static_cast<uint8_t>(i * 13 + 1);
    return key;
}

// The sessions a request may come from: none, tickets of a user of the
// request's own list and of another, each with the rights the input names,
// valid and expired, and the owner's.
void Judge(const proto::Request &req, uint32_t rights)
{
    std::string group = req.group, list = req.list;
    if (req.code == proto::kRetrieve || req.code == proto::kRetrieve8) {
        const size_t dot = req.key.find('.');
        group = dot == std::string::npos ? std::string() : req.key.substr(0, dot);
    }
    for (int kind = 0; kind < 6; ++kind) {
        rights::Session s;
        s.local = kind == 5;
        s.ticket = kind >= 1 && kind <= 4;
        s.library = kind % 2 ? "LIBSYS" : list.substr(0, 8);
        s.user = kind <= 2 ? list.substr(0, 8) : "SOMEONE";
        s.rights = rights;
        s.expires = kind == 4 ? kNow - 1 : kNow + 900;
        (void)rights::Classify(list, group);
        (void)rights::MayRead(s, list, group, kNow);
        const rights::Target t{(rights & 0x100) != 0, req.item};
        (void)rights::MayWrite(s, list, group, &t, kNow);
        (void)rights::MayWrite(s, list, group, nullptr, kNow);
        (void)rights::MayListNames(s, kNow);
        (void)rights::CreatorOf(s);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    const uint16_t code = kCodes[data[0] % (sizeof kCodes / sizeof kCodes[0])];
    uint32_t rights = 0;
    std::memcpy(&rights, data + 1, 4);
    proto::Request req;
    if (proto::DecodeRequest(code, data + 5, size - 5, req) != NO_ERROR)
        return 0;
    if (code == proto::kTicket) {
        CNFTICKETFIELDS f{};
        (void)CnfDecodeTicket(req.data.data(), static_cast<ULONG>(req.data.size()), &f);
        (void)CnfCheckTicket(req.data.data(), static_cast<ULONG>(req.data.size()), Key(), kWs, kNow, &f);
        return 0;
    }
    Judge(req, rights);
    return 0;
}
