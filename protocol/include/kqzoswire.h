/*
 * The object-server wire: the orders a library server sends to an object
 * server and the object server's answers, in own form, with the one encoder
 * and decoder of each record, and the one field table of each, by which a
 * record is converted between the sender's own form and the partner's
 * (numbers in the partner's byte order, texts in its code page).
 *
 * Each record travels as the body of an isolator message, its order header
 * first.
 */
#ifndef KQZ_OSWIRE_H
#define KQZ_OSWIRE_H

#include "kqzli.h"
#include "kqzllrs.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#pragma pack(push, 1)
/* Object-server order of 462 bytes (store 1623, retrieve 1545, delete 1123). */
typedef struct LBS_ORDER {
    LS_ORDER_HEADER hdr;
    int32_t lBuildTime;
    char achClientValue[16];
    int32_t lReserved1;
    char achLibTimestamp[26];
    char achPatron[26];
    char achWorkstation[17];
    int16_t sReserved2;
    char chMode1, chMode2, chMode3, chMode4;
    char achObjectName[44];
    char achObjectKey[41];
    int32_t lObjectLength;
    char achReserved3[8];
    char achObjTimestamp[26];
    char achObjServValue[8];
    char achAction[30];
    char achCollection[44];
    char achStorageClass[8];
    char achMgmtClass[8];
    char achReserved4[8];
    int32_t lRetention;
    char chNetType;
    char chPassThrough;
    char achNetName[64];
    char achNodeId[17];
    char achEndpoint[35];
    int16_t sReserved5;
} LBS_ORDER;

/* Object-server order of 492 bytes naming a source and a target (replace
 * 1445, move 1245). */
typedef struct LBS_PAIR_ORDER {
    LS_ORDER_HEADER hdr;
    int32_t lBuildTime;
    char achClientValue[16];
    char achTimestamp[26]; /* a replace: the part's new change stamp, which the target's content keeps */
    char achPatron[26];
    char achWorkstation[17];
    char chMode;
    char achSrcObjectName[44];
    int32_t lSrcLength;
    char achReserved1[8];
    char achSrcObjServValue[8];
    char achSrcCollection[44];
    char achSrcFirstClass[8]; /* a move's source classes and number, as the source server keeps them */
    char achSrcSecondClass[8];
    char achReserved4[8];
    int32_t lSrcNumber;
    char achTgtObjectName[44];
    int32_t lTgtLength;
    char achReserved6[8];
    char achTgtObjServValue[8];
    char achTgtCollection[44];
    char achTgtStorageClass[8];
    char achTgtMgmtClass[8];
    char achReserved7[8];
    int32_t lTgtRetention;
    char chTgtNetType;
    char chPassThrough;
    char achTgtNetName[64];
    char achTgtNodeId[17];
    char achTgtServer[35];
    int16_t sReserved8;
} LBS_PAIR_ORDER;

/* The object server's answer to either (116 bytes). */
typedef struct LBS_REPLY {
    LS_ORDER_HEADER hdr;
    char achName[26];
    char achShortName[8];
    int32_t alValues[11]; /* +44 to +84; +56 the return code, +68 the move's second one */
    int16_t sValue;       /* +88 */
    int32_t alTimes[6];   /* +90 to +110 */
    int16_t sEnd;         /* +114 */
} LBS_REPLY;

/* Object-server end-transaction order (1145): the library's outcome, the
 * body of a message that is nothing else. */
typedef struct LBS_ENDTRANS_ORDER {
    LS_ORDER_HEADER hdr;
    int32_t lStopwatch; /* the sender's stopwatch, milliseconds */
    char chCommit;      /* "1" commit, "0" roll back */
} LBS_ENDTRANS_ORDER;

/* The object server's answer to it (1154). */
typedef struct LBS_ENDTRANS_REPLY {
    LS_ORDER_HEADER hdr;
    char achName[26];
    char achShortName[8];
    int32_t alValues1[2]; /* +44 */
    int32_t lResult;      /* +52 the server's result, 0 for success */
    int32_t alValues2[4]; /* +56 */
    int16_t sValue;       /* +72 */
    int32_t alTimes[6];   /* +74 */
    int16_t sEnd;         /* +98 */
} LBS_ENDTRANS_REPLY;

