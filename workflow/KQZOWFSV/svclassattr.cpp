// The attributes of one index class with their definitions and key flags.
#include "svattrs.h"
#include "svroutines.h"

#include "kqzfmdefs.h"
#include "kqzfmlookup.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace kqz;
using kqz::wfsv::Frame;
using kqz::wfsv::kPidField;

constexpr ULONG kRcBadAttr = 906, kRcTooSmall = 914, kRcBadClass = 935, kRcNoAttrs = 936;
// The name field starts at kPidField (4) and takes 33 bytes, so the reply capacity is the 32-bit
// number at 37.
constexpr size_t kClassField = 33, kCapacityAt = kPidField + kClassField;
constexpr ULONG kRequest = kCapacityAt + 4; // 41
// One entry: name, required, key field, key unique, string type, type, min, max, 4 zero bytes.
constexpr size_t kEntry = 63, kNameField = 33, kRequiredAt = 33, kKeyAt = 37, kUniqueAt = 41, kStringAt = 45,
                 kTypeAt = 49, kMinAt = 51, kMaxAt = 55;

} // namespace

extern "C" {

// Finds the class id by name, reads the class and its indexes, and builds one fixed-size entry per
// attribute in the class's order. The reply is handed over only after every attribute has been
// read, so an error on the way gives no partial list.
ULONG LISTINDEXCLASSATTRSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "LISTINDEXCLASSATTRSRV");
    f.Misc("Entry");
    if (f.input() < kRequest)
        return f.ShortInput();
    const std::string cls = f.Field(kPidField, kClassField);
    // The caller's figure can only lower the limit, never raise it above what the frame allows.
    const size_t capacity = std::min<size_t>(bytes::GetLe32(f.in() + kCapacityAt), f.capacity());
    // Room for one entry is the least accepted: 62 bytes are refused, 63 are enough.
    if (capacity < kEntry) {
        f.Misc("Exit, output buffer is too small to contain minimum data data that can be returned.", kRcTooSmall);
        return kRcTooSmall;
    }
    std::optional<USHORT> id;
    RCSTRUCT *rc = f.Call("ZarUdiListClasses");
    LONG r = ZarUdiListClasses(f.session(), 0, nullptr, rc);
    if (r != 0 || !rc->usParam || !rc->ulParam1 || !rc->ulParam2) {
        f.Returned("Exit, unable to list all Index Classes");
        f.Free(rc->ulParam1);
        return static_cast<ULONG>(r);
    }
    const auto *names = reinterpret_cast<const NAMESTRUCT *>(rc->ulParam1);
    // The comparison is exact, case included, and the first match ends the search.
    for (size_t i = 0; i < rc->ulParam2 && !id; ++i)
        if (cls == names[i].szName)
            id = names[i].usID;
    f.Free(rc->ulParam1);
    if (!id) {
        f.Misc("Exit, Index Class Name is NOT found", kRcBadClass);
        return kRcBadClass;
    }
    rc = f.Call("ZarUdiGetClassInfo");
    r = ZarUdiGetClassInfo(f.session(), FM_CLASSTYPE_CLASS, *id, nullptr, rc);
    if (r != 0 || !rc->ulParam1) {
        f.Returned("Exit");
        f.Free(rc->ulParam1);
        return r ? static_cast<ULONG>(r) : WF_RC_FAILED;
    }
    // Saved because rc is reassigned for the index call, while info is read until the last entry
    // is built.
    const uintptr_t infoBlock = rc->ulParam1;
    const auto *info = reinterpret_cast<const CLASSINFOSTRUCT *>(infoBlock);
    size_t count = info->usNbrAttrIds;
    char text[128];
    if (count == 0) {
        f.Free(infoBlock);
        std::snprintf(text, sizeof text, "Exit, NO attributes found for Index Class [%s]", cls.c_str());
        f.Misc(text, kRcNoAttrs);
        return kRcNoAttrs;
    }
    ULONG result = 0;
    // Too many attributes do not stop the call: the first ones that fit are returned along with
    // 914. A capacity of 200 holds 200 / 63 = 3 entries, so a class of 5 yields 189 bytes. 914
    // thus comes either with a cut list or, from the check above, with none.
    if (count > capacity / kEntry) {
        count = capacity / kEntry;
        result = kRcTooSmall;
    }
    rc = f.Call("ZarUdiGetClassIndexes");
    const LONG ir = ZarUdiGetClassIndexes(f.session(), *id, nullptr, rc);
    const uintptr_t indexBlock = rc->ulParam1;
    const auto *indexes = reinterpret_cast<const CLASSINDEXSTRUCT *>(indexBlock);
    // A failed index call is not an error of the routine: no index is then looked at and the key
    // flags stay 0.
    const size_t nIndexes = ir == 0 && indexes ? rc->ulParam2 : 0;
    // The zero fill is relied on: it ends each name, leaves the key flags 0 for an attribute in no
    // index, and supplies the last 4 bytes of an entry.
    std::vector<uint8_t> reply(count * kEntry, 0);
    for (size_t a = 0; a < count; ++a) {
        const CLASSATTRSTRUCT &ca = info->pClassAttrStruct[a];
        std::snprintf(text, sizeof text, "Entry, getting info for attribute ID [%d]", ca.usAttrId);
        RCSTRUCT *arc = f.Call("ZarUdiGetAttrInfo", text);
        const LONG ar = ZarUdiGetAttrInfo(f.session(), ca.usAttrId, nullptr, arc);
        const auto *attr = reinterpret_cast<const ATTRINFOSTRUCT *>(arc->ulParam1);
        // One unreadable attribute gives up the whole request with 906, whatever the library's
        // code was; all three blocks must be released on this path.
        if (ar != 0 || !attr) {
            f.Free(arc->ulParam1);
            f.Free(infoBlock);
            f.Free(indexBlock);
            f.Misc("Exit, unable to get attribute info", kRcBadAttr);
            return kRcBadAttr;
        }
        uint8_t *e = &reply[a * kEntry];
        // At most 32 bytes are copied, so byte 32 of the field stays NUL even for a name of full
        // length.
        std::memcpy(e, attr->szAttributeName, strnlen(attr->szAttributeName, kNameField - 1));
        bytes::PutLe32(e + kRequiredAt, ca.fAttrRequiredField ? 1u : 0u);
        // The flags go out as they are, not reduced to 0 or 1 like the required field.
        bytes::PutLe32(e + kStringAt, attr->fTypeFlags);
        bytes::PutLe16(e + kTypeAt, attr->usAttrType);
        // Signed limits keep their bit pattern: -1 is sent as FFFFFFFF.
        bytes::PutLe32(e + kMinAt, static_cast<uint32_t>(attr->lMin));
        bytes::PutLe32(e + kMaxAt, static_cast<uint32_t>(attr->lMax));
        f.Free(arc->ulParam1);
        // The first index that contains the attribute, at whatever position, settles both key
        // flags; hit then ends both loops.
        bool hit = false;
        for (size_t i = 0; i < nIndexes && !hit; ++i)
            for (USHORT k = 0; k < indexes[i].usNbrAttrIds && !hit; ++k)
                if (indexes[i].pClassIndexAttr[k].usAttrId == ca.usAttrId) {
                    hit = true;
                    bytes::PutLe32(e + kKeyAt, 1u);
                    bytes::PutLe32(e + kUniqueAt, indexes[i].fIndexFlags == FM_INDEX_UNIQUE ? 1u : 0u);
                }
    }
    // The entries are copies, so both blocks can go before the reply is sent.
    f.Free(infoBlock);
    f.Free(indexBlock);
    f.Reply(reply.data(), reply.size());
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // extern "C"
