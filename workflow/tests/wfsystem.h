/*
 * The fixture of the work-flow tests over a whole system: a copy of the
 * sample library, the INI naming its administrator, whose logon file holds
 * the password, and a broker that the first call starts and the end of a
 * case stops.
 */
#ifndef KQZ_WF_SYSTEM_H
#define KQZ_WF_SYSTEM_H

#include "kqzapi.h"
#include "kqzfmlogon.h"
#include "kqzfmwf.h"
#include "kqzowfrc.h"
#include "kqzowful.h"
#include "syskit.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kqz::syskit {

namespace fs = std::filesystem;

inline std::string Slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class WorkflowSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "2500=0", 1);
        setenv("KQZWFSTARTWAIT", "60000", 1);
        unsetenv("KQZOWFINIFILE");
        Options o;
        o.fromTemplate = KQZ_SAMPLE_TEMPLATE;
        o.killAtStop = true;
        std::string why;
        ASSERT_TRUE(system_.Start(o, &why)) << why;
        std::ofstream(system_.root() + "/KQZOWF.INI")
            << extraIni_ << "UserId=" << kAdmin << "\nLibrary=" << kLibrary << "\nReqTimeout=120000\n";
        char pw[16] = {};
        std::snprintf(pw, sizeof pw, "%s", system_.adminPassword().c_str());
        ASSERT_EQ(ProcessLogonFile(kAdmin, pw, 1), 0u);
        KqzWfReloadIni();
    }
    void TearDown() override
    {
        PID owner = 0;
        HQUEUE q = 0;
        if (DosOpenQueue(&owner, &q, SBM_QUEUE_NAME) == NO_ERROR) {
            DosCloseQueue(q);
            DosKillProcess(DKP_PROCESS, owner);
            for (int i = 0; i < 100 && DosProcessAlive(owner); ++i)
                DosSleep(50);
        }
        CLOSELOG();
        system_.Stop();
    }
    std::string Log()
    {
        CLOSELOG();
        std::string all;
        for (auto &e : fs::directory_iterator(system_.root() + "/LOG"))
            if (e.path().filename().string().rfind("QDQM", 0) == 0)
                all += Slurp(e.path());
        return all;
    }
    // A file of the root with the given bytes: its path.
    std::string File(const std::string &name, const std::string &bytes)
    {
        const std::string path = system_.root() + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // How often text occurs in the daily log.
    size_t Count(const std::string &text)
    {
        const std::string log = Log();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
    // The sample filing job (a program and its first arguments, quoted for
    // the shell) run on the sample library with a work folder of the root and
    // the sample's work basket: its exit code, its output in *out. The output
    // goes to a file: the broker the job starts outlives it and keeps what it
    // inherited open.
    int RunFilingJob(const std::string &program, std::string *out)
    {
        const std::string work = system_.root() + "/WORK", output = system_.root() + "/filing.out";
        fs::create_directories(work);
        const int status =
            std::system((program + " '" + work + "' 'Customer requests' >'" + output + "' 2>&1").c_str());
        *out = Slurp(output);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The program run to its end, with its full code.
    ULONG Run(std::vector<const char *> args, const char *program = SBM_PROGRAM_NAME)
    {
        args.push_back(nullptr);
        char fail[100] = "";
        RESULTCODES res{};
        EXPECT_EQ(DosExecPgm(fail, sizeof fail, EXEC_SYNC, args.data(), nullptr, &res, program), NO_ERROR);
        return res.codeResult;
    }
    // A session of the test's own, for what the entries do not offer (a
    // test that calls it links the library's entries).
    SIMSESSION *Logon()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                              nullptr, &rc),
                  0);
        auto *s = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        Free(s, rc.ulParam2);
        return s;
    }
    // Work baskets named name and their number, from..to-1, added through
    // the session (open to every user).
    static void AddWorkBaskets(SIMSESSION *s, const char *name, size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i) {
            WORKBASKETINFOSTRUCT wb{};
            wb.cbStruct = WORKBASKETINFOSTRUCT_STRUCT;
            std::snprintf(wb.szWorkBasketName, sizeof wb.szWorkBasketName, "%s %03zu", name, i);
            std::snprintf(wb.chAccessListName, sizeof wb.chAccessListName, "%s", "All Privileges");
            RCSTRUCT crc{};
            ASSERT_EQ(Qx3CreateWorkBasket(s, &wb, nullptr, &crc), 0) << i;
            Free(s, crc.ulParam1);
        }
    }
    static void Free(SIMSESSION *s, uintptr_t block)
    {
        RCSTRUCT f{};
        if (block)
            ZarUdiFree(s, reinterpret_cast<void *>(block), &f);
    }
    System system_;
    // Lines a fixture puts before the INI's own (the first of two equal keys wins).
    std::string extraIni_;
};

} // namespace kqz::syskit

#endif
