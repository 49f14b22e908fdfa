// The client side of order building: standard packaging by descriptor, the
// own packaging functions of the order list, wire lengths, action
// characters and item ids of new items.
//
// Arguments are read in the order of the order's fields; each own function
// differs from the standard one only where its order asks for a conversion
// (action and kind characters, flags, defaults, new item ids, time stamps)
// and for its variable part, whose count and array follow the field
// arguments. A text argument longer than its field is cut; a missing one is
// empty.
#include "kqzllfacts.h"
#include "kqzlltext.h"
#include "rsint.h"

#include "kqz/timestamp.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <iterator>

namespace kqz::rs {
namespace {

constexpr char kAlphabet[] = "#$@ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

uint32_t ClientWidth(const ISOFIELDDESC &d)
{
    switch (d.bType) {
    case ISO_FT_SHORT: return 2;
    case ISO_FT_LONG: return 4;
    case ISO_FT_DOUBLE: return 8;
    case ISO_FT_FIXCHAR:
    case ISO_FT_VARCHAR:
    case ISO_FT_FIXBYTE: return d.ulLength;
    default: return 0;
    }
}

bool KnownType(uint8_t t)
{
    return t == ISO_FT_SHORT || t == ISO_FT_LONG || t == ISO_FT_FIXCHAR || t == ISO_FT_VARCHAR || t == ISO_FT_FIXBYTE ||
           t == ISO_FT_DOUBLE;
}

class Args {
public:
    explicit Args(const LS_ARGLIST *p) : p_(p) {}
    uintptr_t Next() { return (p_ && p_->pArgs && i_ < p_->cArgs) ? p_->pArgs[i_++] : (++i_, uintptr_t{0}); }
    const char *Text() { return reinterpret_cast<const char *>(Next()); }
    const void *Address() { return reinterpret_cast<const void *>(Next()); }

private:
    const LS_ARGLIST *p_;
    uint32_t i_ = 0;
};

void FixChar(unsigned char *field, uint32_t n, const char *text)
{
    kqz::ls::text::PadTerminated(field, n, text);
}

// A variable character field in client form: at most its maximum of
// characters, and the terminating byte behind it stays zero (the text can
// be read back as a zero-terminated string).
void VarChar(unsigned char *field, uint32_t max, const char *text)
{
    std::memset(field, 0, max + 1);
    size_t len = text ? strnlen(text, max) : 0;
    if (len)
        std::memcpy(field, text, len);
}

// The record orders carry the time they were packed in universal time to the
// second, as the partners that read them have always had it (the server
// itself writes the session's logon time stamp into the event row). Every
// other time stamp a client packs is local time, as the catalogue keeps them.
void UniversalTimestamp(char out[27])
{
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    kqz::FormatTimestamp(out, tm, 0);
    out[kqz::kTimestampLen] = '\0';
}

using kqz::ls::KindMap;
using kqz::ls::PackPlan;
using kqz::ls::VarPart;

// Operations of a plan: t text or number by the field's type, z terminating
// byte (no argument), a action code, k kind, R roll-back flag, T current
// time (no argument), S time stamp text or now, C constant (no argument), D
// text or default, I item id ("NewBlob..." makes a new one, written back),
// N new item id (written back), P patron name with its own-patron flag
// before it, m change mask (one argument) giving the first of the mask's
// flags, f the next flag of the mask (no argument), G a given-flag that a
// change sets, 0 left zero (no argument: counts of variable parts, fields
// packed later).

// The change flags of a define-patron order in field order, with the bit of
// the caller's change mask that gives each.
constexpr uint32_t kPatronMaskBits[] = {0x100, 0x01, 0x40, 0x02, 0x08, 0x10, 0x20, 0x04, 0x80};

const PackPlan *FindPlan(uint16_t code)
{
    const kqz::ls::OrderFacts *o = kqz::ls::FindOrderFacts(code);
    return o && o->listed && o->plan.ops ? &o->plan : nullptr;
}

const VarPart *FindVar(uint16_t code)
{
    const kqz::ls::OrderFacts *o = kqz::ls::FindOrderFacts(code);
    return o ? o->var : nullptr;
}

char MapKind(const KindMap &k, int32_t v, APIRET *prc)
{
    int32_t i = v - k.base;
    int32_t n = static_cast<int32_t>(std::strlen(k.chars));
    if (i >= 0 && i < n)
        return k.chars[i];
    if (k.refuse)
        *prc = k.refuse;
    return '9';
}

// Writes the fields of one order by its descriptor; ops null is the
// standard packaging. Returns 0 or a code; *pcbWritten gets the offset past
// the last field.
APIRET PackFields(const ISOFIELDDESC *desc, uint16_t count, const PackPlan *plan, Args &args, unsigned char *order,
                  uint32_t cbArea, uint32_t *pcbWritten)
{
    uint32_t off = sizeof(LS_ORDER_HEADER);
    const size_t nOps = plan ? std::strlen(plan->ops) : 0;
    int defaults = 0;
    uint32_t mask = 0;
    size_t maskBit = 0;
    for (uint16_t i = 0; i < count; ++i) {
        const ISOFIELDDESC &d = desc[i];
        if (!KnownType(d.bType))
            return LS_RC_BAD_DESC_TYPE;
        const uint32_t w = ClientWidth(d);
        const uint32_t extra = d.bType == ISO_FT_VARCHAR ? 1 : 0; // room for the terminator
        if (off + w + extra > cbArea)
            return LS_RC_BAD_DESC_TYPE;
        unsigned char *f = order + off;
        char op = 't';
        if (plan) {
            if (i < nOps)
                op = plan->ops[i];
            else if (d.bType == ISO_FT_FIXBYTE && d.ulLength == 1 && i > 0 && desc[i - 1].bType == ISO_FT_VARCHAR)
                op = 'z';
        } else if (d.bType == ISO_FT_FIXBYTE) {
            op = 'b';
        }
        if (op == 't' && d.bType == ISO_FT_FIXBYTE)
            op = (d.ulLength == 1 && i > 0 && desc[i - 1].bType == ISO_FT_VARCHAR) ? 'z' : 'b';
        APIRET rc = 0;
        switch (op) {
        case 't':
            if (d.bType == ISO_FT_SHORT)
                Put16(f, static_cast<uint16_t>(args.Next()));
            else if (d.bType == ISO_FT_LONG)
                Put32(f, static_cast<uint32_t>(args.Next()));
            else if (d.bType == ISO_FT_DOUBLE) {
                const void *p = args.Address();
                if (p)
                    std::memcpy(f, p, 8);
                else
                    std::memset(f, 0, 8);
            } else if (d.bType == ISO_FT_VARCHAR)
                VarChar(f, w, args.Text());
            else
                FixChar(f, w, args.Text());
            break;
        case 'b': {
            const void *p = args.Address();
            if (p)
                std::memcpy(f, p, w);
            else
                std::memset(f, 0, w);
            break;
        }
        case 'z': std::memset(f, 0, w); break;
        case '0': std::memset(f, 0, w); break;
        case 'a': *f = static_cast<unsigned char>(LibActionCodeToByteCode(static_cast<int32_t>(args.Next()))); break;
        case 'k': *f = static_cast<unsigned char>(MapKind(plan->kind, static_cast<int32_t>(args.Next()), &rc)); break;
        case 'R': *f = args.Next() ? '0' : '1'; break;
        case 'm': mask = static_cast<uint32_t>(args.Next()); [[fallthrough]];
        case 'f':
            if (maskBit >= std::size(kPatronMaskBits))
                return LS_RC_BAD_DESC_TYPE;
            *f = (mask & kPatronMaskBits[maskBit++]) ? '1' : '0';
            break;
        case 'G': {
            // A change replaces every value the order carries.
            const char *t = args.Text();
            if (order[sizeof(LS_ORDER_HEADER)] == '1')
                *f = '1';
            else
                FixChar(f, w, t);
            break;
        }
        case 'T': {
            char ts[27];
            UniversalTimestamp(ts);
            FixChar(f, w, ts);
            break;
        }
        case 'S': {
            const char *t = args.Text();
            char ts[27];
            if (!t || !*t) {
                // The changed time stamp of a part as the client read it: the
                // catalogue's local time.
                kqz::CurrentTimestamp(ts);
                ts[kqz::kTimestampLen] = '\0';
                t = ts;
            }
            FixChar(f, w, t);
            break;
        }
        case 'C': FixChar(f, w, plan->constant); break;
        case 'D': {
            const char *t = args.Text();
            const char *dflt = defaults++ == 0 ? plan->constant : plan->constant2;
            if (!t || !*t)
                t = dflt;
            if (d.bType == ISO_FT_VARCHAR)
                VarChar(f, w, t);
            else
                FixChar(f, w, t);
            break;
        }
        case 'I':
        case 'N': {
            char *t = reinterpret_cast<char *>(args.Next());
            if (op == 'N' || (t && std::strncmp(t, "NewBlob", 7) == 0)) {
                char id[17];
                LibMakeItemId(id);
                if (t)
                    std::memcpy(t, id, 17);
                FixChar(f, w, id);
            } else {
                FixChar(f, w, t);
            }
            break;
        }
        case 'P': {
            // The flag field just before the name says whether the name is given.
            const char *t = args.Text();
            bool own = t && std::strcmp(t, "SESS_PATRON") == 0;
            if (i > 0)
                f[-1] = own ? '0' : '1';
            FixChar(f, w, own ? "" : t);
            break;
        }
        default: return LS_RC_BAD_DESC_TYPE;
        }
        if (rc)
            return rc;
        off += w;
    }
    *pcbWritten = off;
    return 0;
}

// ---- variable parts in client form ----------------------------------------

uint32_t NumberWidth(int32_t type)
{
    switch (type) {
    case 480:
    case 484: return 8;
    case 496: return 4;
    case 500: return 2;
    default: return 0;
    }
}

// Packs ATTRVALUELIST values for 1954 (with attribute ids) and 1356.
APIRET PackValues(unsigned char *order, const VarPart &vp, Args &args, uint32_t *pcb)
{
    const uint32_t n = static_cast<uint32_t>(args.Next());
    const auto *vals = static_cast<const ATTRVALUELIST *>(args.Address());
    if (n > vp.limit)
        return vp.tooMany;
    if (n && !vals)
        return LS_RC_BAD_VALUE_TYPE;
    // An entry with an attribute id holds it before the type.
    const bool withId = vp.typeAt > 0;
    const uint32_t entryWidth = vp.entryWidth, entries = vp.clientEntriesAt, valField = vp.clientValueBytesAt;
    const uint32_t valueArea = vp.clientValueRoom;
    unsigned char *out = order + valField + 2;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        ATTRVALUELIST v;
        std::memcpy(&v, &vals[i], sizeof v);
        int32_t len = v.sLength;
        uint32_t width = 0;
        const char *text = nullptr;
        switch (v.lAttrType) {
        case 384:
        case 388:
        case 392: {
            const int32_t need = v.lAttrType == 384 ? 10 : v.lAttrType == 388 ? 8 : 26;
            if (len == -1)
                len = need;
            if (len != 0 && len != need)
                return LS_RC_BAD_VALUE_LENGTH;
            width = static_cast<uint32_t>(len);
            text = v.value.pszValue;
            break;
        }
        case 448:
        case 452:
            text = v.value.pszValue;
            if (len == -1)
                len = text ? static_cast<int32_t>(strnlen(text, 0x7FFF)) : 0;
            if (len < 0)
                return LS_RC_BAD_VALUE_LENGTH;
            width = static_cast<uint32_t>(len) + (v.lAttrType == 448 ? 2 : 0);
            break;
        case 480:
        case 484:
        case 496:
        case 500:
            if (len != 0)
                len = static_cast<int32_t>(NumberWidth(v.lAttrType));
            width = static_cast<uint32_t>(len);
            break;
        default: return LS_RC_BAD_VALUE_TYPE;
        }
        if (len == 0)
            width = 0;
        if (2 + used + width > valueArea)
            return LS_RC_VALUES_TOO_LONG;
        unsigned char *e = order + entries + i * entryWidth;
        if (withId) {
            Put16(e, static_cast<uint16_t>(v.usAttrID));
            e += 2;
        }
        Put16(e, static_cast<uint16_t>(v.lAttrType));
        Put16(e + 2, static_cast<uint16_t>(len));
        unsigned char *p = out + used;
        if (width) {
            if (v.lAttrType == 448) {
                Put16(p, static_cast<uint16_t>(len + 2));
                FixChar(p + 2, static_cast<uint32_t>(len), text);
            } else if (text || v.lAttrType < 480) {
                FixChar(p, width, text);
            } else if (v.lAttrType == 496) {
                Put32(p, static_cast<uint32_t>(v.value.lValue));
            } else if (v.lAttrType == 500) {
                Put16(p, static_cast<uint16_t>(v.value.sValue));
            } else {
                std::memcpy(p, &v.value.dblValue, 8);
            }
        }
        used += width;
    }
    Put16(order + vp.countAt, static_cast<uint16_t>(n));
    Put16(order + valField, static_cast<uint16_t>(2 + used));
    *pcb = valField + 2 + used;
    return 0;
}

APIRET PackNodes(unsigned char *order, const VarPart &vp, Args &args, uint32_t *pcb)
{
    const uint32_t n = static_cast<uint32_t>(args.Next());
    const auto *nodes = static_cast<const LS_SEARCH_NODE *>(args.Address());
    if (n > vp.limit)
        return vp.tooMany;
    if (n && !nodes)
        return LS_RC_EMPTY_NODE_VALUE;
    const uint32_t kArea = vp.clientValueRoom;
    unsigned char *out = order + vp.clientValueBytesAt + 2;
    uint32_t used = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const LS_SEARCH_NODE &nd = nodes[i];
        int32_t type = nd.sType;
        int32_t len = nd.sLength;
        unsigned char *e = order + vp.clientEntriesAt + i * vp.entryWidth;
        Put16(e, static_cast<uint16_t>(nd.sKind));
        Put16(e + 2, static_cast<uint16_t>(nd.sOperAttr));
        if (kqz::ls::SearchValues(nd.sKind) == 0) {
            Put16(e + 4, static_cast<uint16_t>(type));
            Put16(e + 6, 0);
            continue;
        }
        const bool two = kqz::ls::SearchValues(nd.sKind) == 2;
        if (kqz::ls::SearchValuesAsVarchar(nd.sKind) || (two && type == 452))
            type = 448;
        const bool charType = type == 384 || type == 388 || type == 392 || type == 452 || type == 448;
        if ((nd.sKind == 5 || nd.sKind == 9) && !charType)
            return LS_RC_NEED_CHAR_TYPE;
        uint32_t width;
        if (charType) {
            if (len == -1)
                len = nd.pValue1 ? static_cast<int32_t>(strnlen(static_cast<const char *>(nd.pValue1), 0x7FFF)) : 0;
            if (len <= 0)
                return LS_RC_EMPTY_NODE_VALUE;
            if ((type == 384 && len != 10) || (type == 388 && len != 8) || (type == 392 && len != 26))
                return LS_RC_BAD_VALUE_LENGTH;
            width = static_cast<uint32_t>(len) + (type == 448 ? 8 : 0);
        } else {
            width = NumberWidth(type);
            if (!width)
                return LS_RC_BAD_VALUE_TYPE;
            if (len == 0)
                return LS_RC_EMPTY_NODE_VALUE;
            len = static_cast<int32_t>(width);
        }
        const uint32_t total = width * (two ? 2 : 1);
        if (2 + used + total > kArea)
            return LS_RC_VALUES_TOO_LONG;
        Put16(e + 4, static_cast<uint16_t>(type));
        Put16(e + 6, static_cast<uint16_t>(type == 448 ? len + 2 : len));
        for (int k = 0; k < (two ? 2 : 1); ++k) {
            const void *src = k == 0 ? nd.pValue1 : nd.pValue2;
            unsigned char *p = out + used;
            if (type == 448) {
                Put16(p, static_cast<uint16_t>(len + 2));
                FixChar(p + 2, static_cast<uint32_t>(len), static_cast<const char *>(src));
                std::memset(p + 2 + len, 0, 6);
            } else if (charType) {
                FixChar(p, width, static_cast<const char *>(src));
            } else if (src) {
                std::memcpy(p, src, width);
            } else {
                std::memset(p, 0, width);
            }
            used += width;
        }
    }
    Put16(order + vp.countAt, static_cast<uint16_t>(n));
    Put16(order + vp.clientValueBytesAt, static_cast<uint16_t>(2 + used));
    *pcb = vp.clientValueBytesAt + 2 + used;
    return 0;
}

