/*
 * The client base: single attribute values of an open item, read and
 * written through the simple library interface in the user's national forms
 * (dates, times and decimal numbers converted to and from the library's).
 *
 * A type of 0 is looked up in the attribute's definition. Results are 0, the
 * failed library call's code (with an error log entry), 7339 for a type that
 * is not converted, 3052 for a value that does not fit the buffer or a
 * display text that does not parse as its type (nothing is written then), and
 * 1 when a work copy cannot be had.
 */
#ifndef KQZAUATTR_H
#define KQZAUATTR_H

#include <stdint.h>

#include "kqzapi.h"
#include "kqzfmitem.h"

KQZ_BEGIN_C

KQZAPI uint16_t ReadAttr(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, uint16_t usType, char *pszBuffer,
                         uint16_t usSize, const void *pReserved);
KQZAPI uint16_t WriteAttr(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, uint16_t usType, const char *pszText,
                          const void *pReserved);
KQZAPI uint16_t ReadAttrShort(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, int16_t *psValue);
KQZAPI uint16_t ReadAttrLong(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, int32_t *plValue);
KQZAPI uint16_t ReadAttrString(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, char *pszBuffer, uint16_t usSize);
KQZAPI uint16_t WriteAttrShort(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, const uint16_t *pusValue);
KQZAPI uint16_t WriteAttrLong(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, const int32_t *plValue);
KQZAPI uint16_t WriteAttrString(SIMSESSION *hSession, ITEM *hItem, uint16_t usAttrId, const char *pszText);

KQZ_END_C

#endif
