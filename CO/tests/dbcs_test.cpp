// Tests of the double-byte-aware string library under the native UTF-8 code
// page: é is 2 bytes (C3 A9), € is 3 (E2 82 AC), 😀 is 4 (F0 9F 98 80).
//
// Texts are copied into buffers of exactly their size, so a sanitizer build
// catches any read past the terminator or the given count.

#include "kqzdbcs.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr long kNone = -1;

// The text with its terminator, in a buffer of exactly that size.
std::vector<char> Exact(std::string_view s)
{
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

long Offset(const std::vector<char> &buf, const void *p)
{
    return p == nullptr ? kNone : static_cast<const char *>(p) - buf.data();
}

std::string Hex(std::string_view s)
{
    std::string out;
    for (unsigned char c : s) {
        char b[4];
        snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

TEST(Dbcs, UsesTheUtf8TableBeforeAndAfterInitdbcs)
{
    setenv("LC_ALL", "C.UTF-8", 1); // the native code page, whatever the caller's locale
    auto text = Exact("aé€");
    EXPECT_EQ(CmnDBCSFlag(), 1u);
    EXPECT_EQ(Offset(text, mc_strchr(text.data(), 0xC3A9)), 1);
    EXPECT_EQ(initdbcs(), 1u);
    EXPECT_EQ(CmnDBCSFlag(), 1u);
    EXPECT_EQ(Offset(text, mc_strchr(text.data(), 0xC3A9)), 1);
    EXPECT_EQ(getctype(text.data(), 4), 2);
}

struct CtypeCase {
    std::string_view text;
    size_t pos;
    int type;
};

TEST(Dbcs, GetctypeWalksFromTheStart)
{
    const CtypeCase cases[] = {
        {"aé€", 0, 0},
        {"aé€", 1, 1},
        {"aé€", 2, 2},
        {"aé€", 3, 1},
        {"aé€", 5, 2},
        {"aé€", 6, 0}, // the terminator
        {"aé€", 9, 0}, // beyond the terminator, not read
        {"😀", 3, 2},
        {"a\xC3", 1, 0},    // a lead byte with nothing after it
        {"\xE2\x82", 1, 2}, // a truncated character is still one
        {"\xC3"
         "A",
         1, 0}, // a lead byte does not swallow a letter
    };
    for (const auto &c : cases) {
        auto text = Exact(c.text);
        EXPECT_EQ(getctype(text.data(), c.pos), c.type) << Hex(c.text) << "at " << c.pos;
    }
}

struct StepCase {
    std::string_view text;
    long at;   // position given
    long next; // NextChar(at)
    long prev; // PrevChar(start, at)
};

TEST(Dbcs, NextCharAndPrevCharStepWholeCharacters)
{
    const StepCase cases[] = {
        {"aé", 0, 1, 0},                     // at the start, PrevChar gives the start
        {"aé", 1, 3, 0},    {"aé", 3, 3, 1}, // at the terminator: stays; back over é
        {"€x", 0, 3, 0},    {"€x", 3, 4, 0},       {"x😀", 1, 5, 0},
        {"x😀", 5, 5, 1},    {"é", 1, 2, 0},        // PrevChar from inside a character: its start
        {"a\xC3", 1, 2, 0}, {"\xE2\x82", 0, 2, 0}, // truncated: ends at the terminator
        {"", 0, 0, 0},
    };
    for (const auto &c : cases) {
        auto text = Exact(c.text);
        EXPECT_EQ(Offset(text, NextChar(text.data() + c.at)), c.next) << Hex(c.text) << c.at;
        EXPECT_EQ(Offset(text, PrevChar(text.data(), text.data() + c.at)), c.prev) << Hex(c.text) << c.at;
    }
}

struct FindCase {
    std::string_view text;
    uint16_t c;
    long first;
    long last;
};

TEST(Dbcs, StrchrAndStrrchrMatchOnlyWholeCharacters)
{
    const FindCase cases[] = {
        {"a.b.c", '.', 1, 3},
        {"abc", 0, 3, 3}, // 0 gives the terminator
        {"", 0, 0, 0},
        {"a\xC3", 0, 2, 2},
        {"é", 0xA9, kNone, kNone},     // a trail byte never matches
        {"éa", 0xC3, kNone, kNone},    // nor does a lead byte as a single byte
        {"a\xC3", 0xC3, kNone, kNone}, // lead byte before the terminator ends the search
        {"aébé", 0xC3A9, 1, 4},        // a two-byte character
        {"€", 0xE282, kNone, kNone},   // a 3-byte character cannot be named in 16 bits
        {"ab", 0x0162, 1, 1},          // a high byte that does not lead is ignored
        {"\xE2"
         "A",
         'A', 1, 1}, // a truncated character does not hide a letter
        {"xyz", 'q', kNone, kNone},
    };
    for (const auto &c : cases) {
        auto text = Exact(c.text);
        EXPECT_EQ(Offset(text, mc_strchr(text.data(), c.c)), c.first) << Hex(c.text) << c.c;
        EXPECT_EQ(Offset(text, mc_strrchr(text.data(), c.c)), c.last) << Hex(c.text) << c.c;
    }
}

struct MemchrCase {
    std::string_view data; // searched over all of its bytes, no terminator
    uint16_t c;
    long found;
};

TEST(Dbcs, MemchrIsBoundedByTheLength)
{
    using namespace std::string_view_literals;
    const MemchrCase cases[] = {
        {"ab\0c"sv, 'c', 3},                               // a zero byte is ordinary
        {"ab\0c"sv, 0, 2},     {"ab"sv, 'c', kNone},       // the 'c' after the length is not seen
        {"xé"sv, 0xA9, kNone}, {"x\xC3"sv, 0xC3A9, kNone}, // cut by the length: no match, no read beyond
        {"é,é"sv, ',', 2},     {"é,é"sv, 0xC3A9, 0},
    };
    for (const auto &c : cases) {
        std::vector<char> data(c.data.begin(), c.data.end());
        EXPECT_EQ(Offset(data, mc_memchr(data.data(), c.c, data.size())), c.found) << Hex(c.data) << c.c;
    }
}

struct SetCase {
    std::string_view text;
    std::string_view set;
    size_t spn;
    size_t cspn;
    long pbrk;
};

TEST(Dbcs, SetFunctionsCompareWholeCharacters)
{
    const SetCase cases[] = {
        {"123abc", "0123456789", 3, 0, 0},
        {"abc", "xyz", 0, 3, kNone},
        {"", "a", 0, 0, kNone},
        {"é1", "\xA9", 0, 3, kNone}, // a trail byte in the set matches nothing
        {"é", "\xC3", 0, 2, kNone},  // nor does a lone lead byte
        {"aé", "é", 0, 1, 1},
        {"éé€x", "€é", 7, 0, 0},
        {"a€b", "\xE2\x82\xAD", 0, 5, kNone}, // same first bytes, other character
    };
    for (const auto &c : cases) {
        auto text = Exact(c.text);
        auto set = Exact(c.set);
        EXPECT_EQ(mc_strspn(text.data(), set.data()), c.spn) << Hex(c.text) << "| " << Hex(c.set);
        EXPECT_EQ(mc_strcspn(text.data(), set.data()), c.cspn) << Hex(c.text) << "| " << Hex(c.set);
        EXPECT_EQ(Offset(text, mc_strpbrk(text.data(), set.data())), c.pbrk) << Hex(c.text) << "| " << Hex(c.set);
    }
}

struct StrstrCase {
    std::string_view text;
    std::string_view pattern;
    long found;
};

TEST(Dbcs, StrstrTriesOnlyCharacterStarts)
{
    const StrstrCase cases[] = {
        {"abc", "", 0},  // an empty pattern matches at the start
        {"", "", kNone}, // an empty text gives null whatever the pattern
        {"", "a", kNone},
        {"abc", "bc", 1},
        {"abc", "cd", kNone},
        {"ab", "abc", kNone},
        {"é€", "€", 2},
        {"é", "\xA9", kNone}, // not at a trail byte
        {"€€", "\x82\xAC\xE2", kNone},
        {"a\xE2", "\xE2\x82", kNone}, // the truncated tail is not completed from beyond
    };
    for (const auto &c : cases) {
        auto text = Exact(c.text);
        auto pattern = Exact(c.pattern);
        EXPECT_EQ(Offset(text, mc_strstr(text.data(), pattern.data())), c.found)
            << Hex(c.text) << "| " << Hex(c.pattern);
    }
}

struct NcpyCase {
    std::string_view src;
    size_t n;
    std::string_view written; // the n bytes of the destination afterwards
};

// The destination's former content is multi-byte text; the copy must write
// all n bytes (so no half of it remains) and none beyond.
TEST(Dbcs, StrncpyNeverSplitsAndPadsLikeStrncpy)
{
    using namespace std::string_view_literals;
    const NcpyCase cases[] = {
        {"abc", 5, "abc\0\0"sv}, // a shorter source is padded with zeros
        {"abc", 3, "abc"sv},     // full: no terminator
        {"aé", 2, "a "sv},       // the cut lead byte becomes a blank
        {"a€", 3, "a  "sv},      // a blank for each byte of the cut character
        {"😀", 3, "   "sv},       {"a€b", 4, "a€"sv},
        {"ab", 0, ""sv},         {"a\xC3", 4, "a\xC3\0\0"sv}, // malformed end: copied, nothing read past
        {"\xE2\x82", 2, "  "sv},                              // a truncated character that reaches n
    };
    for (const auto &c : cases) {
        const std::string former = "éééééé";
        std::string dest = former;
        auto src = Exact(c.src);
        EXPECT_EQ(mc_strncpy(dest.data(), src.data(), c.n), dest.data());
        EXPECT_EQ(Hex(std::string_view(dest).substr(0, c.n)), Hex(c.written)) << Hex(c.src) << "n " << c.n;
        EXPECT_EQ(dest.substr(c.n), former.substr(c.n)) << "wrote beyond n: " << Hex(c.src);
    }
}

struct NcatCase {
    std::string_view dest;
    std::string_view src;
    size_t n;
    std::string_view result;
};

TEST(Dbcs, StrncatStopsBeforeACutCharacter)
{
    const NcatCase cases[] = {
        {"ab", "cd", 1, "abc"},
        {"ab", "cd", 5, "abcd"},
        {"", "x", 0, ""},
        {"a", "é", 1, "a"},
        {"a", "€x", 2, "a"},
        {"a", "€x", 3, "a€"},
        {"a", "\xE2\x82", 5, "a\xE2\x82"},
    };
    for (const auto &c : cases) {
        std::vector<char> dest(c.dest.size() + c.n + 1, 'X');
        std::copy(c.dest.begin(), c.dest.end(), dest.begin());
        dest[c.dest.size()] = '\0';
        auto src = Exact(c.src);
        EXPECT_EQ(mc_strncat(dest.data(), src.data(), c.n), dest.data());
        EXPECT_EQ(Hex(dest.data()), Hex(c.result)) << Hex(c.src) << "n " << c.n;
    }
}

std::vector<std::string> Tokens(std::string_view text, const char *delimiters)
{
    auto buf = Exact(text);
    std::vector<std::string> out;
    for (char *t = mc_strtok(buf.data(), delimiters); t; t = mc_strtok(nullptr, delimiters))
        out.emplace_back(t);
    return out;
}

TEST(Dbcs, StrtokSkipsRunsOfDelimiters)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Tokens("a,,b, c", ", "), (V{"a", "b", "c"}));
    EXPECT_EQ(Tokens(",, ,", ", "), V{});
    EXPECT_EQ(Tokens("", ","), V{});
    EXPECT_EQ(Tokens("a€b€€c€", "€"), (V{"a", "b", "c"}));
    EXPECT_EQ(Tokens("é\xA9x", "\xA9"), (V{"é", "x"})); // the stray byte delimits, é's own does not
    EXPECT_EQ(Tokens("xéy", "\xA9"), V{"xéy"});
    char text[] = "a b";
    EXPECT_EQ(mc_strtok(text, nullptr), nullptr);
}

TEST(Dbcs, StrtokKeepsOneStatePerThread)
{
    // Each call of one thread is followed by one of the other before it goes on.
    std::barrier turn(2);
    auto run = [&turn](std::string text, std::vector<std::string> *out) {
        char *t = mc_strtok(text.data(), ",");
        while (t) {
            out->emplace_back(t);
            turn.arrive_and_wait();
            t = mc_strtok(nullptr, ",");
        }
        turn.arrive_and_drop();
    };
    std::vector<std::string> a, b;
    std::thread first(run, "a1,a2,a3", &a);
    std::thread second(run, "b1,,b2,b3", &b);
    first.join();
    second.join();
    EXPECT_EQ(a, (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(b, (std::vector<std::string>{"b1", "b2", "b3"}));
}

TEST(Dbcs, StrrevKeepsEachCharacterInOrder)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"abc", "cba"},
        {"", ""},
        {"aé€", "€éa"},
        {"😀b", "b😀"},
        {"\xE2\x82x", "x\xE2\x82"}, // a truncated character stays one
    };
    for (const auto &[text, reversed] : cases) {
        auto buf = Exact(text);
        EXPECT_EQ(mc_strrev(buf.data()), buf.data());
        EXPECT_EQ(Hex(buf.data()), Hex(reversed));
    }
}

