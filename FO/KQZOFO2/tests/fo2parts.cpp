// The stand-ins of fo2parts.h: the element calls of the library client and
// its store order, over plain memory.
#include "fo2parts.h"

#include "kqz/bytes.h"
#include "kqzlcblk.h"
#include "kqzlcpart.h"
#include "kqzli.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "lcfake.h"
#include "lcint.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace kqz::fo2test {
namespace {

// Held while the element set or the state is read or changed by the Lib calls below. A std::mutex
// is not recursive, so Mine and Drop take no lock themselves and expect their caller to hold it.
std::mutex g_lock;
Elements g_state;

// An element of the stand-in store: its bytes, or a caller's buffer it
// points at.
struct Element {
    // Filled for an element of the store kind, for a delivered part and by a resize; otherwise it
    // stays empty.
    Bytes own;
    // Borrowed from the caller: Drop deletes the element but not this buffer.
    void *pointed = nullptr;
    // Kept apart from own.size(), because an element that points at a caller's buffer has a length
    // but no bytes of its own.
    ULONG ulLength = 0;
    // A caller's buffer wins over the element's own bytes. Without either the answer is null, said
    // outright because data() of an empty vector need not be null.
    void *Storage() { return pointed ? pointed : (own.empty() ? nullptr : own.data()); }
};
// The elements now alive. Being in this set is what makes a handle valid, and it lets
// LibFreeItemPart tell store elements from the daemon's responses.
std::set<Element *> g_elements;

Element *Mine(LSTELEMHANDLE *p)
{
    // The pointer is only compared with the set and not read through, so a freed or foreign handle
    // gives null instead of a bad access.
    auto *e = reinterpret_cast<Element *>(p);
    return g_elements.count(e) ? e : nullptr;
}

LSTELEMHANDLE *Handle(Element *e)
{
    return reinterpret_cast<LSTELEMHANDLE *>(e);
}

void Drop(Element *e)
{
    // Taken out of the set before the delete, so that Mine no longer accepts the handle.
    g_elements.erase(e);
    --g_state.cLive;
    delete e;
}

std::string Trim(const char *p, size_t n)
{
    // strnlen stops at a NUL or at the field's width, so a field that fills its width without a
    // terminator is not read past its end.
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

} // namespace

Elements &ElementState()
{
    return g_state;
}

void ResetElements()
{
    std::lock_guard lk(g_lock);
    // Elements a test left behind are freed here. Their handles are invalid afterwards, and cLive
    // starts again at 0 with the fresh state.
    for (Element *e : g_elements)
        delete e;
    g_elements.clear();
    g_state = Elements{};
}

std::vector<Order> OrdersOf(const std::vector<uint8_t> &block)
{
    std::vector<Order> out;
    kqz::lcblk::LibRequestBlock h{};
    // A block whose header does not decode gives no orders at all rather than an error.
    if (!kqz::lcblk::DecodeRequestHeader(block.data(), block.size(), &h))
        return out;
    size_t off = kqz::lcblk::kHeaderSize;
    // Two limits apply: the header's order count, and room for one more order header in the block.
    // A count that is too high therefore ends at the block's end.
    for (uint16_t i = 0; i < h.usNumOrders && off + sizeof(LS_ORDER_HEADER) <= block.size(); ++i) {
        LS_ORDER_HEADER oh{};
        LsReadOrderHeader(block.data() + off, &oh);
        // The length covers the order's own header. A smaller value, such as 0, would keep the
        // walk from moving on properly, and a larger one would run past the block; the orders read
        // so far are kept.
        if (oh.ulLength < sizeof oh || off + oh.ulLength > block.size())
            break;
        Order o;
        o.usCode = oh.usCode;
        // The raw text holds the whole order, header included, and may contain NUL bytes, hence
        // the explicit length.
        o.raw.assign(reinterpret_cast<const char *>(block.data() + off), oh.ulLength);
        // Stays 0 for a code without a descriptor function: such an order is still returned, with
        // its code and raw bytes but no fields.
        uint16_t count = 0;
        const ISOFIELDDESC *desc = nullptr;
        if (PFNLSDESC fn = LLsQueryOrderDescFunction(oh.usCode))
            fn(&count, &desc);
        size_t at = off + sizeof oh;
        // A field is read only if it ends inside its own order, so a short order gives fewer
        // fields and does not borrow bytes from the next one.
        for (uint16_t f = 0; f < count && at + desc[f].ulLength <= off + oh.ulLength; ++f) {
            const uint8_t *p = block.data() + at;
            const ISOFIELDDESC &d = desc[f];
            // Numbers are read as signed: the bytes FF FF of a short become "-1".
            if (d.bType == ISO_FT_SHORT)
                o.fields.push_back(std::to_string(static_cast<int16_t>(bytes::GetLe16(p))));
            else if (d.bType == ISO_FT_LONG)
                o.fields.push_back(std::to_string(static_cast<int32_t>(bytes::GetLe32(p))));
            else if (d.bType == ISO_FT_FIXCHAR || d.bType == ISO_FT_FIXBYTE)
                o.fields.push_back(Trim(reinterpret_cast<const char *>(p), d.ulLength));
            else
                break;
            // Moves by the descriptor's width and not by the trimmed text, so the next field is
            // found whatever this one holds.
            at += d.ulLength;
        }
        out.push_back(std::move(o));
        // The next order is found by this one's length, so fields left unread above do not matter.
        off += oh.ulLength;
    }
    return out;
}

} // namespace kqz::fo2test

