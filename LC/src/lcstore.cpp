// Storing a document part: the store order, and the hand-over of the part's
// element to the request daemon under the part's object key, from where the
// object server fetches the bytes.
#include "kqzdmn.h"
#include "kqzlcst.h"
#include "lcordint.h"

#include <vector>

using namespace kqz::lc;
using namespace kqz::lc::ord;

namespace {

constexpr const char *kNoText = "";
constexpr const char *kBlank = " ";
// The element store's answer when another element holds the key.
constexpr APIRET kKeyTaken = LM_RC_KEY_IN_USE;

uintptr_t Slot(const char *text)
{
    return reinterpret_cast<uintptr_t>(text ? text : kNoText);
}
uintptr_t Slot(int64_t number)
{
    return static_cast<uintptr_t>(number);
}

// The store order's values in field order: the part's key and length, its
// changed time stamp, the receiver's address (left to the request daemon),
// where the part is kept, and its attributes.
uint16_t AddStore(LIBSESSION *s, uint16_t kind, char *itemId, const char *repType, uint32_t part, uint32_t length,
                  const char *stamp, const LibPartAttrRecord &a)
{
    const std::vector<uintptr_t> v = {
        Slot(kind), Slot(kNoText), reinterpret_cast<uintptr_t>(itemId), Slot(repType), Slot(int64_t{part}),
        Slot(int64_t{0}), // version
        Slot(kNoText),    // the object key: the request daemon writes it
        Slot(int64_t{length}), Slot("0"), reinterpret_cast<uintptr_t>(stamp),
        Slot(a.fShortText ? a.achShortText : kNoText),
        // network type, pass flag, network name, node, endpoint
        Slot(kNoText), Slot("0"), Slot(kNoText), Slot(kNoText), Slot(kNoText),
        // "0" before a server or collection names it; "1" takes the default.
        Slot(YesNo(!a.fObjectServer)), Slot(a.fObjectServer ? a.achObjectServer : kNoText), Slot(YesNo(!a.fCollection)),
        Slot(YesNo(a.fLocation)),
        // content class and affiliation behind their flags; no sequence
        Slot(YesNo(a.fContentClass)), Slot(int64_t{a.fContentClass ? a.usContentClass : 0}),
        Slot(YesNo(a.fAffiliatedType)), Slot(int64_t{a.fAffiliatedType ? a.usAffiliatedType : 0}), Slot("0"),
        Slot(int64_t{0}), Slot(YesNo(a.fManagementClass)), Slot(a.fManagementClass ? a.achManagementClass : kNoText),
        Slot(YesNo(a.fStorageClass)), Slot(a.fStorageClass ? a.achStorageClass : kNoText), Slot(YesNo(a.fRetention)),
        Slot(int64_t{a.fRetention ? a.sRetention : 0}), Slot(YesNo(a.fDescription)),
        Slot(a.fLocation ? a.achLocation : kNoText), Slot(a.fDescription ? a.achDescription : kNoText),
        Slot(a.fCollection ? a.achCollection : kNoText)};
    return LibProcessOrder(s, Order(OrderCode::kStore), v.data(), static_cast<uint32_t>(v.size()));
}

// Files the element under the part's object key, where the request daemon
// looks for the bytes of the store order.
uint16_t KeyElement(LIBSESSION *s, LSTELEMHANDLE *element, const char *itemId, char *repType, uint32_t part)
{
    char key[DMN_OBJECT_KEY_LEN] = {};
    if (!DmnCreateObjectIDKey(itemId, repType, part, 0, key))
        return LCERR_BAD_REP_TYPE;
    char current[LM_MAX_KEY + 1] = {};
    if (LstQueryElementKey(element, current) == 0 && std::strcmp(current, key) == 0)
        return 0;
    APIRET rc = kqz::lcst::LstSetElementKey(element, key);
    if (rc == kKeyTaken) {
        (void)kqz::lcst::LstRemoveElementFromCatalog(kqz::lcst::LstQueryCatalogHandle(SessionStore(s)), key);
        rc = kqz::lcst::LstSetElementKey(element, key);
    }
    return static_cast<uint16_t>(rc);
}

} // namespace

extern "C" KQZAPI uint16_t LibStoreItemPart(PLIBSESSION session, uint16_t usKind, const char *itemId, char *repType,
                                            uint32_t ulPartNumber, uint32_t ulLength, void *element,
                                            const LibPartAttrRecord *partAttrs)
{
    if (const uint16_t rc = LibValidateSession(session))
        return rc;
    if (const uint16_t rc = LibCheckItemIDAndRepType(itemId, repType))
        return rc;
    if (IsBuiltInItem(itemId))
        return LCERR_BAD_ITEM_ID;
    LibPartAttrRecord a{};
    if (partAttrs)
        a = *partAttrs;
    if (usKind <= 1 && partAttrs)
        if (const uint16_t rc = LibValidatePartAttrs(a))
            return rc;
    // The packing may replace an item id that asks for a new one.
    char id[LIB_ITEMID_BUFFER] = {};
    std::memcpy(id, itemId, kItemIdLength);
    auto *elem = static_cast<LSTELEMHANDLE *>(element);

    // A part without bytes, or one kept elsewhere, carries nothing to the daemon.
    if (ulLength == 0 || a.fLocation) {
        const uint16_t rc = AddStore(session, usKind, id, repType, ulPartNumber, 0, nullptr, a);
        if (rc == 0 && elem && LstLCValidateElementHandle(elem))
            (void)kqz::lcst::LstFreeElement(elem, 1);
        return rc;
    }
    if (!elem || !LstLCValidateElementHandle(elem))
        return LCERR_BAD_ELEMENT;
    if (LstQueryElementLength(elem) != ulLength)
        return LCERR_LENGTH_MISMATCH;
    // The element's description is the part's changed time stamp.
    char stamp[kStampLength + 1] = {};
    const ULONG cbDescription = LstQueryElementDescLength(elem);
    const char *stampSent = nullptr; // the packing's current time
    if (cbDescription != 0) {
        const void *d = LstQueryElementDescription(elem);
        if (cbDescription != kStampLength || !d)
            return LCERR_BAD_ELEM_DESCRIPTION;
        std::memcpy(stamp, d, kStampLength);
        stampSent = stamp;
    } else if (usKind == 2 || usKind == 3) {
        stampSent = kBlank; // a replace without a stamp is not compared
    }
    if (const uint16_t rc = AddStore(session, usKind, id, repType, ulPartNumber, ulLength, stampSent, a))
        return rc;
    if (const APIRET rc = kqz::lcst::LstUpdateElement(elem)) {
        (void)kqz::lcst::LstFreeElement(elem, 1);
        return static_cast<uint16_t>(rc);
    }
    return KeyElement(session, elem, id, repType, ulPartNumber);
}