/* An object server's answer to an order it does not know (9912). */
typedef struct LBS_UNKNOWN_REPLY {
    LS_ORDER_HEADER hdr;
    char achName[26];
    char achShortName[8];
    int32_t alValues1[3]; /* +44 */
    int16_t sValue1;      /* +56 */
    int32_t alValues2[2]; /* +58 */
    int16_t sValue2;      /* +66 */
    int16_t sEnd;         /* +68 */
} LBS_UNKNOWN_REPLY;
#pragma pack(pop)

/* The one encoder of each object-server order into a message body, and the
 * one decoder of the answer (own form; kqz::ls::net::ConvertMessages turns
 * the body into the partner's form and back). */
static inline void LsEncodeLbsOrder(const LBS_ORDER *pOrder, void *pBody)
{
    memcpy(pBody, pOrder, sizeof *pOrder);
}
static inline void LsEncodeLbsPairOrder(const LBS_PAIR_ORDER *pOrder, void *pBody)
{
    memcpy(pBody, pOrder, sizeof *pOrder);
}
static inline void LsDecodeLbsReply(const void *pBody, LBS_REPLY *pReply)
{
    memcpy(pReply, pBody, sizeof *pReply);
}
/* An object server reads the orders and writes the answer with these. */
static inline void LsDecodeLbsOrder(const void *pBody, LBS_ORDER *pOrder)
{
    memcpy(pOrder, pBody, sizeof *pOrder);
}
static inline void LsDecodeLbsPairOrder(const void *pBody, LBS_PAIR_ORDER *pOrder)
{
    memcpy(pOrder, pBody, sizeof *pOrder);
}
static inline void LsEncodeLbsReply(const LBS_REPLY *pReply, void *pBody)
{
    memcpy(pBody, pReply, sizeof *pReply);
}
static inline void LsEncodeLbsUnknownReply(const LBS_UNKNOWN_REPLY *pReply, void *pBody)
{
    memcpy(pBody, pReply, sizeof *pReply);
}
static inline void LsDecodeLbsUnknownReply(const void *pBody, LBS_UNKNOWN_REPLY *pReply)
{
    memcpy(pReply, pBody, sizeof *pReply);
}
/* The end-transaction order's and its answer's: the library server encodes
 * the order and decodes the answer, an object server the other way round. */
static inline void LsEncodeLbsEndTransOrder(const LBS_ENDTRANS_ORDER *pOrder, void *pBody)
{
    memcpy(pBody, pOrder, sizeof *pOrder);
}
static inline void LsDecodeLbsEndTransOrder(const void *pBody, LBS_ENDTRANS_ORDER *pOrder)
{
    memcpy(pOrder, pBody, sizeof *pOrder);
}
static inline void LsEncodeLbsEndTransReply(const LBS_ENDTRANS_REPLY *pReply, void *pBody)
{
    memcpy(pBody, pReply, sizeof *pReply);
}
static inline void LsDecodeLbsEndTransReply(const void *pBody, LBS_ENDTRANS_REPLY *pReply)
{
    memcpy(pReply, pBody, sizeof *pReply);
}

/* The storage-information order of an object server (query 1845, update 1856;
 * 341 bytes) and its answer (1854, 1865; 347 bytes), own form, text fields
 * blank-padded. The one encoder and decoder of each follow; an object server
 * decodes the order and encodes the answer. */
