// The eight sample classes defined by orders on a fresh library: the numbers
// the definitions give, and the generator's source for each class equal, byte
// for byte, to the module delivered for it.
#include "kqzavtsamples.h"
#include "kqzfield.h"
#include "kqzllcat.h"
#include "kqzlldefs.h"
#include "kqzlljbgen.h"
#include "pipefixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace kqz::pipetest;

std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream b;
    b << f.rdbuf();
    return b.str();
}

class SampleClasses : public Pipe {
protected:
    void SetUp() override
    {
        Pipe::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AsFirstPatron();
    }
    // Runs one definition and commits it: the number its reply carries, or -1.
    int16_t Define(const std::string &order)
    {
        const kqz::ls::OrderEntry *e = kqz::ls::FindOrder(kqz::field::Get16(order.data() + 6));
        if (!e)
            return -1;
        std::memset(reply_, 0, sizeof reply_);
        void *end = nullptr;
        const APIRET rc = e->handler(s, order.data(), reply_, &end);
        (void)LLsCommR(s, rc == 0 ? 1 : 0);
        return rc == 0 ? static_cast<int16_t>(kqz::field::Get16(reply_ + LS_GENERIC_REPLY_LENGTH)) : -1;
    }
};

TEST_P(SampleClasses, DefinedByOrdersTheyGiveTheDeliveredSources)
{
    int16_t expectAttr = 1, expectClass = 1;
    for (const auto &c : kqz::avtsamples::kClasses) {
        std::vector<kqz::ls::defs::Entry> entries;
        for (int i = 0; i < c.count; ++i) {
            kqz::ls::defs::Attribute a;
            a.type = static_cast<int16_t>(c.attrs[i].type & ~1);
            a.min = c.attrs[i].minLen;
            a.max = c.attrs[i].maxLen;
            a.name = "SAMPLE " + std::to_string(c.attrs[i].id);
            ASSERT_EQ(Define(kqz::ls::defs::EncodeDefAttribute(a)), expectAttr++) << c.module;
            entries.emplace_back(c.attrs[i].id, static_cast<int16_t>(c.attrs[i].type & 1));
        }
        kqz::ls::defs::IndexClass ic;
        ic.name = std::string("SAMPLE CLASS ") + c.module;
        ic.attrs = entries;
        ASSERT_EQ(Define(kqz::ls::defs::EncodeDefIndexClass(ic)), expectClass++) << c.module;
    }
    EXPECT_EQ(expectAttr, 47);

    const std::string dir = root + "/GEN/";
    std::filesystem::create_directories(dir);
    for (const auto &c : kqz::avtsamples::kClasses) {
        std::vector<kqz::lljb::GenAttr> own;
        ASSERT_EQ(kqz::lljb::ReadOwnAttrs(s, c.classId, own), 0) << c.module;
        ASSERT_EQ(
            kqz::lljb::LLsWriteAVTDLLSource(s, dir, c.module, true, c.classId, kqz::lljb::AvtTableName(c.classId), own),
            0)
            << c.module;
        EXPECT_EQ(Slurp(dir + c.module + ".cpp"), Slurp(std::string(KQZ_GENERATED_DIR) + "/" + c.module + ".cpp"))
            << c.module;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SampleClasses, KQZ_DB_BACKENDS, BackendName);

} // namespace
