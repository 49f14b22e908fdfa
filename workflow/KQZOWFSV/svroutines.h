/*
 * The service routines of KQZOWFSV, one family per file; each is listed in
 * the table of services (svframe.cpp).
 */
#ifndef KQZOWFSV_SVROUTINES_H
#define KQZOWFSV_SVROUTINES_H

#include "kqzfmtoc.h"
#include "kqzowfbk.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kqz::wfsv {
// A reply block too large for a request block: allocated here, given to the caller.
APIRET GiveReplyBlock(size_t size, PID caller, void **ppb, ULONG *pulId);
APIRET HandOverReplyBlock(void *pb, PID caller);
// A reply block not handed over after all: freed.
void DropReplyBlock(ULONG id);
class Frame;
// A content class's id by its exact name: 0, 921 none of that name, 916 the
// table cannot be made or read, or the library's code.
ULONG GetContentClass(Frame &f, const char *name, USHORT *classId);
// A document part loaded into a working set of the image services as its own
// class holds it, and stored from there in another content class, which
// converts the pages: 0 with the bytes in *out, or the library's or the
// image services' code.
ULONG ConvertPart(Frame &f, const AFFTOCENTRYSTRUCT &part, USHORT contentClass, std::vector<uint8_t> *out);
// The storage record of an index class (by name, or by id when the name is
// null or empty): 183 bytes, the class's collection name at byte 8. 0, 905
// no such class, or the library's code.
ULONG GetSMSInfo(Frame &f, const char *className, USHORT classId, uint8_t *sms);
// The holder a library's check-out block (a result block of the record)
// names, trailing blanks cut: empty when there is no block.
std::string CheckOutHolder(const RCSTRUCT &rc);
} // namespace kqz::wfsv

KQZ_BEGIN_C
// The broker's end: its display views and library object windows are asked
// to close, and the views' threads (which store their changes) waited for,
// at most ulWaitMs (0: without limit); the number still running.
KQZAPI ULONG Service_CloseWindows(ULONG ulWaitMs);
KQZAPI ULONG GETQMUSERIDSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG FREESHAREDMEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG ADDFOLDERITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG REMOVEFOLDERITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG CREATEFOLDERSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG CREATEFOLDERADDITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
// Items, their files and their index.
KQZAPI ULONG DELETEITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG CHECKINITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG CHECKOUTITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG EXPORTDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG IMPORTDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG ADMINITEMNOTELOGSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG CHANGEITEMINDEXSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
// The broker's windows.
KQZAPI ULONG DISPLAYDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG DISPLAYQMITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG SCANDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG COPYDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
// Lists and searches.
KQZAPI ULONG LISTWORKBASKETSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTCCINFOSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTINDEXCLASSATTRSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTINDEXCLASSINFOSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTFOLDERTOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTITEMINFOSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTFOLDERITEMATTRSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTITEMCCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTFOLDERXREFITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG LISTWBITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG SEARCHITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZAPI ULONG SEARCHADVSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity);
KQZ_END_C

#endif