#pragma pack(push, 1)
typedef struct LBS_SMS_ORDER {
    LS_ORDER_HEADER hdr;
    int32_t lBuildTime;        /* +10 the sender's stopwatch */
    char achClientValue[16];   /* +14 */
    int32_t lReserved1;        /* +30 */
    char achLibTimestamp[26];  /* +34 the session's time stamp */
    char achPatron[26];        /* +60 */
    char achWorkstation[17];   /* +86 */
    int16_t sReserved2;        /* +103 */
    char chOption;             /* +105 "0" query, "2" update */
    char achObjectName[44];    /* +106 */
    char achObjServValue[8];   /* +150 */
    char achCurCollection[44]; /* +158 the part's collection (update) */
    char achCollection[44];    /* +202 the new collection (update; blanks: none), the collection (query) */
    char achSecondClass[8];    /* +246 */
    char achFirstClass[8];     /* +254 */
    char achReserved3[8];      /* +262 */
    int32_t lValue;            /* +270 */
    char achReserved4[30];     /* +274 */
    char achReserved5[35];     /* +304 */
    int16_t sReserved6;        /* +339 */
} LBS_SMS_ORDER;
typedef struct LBS_SMS_REPLY {
    LS_ORDER_HEADER hdr;
    char achName[26];
    char achShortName[8];
    int32_t alValues[5];      /* +44 to +60; +48 the server's return code */
    int16_t sValue;           /* +64 */
    char achObjectName[44];   /* +66 */
    int32_t alNumbers[3];     /* +110 to +118 */
    char aachStamps[3][26];   /* +122, +148, +174 */
    char achCollection[44];   /* +200 */
    char aachClasses[3][8];   /* +244, +252, +260 */
    int32_t lValue;           /* +268 */
    char achContentStamp[26]; /* +272 the stamp the object's content was given by its store or replace (query) */
    char achReserved1[4];     /* +298 */
    char achReserved2[35];    /* +302 */
    int32_t alTimes[2];       /* +337 the order received, +341 the answer sent */
    int16_t sEnd;             /* +345 */
} LBS_SMS_REPLY;
#pragma pack(pop)
static inline void LsEncodeLbsSmsOrder(const LBS_SMS_ORDER *pOrder, void *pBody)
{
    memcpy(pBody, pOrder, sizeof *pOrder);
}
static inline void LsDecodeLbsSmsOrder(const void *pBody, LBS_SMS_ORDER *pOrder)
{
    memcpy(pOrder, pBody, sizeof *pOrder);
}
static inline void LsEncodeLbsSmsReply(const LBS_SMS_REPLY *pReply, void *pBody)
{
    memcpy(pBody, pReply, sizeof *pReply);
}
static inline void LsDecodeLbsSmsReply(const void *pBody, LBS_SMS_REPLY *pReply)
{
    memcpy(pReply, pBody, sizeof *pReply);
}
/* The server's return code of a storage-information answer. */
#define LS_SMS_RESULT(r) ((r)->alValues[1])

/* The end-transaction order's message: the isolator head and the order. */
#define LS_OS_ENDTRANS_SIZE 25u

#ifdef __cplusplus
#include "kqzllcodes.h"

#include <string_view>

