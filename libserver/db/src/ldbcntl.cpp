/*
 * The control row (QDTCNTL): one row per configuration id. The parameter order
 * puts MAXVERSIONS after CHECKTESSAL; the statements name their columns in
 * parameter order so the two never get crossed.
 */
#include "kqzldb.h"
#include "ldbexec.h"

using namespace kqz::ldb;

namespace {

#define KQZ_CNTL_VALUES                                                                                       \
    "TABLEPREFIX, LANGUAGECODE, COLUMNLIMIT, ROWLIMIT, TOMBSTONEREQ, CHECKOUTMIN, CHECKOUTMAX, "              \
    "MAXFAILEDLOGONS, PASSWORDDURATION, OWNERENABLED, PUBACCESSENABLED, ACCESSLISTCHOICE, ACCESSLISTITEMID, " \
    "SMSCHOICE, ALLOWDYNQUERY, DLLTHRESHOLD, QUERYTHRESHOLD, CHECKTESSAL, MAXVERSIONS, ITEMREFERENCEFLAG, "   \
    "LIBCODEPAGE, CLIENTTIMEOUT, OBJSERVTIMEOUT, PROCESSMAX, CACHETABLEFLAGS, USERID, RESTRICTLOGONS, "       \
    "CONTROLFLAGS"

const StatementText kInsert("INSERT INTO QDTCNTL (CONFIGID, " KQZ_CNTL_VALUES ", CREATED) VALUES "
                            "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                            "CURRENT TIMESTAMP)");
// The update leaves CREATED as the row was created.
const StatementText
    kUpdate("UPDATE QDTCNTL SET TABLEPREFIX = ?, LANGUAGECODE = ?, COLUMNLIMIT = ?, ROWLIMIT = ?, TOMBSTONEREQ = ?, "
            "CHECKOUTMIN = ?, CHECKOUTMAX = ?, MAXFAILEDLOGONS = ?, PASSWORDDURATION = ?, OWNERENABLED = ?, "
            "PUBACCESSENABLED = ?, ACCESSLISTCHOICE = ?, ACCESSLISTITEMID = ?, SMSCHOICE = ?, ALLOWDYNQUERY = ?, "
            "DLLTHRESHOLD = ?, QUERYTHRESHOLD = ?, CHECKTESSAL = ?, MAXVERSIONS = ?, ITEMREFERENCEFLAG = ?, "
            "LIBCODEPAGE = ?, CLIENTTIMEOUT = ?, OBJSERVTIMEOUT = ?, PROCESSMAX = ?, CACHETABLEFLAGS = ?, USERID = ?, "
            "RESTRICTLOGONS = ?, CONTROLFLAGS = ? WHERE CONFIGID = ?");
const StatementText kSelect("SELECT " KQZ_CNTL_VALUES " FROM QDTCNTL WHERE CONFIGID = ?");
const StatementText kDelete("DELETE FROM QDTCNTL WHERE CONFIGID = ?");

} // namespace

extern "C" {

int32_t LdbInsertCntl(LS_SESSION_DATA *, const char *id, const char *prefix, const char *lang, int16_t a5, int32_t a6,
                      int16_t a7, int32_t a8, int32_t a9, int16_t a10, int16_t a11, int16_t a12, int16_t a13,
                      int16_t a14, int32_t a15, int16_t a16, int16_t a17, int16_t a18, int16_t a19, int16_t a20,
                      int16_t a21, int16_t a22, int16_t a23, int32_t a24, int32_t a25, int16_t a26, int16_t a27,
                      int32_t a28, const char *, int16_t a30, int32_t a31)
{
    return Exec(kInsert,
                {Char(id, 16), Char(prefix, 8), Char(lang, 3), Num(a5),  Num(a6),  Num(a7),  Num(a8),  Num(a9),
                 Num(a10),     Num(a11),        Num(a12),      Num(a13), Num(a14), Num(a15), Num(a16), Num(a17),
                 Num(a18),     Num(a19),        Num(a20),      Num(a21), Num(a22), Num(a23), Num(a24), Num(a25),
                 Num(a26),     Num(a27),        Num(a28),      Num(a30), Num(a31)});
}

int32_t LdbUpdateCntl(LS_SESSION_DATA *, const char *id, const char *prefix, const char *lang, int16_t a5, int32_t a6,
                      int16_t a7, int32_t a8, int32_t a9, int16_t a10, int16_t a11, int16_t a12, int16_t a13,
                      int16_t a14, int32_t a15, int16_t a16, int16_t a17, int16_t a18, int16_t a19, int16_t a20,
                      int16_t a21, int16_t a22, int16_t a23, int32_t a24, int32_t a25, int16_t a26, int16_t a27,
                      int32_t a28, const char *, int16_t a30, int32_t a31)
{
    return Exec(kUpdate, {Char(prefix, 8), Char(lang, 3), Num(a5),  Num(a6),  Num(a7),     Num(a8),  Num(a9),  Num(a10),
                          Num(a11),        Num(a12),      Num(a13), Num(a14), Num(a15),    Num(a16), Num(a17), Num(a18),
                          Num(a19),        Num(a20),      Num(a21), Num(a22), Num(a23),    Num(a24), Num(a25), Num(a26),
                          Num(a27),        Num(a28),      Num(a30), Num(a31), Char(id, 16)});
}

int32_t LdbSelectCntl(LS_SESSION_DATA *, const char *id, char *prefix, char *lang, int16_t *a5, int32_t *a6,
                      int16_t *a7, int32_t *a8, int32_t *a9, int16_t *a10, int16_t *a11, int16_t *a12, int16_t *a13,
                      int16_t *a14, int32_t *a15, int16_t *a16, int16_t *a17, int16_t *a18, int16_t *a19, int16_t *a20,
                      int16_t *a21, int16_t *a22, int16_t *a23, int32_t *a24, int32_t *a25, int16_t *a26, int16_t *a27,
                      int32_t *a28, char *, int16_t *a30, int32_t *a31)
{
    return SelectInto(kSelect, {Char(id, 16)},
                      {OChar(prefix, 8), OChar(lang, 3), OSmall(a5),  OInt(a6),    OSmall(a7),  OInt(a8),
                       OInt(a9),         OSmall(a10),    OSmall(a11), OSmall(a12), OSmall(a13), OSmall(a14),
                       OInt(a15),        OSmall(a16),    OSmall(a17), OSmall(a18), OSmall(a19), OSmall(a20),
                       OSmall(a21),      OSmall(a22),    OSmall(a23), OInt(a24),   OInt(a25),   OSmall(a26),
                       OSmall(a27),      OInt(a28),      OSmall(a30), OInt(a31)});
}

int32_t LdbDeleteCntl(LS_SESSION_DATA *, const char *id)
{
    return Exec(kDelete, {Char(id, 16)});
}

} // extern "C"
