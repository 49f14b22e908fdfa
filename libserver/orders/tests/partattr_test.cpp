// The set-part-attributes order through the pipeline: the flagged columns
// change and the others stay, a part kept by an object server keeps its
// location, and the handler's own checks of its texts.
#include "partsfixture.h"

#include <string>

namespace {

using namespace kqz::partstest;

// One part row as Read finds it. The numbers start at -1 so that a column left unfilled cannot
// pass for the 0 that a test expects of aff and seq.
struct Attributes {
    int16_t coll = -1, flags = -1, content = -1, aff = -1;
    int32_t seq = -1;
    std::string location, description, changed;
};

// Inside this fixture and its tests the plain name means the fixture itself, so the order's type
// must be written part::PartAttributes.
class PartAttributes : public Documents {
protected:
    // Joins two reads of the part: LdbSelectParts2 gives the attributes and ReadRow the changed
    // stamp. It answers false if either misses, and the attributes may then be partly filled.
    bool Read(const char *item, const char *rep, Attributes &a)
    {
        // Room for 98 and 200 characters plus the terminator, the longest texts these tests store.
        char loc[99] = {}, descr[201] = {};
        if (LdbSelectParts2(s, item, rep, 1, &a.coll, &a.flags, &a.content, &a.aff, &a.seq, loc, descr) != 0)
            return false;
        a.location = loc;
        a.description = descr;
        Row row;
        if (!ReadRow(item, rep, row))
            return false;
        a.changed = row.changed;
        return true;
    }
    static part::PartAttributes Of(const char *item, const char *rep)
    {
        part::PartAttributes v;
        v.item = item;
        v.rep = rep;
        return v;
    }
    // The handler itself, past the pipeline's walk of the order's fields.
    APIRET Direct(const part::PartAttributes &v)
    {
        const std::string order = part::EncodePartAttributes(v);
        // The eight spare bytes keep a slightly overlong answer inside the buffer, so that the
        // check of the end pointer can report it.
        uint8_t reply[LS_GENERIC_REPLY_LENGTH + 8];
        void *end = nullptr;
        const APIRET rc = LLsProcessPartAttrOrder(s, order.data(), reply, &end);
        // The end pointer and the code in the reply must be right for refused orders too, since
        // most callers here expect a refusal.
        EXPECT_EQ(end, reply + LS_GENERIC_REPLY_LENGTH);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(reply), rc);
        return rc;
    }
};

// Each column changes behind its flag only, and every change gets a fresh stamp.
TEST_P(PartAttributes, FlaggedColumnsChangeAndTheOthersStay)
{
    // The content code and description start out set, so a column wrongly reset by an unflagged
    // order shows up; aff and seq are not given and start at 0.
    part::Store v = Part(kDoc, Bytes(40, 'a'));
    v.descFlag = '1';
    v.description = "first";
    v.contentFlag = '1';
    v.content = 3;
    ASSERT_EQ(One(part::EncodeStore(v)).rc, 0);
    ASSERT_EQ(Commit(), 0);
    Attributes before;
    ASSERT_TRUE(Read(kDoc, "TIFF", before));

    part::PartAttributes nothing = Of(kDoc, "TIFF");
    nothing.content = 9;
    nothing.aff = 9;
    nothing.seq = 9;
    nothing.description = "not flagged";
    part::PartAttributes all = nothing;
    // The location's flag stays off, because a part kept by an object server would be refused for
    // it.
    all.contentFlag = all.affFlag = all.seqFlag = all.descFlag = '1';
    all.description = "second";
    const struct {
        const char *what;
        part::PartAttributes order;
        int16_t content, aff;
        int32_t seq;
        const char *description;
    } cases[] = {
        {"no flag", nothing, 3, 0, 0, "first"},
        {"every flag", all, 9, 9, 9, "second"},
    };
    std::string last = before.changed;
    // The order of the cases matters: the unflagged one must still find the stored 3 and "first",
    // which the second overwrites with 9 and "second".
    for (const auto &c : cases) {
        const Reply r = One(part::EncodePartAttributes(c.order));
        ASSERT_EQ(r.rc, 0) << c.what;
        EXPECT_EQ(r.code, 1332);
        // The order without flags counts a row as well, since it still renews the stamp.
        EXPECT_EQ(kqz::ls::reply::RowCount(r.bytes.data()), 1);
        Attributes a;
        ASSERT_TRUE(Read(kDoc, "TIFF", a));
        EXPECT_EQ(a.content, c.content) << c.what;
        EXPECT_EQ(a.aff, c.aff) << c.what;
        EXPECT_EQ(a.seq, c.seq) << c.what;
        EXPECT_EQ(a.description, c.description) << c.what;
        EXPECT_EQ(a.location, before.location) << c.what;
        EXPECT_EQ(a.flags, before.flags) << c.what;
        EXPECT_EQ(a.coll, before.coll) << c.what;
        EXPECT_NE(a.changed, last) << c.what;
        EXPECT_NE(a.changed, std::string(s->control.achTimestamp, 26)) << "not the session's logon stamp";
        // Each round is compared with the stamp before it, so two orders of one session may not
        // share a stamp.
        last = a.changed;
        ASSERT_EQ(Commit(), 0);
    }
    // The one order counted is the store that set the part up.
    EXPECT_TRUE(OsOrders("1623").size() == 1) << "the object server hears nothing of it";
}