namespace kqz::oswire {

// A record's fields after its order header, in the isolator's typed codec.
struct Fields {
    const ISOFIELDDESC *desc;
    uint16_t count;
};
template <size_t N>
constexpr Fields Of(const ISOFIELDDESC (&d)[N])
{
    return {d, static_cast<uint16_t>(N)};
}
// The bytes a table converts.
template <size_t N>
constexpr uint32_t Width(const ISOFIELDDESC (&d)[N])
{
    uint32_t w = 0;
    for (const ISOFIELDDESC &f : d)
        w += f.ulLength;
    return w;
}

inline constexpr ISOFIELDDESC S{ISO_FT_SHORT, 2};
inline constexpr ISOFIELDDESC L{ISO_FT_LONG, 4};
constexpr ISOFIELDDESC C(uint32_t n)
{
    return {ISO_FT_FIXCHAR, n};
}
inline constexpr ISOFIELDDESC C1 = C(1);

// The orders a library server sends, and their answers.
inline constexpr ISOFIELDDESC kOsEndTrans[] = {L, C1};
inline constexpr ISOFIELDDESC kOsPair[] = {L,     C(16), C(26), C(26), C(17), C1,    C(44), L,     C(8),  C(8),
                                           C(44), C(8),  C(8),  C(8),  L,     C(44), L,     C(8),  C(8),  C(44),
                                           C(8),  C(8),  C(8),  L,     C1,    C1,    C(64), C(17), C(35), S};
inline constexpr ISOFIELDDESC kOsOrder[] = {L,    C(16), L,     C(26), C(26), C(17), S,     C1,    C1,    C1,
                                            C1,   C(44), C(41), L,     C(8),  C(26), C(8),  C(30), C(44), C(8),
                                            C(8), C(8),  L,     C1,    C1,    C(64), C(17), C(35), S};
inline constexpr ISOFIELDDESC kOsQuery[] = {L,     C(16), L,    C(26), C(26), C(17), S,     C1,    C(44), C(8),
                                            C(44), C(44), C(8), C(8),  C(8),  L,     C(30), C(35), S};
inline constexpr ISOFIELDDESC kOsEndReply[] = {C(26), C(8), L, L, L, L, L, L, L, S, L, L, L, L, L, L, S};
inline constexpr ISOFIELDDESC kOsReply[] = {C(26), C(8), L, L, L, L, L, L, L, L, L, L, L, S, L, L, L, L, L, L, S};
inline constexpr ISOFIELDDESC kOsQueryReply[] = {C(26), C(8), L,     L,     L,     L,     L,     S,    C(44),
                                                 L,     L,    L,     C(26), C(26), C(26), C(44), C(8), C(8),
                                                 C(8),  L,    C(26), C(4),  C(35), L,     L,     S};
inline constexpr ISOFIELDDESC kOsUnknownReply[] = {C(26), C(8), L, L, L, S, L, L, S, S};

// The tables convert exactly the records the layouts describe.
inline constexpr uint32_t kHeader = sizeof(LS_ORDER_HEADER);
static_assert(kHeader + Width(kOsEndTrans) == sizeof(LBS_ENDTRANS_ORDER) &&
                  kHeader + Width(kOsEndReply) == sizeof(LBS_ENDTRANS_REPLY) &&
                  kHeader + Width(kOsUnknownReply) == sizeof(LBS_UNKNOWN_REPLY),
              "the end-transaction tables");
static_assert(kHeader + Width(kOsOrder) == sizeof(LBS_ORDER) && kHeader + Width(kOsPair) == sizeof(LBS_PAIR_ORDER) &&
                  kHeader + Width(kOsReply) == sizeof(LBS_REPLY),
              "the object-server order and reply tables");
static_assert(kHeader + Width(kOsQuery) == sizeof(LBS_SMS_ORDER) &&
                  kHeader + Width(kOsQueryReply) == sizeof(LBS_SMS_REPLY),
              "the storage-information tables");

constexpr uint16_t Os(kqz::ls::ObjServCode c)
{
    return kqz::ls::Wire(c);
}
using kqz::ls::ObjServCode;

// The table of an object server's answer by its code; none for another code.
inline Fields ReplyFields(uint16_t code)
{
    switch (code) {
    case Os(ObjServCode::kEndTransReply): return Of(kOsEndReply);
    case Os(ObjServCode::kDeleteReply):
    case Os(ObjServCode::kMoveReply):
    case Os(ObjServCode::kReplaceReply):
    case Os(ObjServCode::kRetrieveReply):
    case Os(ObjServCode::kStoreReply): return Of(kOsReply);
    case Os(ObjServCode::kQueryReply):
    case Os(ObjServCode::kUpdateStorageReply): return Of(kOsQueryReply);
    case Os(ObjServCode::kUnknownReply): return Of(kOsUnknownReply);
    default: return {nullptr, 0};
    }
}

// The table of an order to an object server by its code; none for another code.
inline Fields OrderFields(uint16_t code)
{
    switch (code) {
    case Os(ObjServCode::kEndTrans): return Of(kOsEndTrans);
    case Os(ObjServCode::kMove):
    case Os(ObjServCode::kReplace): return Of(kOsPair);
    case Os(ObjServCode::kDelete):
    case Os(ObjServCode::kRetrieve):
    case Os(ObjServCode::kStore): return Of(kOsOrder);
    case Os(ObjServCode::kQuery):
    case Os(ObjServCode::kUpdateStorage): return Of(kOsQuery);
    default: return {nullptr, 0};
    }
}

// The fields of a store, retrieve or delete order (LBS_ORDER) that its
// writer sets; a text is cut to its field's width, and what is not given
// stays as every such order carries it: texts blank, flags "0", numbers 0.
struct NormalOrder {
    uint16_t code = Os(ObjServCode::kStore);
    uint16_t sender = 0;
    int32_t buildTime = 0; // the sender's stopwatch
    std::string_view clientValue, libTimestamp, patron, workstation;
    char mode = '0', delivery = '0', mode3 = '0', pass = '0';
    std::string_view objectName, objectKey;
    int32_t length = 0;
    std::string_view objTimestamp, objServValue, action, collection, storageClass, mgmtClass;
    int32_t retention = 0;
    char netType = '0', passThrough = '0';
    std::string_view netName, nodeId, endpoint;
};

namespace detail {
template <size_t W>
void Pad(char (&field)[W], std::string_view text)
{
    memset(field, ' ', W);
    if (!text.empty()) // an empty view may carry no address at all
        memcpy(field, text.data(), text.size() < W ? text.size() : W);
}
} // namespace detail

// The object server's return code of its answer to a part order (the fourth of
// its numbers), read and written by name.
inline int32_t ServerCode(const LBS_REPLY &a)
{
    return a.alValues[3];
}
inline void SetServerCode(LBS_REPLY &a, int32_t code)
{
    a.alValues[3] = code;
}
// A move's second code: the target server's (the seventh of the numbers).
inline int32_t MoveTargetCode(const LBS_REPLY &a)
{
    return a.alValues[6];
}

// The one writer of the order, in own form (ConvertMessages or the field
// table turn it into the partner's).
inline LBS_ORDER WriteNormalOrder(const NormalOrder &v)
{
    LBS_ORDER o;
    memset(&o, ' ', sizeof o);
    LsWriteOrderHeader(&o.hdr, sizeof o, v.sender, v.code);
    o.lBuildTime = v.buildTime;
    detail::Pad(o.achClientValue, v.clientValue);
    o.lReserved1 = 0;
    detail::Pad(o.achLibTimestamp, v.libTimestamp);
    detail::Pad(o.achPatron, v.patron);
    detail::Pad(o.achWorkstation, v.workstation);
    o.sReserved2 = 0;
    o.chMode1 = v.mode;
    o.chMode2 = v.delivery;
    o.chMode3 = v.mode3;
    o.chMode4 = v.pass;
    detail::Pad(o.achObjectName, v.objectName);
    detail::Pad(o.achObjectKey, v.objectKey);
    o.lObjectLength = v.length;
    detail::Pad(o.achObjTimestamp, v.objTimestamp);
    detail::Pad(o.achObjServValue, v.objServValue);
    detail::Pad(o.achAction, v.action);
    detail::Pad(o.achCollection, v.collection);
    detail::Pad(o.achStorageClass, v.storageClass);
    detail::Pad(o.achMgmtClass, v.mgmtClass);
    o.lRetention = v.retention;
    o.chNetType = v.netType;
    o.chPassThrough = v.passThrough;
    detail::Pad(o.achNetName, v.netName);
    detail::Pad(o.achNodeId, v.nodeId);
    detail::Pad(o.achEndpoint, v.endpoint);
    o.sReserved5 = 0;
    return o;
}

} // namespace kqz::oswire