APIRET PackEntries(unsigned char *order, const VarPart &vp, bool viewFlags, Args &args, uint32_t *pcb)
{
    const uint32_t n = static_cast<uint32_t>(args.Next());
    const auto *list = static_cast<const LibAttrIDEntry *>(args.Address());
    const uint32_t entries = vp.clientEntriesAt;
    if (n > vp.limit)
        return vp.tooMany;
    if (n && !list)
        return LS_RC_BAD_ENTRY_FLAG;
    for (uint32_t i = 0; i < n; ++i) {
        const int16_t flag = list[i].sFlag;
        const bool good = viewFlags ? (flag >= 1 && flag <= 3) : (flag == 0 || flag == 1);
        if (!good)
            return LS_RC_BAD_ENTRY_FLAG;
        Put16(order + entries + i * 4, static_cast<uint16_t>(list[i].sAttrId));
        Put16(order + entries + i * 4 + 2, static_cast<uint16_t>(flag));
    }
    Put16(order + vp.countAt, static_cast<uint16_t>(n));
    *pcb = entries + vp.limit * vp.entryWidth;
    return 0;
}

char FlagChar(int32_t v)
{
    return v ? '1' : '0';
}

// Set item attributes: a change flag "1" and the value for each group the
// caller gives; the container field names "Top Folder" unless a container
// is given. The item row's status follows the name's 50 characters and
// terminator.
static_assert(LS_CL_1212_WIPFLAG == 134 + 50 + 1 && LS_CL_1212_WIPSTATUS == LS_CL_1212_WIPFLAG + 1,
              "the status behind the set-item-attributes name");
