// Who may read and write which element; see rights.h.
#include "rights.h"

#include "kqzcnftk.h"
#include "kqzlm.h"

namespace kqz::lm::rights {

namespace {

constexpr std::string_view kHandlerGroup = LM_HANDLER_GROUP;
constexpr std::string_view kSearchPrefix = LM_PUBLIC_SEARCH_GROUP;
// A ticket user who happens to bear one of these names gets no owner's access through IsUser; only
// the ticket's rights can open such a list's user records.
constexpr std::string_view kReserved[] = {LM_DEFAULT_LIST, LM_SCHEDULE_LIST, LM_NAME_LIST};

bool Reserved(std::string_view list)
{
    for (std::string_view r : kReserved)
        if (list == r)
            return true;
    return false;
}

// The lengths are compared first, so both substr calls stay within the group name and a longer
// name cannot match on its beginning. For list ABC only the prefix followed by exactly ABC fits.
bool PublicSearch(std::string_view list, std::string_view group)
{
    return group.size() == kSearchPrefix.size() + list.size() &&
           group.substr(0, kSearchPrefix.size()) == kSearchPrefix && group.substr(kSearchPrefix.size()) == list;
}

// What a session holding this ticket may do, without the ticket (only what
// every session may) or with it, decided by the rule of the element's kind.
struct Rule {
    const Session &s;
    bool withTicket;

    bool Has(uint32_t right) const { return withTicket && (s.rights & right) != 0; }
    bool OfLibrary(std::string_view library) const { return withTicket && s.library == library; }
    bool IsUser(std::string_view list) const { return withTicket && !Reserved(list) && s.user == list; }
    // An empty creator means unknown and must match nobody.
    bool Made(std::string_view creator) const { return withTicket && !creator.empty() && creator == CreatorOf(s); }

    bool Read(std::string_view list, std::string_view group) const
    {
        switch (Classify(list, group)) {
        case Kind::kHandlers:
        case Kind::kSchedules:
        case Kind::kPublicSearch:
        case Kind::kServerNames: return true;
        case Kind::kUserRecords: return IsUser(list) || Has(CNF_RIGHT_USERS);
        }
        return false;
    }
    bool Write(std::string_view list, std::string_view group, const Target *t) const
    {
        switch (Classify(list, group)) {
        case Kind::kHandlers: return Has(CNF_RIGHT_CLASSES);
        case Kind::kSchedules: return Has(CNF_RIGHT_UTILITIES);
        case Kind::kPublicSearch:
            if (!OfLibrary(list))
                return false;
            // Without a target the names alone pass here, so a caller must ask again with the
            // element's creator before changing an existing one.
            return !t || !t->exists || Made(t->creator) || Has(CNF_RIGHT_USERS);
        case Kind::kServerNames: return true;
        case Kind::kUserRecords: return IsUser(list) || Has(CNF_RIGHT_USERS);
        }
        return false;
    }
};

// Every session may what its kind lets everyone; beyond that, an accepted
// ticket decides, and one that has expired asks for a fresh one.
template <typename Ask>
Verdict Decide(const Session &s, uint64_t now, Ask ask)
{
    // The rule is asked without the ticket first, so an expired ticket never takes away what every
    // session may do.
    if (s.local || ask(Rule{s, false}))
        return Verdict::kAllowed;
    // Refusal comes before the expiry test: kExpired is returned only where a fresh ticket with
    // the same fields would help.
    if (!s.ticket || !ask(Rule{s, true}))
        return Verdict::kRefused;
    // The expiry second itself is too late: with expires 1000, a now of 999 is allowed and 1000 is
    // expired.
    return now < s.expires ? Verdict::kAllowed : Verdict::kExpired;
}

} // namespace

// The order of the tests decides overlaps: the handler group inside LM_SCHEDULE_LIST is kHandlers,
// so writing it takes CNF_RIGHT_CLASSES, not CNF_RIGHT_UTILITIES.
Kind Classify(std::string_view list, std::string_view group)
{
    if (group == kHandlerGroup)
        return Kind::kHandlers;
    if (list == LM_SCHEDULE_LIST)
        return Kind::kSchedules;
    if (PublicSearch(list, group))
        return Kind::kPublicSearch;
    if (list == LM_NAME_LIST)
        return Kind::kServerNames;
    return Kind::kUserRecords;
}

Verdict MayRead(const Session &s, std::string_view list, std::string_view group, uint64_t now)
{
    return Decide(s, now, [&](const Rule &r) { return r.Read(list, group); });
}

Verdict MayWrite(const Session &s, std::string_view list, std::string_view group, const Target *target, uint64_t now)
{
    return Decide(s, now, [&](const Rule &r) { return r.Write(list, group, target); });
}

Verdict MayListNames(const Session &s, uint64_t now)
{
    return Decide(s, now, [&](const Rule &r) { return r.Has(CNF_RIGHT_USERS); });
}

std::string CreatorOf(const Session &s)
{
    if (!s.ticket)
        return {};
    std::string out = s.library;
    // The fixed width keeps library and user apart: AB with user CD and ABC with user D would
    // otherwise both give ABCD.
    out.resize(CNF_TK_LIBRARY_SIZE - 1, ' ');
    return out + s.user;
}

} // namespace kqz::lm::rights
