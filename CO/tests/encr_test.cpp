// Password encryption: the DES block against published known answers, the
// zero-byte rule, and the installation key file shared by the processes of
// a root.

#include "kqzcmn.h"

#include "cmndes.h"
#include "fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;

Block Hex(const char *hex)
{
    Block b{};
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return b;
}

TEST(DesBlock, MatchesPublishedKnownAnswersWithZeroBytesTurnedIntoOne)
{
    struct Case {
        const char *key, *plain, *cipher, *output;
    } cases[] = {
        {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405", "85E813540F0AB405"},
        {"0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815", "3FA40E8A984D4815"}, // "Now is t"
        {"0E329232EA6D0D73", "8787878787878787", "0000000000000000", "0101010101010101"},
        {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900", "95F8A5E5DD31D901"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B", "690F5B0D9A26939B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        Block key = Hex(c.key), plain = Hex(c.plain), out{};
        // The raw cipher first, so a wrong answer points at the cipher, not the mapping.
        des_ctx ctx;
        des_set_key(&ctx, key.data());
        Block raw{};
        des_encrypt(&ctx, raw.size(), raw.data(), plain.data());
        EXPECT_EQ(raw, Hex(c.cipher));
        kqz::cmn::EncipherBlock(key.data(), plain.data(), out.data());
        EXPECT_EQ(out, Hex(c.output));
    }
}

class EncryptKey : public FreshRoot {
protected:
    std::string KeyPath() const { return root + "/KQZOCMN.KEY"; }

    static Block Encrypt(const Block &in)
    {
        Block out{};
        EXPECT_EQ(::CmnEncrypt(in.data(), out.data()), 0);
        return out;
    }

    static std::vector<uint8_t> ReadFile(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    static void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(EncryptKey, NullPointersGiveMinusOne)
{
    Block b{};
    EXPECT_EQ(::CmnEncrypt(nullptr, b.data()), -1);
    EXPECT_EQ(::CmnEncrypt(b.data(), nullptr), -1);
    EXPECT_FALSE(std::filesystem::exists(KeyPath())); // nothing done
}

TEST_F(EncryptKey, UsesTheKeyOfTheRootsKeyFile)
{
    WriteFile(KeyPath(), {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
    EXPECT_EQ(Encrypt(Hex("0123456789ABCDEF")), Hex("85E813540F0AB405"));
    // The library client passes a 9-byte zero-filled password: only 8 bytes count.
    char password[9] = "SECRET";
    char out[9] = {};
    ASSERT_EQ(::CmnEncrypt(password, out), 0);
    EXPECT_EQ(out[8], '\0');
    EXPECT_EQ(std::strlen(out), 8u);
}

TEST_F(EncryptKey, MakesAPrivateRandomKeyFileWhenThereIsNone)
{
    mode_t old = umask(0); // the file must be 0600 whatever the umask lets through
    Block first = Encrypt(Hex("0123456789ABCDEF"));
    umask(old);

    struct stat st {};
    ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::vector<uint8_t> key = ReadFile(KeyPath());
    ASSERT_EQ(key.size(), 8u);
    EXPECT_EQ(des_check_parity(key.size(), key.data()), 1);
    des_ctx ctx;
    EXPECT_EQ(des_set_key(&ctx, key.data()), 1) << "a weak key";

    Block expected{};
    Block in = Hex("0123456789ABCDEF");
    kqz::cmn::EncipherBlock(key.data(), in.data(), expected.data());
    EXPECT_EQ(first, expected);
    EXPECT_EQ(Encrypt(in), first);

    // Nothing but the key file is left at the root's top.
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(root))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"BIN", "DLL", "LOG", "KQZOCMN.KEY"}));
}

TEST_F(EncryptKey, OutputNeverHoldsAZeroByte)
{
    std::mt19937 gen(12345);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        Block in{};
        for (uint8_t &b : in)
            b = static_cast<uint8_t>(byte(gen));
        Block out = Encrypt(in);
        for (uint8_t b : out)
            ASSERT_NE(b, 0) << "input " << i;
    }
}

TEST_F(EncryptKey, ProcessesOfOneRootShareTheKeyEvenWhenTheyMakeItAtOnce)
{
    const Block in = Hex("4B515A5041535357");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::string raceRoot = MakeFreshRoot(); // KQZROOT now names it
        ASSERT_FALSE(raceRoot.empty());
        int go[2];
        ASSERT_EQ(pipe(go), 0);
        constexpr int kChildren = 4;
        int results[kChildren][2];
        pid_t pids[kChildren];
        for (int c = 0; c < kChildren; ++c) {
            ASSERT_EQ(pipe(results[c]), 0);
            pids[c] = ForkChild([&, c] {
                close(go[1]);
                char dummy;
                if (read(go[0], &dummy, 1) != 0) // released together when the pipe closes
                    return 1;
                Block out{};
                if (::CmnEncrypt(in.data(), out.data()) != 0)
                    return 2;
                return write(results[c][1], out.data(), out.size()) == 8 ? 0 : 3;
            });
            close(results[c][1]);
        }
        close(go[0]);
        close(go[1]);
        std::set<Block> outputs;
        for (int c = 0; c < kChildren; ++c) {
            Block out{};
            EXPECT_EQ(read(results[c][0], out.data(), out.size()), 8);
            close(results[c][0]);
            EXPECT_EQ(WaitChild(pids[c]), 0);
            outputs.insert(out);
        }
        outputs.insert(Encrypt(in)); // and this process, later
        EXPECT_EQ(outputs.size(), 1u);
        EXPECT_EQ(ReadFile(raceRoot + "/KQZOCMN.KEY").size(), 8u);
        RemoveRoot(raceRoot);
    }
    setenv("KQZROOT", root.c_str(), 1);
}

TEST_F(EncryptKey, EachRootHasItsOwnKey)
{
    const Block in = Hex("0000000000000000");
    Block mine = Encrypt(in);
    std::string other = MakeFreshRoot();
    Block theirs = Encrypt(in);
    setenv("KQZROOT", root.c_str(), 1);
    EXPECT_EQ(Encrypt(in), mine);
    EXPECT_NE(theirs, mine);
    EXPECT_NE(ReadFile(other + "/KQZOCMN.KEY"), ReadFile(KeyPath()));
    RemoveRoot(other);
    setenv("KQZROOT", root.c_str(), 1);
}

TEST_F(EncryptKey, ADamagedKeyFileIsReportedNotReplaced)
{
    WriteFile(KeyPath(), {1, 2, 3});
    Block out{};
    out.fill(0xEE);
    EXPECT_EQ(::CmnEncrypt(Hex("0123456789ABCDEF").data(), out.data()), ERROR_INVALID_DATA);
    EXPECT_EQ(out, Hex("EEEEEEEEEEEEEEEE"));
    EXPECT_EQ(ReadFile(KeyPath()).size(), 3u);
}

} // namespace
