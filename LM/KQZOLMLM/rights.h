// Who may read and write which element of the configuration server.
//
// A session of this machine belongs to the installation's owner and may do
// everything. A session from another machine acts for the user of the
// ticket it presented, with the ticket's rights, or for nobody. Each element
// is sorted by its group first and then its list, and the first kind that
// fits decides:
//
//   content-class handlers  group CONTENTCLASSHANDLER, any list: everyone
//                           reads, a ticket with right 0x2 writes
//   utility schedules       list SUDBLIST: everyone reads, a ticket with
//                           right 0x4 writes
//   public saved searches   group CNF_PUB_SRCH_DATA_FOR_ + S in list S:
//                           everyone reads; a ticket of library S makes a
//                           new one; an existing one is changed by the
//                           ticket user who made it, or a ticket of library
//                           S with right 0x1
//   server names            list NAMELIST: everyone reads and writes
//   a user's records        any other list U: a ticket of user U, or one
//                           with right 0x1; DFLTLIST, SUDBLIST and
//                           NAMELIST are never a user's list
//
// These functions read names and the ticket's fields only; the server asks
// them before it touches the store.
#ifndef KQZLM_RIGHTS_H
#define KQZLM_RIGHTS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::lm::rights {

enum class Kind { kHandlers, kSchedules, kPublicSearch, kServerNames, kUserRecords };

// The kind of an element of the list and group (an empty group: the list's
// own kind, as for a list that holds nothing).
Kind Classify(std::string_view list, std::string_view group);

// Whom a session acts for.
struct Session {
    bool local = false;  // a session of this machine: the installation's owner
    bool ticket = false; // a ticket was accepted on the session
    std::string library; // the ticket's library server and user, upper case
    std::string user;
    uint32_t rights = 0;  // CNF_RIGHT_*
    uint64_t expires = 0; // seconds of UTC
};

enum class Verdict {
    kAllowed,
    kRefused, // 9140
    kExpired, // the session's ticket would allow it, but has expired: 9141
};

// An element that a write would change, for the public-search rule: whether
// it exists and who made it (CreatorOf of that session; empty: unknown).
struct Target {
    bool exists = false;
    std::string_view creator;
};

Verdict MayRead(const Session &s, std::string_view list, std::string_view group, uint64_t now);
// target null: the names alone, as far as they decide (a public search then
// needs at least a ticket of its library).
Verdict MayWrite(const Session &s, std::string_view list, std::string_view group, const Target *target, uint64_t now);
// The names of all lists.
Verdict MayListNames(const Session &s, uint64_t now);

// What the store keeps as the creator of an element the session writes:
// the ticket's library, blank-padded to its eight characters, and user;
// empty for a session without a ticket.
std::string CreatorOf(const Session &s);

} // namespace kqz::lm::rights

#endif