#ifdef __cplusplus
static_assert(sizeof(LBS_ORDER) == 462, "an object-server order is 462 bytes");
static_assert(sizeof(LBS_PAIR_ORDER) == 492, "an object-server pair order is 492 bytes");
static_assert(sizeof(LBS_REPLY) == 116, "an object-server reply is 116 bytes");
static_assert(offsetof(LBS_ORDER, achObjectName) == 109 && offsetof(LBS_ORDER, achEndpoint) == 425,
              "object-server order offsets");
static_assert(offsetof(LBS_PAIR_ORDER, achTgtObjectName) == 236 && offsetof(LBS_PAIR_ORDER, achTgtServer) == 455,
              "object-server pair order offsets");
static_assert(offsetof(LBS_REPLY, alValues) + 12 == 56 && offsetof(LBS_REPLY, alTimes) == 90,
              "object-server reply offsets");
static_assert(sizeof(ISOMSGHDR) + sizeof(LBS_ENDTRANS_ORDER) == LS_OS_ENDTRANS_SIZE,
              "the end-transaction message is 25 bytes");
static_assert(sizeof(LBS_ENDTRANS_REPLY) == 100 && offsetof(LBS_ENDTRANS_REPLY, lResult) == 52,
              "the end-transaction answer is 100 bytes, its result at +52");
static_assert(sizeof(LBS_UNKNOWN_REPLY) == 70, "an object server's unknown-order answer is 70 bytes");
#endif
static_assert(sizeof(LBS_SMS_ORDER) == 341 && offsetof(LBS_SMS_ORDER, achObjectName) == 106 &&
                  offsetof(LBS_SMS_ORDER, lValue) == 270,
              "the storage-information order is 341 bytes");
static_assert(sizeof(LBS_SMS_REPLY) == 347 && offsetof(LBS_SMS_REPLY, achCollection) == 200 &&
                  offsetof(LBS_SMS_REPLY, achContentStamp) == 272 && offsetof(LBS_SMS_REPLY, alTimes) == 337,
              "the storage-information answer is 347 bytes");
#endif

#endif
