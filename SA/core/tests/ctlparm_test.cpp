/*
 * Exercises the rules for a control parameter set's fields: the configuration ID, numbers,
 * timeouts, check-out limit, flags and choice buttons. Each test hands literal values to free
 * functions and compares what comes back. No fixture or shared state links the tests, so they can
 * run in any order. Most tables print the failing input, so a bad row can be told from its
 * neighbours.
 */
#include "kqzsactlparm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

TEST(SaCtlParm, DefaultIdAndItsLeadingParts)
{
    // The default ID and the leading parts tried are refused, but a tail such as "KVCONFIG" or a
    // longer "OKVCONFIG2" is not. The comparison minds case, so "okv" passes here.
    const struct {
        const char *id;
        bool refused;
    } cases[] = {
        {"OKVCONFIG", true}, {"OKV", true},  {"O", true},     {"OKVCONFIG2", false},
        {"OKW", false},      {"okv", false}, {"CFG2", false}, {"KVCONFIG", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsDefaultConfigPart(c.id), c.refused) << c.id;
    EXPECT_EQ(ConfigIdChars(1), 4u);
    EXPECT_EQ(ConfigIdChars(0), 16u);
    EXPECT_EQ(ConfigIdChars(-1), 16u);
}

TEST(SaCtlParm, NumberFieldsAndTheirRanges)
{
    const struct {
        const char *text;
        uint32_t min, max;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"0", 1, 65535, false, 0},      // a password duration or failed-logon count of 0
        {"", 1, 65535, false, 0},       // empty reads 0
        {"0", 0, 65535, true, 0},       // a code page of 0
        {" 365 ", 1, 65535, true, 365}, // blanks off both ends
        {"65536", 0, 65535, false, 0},  // beyond 16 bits
        {"32767", 1, 32767, true, 32767},
        {"32768", 1, 32767, false, 0}, // beyond a signed 16-bit field
        {"-1", 0, 65535, false, 0},    // no sign
        {"1a", 0, 65535, false, 0},
        {"4294967295", 0, 0xFFFFFFFF, true, 0xFFFFFFFF},
        {"4294967296", 0, 0xFFFFFFFF, false, 0},
    };
    for (const auto &c : cases) {
        const auto v = ReadCtlNumber(c.text, c.min, c.max);
        EXPECT_EQ(v.has_value(), c.ok) << "'" << c.text << "'";
        // The value is compared only if one came back and was expected. A text wrongly accepted or
        // refused is already reported above, and an empty result is not dereferenced.
        if (v && c.ok) {
            EXPECT_EQ(*v, c.value) << c.text;
        }
    }
}

TEST(SaCtlParm, TimeoutsAreTypedInSecondsAndKeptInMilliseconds)
{
    // 2147483 seconds make 2147483000 ms, still below the signed 32-bit limit of 2147483647. One
    // second more would make 2147484000 and is refused.
    EXPECT_EQ(ReadTimeoutSeconds("2147483"), 2147483000);
    EXPECT_EQ(ReadTimeoutSeconds("720"), 720000);
    EXPECT_FALSE(ReadTimeoutSeconds("2147484"));
    EXPECT_FALSE(ReadTimeoutSeconds("0"));
    EXPECT_FALSE(ReadTimeoutSeconds(""));
}

TEST(SaCtlParm, CheckoutMaximum)
{
    // The maximum must be above zero as well as no smaller than the first value: 0 and 0 fail
    // although they are equal, while 10 and 10 pass.
    EXPECT_FALSE(CheckoutMaxValid(0, 0));
    EXPECT_FALSE(CheckoutMaxValid(10, 9));
    EXPECT_TRUE(CheckoutMaxValid(10, 10));
    EXPECT_TRUE(CheckoutMaxValid(0, 500));
}

