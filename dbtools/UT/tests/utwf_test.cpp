// The pure parts of the two work-flow utilities: which history events of an
// item go into its activity log and how each becomes a 420-byte record, the
// work states the utilities leave, and the guard on the one value read back
// from the library that goes into their SQL texts, the item id.
#include "utwf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Stores the low byte first by shifting, so the result depends neither on the host's byte order
// nor on the alignment of p: 0x1234 becomes 34 12.
void Put16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}
uint16_t Get16(const unsigned char *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
// Each byte is widened before its shift. As a plain int, a top byte such as the 0xA1 of 0xA1B2C3D4
// would be shifted into the sign bit.
uint32_t Get32(const unsigned char *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
// Fills the column with blanks first and cuts text that is too long. No terminator is written, so
// a record's terminator can't come from the row.
void PutChars(unsigned char *p, const std::string &text, size_t width)
{
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(text.size(), width));
}
// A VARCHAR column as the library sends it: a length word that counts itself,
// then the slot, blank-filled.
void PutVarchar(unsigned char *p, const std::string &text, size_t bytes)
{
    std::memset(p, ' ', bytes);
    // The word counts its own two bytes: "basket 0" has 8 characters and gets 10. The text is not
    // cut here, so callers must keep text.size() + 2 within bytes.
    Put16(p, static_cast<uint16_t>(text.size() + 2));
    std::memcpy(p + 2, text.data(), text.size());
}

// Event rows as the event query hands them over: oldest first, each row
// cbRow bytes wide; the i-th row carries code codes[i] and a time stamp and
// text that name its place.
std::vector<unsigned char> EventRows(const std::vector<int16_t> &codes, size_t cbRow = UTIL_EVROW_SIZE)
{
    // Zeros remain in whatever lies beyond the known columns when cbRow is wider than
    // UTIL_EVROW_SIZE.
    std::vector<unsigned char> rows(codes.size() * cbRow, 0);
    for (size_t i = 0; i < codes.size(); ++i) {
        unsigned char *r = rows.data() + i * cbRow;
        char stamp[48];
        // The seconds are the row's index, by which a test can tell which row a record came from.
        // The modulo keeps them at two valid digits.
        std::snprintf(stamp, sizeof stamp, "2026-12-29-10.00.%02u.000000", static_cast<unsigned>(i % 60));
        PutChars(r + UTIL_EVROW_SESSIONTS, "2026-12-29-09.59.00.000000", UTIL_EV_STAMP_CHARS);
        Put16(r + UTIL_EVROW_EVENTCODE, static_cast<uint16_t>(codes[i]));
        PutChars(r + UTIL_EVROW_CREATED, stamp, UTIL_EV_STAMP_CHARS);
        // User ids count from 1000 and part numbers from 3000, so a mix-up of the two columns
        // shows in the values.
        Put32(r + UTIL_EVROW_USERID, 1000u + static_cast<uint32_t>(i));
        PutChars(r + UTIL_EVROW_ITEMID, "K7QJ2ABC9D3XY0ZW", UTIL_WF_ITEMID_CHARS);
        PutChars(r + UTIL_EVROW_REPTYPE, "TIFF", UTIL_EV_REPTYPE_CHARS);
        Put32(r + UTIL_EVROW_PARTNUM, 3000u + static_cast<uint32_t>(i));
        Put16(r + UTIL_EVROW_VERSIONNUM, static_cast<uint16_t>(i));
        Put16(r + UTIL_EVROW_UNITOFMEASR, 7);
        // Four different bytes with the top bit set, so a wrong byte order or a cut value shows.
        Put32(r + UTIL_EVROW_MEASURE, 0xA1B2C3D4u);
        PutVarchar(r + UTIL_EVROW_LOCATION, "basket " + std::to_string(i), UTIL_EV_LOCATION_BYTES);
        PutVarchar(r + UTIL_EVROW_EVENTDATA, "event " + std::to_string(i), UTIL_EV_EVENTDATA_BYTES);
    }
    return rows;
}

// Reads up to the first zero byte. A field without its terminator yields a longer string, and the
// comparison fails.
std::string RecordText(const unsigned char *rec, size_t at)
{
    return reinterpret_cast<const char *>(rec + at);
}

struct Selection {
    const char *what;
    std::vector<int16_t> oldestFirst;
    std::vector<int16_t> records; // the codes of the records, in their order
};

TEST(ActivityLogRecords, AreTheEventsFromAnOpeningEventBackToAClosedHistoryInTheRowsOrder)
{
    // The expected records follow from a walk from the newest event back: 2 or 4 opens the flow,
    // 20 or 21 closes it, and other events count only while it is open. For {2, 7, 21, 4, 8}, 8 is
    // passed over, 4 opens, 21 closes, 7 is passed over and 2 opens again, which leaves {2, 4} in
    // the rows' order.
    const Selection cases[] = {
        // Newest first 7, 4, 9, 20, 3: the change (4) and what came before it
        // back to the history that 20 closed; 7, newer than the change, stays out.
        {"newest first 7 4 9 20 3", {3, 20, 9, 4, 7}, {9, 4}},
        {"no opening event", {7, 8, 9, 3}, {}},
        {"a start opens it again before a closed history", {2, 7, 21, 4, 8}, {2, 4}},
        {"a close as the newest event hides what followed the start", {2, 9, 20}, {2}},
        {"only an opening event", {2}, {2}},
    };
    for (const Selection &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> rows = EventRows(c.oldestFirst);
        // In and out: the number of rows on the way in, the number of records on the way back.
        USHORT usCount = static_cast<USHORT>(c.oldestFirst.size());
        unsigned char *pRecords = nullptr;
        ASSERT_EQ(UtilMakeActLog(rows.data(), UTIL_EVROW_SIZE, &usCount, &pRecords, nullptr), 0u);
        ASSERT_EQ(usCount, c.records.size());
        // The pointer is null exactly when there are no records, so a caller can tell an empty log
        // without an empty allocation.
        EXPECT_EQ(pRecords == nullptr, c.records.empty());
        for (size_t i = 0; i < c.records.size(); ++i) {
            const unsigned char *rec = pRecords + i * UTIL_ACTREC_SIZE;
            EXPECT_EQ(static_cast<int16_t>(Get16(rec + UTIL_ACTREC_EVENTCODE)), c.records[i]) << i;
        }
        // The records belong to the caller and are released with free; for the cases without
        // records this is free of null, which does nothing.
        std::free(pRecords);
    }
}

TEST(ActivityLogRecords, RowsOfAWiderReplyAreWalkedAtTheirWidthAndNarrowerOnesRefused)
{
    // With 24 extra bytes a row, a walk at UTIL_EVROW_SIZE would read the second row 24 bytes too
    // early, and the error would grow with every row.
    const size_t cbWide = UTIL_EVROW_SIZE + 24;
    const std::vector<unsigned char> wide = EventRows({3, 20, 9, 4, 7}, cbWide);
    USHORT usCount = 5;
    unsigned char *pRecords = nullptr;
    ASSERT_EQ(UtilMakeActLog(wide.data(), static_cast<USHORT>(cbWide), &usCount, &pRecords, nullptr), 0u);
    ASSERT_EQ(usCount, 2);
    // Seconds 02 and 03 are the indexes of codes 9 and 4 in the rows, so both the selection and
    // the row width are checked.
    EXPECT_EQ(RecordText(pRecords, UTIL_ACTREC_CREATED), "2026-12-29-10.00.02.000000");
    EXPECT_EQ(RecordText(pRecords + UTIL_ACTREC_SIZE, UTIL_ACTREC_CREATED), "2026-12-29-10.00.03.000000");
    std::free(pRecords);

    const std::vector<unsigned char> narrow(5 * (UTIL_EVROW_SIZE - 2), 0);
    // Set to values a refusal has to change or keep: the count must drop from 5 to 0, and the
    // pointer must stay null.
    usCount = 5;
    pRecords = nullptr;
    EXPECT_EQ(UtilMakeActLog(narrow.data(), UTIL_EVROW_SIZE - 2, &usCount, &pRecords, nullptr), UTIL_RC_BAD_ROW);
    EXPECT_EQ(usCount, 0);
    EXPECT_EQ(pRecords, nullptr);

    // With a count of zero the rows pointer may be null, and the result is success rather than
    // UTIL_RC_BAD_ROW.
    usCount = 0;
    EXPECT_EQ(UtilMakeActLog(nullptr, UTIL_EVROW_SIZE, &usCount, &pRecords, nullptr), 0u) << "no events";
    EXPECT_EQ(pRecords, nullptr);
}

TEST(ActivityLogRecords, CarryEveryColumnOfTheRowAtItsFieldWithTheTextsTerminated)
{
    std::vector<unsigned char> rows = EventRows({4});
    // Texts that fill their columns, so a missing terminator shows.
    PutChars(rows.data() + UTIL_EVROW_REPTYPE, "ABCDEFGH", UTIL_EV_REPTYPE_CHARS);
    unsigned char rec[UTIL_ACTREC_SIZE];
    // A non-zero fill makes every zero found below, the terminators and the version number 0
    // included, one that the encoder wrote.
    std::memset(rec, 0xEE, sizeof rec);
    UtilEncodeActLogRecord(rows.data(), rec);

    EXPECT_EQ(RecordText(rec, UTIL_ACTREC_SESSIONTS), "2026-12-29-09.59.00.000000");
    EXPECT_EQ(Get16(rec + UTIL_ACTREC_EVENTCODE), 4);
    EXPECT_EQ(RecordText(rec, UTIL_ACTREC_CREATED), "2026-12-29-10.00.00.000000");
    EXPECT_EQ(Get32(rec + UTIL_ACTREC_USERID), 1000u);
    EXPECT_EQ(RecordText(rec, UTIL_ACTREC_ITEMID), "K7QJ2ABC9D3XY0ZW");
    EXPECT_EQ(RecordText(rec, UTIL_ACTREC_REPTYPE), "ABCDEFGH");
    EXPECT_EQ(Get32(rec + UTIL_ACTREC_PARTNUM), 3000u);
    EXPECT_EQ(Get16(rec + UTIL_ACTREC_VERSIONNUM), 0);
    EXPECT_EQ(Get16(rec + UTIL_ACTREC_UNITOFMEASR), 7);
    EXPECT_EQ(Get32(rec + UTIL_ACTREC_MEASURE), 0xA1B2C3D4u);
    // The two variable texts keep their length word and their whole slot.
    EXPECT_EQ(0, std::memcmp(rec + UTIL_ACTREC_LOCATION, rows.data() + UTIL_EVROW_LOCATION, UTIL_EV_LOCATION_BYTES));
    EXPECT_EQ(Get16(rec + UTIL_ACTREC_LOCATION), std::string("basket 0").size() + 2);
    EXPECT_EQ(0, std::memcmp(rec + UTIL_ACTREC_EVENTDATA, rows.data() + UTIL_EVROW_EVENTDATA, UTIL_EV_EVENTDATA_BYTES));
    for (size_t at : {UTIL_ACTREC_SESSIONTS + UTIL_EV_STAMP_CHARS, UTIL_ACTREC_CREATED + UTIL_EV_STAMP_CHARS,
                      UTIL_ACTREC_ITEMID + UTIL_WF_ITEMID_CHARS, UTIL_ACTREC_REPTYPE + UTIL_EV_REPTYPE_CHARS})
        EXPECT_EQ(rec[at], 0) << "terminator at " << at;
}

TEST(WorkStates, TheTransitionAdvancesAndTheReleaseFlipsBothBits)
{
    struct Case {
        USHORT old, transition, release;
    };
    // In bits, the transition keeps 32 or 64 and replaces 16 or 8 by 4: 48 = 32 + 16 becomes 36 =
    // 32 + 4. The release swaps 32 and 64 and keeps the rest: 48 becomes 64 + 16 = 80. Releasing
    // twice would therefore give the old state back.
    const Case cases[] = {{48, 36, 80}, {72, 68, 0x28}, {80, 68, 48}, {40, 36, 72}};
    for (const Case &c : cases) {
        EXPECT_EQ(UtilActLogNewWipStatus(c.old), c.transition) << c.old;
        EXPECT_EQ(UtilUnsuspendedWipStatus(c.old), c.release) << c.old;
    }
}

TEST(ItemIdsInStatements, OnlyTheLibrarysFormGoesInAndItsQuotesAreDoubled)
{
    struct Case {
        const char *id;
        bool accepted;
    };
    const Case cases[] = {
        {"K7QJ2ABC9D3XY0ZW", true},
        {"#$@A0000000000Z9", true},
        {"K7QJ2ABC9D3XY0Z'", false},  // a quote
        {"A' OR '1'='1 --x", false},  // 16 characters that would end the literal
        {"K7QJ2ABC9D3XY0Z", false},   // 15
        {"K7QJ2ABC9D3XY0ZWX", false}, // 17
        {"k7qj2abc9d3xy0zw", false},  // lower case
        {"K7QJ2ABC 9D3XY0Z", false},  // a blank inside
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(UtilIsItemIdForm(c.id, std::strlen(c.id)), c.accepted);
        std::string sql = "unchanged";
        EXPECT_EQ(UtilWipStatusSql(c.id, sql), c.accepted);
        // The assignment inside the call resets the text left by the builder before it and passes
        // the same string on as the output.
        EXPECT_EQ(UtilActLogBatchSql(c.id, sql = "unchanged"), c.accepted);
        if (!c.accepted) {
            // A refused id must leave the output untouched, so no half-built statement can be run.
            EXPECT_EQ(sql, "unchanged");
        }
    }
    std::string sql;
    ASSERT_TRUE(UtilWipStatusSql("K7QJ2ABC9D3XY0ZW", sql));
    EXPECT_EQ(sql, "SELECT WIPSTATUS FROM QDTITEMS WHERE ITEMID = 'K7QJ2ABC9D3XY0ZW'");
    // This value holds blanks, which the id form refuses in the table above, yet the batch builder
    // has to take it to begin a run.
    ASSERT_TRUE(UtilActLogBatchSql(UTIL_WF_FIRST_ITEMID, sql)) << "the start value of a run is ours";
    // The strict comparison together with the ordering lets a batch go on right after the last id
    // of the one before, with no item taken twice.
    EXPECT_NE(sql.find("(A.ITEMID > 'A              ') ORDER BY A.ITEMID"), std::string::npos) << sql;
    EXPECT_NE(sql.find("B.WIPSTATUS = 48 OR B.WIPSTATUS = 80 OR B.WIPSTATUS = 40 OR B.WIPSTATUS = 72"),
              std::string::npos);

    // Each quote is doubled without regard to its neighbours: one becomes two and two become four.
    // Text must therefore be quoted only once.
    EXPECT_EQ(UtilQuoteSqlText("O'Neil''s"), "O''Neil''''s");
    EXPECT_EQ(UtilQuoteSqlText("'"), "''");
    EXPECT_EQ(UtilQuoteSqlText("plain"), "plain");
}

} // namespace

