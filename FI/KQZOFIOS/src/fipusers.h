// What the user, group and access calls share among themselves.
#ifndef KQZ_FIPUSERS_H
#define KQZ_FIPUSERS_H

#include "kqzfmsess.h"
#include "kqzfmusers.h"

#include <cstddef>
#include <cstdint>

struct ATTRVALUELIST;

namespace kqz::fip {

// A call's end: its code stored in ulRC.
inline USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// A call's start: no result yet.
inline void Clear(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

// An entry's frame around its call: the results cleared, the call run on
// the argument block, its code stored.
template <typename Data, typename Call>
USHORT Entry(void *pArgBlock, Call call)
{
    auto &d = *static_cast<Data *>(pArgBlock);
    Clear(d.pRC);
    return Done(d.pRC, call(d));
}

inline bool Empty(const char *psz)
{
    return !psz || psz[0] == '\0';
}

// A name or text of the caller's, copied at most its field's bytes and
// terminated; wiped when it goes (it may be a password).
struct Name {
    char sz[FM_COLLNAME_SIZE + 1] = {};
    void Take(const char *psz, size_t cbField);
    ~Name();
};

// Checks a name's characters and length (usBadChar, usBadLength) and
// upper-cases it; an upper-casing failure answers usUpperFailed, with a
// problem report of pszSource unless that is null.
USHORT CheckName(Name &n, ULONG ulMax, USHORT usBadChar, USHORT usBadLength, USHORT usUpperFailed,
                 const char *pszSource);

// Changes the session user's own password by a connect of the session that
// carries the old and the new password; the library-client session goes on
// with the new one. 0, or 6288 with the extended error (the library
// server's refusal, such as 7051 for an old password that no longer holds).
USHORT ChangeOwnPassword(QX3SESSION *s, RCSTRUCT *pRC, const char *pszNewPassword);

// A list call: one statistics query (usQueryOne with its one parameter,
// usQueryAll without), its rows filled one record each into an array of
// the caller's.
struct ListCall {
    ULONG ulFunction;
    uint16_t usQueryAll, usQueryOne; // usQueryAll 0: the parameter is required
    size_t cbEntry;
    // Fills one record from a row of cbRow bytes; a row too short fills nothing.
    USHORT (*pfnFill)(const uint8_t *pRow, size_t cbRow, char *pEntry);
    USHORT rcNotFound; // 0: an empty list is success without an array
    bool fEarlyCount;  // the count stands in ulParam2 once the rows are counted
};

// Runs the list: on success usParam 1, ulParam1 the array (null when no row
// came), ulParam2 its count. 0, rcNotFound, 5001, or the request's code.
USHORT RunList(QX3SESSION *s, RCSTRUCT *pRC, const ListCall &call, const ATTRVALUELIST *pValue);

// A fixed-character query parameter of the text's length.
ATTRVALUELIST CharParameter(const char *psz);

} // namespace kqz::fip

#endif
