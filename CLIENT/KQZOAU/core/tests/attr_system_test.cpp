// Attribute values of a document of the kit's class, read and written in the
// user's national forms against the real servers, on both backends.
#include "syslogon.h"

#include <cstring>
#include <string>

#include "kqzauattr.h"
#include "kqzaunls.h"

namespace kqz::syskit {
namespace {

// Each test gets a fresh document with known attribute values, opened for update, while the
// process-wide national settings are switched to day-month-year dates, a 12-hour clock and a
// decimal comma. Reads go through the client's conversion and are compared with national texts.
// Writes go through it too, but are checked with Stored, which asks the library directly and so
// sees the unconverted form. TearDown drops the open item and puts the former settings back.
class ClientAttributes : public LoggedOnSystemTest {
protected:
    ClientAttributes() : LoggedOnSystemTest("AUATTR") {}

    void SetUp() override
    {
        LoggedOnSystemTest::SetUp();
        // A return here leaves item null, which tells TearDown that there is nothing to close and
        // no settings to restore.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The values are given in the library's own forms. kStamped is left out on purpose of the
        // list, so the tests have an attribute without a value.
        Created c = CreateItem(FM_ITEMTYPE_DOCUMENT, Class(),
                               {Value(Attr(kTitle), "Quarterly invoice"), Value(Attr(kCode), "INV"),
                                Value(Attr(kFiledOn), "2026-03-31"), Value(Attr(kFiledAt), "14.30.00"),
                                Value(Attr(kPages), "12")});
        ASSERT_EQ(c.r, 0) << system_.Logs();
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiOpenItemAttr(h, c.id.c_str(), Class(), FM_ACCESS_UPDATE, nullptr, &rc), 0);
        item = reinterpret_cast<ITEM *>(rc.ulParam1);
        ASSERT_NE(item, nullptr);
        // Saved before the change and only after item is known to be set, so a non-null item in
        // TearDown means that saved is filled.
        AuNlsQuerySettings(&saved);
        AUNLSSETTINGS s = saved;
        s.iDate = NLS_DATE_DMY;
        s.chDateSeparator = '.';
        s.iTime = NLS_CLOCK_12;
        s.chTimeSeparator = ':';
        std::strcpy(s.szAm, "AM");
        std::strcpy(s.szPm, "PM");
        s.chDecimal = ',';
        s.chThousand = '.';
        AuNlsSetSettings(&s);
    }
    void TearDown() override
    {
        if (item) {
            RCSTRUCT rc{};
            ZarUdiCloseAttr(h, item, FM_CLOSE_DROP, nullptr, &rc);
            AuNlsSetSettings(&saved);
        }
        LoggedOnSystemTest::TearDown();
    }
    // The library's own form of a value, "<none>" without one.
    std::string Stored(USHORT attr)
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiReadAttr(h, item, attr, nullptr, &rc), 0);
        if (!rc.ulParam1)
            return "<none>";
        std::string v(reinterpret_cast<const char *>(rc.ulParam1));
        // The library's buffer is released only after its text has been copied into v.
        Free(rc.ulParam1);
        return v;
    }

    ITEM *item = nullptr;
    AUNLSSETTINGS saved{};
};

