// The session's catalogue caches: the row processors that fill them from the
// replies of the logon request, the steps that size them between the walks,
// and their release.
//
// Every processor has the row-callback form of ProcessQueryRows and takes a
// CacheWalk as its data: the session being built and the running state of
// the walk (the view of the previous row and the write position in it), so
// that logons on several threads read their replies at the same time.
#ifndef KQZ_FIPCACHE_H
#define KQZ_FIPCACHE_H

#include "kqzfmcache.h"
#include "kqzfmreply.h"
#include "kqzfmrows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::fip {

// The state of one walk over a reply; Reset at row 0.
struct CacheWalk {
    QX3SESSION *pSession = nullptr;
    USHORT usLastView = 0;
    SESSIONVIEWINFO *pLastView = nullptr;
    USHORT usPosition = 0;
    USHORT usFilled = 0; // ATTRDATA entries filled so far
    // The link id of each work-flow basket slot, by row: a flow's baskets
    // come by basket id and are put in link order once all are read.
    std::vector<std::string> slotLinks;
    void Reset()
    {
        usLastView = 0;
        pLastView = nullptr;
        usPosition = 0;
    }
};

// ---- the fixed rows of the catalogue queries -----------------------------

// Byte offsets of the class row (reply 5).
inline constexpr size_t kClassId = 0, kClassName = 24, kClassAcl = 58, kClassStoreSite = 74, kClassCollection = 100,
                        kClassMaxVersions = 146;
inline constexpr size_t kClassNameWidth = 32, kStoreSiteWidth = 26, kCollectionWidth = 44;
// The view row (reply 6).
inline constexpr size_t kViewId = 0, kViewClass = 6, kViewName = 12, kViewAcl = 46, kViewPrivs = 74;
inline constexpr size_t kViewNameWidth = 32;
// The view-attribute row (reply 1).
inline constexpr size_t kVaView = 0, kVaClass = 6, kVaAttr = 18, kVaSqlType = 24, kVaMin = 30, kVaMax = 41,
                        kVaUserFlags = 52, kVaViewFlags = 63, kVaClassFlags = 69, kVaName = 75;
inline constexpr size_t kVaNameWidth = 32;
// Width of a number in text form.
inline constexpr size_t kSmallWidth = 6, kIntegerWidth = 11;
inline constexpr size_t kItemIdChars = 16;

// A number in text form: blanks, an optional sign, the digits up to the
// first non-digit; 0 when there are none.
long ReadNumber(const char *p, size_t width);
// A variable text: a 16-bit length that counts its own two bytes, then the
// characters, at most width of them.
std::string_view ReadVarchar(const char *p, size_t width);
// Copies at most room - 1 characters and a NUL.
void CopyCut(char *dst, size_t room, std::string_view src);
// 400 characters '0'/'1' into 50 bytes, the first character the top bit.
void PackPrivString(const char *chars, UCHAR *packed);

// ---- the described rows of the item searches and statistics queries -------

// The core's column reader: columns found by their descriptors, each value
// read within its described width.
using kqz::fm::Column;
using kqz::fm::ForEachColumn;
using kqz::fm::kColumnDescSize;
using kqz::fm::kColumnNameSize;
// A 16-bit little-endian number of a descriptor.
uint16_t Get16(const void *p);

// The attribute number of an attribute column ("ATTRIBUTE" and five digits),
// -1 for any other column.
long AttributeNumber(std::string_view name);

// ---- the processors --------------------------------------------------------

USHORT ProcessNumViews(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessViewIDs(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessNumAttrs(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessAttrID(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessAttrs(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessACLRow(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessClassRow(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessWBRow(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessWFRow(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessWBInWFRow(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessViewRow(USHORT, ULONG, const void *, void *, USHORT, const void *);
USHORT ProcessICRow(USHORT, ULONG, const void *, void *, USHORT, const void *);

// ---- the steps between the walks: 0 or 5001 ----------------------------------

USHORT AllocClasses(QX3SESSION *s, USHORT usCount);
// The view arrays of the classes with views; a class without one is reported.
USHORT AllocViews(QX3SESSION *s);
// The attribute arrays of the views with attributes; usMaxNbrAttrsPerView.
USHORT AllocViewAttrs(QX3SESSION *s);
// Counts the distinct attributes of all views and allocates pAttrDataList.
USHORT AllocAttrData(QX3SESSION *s);
// Each view attribute's id replaced by its entry in pAttrDataList.
void LinkViewAttrs(QX3SESSION *s);
USHORT AllocACLs(QX3SESSION *s, USHORT usCount);
USHORT CreateWBCache(QX3SESSION *s, USHORT usCount);
USHORT CreateWFCache(QX3SESSION *s, USHORT usCount);
USHORT CreateWBsInWFs(QX3SESSION *s, USHORT usCount);
// Each flow's baskets in the order of their links, after ProcessWBInWFRow.
void OrderWBsInWFs(QX3SESSION *s, const CacheWalk &w);
void FreeACLCache(QX3SESSION *s);
// Every cache of the session, counts set to 0.
void FreeCaches(QX3SESSION *s);

// Walks the rows of one reply of the logon request with a processor (none:
// only counts): ProcessQueryRows over the response in a logon, hand-made rows
// in a test. 0 or the walk's code.
using RowWalk = std::function<USHORT(SHORT sReply, USHORT usLimit, USHORT *pusRows, PFNQUERYROW pfn, void *pUser)>;
inline constexpr SHORT kReplyViewAttrs = 1, kReplyClasses = 5, kReplyViews = 6;
// The classes with their views and each view's attributes, and the list of
// distinct attributes: the first passes of the logon's replies 5, 6 and 1.
USHORT BuildClassCaches(QX3SESSION *s, const RowWalk &walk);

// The lookups Logon uses (linear, first match).
SESSIONCLASSINFO *FindClass(QX3SESSION *s, USHORT usClass);
SESSIONVIEWINFO *FindView(QX3SESSION *s, USHORT usView, SESSIONCLASSINFO **ppClass = nullptr);
const ACLCACHEINFO *FindACLIDInCache(const QX3SESSION *s, std::string_view itemId);
const ACLCACHEINFO *FindACLCodeInCache(const QX3SESSION *s, ULONG ulCode);

} // namespace kqz::fip

#endif