void PackItemAttr(unsigned char *order, Args &args)
{
    const auto *v = static_cast<const LS_ITEMATTR_VALUES *>(args.Address());
    LS_ITEMATTR_VALUES r{};
    if (v)
        std::memcpy(&r, v, sizeof r);
    const char *container = r.fContainer && r.pszContainer && *r.pszContainer ? r.pszContainer : "Top Folder";
    order[26] = static_cast<unsigned char>(FlagChar(r.fContainer));
    FixChar(order + 27, 16, container);
    order[43] = static_cast<unsigned char>(FlagChar(r.fSemType));
    if (r.fSemType)
        Put16(order + 44, static_cast<uint16_t>(r.sSemType));
    order[46] = static_cast<unsigned char>(FlagChar(r.fOwner));
    if (r.fOwner) {
        order[47] = static_cast<unsigned char>(FlagChar(r.fOwnDefault));
        FixChar(order + 48, 26, r.pszOwner);
    }
    order[74] = static_cast<unsigned char>(FlagChar(r.fUserTime));
    if (r.fUserTime) {
        order[75] = static_cast<unsigned char>(FlagChar(r.fLogonTime));
        FixChar(order + 76, 26, r.pszUserTime);
    }
    order[102] = static_cast<unsigned char>(FlagChar(r.fSecurity));
    if (r.fSecurity)
        Put16(order + 103, static_cast<uint16_t>(r.sSecurity));
    order[105] = static_cast<unsigned char>(FlagChar(r.fACL));
    if (r.fACL) {
        order[106] = static_cast<unsigned char>(r.lACLOption >= 0 && r.lACLOption <= 9 ? '0' + r.lACLOption : '9');
        FixChar(order + 107, 16, r.pszACLItemId);
    }
    order[123] = static_cast<unsigned char>(FlagChar(r.fFlag40));
    if (r.fFlag40)
        order[124] = static_cast<unsigned char>(FlagChar(r.fFlag40On));
    order[125] = static_cast<unsigned char>(FlagChar(r.fFlag80));
    if (r.fFlag80)
        order[126] = static_cast<unsigned char>(FlagChar(r.fFlag80On));
    order[127] = static_cast<unsigned char>(FlagChar(r.fUserFlags));
    if (r.fUserFlags)
        Put16(order + 128, static_cast<uint16_t>(r.sUserFlags));
    order[130] = static_cast<unsigned char>(FlagChar(r.fIndexClass));
    if (r.fIndexClass)
        Put16(order + 131, static_cast<uint16_t>(r.sIndexClass));
    order[133] = static_cast<unsigned char>(FlagChar(r.fName));
    if (r.fName)
        VarChar(order + 134, 50, r.pszName);
    order[LS_CL_1212_WIPFLAG] = static_cast<unsigned char>(FlagChar(r.fWipStatus));
    if (r.fWipStatus)
        Put16(order + LS_CL_1212_WIPSTATUS, r.usWipStatus);
}