// Where a part lies is the object server's to say for a part it keeps, with
// content or not; a foreign part's location may be set.
TEST_P(PartAttributes, OnlyAPartKeptElsewhereTakesALocation)
{
    part::Store f;
    f.item = kDoc;
    f.rep = "FOREIGN";
    f.foreign = '1';
    f.foreignName = "OLD.PLACE";
    ASSERT_EQ(One(part::EncodeStore(f)).rc, 0);
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(10, 'm'), "MANAGED"))).rc, 0);
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, "", "EMPTY"))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    const struct {
        const char *rep;
        APIRET rc;
        const char *location;
    } cases[] = {
        {"FOREIGN", 0, "NEW.PLACE"},
        {"MANAGED", LS_RC_PA_MANAGED, "DOCSSMANAGED"},
        {"EMPTY", LS_RC_PA_MANAGED, "DOCSSMANAGED-NOCONTENT"},
    };
    for (const auto &c : cases) {
        part::PartAttributes v = Of(kDoc, c.rep);
        v.locationFlag = '1';
        v.location = "NEW.PLACE";
        EXPECT_EQ(One(part::EncodePartAttributes(v)).rc, c.rc) << c.rep;
        // A refused order's unit is rolled back, and the row is read only after the unit has
        // ended.
        Commit(c.rc == 0 ? '1' : '0');
        Attributes a;
        ASSERT_TRUE(Read(kDoc, c.rep, a));
        EXPECT_EQ(a.location, c.location) << c.rep;
    }
    Attributes foreign;
    ASSERT_TRUE(Read(kDoc, "FOREIGN", foreign));
    // Setting the location must leave the part marked foreign and nothing else.
    EXPECT_EQ(foreign.flags, part::kFlagForeign);
}

// The texts' length words are checked by the handler before anything is read;
// a part is named by its representation type exactly as sent.
TEST_P(PartAttributes, TextsAreCheckedAndThePartNamedExactly)
{
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(10, 'x')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    // The length words are given apart from the texts so that the two can disagree: "ab" needs 4,
    // two characters and the word's own two bytes, while 60 claims more than the order holds.
    auto order = [](char locFlag, const std::string &loc, uint16_t locWord, char descFlag, const std::string &desc,
                    uint16_t descWord, const char *rep = "TIFF") {
        part::PartAttributes v = Of(kDoc, rep);
        v.locationFlag = locFlag;
        v.location = loc;
        v.locationWord = locWord;
        v.descFlag = descFlag;
        v.description = desc;
        v.descWord = descWord;
        return v;
    };
    const std::string desc200(200, 'd');
    // Three location cases are refused with their flag at "0", so a bad location length counts
    // even when the location is not to be changed.
    const struct {
        const char *what;
        part::PartAttributes v;
        APIRET rc;
    } cases[] = {
        {"a location of 99", order('0', std::string(99, 'l'), 0, '0', "", 0), LS_RC_PA_LOCATION_LENGTH},
        {"an empty flagged location", order('1', "", 0, '0', "", 0), LS_RC_PA_LOCATION_LENGTH},
        {"a location word below its own size", order('0', "", 1, '0', "", 0), LS_RC_PA_LOCATION_LENGTH},
        {"a location past the order", order('0', "ab", 60, '0', "", 0), LS_RC_PA_LOCATION_LENGTH},
        {"a description of 201", order('0', "", 0, '1', desc200 + "d", 0), LS_RC_PA_DESC_LENGTH},
        {"an empty flagged description", order('0', "", 0, '1', "", 0), LS_RC_PA_DESC_LENGTH},
        {"a description of 200", order('0', "", 0, '1', desc200, 0), 0},
        {"the type in other letters", order('0', "", 0, '0', "", 0, "tiff"), LS_RC_ROW_MISSING},
        {"no such part", order('0', "", 0, '0', "", 0, "GIF"), LS_RC_ROW_MISSING},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Direct(c.v), c.rc) << c.what;
        (void)LdbRollback();
    }
}

// Runs each test above once for every listed database backend; without it the parameterized tests
// would have no instances.
INSTANTIATE_TEST_SUITE_P(Backends, PartAttributes, KQZ_DB_BACKENDS, BackendName);

} // namespace
