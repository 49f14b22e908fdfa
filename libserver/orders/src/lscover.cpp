// Whether a session may change a patron at all: an administrator who could
// reset the password of a patron holding privileges he lacks could take
// those privileges over, so a change is refused unless the caller's set
// covers every privilege of the patron's set.
#include "kqzldb.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <cstring>
#include <string>

namespace {

constexpr const char *kSource = "KQZPLLPT";

void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {})
{
    kqz::ls::ReportFrom(kSource, msg, 2, secondary, s, line, a, b, c);
}

// A failure reported and returned in one.
template <typename... Inserts>
APIRET Fail(APIRET code, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const Inserts &...inserts)
{
    Report(code, secondary, s, line, std::string(inserts)...);
    return code;
}

} // namespace

extern "C" {

KQZAPI APIRET LLsCheckPatronCover(LS_SESSION_DATA *pSession, const char *pszPatron, int32_t *plSql)
{
    int32_t ignored = 0;
    int32_t &sql = plSql ? *plSql : ignored;
    sql = 0;
    if (!pSession || !pszPatron)
        return ERROR_INVALID_PARAMETER;
    LS_SESSION_DATA *s = pSession;
    const std::string me = kqz::ls::TextField(s->patron.szUserName, sizeof s->patron.szUserName);
    if (me.empty())
        return LS_RC_NO_SESSION_PATRON;
    const std::string patron = kqz::ls::TextField(pszPatron, 26);
    int16_t code = 0;
    sql = LdbSelectPatronPrivs(s, patron.c_str(), &code);
    if (sql == kqz::sql::kNotFound) {
        return Fail(LS_RC_PATRON_UNKNOWN, 0, s, __LINE__, patron);
    }
    if (sql != 0) {
        return Fail(LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, "Define Patron", "PATRONS", "Select");
    }
    uint8_t theirs[50] = {};
    sql = LdbSelectPrivileges(s, code, theirs);
    // A set that cannot be read cannot be shown to be covered.
    if (sql != 0) {
        return Fail(LS_RC_DATABASE, static_cast<ULONG>(sql), s, __LINE__, "Define Patron", "PRIVILEGES", "Select");
    }
    for (std::size_t i = 0; i < sizeof theirs; ++i)
        if ((theirs[i] & static_cast<uint8_t>(~s->patron.abPrivileges[i])) != 0) {
            return Fail(LS_RC_NOT_COVERED, 0, s, __LINE__, std::to_string(code), me, patron);
        }
    return 0;
}

} // extern "C"
