// The simple-library entry of the indexes of an index class.
#include "fientblk.h"
#include "kqzfmdefs.h"

using kqz::api::RunBlockEntry;

KQZ_BEGIN_C

KQZAPI LONG ZarUdiGetClassIndexes(SIMSESSION *hSession, USHORT usIndexClass, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<GETCLASSINDEXESDATA>("GetClassIndexes", FM_FN_GETCLASSINDEXES, hSession, pAsyncCtl, pRC,
                                              [&](GETCLASSINDEXESDATA &b) { b.usIndexClass = usIndexClass; });
}

KQZ_END_C
