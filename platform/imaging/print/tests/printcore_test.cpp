/*
 * The print-profile format and its names: what the writer writes the reader
 * takes back, and every damaged file is refused with its reason.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "printprof.h"

namespace {

namespace print = kqz::print;
namespace field = kqz::print::field;

// Copies sits at the top of its range: 99 is written, while 100 is refused further down. The
// damage cases overwrite the last bytes of this profile's encoding, which are the end of its
// target, so a new target changes what they test.
print::Profile Folder()
{
    print::Profile p;
    p.destination = print::Destination::PdfFolder;
    p.target = "/home/me/prints";
    p.paper = print::Paper::Letter;
    p.orientation = print::Orientation::Landscape;
    p.duplex = print::Duplex::ShortEdge;
    p.scaling = print::Scaling::ActualSize;
    p.copies = 99;
    return p;
}

// Sets only the destination and target, so the round trip also covers the defaults of the other
// fields. The target is not plain ASCII: in UTF-8 its six characters take seven bytes.
print::Profile Printer()
{
    print::Profile p;
    p.destination = print::Destination::Printer;
    p.target = "Büro_2";
    return p;
}

TEST(PrintProfileFormat, WhatIsWrittenReadsBack)
{
    for (const print::Profile &p : {Folder(), Printer()}) {
        const std::string bytes = print::Encode(p);
        // The target follows the header as bare bytes, with no terminator or padding: Folder()'s
        // adds 15. size() counts bytes, not characters.
        ASSERT_EQ(bytes.size(), print::kHeaderSize + p.target.size());
        EXPECT_EQ(bytes.substr(0, 8), print::kMagic);
        EXPECT_EQ(static_cast<uint8_t>(bytes[field::kVersion]), 1u) << "little-endian";
        EXPECT_EQ(bytes[field::kVersion + 1], 0);
        const print::Read r = print::Decode(bytes);
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.profile, p);
        EXPECT_EQ(r.version, print::kVersion);
    }
}

TEST(PrintProfileFormat, TheWriterRefusesWhatTheReaderWould)
{
    // Each case spoils one field of a profile that the round trip shows to be good, so an empty
    // result can only come from that field. Encode reports a refusal by returning no bytes.
    const std::function<void(print::Profile &)> cases[] = {
        [](print::Profile &p) { p.copies = 0; },
        [](print::Profile &p) { p.copies = 100; },
        [](print::Profile &p) { p.target = "relative/folder"; },
        [](print::Profile &p) { p.target = std::string(print::kDestinationMax + 1, 'a'); },
        [](print::Profile &p) { p.paper = static_cast<print::Paper>(9); },
        [](print::Profile &p) { p.destination = static_cast<print::Destination>(3); },
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        print::Profile p = Folder();
        cases[i](p);
        EXPECT_TRUE(print::Encode(p).empty()) << "case " << i;
    }
}

// Each damage of a good file, and the words its reason holds.
TEST(PrintProfileFormat, DamagedFilesAreRefused)
{
    const std::string good = print::Encode(Folder());
    // The high-byte cases leave the low byte valid, so a reader that looked at one byte would pass
    // them: the version becomes 257 and the copies 355. The two UTF-8 cases swap in as many bytes
    // as they remove, so the length still fits and the text itself must be refused. C0 AF is a
    // two-byte spelling of '/', and ED A0 80 encodes U+D800.
    const struct {
        const char *what;
        std::function<void(std::string &)> damage;
        const char *reason;
    } cases[] = {
        {"empty", [](std::string &b) { b.clear(); }, "no print profile"},
        {"cut in its header", [](std::string &b) { b.resize(print::kHeaderSize - 1); }, "no print profile"},
        {"another magic", [](std::string &b) { b[0] = 'X'; }, "no print profile"},
        {"a later version", [](std::string &b) { b[field::kVersion] = 2; }, "version"},
        {"a version in the high byte", [](std::string &b) { b[field::kVersion + 1] = 1; }, "version"},
        {"unknown destination", [](std::string &b) { b[field::kDestKind] = 0; }, "destination"},
        {"unknown paper", [](std::string &b) { b[field::kPaper] = 6; }, "paper"},
        {"unknown orientation", [](std::string &b) { b[field::kOrientation] = 0; }, "orientation"},
        {"unknown duplex", [](std::string &b) { b[field::kDuplex] = 3; }, "duplex"},
        {"unknown scaling", [](std::string &b) { b[field::kScaling] = 0; }, "scaling"},
        {"reserved byte set", [](std::string &b) { b[field::kReserved] = 1; }, "value"},
        {"no copies", [](std::string &b) { b[field::kCopies] = 0; }, "copies"},
        {"copies in the high byte", [](std::string &b) { b[field::kCopies + 1] = 1; }, "copies"},
        {"cut destination", [](std::string &b) { b.pop_back(); }, "length"},
        {"bytes after the destination", [](std::string &b) { b += "x"; }, "length"},
        {"a control character", [](std::string &b) { b.back() = '\n'; }, "destination"},
        {"an overlong UTF-8 form", [](std::string &b) { b.replace(b.size() - 2, 2, "\xC0\xAF"); }, "destination"},
        {"a surrogate", [](std::string &b) { b.replace(b.size() - 3, 3, "\xED\xA0\x80"); }, "destination"},
        {"a step up",
         [](std::string &b) {
             // Together the two steps put "/.." over the final "nts", giving "/home/me/pri/..".
             // The length is unchanged, so the path alone is at fault.
             b.replace(b.size() - 2, 2, "..");
             b[b.size() - 3] = '/';
         },
         "destination"},
        {"larger than a profile", [](std::string &b) { b.resize(print::kFileMax + 1, 'a'); }, "larger"},
    };
    for (const auto &c : cases) {
        // A fresh copy for each case, so that damages do not add up.
        std::string bytes = good;
        c.damage(bytes);
        const print::Read r = print::Decode(bytes);
        EXPECT_FALSE(r.ok) << c.what;
        // Being refused is not enough: the reason must name this damage, or a case could pass
        // because of some other check. The oversized file also has bytes after its destination,
        // yet must be reported as "larger".
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << c.what << ": " << r.reason;
        EXPECT_EQ(r.profile, print::Profile{}) << c.what << ": nothing of a refused file is kept";
    }
}

TEST(PrintProfileNames, PlainNamesOnly)
{
    // 255 bytes is the longest name taken, and 256 is refused below. Leading dots are fine as long
    // as the whole name is not "." or "..".
    const std::string taken[] = {"PDF A4", "Zweiseitig M\xC3\xBCller", std::string(255, 'n'), "..x", "a.b c"};
    // C2 85 is well-formed UTF-8 and is refused for the character it encodes, whereas FF and the
    // cut E2 82 are not UTF-8 at all.
    const std::string refused[] = {
        std::string(256, 'n'),
        "",
        ".",
        "..",
        "a/b",
        "a\\b",
        "C:x",
        ":pending.abc",
        "tab\there",
        "\x7f",
        "\xC2\x85", // a C1 control
        "\xFF",
        "\xE2\x82", // cut in its sequence
    };
    for (const std::string &name : taken)
        EXPECT_TRUE(print::NameValid(name)) << name;
    for (const std::string &name : refused)
        EXPECT_FALSE(print::NameValid(name)) << name;
}

TEST(PrintProfileNames, Destinations)
{
    using D = print::Destination;
    // A printer's name may not hold a slash; a folder must start with one. Dots count only as a
    // whole path component, so "/a/..b" passes where "/a/../b" does not. One trailing slash is
    // taken, but an empty component in the middle is not.
    const struct {
        D kind;
        std::string target;
        bool ok;
    } cases[] = {
        {D::Printer, "Office_Laser", true}, {D::Printer, "a/b", false},      {D::Printer, "", false},
        {D::PdfFolder, "/", true},          {D::PdfFolder, "/a/b/", true},   {D::PdfFolder, "a/b", false},
        {D::PdfFolder, "/a/../b", false},   {D::PdfFolder, "/a/./b", false}, {D::PdfFolder, "/a//b", false},
        {D::PdfFolder, "/a/..b", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(print::TargetValid(c.kind, c.target), c.ok) << c.target;
}

} // namespace