APIRET PackOwn(uint16_t code, void *pElement, const LS_ARGLIST *pArgs)
{
    if (!pElement)
        return LS_RC_BAD_DESC_TYPE;
    const LS_ORDER_DESC_ENTRY *entry = FindEntry(code);
    const PackPlan *plan = FindPlan(code);
    const VarPart *vp = FindVar(code);
    if (!entry || !plan)
        return LS_RC_NO_DESCRIPTOR;
    auto *order = static_cast<unsigned char *>(pElement) + LS_ORDER_ELEMENT_OFFSET;
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    entry->pfnDesc(&count, &desc);
    // Fields the function does not name read as zero; values of a variable
    // part are written whole, so only the layout up to them is cleared.
    uint32_t layout = sizeof(LS_ORDER_HEADER);
    for (uint16_t i = 0; i < count; ++i)
        layout += ClientWidth(desc[i]);
    if (vp)
        layout = vp->trailing ? layout + vp->limit * vp->entryWidth : vp->clientValueBytesAt + 2;
    std::memset(order, 0, std::min<uint32_t>(layout, LS_MAX_CLIENT_ORDER));
    Args args(pArgs);
    uint32_t cb = 0;
    APIRET rc = PackFields(desc, count, plan, args, order, LS_MAX_CLIENT_ORDER, &cb);
    if (rc)
        return rc;
    if (code == kqz::ls::Wire(kqz::ls::OrderCode::kItemAttr))
        PackItemAttr(order, args);
    else if (vp && vp->trailing)
        rc = PackEntries(order, *vp, code == kqz::ls::Wire(kqz::ls::OrderCode::kDefClassView), args, &cb);
    else if (vp && vp->kindAt >= 0)
        rc = PackNodes(order, *vp, args, &cb);
    else if (vp)
        rc = PackValues(order, *vp, args, &cb);
    if (rc)
        return rc;
    LsWriteOrderHeader(order, cb, 0, code);
    return 0;
}

