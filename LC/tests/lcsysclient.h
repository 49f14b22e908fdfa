// The library client's tests against the real system of the test kit: a
// session of the kit's that stores parts of new items through the request
// daemon and reads them back, telling what went wrong, and a look at the
// workstation element store from a process of its own.
#ifndef KQZ_LCSYSCLIENT_H
#define KQZ_LCSYSCLIENT_H

#include "lcstchild.h"
#include "syskit.h"
#include "syslibclient.h"

#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"

#include <sys/random.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit::lcsys {

using kqz::ls::ReplyCode;

constexpr uint32_t kDocument = 1;
constexpr uint16_t kNewPart = 0; // a part the item does not have yet (sent as "2")
constexpr uint16_t kRetrieveToDaemon = 1;
// Values added to an item that has no class yet, under the class's own access list.
constexpr uint16_t kAddValues = 1;
constexpr uint32_t kClassAccessList = 1;
// The element store's answer for a key it does not hold.
constexpr APIRET kNotInStore = 9123;

inline std::string RandomBytes(size_t n)
{
    std::string out(n, '\0');
    for (size_t at = 0; at < n;) {
        const ssize_t got = getrandom(out.data() + at, n - at, 0);
        if (got > 0)
            at += static_cast<size_t>(got);
    }
    return out;
}

// The values an item takes in the kit's index class: one of each character
// form a client sends (text, fixed text, date, time, time stamp), made for
// one item so that its row shows which store wrote it.
struct ClassValues {
    std::string title, code, date, time, stamp;

    static ClassValues For(size_t n)
    {
        char code[9], stamp[27];
        std::snprintf(code, sizeof code, "C%07zu", n % 10000000);
        std::snprintf(stamp, sizeof stamp, "2026-12-19-11.30.00.%06zu", n % 1000000);
        return {"Part of " + std::to_string(n) + " bytes", code, "2026-12-19", "11.30.00", stamp};
    }
    // As the set-attribute-values order takes them; the texts must outlive the list.
    std::vector<ATTRVALUELIST> List(const IndexClass &c) const
    {
        std::vector<ATTRVALUELIST> out;
        for (const auto &[attr, text] : Given()) {
            ATTRVALUELIST v{};
            v.usAttrID = c.attrs[attr];
            v.lAttrType = kClassAttributes[attr].type;
            v.sLength = -1; // the text's own length
            v.value.pszValue = text->c_str();
            out.push_back(v);
        }
        return out;
    }
    // The statement that counts the item's rows holding these values in the class's table.
    std::string CountRows(const IndexClass &c, const std::string &item) const
    {
        std::string sql = "SELECT COUNT(*) FROM " + c.Table() + " WHERE ITEMID = '" + item + "'";
        for (const auto &[attr, text] : Given())
            sql += " AND " + c.Column(attr) + " = '" + *text + "'";
        // The integer no client value names stays empty.
        return sql + " AND " + c.Column(kPages) + " IS NULL";
    }
    // Each value with the class attribute it is for.
    std::array<std::pair<size_t, const std::string *>, 5> Given() const
    {
        return {{{kTitle, &title}, {kCode, &code}, {kFiledOn, &date}, {kFiledAt, &time}, {kStamped, &stamp}}};
    }
};

