/*
 * The session block. Private to the session layer and its tests; the rest of
 * the library client reaches a session through lcint.h.
 */
#ifndef KQZ_LCSESS_H
#define KQZ_LCSESS_H

#include "kqz/dos_sem.h"
#include "kqzllrs.h"
#include "lcint.h"

#include <cstddef>
#include <cstdint>

namespace kqz::lc {

inline constexpr uint8_t kGuardByte = 0xDC;
inline constexpr size_t kLenName = 27;     // library, patron, list server, client
inline constexpr size_t kLenShortName = 9; // application, requestor, client password
inline constexpr size_t kLenPassword = 9;  // 8 enciphered bytes and a NUL
inline constexpr size_t kLenLetters = 17;  // 16 random letters and a NUL
inline constexpr size_t kLenWorkstation = 18;
inline constexpr size_t kLenSessionName = 8; // "LC" and six of the letters

// One order of the open request: the chain link, then the packed order where
// the order list's packing functions expect it.
struct OrderBuffer {
    OrderBuffer *pNext;
    uint8_t abOrder[LS_MAX_CLIENT_ORDER];
};
static_assert(offsetof(OrderBuffer, abOrder) == LS_ORDER_ELEMENT_OFFSET, "packing functions find the order here");
static_assert(sizeof(OrderBuffer) == LS_ORDER_ELEMENT_SIZE, "an order buffer has the packing functions' size");

} // namespace kqz::lc

struct LibSessionBlock {
    uint8_t abGuard1[8];
    HMTX hMutex; // shared by a primary and its duplicates
    uint32_t fPrimary;
    uint32_t fOwnDaemonConnection; // a duplicate with a daemon connection of its own
    uint16_t usNumDuplicates;
    uint8_t abGuard2[4];
    LibSessionBlock *pDuplicateChain; // primary: its first duplicate
    LibSessionBlock *pNextDuplicate;  // duplicate: the next one of its primary
    LibSessionBlock *pParentSession;  // duplicate: its primary
    uint8_t abGuard3[4];
    kqz::lc::OrderBuffer *pOrderChain;
    kqz::lc::OrderBuffer *pLastOrder;
    uint8_t abGuard4[4];
    char szPatron[kqz::lc::kLenName];
    uint8_t abEncryptedPassword[kqz::lc::kLenPassword];
    uint32_t fChangePassword;
    uint8_t abNewEncryptedPassword[kqz::lc::kLenPassword];
    uint32_t fSecondPatron;
    char szSecondPatron[kqz::lc::kLenName];
    uint8_t abSecondEncryptedPassword[kqz::lc::kLenPassword];
    char szRandomLetters[kqz::lc::kLenLetters];
    ULONG ulRequestNumber; // primary: the number of the next request
    uint32_t fConnected;
    uint16_t fEverConnected;
    uint8_t bRequestPriority;
    DMNCONNECTION *hDaemon;
    uint32_t fDaemonEnded; // a hand-over found hDaemon's daemon ended: the next one connects anew
    uint16_t usNumOrders;
    LSTSESSION *hElementStore;
    LSTLIST *hList;
    LSTLIST *hCatalog;
    uint16_t fNoRequestorName;
    char szListServerName[kqz::lc::kLenName];
    char szRequestorName[kqz::lc::kLenShortName];
    char szClientName[kqz::lc::kLenName];
    char szClientPassword[kqz::lc::kLenShortName];
    char szDatabase[kqz::lc::kLenName];
    char szApplicationName[kqz::lc::kLenShortName];
    char szWorkstationID[kqz::lc::kLenWorkstation];
    uint8_t abGuard5[4];
    ULONG ulRequestMode;
    HEV hevClientName; // primary: marks the client name as in use on this workstation
    uint32_t fOpenedTrace;
};

namespace kqz::lc {
// Frees the orders of the open request, clearing their bytes first.
void DropOrders(LIBSESSION &s);
// After a hand-over found the daemon of the session's connection ended: the
// connection joined to a daemon anew (started when none runs). Called with
// the session's mutex held; 0 when there was nothing to renew.
uint16_t RenewDaemon(LIBSESSION &s);
} // namespace kqz::lc

#endif
