/*
 * The catalogue lookups' operations, which the dispatcher runs by name, and
 * the helpers that other operations share: the cache lookups, the packed
 * privilege strings, the attribute user flags and small text helpers.
 *
 * Not part of the public header: programs reach the lookups through their
 * entries (kqzfmlookup.h).
 */
#ifndef KQZFMLOOKUPOPS_H
#define KQZFMLOOKUPOPS_H

#include "kqzfmcache.h"
#include "kqzfmlookup.h"

KQZ_BEGIN_C

/* The operations: the address of the argument block; the call's code. */
KQZAPI USHORT ListClasses(void *pArgBlock);
KQZAPI USHORT ListClassViews(void *pArgBlock);
KQZAPI USHORT ListAttrs(void *pArgBlock);
KQZAPI USHORT GetClassInfo(void *pArgBlock);
KQZAPI USHORT GetAttrInfo(void *pArgBlock);
KQZAPI USHORT QueryClassPriv(void *pArgBlock);
KQZAPI USHORT GetIndexClassView(void *pArgBlock);
KQZAPI USHORT SetIndexClassView(void *pArgBlock);
KQZAPI USHORT ListClassNames(void *pArgBlock);
KQZAPI USHORT ListViewNames(void *pArgBlock);
KQZAPI USHORT ListAttrNames(void *pArgBlock);

/* Whether the session's lookups may answer from its caches: a class cache,
 * and not a light session. The work-basket and work-flow caches: not a
 * light session. */
KQZAPI BOOL32 IsClassCacheValid(const struct QX3SESSION *pSession);
KQZAPI BOOL32 IsWBCacheValid(const struct QX3SESSION *pSession);
KQZAPI BOOL32 IsWFCacheValid(const struct QX3SESSION *pSession);

/* The cached class of an id, the cached view of an id with its class
 * (*ppClass may be null), the session attribute of an id: the first match in
 * cache order, or null. */
KQZAPI struct SESSIONCLASSINFO *FindClassInCache(const struct QX3SESSION *pSession, USHORT usClassId);
KQZAPI struct SESSIONVIEWINFO *FindViewInCache(const struct QX3SESSION *pSession, USHORT usViewId,
                                               struct SESSIONCLASSINFO **ppClass);
KQZAPI struct ATTRDATA *FindAttrInCache(const struct QX3SESSION *pSession, USHORT usAttributeId);

/* 50 packed bytes into 400 characters '0'/'1' and a NUL (401 bytes), the most
 * significant bit of the first byte first. */
KQZAPI void ExpandPrivString(const UCHAR *pbPacked, char *pszExpanded);

/* Blanks at the end of a text become NULs. */
KQZAPI void TrimTrailingBlanks(char *psz);
/* In a fixed field of cb bytes, every blank after the first non-blank
 * character becomes a NUL. */
KQZAPI void CutAtBlanks(char *pField, ULONG cb);
/* cb - 1 random capital letters and a NUL from the kernel's random source
 * (an empty text for 1); pszBuffer, or null for a null buffer or a cb of 0. */
KQZAPI char *MakeRandomName(char *pszBuffer, ULONG cb);

/* The type flag and bidirectional options that an attribute's user-flag word
 * packs, for its data type, into *pInfo (the other fields untouched). */
KQZAPI void DecodeAttrUserFlags(ULONG ulUserFlags, USHORT usDataType, ATTRINFOSTRUCT *pInfo);
/* The data type of a database column type (0 for one that is none), and the
 * column type of a data type (0 for none). */
KQZAPI USHORT DataTypeOfSqlType(LONG lSqlType);
KQZAPI LONG SqlTypeOfDataType(USHORT usDataType);

KQZ_END_C

#endif
