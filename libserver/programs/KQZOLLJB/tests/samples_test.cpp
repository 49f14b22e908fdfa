// The eight sample classes defined by orders on a fresh library: the numbers
// the definitions give, the generator's source for each class equal, byte for
// byte, to the module delivered for it, and each delivered module serving its
// class as the class's module.
#include "kqzavtsamples.h"
#include "kqzfield.h"
#include "kqzllcat.h"
#include "kqzlldefs.h"
#include "kqzlljbgen.h"
#include "pipefixture.h"
#include "samplecheck.h"

#include "kqz/dos_proc.h"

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

    // Each delivered module, put in the server's folder as the installation puts
    // it and marked built, is its class's module over the table the order made.
    char path[LLS_AVT_PATH_SIZE];
    const std::string modules = LLsGetAVTDLLPath(s->szServerName, path, sizeof path);
    ASSERT_FALSE(modules.empty());
    std::filesystem::create_directories(modules);
    using std::filesystem::perms;
    std::filesystem::permissions(modules, perms::owner_all | perms::group_read | perms::group_exec |
                                              perms::others_read | perms::others_exec);
    for (const auto &c : kqz::avtsamples::kClasses) {
        SCOPED_TRACE(c.module);
        const std::string file = modules + c.module + ".so";
        std::filesystem::copy_file(std::string(KQZ_ROOT_DLL) + "/" + c.module + ".so", file,
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::permissions(file, perms::owner_all | perms::group_read | perms::others_read);
        ASSERT_EQ(LdbUpdateClassDLLInfo(s, 1, c.classId, 0, 0, 0, c.module), 0);
        PFN_LLSPROCESSAVTACTION entry = nullptr;
        HMODULE h = 0;
        ASSERT_EQ(LLsGetAVTActionProc(s, c.classId, &entry, &h), 0);
        kqz::lljb::samplecheck::CheckSampleModule(c, entry);
        (void)kqz::sql::Rollback();
        (void)DosFreeModule(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SampleClasses, KQZ_DB_BACKENDS, BackendName);

} // namespace