using kqz::fo2test::Element;
using kqz::fo2test::g_elements;
using kqz::fo2test::g_lock;
using kqz::fo2test::g_state;

KQZ_BEGIN_C

KQZAPI uint16_t LibAllocateItemPart(PLIBSESSION, ULONG ulLength, ULONG ulPartKind, ULONG, LSTELEMHANDLE **ppElement)
{
    std::lock_guard lk(g_lock);
    auto *e = new Element;
    e->ulLength = ulLength;
    // Only this kind gets zeroed bytes of its own. Any other kind has no storage until
    // LibSetItemPartStorage attaches some.
    if (ulPartKind == LIB_PART_KIND_STORE)
        e->own.assign(ulLength, 0);
    g_elements.insert(e);
    ++g_state.cLive;
    *ppElement = kqz::fo2test::Handle(e);
    return 0;
}

KQZAPI uint16_t LibFindItemPart(PLIBSESSION, const char *pszItemId, const char *pszPartName, ULONG ulPartNumber, ULONG,
                                ULONG, ULONG, LSTELEMHANDLE **ppElement)
{
    std::lock_guard lk(g_lock);
    *ppElement = nullptr;
    // A code set by the test wins over the lookup, so a find can be made to fail even for a part
    // that is delivered.
    if (g_state.rcFind)
        return g_state.rcFind;
    auto it = g_state.delivered.find({pszItemId, pszPartName, ulPartNumber});
    if (it == g_state.delivered.end())
        return LCERR_LST_NOT_FOUND;
    auto *e = new Element;
    // A copy: what the caller does to the element's storage does not change the delivered part,
    // which can be found again.
    e->own = it->second;
    e->ulLength = static_cast<ULONG>(e->own.size());
    g_elements.insert(e);
    ++g_state.cLive;
    *ppElement = kqz::fo2test::Handle(e);
    return 0;
}

KQZAPI uint16_t LibXtractItemPartStorage(LSTELEMHANDLE *pElement, void **ppStorage)
{
    std::lock_guard lk(g_lock);
    Element *e = kqz::fo2test::Mine(pElement);
    // Refused for an unknown handle and also for a live element with nothing attached or a length
    // of zero.
    if (!e || !e->Storage())
        return LCERR_NO_STORAGE;
    *ppStorage = e->Storage();
    return 0;
}

KQZAPI uint16_t LibSetItemPartStorage(PLIBSESSION, LSTELEMHANDLE *pElement, void *pStorage)
{
    std::lock_guard lk(g_lock);
    Element *e = kqz::fo2test::Mine(pElement);
    if (!e)
        return LCERR_NO_STORAGE;
    // The length stays as it was allocated, so the buffer must hold at least ulLength bytes. Null
    // detaches it, and Storage falls back to the element's own bytes.
    e->pointed = pStorage;
    return 0;
}

KQZAPI uint16_t LibXtractItemPartLength(LSTELEMHANDLE *pElement, ULONG *pulLength)
{
    std::lock_guard lk(g_lock);
    Element *e = kqz::fo2test::Mine(pElement);
    // A length of zero is reported as an error, not as a length, and so is an unknown handle.
    if (!e || e->ulLength == 0)
        return LCERR_ZERO_LENGTH;
    *pulLength = e->ulLength;
    return 0;
}

KQZAPI uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    {
        std::lock_guard lk(g_lock);
        if (Element *e = kqz::fo2test::Mine(pElement)) {
            kqz::fo2test::Drop(e);
            return 0;
        }
    }
    // A response of the stand-in daemon.
    kqz::lcfake::FreeElement(pElement);
    return 0;
}