TEST(SaCtlParm, ANewSetStoredUnchangedKeepsItsFlags)
{
    const CONTROLPARAMS p = NewControlParams();
    EXPECT_EQ(p.cbStruct, CONTROLPARAMS_STRUCT);
    EXPECT_EQ(p.ulControlFlags, 1u);
    // Both boxes shown clear; stored back as they stand.
    EXPECT_FALSE(FirstFlagBox(p.ulControlFlags));
    EXPECT_FALSE(SecondFlagBox(p.ulControlFlags));
    EXPECT_EQ(ControlFlagsOf(FirstFlagBox(p.ulControlFlags), SecondFlagBox(p.ulControlFlags)), 1u);
    // Flags of 1 show as two clear boxes, so clear boxes do not mean flags of 0. The four values
    // must each survive the trip through the boxes, or opening and storing a set would alter it.
    for (const uint32_t flags : {0u, 1u, 2u, 3u})
        EXPECT_EQ(ControlFlagsOf(FirstFlagBox(flags), SecondFlagBox(flags)), flags) << flags;
    EXPECT_EQ(p.lClientTimeout, 720000);
    EXPECT_EQ(p.usCacheTableFlags, 511);
    EXPECT_EQ(p.achConfigID[0], '\0');
}

TEST(SaCtlParm, StorageChoiceRoundTripsThroughItsButtonPairs)
{
    const struct {
        bool first, second;
        int32_t choice;
    } cases[] = {{false, false, 0}, {true, true, 1}, {false, true, 2}, {true, false, 3}};
    // The choice is not the two buttons read as bits: both set give 1, and the first alone gives
    // 3.
    for (const auto &c : cases) {
        EXPECT_EQ(SmsChoiceOf(c.first, c.second), c.choice);
        bool a = false, b = false;
        SmsChoiceButtons(c.choice, &a, &b);
        EXPECT_EQ(a, c.first) << c.choice;
        EXPECT_EQ(b, c.second) << c.choice;
    }
}

// A lower-case ID is judged as the library will keep it, so that "okv"
// cannot slip past the default's check and come back as "OKV".
TEST(SaCtlParm, TypedIdsAreJudgedInTheLibrarysForm)
{
    EXPECT_EQ(ConfigIdOf("  cfg2 "), "CFG2");
    EXPECT_TRUE(IsDefaultConfigPart(ConfigIdOf(" okv")));
    EXPECT_FALSE(IsDefaultConfigPart(ConfigIdOf("okw")));
    EXPECT_EQ(ConfigIdOf("   "), "");
}

TEST(SaCtlParm, ARecordStandsForTheSetOfExactlyItsId)
{
    // The stored IDs cover a longer ID with the same beginning, an ID padded with blanks and one
    // without a terminator. The search must therefore ignore the padding and stop at the field's
    // end.
    std::vector<CONTROLPARAMS> sets(3);
    std::strcpy(sets[0].achConfigID, "CFG22");
    std::strcpy(sets[1].achConfigID, "CFG2      ");
    // An ID that fills its field has no terminator.
    std::memset(sets[2].achConfigID, 'X', sizeof sets[2].achConfigID);
    const struct {
        const char *name;
        int found; // index, -1 none
    } cases[] = {
        {"CFG2", 1}, // not CFG22, listed first, that begins with it
        {"CFG22", 0}, {"CFG", -1}, {"", -1}, {"XXXXXXXXXXXXXXXXX", 2}, {"XXXXXXXXXXXXXXXX", -1},
    };
    for (const auto &c : cases) {
        const CONTROLPARAMS *p = FindControlSet(sets, c.name);
        // The subtraction gives an index only because the search returns a pointer into the
        // vector, not to a copy.
        EXPECT_EQ(p ? p - sets.data() : -1, c.found) << c.name;
    }
}

TEST(SaCtlParm, TheAccessPageWantsAListOnlyForTheNamedChoice)
{
    for (const int32_t choice : {0, 1, 2})
        EXPECT_TRUE(AccessChoiceComplete(choice, false)) << choice;
    EXPECT_FALSE(AccessChoiceComplete(FM_ACL_CHOICE_NAMED, false));
    EXPECT_TRUE(AccessChoiceComplete(FM_ACL_CHOICE_NAMED, true));
}

} // namespace
} // namespace kqz::sa
