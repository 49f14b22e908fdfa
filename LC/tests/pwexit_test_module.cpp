// Password exits that stand in for an installation's own: built twice, one
// that enciphers itself (each letter moved on by one, blanks after the end
// as 'Z') and one that refuses every password.
#include "kqzlcpw.h"

extern "C" KQZAPI APIRET LibEncryptPassword(const char *pszPassword, uint8_t *pbOutput)
{
#ifdef KQZ_PWEXIT_REFUSE
    (void)pszPassword;
    (void)pbOutput;
    return 5;
#else
    bool fEnd = false;
    for (int i = 0; i < LCPW_CLEAR_MAX; ++i) {
        fEnd = fEnd || pszPassword[i] == '\0';
        pbOutput[i] = fEnd ? 'Z' : static_cast<uint8_t>(pszPassword[i] + 1);
    }
    return 0;
#endif
}