// A library session of this process, logged on as the administrator.
class Client : public LibrarySession {
public:
    // Adds the orders that store bytes as part 1 of a new item, its id to
    // *id, and hands the part to the request daemon; with values, the item
    // takes them in the kit's class before its part is stored: what went
    // wrong, empty when nothing did. Nothing is sent.
    std::string AddStore(const std::string &bytes, const char *rep, std::string *id, const IndexClass *cls = nullptr,
                         const ClassValues *values = nullptr)
    {
        char newId[LIB_ITEMID_BUFFER] = {};
        char repType[9];
        std::snprintf(repType, sizeof repType, "%s", rep);
        LSTELEMHANDLE *part = nullptr;
        if (const uint16_t rc = LibStoreItemOnly(s, nullptr, kDocument, newId); rc != 0)
            return "store item " + std::to_string(rc);
        *id = newId;
        if (cls && values) {
            const std::vector<ATTRVALUELIST> list = values->List(*cls);
            if (const uint16_t rc =
                    LibSetAttrValues(s, kAddValues, newId, static_cast<uint16_t>(cls->view), kClassAccessList, nullptr,
                                     static_cast<uint16_t>(list.size()), list.data());
                rc != 0)
                return "set values " + std::to_string(rc);
        }
        if (!bytes.empty()) {
            APIRET rc = 0;
            if (!(part = Element(bytes, &rc)))
                return "allocate " + std::to_string(rc);
        }
        if (const uint16_t rc =
                LibStoreItemPart(s, kNewPart, newId, repType, 1, static_cast<ULONG>(bytes.size()), part, nullptr);
            rc != 0)
            return "store part " + std::to_string(rc);
        return {};
    }
    // Stores bytes as part 1 of a new item, committed, its id to *id; with
    // values, the item takes them in the kit's class before its part is
    // stored: what went wrong, empty when nothing did (the same in a client
    // process of its own, where no test runs).
    std::string StorePart(const std::string &bytes, const char *rep, std::string *id, const IndexClass *cls = nullptr,
                          const ClassValues *values = nullptr)
    {
        const bool classified = cls && values;
        if (std::string problem = AddStore(bytes, rep, id, cls, values); !problem.empty())
            return problem;
        if (const uint16_t rc = LibEndTransaction(s, LC_END_COMMIT); rc != 0)
            return "end transaction " + std::to_string(rc);
        if (const uint16_t rc = Send(); rc != 0)
            return "send " + std::to_string(rc);
        // Reply 0 is the connect the daemon put in front of the orders.
        std::string problem =
            classified
                ? Answered(0, {ReplyCode::kConnect, ReplyCode::kStoreItem, ReplyCode::kSetAttrValues, ReplyCode::kStore,
                               ReplyCode::kEndTrans})
                : Answered(0, {ReplyCode::kConnect, ReplyCode::kStoreItem, ReplyCode::kStore, ReplyCode::kEndTrans});
        if (const APIRET rc = Free(); rc != 0 && problem.empty())
            problem = "free response " + std::to_string(rc);
        return problem;
    }
    // Retrieves part 1 of the item to the daemon, committed, and takes it from
    // the store into *bytes: what went wrong, or empty.
    std::string RetrievePart(const std::string &id, const char *rep, std::string *bytes)
    {
        char repType[9];
        std::snprintf(repType, sizeof repType, "%s", rep);
        if (const uint16_t rc = LibRetrieveItemPart(s, kRetrieveToDaemon, id.c_str(), repType, 1, 0); rc != 0)
            return "retrieve " + std::to_string(rc);
        if (const uint16_t rc = LibEndTransaction(s, LC_END_COMMIT); rc != 0)
            return "end transaction " + std::to_string(rc);
        if (const uint16_t rc = Send(); rc != 0)
            return "send " + std::to_string(rc);
        std::string problem = Answered(1, {ReplyCode::kRetrieve, ReplyCode::kEndTrans});
        if (const APIRET rc = Free(); rc != 0 && problem.empty())
            problem = "free response " + std::to_string(rc);
        if (!problem.empty())
            return problem;
        if (const APIRET rc = TakePart(id, rep, 1, bytes); rc != 0)
            return "take " + std::to_string(rc);
        // The slot is free: the part is no longer found.
        LSTELEMHANDLE *again = nullptr;
        if (const APIRET rc = LibFindItemPart(s, id.c_str(), repType, 1, 0, 0, 0, &again); rc != kNotInStore)
            return "found again: " + std::to_string(rc);
        return {};
    }
};

// The workstation element store as a process of its own reads it (the
// library client keeps its copy of the store's code to itself): its slots,
// how many are taken now and the most taken at once since it was made.
struct StoreSlots {
    bool read = false;
    uint32_t slots = 0, taken = 0, peak = 0;
};
inline StoreSlots ReadStoreSlots()
{
    StoreSlots s;
    kqz::lcsttest::Child probe({"PROBE"});
    if (probe.Line() != "0")
        return s;
    std::istringstream in(probe.Ask("usage"));
    int rc = -1;
    in >> rc >> s.slots >> s.taken >> s.peak;
    s.read = rc == 0 && !in.fail();
    (void)probe.Ask("quit");
    return s;
}

} // namespace kqz::syskit::lcsys

#endif
