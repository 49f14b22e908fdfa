// The order operations against a session whose daemon, element store and
// isolator are the stand-in of lcfake.h: every refused order adds nothing,
// and an accepted order's bytes are read back field by field by its order
// descriptor's layout.
#include "fixture.h"
#include "kqzcmn.h"
#include "kqzdmn.h"
#include "kqzlcst.h"
#include "kqzlcord.h"
#include "lcfake.h"
#include "lcint.h"
#include "lcsess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using kqz::lc::OpenOrder;
using kqz::lc::OrderCount;

// Sixteen capital letters, so both the strict and the lenient item id checks accept it. A refusal
// case that passes this id therefore shows a check on one of its other arguments, as long as those
// are valid too.
constexpr const char *kGoodId = "ABCDEFGHIJKLMNOP";
// SetUp logs the session on under this name. The disconnect test relies on it: there the word
// CURRENT has to come out of the packed order as this patron.
constexpr const char *kPatron = "ORDERPATRON";

// One field of a packed order, found by its index in the order's descriptor.
struct Field {
    // The offset counts from the first byte of the packed order, header included, so it can be
    // added directly to the start of the bytes. The width is in bytes.
    uint32_t offset = 0, width = 0;
};

// Finds a field by adding up the widths of the fields before it, since packed fields follow one
// another without padding. With a short, a long and a 16-byte character field, index 2 comes out
// as the header size plus 6, width 16. The index has to be one the order's descriptor has.
Field FieldOf(uint16_t code, uint16_t index)
{
    // The layout comes from the same descriptor the library publishes for the order code, so a
    // test names a field by index and needs no copy of the offsets.
    PFNLSDESC fn = LLsQueryOrderDescFunction(code);
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    EXPECT_LT(index, count);
    // The descriptor lists only the fields behind the header, so the walk has to start after it.
    // Starting at 0 would shift each offset by the header's size.
    uint32_t off = sizeof(LS_ORDER_HEADER);
    for (uint16_t i = 0;; ++i) {
        // Numbers have widths fixed by their type, 2 and 4 bytes; the descriptor's length is
        // consulted just for the other types.
        const uint32_t w = desc[i].bType == ISO_FT_SHORT ? 2 : desc[i].bType == ISO_FT_LONG ? 4 : desc[i].ulLength;
        if (i == index)
            return {off, w};
        off += w;
    }
}

// The order of the open request at the index, as packed.
class Packed {
public:
    // Copies the order's bytes out of the session, so the object stays readable after further
    // orders are added or the request is aborted. When OpenOrder gives no order, the copy stays
    // empty, and the accessors that read from fixed offsets must not be used.
    Packed(const LIBSESSION *s, uint16_t i)
    {
        uint32_t cb = 0;
        const uint8_t *p = OpenOrder(s, i, &cb);
        if (p)
            bytes_.assign(p, p + cb);
    }
    bool Present() const { return bytes_.size() >= sizeof(LS_ORDER_HEADER); }
    // The order code sits at byte 6 of the header. The field accessors depend on it, as it picks
    // the descriptor they look their index up in.
    uint16_t Code() const { return Get16(6); }
    uint32_t Length() const { return Get32(0); }
    // A character field without its trailing blanks (a variable field up to its zero).
    std::string Text(uint16_t index) const
    {
        // Cuts first at a zero and then at trailing blanks, in that order, so blank padding in
        // front of a zero goes too. Leading and inner blanks stay: the usage text ' 2 4 ' reads
        // back as ' 2 4'. A test that cares about the padding has to use Raw.
        const Field f = FieldOf(Code(), index);
        std::string t(reinterpret_cast<const char *>(bytes_.data() + f.offset), f.width);
        t.resize(strnlen(t.c_str(), f.width));
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }
    // A character field exactly as packed.
    std::string Raw(uint16_t index) const
    {
        // Keeps padding and zeros, so a blank-padded eight-byte rep type reads as TIFF followed by
        // four blanks, and a field of nothing but blanks differs from an empty one.
        const Field f = FieldOf(Code(), index);
        return std::string(reinterpret_cast<const char *>(bytes_.data() + f.offset), f.width);
    }
    int32_t Number(uint16_t index) const
    {
        // Meant for number fields. A two-byte field is sign-extended, so 0xFFFD reads as -3 and
        // not as 65533; any other width is read as four bytes.
        const Field f = FieldOf(Code(), index);
        return f.width == 2 ? static_cast<int16_t>(Get16(f.offset)) : static_cast<int32_t>(Get32(f.offset));
    }
    uint16_t Get16(uint32_t at) const
    {
        uint16_t v = 0;
        // Copied byte by byte because packed values need not be aligned: the tests read a count at
        // the odd offset 49. The value is taken in the host's byte order.
        std::memcpy(&v, bytes_.data() + at, 2);
        return v;
    }
    uint32_t Get32(uint32_t at) const
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes_.data() + at, 4);
        return v;
    }
    std::string At(uint32_t at, uint32_t n) const
    {
        // Works on a position in the order and not on a field index. It serves the lists of values
        // behind the fixed fields, whose places depend on the entries before them.
        return std::string(reinterpret_cast<const char *>(bytes_.data() + at), n);
    }

private:
    std::vector<uint8_t> bytes_;
};

class OrderTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        kqz::lcfake::Reset();
        // Passwords are enciphered with the installation's key.
        ASSERT_EQ(CmnCreateKey(), 0u);
        // The order of these steps matters: the root first, then the key inside it, then the
        // session, because LibChooseLibrary is handed a password. A failed assertion here keeps
        // the test body from running, though TearDown still runs.
        ASSERT_EQ(LibStartSession("", "ORDERS", "ORDERCLI", "SECRET", 0, 0, &s, 0), 0);
        ASSERT_EQ(LibChooseLibrary(s, "LIBRARY", "ORDTEST", kPatron, "PASSWORD", 0, nullptr, 0, nullptr, nullptr), 0);
    }
    void TearDown() override
    {
        // A SetUp that failed early leaves the session null, and TearDown runs in that case as
        // well.
        if (s) {
            // Drops the orders a test left in the open request, so the session ends with nothing
            // pending. Many tests stop after reading a packed order and rely on this.
            LibAbortRequest(s);
            LibEndSession(s);
        }
        FreshRoot::TearDown();
    }
    // The index is the order count less one, so at least one order must have been accepted. After
    // a call that may have been refused, assert its return code first.
    Packed Last() const { return Packed(s, static_cast<uint16_t>(OrderCount(s) - 1)); }

    PLIBSESSION s = nullptr;
};

// ---- refused orders add nothing -------------------------------------------------

struct Refusal {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores; the test library accepts nothing else there.
    const char *name;
    // Takes just the session, because that does not exist until the fixture has run. The other
    // arguments are fixed inside the function.
    std::function<uint16_t(PLIBSESSION)> call;
    uint16_t code;
};

// The test library finds this overload through the type's namespace and prints the case's name
// with a failure. Without it the report would show the raw bytes of the struct.
void PrintTo(const Refusal &r, std::ostream *os)
{
    *os << r.name;
}

LibPartAttrRecord PartAttrs(std::function<void(LibPartAttrRecord &)> set)
{
    // Starting from a zeroed record matters: each flag is then off and each text empty, so the
    // setter states everything in which the case differs from a record that asks for nothing.
    LibPartAttrRecord r{};
    set(r);
    return r;
}

LibItemInfoRecord ItemInfo(std::function<void(LibItemInfoRecord &)> set)
{
    LibItemInfoRecord r{};
    set(r);
    return r;
}

// A rep type the call may change in place.
struct Rep {
    // A writable buffer, because the calls upper-case and trim the rep type where it stands; a
    // string literal could not be passed. The 31 usable characters leave room for names that are
    // too long on purpose. Make a new one for each call, since the previous call may have changed
    // the text.
    char text[32];
    explicit Rep(const char *t) { std::snprintf(text, sizeof text, "%s", t); }
};

// A length of -1 asks the call to work out the length from the text; a length of 0 with a null
// text makes an entry without a value. The record keeps the pointer and not a copy, so the text
// has to outlive the call that uses it.
ATTRVALUELIST CharValue(int32_t type, int16_t length, const char *text, int16_t attr = 7)
{
    ATTRVALUELIST v{};
    v.usAttrID = attr;
    v.lAttrType = type;
    v.sLength = length;
    v.value.pszValue = text;
    return v;
}

// One character above the 16384 that the dynamic query test shows to be accepted, so it meets the
// limit from the other side.
const std::string kLong16385(16385, 'x');

