// The event texts and the history-log part reader: golden event texts of
// each form a code takes, and golden history-log parts of every lettered
// record kind, of event records, and of damaged parts, against the shipped
// message file.
#include "fiphist.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kqz::fip::hist::DecodeEventRecord;
using kqz::fip::hist::EncodeEventRecord;
using kqz::fip::hist::FormatHistoryEvent;
using kqz::fip::hist::HistEntry;
using kqz::fip::hist::KeywordTables;
using kqz::fip::hist::ReadHistoryLog;

// Event() writes this stamp both as the creation time and as the session time. Its 26 characters
// are also what the random-bytes test copies to the front of a part to make it begin like an event
// record.
constexpr const char *kCreated = "2026-03-04-05.06.07.000008";
// The message service ends a text of type I with a line end.
constexpr const char *kEol = "\r\n";

// Builds the structure that the formatter and the encoder take. Text and location are cut to their
// fields and carry no terminating null of their own, so a reader has to go by the length words.
EVENTINFOSTRUCT Event(SHORT sCode, const std::string &text, const std::string &location = {})
{
    EVENTINFOSTRUCT e{};
    std::snprintf(e.szCreated, sizeof e.szCreated, "%s", kCreated);
    std::snprintf(e.szSessionTS, sizeof e.szSessionTS, "%s", kCreated);
    std::snprintf(e.szItemID, sizeof e.szItemID, "%s", "ITEM000000000001");
    e.sEventCode = sCode;
    std::memcpy(e.achEventData, text.data(), std::min(text.size(), sizeof e.achEventData));
    // The length word counts its own two bytes as well as the text. "ANNA","CLAIMS" with its
    // quotes is 15 characters, so 17 is stored, and an empty text stores 2.
    e.usEventDataLength = static_cast<USHORT>(std::min(text.size(), sizeof e.achEventData) + 2);
    std::memcpy(e.achLocation, location.data(), std::min(location.size(), sizeof e.achLocation));
    e.usLocationLength = static_cast<USHORT>(std::min(location.size(), sizeof e.achLocation) + 2);
    return e;
}

// Gives the expected text of an event whose message begins with its creation time. Code 1 has no
// such beginning, so its case spells out the whole text.
std::string Stamped(const std::string &rest)
{
    return std::string(kCreated) + " " + rest + kEol;
}

// One row of the table: the event to format, the full text it must give, and the code that the
// entry must list. The listed code stays the event's own even when the sentence is borrowed from
// another code, as 20 borrows that of 2.
struct EventCase {
    const char *name;
    SHORT sCode;
    std::string text;
    std::string expected;
    USHORT usListedCode;
};