namespace {

// The course of a step over a stand-in utility that records what it was
// asked to do: starts, batches and clean-ups.
struct FakeState {
    // Kept in the state and not in g_calls, so the count shows that the same state is handed from
    // step to step.
    int batches = 0;
};
// The first four members are what a case sets, the last three what the fakes count. Designated
// initializers in the cases must follow this order.
struct Calls {
    int fullBatches = 0; // batches that leave more for the next step
    APIRET rcStart = 0, rcBatch = 0, rcCleanup = 0;
    int starts = 0, batches = 0, cleanups = 0;
};
// Outlives the run: the clean-up deletes the state, so counters kept there would be gone before
// the test reads them.
Calls g_calls;

APIRET FakeStart(HLOG, PLIBSESSION, FakeState &, const UTILEXECUTION *)
{
    ++g_calls.starts;
    return g_calls.rcStart;
}
APIRET FakeBatch(HLOG, PLIBSESSION, FakeState &s, const UTILEXECUTION *, bool *pfMore)
{
    // Counts this batch before comparing: with fullBatches = 2 the first two calls report more and
    // the third does not; with 0 the first call already ends the run.
    ++g_calls.batches;
    *pfMore = ++s.batches <= g_calls.fullBatches;
    return g_calls.rcBatch;
}
APIRET FakeCleanup(FakeState *s, PLIBSESSION, const char *, HLOG)
{
    ++g_calls.cleanups;
    // The clean-up owns the state and frees it, so a second call for the same run would delete it
    // twice.
    delete s;
    return g_calls.rcCleanup;
}
constexpr UtilWfCourse<FakeState> kFake{"fake", FakeStart, FakeBatch, FakeCleanup};

// The execution is new for each call; only *ppState carries a run from one step to the next.
APIRET FakeStep(void **ppState, BOOL32 fStop)
{
    UTILEXECUTION exec{};
    return UtilWfStep(kFake, "UTWFTEST", nullptr, nullptr, ppState, &exec, fStop);
}

TEST(StepCourse, EveryEndOfARunCleansUpOnceAndLeavesNoState)
{
    struct Case {
        const char *what;
        Calls given;
        bool fStopAfterFirst;
        std::vector<APIRET> results; // of the steps, until the state is empty
        int starts, batches;
    };
    // Precedence of the codes: a failed batch (2) hides the clean-up's 7, while after a good last
    // batch or a stop the clean-up's code is the result. The stop case expects one batch, so the
    // stopping step runs none.
    const Case cases[] = {
        {"one short batch", {}, false, {0}, 1, 1},
        {"two full batches, then a short one", {.fullBatches = 2}, false, {0, 0, 0}, 1, 3},
        {"a start that fails ends the run with its code", {.rcStart = 6288}, false, {6288}, 1, 0},
        {"a batch that fails ends it with the batch's code", {.rcBatch = 2, .rcCleanup = 7}, false, {2}, 1, 1},
        {"a short batch ends it with the clean-up's code", {.rcCleanup = 7}, false, {7}, 1, 1},
        {"a stop after a full batch", {.fullBatches = 5, .rcCleanup = 9}, true, {0, 9}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Also sets the counters back to zero, since each case leaves them at their defaults.
        g_calls = c.given;
        void *state = nullptr;
        std::vector<APIRET> results;
        // An empty state means both "not started" and "ended", so the first step has to run before
        // the test of state. The limit of 10 ends the loop if a state is never cleared, and the
        // checks below then fail.
        do {
            const bool fStop = c.fStopAfterFirst && !results.empty();
            results.push_back(FakeStep(&state, fStop ? 1 : 0));
        } while (state && results.size() < 10);
        EXPECT_EQ(results, c.results);
        EXPECT_EQ(state, nullptr);
        EXPECT_EQ(g_calls.starts, c.starts);
        EXPECT_EQ(g_calls.batches, c.batches);
        EXPECT_EQ(g_calls.cleanups, 1);
    }
    // Without this the clean-up counted in the last case would still be there, and the check for 0
    // would fail.
    g_calls = {};
    void *state = nullptr;
    EXPECT_EQ(FakeStep(&state, 1), 0u) << "a stop before the first step has nothing to end";
    EXPECT_EQ(g_calls.cleanups, 0);
}

} // namespace
