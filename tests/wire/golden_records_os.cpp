// The object server's wire: the orders the library server sends it (filled
// in own form, encoded, packed by the library server for a partner of either
// byte order, and decoded by the object server from the other byte order's
// bytes), the answers it sends back (filled in the partner's byte order as the
// object server builds them, encoded, and read by the library server), and
// the part messages between an object server and a request daemon's object
// endpoint (encoded for either partner and decoded from the other's).
#include "golden.h"

#include "kqzlbdmsg.h"
#include "kqzlbord.h"
#include "kqzllcodes.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzospeer.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::wire {
namespace {

namespace dmsg = kqz::dmsg;
using kqz::ls::ObjServCode;
using kqz::ls::Wire;

// The handles are plain writable objects because HISO is a non-const pointer to them. The middle
// value is what sets the two apart: 0 here, ISO_CONV_SWAP below.
ISOHANDLE gSame{0, 0, 0};
// The record builders find the pass to decode by comparing a partner's handle with this object's
// address. A copy holding the same values would not match, and its decoded section would be
// missing from the record.
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

// Pairs a handle with the word that goes into section titles and code lines. The word becomes part
// of the recorded text, so changing it changes the records.
struct Partner {
    const char *name; // "this" or "other" byte order
    HISO h;
};
// The order here is the order of the sections in a record: this machine's byte order first, then
// the other. The loops run the same steps for both and branch on the handle, not on the index.
const Partner kPartners[] = {{"this", &gSame}, {"other", &gSwapped}};

// A text field as the records hold it: blank-padded, no terminator.
template <size_t N>
void Text(char (&field)[N], const char *text)
{
    // The blanks go in first, so whatever the copy below leaves uncovered is already padding. In
    // an 8-byte field "SHORT" becomes the five letters and three blanks.
    std::memset(field, ' ', N);
    // A text longer than the field is cut to N bytes, and one of exactly N fills it with no blank
    // left. No zero byte is copied in either case, so a field filled here must not be read as a C
    // string.
    std::memcpy(field, text, std::min(N, std::strlen(text)));
}

// Takes the decoded char arrays too: they convert to std::string and so end at the first zero
// byte, which means they must be terminated. The quotes make trailing blanks visible, so a field
// that was not trimmed differs from one that was.
std::string Line(const char *name, const std::string &value)
{
    return std::string(name) + " = \"" + value + "\"";
}
// Integers are widened to 64 unsigned bits before printing. A negative int32_t would be
// sign-extended, -1 printing as 18446744073709551615, so signed results are cast to uint32_t by
// the caller first.
std::string Line(const char *name, uint64_t value)
{
    return std::string(name) + " = " + std::to_string(value);
}
// Prints the byte as two hex digits, so a zero or unprintable byte stays readable: '2' gives 0x32.
// Masking with 0xF after the shift drops the sign bits that a byte of 0x80 or more brings along
// where char is signed.
std::string Char(const char *name, char c)
{
    return std::string(name) + " = 0x" + "0123456789abcdef"[(c >> 4) & 0xF] + "0123456789abcdef"[c & 0xF];
}

// Writes the header in this machine's own form, for orders that are packed afterwards. Answers
// built directly in a partner's byte order use NetHeader instead; mixing the two up would convert
// the header twice or not at all.
void Header(LS_ORDER_HEADER &h, uint32_t length, uint16_t number, uint16_t code)
{
    LsWriteOrderHeader(&h, length, number, code);
}

// ---------------------------------------------------------------------------
// Orders of the library server, own form.

LBS_ORDER NormalOrder(ObjServCode code)
{
    LBS_ORDER o;
    // Clears padding and unassigned bytes as well as the fields. The structure's bytes end up in
    // the record, so leftovers from the stack would make it differ from run to run.
    std::memset(&o, 0, sizeof o);
    Header(o.hdr, sizeof o, 0x0102, Wire(code));
    // The four bytes of the number differ from one another, so a swap shows at once: 0x11121314
    // reversed is 0x14131211. The other numbers follow the same pattern with their own leading
    // digits, which also tells neighbouring fields apart.
    o.lBuildTime = 0x11121314;
    Text(o.achClientValue, "ITEMID0123456789");
    // Reserved fields are given values too, so the recorded bytes show what encoding and packing
    // do with them. Left at zero, a reserved field that was swapped, dropped or moved would look
    // the same as one left alone.
    o.lReserved1 = 0x21222324;
    Text(o.achLibTimestamp, "2001-02-03-04.05.06.000007");
    Text(o.achPatron, "GOLDENPATRON");
    Text(o.achWorkstation, "KQZNET.WS1");
    o.sReserved2 = 0x3132;
    // The four mode bytes hold four different digits, so the single mode and delivery that
    // DecodedNormal prints reveal which of the bytes they were read from.
    o.chMode1 = '1';
    o.chMode2 = '2';
    o.chMode3 = '3';
    o.chMode4 = '4';
    Text(o.achObjectName, "A1B2C3D4E5F6G7H8.OBJ");
    Text(o.achObjectKey, "OBJECTKEY-OF-THE-PART-0001");
    o.lObjectLength = 0x00012345;
    Text(o.achReserved3, "RESERV3");
    Text(o.achObjTimestamp, "2002-03-04-05.06.07.000008");
    Text(o.achObjServValue, "OSVALUE");
    Text(o.achAction, "ACTION-TEXT");
    Text(o.achCollection, "GOLDEN.COLLECTION");
    Text(o.achStorageClass, "STCLASS");
    Text(o.achMgmtClass, "MGCLASS");
    Text(o.achReserved4, "RESERV4");
    o.lRetention = 0x41424344;
    o.chNetType = 'T';
    o.chPassThrough = '0';
    Text(o.achNetName, "NETNAME-OF-THE-WORKSTATION");
    Text(o.achNodeId, "NODEID17CHARSXXXX");
    Text(o.achEndpoint, "KQZODAOS");
    o.sReserved5 = 0x5152;
    return o;
}

// Fills one layout that serves both the replace and the move order; the code in the header is the
// one difference between them. Source and target fields get different texts, lengths and numbers,
// so a decoder that took a value from the wrong half would show it.
LBS_PAIR_ORDER PairOrder(ObjServCode code)
{
    LBS_PAIR_ORDER o;
    std::memset(&o, 0, sizeof o);
    Header(o.hdr, sizeof o, 0x0203, Wire(code));
    o.lBuildTime = 0x11121314;
    Text(o.achClientValue, "ITEMID0123456789");
    Text(o.achTimestamp, "2001-02-03-04.05.06.000007");
    Text(o.achPatron, "GOLDENPATRON");
    Text(o.achWorkstation, "KQZNET.WS1");
    o.chMode = '2';
    Text(o.achSrcObjectName, "SRC1SRC2SRC3.OBJ");
    o.lSrcLength = 0x00023456;
    Text(o.achReserved1, "RESERV1");
    Text(o.achSrcObjServValue, "SRCOSV");
    Text(o.achSrcCollection, "SOURCE.COLLECTION");
    Text(o.achSrcFirstClass, "FIRSTCL");
    Text(o.achSrcSecondClass, "SECNDCL");
    Text(o.achReserved4, "RESERV4");
    o.lSrcNumber = 0x61626364;
    Text(o.achTgtObjectName, "TGT1TGT2TGT3.OBJ");
    o.lTgtLength = 0x00034567;
    Text(o.achReserved6, "RESERV6");
    Text(o.achTgtObjServValue, "TGTOSV");
    Text(o.achTgtCollection, "TARGET.COLLECTION");
    Text(o.achTgtStorageClass, "TSTCLAS");
    Text(o.achTgtMgmtClass, "TMGCLAS");
    Text(o.achReserved7, "RESERV7");
    o.lTgtRetention = 0x71727374;
    o.chTgtNetType = 'A';
    o.chPassThrough = '1';
    Text(o.achTgtNetName, "TARGET-NETWORK-NAME");
    Text(o.achTgtNodeId, "TARGETNODE17CHARS");
    Text(o.achTgtServer, "TARGETSERVER");
    o.sReserved8 = 0x7172;
    return o;
}

// Serves the query and the update of storage information with the same layout. The current and the
// new collection, and the first and second class, carry different texts because the decoder
// reports a single collection and the classes under other names.
LBS_SMS_ORDER SmsOrder(ObjServCode code)
{
    LBS_SMS_ORDER o;
    std::memset(&o, 0, sizeof o);
    Header(o.hdr, sizeof o, 0x0304, Wire(code));
    o.lBuildTime = 0x11121314;
    Text(o.achClientValue, "ITEMID0123456789");
    o.lReserved1 = 0x21222324;
    Text(o.achLibTimestamp, "2001-02-03-04.05.06.000007");
    Text(o.achPatron, "GOLDENPATRON");
    Text(o.achWorkstation, "KQZNET.WS1");
    o.sReserved2 = 0x3132;
    o.chOption = code == ObjServCode::kQuery ? '0' : '2';
    Text(o.achObjectName, "A1B2C3D4E5F6G7H8.OBJ");
    Text(o.achObjServValue, "OSVALUE");
    Text(o.achCurCollection, "CURRENT.COLLECTION");
    Text(o.achCollection, "NEW.COLLECTION");
    Text(o.achSecondClass, "SECNDCL");
    Text(o.achFirstClass, "FIRSTCL");
    Text(o.achReserved3, "RESERV3");
    o.lValue = 0x41424344;
    Text(o.achReserved4, "RESERVED-FOUR");
    Text(o.achReserved5, "RESERVED-FIVE");
    o.sReserved6 = 0x5152;
    return o;
}

// The commit byte comes from the caller, which passes '1' for commit and '0' for roll back. Both
// are printable digits, not the numbers 1 and 0, so they are recorded as 0x31 and 0x30.
LBS_ENDTRANS_ORDER EndTransOrder(char commit)
{
    LBS_ENDTRANS_ORDER o;
    std::memset(&o, 0, sizeof o);
    Header(o.hdr, sizeof o, 0x0405, Wire(ObjServCode::kEndTrans));
    o.lStopwatch = 0x0A0B0C0D;
    o.chCommit = commit;
    return o;
}

// What the object server decodes from an order, field by field (the
// stopwatch value of its arrival left out: it is the clock's).
std::vector<std::string> DecodedNormal(uint16_t rc, const LBS_NORMAL_ORDER &o)
{
    // The order of these lines is part of the record. The call's result stands first so that a
    // failed decode is seen before the fields it concerns.
    return {Line("result", rc),
            Line("length", o.ulLength),
            Line("sender", o.usSender),
            Line("code", o.usCode),
            Line("patron", o.szPatron),
            Line("timestamp", o.szTimestamp),
            Line("workstation", o.szWorkstation),
            Line("item", o.szItemId),
            Char("mode", o.chMode),
            Char("delivery", o.chDelivery),
            Line("object name", o.szObjectName),
            Line("element key", o.szElementKey),
            Line("size", o.ulSize),
            Line("part timestamp", o.szPartTimestamp),
            Line("collection", o.szCollection),
            Line("management class", o.szMgmtClass),
            Line("storage class", o.szStorageClass),
            Line("retention", o.ulRetention),
            Char("network type", o.chNetType),
            Line("machine", o.szNetName),
            Line("network id", o.szNodeId),
            Line("endpoint", o.szEndpoint)};
}

// Reads the same layout as DecodedMoveTo but lists fewer fields: LBS_REPLACE_ORDER is printed here
// without header, classes or network address, though PairOrder fills those on the sending side for
// both codes.
std::vector<std::string> DecodedReplace(uint16_t rc, const LBS_REPLACE_ORDER &o)
{
    return {Line("result", rc),
            Line("patron", o.szPatron),
            Line("timestamp", o.szTimestamp),
            Line("workstation", o.szWorkstation),
            Line("source object name", o.szSrcObjectName),
            Line("source size", o.ulSrcSize),
            Line("source collection", o.szSrcCollection),
            Line("target object name", o.szTgtObjectName),
            Line("target size", o.ulTgtSize),
            Line("target collection", o.szTgtCollection)};
}

// Prints the source half and then the target half, followed by where the target is reached. With
// PairOrder's input the sizes are 0x00023456 for the source and 0x00034567 for the target, printed
// in decimal as 144470 and 214375.
std::vector<std::string> DecodedMoveTo(uint16_t rc, const LBS_MOVETO_ORDER &o)
{
    return {Line("result", rc),
            Line("length", o.ulLength),
            Line("sender", o.usSender),
            Line("code", o.usCode),
            Line("patron", o.szPatron),
            Line("timestamp", o.szTimestamp),
            Line("workstation", o.szWorkstation),
            Char("option", o.chOption),
            Line("source object name", o.szSrcObjectName),
            Line("source size", o.ulSrcSize),
            Line("source value", o.szSrcValue),
            Line("source collection", o.szSrcCollection),
            Line("source first class", o.szSrcFirstClass),
            Line("source second class", o.szSrcSecondClass),
            Line("source number", o.ulSrcNumber),
            Line("target object name", o.szTgtObjectName),
            Line("target size", o.ulTgtSize),
            Line("target collection", o.szTgtCollection),
            Line("target management class", o.szTgtMgmtClass),
            Line("target storage class", o.szTgtStorageClass),
            Line("target retention", o.ulTgtRetention),
            Char("network type", o.chNetType),
            Line("machine", o.szNetName),
            Line("network id", o.szNodeId),
            Line("server", o.szServer)};
}

std::vector<std::string> DecodedSms(uint16_t rc, const LBS_OBJSMS_ORDER &o)
{
    return {Line("result", rc),
            Line("length", o.ulLength),
            Line("sender", o.usSender),
            Line("code", o.usCode),
            Line("patron", o.szPatron),
            Line("timestamp", o.szTimestamp),
            Line("workstation", o.szWorkstation),
            Line("item", o.szItemId),
            Char("option", o.chOption),
            Line("object name", o.szObjectName),
            Line("collection", o.szCollection),
            Line("management class", o.szMgmtClass),
            Line("storage class", o.szStorageClass),
            Line("retention", o.ulRetention)};
}

std::vector<std::string> DecodedEndTrans(uint16_t rc, const LBS_ENDTRANS &o)
{
    return {Line("result", rc), Line("sender", o.usSender), Line("stopwatch as sent", o.ulStopwatchWire),
            Char("commit", o.chCommit)};
}

// An order's record: own form, the library server's network form for both
// partners, and what the object server decodes from the other byte order's.
template <typename Layout, typename Decode>
Record OrderRecord(const std::string &name, const std::string &title, const Layout &order,
                   void (*encode)(const Layout *, void *), Decode decode)
{
    // Encoding lays the structure out in own form once, and packing turns that into network form
    // for each partner. The order's type and its encoder must agree on Layout, since both take
    // part in deducing it; the decoder can be a plain lambda.
    Record r;
    r.name = name;
    r.title = title + ": own form, network form, the object server's reading";
    std::vector<uint8_t> own(sizeof(Layout));
    // The encoder gets a bare pointer and no size, so the buffer must already hold sizeof(Layout)
    // bytes.
    encode(&order, own.data());
    std::vector<std::string> codes;
    r.Bytes("own form", own);
    for (const Partner &p : kPartners) {
        // The packer takes its input through a writable pointer, so it works on a fresh copy. The
        // second partner therefore starts from the same own form as the first, whatever the first
        // call did to its buffer.
        std::vector<uint8_t> in = own, wire(own.size());
        const APIRET rc = LLsPackSingleMsg(nullptr, p.h, static_cast<uint32_t>(in.size()), in.data(), wire.data());
        codes.push_back(std::string("library server, ") + p.name + " byte order: " + std::to_string(rc));
        // A refused pack leaves its code in the record and skips the bytes and the decoding, as
        // there is no network form to show. The loop goes on, so the other partner is still
        // recorded.
        if (rc != 0)
            continue;
        r.Bytes(std::string("network form, ") + p.name + " byte order", wire);
        // Decoding is done for the swapped partner alone. Its bytes are the ones that need
        // conversion, so reading them back with the same handle exercises the swap in both
        // directions.
        if (p.h == &gSwapped)
            r.Lines("the object server decodes the other byte order", decode(p.h, wire));
    }
    // The codes are complete after the loop but are to stand first, hence the insertion at the
    // front. The section holds text lines and an empty byte vector.
    r.sections.insert(r.sections.begin(), Section{"codes", {}, codes});
    return r;
}

// ---------------------------------------------------------------------------
// Answers of the object server, built in the partner's byte order.

uint32_t N32(HISO h, uint32_t v)
{
    // The result is meant to be stored, not calculated with: its bytes in memory are in the
    // partner's order. Arithmetic on a value, such as the step added in the array loops, has to
    // come before this call.
    return IsoPutNetLong(h, v);
}
uint16_t N16(HISO h, uint16_t v)
{
    return IsoPutNetShort(h, v);
}
// Counterpart of Header for structures filled directly in the partner's byte order. Each number is
// converted by its own width, four bytes for the length and two for number and code; the reserved
// field is zero and reads the same either way.
void NetHeader(HISO h, LS_ORDER_HEADER &hdr, uint32_t length, uint16_t number, uint16_t code)
{
    hdr.ulLength = N32(h, length);
    hdr.usOrderNum = N16(h, number);
    hdr.usCode = N16(h, code);
    hdr.usReserved = 0;
}

LBS_REPLY Reply(HISO h, ObjServCode code)
{
    LBS_REPLY r;
    std::memset(&r, 0, sizeof r);
    // The length passed is the host's value of sizeof, and NetHeader converts it. The texts that
    // follow are single bytes and are stored alike for both partners.
    NetHeader(h, r.hdr, sizeof r, 0x0102, Wire(code));
    Text(r.achName, "REPLY-NAME");
    Text(r.achShortName, "SHORT");
    // Adds one to every byte per element: 0x01020304, then 0x02030405, then 0x03040506. The
    // elements stay distinct and each shows its byte order, so a shifted, skipped or unswapped
    // element can be spotted. The sum is unsigned and is cast to the signed field after
    // conversion.
    for (uint32_t i = 0; i < std::size(r.alValues); ++i)
        r.alValues[i] = static_cast<int32_t>(N32(h, 0x01020304u + i * 0x01010101u));
    r.sValue = static_cast<int16_t>(N16(h, 0x1112));
    for (uint32_t i = 0; i < std::size(r.alTimes); ++i)
        r.alTimes[i] = static_cast<int32_t>(N32(h, 0x21222324u + i * 0x01010101u));
    r.sEnd = static_cast<int16_t>(N16(h, 0x3132));
    return r;
}

LBS_ENDTRANS_REPLY EndTransReply(HISO h)
{
    LBS_ENDTRANS_REPLY r;
    std::memset(&r, 0, sizeof r);
    NetHeader(h, r.hdr, sizeof r, 0x0405, Wire(ObjServCode::kEndTransReply));
    Text(r.achName, "ENDTRANS-NAME");
    Text(r.achShortName, "SHORT");
    for (uint32_t i = 0; i < std::size(r.alValues1); ++i)
        r.alValues1[i] = static_cast<int32_t>(N32(h, 0x01020304u + i * 0x01010101u));
    // A small result between two patterned arrays. Converted properly it reads 7; read without the
    // swap it would be 0x07000000, so an error in byte order at this place is plain to see.
    r.lResult = static_cast<int32_t>(N32(h, 0x00000007));
    for (uint32_t i = 0; i < std::size(r.alValues2); ++i)
        r.alValues2[i] = static_cast<int32_t>(N32(h, 0x11121314u + i * 0x01010101u));
    r.sValue = static_cast<int16_t>(N16(h, 0x2122));
    for (uint32_t i = 0; i < std::size(r.alTimes); ++i)
        r.alTimes[i] = static_cast<int32_t>(N32(h, 0x31323334u + i * 0x01010101u));
    r.sEnd = static_cast<int16_t>(N16(h, 0x4142));
    return r;
}

// Two arrays, each followed by a two-byte value, put four-byte and two-byte numbers next to each
// other. Swapping with the wrong width at any of these joins would disturb the patterns on both
// sides.
LBS_UNKNOWN_REPLY UnknownReply(HISO h)
{
    LBS_UNKNOWN_REPLY r;
    std::memset(&r, 0, sizeof r);
    NetHeader(h, r.hdr, sizeof r, 0x0506, Wire(ObjServCode::kUnknownReply));
    Text(r.achName, "UNKNOWN-NAME");
    Text(r.achShortName, "SHORT");
    for (uint32_t i = 0; i < std::size(r.alValues1); ++i)
        r.alValues1[i] = static_cast<int32_t>(N32(h, 0x01020304u + i * 0x01010101u));
    r.sValue1 = static_cast<int16_t>(N16(h, 0x1112));
    for (uint32_t i = 0; i < std::size(r.alValues2); ++i)
        r.alValues2[i] = static_cast<int32_t>(N32(h, 0x21222324u + i * 0x01010101u));
    r.sValue2 = static_cast<int16_t>(N16(h, 0x3132));
    r.sEnd = static_cast<int16_t>(N16(h, 0x4142));
    return r;
}

// Used for the query and the update answer alike, with the code as the difference. It mixes
// numbers, which go through N32 or N16, with texts, which must be stored as they are.
LBS_SMS_REPLY SmsReply(HISO h, ObjServCode code)
{
    LBS_SMS_REPLY r;
    std::memset(&r, 0, sizeof r);
    NetHeader(h, r.hdr, sizeof r, 0x0304, Wire(code));
    Text(r.achName, "SMS-REPLY-NAME");
    Text(r.achShortName, "SHORT");
    for (uint32_t i = 0; i < std::size(r.alValues); ++i)
        r.alValues[i] = static_cast<int32_t>(N32(h, 0x01020304u + i * 0x01010101u));
    r.sValue = static_cast<int16_t>(N16(h, 0x1112));
    Text(r.achObjectName, "A1B2C3D4E5F6G7H8.OBJ");
    for (uint32_t i = 0; i < std::size(r.alNumbers); ++i)
        r.alNumbers[i] = static_cast<int32_t>(N32(h, 0x21222324u + i * 0x01010101u));
    // The three stamps differ in the last digit alone, and the content stamp further down ends in
    // 4. An element written to the wrong place is thus recognised by that digit.
    Text(r.aachStamps[0], "2001-02-03-04.05.06.000001");
    Text(r.aachStamps[1], "2001-02-03-04.05.06.000002");
    Text(r.aachStamps[2], "2001-02-03-04.05.06.000003");
    Text(r.achCollection, "GOLDEN.COLLECTION");
    Text(r.aachClasses[0], "CLASS1");
    Text(r.aachClasses[1], "CLASS2");
    Text(r.aachClasses[2], "CLASS3");
    r.lValue = static_cast<int32_t>(N32(h, 0x31323334));
    Text(r.achContentStamp, "2001-02-03-04.05.06.000004");
    Text(r.achReserved1, "RSV1");
    Text(r.achReserved2, "RESERVED-TWO");
    for (uint32_t i = 0; i < std::size(r.alTimes); ++i)
        r.alTimes[i] = static_cast<int32_t>(N32(h, 0x41424344u + i * 0x01010101u));
    r.sEnd = static_cast<int16_t>(N16(h, 0x5152));
    return r;
}

// An answer's record: its network form for both partners, and the library
// server's own form read from each.
template <typename Layout>
Record AnswerRecord(const std::string &name, const std::string &title, Layout (*build)(HISO),
                    void (*encode)(const Layout *, void *))
{
    // Runs the other way round from OrderRecord: the answer is built anew for each partner because
    // its numbers are already in that partner's order, and the encoder just lays it out. The own
    // form then comes from the library server's unpacking.
    Record r;
    r.name = name;
    r.title = title + ": network form, the library server's own form";
    std::vector<std::string> codes;
    for (const Partner &p : kPartners) {
        const Layout answer = build(p.h);
        std::vector<uint8_t> wire(sizeof(Layout)), own(sizeof(Layout));
        encode(&answer, wire.data());
        // Recorded before the unpacking, so the network bytes are there even when the library
        // server refuses them.
        r.Bytes(std::string("network form, ") + p.name + " byte order", wire);
        // The unpacker also takes a writable pointer. Working on a copy keeps its input apart from
        // the bytes already put into the record.
        std::vector<uint8_t> in = wire;
        const APIRET rc = LLsUnpackSingleMsg(nullptr, p.h, static_cast<uint32_t>(in.size()), in.data(), own.data());
        codes.push_back(std::string("library server reads the ") + p.name + " byte order: " + std::to_string(rc));
        // Both passes start from the same values, so the two own forms can be held against each
        // other: a difference between them comes from the byte order conversion.
        if (rc == 0)
            r.Bytes(std::string("own form the library server reads from the ") + p.name + " byte order", own);
    }
    r.sections.insert(r.sections.begin(), Section{"codes", {}, codes});
    return r;
}

// ---------------------------------------------------------------------------
// The exchanges between object servers: the move-from order a move's target
// sends the source and the source's answer carrying the part, and the remote
// migration carrying its part with its answer; each built for a partner of
// either byte order, and read by the receiving server from the other's.

const uint8_t kPeerPart[] = {0x00, 0x01, 0x02, 0x7f, 0x80, 0xfe, 0xff, 'P', 'E',
                             'E',  'R',  '-',  'B',  'Y',  'T',  'E',  'S'};
// Held constant so the records come out the same on each run, although a running server would put
// the current time here.
constexpr uint32_t kClock = 0x11121314; // a stopwatch value the sender takes from the clock
constexpr uint16_t kPeerSender = 0x0102;

// The null check and the length check come before the comparison, so memcmp runs with a valid
// pointer and exactly 17 bytes. An answer without a part therefore gives false, not a match of two
// empty parts.
bool IsPeerPart(const uint8_t *p, uint32_t n)
{
    return p && n == sizeof kPeerPart && std::memcmp(p, kPeerPart, n) == 0;
}

// An order's sender number's two bytes as a partner of h's byte order sent them.
kqz::ospeer::SenderBytes SentBy(HISO h, uint16_t sender)
{
    // Converts first and then copies the bytes as they lie in memory. For 0x0102 the two partners
    // give 01 02 and 02 01, which one is which depending on this machine. The answer hands these
    // bytes back without needing to read the number.
    const uint16_t n = N16(h, sender);
    kqz::ospeer::SenderBytes b;
    std::memcpy(b.data(), &n, sizeof n);
    return b;
}

// The sending server's records: the move-from order, the source's answer
// and the migration with its answer, by their encoders.
std::vector<uint8_t> MoveFromOrderBody(HISO h)
{
    kqz::ospeer::MoveFrom o;
    o.sender = kPeerSender;
    o.timestamp = "2001-02-03-04.05.06.000007";
    o.patron = "GOLDENPATRON";
    o.workstation = "KQZNET.WS1";
    o.collection = "SOURCE.COLLECTION";
    o.objectName = "SRC1SRC2SRC3.OBJ";
    // The order names the size of the part it asks for, 17 bytes, but carries none of it: the body
    // below is the fixed portion and nothing more.
    o.size = sizeof kPeerPart;
    o.option = '2';
    o.firstClass = "FIRSTCL";
    o.secondClass = "SECNDCL";
    o.number = 0x61626364;
    // The encoder writes through a bare pointer, so the body must be sized to kFixed beforehand.
    // It has no isolator head, unlike the answers, because the order decoders are given the body
    // alone.
    std::vector<uint8_t> body(kqz::ospeer::movefrom::kFixed);
    kqz::ospeer::EncodeMoveFrom(h, o, body.data());
    return body;
}

// The source's answer, a whole message (the isolator head left zero): the
// part when the result is 0.
std::vector<uint8_t> MoveFromReplyMessage(HISO h, uint32_t result)
{
    kqz::ospeer::MoveFromReply a;
    a.sender = SentBy(h, kPeerSender);
    a.result = result;
    a.received = 0x21222324;
    a.sent = kClock;
    // The size decides whether the part travels. Result 0 gives 17, and any other result, such as
    // 9927, gives 0, so the message then ends right after its fixed portion. It must be set before
    // the message is allocated, which uses it.
    a.size = result == 0 ? sizeof kPeerPart : 0;
    a.part = kPeerPart;
    std::vector<uint8_t> m(sizeof(ISOMSGHDR) + kqz::ospeer::movefromreply::kFixed + a.size, 0);
    // The encoder starts behind the isolator head, while the decoder later receives the message
    // from its beginning. Both have to use the same head size for the fields to line up.
    kqz::ospeer::EncodeMoveFromReply(h, a, m.data() + sizeof(ISOMSGHDR));
    return m;
}

std::vector<uint8_t> MigrateOrderBody(HISO h)
{
    kqz::ospeer::Migrate o;
    o.sender = LBS_OS_SENDER;
    o.stopwatch = kClock;
    o.objectName = "A1B2C3D4E5F6G7H8.OBJ";
    o.size = sizeof kPeerPart;
    o.collection = "REMOTE.COLLECTION";
    o.storageClass = "STCLASS";
    o.mgmtClass = "MGCLASS";
    o.retention = 0x41424344;
    o.part = kPeerPart;
    // The part follows the fixed portion in the same body, so the buffer is kFixed plus 17 bytes.
    // Announced size and buffer both come from sizeof kPeerPart and must stay in step.
    std::vector<uint8_t> body(kqz::ospeer::migrate::kFixed + sizeof kPeerPart);
    kqz::ospeer::EncodeMigrate(h, o, body.data());
    return body;
}

std::vector<uint8_t> MigrateReplyMessage(HISO h)
{
    kqz::ospeer::MigrateReply a;
    a.sender = SentBy(h, LBS_OS_SENDER);
    a.objectName = "A1B2C3D4E5F6G7H8.OBJ";
    a.size = sizeof kPeerPart;
    a.result = 0x00000007;
    a.received = 0x21222324;
    a.sent = kClock;
    // kMessage counts the isolator head as well, since the encoder is placed behind the head
    // within this buffer. The kFixed used for the move-from answer does not, and there the head is
    // added by hand.
    std::vector<uint8_t> m(kqz::ospeer::migratereply::kMessage, 0);
    kqz::ospeer::EncodeMigrateReply(h, a, m.data() + sizeof(ISOMSGHDR));
    return m;
}

// What the receiving server decodes from an order: the call's result and the
// header's fields, then the order's own.
std::vector<std::string> PeerOrderLines(uint16_t rc, uint32_t length, uint16_t sender, uint16_t code,
                                        const std::vector<std::string> &fields)
{
    // Braces with ready-made lines fix the common head of the list, and the order's own fields are
    // appended. The move-from and the migration decoders share this so that their records start
    // alike.
    std::vector<std::string> lines{Line("result", rc), Line("length", length), Line("sender", sender),
                                   Line("code", code)};
    lines.insert(lines.end(), fields.begin(), fields.end());
    return lines;
}

// Takes plain function pointers, so a lambda handed in for build or decode must not capture
// anything. There is no section of codes: the builders return bytes and no result, and the reading
// call's result is among the decoded lines.
Record PeerRecord(const std::string &name, const std::string &title, std::vector<uint8_t> (*build)(HISO),
                  const char *what, std::vector<std::string> (*decode)(HISO, const std::vector<uint8_t> &))
{
    Record r;
    r.name = name;
    r.title = title + ": for either partner, the receiving server's reading of the other byte order's";
    for (const Partner &p : kPartners) {
        const std::vector<uint8_t> b = build(p.h);
        r.Bytes(std::string(what) + ", " + p.name + " byte order", b);
        if (p.h == &gSwapped)
            r.Lines("decoded from the other byte order", decode(p.h, b));
    }
    return r;
}

std::vector<Record> PeerRecords()
{
    std::vector<Record> out;
    out.push_back(
        PeerRecord("objserver-order-1256", "the move-from order 1256 a move's target sends the source",
                   MoveFromOrderBody, "body", [](HISO h, const std::vector<uint8_t> &b) {
                       // The decoder is given the length of the body, without any head, and fills
                       // the structure that the lines are then made from.
                       LBS_MOVEFROM_ORDER o;
                       const uint16_t rc = LbsUnpackMoveFromOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
                       return PeerOrderLines(rc, o.ulLength, o.usSender, o.usCode,
                                             {Line("patron", o.szPatron), Line("timestamp", o.szTimestamp),
                                              Line("workstation", o.szWorkstation), Line("collection", o.szCollection),
                                              Line("object name", o.szObjectName), Line("size", o.ulSize)});
                   }));
    // Shared by the accepted and the refused answer, so both records show the same lines and
    // differ in their values alone. It captures nothing, which lets it convert to the pointer
    // PeerRecord expects.
    const auto moveFromReply = [](HISO h, const std::vector<uint8_t> &m) {
        // Values, part and size get defined contents before the call. If the decoder returns early
        // without setting them, the record shows zeros and no part rather than stray memory.
        uint32_t values[3] = {};
        const uint8_t *part = nullptr;
        uint32_t size = 0;
        const uint16_t rc = LbsDecodeMoveFromReply(h, m.data(), static_cast<uint32_t>(m.size()), values, &part, &size);
        // The three values are printed in the order result, received, sent. From
        // MoveFromReplyMessage these are the result, 0x21222324 and kClock, that is 555885348 and
        // 286397204 in decimal.
        return std::vector<std::string>{Line("result of the call", rc),
                                        Line("source's result", values[0]),
                                        Line("order received", values[1]),
                                        Line("reply sent", values[2]),
                                        Line("size", size),
                                        Line("part is the part sent", IsPeerPart(part, size) ? 1 : 0)};
    };
    out.push_back(PeerRecord(
        "objserver-reply-1265", "the source's answer 1265 carrying the part",
        +[](HISO h) { return MoveFromReplyMessage(h, 0); }, "message", moveFromReply));
    // A nonzero result makes the builder leave the part out, so this record covers the message
    // that ends after its fixed portion. The last decoded line is then 0, as IsPeerPart does not
    // accept an empty part.
    out.push_back(PeerRecord(
        "objserver-reply-1265-refused", "the source's answer 1265 refusing the part",
        +[](HISO h) { return MoveFromReplyMessage(h, 9927); }, "message", moveFromReply));
    out.push_back(PeerRecord(
        "objserver-order-2312", "the remote migration 2312 carrying its part", MigrateOrderBody, "body",
        [](HISO h, const std::vector<uint8_t> &b) {
            LBS_MIGRATE_ORDER o;
            const uint16_t rc = LbsUnpackMigrateOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
            // The part is compared within the lambda, while the body b still exists, so the
            // pointer in the order is not used after the buffer it may refer to is gone.
            return PeerOrderLines(rc, o.ulLength, o.usSender, o.usCode,
                                  {Line("object name", o.szObjectName), Line("size", o.ulSize),
                                   Line("collection", o.szCollection), Line("management class", o.szMgmtClass),
                                   Line("storage class", o.szStorageClass), Line("retention", o.ulRetention),
                                   Line("part is the part sent", IsPeerPart(o.pbPart, o.ulSize) ? 1 : 0)});
        }));
    out.push_back(
        PeerRecord("objserver-reply-2321", "the remote migration's answer 2321", MigrateReplyMessage, "message",
                   [](HISO h, const std::vector<uint8_t> &m) {
                       uint32_t result = 0;
                       const uint16_t rc = LbsDecodeMigrateReply(h, m.data(), static_cast<uint32_t>(m.size()), &result);
                       return std::vector<std::string>{Line("result of the call", rc), Line("server's result", result)};
                   }));
    return out;
}

// ---------------------------------------------------------------------------
// The orders an object server sends the library server (connect, new
// location, end of transaction), built for a partner of either byte order
// and read by the library server from the other's; and the library server's
// answers to them, packed for either partner and read by the object server.

const uint8_t kEnciphered[8] = {0x8a, 0x01, 0x7f, 0x80, 0x00, 0xfe, 0x42, 0x20};

// The builder can be a lambda of any type that takes a handle and a byte pointer. It is not told
// the size, so the size argument must cover everything it writes; the same number then goes to the
// unpacker as the length.
template <typename Build>
Record ToLibraryRecord(const std::string &name, const std::string &title, uint32_t size, Build build)
{
    Record r;
    r.name = name;
    r.title = title + ": for either partner, the library server's own form read from the other byte order's";
    std::vector<std::string> codes;
    for (const Partner &p : kPartners) {
        // The fill of 0xEE, unlike zero, makes bytes the encoder left untouched stand out in the
        // recorded body. A zero in the record was therefore written by the encoder.
        std::vector<uint8_t> body(size, 0xEE);
        build(p.h, body.data());
        r.Bytes(std::string("body, ") + p.name + " byte order", body);
        // The body for this machine's own byte order is recorded but not read back, so the codes
        // section holds one line, for the other byte order.
        if (p.h != &gSwapped)
            continue;
        std::vector<uint8_t> in = body, own(size);
        const APIRET rc = LLsUnpackSingleMsg(nullptr, p.h, size, in.data(), own.data());
        codes.push_back(std::string("library server reads the ") + p.name + " byte order: " + std::to_string(rc));
        if (rc == 0)
            r.Bytes("own form the library server reads from the other byte order", own);
    }
    r.sections.insert(r.sections.begin(), Section{"codes", {}, codes});
    return r;
}

// A library server's answer in own form: its generic part (and the connect
// reply's own fields), with the result at its place.
std::vector<uint8_t> LibraryAnswer(kqz::ls::ReplyCode code, uint16_t mark, const char *name, int32_t result)
{
    // The connect answer has a longer own form than the others. Its length goes into both the
    // buffer and the header, so the two agree for either kind.
    const bool connect = code == kqz::ls::ReplyCode::kConnect;
    std::vector<uint8_t> own(connect ? LS_CONNECT_REPLY_LENGTH : LS_GENERIC_REPLY_LENGTH, 0);
    LS_GENERIC_REPLY g;
    std::memset(&g, 0, sizeof g);
    LsWriteOrderHeader(&g.hdr, static_cast<uint32_t>(own.size()), 0x0102, Wire(code));
    // Set after the header has been written, so the mark is what remains in this field whatever
    // the header writer puts there.
    g.hdr.usReserved = mark;
    Text(g.achName, name);
    Text(g.achShortName, "SHORT");
    for (uint32_t i = 0; i < std::size(g.alValues1); ++i)
        g.alValues1[i] = static_cast<int32_t>(0x01020304u + i * 0x01010101u);
    g.lReturnCode = result;
    g.lSecondary = 0x11121314;
    g.sValue = 0x2122;
    g.lStartTime = 0x31323334;
    g.lEndTime = 0x41424344;
    // Copies the generic part to the front of the buffer. For a connect answer the bytes behind it
    // stay zero until the block below fills them.
    std::memcpy(own.data(), &g, sizeof g);
    if (connect) {
        LS_CONNECT_REPLY c;
        // Reads the whole buffer back as a connect reply, so the generic part written above is
        // kept when the extended structure is copied over it. Copying rather than casting the
        // pointer avoids relying on the buffer's alignment.
        std::memcpy(&c, own.data(), sizeof c);
        // These are four raw bytes, copied by count; the literal's terminating zero is left out.
        std::memcpy(c.achConnectValue, "\x01\x02\x03\x04", 4);
        c.lReserved = 0x51525354;
        c.chFlag = '0';
        Text(c.achTimestamp, "2001-02-03-04.05.06.000007");
        Text(c.achClientLevel, "1.0");
        std::memcpy(own.data(), &c, sizeof c);
    }
    return own;
}

Record FromLibraryRecord(const std::string &name, const std::string &title, kqz::ls::ReplyCode code, uint16_t mark,
                         const char *text, int32_t result)
{
    Record r;
    r.name = name;
    r.title = title + ": packed by the library server for either partner, the object server's reading";
    std::vector<std::string> codes;
    // The own form is built once, before the loop, because packing is what makes it
    // partner-specific. Each pass then packs its own copy.
    const std::vector<uint8_t> own = LibraryAnswer(code, mark, text, result);
    r.Bytes("own form", own);
    for (const Partner &p : kPartners) {
        std::vector<uint8_t> in = own, wire(own.size());
        const APIRET rc = LLsPackSingleMsg(nullptr, p.h, static_cast<uint32_t>(in.size()), in.data(), wire.data());
        codes.push_back(std::string("library server, ") + p.name + " byte order: " + std::to_string(rc));
        if (rc != 0)
            continue;
        r.Bytes(std::string("network form, ") + p.name + " byte order", wire);
        if (p.h != &gSwapped)
            continue;
        // The object server's decoder expects a whole message, so a zeroed isolator head is put in
        // front of the packed bytes. Without it the fields would be read shifted by the size of
        // the head.
        std::vector<uint8_t> msg(sizeof(ISOMSGHDR), 0);
        msg.insert(msg.end(), wire.begin(), wire.end());
        int32_t got = 0;
        uint16_t function = 0;
        // Room for 26 characters and a terminator. The new-location stamp
        // "2001-02-03-04.05.06.000007" needs exactly that, and the zeros make the array a valid
        // string even if the call leaves it untouched.
        char gotName[27] = {};
        const auto cb = static_cast<uint32_t>(msg.size());
        // The code the answer is expected to have is passed in as well, next to the places for
        // result, mark and name.
        const uint16_t call = LbsDecodeLSAnswer(p.h, msg.data(), cb, cb, Wire(code), &got, &function, gotName);
        r.Lines("the object server reads the other byte order",
                {Line("result of the call", call), Line("library server's result", static_cast<uint32_t>(got)),
                 Line("value at +8", function), Line("name", gotName)});
    }
    r.sections.insert(r.sections.begin(), Section{"codes", {}, codes});
    return r;
}

std::vector<Record> ToLibraryRecords()
{
    namespace o = kqz::oslsord;
    using kqz::ls::ReplyCode;
    // Three orders towards the library server come first, then the answers to them; the
    // new-location answer appears twice, once given and once refused.
    std::vector<Record> out;
    out.push_back(ToLibraryRecord("objserver-to-library-1034", "the connect order 1034 an object server sends",
                                  o::kConnectBytes, [](HISO h, uint8_t *body) {
                                      o::Connect c;
                                      c.sender = LBS_OS_SENDER;
                                      c.function = '1';
                                      c.patron = "OBJSRVPATRON";
                                      // Copied by size and not as a text, because the eight bytes
                                      // contain a zero in the middle at which a string copy would
                                      // stop.
                                      std::memcpy(c.password.data(), kEnciphered, sizeof kEnciphered);
                                      c.workstation = "KQZNET.WS1";
                                      (void)o::EncodeConnect(h, c, body);
                                  }));
    // The size 124 is written out here and must match what EncodeLocation puts into the body. Too
    // small a number would let it write past the buffer, while too large a one would leave 0xEE
    // bytes at the end.
    out.push_back(ToLibraryRecord(
        "objserver-to-library-2221", "the new-location order 2221 an object server sends, asking for the stamp", 124,
        [](HISO h, uint8_t *body) {
            (void)o::EncodeLocation(h, {LBS_OS_SENDER, "A1B2C3D4E5F6G7H8.OBJ", "NEWSERVER", "NEW.COLLECTION"}, body);
        }));
    out.push_back(ToLibraryRecord("objserver-to-library-1134",
                                  "the end-of-transaction order 1134 an object server sends", 11,
                                  [](HISO h, uint8_t *body) { (void)o::EncodeEndTrans(h, LBS_OS_SENDER, body); }));
    out.push_back(FromLibraryRecord("objserver-from-library-1043", "the library server's connect answer 1043",
                                    ReplyCode::kConnect, 0, "CONNECTED", 0x00000007));
    // The granted answer is marked in the header and carries the stamp in its name field. The
    // refusal below has no mark, other text in that field and a nonzero result, so the two records
    // show the decoder both cases.
    out.push_back(FromLibraryRecord("objserver-from-library-2212",
                                    "the library server's new-location answer 2212 giving its stamp",
                                    ReplyCode::kUpdatePartLoc, LBS_LSLOCATION_GIVEN, "2001-02-03-04.05.06.000007", 0));
    out.push_back(FromLibraryRecord("objserver-from-library-2212-failed",
                                    "the library server's new-location answer 2212 refusing", ReplyCode::kUpdatePartLoc,
                                    0, "not applicable", 16012));
    out.push_back(FromLibraryRecord("objserver-from-library-1143",
                                    "the library server's end-of-transaction answer 1143", ReplyCode::kEndTrans, 0,
                                    "not applicable", 0));
    return out;
}

// ---------------------------------------------------------------------------
// Part messages.

const uint8_t kPart[] = {0x00, 0x01, 0x02, 0x7f, 0x80, 0xfe, 0xff, 'P', 'A', 'R', 'T', '-', 'B', 'Y', 'T', 'E', 'S'};

// Prints the fields along with the outcome, so the record for a failed decode has the same number
// of lines as for a good one.
std::vector<std::string> DecodedPart(bool ok, const dmsg::PartHead &p)
{
    return {Line("decoded", ok ? 1 : 0), Line("code", p.code), Line("number", p.number), Line("sent", p.sent),
            Line("item", p.item),        Line("key", p.key),   Line("stamp", p.stamp),   Line("size", p.size)};
}

Record PartRecord(uint16_t code)
{
    // The request and the message share one head layout; just the message is followed by the
    // part's bytes. This flag sets the title, the body's length and the pointer given to the
    // encoder together.
    const bool carries = code == dmsg::kPartMessage;
    dmsg::PartHead head;
    head.code = code;
    head.number = 0x0102;
    head.sent = 0x11121314;
    head.item = "ITEMID0123456789";
    head.key = "OBJECTKEY-OF-THE-PART-0001";
    head.stamp = "2001-02-03-04.05.06.000007";
    // The size is 17 in both cases, also for the request, whose body holds no part. It must not be
    // taken as the number of bytes that follow without looking at the code.
    head.size = sizeof kPart;
    Record r;
    r.name = "partmsg-" + std::to_string(code);
    r.title = std::string(carries ? "the part message, carrying the part" : "the part request") +
              ": body for both partners, the other side's reading";
    for (const Partner &p : kPartners) {
        std::vector<uint8_t> body(dmsg::kBytes + (carries ? sizeof kPart : 0));
        // A null pointer stands for no part. It goes together with a body of just kBytes, which
        // has no room for one.
        dmsg::EncodePart(p.h, head, carries ? kPart : nullptr, body.data());
        r.Bytes(std::string("body, ") + p.name + " byte order", body);
        if (p.h == &gSwapped) {
            dmsg::PartHead got;
            const bool ok = dmsg::DecodePart(p.h, body.data(), static_cast<uint32_t>(body.size()), got);
            r.Lines("decoded from the other byte order", DecodedPart(ok, got));
        }
    }
    return r;
}

Record AnswerPartRecord(uint16_t code)
{
    // Here the answer to the request is the one that carries the part, while the answer to the
    // part message does not: across each exchange the bytes travel once, in one direction.
    const bool carries = code == dmsg::kPartAnswer;
    dmsg::Answer a;
    a.code = code;
    a.result = 0x00000123;
    a.arrived = 0x21222324;
    a.answered = 0x31323334;
    a.size = carries ? sizeof kPart : 0;
    a.bytes = carries ? kPart : nullptr;
    Record r;
    r.name = "partmsg-" + std::to_string(code);
    r.title = std::string(carries ? "the answer carrying the part" : "the answer to the part message") +
              ": body for both partners, the other side's reading";
    for (const Partner &p : kPartners) {
        // The body's length depends on the code and the part's size, so AnswerBody is asked for it
        // and the head is added in front. The encoder writes behind the head.
        std::vector<uint8_t> msg(dmsg::kHead + dmsg::AnswerBody(code, a.size), 0);
        dmsg::EncodeAnswer(p.h, a, msg.data() + dmsg::kHead);
        // The record shows the body without the zeroed head, though the decoder below is given the
        // whole message.
        r.Bytes(std::string("body, ") + p.name + " byte order",
                std::vector<uint8_t>(msg.begin() + dmsg::kHead, msg.end()));
        if (p.h == &gSwapped) {
            dmsg::Answer got;
            const bool ok = dmsg::DecodeAnswer(p.h, msg.data(), static_cast<uint32_t>(msg.size()), got);
            // Built with an explicit length, since the part starts with a zero byte and would
            // otherwise become an empty string. For an answer without a part both sides of the
            // comparison are empty, so the line reads 1, unlike with IsPeerPart.
            const std::string part = got.bytes ? std::string(reinterpret_cast<const char *>(got.bytes), got.size) : "";
            r.Lines(
                "decoded from the other byte order",
                {Line("decoded", ok ? 1 : 0), Line("code", got.code), Line("result", got.result),
                 Line("arrived", got.arrived), Line("answered", got.answered), Line("size", got.size),
                 Line("part is the part sent",
                      part == std::string(reinterpret_cast<const char *>(kPart), carries ? sizeof kPart : 0) ? 1 : 0)});
        }
    }
    return r;
}

} // namespace