KQZAPI uint16_t LibResizeItemPart(PLIBSESSION, LSTELEMHANDLE **ppElement, ULONG ulNewLength)
{
    std::lock_guard lk(g_lock);
    Element *e = kqz::fo2test::Mine(*ppElement);
    if (!e)
        return LCERR_BAD_ELEMENT;
    // Copies the old content from wherever it lies. Without storage both ends are null and the
    // copy is empty.
    kqz::fo2test::Bytes kept(static_cast<const uint8_t *>(e->Storage()),
                             static_cast<const uint8_t *>(e->Storage()) + (e->Storage() ? e->ulLength : 0));
    // Cuts or fills with zeros: 8 bytes resized to 108 keep their 8 and gain 100 zeros.
    kept.resize(ulNewLength, 0);
    e->own = std::move(kept);
    // From here the element owns its bytes and the caller's buffer is no longer used. The handle
    // itself does not change.
    e->pointed = nullptr;
    e->ulLength = ulNewLength;
    return 0;
}

KQZAPI uint16_t LibNameItemPart(PLIBSESSION, LSTELEMHANDLE *, const char *, const char *, ULONG)
{
    return 0;
}

KQZAPI uint16_t LibSaveItemPart(PLIBSESSION, LSTELEMHANDLE *)
{
    return 0;
}

KQZAPI uint16_t LibQueryCache(void)
{
    return 0;
}

KQZAPI uint16_t LibRemoveItemPart(void)
{
    return 0;
}

// The store order: recorded with its content, and queued like the real one
// so that the stand-in daemon answers it in its place.
KQZAPI uint16_t LibStoreItemPart(PLIBSESSION session, uint16_t usKind, const char *itemId, char *repType,
                                 uint32_t ulPartNumber, uint32_t ulLength, void *element,
                                 const LibPartAttrRecord *partAttrs)
{
    // Filled in before the order is queued, but added to the recorded stores only once the order
    // was accepted.
    kqz::fo2test::Store st;
    {
        std::lock_guard lk(g_lock);
        Element *e = kqz::fo2test::Mine(static_cast<LSTELEMHANDLE *>(element));
        // A store of length 0 may come without an element. Any other length needs a live element
        // of exactly that length.
        if (ulLength != 0 && (!e || e->ulLength != ulLength))
            return LCERR_LENGTH_MISMATCH;
        st.usMode = usKind;
        st.item = itemId;
        st.rep = repType;
        st.ulPart = ulPartNumber;
        st.ulLength = ulLength;
        if (e && ulLength && e->Storage())
            st.content.assign(static_cast<const uint8_t *>(e->Storage()),
                              static_cast<const uint8_t *>(e->Storage()) + ulLength);
        // Tells a store without attributes from one whose attributes are all zero.
        st.fOptions = partAttrs != nullptr;
        if (partAttrs)
            st.options = *partAttrs;
        // Taken before the order is processed, so a request handed over by that very call is not
        // counted.
        st.cRequestsBefore = kqz::lcfake::State().requests.size();
    }
    char id[LIB_ITEMID_BUFFER] = {};
    // Copies at most one byte less than the buffer, which was zeroed, so the id is cut if need be
    // and still ends in a NUL.
    std::strncpy(id, itemId, LIB_ITEMID_BUFFER - 1);
    auto slot = [](const char *t) { return reinterpret_cast<uintptr_t>(t); };
    auto num = [](int64_t n) { return static_cast<uintptr_t>(n); };
    const char *none = "";
    // One word per parameter, numbers by value and strings by address. The positions carry the
    // meaning, so an entry must not be dropped or moved. The strings have to live until the call
    // returns.
    const uintptr_t v[] = {num(usKind),
                           slot(none),
                           reinterpret_cast<uintptr_t>(id),
                           slot(repType),
                           num(ulPartNumber),
                           num(0),
                           slot(none),
                           num(ulLength),
                           slot("0"),
                           slot(nullptr),
                           slot(none),
                           slot(none),
                           slot("0"),
                           slot(none),
                           slot(none),
                           slot(none),
                           slot("1"),
                           slot(none),
                           slot("1"),
                           slot("0"),
                           slot("0"),
                           num(0),
                           slot("0"),
                           num(0),
                           slot("0"),
                           num(0),
                           slot("0"),
                           slot(none),
                           slot("0"),
                           slot(none),
                           slot("0"),
                           num(0),
                           slot("0"),
                           slot(none),
                           slot(none),
                           slot(none)};
    const uint16_t rc = kqz::lc::LibProcessOrder(session, static_cast<uint16_t>(kqz::ls::OrderCode::kStore), v,
                                                 static_cast<uint32_t>(std::size(v)));
    // A refused order leaves the element with the caller and records no store.
    if (rc != 0)
        return rc;
    // The lock was given up while the order was processed, so the element is looked up again
    // instead of trusting the earlier pointer.
    std::lock_guard lk(g_lock);
    g_state.stores.push_back(std::move(st));
    // The daemon takes the element over.
    if (Element *e = kqz::fo2test::Mine(static_cast<LSTELEMHANDLE *>(element)))
        kqz::fo2test::Drop(e);
    return 0;
}

KQZ_END_C
