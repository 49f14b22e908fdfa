/* What the test replacement of the access-control exits is told to answer
 * and what it remembers of its last call of each entry (LuxTestState). */
#ifndef KQZ_LUXTEST_H
#define KQZ_LUXTEST_H

#include "kqz/dos_base.h"

#include <stdint.h>

typedef struct LUX_TEST_CALL {
    int32_t lCalls;
    char szPatron[27];
    uint8_t abPrivileges[50];
    int16_t sPatronValue;
    uint16_t usOrder;
    char chAction;
    int32_t fGranted;
    int32_t lServerCode;
    char szWorkstation[18];
    /* The second exit's own. */
    int16_t sKind;
    char achItemId[16];
    int16_t sClass;
    char achItemName[26], achClassName[26];
    int16_t asValues[5];
    uint8_t abItemPrivileges[50], abClassPrivileges[50];
} LUX_TEST_CALL;

typedef struct LUX_TEST_STATE {
    char chAnswerOne, chAnswerTwo; /* 0: the answer is not written */
    APIRET ulResultOne, ulResultTwo;
    int32_t fScribble;
    LUX_TEST_CALL one, two;
} LUX_TEST_STATE;

#define LUX_TEST_STATE_ENTRY "LuxTestState"
typedef LUX_TEST_STATE *LUXTESTSTATE(void);

#endif