// Wire bytes of the variable character fields of a client-form order.
APIRET TextBytes(const ISOFIELDDESC *desc, uint16_t count, const unsigned char *order, uint32_t *pcb)
{
    uint32_t off = sizeof(LS_ORDER_HEADER);
    uint32_t sum = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (!KnownType(desc[i].bType))
            return LS_RC_BAD_DESC_TYPE;
        const uint32_t w = ClientWidth(desc[i]);
        if (off + w > LS_MAX_CLIENT_ORDER)
            return LS_RC_BAD_DESC_TYPE;
        if (desc[i].bType == ISO_FT_VARCHAR)
            sum += static_cast<uint32_t>(strnlen(reinterpret_cast<const char *>(order + off), w));
        off += w;
    }
    *pcb = sum;
    return 0;
}

} // namespace

#define KQZ_OWN(code)                                             \
    APIRET PackOwn##code(void *pElement, const LS_ARGLIST *pArgs) \
    {                                                             \
        return PackOwn(code, pElement, pArgs);                    \
    }
KQZ_OWN(1012);
KQZ_OWN(1023);
KQZ_OWN(1045);
KQZ_OWN(1056);
KQZ_OWN(1089);
KQZ_OWN(1112);
KQZ_OWN(1134);
KQZ_OWN(1212);
KQZ_OWN(1223);
KQZ_OWN(1234);
KQZ_OWN(1312);
KQZ_OWN(1323);
KQZ_OWN(1345);
KQZ_OWN(1356);
KQZ_OWN(1367);
KQZ_OWN(1412);
KQZ_OWN(1423);
KQZ_OWN(1512);
KQZ_OWN(1523);
KQZ_OWN(1534);
KQZ_OWN(1612);
KQZ_OWN(1912);
KQZ_OWN(1923);
KQZ_OWN(1934);
KQZ_OWN(1954);
KQZ_OWN(1965);
KQZ_OWN(1976);
KQZ_OWN(1987);
KQZ_OWN(1998);
KQZ_OWN(2012);
KQZ_OWN(2176);
KQZ_OWN(2221);
#undef KQZ_OWN

