/*
 * Pins down how typed port texts, object-server entries and collection list lines are judged and
 * turned into their stored or displayed forms. The object-server tests follow one path: a port
 * text is parsed, the entered fields are judged complete, and the same fields fill an
 * OBJSERVINFOSTRUCT. The collection tests build a line and split it again with the same column
 * width, which both sides must agree on. The last test passes a state value from one event
 * function to the next. Each test makes its own input, so their order does not matter.
 */
#include "kqzsastore.h"

#include "kqzsaacl.h"

#include <gtest/gtest.h>

#include <string>

namespace kqz::sa {
namespace {

std::string Field(const char *f, size_t n)
{
    return FieldText(f, n);
}

// ---- object servers ---------------------------------------------------------

TEST(SaObjServ, PortTexts)
{
    // Refused texts carry a value of 0 that is not compared. Leading zeros are no reason to
    // refuse, so "0000080" reads as 80, while "99999999999", too large even for 32 bits, must be
    // refused and not wrap into range.
    const struct {
        const char *text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", true, 0},   {"65535", true, 65535}, {" 80 ", true, 80}, {"65536", false, 0},       {"", false, 0},
        {"  ", false, 0}, {"-1", false, 0},       {"8o", false, 0},   {"99999999999", false, 0}, {"0000080", true, 80},
    };
    for (const auto &c : cases) {
        const auto v = ReadPortText(c.text);
        EXPECT_EQ(v.has_value(), c.ok) << c.text;
        // An EXPECT failure does not end the loop, so a wrongly refused text still arrives here;
        // testing v keeps the empty optional from being dereferenced.
        if (c.ok && v) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
}

TEST(SaObjServ, CompleteByPlatformAndKind)
{
    // Without host fields the name alone decides. With them the kind selects what else is needed:
    // kind A is complete with an empty port and host, while kind S does without a system id but
    // needs a host that is not blank and a port up to 65535.
    const struct {
        const char *what;
        ObjServFields f;
        bool hostFields, complete;
    } cases[] = {
        {"a name alone on a server without host fields", {"OS2", "", "", "", "", kConnNone}, false, true},
        {"blanks are no name", {"   ", "", "", "", "", kConnNone}, false, false},
        {"host fields: no kind chosen", {"OS2", "TXN1", "SYS1", "80", "h", kConnNone}, true, false},
        {"kind A with transaction and system id", {"OS2", "TXN1", "SYS1", "", "", kConnSystemId}, true, true},
        {"kind A without system id", {"OS2", "TXN1", " ", "", "", kConnSystemId}, true, false},
        {"kind A without transaction", {"OS2", "", "SYS1", "", "", kConnSystemId}, true, false},
        {"kind S complete", {"OS2", "TXN1", "", "65535", "host", kConnSocket}, true, true},
        {"kind S port 65536", {"OS2", "TXN1", "", "65536", "host", kConnSocket}, true, false},
        {"kind S without host", {"OS2", "TXN1", "", "80", "  ", kConnSocket}, true, false},
        {"kind S without port", {"OS2", "TXN1", "", "", "host", kConnSocket}, true, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ObjServComplete(c.f, c.hostFields), c.complete) << c.what;
}

TEST(SaObjServ, DefinitionCarriesBlanksWhereThePlatformHasNoHostFields)
{
    OBJSERVINFOSTRUCT def{};
    // Every field is filled and a connection kind is set, yet the false argument must win over
    // them: port "80" ends as 0 and the kind as a blank. The trailing true is what sets
    // usObjServFlags to 1; the definitions below that omit it expect 0 there or leave it
    // unchecked.
    BuildObjServDef({" OS2 ", "TXN1", "SYS1", "80", "host", kConnSocket, true}, false, " OS2 ", &def);
    EXPECT_EQ(Field(def.szObjServName, sizeof def.szObjServName), "OS2");
    // An absent text is stored as one blank, not as an empty string, and EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(def.szSysID, " ");
    EXPECT_STREQ(def.szTxnName, " ");
    EXPECT_STREQ(def.szHlqName, " ");
    EXPECT_STREQ(def.szInetAddr, " ");
    EXPECT_EQ(def.chConnType, ' ');
    EXPECT_EQ(def.ulPort, 0u);
    EXPECT_EQ(def.usObjServFlags, 1);
    EXPECT_EQ(def.ulStruct, 0u);
    EXPECT_EQ(def.sObjServCode, 0);
}

TEST(SaObjServ, DefinitionOfEachConnectionKind)
{
    OBJSERVINFOSTRUCT a{};
    // Host and port were typed but belong to the other kind, so they are dropped: the address
    // becomes a blank and the port 0.
    BuildObjServDef({"OS2", " TXN1 ", " SYS1 ", "80", "host", kConnSystemId}, true, "OS2", &a);
    EXPECT_STREQ(a.szTxnName, "TXN1");
    EXPECT_STREQ(a.szSysID, "SYS1");
    EXPECT_STREQ(a.szInetAddr, " ");
    EXPECT_EQ(a.ulPort, 0u);
    EXPECT_EQ(a.chConnType, kConnSystemId);
    EXPECT_EQ(a.usObjServFlags, 0);

    OBJSERVINFOSTRUCT s{};
    // The stored name comes from the separate argument, not from the fields, so "OS2" gives way to
    // "RENAMED". Kind S drops "SYS1" and trims the port text before reading it.
    BuildObjServDef({"OS2", "TXN1", "SYS1", " 8080 ", " host.example ", kConnSocket}, true, "RENAMED", &s);
    EXPECT_EQ(Field(s.szObjServName, sizeof s.szObjServName), "RENAMED");
    EXPECT_STREQ(s.szSysID, " ");
    EXPECT_STREQ(s.szInetAddr, "host.example");
    EXPECT_EQ(s.ulPort, 8080u);
    EXPECT_EQ(s.chConnType, kConnSocket);
}

TEST(SaObjServ, LongTextsAreCutToTheirFields)
{
    OBJSERVINFOSTRUCT def{};
    const std::string name(40, 'N'), host(100, 'h');
    BuildObjServDef({name, "TXNTOOLONG", "", "1", host, kConnSocket}, true, name, &def);
    // One character less than the field size leaves room for the terminating zero. In the same way
    // "TXNTOOLONG" keeps only its first four characters.
    EXPECT_EQ(Field(def.szObjServName, sizeof def.szObjServName), std::string(FM_OSNAME_SIZE - 1, 'N'));
    EXPECT_EQ(Field(def.szTxnName, sizeof def.szTxnName), "TXNT");
    EXPECT_EQ(Field(def.szInetAddr, sizeof def.szInetAddr), std::string(FM_OSINETADDR_SIZE - 1, 'h'));
}

// ---- collection lines --------------------------------------------------------

TEST(SaCollections, LinesOfServersOfDifferentLengthsLineUpAndReadBack)
{
    const size_t width = 8; // the longest server name, "OBJSRVR2"
    const struct {
        std::string server, collection;
    } cases[] = {
        {"OBJSRVR2", "WXN.CLLCT001"},
        {"OS2", "COL3"},
        {"O", std::string(kCollNameChars, 'C')},
    };
    for (const auto &c : cases) {
        const std::string line = CollectionLine(width, c.server, c.collection);
        // The server is padded to the width, one separator follows, and the collection is padded
        // too, so the length is the same for every row. For "OS2" that means five blanks of
        // padding and the separator, which puts "COL3" at index 9.
        EXPECT_EQ(line.size(), width + 1 + kCollColumn) << c.server;
        EXPECT_EQ(line.find(c.collection), width + 1) << "every collection starts in one column: " << c.server;
        const CollectionRef ref = ReadCollectionLine(line, width);
        EXPECT_EQ(ref.server, c.server);
        EXPECT_EQ(ref.collection, c.collection);
    }
}

TEST(SaCollections, ShortAndDamagedLines)
{
    EXPECT_EQ(ReadCollectionLine("", 8).server, "");
    EXPECT_EQ(ReadCollectionLine("", 8).collection, "");
    // The line ends before the server column is full. The server is taken from the characters
    // present, and the collection, which would start at index 9, comes back empty.
    const CollectionRef cut = ReadCollectionLine("OS2", 8);
    EXPECT_EQ(cut.server, "OS2");
    EXPECT_EQ(cut.collection, "");
    // Nothing past the characters a list line can hold is read.
    const std::string line = CollectionLine(26, std::string(26, 'S'), std::string(44, 'C')) + "EXTRA";
    EXPECT_EQ(ReadCollectionLine(line, 26).collection, std::string(44, 'C'));
}

TEST(SaCollections, AChosenLineLeavesOnlyTheDelete)
{
    uint32_t s = 0;
    s = CollStateServerChosen(s);
    EXPECT_NE(s, kCollAddReady);
    s = CollStateNameTyped(s, true);
    EXPECT_EQ(s, kCollAddReady);
    // Emptying the name steps back to the chosen server and not to 0, so typing a name again is
    // enough to make the add ready.
    s = CollStateNameTyped(s, false);
    EXPECT_EQ(s, kCollServerChosen);
    EXPECT_EQ(CollStateNameTyped(CollStateServerChosen(kCollLineChosen), true), kCollLineChosen);
}

} // namespace
} // namespace kqz::sa