TEST(HistoryEventText, EachCodeTakesItsInsertsFromTheEventText)
{
    // Quotes and commas inside a field decide how a text splits. For code 3 the text
    // "a","b","c","d" is cut at its first and last "," so the middle insert is b","c with the
    // inner marks kept. For code 14 fields five onward form the list and the fourth goes into the
    // closing parentheses.
    const std::vector<EventCase> cases = {
        {"code 1 takes no inserts", 1, "\"ignored\"", std::string("An event without details was recorded.") + kEol, 1},
        {"code 2 takes two fields", 2, "\"ANNA\",\"CLAIMS\"", Stamped("ANNA started the item in work flow CLAIMS."), 2},
        {"code 3 splits at the first and last separator", 3, "\"a\",\"b\",\"c\",\"d\"",
         Stamped("a routed the item to work basket b\",\"c with priority d."), 3},
        {"code 4 takes three fields", 4, "\"ANNA\",\"OLD\",\"NEW\"",
         Stamped("ANNA moved the item from work flow OLD to work flow NEW."), 4},
        {"code 10 takes the rest after the first comma", 10, "\"ANNA\",\"IN \"BOX\"\"",
         Stamped("ANNA removed the item from work basket IN \"BOX\"."), 10},
        {"code 13 takes two fields and the rest after the second comma", 13,
         "\"ANNA\",\"2026-05-01-00.00.00.000000\",\"LATE BASKET\"",
         Stamped("ANNA suspended the item until 2026-05-01-00.00.00.000000 (LATE BASKET)."), 13},
        {"code 14 lists the fields after the fourth and ends with the fourth", 14,
         "\"ANNA\",\"2026-05-01-00.00.00.000000\",\"LATE\",\"READY\",\"INVOICE\",\"ORDER\"",
         Stamped(
             "ANNA suspended the item until 2026-05-01-00.00.00.000000 (LATE), waiting for: INVOICE ORDER (READY)."),
         14},
        {"code 16 takes one field", 16, "\"ANNA\"", Stamped("ANNA activated the item."), 16},
        {"code 20 reads as code 2", 20, "\"ANNA\",\"CLAIMS\"", Stamped("ANNA started the item in work flow CLAIMS."),
         20},
        {"an application's own code shows the raw text", 500, "\"free\" text, any form",
         Stamped("Event: \"free\" text, any form"), 500},
        // Texts that their codes cannot read are shown as they stand.
        {"code 2 with one field", 2, "\"ANNA\"", Stamped("Event: \"ANNA\""), 2},
        {"code 14 with only four fields", 14, "\"A\",\"B\",\"C\",\"D\"", Stamped("Event: \"A\",\"B\",\"C\",\"D\""), 14},
        {"code 14 with a tail that is no field", 14, "\"A\",\"B\",\"C\",\"D\",\"E\"x",
         Stamped("Event: \"A\",\"B\",\"C\",\"D\",\"E\"x"), 14},
        {"code 3 with one separator", 3, "\"a\",\"b\"", Stamped("Event: \"a\",\"b\""), 3},
        {"an empty field", 5, "\"\"", Stamped("Event: \"\""), 5},
        {"an empty text", 6, "", Stamped("Event: "), 6},
    };
    for (const EventCase &c : cases) {
        SCOPED_TRACE(c.name);
        HistEntry entry;
        // The assertion leaves the whole test at the first failing case, since an entry that was
        // not formatted has nothing worth comparing. The trace above names the case.
        ASSERT_EQ(FormatHistoryEvent(Event(c.sCode, c.text, "SHELF 4"), entry), 0);
        EXPECT_EQ(entry.text, c.expected);
        EXPECT_EQ(entry.usEventCode, c.usListedCode);
        EXPECT_EQ(entry.created, kCreated);
        EXPECT_EQ(entry.location, "SHELF 4");
    }
}

TEST(HistoryEventText, TheMessageServiceFailuresHaveTheirCodes)
{
    HistEntry entry;
    // The optional third argument names the message file, so the event itself is well formed and
    // only the file lookup can fail.
    EXPECT_EQ(FormatHistoryEvent(Event(2, "\"A\",\"B\""), entry, "NOSUCHFILE.MSG"), FM_RC_HIST_NO_MSG_FILE);
    std::string text;
    // Here the message file is the default one, and only the message number has no text.
    EXPECT_EQ(kqz::fip::hist::GetEventMessage(2269, {}, text), FM_RC_HIST_NO_MESSAGE);
}

TEST(HistoryEventText, LengthWordsBeyondTheirFieldsReadNoFurther)
{
    // The text fills its field to the last byte, so no null follows it inside the field and only
    // the field size can stop the reader.
    EVENTINFOSTRUCT e = Event(500, std::string(FM_EVENT_DATA_SIZE, 'x'));
    // Taken at its word, 0xFFFF would claim 65533 bytes of text after the two of the length word.
    // The expected text shows that the length is held to FM_EVENT_DATA_SIZE.
    e.usEventDataLength = 0xFFFF;
    e.usLocationLength = 0xFFFF;
    HistEntry entry;
    ASSERT_EQ(FormatHistoryEvent(e, entry), 0);
    EXPECT_EQ(entry.text, Stamped("Event: " + std::string(FM_EVENT_DATA_SIZE, 'x')));
    // Only an upper bound is checked, because the location was left empty and its content is not
    // the point here.
    EXPECT_LE(entry.location.size(), size_t{FM_EVENT_LOCATION_SIZE});
}

// ---- history-log parts ----------------------------------------------------

using Bytes = std::vector<unsigned char>;

// 2026-03-04 05:06:08 in the packed words of an older record.
constexpr uint16_t kOldTime = (5 << 11) | (6 << 5) | (8 / 2);
// The year counts from 1970 in the bits from 9 up, the month sits in bits 5 to 8 and the day in
// the low five. For this date that is 56 * 512 + 3 * 32 + 4 = 28772.
constexpr uint16_t kOldDate = ((2026 - 1970) << 9) | (3 << 5) | 4;
// The packed time keeps seconds halved, so only even seconds survive and there is no fraction.
// That is why this stamp ends in 08.000000 and differs from kCreated.
constexpr const char *kOldStamp = "2026-03-04-05.06.08.000000";