namespace {

// The wire bytes of an order's variable part in client form: its entries
// and, when it has values, the value-bytes word and the values it counts.
APIRET VarBytes(kqz::ls::OrderCode code, uint32_t *pulLength, const void *pOrder)
{
    const VarPart &vp = *FindVar(kqz::ls::Wire(code));
    const auto *o = static_cast<const unsigned char *>(pOrder);
    const uint32_t n = Get16(o + vp.countAt);
    if (n > vp.limit)
        return vp.tooMany;
    *pulLength += vp.entryWidth * n + (vp.trailing ? 0 : Get16(o + vp.clientValueBytesAt));
    return 0;
}

} // namespace

const char *OwnPackOps(uint16_t code)
{
    const PackPlan *p = FindPlan(code);
    return p ? p->ops : nullptr;
}

APIRET VarLength1954(uint32_t *p, const void *o)
{
    return VarBytes(kqz::ls::OrderCode::kSetAttrValues, p, o);
}
APIRET VarLength1356(uint32_t *p, const void *o)
{
    return VarBytes(kqz::ls::OrderCode::kStaticQuery, p, o);
}
APIRET VarLength1965(uint32_t *p, const void *o)
{
    return VarBytes(kqz::ls::OrderCode::kViewSearch, p, o);
}
APIRET VarLength1923(uint32_t *p, const void *o)
{
    return VarBytes(kqz::ls::OrderCode::kDefIndexClass, p, o);
}
APIRET VarLength1934(uint32_t *p, const void *o)
{
    return VarBytes(kqz::ls::OrderCode::kDefClassView, p, o);
}
APIRET VarLength1976(uint32_t *p, const void *o)
{
    return VarBytes(kqz::ls::OrderCode::kDefDbmsIndex, p, o);
}

} // namespace kqz::rs

