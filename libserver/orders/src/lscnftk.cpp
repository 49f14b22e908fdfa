// The configuration-ticket order (2289): the library server's word on who
// the session's patron is, for the configuration server. The ticket names
// the patron's user id, the client's workstation as the isolator told it
// for this session, the rights the patron's privilege set gives, this
// server's short name and the ticket's life, and is sealed with the root's
// configuration key (kqzcnftk.h). The ticket is written into the reply and
// nowhere else: no report, trace or event row carries it.
#include "lsint.h"

#include "kqz/ascii.h"
#include "kqzcnftk.h"
#include "kqzlm.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr const char *kSource = "KQZPLLCT";
constexpr uint32_t kReplyLength = LS_GENERIC_REPLY_LENGTH + CNF_TICKET_SIZE;

// The life of a ticket, from the server's environment.
uint64_t Life()
{
    const char *v = std::getenv(CNF_TICKET_LIFE_SETTING);
    if (!v || !*v)
        return CNF_TICKET_LIFE_DEFAULT;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (*end != '\0' || n < CNF_TICKET_LIFE_MIN || n > CNF_TICKET_LIFE_MAX)
        return CNF_TICKET_LIFE_DEFAULT;
    return n;
}

// A text that fits a ticket's field of that width with its terminator.
bool Fits(const std::string &text, size_t width)
{
    return !text.empty() && text.size() < width;
}

} // namespace

namespace kqz::ls {

APIRET ConfigTicketHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd)
{
    auto *r = static_cast<uint8_t *>(reply);
    (void)StartReply(order, r, kReplyLength, Wire(ReplyCode::kConfigTicket), ppEnd);
    std::memset(r + LS_GENERIC_REPLY_LENGTH, 0, CNF_TICKET_SIZE);
    const std::string user = kqz::AsciiUpper(TextField(s->patron.szUserName, sizeof s->patron.szUserName));
    // Everyone knows the public patron's password: its logon vouches for nobody.
    if (user == LS_PUBLIC_PATRON || !Fits(user, CNF_TK_USER_SIZE)) {
        ReportFrom(kSource, LS_RC_CNF_NO_TICKET, 2, 0, s, __LINE__, user);
        return LS_RC_CNF_NO_TICKET;
    }
    const std::string library = TextField(s->szServerName, sizeof s->szServerName);
    const std::string ws = TextField(s->szIsoWorkstation, sizeof s->szIsoWorkstation);
    if (!Fits(library, CNF_TK_LIBRARY_SIZE) || !Fits(ws, CNF_TK_WORKSTATION_SIZE)) {
        ReportFrom(kSource, LS_RC_CNF_NO_KEY, 2, 0, s, __LINE__, library, ws.empty() ? "no workstation" : ws);
        return LS_RC_CNF_NO_KEY;
    }
    kqz::cnf::Key key{};
    if (const kqz::KeyFileRc rc = kqz::cnf::ReadKey(key); rc != kqz::KeyFileRc::kOk) {
        ReportFrom(kSource, LS_RC_CNF_NO_KEY, 2, 0, s, __LINE__, kqz::cnf::KeyPath(), kqz::KeyFileProblem(rc));
        return LS_RC_CNF_NO_KEY;
    }
    CNFTICKETFIELDS f{};
    std::memcpy(f.szLibrary, library.data(), library.size());
    std::memcpy(f.szUserId, user.data(), user.size());
    std::memcpy(f.szWorkstation, ws.data(), ws.size());
    const uint8_t *set = s->patron.abPrivileges;
    f.flRights = (HasPrivilege(set, CNF_PRIV_USERS) ? CNF_RIGHT_USERS : 0u) |
                 (HasPrivilege(set, CNF_PRIV_CLASSES) ? CNF_RIGHT_CLASSES : 0u) |
                 (HasPrivilege(set, CNF_PRIV_UTILITIES) ? CNF_RIGHT_UTILITIES : 0u);
    f.ullIssued = static_cast<uint64_t>(std::time(nullptr));
    f.ullExpires = f.ullIssued + Life();
    CNFTICKET t{};
    const APIRET sealed = CnfSealTicket(&f, key.data(), &t);
    key.fill(0);
    if (sealed != NO_ERROR) {
        ReportFrom(kSource, LS_RC_CNF_NO_KEY, 2, 0, s, __LINE__, kqz::cnf::KeyPath(), "no random bytes");
        return LS_RC_CNF_NO_KEY;
    }
    std::memcpy(r + LS_GENERIC_REPLY_LENGTH, t.abTicket, sizeof t.abTicket);
    std::memset(&t, 0, sizeof t);
    std::memset(&f, 0, sizeof f);
    return 0;
}

} // namespace kqz::ls
