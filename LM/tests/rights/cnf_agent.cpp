// cnf_agent: one session of a configuration server, driven line by line, for
// the tests that run sessions from another root (a workstation).
//
//   cnf_agent SERVER NAME
//
// Logs on as NAME and prints "ready CODE". Then, for each line it reads, it
// sends one request of the manager's protocol and prints one line with the
// answer's code (and, for 916 and 917, the count of what came back):
//
//   903 HEX                    the ticket, 256 hexadecimal digits
//   910 LIST GROUP ITEM DATA   write
//   912 LIST KEY               retrieve (KEY is GROUP.ITEM)
//   913 LIST GROUP ITEM        remove
//   914 LIST GROUP             remove the group
//   915 LIST                   destroy the list
//   916 LIST [GROUP]           enumerate every element (of the group), with data
//   917                        the names of all lists
//
// It ends at the end of its input, logging off.
#include "kqzlm.h"
#include "lmproto.h"
#include "lmwire.h"

#include "kqz/dos.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

namespace proto = kqz::lm::proto;

std::string FromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// One request's answer: its code, and the count at the head of what came back.
std::string Ask(LSTSESSION *s, const std::string &line)
{
    std::istringstream in(line);
    unsigned code = 0;
    in >> code;
    proto::Request req;
    req.code = static_cast<uint16_t>(code);
    std::string data;
    switch (code) {
    case proto::kTicket: {
        std::string hex;
        in >> hex;
        data = FromHex(hex);
        req.data = data;
        break;
    }
    case proto::kWrite:
        in >> req.list >> req.group >> req.item >> data;
        req.data = data;
        break;
    case proto::kRetrieve: in >> req.list >> req.key; break;
    case proto::kRemove: in >> req.list >> req.group >> req.item; break;
    case proto::kRemoveGroup: in >> req.list >> req.group; break;
    case proto::kDestroy: in >> req.list; break;
    case proto::kEnumerate:
        in >> req.list >> req.group;
        req.withData = true;
        break;
    default: break;
    }
    const kqz::lm::wire::Writer w = proto::EncodeRequest(req);
    void *answer = nullptr;
    ULONG cb = 0;
    const APIRET rc = LstLCRequest(s, code, w.Bytes().data(), static_cast<ULONG>(w.Bytes().size()), &answer, &cb);
    std::string out = std::to_string(rc);
    if (rc == NO_ERROR && (code == proto::kEnumerate || code == proto::kLists)) {
        kqz::lm::wire::Reader r(answer, cb);
        uint32_t n = 0;
        out += r.U32(n) ? " " + std::to_string(n) : " ?";
    }
    std::free(answer);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: cnf_agent SERVER NAME\n");
        return 2;
    }
    LSTSESSION *s = nullptr;
    APIRET rc = LM_RC_EXCHANGE;
    // The workstation's isolator may still be on its way to the server.
    for (int i = 0; i < 100 && rc == LM_RC_EXCHANGE; ++i) {
        rc = CnfLogon(argv[1], argv[2], 0, &s);
        if (rc == LM_RC_EXCHANGE)
            DosSleep(100);
    }
    std::cout << "ready " << rc << std::endl;
    if (rc != NO_ERROR)
        return 1;
    for (std::string line; std::getline(std::cin, line);)
        std::cout << Ask(s, line) << std::endl;
    CnfLogoff(s);
    return 0;
}