// The sequence of the records is fixed by the order of the calls: orders, answers, the discard
// answer read by an object server, the exchanges between servers, and those with the library
// server.
std::vector<Record> ObjectServerRecords()
{
    std::vector<Record> out;
    // Store, retrieve and delete share one layout and one decoder, so a single lambda serves the
    // three; the code in the header is what changes between their records.
    const auto normal = [](HISO h, const std::vector<uint8_t> &b) {
        LBS_NORMAL_ORDER o;
        const uint16_t rc = LbsUnpackNormalLSOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
        return DecodedNormal(rc, o);
    };
    for (const auto &[code, what] :
         {std::pair{ObjServCode::kStore, "store"}, std::pair{ObjServCode::kRetrieve, "retrieve"},
          std::pair{ObjServCode::kDelete, "delete"}})
        out.push_back(OrderRecord("objserver-order-" + std::to_string(Wire(code)),
                                  std::string("object-server ") + what + " order " + std::to_string(Wire(code)),
                                  NormalOrder(code), LsEncodeLbsOrder, normal));
    // The record's name takes its number from Wire, while the one in the title is typed in. If the
    // code's value changed, the title would have to be edited by hand.
    out.push_back(OrderRecord(
        "objserver-order-" + std::to_string(Wire(ObjServCode::kReplace)), "object-server replace order 1445",
        PairOrder(ObjServCode::kReplace), LsEncodeLbsPairOrder, [](HISO h, const std::vector<uint8_t> &b) {
            LBS_REPLACE_ORDER o;
            const uint16_t rc = LbsUnpackReplaceOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
            return DecodedReplace(rc, o);
        }));
    out.push_back(
        OrderRecord("objserver-order-" + std::to_string(Wire(ObjServCode::kMove)), "object-server move order 1245",
                    PairOrder(ObjServCode::kMove), LsEncodeLbsPairOrder, [](HISO h, const std::vector<uint8_t> &b) {
                        LBS_MOVETO_ORDER o;
                        const uint16_t rc = LbsUnpackMoveToOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
                        return DecodedMoveTo(rc, o);
                    }));
    for (ObjServCode code : {ObjServCode::kQuery, ObjServCode::kUpdateStorage})
        out.push_back(OrderRecord("objserver-order-" + std::to_string(Wire(code)),
                                  "object-server storage-information order " + std::to_string(Wire(code)),
                                  SmsOrder(code), LsEncodeLbsSmsOrder, [](HISO h, const std::vector<uint8_t> &b) {
                                      LBS_OBJSMS_ORDER o;
                                      const uint16_t rc =
                                          LbsUnpackObjSMSOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
                                      return DecodedSms(rc, o);
                                  }));
    // Builds the same order twice, commit first, with the commit byte as the one difference. The
    // name's suffix is needed because the order's number is the same for both.
    for (char commit : {'1', '0'})
        out.push_back(OrderRecord(
            std::string("objserver-order-1145-") + (commit == '1' ? "commit" : "rollback"),
            std::string("object-server end-transaction order 1145, ") + (commit == '1' ? "commit" : "roll back"),
            EndTransOrder(commit), LsEncodeLbsEndTransOrder, [](HISO h, const std::vector<uint8_t> &b) {
                LBS_ENDTRANS o;
                const uint16_t rc = LbsUnpackEndTransOrder(h, b.data(), static_cast<uint32_t>(b.size()), &o);
                return DecodedEndTrans(rc, o);
            }));

        // The answers. Each code's builder is a plain function for the record's template.
#define KQZ_REPLY_OF(code) [](HISO h) { return Reply(h, ObjServCode::code); }
    // AnswerRecord takes a plain function pointer, and a lambda that captured the code could not
    // become one. The macro therefore writes out a separate lambda with its code fixed inside for
    // each row of the table.
    const std::pair<ObjServCode, LBS_REPLY (*)(HISO)> replies[] = {
        {ObjServCode::kStoreReply, KQZ_REPLY_OF(kStoreReply)},
        {ObjServCode::kRetrieveReply, KQZ_REPLY_OF(kRetrieveReply)},
        {ObjServCode::kDeleteReply, KQZ_REPLY_OF(kDeleteReply)},
        {ObjServCode::kReplaceReply, KQZ_REPLY_OF(kReplaceReply)},
        {ObjServCode::kMoveReply, KQZ_REPLY_OF(kMoveReply)},
    };
#undef KQZ_REPLY_OF
    for (const auto &[code, build] : replies)
        out.push_back(AnswerRecord("objserver-reply-" + std::to_string(Wire(code)),
                                   "object-server answer " + std::to_string(Wire(code)), build, LsEncodeLbsReply));
    out.push_back(AnswerRecord("objserver-reply-1154", "object-server end-transaction answer 1154", EndTransReply,
                               LsEncodeLbsEndTransReply));
    out.push_back(AnswerRecord("objserver-reply-9912", "object-server answer to an order it does not know 9912",
                               UnknownReply, LsEncodeLbsUnknownReply));
    // The plus sign turns the lambda into a function pointer. It is needed here because Layout is
    // deduced from the parameter's type, and deduction does not look through a lambda's
    // conversion.
    out.push_back(AnswerRecord(
        "objserver-reply-1854", "object-server storage-information answer 1854",
        +[](HISO h) { return SmsReply(h, ObjServCode::kQueryReply); }, LsEncodeLbsSmsReply));
    out.push_back(AnswerRecord(
        "objserver-reply-1865", "object-server storage-information answer 1865",
        +[](HISO h) { return SmsReply(h, ObjServCode::kUpdateStorageReply); }, LsEncodeLbsSmsReply));

    // The discard answer as another object server reads it.
    Record discard;
    discard.name = "objserver-reply-1132-read-by-objserver";
    discard.title = "the discard answer 1132 as an object server reads another's, sent in the other byte order";
    // Built for the swapped partner right away and read back with the same handle, so the one
    // record covers the other byte order without a loop over the partners.
    LBS_REPLY r = Reply(&gSwapped, ObjServCode::kDeleteReply);
    // The buffer has the size of the full store reply message, which the delete reply shares by
    // using the same LBS_REPLY layout. The head stays zero and the body is encoded behind it.
    std::vector<uint8_t> msg(LBS_STORE_REPLY_MSG_SIZE, 0);
    LsEncodeLbsReply(&r, msg.data() + sizeof(ISOMSGHDR));
    uint32_t result = 0;
    const uint16_t rc = LbsDecodeDiscardReply(&gSwapped, msg.data(), static_cast<uint32_t>(msg.size()), &result);
    discard.Bytes("message, other byte order", msg);
    discard.Lines("decoded", {Line("result of the call", rc), Line("server's result", result)});
    out.push_back(std::move(discard));
    // The loop keeps the returned vector alive until it ends, so its records can be moved out
    // instead of copied, bytes and lines included.
    for (Record &peer : PeerRecords())
        out.push_back(std::move(peer));
    for (Record &toLibrary : ToLibraryRecords())
        out.push_back(std::move(toLibrary));
    return out;
}

// Lists each exchange as a pair: the request and the answer that carries the part, then the part
// message and its plain answer.
std::vector<Record> PartMessageRecords()
{
    return {PartRecord(dmsg::kPartRequest), AnswerPartRecord(dmsg::kPartAnswer), PartRecord(dmsg::kPartMessage),
            AnswerPartRecord(dmsg::kPartMessageAnswer)};
}

} // namespace kqz::wire
