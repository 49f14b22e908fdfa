// The two order mixes of the security-orders benchmark, shared with the server
// benchmark: (a) blocks of 29 query-patron-privileges orders and an end of
// transaction, (b) blocks that define a privilege set and an access-list
// entry, delete both again and commit; each also as the same work through the
// bare statement functions.
#ifndef KQZ_ADMINMIX_H
#define KQZ_ADMINMIX_H

#include "benchlibrary.h"
#include "chkit.h"

#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzllsec.h"

#include <memory>
#include <string>
#include <vector>

namespace kqz::adminmix {

namespace chkit = kqz::chkit;
namespace sec = kqz::ls::sec;

constexpr const char *kAclItem = "ALLPRIVILEGESACL";
constexpr int kQueries = 29;
constexpr int kWorkOrders = 4; // define set, add entry, delete entry, delete set

enum class Load { kQuery, kDefine };

inline std::string Client(int i)
{
    return "BENCHU" + std::to_string(i);
}
inline std::string SetName(int i)
{
    return "BENCHSET" + std::to_string(i);
}

// One block of a load for client i, and how many orders it counts.
inline std::string LoadBlock(Load load, int i, int *orders)
{
    std::vector<std::string> o;
    if (load == Load::kQuery) {
        for (int q = 0; q < kQueries; ++q)
            o.push_back(sec::EncodeQueryPrivsOrder({false, ""}));
    } else {
        sec::AclOrder entry;
        entry.name = Client(i);
        entry.itemId = kAclItem;
        entry.privSet = SetName(i);
        o.push_back(sec::EncodePrivsOrder({'0', SetName(i), std::string(64, '1'), "bench"}));
        o.push_back(sec::EncodeAclOrder(entry));
        entry.action = '2';
        o.push_back(sec::EncodeAclOrder(entry));
        o.push_back(sec::EncodePrivsOrder({'2', SetName(i), "", ""}));
    }
    o.push_back(chkit::EndTransactionOrder('1'));
    *orders = static_cast<int>(o.size());
    return chkit::Block(o);
}

// The same work through the statement functions alone: 0 when it all went.
inline int BareBlock(LS_SESSION_DATA *s, Load load, int i)
{
    int bad = 0;
    if (load == Load::kQuery) {
        for (int q = 0; q < kQueries; ++q) {
            int16_t code = 0;
            uint8_t bits[LLS_PRIVSET_BYTES];
            char name[27] = {}, text[LLS_PRIVSET_CHARS];
            bad |= LdbSelectPatronPrivs(s, "KQZADMIN", &code) != 0;
            bad |= LdbSelectPrivInfo(s, code, bits, name) != 0;
            LLsCntlToProt(bits, text);
        }
    } else {
        const std::string set = SetName(i), user = Client(i);
        uint8_t bits[LLS_PRIVSET_BYTES];
        LLsProtToCntl(std::string(64, '1').c_str(), bits);
        int16_t max = 0, code = 0, type = 0;
        int32_t id = 0, list = 0, uses = 0;
        bad |= LdbSelectMaxPrivCode(s, &max) != 0;
        bad |= LdbInsertNewPrivDef(s, static_cast<int16_t>(max + 1), bits, set.c_str(), "bench") != 0;
        bad |= LdbSelectPatrons3(s, user.c_str(), &id, &type) != 0;
        bad |= LdbSelectItemACL(s, kAclItem, &list) != 0;
        bad |= LdbSelectPrivAndCode(s, set.c_str(), bits, &code) != 0;
        bad |= LdbInsertNewACLRecord(s, list, id, 3, code) != 0;
        bad |= LdbSelectPatrons3(s, user.c_str(), &id, &type) != 0;
        bad |= LdbSelectItemACL(s, kAclItem, &list) != 0;
        bad |= LdbDeleteACLRecord(s, list, id, 3) != 0;
        bad |= LdbSelectPrivAndCode(s, set.c_str(), bits, &code) != 0;
        bad |= LdbSelectCountPrivCodeUses(s, code, &uses) != 0;
        bad |= LdbDeletePrivsTblInfo(s, set.c_str()) != 0;
    }
    if (bad)
        (void)LdbRollback();
    else
        bad |= LdbCommit() != 0;
    return bad;
}

// Blocks per second of the bare work on `clients` threads, one session and
// connection to the library `server` each; failed blocks counted in *failed.
inline double BareRate(const char *server, Load load, int clients, double seconds, long *failed)
{
    std::vector<std::unique_ptr<LS_SESSION_DATA>> sessions;
    for (int i = 0; i < clients; ++i)
        sessions.push_back(std::make_unique<LS_SESSION_DATA>());
    return kqz::benchlibrary::Clocked(
        clients, seconds,
        [&](int i) {
            // Each thread of a run is new: its first block opens its connection.
            thread_local bool started = false;
            if (!started) {
                started = true;
                if (LdbStartUsingDatabase(server, 'S') != 0)
                    return false;
            }
            return BareBlock(sessions[static_cast<std::size_t>(i)].get(), load, i) == 0;
        },
        failed);
}

} // namespace kqz::adminmix

#endif