TEST_P(ClientAttributes, ReadInNationalForms)
{
    // The size includes the terminator: "31.03.2026" needs all 11 bytes, and a title read with
    // size 6 is cut to "Quart" and still returns 0. Rows with a nonzero code expect an emptied
    // buffer.
    struct Row {
        size_t attr;
        uint16_t type, size;
        uint16_t rc;
        const char *text;
    } rows[] = {
        {kTitle, 1, 64, 0, "Quarterly invoice"},
        {kTitle, 0, 64, 0, "Quarterly invoice"},
        {kTitle, 1, 6, 0, "Quart"},
        {kFiledOn, 0, 11, 0, "31.03.2026"},
        {kFiledOn, 7, 10, 3052, ""},
        {kFiledAt, 0, 11, 0, "02:30:00PM"},
        {kPages, 0, 16, 0, "12"},
        {kPages, 4, 2, 3052, ""},
        {kStamped, 0, 32, 0, ""},
        {kCode, 5, 16, 7339, ""},
    };
    for (const Row &r : rows) {
        char buf[64];
        // The old content shows that the call writes the buffer even when it fails or finds no
        // value.
        std::strcpy(buf, "same");
        EXPECT_EQ(ReadAttr(h, item, Attr(r.attr), r.type, buf, r.size, nullptr), r.rc) << r.attr << " type " << r.type;
        EXPECT_STREQ(buf, r.text) << r.attr << " type " << r.type;
    }
    int16_t s = 0;
    int32_t l = 0;
    EXPECT_EQ(ReadAttrShort(h, item, Attr(kPages), &s), 0);
    EXPECT_EQ(s, 12);
    EXPECT_EQ(ReadAttrLong(h, item, Attr(kPages), &l), 0);
    EXPECT_EQ(l, 12);
    // Starts at 5 so that the 0 expected below can only come from the call.
    l = 5;
    EXPECT_EQ(ReadAttrLong(h, item, Attr(kStamped), &l), 0);
    EXPECT_EQ(l, 0) << "no value reads as 0";
    // Nine bytes hold eight characters and the terminator, hence "Quarterl".
    char text[9];
    EXPECT_EQ(ReadAttrString(h, item, Attr(kTitle), text, sizeof text), 0);
    EXPECT_STREQ(text, "Quarterl");

    char buf[16] = "same";
    EXPECT_NE(ReadAttr(h, item, 9999, 0, buf, sizeof buf, nullptr), 0) << "an attribute the class lacks";
    EXPECT_STREQ(buf, "");
}

TEST_P(ClientAttributes, WrittenInTheLibrarysForms)
{
    // Day and month are both valid as either, so this catches a swap: read month first, the result
    // would be 2027-01-02.
    EXPECT_EQ(WriteAttr(h, item, Attr(kFiledOn), 0, "01.02.2027", nullptr), 0);
    EXPECT_EQ(Stored(Attr(kFiledOn)), "2027-02-01");
    // A one-digit hour, a blank before the mark and missing seconds are accepted: 7 PM becomes 19,
    // and the seconds become 00.
    EXPECT_EQ(WriteAttr(h, item, Attr(kFiledAt), 0, "7:05 PM", nullptr), 0);
    EXPECT_EQ(Stored(Attr(kFiledAt)), "19.05.00");
    // The refused write must leave the earlier date in place, which the next line checks.
    EXPECT_EQ(WriteAttr(h, item, Attr(kFiledOn), 0, "31.02.2027", nullptr), 3052) << "a date that is none";
    EXPECT_EQ(Stored(Attr(kFiledOn)), "2027-02-01");
    EXPECT_EQ(WriteAttr(h, item, Attr(kFiledOn), 0, "", nullptr), 0) << "an empty text clears";
    EXPECT_EQ(Stored(Attr(kFiledOn)), "<none>");
    EXPECT_EQ(WriteAttr(h, item, Attr(kTitle), 9, "Plain", nullptr), 0);
    EXPECT_EQ(Stored(Attr(kTitle)), "Plain");
    // The thousand separator is dropped and the decimal comma becomes a point.
    EXPECT_EQ(WriteAttr(h, item, Attr(kTitle), 6, "1.234,5", nullptr), 0) << "a decimal in the national form";
    EXPECT_EQ(Stored(Attr(kTitle)), "1234.5");
    EXPECT_EQ(WriteAttr(h, item, Attr(kTitle), 5, "x", nullptr), 7339);

    // Stored as plain text, then read as type 6: the leading zeros go, the trailing one stays and
    // the point becomes a comma.
    ASSERT_EQ(WriteAttrString(h, item, Attr(kTitle), "0042.50"), 0);
    char buf[16];
    EXPECT_EQ(ReadAttr(h, item, Attr(kTitle), 6, buf, sizeof buf, nullptr), 0);
    EXPECT_STREQ(buf, "42,50");

    // 70000 does not fit in 16 bits, so a narrowed value would show up as 4464.
    int32_t big = 70000;
    EXPECT_EQ(WriteAttrLong(h, item, Attr(kPages), &big), 0);
    EXPECT_EQ(Stored(Attr(kPages)), "70000");
    // The largest unsigned 16-bit value; treated as signed it would be stored as -1.
    uint16_t most = 65535;
    EXPECT_EQ(WriteAttrShort(h, item, Attr(kPages), &most), 0);
    EXPECT_EQ(Stored(Attr(kPages)), "65535");
}

INSTANTIATE_TEST_SUITE_P(Backends, ClientAttributes, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