TEST(Dbcs, StruprLeavesDoubleByteCharactersAlone)
{
    auto text = Exact("abé€z1");
    EXPECT_EQ(mc_strupr(text.data()), text.data());
    EXPECT_STREQ(text.data(), "ABé€Z1");
}

struct CompareCase {
    std::string_view a;
    std::string_view b;
    size_t n; // for mc_strnicmp and mc_memicmp
    int stricmp;
    int strnicmp;
    int memicmp;
};

TEST(Dbcs, CaseBlindComparisons)
{
    using namespace std::string_view_literals;
    const CompareCase cases[] = {
        {"abc", "ABC", 3, 0, 0, 0},        {"abc", "abd", 3, -1, -1, -1}, {"b", "A", 1, 1, 1, 1},
        {"abX", "ABy", 2, -1, 0, 0},       {"abc", "xyz", 0, -1, 0, 0}, // a count of 0 compares nothing
        {"ab", "abc", 2, -1, 0, 0},        {"é", "É", 2, 1, 1, 1},      // double-byte characters byte for byte
        {"aé", "aè", 2, 1, 0, 0},                                       // counts are bytes
        {"a\0B"sv, "A\0b"sv, 3, 0, 0, 0},                               // memicmp goes on past a zero byte
        {"a\0B"sv, "A\0c"sv, 3, 0, 0, -1},
    };
    for (const auto &c : cases) {
        auto a = Exact(c.a);
        auto b = Exact(c.b);
        EXPECT_EQ(mc_stricmp(a.data(), b.data()), c.stricmp) << Hex(c.a) << "| " << Hex(c.b);
        EXPECT_EQ(mc_strnicmp(a.data(), b.data(), c.n), c.strnicmp) << Hex(c.a) << "| " << c.n;
        EXPECT_EQ(mc_memicmp(a.data(), b.data(), c.n), c.memicmp) << Hex(c.a) << "| " << c.n;
    }
}

} // namespace
