// A replacement of the access-control exits for tests: it answers what the
// test sets, remembers what it was told, and on request writes over what it
// was handed. Built without the second entry (LUX_TEST_ONE_ONLY) it stands
// for a module that lacks one.
#include "kqzllux.h"
#include "luxtest.h"

#include <cstring>

namespace {

// Initially both entries write '0' and return 0, the same outcome as the default exits. Nothing
// locks this block, so a test must not change it while a call is running.
LUX_TEST_STATE g_state = {'0', '0', 0, 0, 0, {}, {}};

void Note(LUX_TEST_CALL &c, const char *patron, const uint8_t *privs, int16_t value, uint16_t order, char action,
          int32_t granted, int32_t code, const char *ws)
{
    // The count accumulates until the test clears it, while the other fields hold only the latest
    // call.
    c.lCalls++;
    // strncpy fills at most 26 of the 27 bytes and adds no terminator to a longer name; the zeroed
    // last byte ends the string.
    std::memset(c.szPatron, 0, sizeof c.szPatron);
    std::strncpy(c.szPatron, patron, sizeof c.szPatron - 1);
    std::memcpy(c.abPrivileges, privs, sizeof c.abPrivileges);
    c.sPatronValue = value;
    c.usOrder = order;
    c.chAction = action;
    c.fGranted = granted;
    c.lServerCode = code;
    std::memset(c.szWorkstation, 0, sizeof c.szWorkstation);
    std::strncpy(c.szWorkstation, ws, sizeof c.szWorkstation - 1);
}

// Writes over the caller's copies, as a careless exit might.
void Scribble(const char *patron, const uint8_t *privs, const char *ws)
{
    // The lengths are fixed and const is cast away, so the caller's buffers must be writable for
    // 8, 50 and 4 bytes. A short string loses its terminator: "W1" has its zero at index 2
    // overwritten.
    if (!g_state.fScribble)
        return;
    std::memset(const_cast<char *>(patron), 'Z', 8);
    std::memset(const_cast<uint8_t *>(privs), 0xFF, 50);
    std::memset(const_cast<char *>(ws), 'Z', 4);
}

} // namespace

extern "C" {

// Returns the live block, not a copy, so a setting changed through it applies from the next call.
KQZAPI LUX_TEST_STATE *LuxTestState(void)
{
    return &g_state;
}

APIRET LibACUserExitOne(const char *pszPatron, const uint8_t *pbPrivileges, int16_t sPatronValue, uint16_t usOrder,
                        char chAction, int32_t fGranted, int32_t lServerCode, const char *pszWorkstation,
                        char *pchAnswer)
{
    Note(g_state.one, pszPatron, pbPrivileges, sPatronValue, usOrder, chAction, fGranted, lServerCode, pszWorkstation);
    // Must follow Note, or the record would hold the overwritten bytes instead of what the caller
    // passed.
    Scribble(pszPatron, pbPrivileges, pszWorkstation);
    // With 0 set, the caller's byte stays as it was. The return code is independent, so an error
    // can be combined with a written answer.
    if (g_state.chAnswerOne)
        *pchAnswer = g_state.chAnswerOne;
    return g_state.ulResultOne;
}

#ifndef LUX_TEST_ONE_ONLY
APIRET LibACUserExitTwo(const char *pszPatron, const uint8_t *pbPrivileges, int16_t sPatronValue, uint16_t usOrder,
                        char chAction, int32_t fGranted, int32_t lServerCode, int16_t sKind, const char *pchItemId,
                        int16_t sClass, const char *pchItemName, const char *pchClassName, int16_t sItemSecurity,
                        int16_t sItemUserFlags, int16_t sItemFlags, int16_t sClassValue, int16_t sClassFlags,
                        const uint8_t *pbItemPrivileges, const uint8_t *pbClassPrivileges, const char *pszWorkstation,
                        char *pchAnswer)
{
    LUX_TEST_CALL &c = g_state.two;
    Note(c, pszPatron, pbPrivileges, sPatronValue, usOrder, chAction, fGranted, lServerCode, pszWorkstation);
    c.sKind = sKind;
    // The id and both names are copied at fixed width without a terminator, so the sources must
    // supply 16 and 26 bytes, and tests must compare by length.
    std::memcpy(c.achItemId, pchItemId, sizeof c.achItemId);
    c.sClass = sClass;
    std::memcpy(c.achItemName, pchItemName, sizeof c.achItemName);
    std::memcpy(c.achClassName, pchClassName, sizeof c.achClassName);
    c.asValues[0] = sItemSecurity;
    c.asValues[1] = sItemUserFlags;
    c.asValues[2] = sItemFlags;
    c.asValues[3] = sClassValue;
    c.asValues[4] = sClassFlags;
    std::memcpy(c.abItemPrivileges, pbItemPrivileges, sizeof c.abItemPrivileges);
    std::memcpy(c.abClassPrivileges, pbClassPrivileges, sizeof c.abClassPrivileges);
    Scribble(pszPatron, pbPrivileges, pszWorkstation);
    if (g_state.chAnswerTwo)
        *pchAnswer = g_state.chAnswerTwo;
    return g_state.ulResultTwo;
}
#endif

} // extern "C"
