// What the operations that add, copy, delete, stage, query and change parts
// at the library share: one library request of a call with the reply record
// it leaves, the representation type a part is looked up by, the store
// options of a new part, and the check of who holds an item.
//
// A request is sent and waited for through the core's submit functions; a
// failing reply leaves its record here for the caller to look at the
// library's own code (a part already stored, a retrieve accepted, a part
// without content) before it takes the translated one.
#ifndef KQZ_FO2REQ_H
#define KQZ_FO2REQ_H

#include "fo2int.h"
#include "kqzfmobj.h"
#include "kqzfmreply.h"
#include "kqzfmrequest.h"
#include "kqzfmutil.h"

#include "kqzlc.h"
#include "kqzlcord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::fo {

// Library reply codes beyond the shared ones.
inline constexpr LONG kLibPartMissing = 7671; // a discard found no such part

// Retrieve options and store modes beyond the shared ones.
inline constexpr uint16_t kRetrieveCache = 3;
inline constexpr uint16_t kStoreCopy = 2;

// The object kind of a part's discard.
inline constexpr uint16_t kDiscardPart = 3;

// The value kept with an element of stored content, and with the part cache.
inline constexpr LONG kElementValue = -2;
inline constexpr LONG kElementValueCached = 1;

// Reply numbers: the reply to a request's first order.
inline constexpr SHORT kFirstReply = 1;

// The representation type of a part as the library client takes it: the
// OBJ's, or the null type when it has none; always terminated.
struct RepType {
    explicit RepType(const OBJ &obj);
    explicit RepType(std::string_view name);
    char sz[FM_OBJ_REPTYPE_SIZE];
};

// The item id of a part, always terminated.
struct ItemId {
    explicit ItemId(const OBJ &obj);
    char sz[FM_OBJ_ITEMID_SIZE];
};

// One library request of a call on the call's library session, with what a
// part's orders add: the send that keeps the response for the row readers
// or frees it at once, and what a failed store or a failing reply leaves.
class PartRequest : public kqz::fm::Request {
public:
    using Request::Request;

    // Sends the open request and waits for its response under the
    // function's wait. 0; a failing reply's translated code, its record
    // printed and kept (failed() is then true); or the submit's own code.
    // A response is kept for the row readers when fKeep is set.
    USHORT Send(USHORT usAction, ULONG ulFunction, bool fKeep = false)
    {
        return fKeep ? Submit(usAction, ulFunction) : SubmitOnly(usAction, ulFunction);
    }
    // Hands a copy of the failing reply's record to the caller (6056).
    void Attach();
    // After a store order failed: the library could not resolve the part's
    // server or collection, so whatever the client keeps of it goes.
    void RemoveAfterFailedStore();
};

// The store options of a new part: its content class and affiliated type,
// the storage-management wishes of the SMS given (upper-cased), and for an
// annotation its text. 0, 8106 when a name cannot be upper-cased, 6318 when
// the annotation cannot be read.
USHORT BuildStoreOptions(ULONG ulConCls, const SMS *pSMS, ULONG ulAffiliatedType, const void *pAffiliatedData,
                         LibPartAttrRecord *pOptions);

// The annotation text of an annotation part's 20 bytes.
std::string AnnotationText(const void *pAffiliatedData);

// Asks the library who holds the item checked out (a request of its own).
// 0 when nobody or the session's own user does; 6250 with the holder's
// record handed to the caller (usParam 1, ulParam1 the record, ulParam2 the
// check-out rows); or the request's code.
USHORT CheckHolder(QX3SESSION *s, const char *pszItemID, RCSTRUCT *pRC);

// 1 when the holder named in a check-out row is the session's user: the
// names compared whole, trailing blanks cut.
bool SameUser(std::string_view holder, std::string_view user);

// A text as a character literal of the library's query language: quoted,
// every quote doubled. Empty when the text holds a NUL or a control
// character before n characters end, which no id or type of the library has.
std::string SqlLiteral(const char *pszText, size_t n);

// Whether the part is open in this session: one of the entry's open-part
// handles is a live handle of the part's number. The caller holds the
// entry's lock.
bool PartOpenInEntry(const struct ITEMCHECKOUTLIST *pEntry, ULONG ulPart);

} // namespace kqz::fo

#endif