// The records are static for two reasons: the functions in the table run long after this one has
// returned, and functions without captures can name static variables. A new case should break one
// rule and keep its other arguments valid; otherwise an earlier check may answer with its own
// code.
std::vector<Refusal> Refusals()
{
    // Flags a location and a short text at once. It is the pair that is refused, with 8689; a
    // location by itself is accepted by the part store test further down.
    static LibPartAttrRecord twoTexts = PartAttrs([](auto &r) {
        r.fLocation = r.fShortText = 1;
        std::strcpy(r.achLocation, "there");
        std::strcpy(r.achShortText, "short");
    });
    // The flag announces a description while the text stays empty, and a flagged text has to have
    // content.
    static LibPartAttrRecord emptyDescription = PartAttrs([](auto &r) { r.fDescription = 1; });
    static LibPartAttrRecord negativeRetention = PartAttrs([](auto &r) {
        r.fRetention = 1;
        r.sRetention = -1;
    });
    // Fills the array to its last byte and leaves no room for the closing zero. The call has to
    // notice this within the array's bounds instead of reading on for a terminator.
    static LibPartAttrRecord longMgmt = PartAttrs([](auto &r) {
        r.fManagementClass = 1;
        std::memset(r.achManagementClass, 'M', sizeof r.achManagementClass);
    });
    // Kind 6 here and kind 2 in the next record expect the same code, 8731. One lies among small
    // numbers and the other higher, so a check for an upper bound alone would not satisfy both.
    static LibItemInfoRecord kind6 = ItemInfo([](auto &r) {
        r.fAccess = 1;
        r.ulAccessKind = 6;
    });
    static LibItemInfoRecord kind2 = ItemInfo([](auto &r) {
        r.fAccess = 1;
        r.ulAccessKind = 2;
    });
    // The access kind stays 0 from the zeroed record. Kind 0 needs the name of an access list
    // item, which is empty here, so the code is 8758 and not the one for an unknown kind.
    static LibItemInfoRecord kind0NoText = ItemInfo([](auto &r) { r.fAccess = 1; });
    static LibItemInfoRecord emptyParent = ItemInfo([](auto &r) { r.fParentFolder = 1; });
    static LibItemInfoRecord emptyDesc = ItemInfo([](auto &r) { r.fDescription = 1; });
    static LibItemInfoRecord negative = ItemInfo([](auto &r) {
        r.fSecurity = 1;
        r.sSecurity = -2;
    });
    static LibItemInfoRecord longOwner = ItemInfo([](auto &r) {
        r.fOwner = 1;
        std::memset(r.achOwner, 'O', sizeof r.achOwner);
    });
    // The attribute id 0 is the whole fault: the same type and length with an ordinary id are
    // accepted in the attribute value tests.
    static ATTRVALUELIST noView = CharValue(452, -1, "X", 0);
    static ATTRVALUELIST emptyText = CharValue(452, -1, "");
    // Type 470 is not among the types the accepting tests use, which are 448, 452, 480, 484, 496
    // and 500. The length is a plausible 4, so the type is what gets refused.
    static ATTRVALUELIST unknownType = [] {
        ATTRVALUELIST v{};
        v.usAttrID = 3;
        v.lAttrType = 470;
        v.sLength = 4;
        return v;
    }();
    // For a number of type 496 a length of -1 is accepted and completed to 4. This record has -2,
    // which shows that -1 is a special value and not a sample of negative lengths.
    static ATTRVALUELIST negativeLength = [] {
        ATTRVALUELIST v{};
        v.usAttrID = 3;
        v.lAttrType = 496;
        v.sLength = -2;
        return v;
    }();
    // An entry without a value. Setting attribute values accepts this same shape, while a
    // statistics query refuses it with 8760, since there each value has to be something to compare
    // with.
    static ATTRVALUELIST noText = CharValue(452, 0, nullptr);
    // The name has content but begins with a blank, so a check for emptiness alone would let it
    // pass.
    static LibSmsInfoRecord blankServer = [] {
        LibSmsInfoRecord r{};
        r.fObjectServer = 1;
        std::strcpy(r.achObjectServer, " OS");
        return r;
    }();
    // The copy takes 17 bytes: the name padded to the 16 of an item id, and its closing zero. The
    // flags and value 4 are filled in so that the basket is the one thing left to refuse.
    static LibWorkslipRecord topBasket = [] {
        LibWorkslipRecord r{};
        r.fWorkbasketId = 1;
        std::memcpy(r.achWorkbasketId, "Top Folder      ", 17);
        r.fValue2 = r.fValue3 = 1;
        r.usValue4 = 1;
        return r;
    }();
    // The same record with no workbasket, which adding a workslip requires. The expected code
    // differs from the one for the top folder as a basket.
    static LibWorkslipRecord noBasket = [] {
        LibWorkslipRecord r{};
        r.fValue2 = r.fValue3 = 1;
        r.usValue4 = 1;
        return r;
    }();
    // Has its basket and both flags but leaves value 4 at zero. The accepted workslip case sets
    // value 4 to 4, and here the zero is answered with 8708.
    static LibWorkslipRecord zeroValue4 = [] {
        LibWorkslipRecord r{};
        r.fWorkbasketId = 1;
        std::strcpy(r.achWorkbasketId, "BASKET");
        r.fValue2 = r.fValue3 = 1;
        return r;
    }();
    // Set beside the accepted SuspendAdd case, this one has value 1 still at zero and no first
    // text, so the suspension has nothing that would end it by count or by time stamp.
    static LibSuspendItemRecord suspendNoText = [] {
        LibSuspendItemRecord r{};
        r.usCount = 1;
        r.fValue1 = r.fValue2 = r.fWorkbasketId = 1;
        std::strcpy(r.achWorkbasketId, "BASKET");
        return r;
    }();
    // Release kind 3 is refused where the accepted delete case passes 2. The other members can
    // stay zero, as a delete does not ask for a basket.
    static LibSuspendItemRecord suspendBadRelease = [] {
        LibSuspendItemRecord r{};
        r.usReleaseKind = 3;
        return r;
    }();
    // 70000 needs more than 16 bits; cut down to 16 it would turn into 4464, a different and
    // plausible code page. The call has to refuse it and not shorten it.
    static LibControlParamsRecord codepageTooWide = [] {
        LibControlParamsRecord r{};
        r.fLibCodepage = 1;
        r.ulLibCodepage = 70000;
        return r;
    }();
    // 40000 lies above 32767, the largest signed 16-bit number, although it would fit an unsigned
    // one.
    static LibControlParamsRecord aclChoiceTooWide = [] {
        LibControlParamsRecord r{};
        r.fAccessListChoice = 1;
        r.sAccessListChoice = 40000;
        return r;
    }();
    // A record that flags nothing, for cases whose fault lies in the action or in the
    // configuration name. It has to exist, because a null record is refused with a code of its
    // own.
    static LibControlParamsRecord anyParams{};
    static LibClassDefBlock badClassKind = [] {
        LibClassDefBlock r{};
        r.fAccess = 1;
        r.ulAccessKind = 2;
        return r;
    }();
    // A writable array, because LibDefineControlParams turns the name into capitals in place.
    // Several cases share it, which does no harm: either spelling is an acceptable name.
    static char lowerConfig[] = "config";

    // The codes are written as numbers, so a changed constant in the library shows up as a failing
    // case. A code's meaning depends on the call: 8672, for example, answers a bad flag in one
    // call and a missing record in another. Compare codes within one operation.
    return {
        // Items and parts.
        {"DescribeEmptyId", [](auto s) { return LibDescribeItem(s, "", 0, 0, nullptr); }, 8692},
        {"DescribeTopFolder", [](auto s) { return LibDescribeItem(s, "Top Folder", 0, 0, nullptr); }, 8692},
        {"DescribeAllPrivsAcl", [](auto s) { return LibDescribeItem(s, "ALLPRIVILEGESACL", 0, 0, nullptr); }, 8692},
        {"DescribeKind1NoText", [](auto s) { return LibDescribeItem(s, kGoodId, 0, 1, nullptr); }, 8757},
        {"DescribeKind2TextTooLong", [](auto s) { return LibDescribeItem(s, kGoodId, 0, 2, kLong16385.c_str()); },
         8757},
        {"DescribeKind4", [](auto s) { return LibDescribeItem(s, kGoodId, 0, 4, "t"); }, 8672},
        {"PropertyLongId", [](auto s) { return LibItemProperty(s, "ABCDEFGHIJKLMNOPQ", "ENU", 0, "n", "v"); }, 8692},
        {"PropertyNoLanguage", [](auto s) { return LibItemProperty(s, kGoodId, "", 0, "n", "v"); }, 8723},
        {"PropertyNoName", [](auto s) { return LibItemProperty(s, kGoodId, "ENU", 0, "", "v"); }, 8603},
        {"PropertyName33",
         [](auto s) { return LibItemProperty(s, kGoodId, "ENU", 0, std::string(33, 'n').c_str(), "v"); }, 8603},
        {"PropertyKind1NoValue", [](auto s) { return LibItemProperty(s, kGoodId, "ENU", 1, "n", nullptr); }, 8756},
        {"PropertyValue101",
         [](auto s) { return LibItemProperty(s, kGoodId, "ENU", 2, "n", std::string(101, 'v').c_str()); }, 8756},
        {"PropertyKind4", [](auto s) { return LibItemProperty(s, kGoodId, "ENU", 4, "n", "v"); }, 8671},
        {"NameNoId", [](auto s) { return LibNameItem(s, nullptr, 0, "n", "t", "t2"); }, 8692},
        {"NameName27", [](auto s) { return LibNameItem(s, kGoodId, 0, std::string(27, 'n').c_str(), "t", "t2"); },
         8672},
        {"NameNoText", [](auto s) { return LibNameItem(s, kGoodId, 0, "n", "", "t2"); }, 8673},
        {"NameText2Long", [](auto s) { return LibNameItem(s, kGoodId, 0, "n", "t", std::string(121, 'x').c_str()); },
         8674},
        {"NameKind7", [](auto s) { return LibNameItem(s, kGoodId, 7, "n", "t", "t2"); }, 8671},
        {"LinkNoSource", [](auto s) { return LibLinkItems(s, "", "", 0, kGoodId, "", kGoodId, 0); }, 8692},
        {"LinkSourceText89",
         [](auto s) { return LibLinkItems(s, kGoodId, std::string(89, 's').c_str(), 0, kGoodId, "", kGoodId, 1); },
         8702},
        {"LinkTargetText89",
         [](auto s) { return LibLinkItems(s, kGoodId, "", 0, kGoodId, std::string(89, 't').c_str(), kGoodId, 1); },
         8703},
        {"LinkNegativeValue", [](auto s) { return LibLinkItems(s, kGoodId, "", -1, kGoodId, "", kGoodId, 2); }, 8704},
        {"LinkNoThirdItem", [](auto s) { return LibLinkItems(s, kGoodId, "", 0, kGoodId, "", "", 0); }, 8692},
        {"LinkKind5", [](auto s) { return LibLinkItems(s, kGoodId, "", 0, kGoodId, "", kGoodId, 5); }, 8675},
        {"DiscardKind11",
         [](auto s) {
             Rep r("TIFF");
             return LibDiscardBlobs(s, 11, 0, 0, kGoodId, r.text, 1, 0, 0);
         },
         8670},
        {"DiscardFlag1",
         [](auto s) {
             // The value 2 stands in the first flag here and in the second flag of the next case.
             // The differing codes, 8671 and 8672, tell the two arguments apart.
             Rep r("TIFF");
             return LibDiscardBlobs(s, 0, 2, 0, kGoodId, r.text, 1, 0, 0);
         },
         8671},
        {"DiscardFlag2",
         [](auto s) {
             Rep r("TIFF");
             return LibDiscardBlobs(s, 0, 0, 2, kGoodId, r.text, 1, 0, 0);
         },
         8672},
        {"DiscardPartLenientId",
         [](auto s) {
             // Discarding a part applies the strict id check, so seven letters are refused. The
             // DiscardFlag3 case passes the same short id with kind 6, gets past the id and fails
             // on its last flag instead.
             Rep r("TIFF");
             return LibDiscardBlobs(s, 4, 0, 0, "SHORTID", r.text, 1, 0, 0);
         },
         8692},
        {"DiscardPartBadRep",
         [](auto s) {
             // A rep type has to begin with a letter. The same text is tried on a retrieve below,
             // with the same answer.
             Rep r("1TIFF");
             return LibDiscardBlobs(s, 0, 0, 0, kGoodId, r.text, 1, 0, 0);
         },
         8732},
        {"DiscardItemTopFolder", [](auto s) { return LibDiscardBlobs(s, 6, 0, 0, "Top Folder", nullptr, 0, 0, 0); },
         8692},
        {"DiscardFlag3", [](auto s) { return LibDiscardBlobs(s, 6, 0, 0, "SHORTID", nullptr, 0, 0, 2); }, 8688},
        {"MoveKind2",
         [](auto s) {
             Rep r("TIFF");
             return LibMoveBlobs(s, 2, kGoodId, r.text, 1, 0, nullptr);
         },
         8670},
        {"MoveServerLeadingBlank",
         [](auto s) {
             Rep r("TIFF");
             return LibMoveBlobs(s, 3, kGoodId, r.text, 1, 0, &blankServer);
         },
         8696},
        {"MoveFlag2",
         [](auto s) {
             Rep r("TIFF");
             return LibMoveBlobs(s, 3, kGoodId, r.text, 1, 2, nullptr);
         },
         8674},
        {"PartAttrTwoTexts",
         [](auto s) {
             Rep r("TIFF");
             return LibSetPartAttributes(s, 0, kGoodId, r.text, 1, 0, &twoTexts);
         },
         8689},
        {"PartAttrEmptyDescription",
         [](auto s) {
             Rep r("TIFF");
             return LibSetPartAttributes(s, 0, kGoodId, r.text, 1, 0, &emptyDescription);
         },
         8695},
        {"PartAttrNegativeRetention",
         [](auto s) {
             Rep r("TIFF");
             return LibSetPartAttributes(s, 0, kGoodId, r.text, 1, 0, &negativeRetention);
         },
         8700},
        {"PartAttrUnterminatedClass",
         [](auto s) {
             Rep r("TIFF");
             return LibSetPartAttributes(s, 0, kGoodId, r.text, 1, 0, &longMgmt);
         },
         8734},
        {"ItemAttrTopFolder", [](auto s) { return LibSetItemAttributes(s, "Top Folder      ", nullptr); }, 8692},
        {"ItemAttrAccessKind6", [](auto s) { return LibSetItemAttributes(s, kGoodId, &kind6); }, 8731},
        {"ItemAttrAccessKind2", [](auto s) { return LibSetItemAttributes(s, kGoodId, &kind2); }, 8731},
        {"ItemAttrKind0NoText", [](auto s) { return LibSetItemAttributes(s, kGoodId, &kind0NoText); }, 8758},
        {"ItemAttrEmptyParent", [](auto s) { return LibSetItemAttributes(s, kGoodId, &emptyParent); }, 8690},
        {"ItemAttrUnterminatedOwner", [](auto s) { return LibSetItemAttributes(s, kGoodId, &longOwner); }, 8691},
        {"ItemAttrEmptyDescription", [](auto s) { return LibSetItemAttributes(s, kGoodId, &emptyDesc); }, 8701},
        {"StoreItemNegativeNumber", [](auto s) { return LibStoreItemOnly(s, &negative, 1, nullptr); }, 8699},
        {"SetValuesTopFolder", [](auto s) { return LibSetAttrValues(s, 1, "Top Folder", 1, 0, nullptr, 0, nullptr); },
         8692},
        {"SetValuesSecondId17",
         [](auto s) { return LibSetAttrValues(s, 1, kGoodId, 1, 0, "ABCDEFGHIJKLMNOPQ", 0, nullptr); }, 8692},
        {"SetValuesAction4", [](auto s) { return LibSetAttrValues(s, 4, kGoodId, 1, 0, nullptr, 0, nullptr); }, 8670},
        {"SetValuesNoView", [](auto s) { return LibSetAttrValues(s, 1, kGoodId, 0, 0, nullptr, 0, nullptr); }, 8672},
        {"SetValuesChangeNoValues", [](auto s) { return LibSetAttrValues(s, 2, kGoodId, 1, 0, nullptr, 0, nullptr); },
         8686},
        {"SetValues51",
         [](auto s) {
             // Each of the 51 values would be accepted by itself, so the count is what gets
             // refused. The code is the same as for a change that brings no values at all: both
             // are about the number of values.
             std::vector<ATTRVALUELIST> v(51, CharValue(452, -1, "X"));
             return LibSetAttrValues(s, 1, kGoodId, 1, 0, nullptr, 51, v.data());
         },
         8686},
        {"SetValuesZeroViewInValue", [](auto s) { return LibSetAttrValues(s, 1, kGoodId, 1, 0, nullptr, 1, &noView); },
         8760},
        {"SetValuesEmptyText", [](auto s) { return LibSetAttrValues(s, 1, kGoodId, 1, 0, nullptr, 1, &emptyText); },
         8760},
        {"SetValuesUnknownValueType",
         [](auto s) { return LibSetAttrValues(s, 1, kGoodId, 1, 0, nullptr, 1, &unknownType); }, 8760},
        {"SetValuesNegativeNumberLength",
         [](auto s) { return LibSetAttrValues(s, 1, kGoodId, 1, 0, nullptr, 1, &negativeLength); }, 8760},
        {"SetValuesNoValueIsForSettingOnly", [](auto s) { return LibStatQuery(s, 5, 1, 0, 0, 1, &noText); }, 8760},
        {"CheckInAction4", [](auto s) { return LibCheckIn(s, 4, kGoodId, 0); }, 8619},
        {"CheckOutNoId", [](auto s) { return LibCheckOut(s, "GROUP", "", 0, 0, 0); }, 8692},
        {"CheckOutFlag2", [](auto s) { return LibCheckOut(s, "GROUP", kGoodId, 2, 0, 0); }, 8672},
        {"CheckOutNoGroup", [](auto s) { return LibCheckOut(s, "", kGoodId, 0, 0, 0); }, 8620},
        {"RetrieveByLabelBadLabel",
         [](auto s) {
             // Seven characters, so within the length of a rep type; it is the blank in the middle
             // that is refused. Trailing blanks, by contrast, are trimmed off and accepted.
             Rep r("LABEL 1");
             return LibRetrieveByLabel(s, 0, "ITEM", r.text, 1, 0);
         },
         8732},
        {"RetrieveByNameLongName",
         [](auto s) {
             // Nine characters, one more than a rep type field of eight holds.
             Rep r("NINECHARS");
             return LibRetrieveByName(s, 0, "", "ITEM", "DIR", r.text, 1, 0);
         },
         8732},
        {"RetrieveLowerFirstLetter",
         [](auto s) {
             // The next three cases each spoil one character of an otherwise good id: a small
             // first letter, then a digit and a blank in the ninth place. The lenient check would
             // accept them, as the test of both checks shows.
             Rep r("TIFF");
             return LibRetrieveItemPart(s, 0, "aBCDEFGHIJKLMNOP", r.text, 1, 0);
         },
         8692},
        {"RetrieveDigitAtNine",
         [](auto s) {
             Rep r("TIFF");
             return LibRetrieveItemPart(s, 0, "ABCDEFGH1JKLMNOP", r.text, 1, 0);
         },
         8692},
        {"RetrieveBlankInId",
         [](auto s) {
             Rep r("TIFF");
             return LibRetrieveItemPart(s, 0, "ABCDEFGH JKLMNOP", r.text, 1, 0);
         },
         8692},
        {"RetrieveNoRep", [](auto s) { return LibRetrieveItemPart(s, 0, kGoodId, nullptr, 1, 0); }, 8732},
        {"RetrieveRepBlankInside",
         [](auto s) {
             Rep r("TI FF");
             return LibRetrieveItemPart(s, 0, kGoodId, r.text, 1, 0);
         },
         8732},
        {"RetrieveRepDigitFirst",
         [](auto s) {
             Rep r("1TIFF");
             return LibRetrieveItemPart(s, 0, kGoodId, r.text, 1, 0);
         },
         8732},
        {"RetrieveRepNine",
         [](auto s) {
             Rep r("ABCDEFGHI");
             return LibRetrieveItemPart(s, 0, kGoodId, r.text, 1, 0);
         },
         8732},
        {"SearchKind5", [](auto s) { return LibItemSearch(s, 0, 5, 1, 0, 0, 0, 0, nullptr); }, 8735},
        {"SearchScope0", [](auto s) { return LibItemSearch(s, 0, 1, 0, 0, 0, 0, 0, nullptr); }, 8736},

        // Definitions.
        {"PatronAction3",
         [](auto s) {
             // After the session come the action, the group flag, a second flag and the mask that
             // says which of the later values count. In the cases below the mask bit 0x100 selects
             // the new name and 0x01 the password.
             return LibDefinePatron(s, 3, 0, 0, 0, "P", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                    nullptr);
         },
         8670},
        {"PatronGroupFlag2",
         [](auto s) {
             return LibDefinePatron(s, 2, 2, 0, 0, "P", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                    nullptr);
         },
         8671},
        {"PatronFlagB2",
         [](auto s) {
             return LibDefinePatron(s, 2, 0, 2, 0, "P", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                                    nullptr);
         },
         8672},
        {"PatronPublic",
         [](auto s) {
             // The built-in public patron cannot be the subject of this call; an action and flags
             // that are otherwise in order do not help.
             return LibDefinePatron(s, 2, 0, 0, 0, "KQZ$PUBLIC", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                    nullptr, nullptr);
         },
         8674},
        {"PatronNewName27",
         [](auto s) {
             // Names end at 26 characters, as the 27 bytes reserved in the session block include
             // the closing zero. The mask bit has to be set, since it is what makes the new name
             // count.
             return LibDefinePatron(s, 1, 0, 0, 0x100, "P", std::string(27, 'n').c_str(), nullptr, nullptr, nullptr,
                                    nullptr, 0, 0, nullptr, nullptr);
         },
         8686},
        {"PatronPassword9",
         [](auto s) {
             // Nine characters against a limit of eight, which matches the eight enciphered bytes
             // an order can carry.
             return LibDefinePatron(s, 1, 0, 0, 0x01, "P", nullptr, "NINECHARS", nullptr, nullptr, nullptr, 0, 0,
                                    nullptr, nullptr);
         },
         8687},
        {"PatronAddNeedsEveryText",
         [](auto s) {
             // Adding a patron requires its texts whatever the mask says: the mask is 0, yet the
             // one empty text is refused. Adding a group is different and passes with null texts,
             // as the test of the masks shows.
             return LibDefinePatron(s, 0, 0, 0, 0, "P", nullptr, "PW", "PRIVSET", "ACL", "", 0, 0, "OS", "COLL");
         },
         8691},
        {"PatronAdminRename",
         [](auto s) {
             // This case and the next try two different changes on the built-in administrator and
             // expect the same code, so the refusal goes by the name and not by the value changed.
             return LibDefinePatron(s, 1, 0, 0, 0x100, "KQZADMIN", "OTHER", nullptr, nullptr, nullptr, nullptr, 0, 0,
                                    nullptr, nullptr);
         },
         8759},
        {"PatronAdminPassword",
         [](auto s) {
             return LibDefinePatron(s, 1, 0, 0, 0x01, "KQZADMIN", nullptr, "NEWPW", nullptr, nullptr, nullptr, 0, 0,
                                    nullptr, nullptr);
         },
         8759},
        {"GroupAction3", [](auto s) { return LibDefinePatronGroup(s, 3, "P", "G"); }, 8670},
        {"ObjServerAction0", [](auto s) { return LibDefineObjectServer(s, 0, 0, "OS", "", "", "", "", "", "", 0, 0); },
         8670},
        {"ObjServerFlags9Bits",
         [](auto s) { return LibDefineObjectServer(s, 1, 0x100, "OS", "", "", "", "", "", "", 0, 0); }, 8671},
        {"ObjServerBuiltIn",
         [](auto s) { return LibDefineObjectServer(s, 1, 0, "OBJSERV0", "", "", "", "", "", "", 0, 0); }, 8672},
        {"ObjServerText4b",
         [](auto s) { return LibDefineObjectServer(s, 1, 0, "OS", "", "", "12345", "", "", "", 0, 0); }, 8686},
        {"ObjServerOption2",
         [](auto s) { return LibDefineObjectServer(s, 1, 0, "OS", "", "", "", "", "", "", 0, 0x02); }, 8675},
        {"SmsText2Long", [](auto s) { return LibDefineSMSCollection(s, 1, "OS", "C", std::string(45, 'c').c_str()); },
         8673},
        {"AttrAddNonZeroId", [](auto s) { return LibDefineIndexClassAttr(s, 1, 5, "ENU", "A", 0, 0, 0, 0); }, 8724},
        {"AttrAddNoLanguage", [](auto s) { return LibDefineIndexClassAttr(s, 1, 0, "", "A", 0, 0, 0, 0); }, 8723},
        {"AttrAddNoName", [](auto s) { return LibDefineIndexClassAttr(s, 1, 0, "ENU", "", 0, 0, 0, 0); }, 8720},
        {"AttrAction4", [](auto s) { return LibDefineIndexClassAttr(s, 4, 0, "ENU", "A", 0, 0, 0, 0); }, 8718},
        {"ClassChangeNoId", [](auto s) { return LibDefineIndexClass(s, 2, 0, "ENU", "C", 0, 0, "", nullptr); }, 8725},
        {"ClassBadAccessKind", [](auto s) { return LibDefineIndexClass(s, 1, 0, "ENU", "C", 0, 0, "", &badClassKind); },
         8731},
        {"DbIndexAction2", [](auto s) { return LibDefineIndexOnIndexClass(s, 2, 1, "IX", 0, 0, nullptr); }, 8718},
        {"DbIndexName19",
         [](auto s) { return LibDefineIndexOnIndexClass(s, 1, 1, std::string(19, 'i').c_str(), 0, 0, nullptr); }, 8727},
        {"DbIndexFlag2", [](auto s) { return LibDefineIndexOnIndexClass(s, 1, 1, "IX", 2, 0, nullptr); }, 8728},
        {"ViewAddNonZeroId", [](auto s) { return LibDefineIndexClassView(s, 1, 1, 3, "ENU", "V", 0, nullptr); }, 8726},
        {"ViewAddNoName", [](auto s) { return LibDefineIndexClassView(s, 1, 1, 0, "ENU", "", 0, nullptr); }, 8722},
        {"LanguageAll", [](auto s) { return LibDefineNLSLanguage(s, 1, "ALLX", "Every"); }, 8723},
        {"LanguageAddNoName", [](auto s) { return LibDefineNLSLanguage(s, 1, "ENU", ""); }, 8742},
        {"KeywordNoLanguage", [](auto s) { return LibDefineNLSKeyword(s, 1, "", 0, 0, "K"); }, 8723},
        {"KeywordTooLong", [](auto s) { return LibDefineNLSKeyword(s, 2, "ENU", 0, 0, std::string(33, 'k').c_str()); },
         8750},
        {"PrivsAction2", [](auto s) { return LibDefinePrivileges(s, 2, "SET", 1, "1", 0, nullptr); }, 8718},
        {"PrivsBuiltIn", [](auto s) { return LibDefinePrivileges(s, 3, "MAXPRIVS", 0, nullptr, 0, nullptr); }, 8671},
        {"PrivsAddNoString", [](auto s) { return LibDefinePrivileges(s, 1, "SET", 1, "", 0, nullptr); }, 8673},
        {"PrivsDescription255",
         [](auto s) { return LibDefinePrivileges(s, 1, "SET", 1, "1", 1, std::string(255, 'd').c_str()); }, 8686},
        {"AclAction0", [](auto s) { return LibSetAccessList(s, 0, "ACL", 10, 0, kGoodId, 0, "P"); }, 8718},
        {"AclNoName2", [](auto s) { return LibSetAccessList(s, 1, "ACL", 10, 0, kGoodId, 0, ""); }, 8687},
        {"AclKind12", [](auto s) { return LibSetAccessList(s, 1, "ACL", 12, 0, kGoodId, 0, "P"); }, 8672},
        {"AclItemAllPrivs", [](auto s) { return LibSetAccessList(s, 1, "ACL", 10, 0, "ALLPRIVILEGESACL", 0, "P"); },
         8674},
        {"AclType1", [](auto s) { return LibSetAccessList(s, 1, "ACL", 11, 0, nullptr, 1, "P"); }, 8686},
        {"SmsUpdateNegativeRetention",
         [](auto s) {
             // The storage update has its own record type and its own code for a negative
             // retention, 8762, where the part attributes answer 8700.
             Rep r("TIFF");
             LibSmsUpdateRecord u{};
             u.fRetention = 1;
             u.lRetention = -1;
             return LibUpdateSMSInfo(s, kGoodId, r.text, 1, &u);
         },
         8762},
        {"SmsUpdateEmptyStorageClass",
         [](auto s) {
             Rep r("TIFF");
             LibSmsUpdateRecord u{};
             u.fStorageClass = 1;
             return LibUpdateSMSInfo(s, kGoodId, r.text, 1, &u);
         },
         8743},
        {"PartLocationNoServer", [](auto s) { return LibUpdatePartLocation(s, "C", "", "C2"); }, 8671},
        {"DefaultItemAccess", [](auto s) { return LibSetDefaultItemAccess(s); }, 8677},
        {"ItemAccess", [](auto s) { return LibSetItemAccess(s); }, 8677},

        // Control parameters, workslips, suspensions.
        {"ControlAction0", [](auto s) { return LibDefineControlParams(s, 0, lowerConfig, &anyParams); }, 8670},
        {"ControlNoConfig", [](auto s) { return LibDefineControlParams(s, 2, nullptr, &anyParams); }, 8671},
        {"ControlNoRecord", [](auto s) { return LibDefineControlParams(s, 2, lowerConfig, nullptr); }, 8672},
        {"ControlCodepageTooWide", [](auto s) { return LibDefineControlParams(s, 2, lowerConfig, &codepageTooWide); },
         8672},
        {"ControlAclChoiceTooWide", [](auto s) { return LibDefineControlParams(s, 2, lowerConfig, &aclChoiceTooWide); },
         8672},
        {"WorkslipTopFolderItem", [](auto s) { return LibDefineWorkslip(s, 3, "Top Folder      ", nullptr); }, 8707},
        {"WorkslipNoRecord", [](auto s) { return LibDefineWorkslip(s, 1, kGoodId, nullptr); }, 8713},
        {"WorkslipTopFolderBasket", [](auto s) { return LibDefineWorkslip(s, 1, kGoodId, &topBasket); }, 8706},
        {"WorkslipAddNoBasket", [](auto s) { return LibDefineWorkslip(s, 1, kGoodId, &noBasket); }, 8746},
        {"WorkslipAddValue4Zero", [](auto s) { return LibDefineWorkslip(s, 1, kGoodId, &zeroValue4); }, 8708},
        {"SuspendAddNoTextNoValue", [](auto s) { return LibDefineSuspendedItem(s, 1, kGoodId, 0, &suspendNoText); },
         8739},
        {"SuspendDeleteRelease3", [](auto s) { return LibDefineSuspendedItem(s, 3, kGoodId, 0, &suspendBadRelease); },
         8709},

        // Queries.
        {"EventText16385",
         [](auto s) { return LibRecordEvent(s, 7, std::string(16385, 't').c_str(), kGoodId, nullptr, 0, 0, nullptr); },
         8671},
        {"EventRepType9", [](auto s) { return LibRecordEvent(s, 7, "\"A\"", kGoodId, "ABCDEFGHI", 0, 0, nullptr); },
         8673},
        {"EventLocation99",
         [](auto s) { return LibRecordEvent(s, 7, "\"A\"", kGoodId, nullptr, 0, 0, std::string(99, 'l').c_str()); },
         8686},
        {"UsageText16385",
         [](auto s) { return LibRecordUsage(s, 1003, std::string(16385, 't').c_str(), 1, 2015, "LIBSYS"); }, 8671},
        {"UsageLocation99",
         [](auto s) { return LibRecordUsage(s, 1003, " 2 4 ", 1, 2015, std::string(99, 'l').c_str()); }, 8674},
        {"StatQueryZero", [](auto s) { return LibStatQuery(s, 0, 10, 0, 0, 0, nullptr); }, 8617},
        {"StatQueryNoRows", [](auto s) { return LibStatQuery(s, 5, 0, 0, 0, 0, nullptr); }, 8618},
        {"StatQueryBadValue", [](auto s) { return LibStatQuery(s, 5, 1, 0, 0, 1, &emptyText); }, 8760},
        {"DynQueryNull", [](auto s) { return LibDynQuery(s, 1, nullptr, 0); }, 8671},
        {"DynQuery16385", [](auto s) { return LibDynQuery(s, 1, kLong16385.c_str(), 0); }, 8711},
        {"IndexClassesKind6", [](auto s) { return LibQueryIndexClasses(s, 6, "ENU", 0, 1, 0, 0); }, 8735},
        {"IndexClassesNoLanguage", [](auto s) { return LibQueryIndexClasses(s, 8, "", 0, 1, 0, 0); }, 8723},
        {"ClassViewsKind7", [](auto s) { return LibQueryIndexClassViews(s, 7, "ENU", 0, 1, 0, 0); }, 8735},
        {"PartObjectInfoBadRep",
         [](auto s) {
             // An empty rep type is refused like a null one; there is no default that would stand
             // in for it.
             Rep r("");
             return LibQueryPartObjectInfo(s, kGoodId, r.text, 1, 0);
         },
         8732},
        {"KeywordsNoLanguage", [](auto s) { return LibQueryNLSKeywords(s, nullptr, 0, 0, 0, 0); }, 8723},
        {"ItemInfoShortId", [](auto s) { return LibQueryItemInfo(s, "SHORT", 0, 1, 0); }, 8670},
        {"ItemInfoKind9", [](auto s) { return LibQueryItemInfo(s, kGoodId, 9, 1, 0); }, 8671},
        {"PatronPrivsLong", [](auto s) { return LibQueryPatronPrivs(s, 1, std::string(27, 'p').c_str()); }, 8671},
        {"ControlInfoLongId", [](auto s) { return LibQueryControlInfo(s, "ABCDEFGHIJKLMNOPQ", 1, 0); }, 8670},
        {"EventInfoShortId", [](auto s) { return LibQueryEventInfo(s, 0, "SHORT", nullptr, nullptr, 1, 0); }, 8671},
        {"EventInfoStart25",
         [](auto s) { return LibQueryEventInfo(s, 0, nullptr, "2001-02-03-04.05.06.00000", nullptr, 1, 0); }, 8672},
        {"EventInfoEnd27",
         [](auto s) { return LibQueryEventInfo(s, 0, nullptr, nullptr, "2001-02-03-04.05.06.0000000", 1, 0); }, 8673},
        {"CheckedoutPatron27",
         [](auto s) {
             return LibQueryCheckedoutInfo(s, nullptr, std::string(27, 'p').c_str(), nullptr, nullptr, nullptr, 1, 0);
         },
         8670},
        {"CheckedoutGroup17",
         [](auto s) {
             return LibQueryCheckedoutInfo(s, nullptr, nullptr, "ABCDEFGHIJKLMNOPQ", nullptr, nullptr, 1, 0);
         },
         8671},
        {"UsersKind7", [](auto s) { return LibQueryUsers(s, 7, "U", 1, 0); }, 8670},
        {"UsersNoName", [](auto s) { return LibQueryUsers(s, 1, nullptr, 1, 0); }, 8671},

        // Administration.
        {"LogoffEmptyPatron", [](auto s) { return LibDisconnectPatron(s, "", nullptr, 0, nullptr, nullptr); }, 8670},
        {"LogoffWorkstation18",
         [](auto s) { return LibDisconnectPatron(s, nullptr, std::string(18, 'w').c_str(), 0, nullptr, nullptr); },
         8671},
        {"ActiveUsersNoRows",
         [](auto s) { return LibQueryActiveUsers(s, 1, 0, 0, nullptr, nullptr, nullptr, nullptr); }, 8687},
    };
}

