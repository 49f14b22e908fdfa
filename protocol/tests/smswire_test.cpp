// The storage-management order's table and its field codec: every field of
// the table reads back as written in each form a partner may keep, the
// client's form and the server's give the same bytes, and a field that does
// not lie inside the bytes given, or is read as another kind, is refused
// without a byte written.
#include "kqzsmswire.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace w = kqz::smswire;
using w::Field;
using w::Kind;

const ISOHANDLE kOrdinary{0, 0, 0};
const ISOHANDLE kOther{0, ISO_CONV_SWAP, 0};

HISO H(const ISOHANDLE &h)
{
    return const_cast<ISOHANDLE *>(&h);
}

struct FormCase {
    const char *name;
    w::Form form;
};

std::vector<FormCase> Forms()
{
    return {
        {"client ordinary", w::Form::Flag(false, H(kOrdinary))},
        {"client other order", w::Form::Flag(true, H(kOther))},
        {"server ordinary", w::Form::Session(H(kOrdinary))},
        {"server other order", w::Form::Session(H(kOther))},
    };
}

// A value that fills every byte of the field, so that a swap or a cut shows.
uint32_t Sample(const Field &f)
{
    switch (f.kind) {
    case Kind::kU16: return 0xA1B2u;
    case Kind::kU32: return 0xA1B2C3D4u;
    case Kind::kChar: return 0xE5u;
    default: return 0;
    }
}

void Write(std::vector<unsigned char> &rec, const Field &f, const w::Form &form)
{
    if (f.kind == Kind::kF64) {
        ASSERT_TRUE(w::PutF64(rec.data(), rec.size(), f, -1234.5625, form));
    } else if (f.kind == Kind::kText) {
        char *p = w::TextAt(rec.data(), rec.size(), f);
        ASSERT_NE(p, nullptr);
        std::memset(p, 'T', f.width);
        p[f.width] = '\0';
    } else {
        ASSERT_TRUE(w::Put(rec.data(), rec.size(), f, Sample(f), form));
    }
}

TEST(SmsWire, EveryFieldOfTheTableRoundTripsInEveryForm)
{
    for (const FormCase &c : Forms())
        for (const w::NamedField &nf : w::kTable) {
            SCOPED_TRACE(std::string(c.name) + " " + nf.name);
            const Field &f = nf.field;
            std::vector<unsigned char> rec(w::kRecordSize, 0);
            Write(rec, f, c.form);
            // Nothing outside the field is touched.
            for (std::size_t i = 0; i < rec.size(); ++i) {
                if (i < f.offset || i >= f.offset + w::Size(f)) {
                    ASSERT_EQ(rec[i], 0) << i;
                }
            }
            if (f.kind == Kind::kF64) {
                double d = 0;
                ASSERT_TRUE(w::GetF64(rec.data(), rec.size(), f, c.form, d));
                EXPECT_EQ(d, -1234.5625);
            } else if (f.kind == Kind::kText) {
                const char *p = w::TextAt(static_cast<const unsigned char *>(rec.data()), rec.size(), f);
                ASSERT_NE(p, nullptr);
                EXPECT_EQ(std::string(p), std::string(f.width, 'T'));
            } else {
                uint32_t v = 0;
                ASSERT_TRUE(w::Get(rec.data(), rec.size(), f, c.form, v));
                EXPECT_EQ(v, Sample(f));
            }
        }
}

// The client decides the byte order from its logon, the server asks the
// session: for the same partner both must put the same bytes on the wire.
TEST(SmsWire, TheClientsFormAndTheServersGiveTheSameBytes)
{
    const struct {
        const char *name;
        w::Form client, server;
        unsigned char first; // the first byte of the order code 1813 (0x0715)
    } cases[] = {
        {"ordinary", w::Form::Flag(false, H(kOrdinary)), w::Form::Session(H(kOrdinary)), 0x15},
        {"other order", w::Form::Flag(true, H(kOther)), w::Form::Session(H(kOther)), 0x07},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> a(w::kRecordSize, 0), b(w::kRecordSize, 0);
        for (const w::NamedField &nf : w::kTable)
            if (nf.field.kind != Kind::kText) {
                Write(a, nf.field, c.client);
                Write(b, nf.field, c.server);
            }
        EXPECT_EQ(a, b);
        std::vector<unsigned char> code(w::kRecordSize, 0);
        ASSERT_TRUE(w::Put(code.data(), code.size(), w::field::kCode, w::kOrderCode, c.client));
        EXPECT_EQ(code[w::field::kCode.offset], c.first);
    }
}

TEST(SmsWire, AShortOrLyingRecordIsRefusedAndNothingIsWritten)
{
    const w::Form form = w::Form::Session(H(kOther));
    const struct {
        const char *name;
        Field field;
        std::size_t cb;
    } cases[] = {
        {"a number past the end of a short record", w::field::kVolSerial, w::field::kVolSerial.offset + 3},
        {"a floating point number cut by the end", w::field::kStaUsed, w::field::kStaUsed.offset + 7},
        {"a text without room for its terminator", w::field::kKeyArea, w::kRecordSize - 1},
        {"a field that claims to lie past the record", Field{w::kRecordSize - 2, Kind::kU32, 0}, w::kRecordSize},
        {"a field in the isolator's header", Field{8, Kind::kU16, 0}, w::kRecordSize},
        {"no record at all", w::field::kCode, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> rec(w::kRecordSize + 8, 0x5A);
        const std::vector<unsigned char> before = rec;
        uint32_t v = 1;
        double d = 1;
        switch (c.field.kind) {
        case Kind::kF64:
            EXPECT_FALSE(w::PutF64(rec.data(), c.cb, c.field, 2.5, form));
            EXPECT_FALSE(w::GetF64(rec.data(), c.cb, c.field, form, d));
            EXPECT_EQ(d, 0);
            break;
        case Kind::kText: EXPECT_EQ(w::TextAt(rec.data(), c.cb, c.field), nullptr); break;
        default:
            EXPECT_FALSE(w::Put(rec.data(), c.cb, c.field, 7, form));
            EXPECT_FALSE(w::Get(rec.data(), c.cb, c.field, form, v));
            EXPECT_EQ(v, 0u);
        }
        EXPECT_EQ(rec, before);
    }
    // A field read or written as a kind it is not.
    std::vector<unsigned char> rec(w::kRecordSize, 0);
    double d = 1;
    EXPECT_FALSE(w::Put(rec.data(), rec.size(), w::field::kVolSize, 7, form));
    EXPECT_FALSE(w::Put(rec.data(), rec.size(), w::field::kGroupName, 7, form));
    EXPECT_FALSE(w::PutF64(rec.data(), rec.size(), w::field::kCount, 2.5, form));
    EXPECT_FALSE(w::GetF64(rec.data(), rec.size(), w::field::kCount, form, d));
    EXPECT_EQ(w::TextAt(rec.data(), rec.size(), w::field::kCount), nullptr);
    EXPECT_EQ(rec, std::vector<unsigned char>(w::kRecordSize, 0));
    EXPECT_FALSE(w::Put(nullptr, w::kRecordSize, w::field::kCode, 1, form));
}

} // namespace