using namespace kqz::rs;

extern "C" {

KQZAPI APIRET LibPackageStandardOrder(uint16_t usOrderCode, uint32_t ulInitialLength, uint16_t usOrderNum,
                                      PFNLSDESC pfnDesc, const LS_ARGLIST *pArgs, void *pOrder)
{
    if (!pfnDesc || !pOrder)
        return LS_RC_BAD_DESC_TYPE;
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    pfnDesc(&count, &desc);
    if (count && !desc)
        return LS_RC_BAD_DESC_TYPE;
    // The initial length is the room the caller gave the order, when known.
    const uint32_t area =
        ulInitialLength ? std::min<uint32_t>(ulInitialLength, LS_MAX_CLIENT_ORDER) : LS_MAX_CLIENT_ORDER;
    auto *order = static_cast<unsigned char *>(pOrder);
    Args args(pArgs);
    uint32_t cb = 0;
    APIRET rc = PackFields(desc, count, nullptr, args, order, area, &cb);
    if (rc)
        return rc;
    LsWriteOrderHeader(order, cb, usOrderNum, usOrderCode);
    return 0;
}

KQZAPI APIRET LibQueryOrderLength(uint16_t usOrderCode, uint32_t *pulLength, const void *pOrder)
{
    const LS_ORDER_DESC_ENTRY *e = FindEntry(usOrderCode);
    if (!e)
        return LS_RC_NO_DESCRIPTOR;
    if (!pulLength || !pOrder)
        return LS_RC_BAD_DESC_TYPE;
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    e->pfnDesc(&count, &desc);
    uint32_t text = 0;
    APIRET rc = TextBytes(desc, count, static_cast<const unsigned char *>(pOrder), &text);
    if (rc)
        return rc;
    uint32_t len = e->usFixedLength + text;
    if (e->pfnVarLength && (rc = e->pfnVarLength(&len, pOrder)) != 0)
        return rc;
    *pulLength = len;
    return 0;
}

KQZAPI char LibActionCodeToByteCode(int32_t lCode)
{
    switch (lCode) {
    case 0: return '\0';
    case 1: return '0';
    case 2: return '1';
    case 3: return '2';
    default: return '9';
    }
}

KQZAPI const char *LibActionCodeToByteStr(int32_t lCode)
{
    switch (lCode) {
    case 1: return "0";
    case 2: return "1";
    case 3: return "2";
    case 0: return "";
    default: return "9";
    }
}

// Item ids name new items on every client at once: the random part comes
// from the system's generator, not from a generator seeded with the time,
// so two processes started in the same moment never make the same ids.
KQZAPI void LibMakeItemId(char *pszItemId)
{
    static std::atomic<uint32_t> made{0};
    if (!pszItemId)
        return;
    uint32_t r[5];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r)) {
        const uint64_t seed = static_cast<uint64_t>(std::time(nullptr)) ^ (static_cast<uint64_t>(getpid()) << 20) ^
                              reinterpret_cast<uintptr_t>(&r);
        for (int i = 0; i < 5; ++i)
            r[i] = static_cast<uint32_t>((seed >> (i * 7)) * 2654435761u + static_cast<uint32_t>(i) * 40503u);
    }
    char *s = pszItemId;
    s[0] = static_cast<char>('A' + r[0] % 26);
    s[8] = static_cast<char>('A' + (r[0] / 26) % 26);
    for (int i = 1; i <= 3; ++i) {
        s[i] = kAlphabet[r[i] % 39];
        s[4 + i] = kAlphabet[(r[i] / 39) % 39];
    }
    s[4] = kAlphabet[r[4] % 39];
    s[9] = kAlphabet[(r[4] / 39) % 39];
    const uint64_t n = made.fetch_add(1);
    uint64_t t = static_cast<uint64_t>(std::time(nullptr));
    for (int pos = 15; pos >= 10; --pos) {
        s[pos] = kAlphabet[(t + n) % 39];
        t /= 39;
    }
    s[16] = '\0';
}

} // extern "C"
