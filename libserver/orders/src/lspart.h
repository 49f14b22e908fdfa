// What the part orders share (lsstore.cpp, lsretrieve.cpp): the exchange of
// one order with an object server and the check of its answer, the
// check-out test, fresh change stamps and the part's object name.
#ifndef KQZ_LSPART_H
#define KQZ_LSPART_H

#include "kqzllpart.h"
#include "kqzoswire.h"
#include "lsint.h"

#include <cstddef>
#include <string>

namespace kqz::ls {
// The handlers of the catalogue (lsstore.cpp, lsretrieve.cpp).
APIRET StoreHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET RetrieveHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET MoveHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// Discard and set part attributes (lsdiscard.cpp, lspartattr.cpp).
APIRET DiscardHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET PartAttrHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
// Part locations and storage information (lslocation.cpp).
APIRET UpdatePartLocHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET UpdateSmsHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
} // namespace kqz::ls

namespace kqz::ls::part {

// Where a reply's order-specific numbers and its timings begin.
constexpr uint32_t kValuesAt = offsetof(LS_GENERIC_REPLY, alValues1);
constexpr uint32_t kTimesAt = offsetof(LS_GENERIC_REPLY, alValues2);
// The stopwatch when the object-server order was built, and when its answer came.
constexpr uint32_t kBuiltAt = kTimesAt, kAnsweredAt = kTimesAt + 28;

// One exchange: the order (an LBS_ORDER or LBS_PAIR_ORDER in own form) sent
// on the entry's session, its answer taken within the control row's
// object-server time-out, converted, and checked for its length, reply code,
// order number and return code before anything is taken from it. The entry
// is marked used once an answer came. 0; 7027, 7664, 7666, 7667, 7668 (the
// exchange failed), 7031 (another reply code), 7032 (another order number),
// 7030 (the server's return code was not 0), 7665. *answer holds the
// answer whenever one was converted (7030, 7031 and 7032 included).
struct Exchange {
    const char *source;      // the caller's source name for reports
    const char *label;       // its name in the reports ("Store Part")
    uint16_t replyCode;      // the answer expected
    uint32_t builtAt = 0;    // the stopwatch when the order was built
    uint32_t answeredAt = 0; // and when its answer came
    int32_t alsoGood = 0;    // a server code that counts as success, 0: none
    bool unread = false;     // the answer is freed unread once it came
    LBS_REPLY answer{};
    bool answered = false;
    bool freeFailed = false; // the answer's message could not be freed (reported)
};
APIRET Exchange1(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const void *order, uint32_t size, Exchange &x);
// Ends the entry's session, one kept from an earlier unit that turned out to
// be gone, and opens a fresh one in its place: 0 or the failure.
APIRET RenewSession(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e);
// The exchange up to the converted answer, for answers of any layout: the
// answer's first bodySize bytes (it must hold that many) are copied to body
// and nothing in them is checked. 0 (x.answered says whether an answer was
// read), 7027, 7664, 7666, 7667, 7668.
APIRET Converse(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const void *order, uint32_t size, Exchange &x, void *body,
                uint32_t bodySize);

// The object server's return code of an answer.
using kqz::oswire::ServerCode;
// Copies an answer's four numbers and six timings into a reply's generic part.
void CopyAnswer(void *reply, const LBS_REPLY &a);
// The stopwatch in milliseconds.
uint32_t Stopwatch();

// An order's common head: the session's patron, workstation, logon time stamp.
void StartOrder(LS_SESSION_DATA *s, LBS_ORDER &o, uint16_t number, uint16_t code);

// A change stamp of now from the server's change clock (LLiFreshTimestamp),
// later than every stamp any process of the server gave before, so that two
// changes of one part never carry the same one, whichever children made them.
std::string FreshStamp();

// The blob name (version 0) of a part of an item (16 characters), blank-padded to 44.
APIRET BlobName(const char *item, const char *rep, int32_t part, char (&name)[44]);

// The delete-part exchange (1123), tried up to three times while the server
// answers that it is busy (9916). Flags: 0x02 adds mode 3 "1"; 0x40 names
// the part by its foreign object name. *osRc the server's code.
APIRET DeletePart(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const LS_OBJSERV_RESOLUTION &where, const char *item,
                  const char *rep, int32_t part, uint16_t flags, int32_t *osRc);
// The two names a delete-part exchange sends for a part: the object's (its
// foreign name with flag 0x40) and its key, the blob name; read while the
// part's rows are there.
APIRET DeleteNames(LS_SESSION_DATA *s, const char *item, const char *rep, int32_t part, uint16_t flags,
                   char (&object)[44], char (&key)[44]);
// The delete-part exchange for names DeleteNames gave (flags as DeletePart's).
APIRET DeleteObject(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const LS_OBJSERV_RESOLUTION &where,
                    const char (&object)[44], const char (&key)[44], uint16_t flags, int32_t *osRc);

// On SQLite the catalogue's first write takes the database's write lock for the
// rest of the unit, so a new part's store behind another write of its batch
// would hold every other writer of the library through its object-server
// exchange. Such a store's exchange is taken before the batch's orders run
// (TakeStoreAhead, at the start of the batch), its outcome kept for the
// store's turn, which checks and writes as always and uses the kept outcome
// in place of its own exchange. The server holds the part in the unit's open
// work either way, so the end of the transaction settles it as it would have.
// A kept store that its turn never used (an order before it failed, the
// store's own checks refused it, or it resolved to another server) is
// discarded there before anything ends the unit (DropStoresAhead); one that
// cannot be discarded dooms the unit, which then rolls back on both sides.
//
// The store order of the batch at `order` (its length checked): taken ahead
// when it is a new part with content whose server and collection do not
// depend on the item's row, and whose part has no row yet nor another store
// of the batch taken ahead.
void TakeStoreAhead(LS_SESSION_DATA *s, const void *order);
// Discards the session's stores taken ahead and not used.
void DropStoresAhead(LS_SESSION_DATA *s);

// What the transaction changed on the entry's server, noted once the order's
// rows are written: when the end of the transaction cannot tell that server
// to keep its work, each change is taken back there and in the catalogue, or
// for a discard finished there (lsendtx.cpp).
//
// A new part.
void NoteStoredPart(LS_OBJSERV_CACHE *e, const char *item, const char *rep, int32_t part, const char *collection);
// A part given new content: its row as it was before the unit changed it.
// ownName: the part had no content, so the new one went under the part's own
// object name (a new object there) rather than over an old one.
struct PartAsItWas {
    int32_t length = 0;
    int16_t flags = 0;
    std::string changed, location;
    bool ownName = false;
};
// newChanged: the row's new change stamp, which the replace named the new content by.
void NoteReplacedPart(LS_OBJSERV_CACHE *e, const char *item, const char *rep, int32_t part, const char *collection,
                      const PartAsItWas &was, const std::string &newChanged);
// Work of the unit on the server that is not one of the changes above (a
// move, new storage information): it keeps a failed end from being answered
// as whole.
void NoteOtherWork(LS_OBJSERV_CACHE *e);
// A part whose content the server was asked to discard, by the names sent.
void NoteDiscardedPart(LS_OBJSERV_CACHE *e, const char *item, const char *rep, int32_t part, const char *collection,
                       const char (&object)[44], const char (&key)[44], uint16_t flags);

// The stamp the server names a part's content by (the storage query, 1845):
// the part's change stamp of the replace that brought the content, blanks for
// content a store brought. flags: the part's (a foreign name is asked for by
// that name). 0 and *stamp (26 characters), or the query's failure (7030 with
// the server's code in *osRc, for one that does not hold the object too).
APIRET ContentStamp(LS_SESSION_DATA *s, LS_OBJSERV_CACHE *e, const char *collection, const char *item, const char *rep,
                    int32_t part, int16_t flags, std::string *stamp, int32_t *osRc);

// The move order (own form): action "0" moves the part's content to the
// target server and collection, "4" copies it into a cache server without
// changing the catalogue (the retrieve's cache copy; with the wait flag "0"
// the server's answer is not read). reply: a generic reply the move fills.
APIRET MovePart(LS_SESSION_DATA *s, const void *order, void *reply);

} // namespace kqz::ls::part

#endif
