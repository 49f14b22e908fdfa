/*
 * Forks the mounter program, polls its notes file until start-up is reported, then attaches the
 * calling process through a shared client area. The free functions prepare a test's surroundings:
 * environment, device managers, a control block and drive labels. Environment settings reach the
 * child only if made before the fork.
 */
#include "testmounter.h"

#include "kqzlbdb.h"
#include "kqzlbsms.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

void TestMounter::Start(const char *server, const char *database, const std::string &notes)
{
    notes_ = notes;
    pid_ = fork();
    if (pid_ == 0) {
        execl(KQZ_TEST_MOUNTER, KQZ_TEST_MOUNTER, server, database, notes_.c_str(), nullptr);
        // Reached only when execl fails; _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    ASSERT_GT(pid_, 0) << "fork failed";
    // A failed assertion returns from Start with pid_ still set, so Stop can end the child.
    ASSERT_TRUE(WaitInit());
    ASSERT_EQ(MntSetServerName(server), 0);
    ASSERT_EQ(LbsAllocateMounterSharedMem(&area_), 0u);
    MNT_RESULT r{};
    r.ulSize = MNT_RESULT_SIZE;
    ASSERT_EQ(MntInitSecondary(area_, &r), 0);
}

void TestMounter::Stop()
{
    if (area_) {
        MNT_RESULT r{};
        r.ulSize = MNT_RESULT_SIZE;
        MntFreeMounter(&r);
        LbsFreeMounterSharedMem(area_);
        area_ = nullptr;
    }
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaps the child; pid_ is then reset because the system may reuse the number.
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

bool TestMounter::WaitInit() const
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
        // Reopening on each pass picks up appended lines and tolerates a file not yet created. A
        // line left by an earlier run would match at once.
        std::ifstream in(notes_);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("init 0 ", 0) == 0)
                return true;
        std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the mounter did not start";
    return false;
}

void SetMounterProgramSettings(const char *boxAnswers)
{
    setenv("KQZLITESTRETRYMS", "50", 1);
    setenv("KQZLBSWAIT", "20000", 1);
    setenv("KQZLBSWATCHMS", "50", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KQZBOXANSWERS", boxAnswers, 1);
}

void AddDeviceManager(const char *module, const char *drives, int16_t *id)
{
    SMS_DEVMGR d{};
    std::snprintf(d.szModule, sizeof d.szModule, "%s", module);
    // Bit 0 stands for A, so "AC" gives 1 | 4 = 5; letters must be capitals.
    for (const char *letter = drives; *letter; ++letter)
        d.ulDrives |= 1u << (*letter - 'A');
    ASSERT_EQ(LbsInsertSMSDevMgr(&d), 0);
    ASSERT_EQ(LbsQuerySMSDevMgrID(module, id), 0);
}

void AllocateMountControl(const char *name, LBS_CONTROL **control)
{
    ASSERT_EQ(LbsAllocateControl(name, control), NO_ERROR);
    // Unnamed but shared, and created unowned.
    ASSERT_EQ(DosCreateMutexSem(nullptr, &(*control)->hmtxVolumeTable, DC_SEM_SHARED, 0), NO_ERROR);
    std::strcpy((*control)->szVolumeRootPath, "\\OBJ\\");
    (*control)->lMountTimeout = 20000;
}

void LabelDrive(const std::string &root, char letter, const char *label, const char *serial)
{
    const std::string drive = root + "/DRIVES/" + letter;
    std::filesystem::create_directories(drive);
    // The temporary stream closes at the end of this statement, so the record is on file before
    // returning.
    std::ofstream(drive + "/" + DRIVE_LABEL_FILE) << "label=" << label << "\nserial=" << serial << "\n";
}