// Stores the low byte first whatever the host's own byte order. Both at and at + 1 must lie inside
// b.
void Put16(Bytes &b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
// Copies the characters without a terminating null. The record must already be long enough to hold
// them at that offset.
void PutText(Bytes &b, size_t at, const std::string &s)
{
    std::memcpy(b.data() + at, s.data(), s.size());
}
// An older record: its letter, time, date and user, then its own fields.
Bytes Old(char letter, size_t length, const std::string &user = "BERT     ")
{
    // The rest of the record stays zero, so a field that a test does not set reads as 0.
    Bytes b(length, 0);
    b[0] = static_cast<unsigned char>(letter);
    // Time is at offset 1 and date at 3, so the two need five bytes. The short records L, ! and *
    // have these but no user.
    if (length >= 5) {
        Put16(b, 1, kOldTime);
        Put16(b, 3, kOldDate);
    }
    // The user takes nine blank-padded characters at offsets 5 to 13, which is why the records'
    // own fields start at 14.
    if (length >= 14)
        PutText(b, 5, user);
    return b;
}
// Takes the record by value and returns the changed copy, so that calls can be nested inside a
// table row. WithText works the same way.
Bytes With16(Bytes b, size_t at, uint16_t v)
{
    Put16(b, at, v);
    return b;
}
Bytes WithText(Bytes b, size_t at, const std::string &s)
{
    PutText(b, at, s);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Goes through the encoder under test, so parts built here rely on its layout. The last test of
// this group checks that layout byte by byte.
Bytes EventRecord(SHORT sCode, const std::string &text)
{
    Bytes b(FM_EVENT_RECORD_SIZE);
    EncodeEventRecord(Event(sCode, text), std::span<unsigned char, FM_EVENT_RECORD_SIZE>(b.data(), b.size()));
    return b;
}

// Cuts a record to its first n bytes to imitate a part that stops in the middle.
Bytes Head(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// Exactly 16 characters, the full width of a key, so no blank padding is needed when it is copied
// into a record or a table.
const std::string kKey = "WB00000000000001";

// Three lookups serve the older records: work flows by number, work baskets by key and item
// classes by number. Numbers such as 99 or 77 and the key ending in 99 are left out so that tests
// can see the fallback to the raw value.
KeywordTables Keywords()
{
    KeywordTables kw;
    kw.byNumber8 = {{5, "CLAIMS"}, {6, "CLAIMS2"}};
    KeywordTables::Keyed k{1, {}, "INBOX"};
    std::memcpy(k.achKey, kKey.data(), kKey.size());
    kw.byKey = {k};
    kw.byNumber11 = {{7, "INVOICE"}, {8, "ORDER"}};
    return kw;
}

// The text counterpart of Stamped() for older records. It shares its name with the record builder
// above, and the arguments choose between them.
std::string Old(const std::string &rest)
{
    return std::string(kOldStamp) + " " + rest + kEol;
}

// The code expected in the entry is stated for each row, because an older record carries a letter
// and no event code: F gives 3, A gives 9 and O gives 8.
struct OldCase {
    const char *name;
    Bytes record;
    USHORT usCode;
    std::string text;
};

TEST(HistoryLogPart, EachOlderRecordKindGivesItsEntryAfterTheHeader)
{
    // A name that is not in the tables does not fail the reading, the number or key is shown
    // instead. In the % record the target comes first: 6 at offset 14 and 5 at offset 16 read as a
    // move from CLAIMS to CLAIMS2. M and L still succeed with an entry that says they could not be
    // read, while * and an S of another kind give an empty entry with code 0.
    const std::vector<OldCase> cases = {
        {"B", With16(Old('B', 17), 14, 5), 2, Old("BERT started the item in work flow CLAIMS.")},
        {"B without a name", With16(Old('B', 17), 14, 99), 2, Old("BERT started the item in work flow 99.")},
        {"F", With16(WithText(Old('F', 33), 16, kKey), 14, 3), 3,
         Old("BERT routed the item to work basket INBOX with priority 3.")},
        {"A with an unknown key", With16(WithText(Old('A', 33), 16, "WB99999999999999"), 14, 2), 9,
         Old("BERT added the item to work basket WB99999999999999 with priority 2.")},
        {"R", WithText(Old('R', 31), 14, kKey), 10, Old("BERT removed the item from work basket INBOX.")},
        {"O", Old('O', 15), 8, Old("BERT checked the item out.")},
        {"I", Old('I', 15), 7, Old("BERT checked the item in.")},
        {"P", With16(Old('P', 17), 14, 42), 11, Old("BERT set the priority of the item to 42.")},
        {"C", Old('C', 15), 6, Old("BERT completed the work flow of the item.")},
        {"%", With16(With16(Old('%', 19), 14, 6), 16, 5), 6,
         Old("BERT moved the item from work flow CLAIMS to work flow CLAIMS2.")},
        {"M", Old('M', 22), 6, Old("A history record of BERT could not be read.")},
        {"L", Old('L', 6), 6, Old("A history record of lost record could not be read.")},
        {"X", Old('X', 15), 6, Old("BERT removed the item from its work flow.")},
        {"!", Old('!', 8), 0, std::string("Older history records follow.") + kEol},
        {"*", Old('*', 6), 0, ""},
        {"S of kind 4", With16(Old('S', 66), 14, 4), 12, Old("BERT suspended the item.")},
        {"S of another kind", With16(Old('S', 66), 14, 9), 0, ""},
        {"W of kind 4", With16(Old('W', 35), 14, 4), 16, Old("BERT activated the item.")},
        {"W of kind 1", With16(Old('W', 35), 14, 1), 17, Old("BERT released the item from suspension.")},
        {"W of kind 2", With16(With16(Old('W', 35), 14, 2), 32, 7), 18,
         Old("An item of class INVOICE added by BERT released the item from suspension.")},
    };
    for (const OldCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HistEntry> out;
        ASSERT_EQ(ReadHistoryLog(c.record, Keywords(), out), 0);
        // One record gives two entries, because a run of older records is introduced by a header
        // entry.
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].usEventCode, FM_EVENT_OLD_LOG_HEADER);
        EXPECT_EQ(out[0].created, kqz::fip::hist::kOldLogStamp);
        EXPECT_EQ(out[0].text, std::string("Older history records follow.") + kEol);
        EXPECT_EQ(out[1].usEventCode, c.usCode);
        EXPECT_EQ(out[1].text, c.text);
    }
}

// A suspension of kind 2 until 2026-06-30 12:00:00 waiting for its list.
Bytes Suspension(uint16_t usKind, uint16_t usCount)
{
    // The key at offset 16 has a name in Keywords() and the one at 32 has none, so one text shows
    // both a looked-up name and a raw key.
    Bytes s = With16(WithText(WithText(Old('S', 66), 16, kKey), 32, "WB00000000000099"), 14, usKind);
    // The hour is the first of these bytes, day and month are the last two, and the year follows
    // as a word at offset 54.
    const unsigned char when[] = {12, 0, 0, 0, 30, 6};
    std::memcpy(s.data() + 48, when, sizeof when);
    Put16(s, 54, 2026);
    // States how many D records belong to this suspension. The reader takes up to that many from
    // the bytes behind it.
    Put16(s, 59, usCount);
    return s;
}
// A list record is four bytes long: its letter, the class number as a word at offset 1, and one
// more byte.
Bytes Listed(uint16_t usClass)
{
    return With16(Bytes{'D', 0, 0, 0}, 1, usClass);
}

// The count of 3 takes in exactly the three D records, so the O record after them gets an entry of
// its own. That leaves three entries: header, suspension and O.
TEST(HistoryLogPart, ASuspensionTakesItsListRecordsIntoItsOwnEntry)
{
    const Bytes part = Cat({Suspension(2, 3), Listed(7), Listed(8), Listed(77), Old('O', 15)});
    std::vector<HistEntry> out;
    ASSERT_EQ(ReadHistoryLog(part, Keywords(), out), 0);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].usEventCode, 14);
    EXPECT_EQ(out[1].created, kOldStamp);
    // Each listed name is followed by a blank and the parenthesis brings its own, hence two blanks
    // after 77. Class 77 is in no table and shows its number.
    EXPECT_EQ(out[1].text, Old("BERT suspended the item until 2026-06-30-12.00.00.000000 (INBOX), waiting for:"
                               "INVOICE ORDER 77  (WB00000000000099)."));
    EXPECT_EQ(out[2].usEventCode, 8);
}