// Combines the fixture's session with one row of the table. Each row runs as its own test with a
// new session, so an order let in by one case cannot affect another.
class RefusedOrder : public OrderTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedOrder, AddsNothing)
{
    EXPECT_EQ(GetParam().call(s), GetParam().code);
    // The second half of the contract: a refusal must leave the open request as it was. The
    // session is new, so the count to expect is 0.
    EXPECT_EQ(OrderCount(s), 0);
}

// The table is built while tests are being registered, before any fixture runs. It may therefore
// hold no session and use nothing that needs the root; such work belongs inside the functions,
// which run later.
INSTANTIATE_TEST_SUITE_P(Checks, RefusedOrder, ::testing::ValuesIn(Refusals()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- a damaged or missing session ------------------------------------------------

struct Operation {
    // There is no expected code here, unlike in the refusal table, because the tests below expect
    // one fixed session error for each entry.
    const char *name;
    std::function<uint16_t(PLIBSESSION)> call;
};

void PrintTo(const Operation &o, std::ostream *os)
{
    *os << o.name;
}

// A selection of operations from the different groups, with ordinary arguments, so that the
// session is what gets refused. An operation added to the library should get an entry here, to
// show that it checks its session before using it.
std::vector<Operation> Operations()
{
    return {
        {"DescribeItem", [](auto s) { return LibDescribeItem(s, kGoodId, 0, 0, nullptr); }},
        {"RetrieveItemPart",
         [](auto s) {
             Rep r("TIFF");
             return LibRetrieveItemPart(s, 0, kGoodId, r.text, 1, 0);
         }},
        {"StoreItemOnly", [](auto s) { return LibStoreItemOnly(s, nullptr, 1, nullptr); }},
        {"SetAttrValues", [](auto s) { return LibSetAttrValues(s, 3, kGoodId, 1, 0, nullptr, 0, nullptr); }},
        {"CheckIn", [](auto s) { return LibCheckIn(s, 0, kGoodId, 0); }},
        {"RecordUsage", [](auto s) { return LibRecordUsage(s, 1000, " ", 1, 2006, "B"); }},
        {"RecordEvent", [](auto s) { return LibRecordEvent(s, 7, "\"A\"", kGoodId, nullptr, 0, 0, nullptr); }},
        {"DefinePatronGroup", [](auto s) { return LibDefinePatronGroup(s, 0, "P", "G"); }},
        {"DefinePrivileges", [](auto s) { return LibDefinePrivileges(s, 1, "SET", 1, "1", 0, nullptr); }},
        {"SetAccessList", [](auto s) { return LibSetAccessList(s, 1, "ACL", 11, 0, nullptr, 0, "P"); }},
        {"DiscardEvents", [](auto s) { return LibDiscardEvents(s, 0, 0, nullptr, nullptr, nullptr); }},
        {"DefineWorkslip", [](auto s) { return LibDefineWorkslip(s, 3, kGoodId, nullptr); }},
        {"StatQuery", [](auto s) { return LibStatQuery(s, 5, 1, 0, 0, 0, nullptr); }},
        {"QueryClassAttrs", [](auto s) { return LibQueryClassAttrs(s, "ENU", 1, 1, 0); }},
        {"QueryObjectServers", [](auto s) { return LibQueryObjectServers(s, nullptr, 1, 0); }},
        {"QueryUsers", [](auto s) { return LibQueryUsers(s, 6, nullptr, 1, 0); }},
        {"DisconnectPatron", [](auto s) { return LibDisconnectPatron(s, "P", nullptr, 0, nullptr, nullptr); }},
        {"QueryActiveUsers",
         [](auto s) {
             // The call refuses a null place for the rows with 8687. A real one is passed so that
             // the answer can come from the session check.
             void *rows = nullptr;
             return LibQueryActiveUsers(s, 1, 0, 0, nullptr, nullptr, nullptr, &rows);
         }},
    };
}

class SessionCheck : public OrderTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(SessionCheck, NullSessionIsRefused)
{
    // A null session has its own code, distinct from that of a damaged block. Getting it also
    // shows that the operation did not read through the pointer first.
    EXPECT_EQ(GetParam().call(nullptr), LCERR_NULL_SESSION);
}

TEST_P(SessionCheck, DamagedGuardIsRefusedAndAddsNothing)
{
    // Changes one byte in the middle of a guard area to something other than the guard value 0xDC,
    // as a stray write into the block would. A check that looked at the first byte alone would
    // miss it.
    s->abGuard3[1] = 0;
    EXPECT_EQ(GetParam().call(s), LCERR_SESSION_DAMAGED);
    // Put back before anything else uses the session: the count on the next line and the calls in
    // TearDown need an intact block.
    s->abGuard3[1] = kqz::lc::kGuardByte;
    EXPECT_EQ(OrderCount(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, SessionCheck, ::testing::ValuesIn(Operations()),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- accepted orders, field by field -------------------------------------------

// Each operation's order, read back by its descriptor: the field's text
// (trailing blanks off) or, for a number field, its value.
struct FieldValue {
    // Counts the descriptor's fields from 0, numbers and texts alike. It is not the position of an
    // argument in the call, which often differs.
    uint16_t index;
    std::string value;
};

struct Packing {
    const char *name;
    std::function<uint16_t(PLIBSESSION)> call;
    uint16_t code;
    // Lists selected fields and not the whole order; a field left out is not checked. List a flag
    // together with the value behind it, so that a shift by one field is noticed.
    std::vector<FieldValue> fields;
};

void PrintTo(const Packing &p, std::ostream *os)
{
    *os << p.name;
}

bool IsNumberField(uint16_t code, uint16_t index)
{
    // Decides from the descriptor whether to read a number or a text. The table can then write
    // both as strings: a one-character flag and a numeric 1 both appear as '1', and 0x22 in a
    // short field appears as '34'.
    PFNLSDESC fn = LLsQueryOrderDescFunction(code);
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    return desc[index].bType == ISO_FT_SHORT || desc[index].bType == ISO_FT_LONG;
}

std::vector<Packing> Packings()
{
    // Static because the definition records carry a pointer to these entries, and the calls that
    // read them run after this function has returned.
    static LibAttrIDEntry entries[2] = {{11, 1}, {12, 0}};
    static LibAttrIDEntry viewEntries[1] = {{11, 2}};
    // A search of a single node. The length -1 leaves it to the call to measure the text, as with
    // the attribute values.
    static LS_SEARCH_NODE node = [] {
        LS_SEARCH_NODE n{};
        n.sKind = 1;
        n.sOperAttr = 20;
        n.sType = 452;
        n.sLength = -1;
        n.pValue1 = "VALUE";
        return n;
    }();
    // Many definition calls send their action one lower than it was passed: add 1 goes out as '0',
    // change 2 as '1' and delete 3 as '2'. The property, name and group calls send the number as
    // given. Check which kind an operation is before filling in field 0 of a new case.
    return {
        {"Property",
         [](auto s) { return LibItemProperty(s, kGoodId, "ENU", 1, "COLOUR", "blue"); },
         1345,
         {{0, "1"}, {1, kGoodId}, {2, "ENU"}, {3, "COLOUR"}, {5, "blue"}}},
        {"Name",
         [](auto s) { return LibNameItem(s, kGoodId, 2, "OWNER", "name", "dir"); },
         1312,
         {{0, "2"}, {1, kGoodId}, {2, "OWNER"}, {3, "name"}, {5, "dir"}}},
        {"Move",
         [](auto s) {
             // Flags come in two senses in this order. The collection in field 22 has '0' in front
             // of it, while the management class in field 25 has '1'. The store order does the
             // same: '0' before a collection means that one is named, '1' asks for the default.
             Rep r("tiff");
             LibSmsInfoRecord m{};
             m.fCollection = 1;
             std::strcpy(m.achCollection, "COLL");
             m.fManagementClass = 1;
             std::strcpy(m.achManagementClass, "MGMT");
             return LibMoveBlobs(s, 3, kGoodId, r.text, 4, 1, &m);
         },
         1234,
         {{0, "0"},
          {3, kGoodId},
          {4, "TIFF"},
          {5, "4"},
          {19, "1"},
          {21, "0"},
          {22, "COLL"},
          {24, "1"},
          {25, "MGMT"},
          {30, "1"}}},
        {"PartAttributes",
         [](auto s) {
             // Asks for a description and nothing else. Field 11 is its flag and field 14 its
             // text, so flag and value are not neighbours in this order.
             Rep r("TIFF");
             LibPartAttrRecord a{};
             a.fDescription = 1;
             std::strcpy(a.achDescription, "the cover");
             return LibSetPartAttributes(s, 0, kGoodId, r.text, 2, 5, &a);
         },
         1323,
         {{0, kGoodId}, {1, "TIFF"}, {2, "2"}, {3, "5"}, {10, "0"}, {11, "1"}, {14, "the cover"}}},
        {"ItemAttributes",
         [](auto s) {
             // Access kind 0 goes out as '0' in field 14 behind its flag in field 13, with the
             // named list in field 15. The flag tells a chosen kind 0 from a record that says
             // nothing about access.
             LibItemInfoRecord r{};
             r.fParentFolder = 1;
             std::strcpy(r.achParentFolder, "FOLDER");
             r.fAccess = 1;
             r.ulAccessKind = 0;
             std::strcpy(r.achAccessItem, "ACLITEM");
             return LibSetItemAttributes(s, kGoodId, &r);
         },
         1212,
         {{0, kGoodId},
          {1, "1"},
          {2, "FOLDER"},
          {3, "0"},
          {11, "0"},
          {13, "1"},
          {14, "0"},
          {15, "ACLITEM"},
          {27, "0"}}},
        {"ItemWipStatus",
         [](auto s) {
             // The status 0x22 is read back as the decimal 34. The flags of the parent folder and
             // of the access list are checked too, to show that a change to one property leaves
             // the others alone.
             LibItemInfoRecord r{};
             r.fWipStatus = 1;
             r.usWipStatus = 0x22;
             return LibSetItemAttributes(s, kGoodId, &r);
         },
         1212,
         {{1, "0"}, {13, "0"}, {24, "0"}, {27, "1"}, {28, "34"}}},
        {"CheckIn", [](auto s) { return LibCheckIn(s, 2, kGoodId, 1); }, 1012, {{3, "2"}, {4, kGoodId}, {5, "1"}}},
        {"RecordUsage",
         [](auto s) { return LibRecordUsage(s, 1003, " 2 4 ", 1, 2015, "LIBSYS"); },
         1412,
         {{2, "1003"}, {3, "1"}, {4, "2015"}, {5, ""}, {6, ""}, {7, "0"}, {8, "0"}, {9, "LIBSYS"}, {11, " 2 4"}}},
        {"RecordEvent",
         [](auto s) { return LibRecordEvent(s, 18, "\"ALICE\",\"Invoices\"", kGoodId, "     ", 3, 4, "shelf 7"); },
         1423,
         {{2, "18"},
          {3, "0"},
          {4, "0"},
          {5, kGoodId},
          {6, ""},
          {7, "3"},
          {8, "4"},
          {9, "shelf 7"},
          {11, "\"ALICE\",\"Invoices\""}}},
        {"Search",
         [](auto s) { return LibItemSearch(s, 7, 2, 3, 100, 1, 2, 1, &node); },
         1965,
         {{0, "7"}, {1, "2"}, {2, "3"}, {3, "100"}, {4, "1"}, {5, "0"}, {6, "1"}}},
        {"Group",
         [](auto s) { return LibDefinePatronGroup(s, 2, "MEMBER", "GROUP"); },
         1089,
         {{0, "2"}, {3, "MEMBER"}, {4, "GROUP"}}},
        {"ObjectServer",
         [](auto s) {
             // The mask 0x81 has the lowest and the highest of its eight bits set, and fields 3
             // and 10 read '1' while field 4 reads '0'. The texts do not keep the order of the
             // arguments: the sixth text, 'C', lands in field 11, ahead of the third in field 12.
             // The options 0x11 read back as 17.
             return LibDefineObjectServer(s, 2, 0x81, "OS1", "NEWNAME", "SYS", "TXN", "HLQ", "C", "10.0.0.1", 7000,
                                          0x11);
         },
         1889,
         {{0, "1"},
          {1, "OS1"},
          {2, "NEWNAME"},
          {3, "1"},
          {4, "0"},
          {10, "1"},
          {11, "C"},
          {12, "SYS"},
          {13, "TXN"},
          {14, "HLQ"},
          {15, "7000"},
          {16, "10.0.0.1"},
          {17, "17"}}},
        {"Collection",
         [](auto s) { return LibDefineSMSCollection(s, 1, "OS1", "COLL", "second"); },
         1812,
         {{0, "0"}, {1, "OS1"}, {2, "COLL"}, {4, "second"}}},
        {"Attribute",
         [](auto s) { return LibDefineIndexClassAttr(s, 1, 0, "ENU", "TITLE", 452, 1, 80, 0); },
         1912,
         {{0, "0"}, {1, "0"}, {2, "ENU"}, {3, "452"}, {4, "1"}, {5, "80"}, {7, "TITLE"}}},
        {"IndexClass",
         [](auto s) {
             // The record points at the two entries and states their number; the order repeats
             // that number in field 14. A count that disagreed with the array would make the call
             // read the wrong number of entries.
             LibClassDefBlock r{};
             r.fCollection = 1;
             std::strcpy(r.achCollection, "COLL");
             r.usNumEntries = 2;
             r.pEntries = entries;
             return LibDefineIndexClass(s, 2, 40, "ENU", "CLASS", 1, 9, "", &r);
         },
         1923,
         {{0, "1"}, {1, "40"}, {3, "1"}, {6, "1"}, {7, "COLL"}, {8, "0"}, {9, "0"}, {14, "2"}, {15, "CLASS"}}},
        {"DbIndex",
         [](auto s) { return LibDefineIndexOnIndexClass(s, 1, 40, "IX1", 1, 2, entries); },
         1976,
         {{0, "0"}, {1, "40"}, {2, "1"}, {3, "2"}, {4, "IX1"}}},
        {"ClassView",
         [](auto s) {
             // For an add the view's id is passed as 0 and travels as '0'; a nonzero id would be
             // refused. The class it belongs to, 40, stands in the field before.
             LibViewDefBlock r{};
             r.usNumEntries = 1;
             r.pEntries = viewEntries;
             return LibDefineIndexClassView(s, 1, 40, 0, "ENU", "VIEW", 3, &r);
         },
         1934,
         {{0, "0"}, {1, "40"}, {2, "0"}, {3, "ENU"}, {6, "3"}, {18, "1"}, {19, "VIEW"}}},
        {"Language",
         [](auto s) { return LibDefineNLSLanguage(s, 3, "FRA", nullptr); },
         1987,
         {{0, "2"}, {1, "FRA"}, {2, ""}}},
        {"Keyword",
         [](auto s) { return LibDefineNLSKeyword(s, 1, "ENU", 3, 4, "Invoice"); },
         1998,
         {{0, "0"}, {1, "ENU"}, {2, "3"}, {3, "4"}, {4, "Invoice"}}},
        {"AccessList",
         [](auto s) { return LibSetAccessList(s, 2, "ACL", 10, 5, kGoodId, 3, "PATRON"); },
         2134,
         {{0, "1"}, {1, "ACL"}, {2, "1"}, {3, "5"}, {4, kGoodId}, {5, "3"}, {6, "PATRON"}}},
        {"StorageInfo",
         [](auto s) {
             // Storage class and retention are given and travel behind flags of their own, at 9
             // and 11. Part number 3 and retention 30 differ, so mixed-up number fields would
             // show.
             Rep r("TIFF");
             LibSmsUpdateRecord u{};
             u.fStorageClass = 1;
             std::strcpy(u.achStorageClass, "FAST");
             u.fRetention = 1;
             u.lRetention = 30;
             return LibUpdateSMSInfo(s, kGoodId, r.text, 3, &u);
         },
         2176,
         {{0, kGoodId}, {2, "3"}, {4, "0"}, {9, "1"}, {10, "FAST"}, {11, "1"}, {12, "30"}}},
        {"PartLocation",
         [](auto s) { return LibUpdatePartLocation(s, "OLDCOLL", "OS2", "NEWCOLL"); },
         2221,
         {{0, "OLDCOLL"}, {1, "OS2"}, {2, "NEWCOLL"}}},
        {"WorkslipAdd",
         [](auto s) {
             // The values 2, 3 and 4 are all different, so two of them swapped in the packing
             // would fail the case. They arrive in fields 9, 11 and 12.
             LibWorkslipRecord w{};
             w.fWorkbasketId = 1;
             std::strcpy(w.achWorkbasketId, "BASKET");
             w.fValue2 = w.fValue3 = 1;
             w.usValue2 = 2;
             w.usValue3 = 3;
             w.usValue4 = 4;
             return LibDefineWorkslip(s, 1, kGoodId, &w);
         },
         2023,
         {{0, "0"}, {2, "0"}, {4, "1"}, {5, "BASKET"}, {8, "1"}, {9, "2"}, {11, "3"}, {12, "4"}, {13, "0"}}},
        {"SuspendAdd",
         [](auto s) {
             // The number 9 passed to the call does not travel with an add: field 2 reads '0'. The
             // delete case below passes the same 9 and finds it in field 2, so it identifies an
             // existing suspension.
             LibSuspendItemRecord r{};
             r.usCount = 2;
             r.fValue1 = r.fValue2 = r.fWorkbasketId = 1;
             r.usValue1 = 11;
             std::strcpy(r.achWorkbasketId, "BASKET");
             r.fText1 = 1;
             std::strcpy(r.achText1, "2001-02-03-04.05.06.000007");
             return LibDefineSuspendedItem(s, 1, kGoodId, 9, &r);
         },
         2034,
         {{0, "0"},
          {2, "0"},
          {3, "2"},
          {4, "1"},
          {5, "11"},
          {8, "1"},
          {9, "BASKET"},
          {10, "1"},
          {11, "2001-02-03-04.05.06.000007"},
          {12, "0"}}},
        {"SuspendDelete",
         [](auto s) {
             // Sets the flag for value 1 on purpose, and field 4 still reads '0': a delete sends
             // the release kind and ignores the values that an add would carry.
             LibSuspendItemRecord r{};
             r.usReleaseKind = 2;
             r.fValue1 = 1;
             return LibDefineSuspendedItem(s, 3, kGoodId, 9, &r);
         },
         2034,
         {{0, "2"}, {2, "9"}, {4, "0"}, {8, "0"}, {14, "2"}}},
    };
}

class PackedOrder : public OrderTest, public ::testing::WithParamInterface<Packing> {};

TEST_P(PackedOrder, FieldsFollowTheDescriptor)
{
    const Packing &p = GetParam();
    // Assertions and not expectations, because what follows reads the order at index 0 and needs
    // it to exist. The count of exactly 1 also shows that the call added no second order of its
    // own.
    ASSERT_EQ(p.call(s), 0);
    ASSERT_EQ(OrderCount(s), 1);
    const Packed o(s, 0);
    EXPECT_EQ(o.Code(), p.code);
    for (const FieldValue &f : p.fields) {
        // Both sides are compared as text, so a failure shows the value as the table writes it,
        // together with the field's index.
        const std::string got = IsNumberField(p.code, f.index) ? std::to_string(o.Number(f.index)) : o.Text(f.index);
        EXPECT_EQ(got, f.value) << "field " << f.index;
    }
    // The request daemon can size it for the wire.
    uint32_t wire = 0;
    // Sizing goes through the order's own layout a second time, from the library's side. A result
    // larger than the header shows that the fields behind it were counted as well.
    EXPECT_EQ(LibQueryOrderLength(p.code, &wire, OpenOrder(s, 0, nullptr)), 0u);
    EXPECT_GT(wire, sizeof(LS_ORDER_HEADER));
}

INSTANTIATE_TEST_SUITE_P(Orders, PackedOrder, ::testing::ValuesIn(Packings()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OrderTest, ItemIdsStrictAndLenient)
{
    // One id is tried on two calls: retrieving a part applies the strict check, describing an item
    // the lenient one. Strict means 16 characters with neither a small first letter, a digit in
    // ninth place nor a blank in eighth. Lenient takes all of these and a shorter id, but not 17
    // characters and not an empty one.
    struct Case {
        const char *id;
        uint16_t strict, lenient;
    } cases[] = {
        {"ABCDEFGHIJKLMNOP", 0, 0},
        {"aBCDEFGHIJKLMNOP", 8692, 0},
        {"ABCDEFGH9JKLMNOP", 8692, 0},
        {"ABCDEFG IJKLMNOP", 8692, 0},
        {"SHORT", 8692, 0},
        {"ABCDEFGHIJKLMNOPQ", 8692, 8692},
        {"", 8692, 8692},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        Rep r("TIFF");
        EXPECT_EQ(LibRetrieveItemPart(s, 0, c.id, r.text, 1, 0), c.strict);
        EXPECT_EQ(LibDescribeItem(s, c.id, 0, 0, nullptr), c.lenient);
        // Empties the request between rounds, as an accepted id leaves up to two orders behind in
        // it.
        LibAbortRequest(s);
    }
}

TEST_F(OrderTest, RetrieveCarriesUpperCasedTrimmedRepTypeAndKind)
{
    Rep r("tiff   ");
    // The buffer is rewritten by the call, the order holds its own padded form. 'tiff' with three
    // blanks becomes 'TIFF' for the caller and is filled up to eight bytes in the order. The
    // version -3 passes through unchanged, so its sign has to survive the packing.
    ASSERT_EQ(LibRetrieveItemPart(s, 8, kGoodId, r.text, 7, -3), 0);
    EXPECT_STREQ(r.text, "TIFF");
    const Packed o = Last();
    EXPECT_EQ(o.Code(), 1512);
    EXPECT_EQ(o.Text(0), "0"); // kind 8 travels as kind 1
    EXPECT_EQ(o.Text(3), kGoodId);
    EXPECT_EQ(o.Raw(4), "TIFF    ");
    EXPECT_EQ(o.Number(5), 7);
    EXPECT_EQ(o.Number(6), -3);
    // A retrieve takes no time stamp from its caller and sends this fixed one. A stored part
    // differs: it is stamped with the time of packing.
    EXPECT_EQ(o.Text(8), "1990-01-01.12.00.00.000000");
    // The receiver's address is left to the request daemon.
    EXPECT_EQ(o.Text(12), "");
    EXPECT_EQ(o.Text(14), "");
    uint32_t wire = 0;
    EXPECT_EQ(LibQueryOrderLength(1512, &wire, OpenOrder(s, 0, nullptr)), 0u);
}

TEST_F(OrderTest, RetrieveByNameAndLabelNameTheirItem)
{
    Rep name("page"), label("Cover");
    ASSERT_EQ(LibRetrieveByName(s, 0, "OWNER", "MYNAME", "MYDIR", name.text, 2, 0), 0);
    ASSERT_EQ(LibRetrieveByLabel(s, 0, "ITEMNAME", label.text, 3, 0), 0);
    // Orders keep the sequence of the calls, so index 0 is the retrieve by name and index 1 the
    // one by label. They have different codes and therefore different descriptors.
    const Packed byName(s, 0), byLabel(s, 1);
    EXPECT_EQ(byName.Code(), 1523);
    EXPECT_EQ(byName.Text(4), "PAGE");
    // The owner is given, so its flag in field 15 is '1' and the name follows in field 16. The
    // item name and the directory come much later, at 31 and 33.
    EXPECT_EQ(byName.Text(15), "1");
    EXPECT_EQ(byName.Text(16), "OWNER");
    EXPECT_EQ(byName.Text(31), "MYNAME");
    EXPECT_EQ(byName.Text(33), "MYDIR");
    EXPECT_EQ(byLabel.Code(), 1534);
    EXPECT_EQ(byLabel.Text(4), "COVER");
    EXPECT_EQ(byLabel.Number(5), 3);
    EXPECT_EQ(byLabel.Text(35), "ITEMNAME");
}

TEST_F(OrderTest, DescribeLinkAndCheckOutFields)
{
    ASSERT_EQ(LibDescribeItem(s, "FOLDER1", 12, 1, "A description"), 0);
    // The two texts, the value and the third item are all different, because the order arranges
    // them unlike the call: the value 4 is the third argument after the session but field 5, and
    // the source text is field 6. The third item's nine-letter id is accepted, so it is checked
    // leniently.
    ASSERT_EQ(LibLinkItems(s, kGoodId, "from here", 4, "ZBCDEFGHIJKLMNOP", "to there", "THIRDITEM", 0), 0);
    ASSERT_EQ(LibCheckOut(s, "GROUPID", kGoodId, 1, 48, 0), 0);
    const Packed d(s, 0), l(s, 1), c(s, 2);
    EXPECT_EQ(d.Text(0), "1"); // kind 1
    EXPECT_EQ(d.Text(1), "FOLDER1");
    EXPECT_EQ(d.Number(2), 12);
    EXPECT_EQ(d.Text(3), "A description");
    EXPECT_EQ(l.Text(0), "0");
    EXPECT_EQ(l.Text(1), kGoodId);
    EXPECT_EQ(l.Text(2), "ZBCDEFGHIJKLMNOP");
    EXPECT_EQ(l.Text(3), "1");
    EXPECT_EQ(l.Text(4), "THIRDITEM");
    EXPECT_EQ(l.Number(5), 4);
    EXPECT_EQ(l.Text(6), "from here");
    EXPECT_EQ(l.Text(8), "to there");
    EXPECT_EQ(c.Text(2), kGoodId);
    EXPECT_EQ(c.Text(4), "GROUPID");
    EXPECT_EQ(c.Text(5), "1");
    // The 48 travels as a number while the flags around it are characters, which is why this field
    // is read in another way than its neighbours.
    EXPECT_EQ(c.Number(6), 48);
    EXPECT_EQ(c.Text(7), "0");
}

TEST_F(OrderTest, RecordEventCarriesTwoStampsAndItsTextsWholeToTheirLimits)
{
    // The longest texts its fields hold pass whole.
    const std::string text(LIB_MAX_EVENT_TEXT, 't'), location(LIB_MAX_EVENT_LOCATION, 'l');
    // Built from the library's own limits and not from numbers, so the test follows when a limit
    // changes. A field one byte short would cut the text or refuse it, and either would show here.
    ASSERT_EQ(LibRecordEvent(s, 500, text.c_str(), kGoodId, "TIFF", 0, 0, location.c_str()), 0);
    ASSERT_EQ(OrderCount(s), 1);
    const Packed o(s, 0);
    EXPECT_EQ(o.Text(11), text);
    EXPECT_EQ(o.Text(9), location);
    EXPECT_EQ(o.Raw(6), "TIFF    ") << "blank-padded";
    EXPECT_EQ(o.Number(2), 500);
    // Both stamps are times in the library's form: the library refuses an
    // event whose second stamp is not one.
    for (const uint16_t field : {0, 1}) {
        // Read raw, so the width of the field is checked as well: trimming could hide a stamp that
        // is too short and padded with blanks.
        const std::string stamp = o.Raw(field);
        SCOPED_TRACE(stamp);
        ASSERT_EQ(stamp.size(), 26u);
        for (size_t i = 0; i < stamp.size(); ++i) {
            // Builds the pattern place by place: dashes at 4, 7 and 10, dots at 13, 16 and 19, and
            // '9' standing for any digit. The stamp 2001-02-03-04.05.06.000007 fits it.
            const char want = i == 4 || i == 7 || i == 10 ? '-' : i == 13 || i == 16 || i == 19 ? '.' : '9';
            if (want == '9')
                EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << i;
            else
                EXPECT_EQ(stamp[i], want) << i;
        }
    }
    // Without texts the order carries empty ones.
    LibAbortRequest(s);
    // The request was emptied just before, so this order is at index 0 again. Null texts are
    // allowed here, though texts over the limit are refused.
    ASSERT_EQ(LibRecordEvent(s, 7, nullptr, kGoodId, nullptr, 0, 0, nullptr), 0);
    const Packed bare(s, 0);
    EXPECT_EQ(bare.Text(11), "");
    EXPECT_EQ(bare.Text(9), "");
}

TEST_F(OrderTest, DiscardCarriesItsFlags)
{
    Rep r("tiff");
    // The three flags are passed as 1, 0 and 1 and come out in fields 9, 10 and 11. As the middle
    // one differs, a swap with either neighbour would fail the test.
    ASSERT_EQ(LibDiscardBlobs(s, 1, 1, 0, kGoodId, r.text, 5, 0, 1), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Text(0), "3"); // kind 1
    EXPECT_EQ(o.Text(3), kGoodId);
    EXPECT_EQ(o.Text(4), "TIFF");
    EXPECT_EQ(o.Number(5), 5);
    EXPECT_EQ(o.Text(9), "1");
    EXPECT_EQ(o.Text(10), "0");
    EXPECT_EQ(o.Text(11), "1");
}

TEST_F(OrderTest, SetAttrValuesDeleteSendsNoValues)
{
    ATTRVALUELIST values[2] = {CharValue(452, -1, "ONE"), CharValue(448, -1, "TWO")};
    // Two values are handed in with a delete, and neither may reach the order. The library takes
    // the item and the view as enough to find what to remove.
    ASSERT_EQ(LibSetAttrValues(s, 3, kGoodId, 9, 0, nullptr, 2, values), 0);
    const Packed del = Last();
    EXPECT_EQ(del.Text(0), "2");
    EXPECT_EQ(del.Number(2), 9);
    EXPECT_EQ(del.Get16(49), 0); // the value count
    // The order ends right behind the two bytes that give the length of the values. This shows
    // that nothing trails after the zero count, which the count alone would not prove.
    EXPECT_EQ(del.Length(), LS_CL_1954_VALBYTES + 2);
    // An add sends them, and the caller's lengths are left as given.
    ASSERT_EQ(LibSetAttrValues(s, 1, kGoodId, 9, 0, "SECONDID", 2, values), 0);
    // The length is completed in the order, not in the caller's array, so the same array can be
    // passed to another call. The -1 stays here while the packed entry says 3, the length of
    // 'ONE'.
    EXPECT_EQ(values[0].sLength, -1);
    const Packed add = Last();
    EXPECT_EQ(add.Text(0), "0");
    EXPECT_EQ(add.Text(4), "SECONDID");
    EXPECT_EQ(add.Get16(49), 2);
    // An entry is three 16-bit words: attribute id, type and length. The length of the first entry
    // is therefore 4 bytes behind the start of the entries.
    EXPECT_EQ(add.Get16(LS_CL_1954_ENTRIES + 4), 3); // the first value's length, completed
}

TEST_F(OrderTest, SetAttrValuesCarriesNumbersAtTheirWidthsAndEntriesWithoutValue)
{
    auto number = [](int16_t id, int32_t type, int16_t length) {
        ATTRVALUELIST v{};
        v.usAttrID = id;
        v.lAttrType = type;
        v.sLength = length;
        return v;
    };
    // Four numbers of different types and two entries without a value. Three of the numbers leave
    // their length to the call with -1 and one states its 8 bytes, so both ways are covered. The
    // entries of length 0 come last, where any room wrongly taken for them would lengthen the
    // values.
    ATTRVALUELIST values[6] = {number(1, 496, -1), number(2, 500, -1),         number(3, 484, -1),
                               number(4, 480, 8),  CharValue(452, 0, nullptr), number(6, 496, 0)};
    values[0].value.lValue = 123456;
    values[1].value.sValue = -7;
    values[2].value.dblValue = 12.5;
    values[3].value.dblValue = 0.25;
    // CharValue set its default id 7. The new id keeps the entries numbered 1 to 6, so an entry
    // out of place is recognised by its id.
    values[4].usAttrID = 5;
    ASSERT_EQ(LibSetAttrValues(s, 2, kGoodId, 9, 0, nullptr, 6, values), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Get16(49), 6);
    constexpr uint32_t kEntry = 6; // attribute id, type, length
    // What the lengths have to become: 4 bytes for type 496, 2 for type 500, 8 for types 484 and
    // 480, and 0 for both entries without a value.
    const uint16_t widths[6] = {4, 2, 8, 8, 0, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(o.Get16(LS_CL_1954_ENTRIES + i * kEntry), values[i].usAttrID);
        EXPECT_EQ(o.Get16(LS_CL_1954_ENTRIES + i * kEntry + 2), static_cast<uint16_t>(values[i].lAttrType));
        EXPECT_EQ(o.Get16(LS_CL_1954_ENTRIES + i * kEntry + 4), widths[i]);
    }
    // The values follow one another behind their length word.
    const uint32_t at = LS_CL_1954_VALBYTES + 2;
    EXPECT_EQ(static_cast<int32_t>(o.Get32(at)), 123456);
    EXPECT_EQ(static_cast<int16_t>(o.Get16(at + 4)), -7);
    double d = 0;
    // Copied out because the double starts at an unaligned place. The temporary string lives until
    // the end of the statement, so its data is still there during the copy.
    std::memcpy(&d, o.At(at + 6, 8).data(), 8);
    EXPECT_EQ(d, 12.5);
    // The length word counts its own two bytes: 2 + 4 + 2 + 8 + 8 gives 24. A reader that adds
    // this number to the word's own position arrives at the end of the values.
    EXPECT_EQ(o.Get16(LS_CL_1954_VALBYTES), 2 + 4 + 2 + 8 + 8); // the entries without value take no room
}

TEST_F(OrderTest, StoreItemOnlyCarriesItemInformation)
{
    LibItemInfoRecord r{};
    r.fParentFolder = 1;
    std::strcpy(r.achParentFolder, "PARENTFOLDER");
    r.fAccess = 1;
    // Asks for an access list belonging to the item itself. The caller cannot name it, since the
    // item's id is not known until the call has made one.
    r.ulAccessKind = LIB_ACCESS_OWN_LIST;
    r.fDescription = 1;
    std::strcpy(r.achDescription, "My document");
    r.fSecurity = 1;
    r.sSecurity = 3;
    char id[LIB_ITEMID_BUFFER] = {};
    // The id buffer is filled by the call. The test compares it with the order, as the caller
    // needs the very id that the library server will file the item under.
    ASSERT_EQ(LibStoreItemOnly(s, &r, 1, id), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Code(), 2012);
    EXPECT_EQ(o.Text(0), id); // the new item's id, given back
    EXPECT_EQ(std::strlen(id), 16u);
    EXPECT_EQ(o.Number(1), 1);
    EXPECT_EQ(o.Text(2), "PARENTFOLDER");
    // This flag has the inverted sense: '0' says that a value follows in the next field, so a
    // given security of 3 reads as '0' and then 3.
    EXPECT_EQ(o.Text(5), "0"); // security given
    EXPECT_EQ(o.Number(6), 3);
    // Its own access list: the named-list option, naming the new item.
    EXPECT_EQ(o.Text(9), "0");
    EXPECT_EQ(o.Text(10), id);
    EXPECT_EQ(o.Text(15), "1");
    EXPECT_EQ(o.Text(16), "My document");
    // Without information the item goes into the top folder.
    ASSERT_EQ(LibStoreItemOnly(s, nullptr, 1, nullptr), 0);
    // A null record is allowed, and so is a null place for the new id. The parent then falls back
    // to the top folder, although naming the top folder as the item to act on is refused
    // elsewhere.
    EXPECT_EQ(Last().Text(2), "Top Folder");
}

TEST_F(OrderTest, StatQueryOfOneRowQueriesSendsOneRow)
{
    // Query 44 asks for 500 rows and sends 1, while query 45 keeps its 500. The two flags are
    // passed as 1, 0 and then 0, 1, so each is seen in both states without being mistaken for the
    // other.
    ASSERT_EQ(LibStatQuery(s, 44, 500, 1, 0, 0, nullptr), 0);
    ASSERT_EQ(LibStatQuery(s, 45, 500, 0, 1, 0, nullptr), 0);
    const Packed one(s, 0), many(s, 1);
    EXPECT_EQ(one.Number(0), 1);
    EXPECT_EQ(one.Text(4), "1");
    EXPECT_EQ(one.Number(6), 44);
    EXPECT_EQ(many.Number(0), 500);
    EXPECT_EQ(many.Text(4), "0");
    EXPECT_EQ(many.Text(5), "1");
}

// The character host values of a statistics query, in order.
std::vector<std::string> CharHostValues(const Packed &o)
{
    std::vector<std::string> out;
    // The number of values stands at byte 27 of the order. The entries are pairs of 16-bit words,
    // type and length, and the values themselves follow further on behind a two-byte total.
    const uint16_t n = o.Get16(27);
    uint32_t at = LS_CL_1356_VALBYTES + 2;
    for (uint16_t i = 0; i < n; ++i) {
        const uint16_t type = o.Get16(LS_CL_1356_ENTRIES + 4 * i), len = o.Get16(LS_CL_1356_ENTRIES + 4 * i + 2);
        // A value of type 448 carries a two-byte length of its own in front of its text, which its
        // entry does not count: six characters take 8 bytes. Other types take just the stated
        // length. Leaving out the extra 2 would misread each value after it.
        const uint32_t width = type == 448 ? len + 2u : len;
        // A value that is not text becomes '#', which keeps its place in the list. The expected
        // lists can then show where the numbers stand without giving their values.
        out.push_back(type == 452 ? o.At(at, len) : type == 448 ? o.At(at + 2, len) : "#");
        at += width;
    }
    return out;
}

TEST_F(OrderTest, QueryRangesTakeTheirOpenEnds)
{
    // No id and a row count of 0. The query still runs over a range, from @MIN to @MAX, and the
    // row count goes out as 1.
    ASSERT_EQ(LibQueryControlInfo(s, nullptr, 0, 0), 0);
    // One given id becomes both ends of the range, so the same stored query serves one
    // configuration and all of them.
    ASSERT_EQ(LibQueryControlInfo(s, "CONFIG", 5, 0), 0);
    // The language ALL is turned into the range AAA to ZZZ. This is also why a language that
    // begins with ALL is refused when it is to be defined.
    ASSERT_EQ(LibQueryNLSKeywords(s, "ALL", 0, 4, -1, 0), 0);
    ASSERT_EQ(LibQueryEventInfo(s, 0, nullptr, "2001-02-03-04.05.06.000007", nullptr, 0, 0), 0);
    const Packed control(s, 0), given(s, 1), keywords(s, 2), events(s, 3);
    EXPECT_EQ(control.Number(6), 18);
    EXPECT_EQ(control.Number(0), 1);
    EXPECT_EQ(CharHostValues(control), (std::vector<std::string>{"@MIN", "@MAX"}));
    EXPECT_EQ(CharHostValues(given), (std::vector<std::string>{"CONFIG", "CONFIG"}));
    EXPECT_EQ(keywords.Number(6), 16);
    EXPECT_EQ(CharHostValues(keywords), (std::vector<std::string>{"AAA", "ZZZ", "#", "#", "#", "#"}));
    // The event query leaves the item open and gives just a start time. The open item becomes @MIN
    // to @MAX and the open end becomes the highest time stamp, while the start is sent as given.
    EXPECT_EQ(CharHostValues(events), (std::vector<std::string>{"#", "#", "@MIN", "@MAX", "2001-02-03-04.05.06.000007",
                                                                "9999-12-31-23.59.59.999999"}));
}

TEST_F(OrderTest, DynamicQueryTextLimitAndQuotedLiterals)
{
    const std::string limit(16384, 'S');
    // Exactly at the limit, where the refusal table has the case one character above. Reading the
    // text back in full shows that it was not shortened.
    ASSERT_EQ(LibDynQuery(s, 10, limit.c_str(), 1), 0);
    EXPECT_EQ(Last().Text(5), limit);
    EXPECT_EQ(Last().Text(4), "1");
    ASSERT_EQ(LibQueryUsers(s, 1, "O'BRIEN", 3, 0), 0);
    // The name goes into the statement as a quoted literal, so the apostrophe inside it has to be
    // doubled. Left single it would end the literal early and change the statement.
    EXPECT_EQ(Last().Text(5), "SELECT * FROM QDTPATRONS WHERE USERNAME = 'O''BRIEN'");
    EXPECT_EQ(Last().Number(0), 3);
    ASSERT_EQ(LibQueryEvents(s, "IT'EM", nullptr, nullptr, "A", "B", 1, 0), 0);
    EXPECT_EQ(Last().Text(5), "SELECT * FROM QDTEVENTS WHERE ITEMID = 'IT''EM' AND CREATED BETWEEN 'A' AND 'B'");
}

TEST_F(OrderTest, PrivilegesArePaddedWithZeros)
{
    ASSERT_EQ(LibDefinePrivileges(s, 1, "READERS", 1, "101", 0, nullptr), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Code(), 2112);
    EXPECT_EQ(o.Text(0), "0");
    // The string of privileges has a fixed length of 400 characters. The 3 given ones come first
    // and 397 zeros follow, so a privilege that is not mentioned is one not granted.
    EXPECT_EQ(o.Raw(3), "101" + std::string(397, '0'));
    EXPECT_EQ(o.Text(5), "READERS"); // an add without description is described by its name
    // A delete is given a string as well and drops it; the name is enough to find the set.
    ASSERT_EQ(LibDefinePrivileges(s, 3, "READERS", 1, "111", 0, nullptr), 0);
    EXPECT_EQ(Last().Text(3), "");
}

TEST_F(OrderTest, ControlChangeSendsOnlyWhatIsFlagged)
{
    LibControlParamsRecord r{};
    r.fMaxVersions = 1;
    r.usMaxVersions = 7;
    r.usColumnLimit = 99; // not flagged: not sent
    char config[] = "config1";
    // The configuration name is turned into capitals in the caller's array and in the order alike,
    // so the array must be writable.
    ASSERT_EQ(LibDefineControlParams(s, 2, config, &r), 0);
    EXPECT_STREQ(config, "CONFIG1");
    const Packed o = Last();
    EXPECT_EQ(o.Text(0), "1");
    EXPECT_EQ(o.Text(1), "CONFIG1");
    std::string flags;
    // The parameters are pairs of a flag and a value from field 2 on: pair n has its flag at 2 +
    // 2n and its value one further. The loop gathers the 27 flags into one string, so a failure
    // shows at a glance which pair is wrong.
    for (uint16_t pair = 0; pair < 27; ++pair)
        flags += o.Text(2 + 2 * pair);
    // Pair 13 is the one that was flagged, with 13 zeros on each side. Its value is therefore
    // field 29, which the next check reads as 7.
    EXPECT_EQ(flags, std::string(13, '0') + "1" + std::string(13, '0'));
    EXPECT_EQ(o.Number(2 + 2 * 13 + 1), 7);
    // Pair 1 was filled with 99 but not flagged. Its value must go out as 0, so that the server
    // never sees a number the caller did not mean to change.
    EXPECT_EQ(o.Number(2 + 2 * 1 + 1), 0);
}

TEST_F(OrderTest, WorkslipDeleteNeedsNoRecord)
{
    // The same null record is refused with 8713 when adding. A delete needs the item alone, so the
    // record must not be read.
    ASSERT_EQ(LibDefineWorkslip(s, 3, kGoodId, nullptr), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Text(0), "2");
    EXPECT_EQ(o.Text(1), kGoodId);
    for (uint16_t flag : {2, 4, 6, 8, 10, 13, 15, 17, 19, 21})
        EXPECT_EQ(o.Text(flag), "0") << flag;
}

TEST_F(OrderTest, DiscardEventsCompletesOpenRanges)
{
    // Gives a start time without an end. The missing end becomes the highest time stamp, and the
    // flag in field 5 announces the range. Field 3 stays '0', as no item was named. For the
    // arguments 0 and 9, fields 1 and 2 carry 1 and 9.
    ASSERT_EQ(LibDiscardEvents(s, 0, 9, nullptr, "2001-02-03-04.05.06.000007", nullptr), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Text(0), "1");
    EXPECT_EQ(o.Number(1), 1);
    EXPECT_EQ(o.Number(2), 9);
    EXPECT_EQ(o.Text(3), "0");
    EXPECT_EQ(o.Text(5), "1");
    EXPECT_EQ(o.Text(7), "9999-12-31-23.59.59.999999");
}

TEST_F(OrderTest, PatronDefinitionMasks)
{
    // A group added sends no fields, whatever mask was given.
    ASSERT_EQ(LibDefinePatron(s, 0, 1, 0, 0x1FF, "GROUP1", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, nullptr,
                              nullptr),
              0);
    const Packed group = Last();
    EXPECT_EQ(group.Text(0), "0");
    EXPECT_EQ(group.Text(1), "1");
    EXPECT_EQ(group.Text(3), "GROUP1");
    // These are the flags of the nine selectable values, one for each bit of the mask 0x1FF. They
    // stay '0' for a group, which also explains why the null texts above are no obstacle.
    for (uint16_t flag : {6, 8, 10, 12, 14, 16, 18, 20, 22})
        EXPECT_EQ(group.Text(flag), "0") << flag;
    // A password travels enciphered, never as typed.
    ASSERT_EQ(LibDefinePatron(s, 1, 0, 0, 0x01, "USER1", nullptr, "secret", nullptr, nullptr, nullptr, 0, 0, nullptr,
                              nullptr),
              0);
    const Packed user = Last();
    EXPECT_EQ(user.Text(8), "1");
    // Searched in both spellings, because the password might be turned into capitals before it is
    // enciphered. The raw field is used, as enciphered bytes may contain a zero or end in a blank,
    // where Text would cut them off.
    EXPECT_EQ(user.Raw(9).find("SECRET"), std::string::npos);
    EXPECT_EQ(user.Raw(9).find("secret"), std::string::npos);
}

TEST_F(OrderTest, DisconnectPatronCurrentNamesTheSession)
{
    // The word CURRENT is replaced before packing, so the order carries the session's own patron.
    // The third argument after the session is 0, which adds the order without sending it.
    ASSERT_EQ(LibDisconnectPatron(s, "CURRENT", nullptr, 0, nullptr, nullptr), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Code(), 2196);
    EXPECT_EQ(o.Text(0), "1");
    EXPECT_EQ(o.Text(1), kPatron);
    EXPECT_EQ(o.Text(2), "0");
    EXPECT_EQ(o.Text(3), "");
    ASSERT_EQ(LibDisconnectPatron(s, nullptr, "CURRENT", 0, nullptr, nullptr), 0);
    EXPECT_EQ(Last().Text(0), "0");
    EXPECT_EQ(Last().Text(3), "KQZNET.FAKEWS");
    EXPECT_TRUE(kqz::lcfake::State().requests.empty());
}

TEST_F(OrderTest, SendNowCommitsSendsAndFreesTheResponse)
{
    // Sending needs a connected session, which the fixture does not provide. Connecting may itself
    // leave requests behind, so the counts are taken after it and compared as differences.
    ASSERT_EQ(LibConnectLibrary(s, LC_CONNECT_PRIORITY), 0);
    auto &fake = kqz::lcfake::State();
    const size_t before = fake.requests.size();
    const int freed = fake.cResponsesFreed;
    // Both results start at 99, a value the call would not leave by accident. Reading 0 afterwards
    // shows that the reply was written and not merely left alone.
    uint16_t reply = 99;
    int32_t sql = 99;
    ASSERT_EQ(LibDisconnectPatron(s, "SOMEONE", nullptr, 1, &reply, &sql), 0);
    EXPECT_EQ(reply, 0);
    // Exactly one more request was handed over, and the session has no orders left, so the next
    // request starts empty.
    ASSERT_EQ(fake.requests.size(), before + 1);
    EXPECT_EQ(OrderCount(s), 0);
    EXPECT_EQ(fake.cResponsesFreed, freed + 1);
    // The request held the order and a commit.
    const auto &block = fake.requests.back().block;
    ASSERT_GT(block.size(), 176u + 10u);
    uint16_t code = 0;
    // The first order starts at byte 176 of the block, and its code is at byte 6 of its header, as
    // Packed reads it. The length is asserted first so that this copy stays inside the block.
    std::memcpy(&code, block.data() + 176 + 6, 2);
    EXPECT_EQ(code, 2196);
}

// The stand-in answers the query with a bare generic reply, which holds no
// rows: the reply cannot be read, and the response is freed all the same.
TEST_F(OrderTest, QueryActiveUsersFreesAnUnreadableResponse)
{
    ASSERT_EQ(LibConnectLibrary(s, LC_CONNECT_PRIORITY), 0);
    auto &fake = kqz::lcfake::State();
    const int freed = fake.cResponsesFreed;
    void *rows = nullptr;
    uint16_t n = 0, reply = 0;
    int32_t sql = 0;
    // The last number, 1, asks to send at once and read the answer. The results have to be in a
    // defined state even though reading fails: no rows and a count of 0, so a caller who frees
    // what it was given finds nothing to free.
    const uint16_t rc = LibQueryActiveUsers(s, 20, 0, 1, &reply, &sql, &n, &rows);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(n, 0);
    // The error path must free the response just as success does. The caller never sees the
    // response, so nobody else could free it.
    EXPECT_EQ(fake.cResponsesFreed, freed + 1);
    EXPECT_EQ(OrderCount(s), 0);
}

TEST_F(OrderTest, QueryActiveUsersWithoutSendingLeavesItsQuery)
{
    // A pointer that is not null and a count of 5 stand for leftovers from the caller. The call
    // has to clear both even when it sends nothing, and the pointer is never followed.
    void *rows = reinterpret_cast<void *>(1);
    uint16_t n = 5;
    ASSERT_EQ(LibQueryActiveUsers(s, 20, 1, 0, nullptr, nullptr, &n, &rows), 0);
    EXPECT_EQ(rows, nullptr);
    EXPECT_EQ(n, 0);
    const Packed o = Last();
    EXPECT_EQ(o.Code(), 1356);
    // Listing the active users is packed as stored query 31, under the same order code as the
    // statistics queries, with the row limit of 20 in field 0.
    EXPECT_EQ(o.Number(6), 31);
    EXPECT_EQ(o.Number(0), 20);
    EXPECT_TRUE(kqz::lcfake::State().requests.empty());
}

TEST_F(OrderTest, FullRequestRefusesEveryKindOfOrder)
{
    // Fills the request to its limit with orders known to be accepted. The assertion stops the
    // test at once if one of them fails, since the refusals below mean something only in a full
    // request.
    for (unsigned i = 0; i < LC_MAX_ORDERS; ++i)
        ASSERT_EQ(LibRecordUsage(s, 1000, " ", 1, 2006, "B"), 0) << i;
    // These operations are packed in different ways, and each has to meet the limit. Their
    // arguments are acceptable, so the full request is what refuses them.
    EXPECT_EQ(LibLinkItems(s, kGoodId, "", 0, kGoodId, "", kGoodId, 0), LCERR_TOO_MANY_ORDERS);
    EXPECT_EQ(LibCheckOut(s, "GROUP", kGoodId, 0, 0, 0), LCERR_TOO_MANY_ORDERS);
    EXPECT_EQ(LibDefineNLSLanguage(s, 1, "ENU", "English"), LCERR_TOO_MANY_ORDERS);
    EXPECT_EQ(LibDefineNLSKeyword(s, 1, "ENU", 0, 0, "K"), LCERR_TOO_MANY_ORDERS);
    EXPECT_EQ(OrderCount(s), LC_MAX_ORDERS);
}

// ---- storing a part: the order and the element handed to the daemon ---------

namespace st = kqz::lcst;

// Adds an element store to the session's fixture. A part is stored in two halves, the order in the
// session's request and the bytes in an element, and these tests look at both.
class StorePartTest : public OrderTest {
protected:
    void SetUp() override
    {
        OrderTest::SetUp();
        // The store is opened after the base SetUp, which prepares the fresh root and the session.
        // If that failed, the store stays null and TearDown leaves it alone.
        ASSERT_EQ(st::LstConnectListMgr("KQZCACHE", "ORDSTORE", nullptr, 0, &store_), NO_ERROR);
    }
    void TearDown() override
    {
        if (store_)
            st::LstDisconnectListMgr(store_);
        OrderTest::TearDown();
    }
    LSTELEMHANDLE *Element(ULONG length)
    {
        LSTELEMHANDLE *e = nullptr;
        // The elements come without a description. For LibStoreItemPart that means no time stamp:
        // a new part is then stamped when packed, and a replace sends blanks.
        EXPECT_EQ(st::LstCreateElement(store_, length, 0, st::kTypeAllocated, &e), NO_ERROR);
        return e;
    }
    LSTSESSION *store_ = nullptr;
};

TEST_F(StorePartTest, NewPartIsFiledUnderItsObjectKey)
{
    LSTELEMHANDLE *e = Element(100);
    ASSERT_NE(e, nullptr);
    Rep r("tiff ");
    // The length passed must equal the element's 100 bytes. The order is added first and the
    // element is filed under its key afterwards, so a refused order leaves the element without a
    // new key.
    ASSERT_EQ(LibStoreItemPart(s, 0, kGoodId, r.text, 3, 100, e, nullptr), 0);
    EXPECT_STREQ(r.text, "TIFF");
    const Packed o = Last();
    EXPECT_EQ(o.Code(), 1612);
    EXPECT_EQ(o.Text(0), "2"); // a new part, as the library server reads the kind
    EXPECT_EQ(o.Text(2), kGoodId);
    EXPECT_EQ(o.Text(3), "TIFF");
    EXPECT_EQ(o.Number(4), 3);
    EXPECT_EQ(o.Number(7), 100);
    // A null stamp reached the packing, which filled in the current time. Its value changes from
    // run to run, so just the 26 characters are checked.
    EXPECT_EQ(o.Text(9).size(), 26u); // stamped when packed
    EXPECT_EQ(o.Text(16), "1");       // the default object server
    EXPECT_EQ(o.Text(19), "0");       // the bytes travel
    char part[9] = "TIFF";
    char want[DMN_OBJECT_KEY_LEN] = {}, got[LM_MAX_KEY + 1] = {};
    // The expected key is made from the item id, the rep type, the part number 3 and version 0,
    // the same four that KeyElement uses. The rep type is the upper-cased one: a key made from
    // 'tiff ' would name another object. The request daemon finds the bytes through this key, so
    // it has to agree exactly.
    ASSERT_NE(DmnCreateObjectIDKey(kGoodId, part, 3, 0, want), nullptr);
    ASSERT_EQ(LstQueryElementKey(e, got), 0u);
    EXPECT_STREQ(got, want);
}

TEST_F(StorePartTest, ReplaceWithoutStampIsNotCompared)
{
    LSTELEMHANDLE *e = Element(5);
    Rep r("TIFF");
    ASSERT_EQ(LibStoreItemPart(s, 2, kGoodId, r.text, 1, 5, e, nullptr), 0);
    EXPECT_EQ(Last().Text(0), "3");
    // Kind 2 without a stamp sends a single blank, which the packing pads to the field's 26. Text
    // would turn this into an empty string, so the raw field is compared.
    EXPECT_EQ(Last().Raw(9), std::string(26, ' '));
}

TEST_F(StorePartTest, ElementChecksAddNothing)
{
    LSTELEMHANDLE *e = Element(10);
    Rep r("TIFF");
    // One byte too many and, in the next call, one too few: the lengths have to be equal, not
    // merely large enough. These checks come before the element is changed, so the same element
    // can serve the later calls.
    EXPECT_EQ(LibStoreItemPart(s, 0, kGoodId, r.text, 1, 11, e, nullptr), LCERR_LENGTH_MISMATCH);
    EXPECT_EQ(LibStoreItemPart(s, 0, kGoodId, r.text, 1, 9, e, nullptr), LCERR_LENGTH_MISMATCH);
    EXPECT_EQ(LibStoreItemPart(s, 0, kGoodId, r.text, 1, 10, nullptr, nullptr), LCERR_BAD_ELEMENT);
    // A handle of this process's own making is no store element.
    uint8_t bytes[10] = {};
    LSTELEMHANDLE *local = nullptr;
    // The handle describes bytes on this function's stack and not an element in the store. The
    // request daemon, a process of its own, could not fetch the bytes from there.
    ASSERT_EQ(LstLCMakeElementHandle(store_, bytes, sizeof bytes, 0, 1, &local), 0u);
    EXPECT_EQ(LibStoreItemPart(s, 0, kGoodId, r.text, 1, 10, local, nullptr), LCERR_BAD_ELEMENT);
    // The refused call leaves the handle with its caller, so the test frees it.
    LstLCFreeElement(local);
    // The id is refused before the element is looked at, which is why a good element with the
    // right length does not help.
    EXPECT_EQ(LibStoreItemPart(s, 0, "Top Folder      ", r.text, 1, 10, e, nullptr), LCERR_BAD_ITEM_ID);
    EXPECT_EQ(OrderCount(s), 0);
}

TEST_F(StorePartTest, ContentClassAndAffiliationTravelBehindTheirFlags)
{
    LibPartAttrRecord note{};
    note.fContentClass = 1;
    note.usContentClass = 400;
    note.fAffiliatedType = 1;
    note.usAffiliatedType = 64;
    // The second row passes no attributes at all. LibStoreItemPart then works from a zeroed
    // record, so flags and values both go out as zero.
    const struct {
        const LibPartAttrRecord *attrs;
        const char *flag;
        int64_t conCls, affiliation;
    } cases[] = {{&note, "1", 400, 64}, {nullptr, "0", 0, 0}};
    for (const auto &c : cases) {
        // Each round needs its own element, since an accepted store files it under a key. Both
        // rounds name the same item, rep type and part number and so ask for the same key;
        // KeyElement removes an earlier holder from the catalog when the store says that the key
        // is in use.
        LSTELEMHANDLE *e = Element(10);
        Rep r("TIFF");
        ASSERT_EQ(LibStoreItemPart(s, 0, kGoodId, r.text, 1, 10, e, c.attrs), 0);
        const Packed o = Last();
        EXPECT_EQ(o.Text(20), c.flag);
        // The content class is flagged in field 20 and the affiliation in field 22, each with its
        // value right behind. The values 400 and 64 differ, so a mix-up of the two would show.
        EXPECT_EQ(o.Number(21), c.conCls);
        EXPECT_EQ(o.Text(22), c.flag);
        EXPECT_EQ(o.Number(23), c.affiliation);
        EXPECT_EQ(o.Text(24), "0") << "no sequence number";
    }
}

TEST_F(StorePartTest, PartKeptElsewhereSendsNoBytes)
{
    LSTELEMHANDLE *e = Element(10);
    LibPartAttrRecord a{};
    // With the location flagged, LibStoreItemPart takes its early way out: it sends the order with
    // length 0, whatever length was passed, and skips the element's checks and its key.
    a.fLocation = 1;
    std::strcpy(a.achLocation, "/archive/part");
    Rep r("TIFF");
    // On success this path frees the element it was given, as its bytes are not needed. The test
    // must not use the element after this call.
    ASSERT_EQ(LibStoreItemPart(s, 0, kGoodId, r.text, 1, 10, e, &a), 0);
    const Packed o = Last();
    EXPECT_EQ(o.Number(7), 0);
    // Field 19 tells the server that the part is kept elsewhere, and field 33 says where. For the
    // part stored with its bytes above, the same flag reads '0'.
    EXPECT_EQ(o.Text(19), "1");
    EXPECT_EQ(o.Text(33), "/archive/part");
}

} // namespace