TEST(HistoryLogPart, EventRecordsAndOlderRecordsComeInTheOrderOfTheirBytes)
{
    const Bytes part = Cat({Old('I', 15), Old('O', 15), EventRecord(16, "\"ANNA\""), Old('C', 15)});
    std::vector<HistEntry> out;
    ASSERT_EQ(ReadHistoryLog(part, Keywords(), out), 0);
    std::vector<USHORT> codes;
    for (const HistEntry &e : out)
        codes.push_back(e.usEventCode);
    // The header code appears twice because an event record ends a run of older records, and the C
    // record after it starts a new one.
    EXPECT_EQ(codes, (std::vector<USHORT>{FM_EVENT_OLD_LOG_HEADER, 7, 8, 16, FM_EVENT_OLD_LOG_HEADER, 6}));
    EXPECT_EQ(out[3].text, Stamped("ANNA activated the item."));
}

// The entries read before the damage are kept, and the count includes the header. A single unknown
// letter gives no header, while an O record cut short has already produced one. A suspension whose
// list breaks off inside a record is not listed, so only the header remains.
TEST(HistoryLogPart, APartThatCannotBeReadEndsWith8103AfterWhatWasRead)
{
    const struct {
        const char *name;
        Bytes part;
        size_t entriesRead;
    } cases[] = {
        {"an unknown letter after an event record", Cat({EventRecord(7, "\"ANNA\""), Bytes{'?', 1, 2, 3}}), 1},
        {"an unknown letter after older records", Cat({Old('I', 15), Bytes{'?', 1, 2, 3}}), 2},
        {"an unknown letter first", Bytes{'?'}, 0},
        {"an older record cut short", Head(Old('O', 15), 10), 1},
        {"an event record cut short", Head(EventRecord(7, "\"A\""), 100), 0},
        {"a list record cut short", Cat({Suspension(3, 2), Listed(7), Bytes{'D', 7}}), 1},
        {"a list record outside a suspension", Cat({Old('O', 15), Listed(7)}), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HistEntry> out;
        EXPECT_EQ(ReadHistoryLog(c.part, Keywords(), out), FM_RC_HIST_UNREADABLE);
        EXPECT_EQ(out.size(), c.entriesRead);
    }
}

// Six bytes are fewer than most letters need, so the reader must ask for the length of this letter
// and not for a common minimum. The entries are the header, W and L.
TEST(HistoryLogPart, AShortRecordAtTheEndIsReadByItsOwnLength)
{
    std::vector<HistEntry> out;
    ASSERT_EQ(ReadHistoryLog(Cat({Old('W', 35), Old('L', 6)}), Keywords(), out), 0);
    EXPECT_EQ(out.size(), 3u);
}

TEST(HistoryLogPart, AListEndsEarlyAtAnUnknownLetterWhichThenEndsTheRun)
{
    // The list of three holds one record; the run then finds the unknown
    // letter, and nothing after it can be read.
    std::vector<HistEntry> out;
    EXPECT_EQ(ReadHistoryLog(Cat({Suspension(2, 3), Listed(7), Bytes{'?', 0}}), Keywords(), out),
              FM_RC_HIST_UNREADABLE);
    // The suspension is kept with the one name it found, unlike a list that ends in the middle of
    // a D record, where its entry is missing.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_NE(out[1].text.find("waiting for:INVOICE  ("), std::string::npos);
}

TEST(HistoryLogPart, AnyBytesEndTheReadingWithoutReadingPastThem)
{
    // Parts of random bytes, some of them starting like records, always end.
    std::mt19937 gen(28);
    // The fixed seed gives the same parts on every run, so a failure can be repeated. The letters
    // include ? as one that the reader does not know.
    const std::string letters = "BFAROIPC%MLX!*DSW?0";
    for (int i = 0; i < 2000; ++i) {
        Bytes part(gen() % 700);
        for (unsigned char &b : part)
            b = static_cast<unsigned char>(gen() % 4 == 0 ? letters[gen() % letters.size()] : gen());
        // Every seventh part that is long enough begins with a time stamp, which leads the reader
        // into the event-record path that random bytes would hardly reach.
        if (i % 7 == 0 && part.size() >= 26)
            std::memcpy(part.data(), kCreated, 26);
        std::vector<HistEntry> out;
        const USHORT rc = ReadHistoryLog(part, Keywords(), out);
        EXPECT_TRUE(rc == 0 || rc == FM_RC_HIST_UNREADABLE) << rc;
        // Bounds the output by the input: a reader that added entries without moving forward would
        // break it. The extra one leaves room for a header.
        EXPECT_LE(out.size(), part.size() + 1);
    }
}

TEST(HistoryKeywords, ClassTenNamesTheKeysOfClassNineByNumber)
{
    using kqz::fip::hist::BuildKeywordTables;
    using kqz::fip::hist::KeywordRow;
    const std::vector<KeywordRow> k8 = {{5, std::string(100, 'F')}}, k11 = {{7, "INVOICE"}};
    const std::vector<KeywordRow> k9 = {{1, kKey}, {2, "WB2"}};
    // Names are paired with keys by number and not by position, so the first case lists them in
    // reverse. Having no names at all is accepted, one name for two keys is refused as unreadable,
    // and the right count with number 3 in place of 2 is refused as unpaired.
    const struct {
        const char *name;
        std::vector<KeywordRow> k10;
        USHORT expected;
    } cases[] = {
        {"a name for every key", {{2, "SECOND"}, {1, std::string(40, 'N')}}, 0},
        {"no names at all", {}, 0},
        {"fewer names than keys", {{1, "ONE"}}, FM_RC_HIST_UNREADABLE},
        {"a name without its key", {{1, "ONE"}, {3, "THREE"}}, FM_RC_HIST_KEYWORD_UNPAIRED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        KeywordTables kw;
        EXPECT_EQ(BuildKeywordTables(k8, k9, c.k10, k11, kw), c.expected);
        // After a refusal the content of the tables is not checked, as nothing is expected of it.
        if (c.expected != 0)
            continue;
        ASSERT_EQ(kw.byKey.size(), 2u);
        EXPECT_EQ(kw.byNumber8.at(0).name, std::string(79, 'F')) << "names keep 79 characters";
        EXPECT_EQ(std::string(kw.byKey[1].achKey, 16), "WB2             ") << "keys are blank-padded";
        if (!c.k10.empty()) {
            EXPECT_EQ(kw.byKey[0].name, std::string(31, 'N')) << "key names keep 31 characters";
            EXPECT_EQ(kw.byKey[1].name, "SECOND");
        }
        // An older record finds its basket by the key.
        std::vector<HistEntry> out;
        // Uses the tables just built, to show that the padded key matches the 16 bytes in a
        // record. With no names given, the text falls back to the key itself.
        ASSERT_EQ(ReadHistoryLog(WithText(Old('R', 31), 14, kKey), kw, out), 0);
        EXPECT_EQ(out.at(1).text,
                  Old("BERT removed the item from work basket " + (c.k10.empty() ? kKey : std::string(31, 'N')) + "."));
    }
}

TEST(HistoryLogPart, TheEventRecordKeepsItsFieldsAtTheirOffsets)
{
    EVENTINFOSTRUCT e = Event(21, "\"ANNA\",\"OLD\",\"NEW\"", "DESK");
    // Four different bytes make the byte order visible: the low byte 0x04 must come first at
    // offset 56 and 0x01 last at 59.
    e.iUserid = 0x01020304;
    e.iPartNum = 9;
    e.sVersionNum = 3;
    std::snprintf(e.szRepType, sizeof e.szRepType, "%s", "FAX");
    Bytes b = EventRecord(21, "");
    // Encodes over a record that already holds another event, so the fields checked below come
    // from this second call.
    EncodeEventRecord(e, std::span<unsigned char, FM_EVENT_RECORD_SIZE>(b.data(), b.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data()), 26), kCreated);
    EXPECT_EQ(b[27], 21);
    EXPECT_EQ(b[56], 0x04);
    EXPECT_EQ(b[59], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 60), 16), "ITEM000000000001");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 77), 3), "FAX");
    EXPECT_EQ(b[86], 9);
    EXPECT_EQ(b[90], 3);
    EXPECT_EQ(b[98], 6); // "DESK" and its length word
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data() + 100), 4), "DESK");
    // The text is 18 characters with its quotes and commas, and the length word adds its own two.
    // The text itself starts right behind that word, at offset 200.
    EXPECT_EQ(b[198], 20);
    EXPECT_EQ(b[200], '"');
    // Starts from a zeroed structure, so the values compared below can only have come from the
    // record.
    EVENTINFOSTRUCT back{};
    DecodeEventRecord(std::span<const unsigned char, FM_EVENT_RECORD_SIZE>(b.data(), b.size()), back);
    EXPECT_EQ(back.sEventCode, 21);
    EXPECT_EQ(back.iUserid, 0x01020304);
    EXPECT_STREQ(back.szRepType, "FAX");
    EXPECT_EQ(back.usEventDataLength, 20);
    EXPECT_EQ(std::string(back.achEventData, 18), "\"ANNA\",\"OLD\",\"NEW\"");
}

} // namespace
