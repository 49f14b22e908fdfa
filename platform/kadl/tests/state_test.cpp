// The jukebox's state file under a fresh root: what a writer killed at each
// step of a save leaves, damaged slots, processes that change the state side
// by side, and a state file of the older text form.
#include "fixture.h"

#include "kqz/dos_mem.h"
#include "kqz/kadl.h"
#include "kqz/kadl_admin.h"

#include <algorithm>
#include <cstddef>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace kqz::kadl;

SaveStep g_killAt = SaveStep::kBeforeSlot;

void KillAtChosenStep(SaveStep step)
{
    if (step == g_killAt)
        std::raise(SIGKILL);
}

bool Has(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The libraries KADL lists, or its answer when that is not 0.
std::string ListedLibraries()
{
    uint16_t count = 0;
    KADL_LIBRARY *libs = nullptr;
    if (uint16_t rc = KADLLISTLIBRARIES(&count, &libs); rc != 0)
        return "rc " + std::to_string(rc);
    std::string names;
    for (uint16_t i = 0; i < count; ++i)
        names += std::string(i ? "," : "") + libs[i].szName;
    if (libs)
        DosFreeMem(libs);
    return names;
}

class JukeboxState : public FreshRoot {
protected:
    std::string StatePath() const { return root + "/JUKEBOX/STATE"; }

    // A library with a platter in its slot and a latency of 10, left by
    // several saves, so that both slots of the file hold a state.
    void MakeState()
    {
        fs::remove_all(root + "/JUKEBOX");
        std::string why;
        ASSERT_EQ(DefineLibrary("LIB1", 4, "J", &why), 0) << why;
        ASSERT_EQ(DefinePlatter("PL1", "SIDEA", 1, "SIDEB", 2, &why), 0) << why;
        ASSERT_EQ(PutInSlot("PL1", "LIB1", &why), 0) << why;
        ASSERT_EQ(SetLatency(10, &why), 0) << why;
    }

    // The same state as the older form wrote it: the text alone.
    void MakeTextState()
    {
        fs::remove_all(root + "/JUKEBOX");
        fs::create_directories(root + "/JUKEBOX/PLATTERS/PL1/A");
        fs::create_directories(root + "/JUKEBOX/PLATTERS/PL1/B");
        WriteHost(StatePath(), "latency 10\nseq 0\nlibrary LIB1 4\nplatter PL1 LIB1 1 SIDEA 1 0 SIDEB 2 0\n"
                               "drive J LIB1 - -1 0 0 -\n");
    }

    // The slot records of the state file.
    std::vector<KADL_STATE_SLOT> Slots()
    {
        const std::string file = ReadHost(StatePath());
        KADL_STATE_HEADER head{};
        std::vector<KADL_STATE_SLOT> slots(2);
        if (file.size() < sizeof head)
            return {};
        std::memcpy(&head, file.data(), sizeof head);
        for (size_t i = 0; i < 2; ++i) {
            const size_t at = KADL_STATE_SLOTS_AT + i * head.ulSlotSize;
            if (file.size() < at + sizeof(KADL_STATE_SLOT))
                return {};
            std::memcpy(&slots[i], file.data() + at, sizeof slots[i]);
        }
        return slots;
    }

    // Flips a byte of a slot's text.
    void DamageSlot(size_t slot)
    {
        std::string file = ReadHost(StatePath());
        KADL_STATE_HEADER head{};
        std::memcpy(&head, file.data(), sizeof head);
        file[KADL_STATE_SLOTS_AT + slot * head.ulSlotSize + KADL_STATE_SLOT_SIZE + 3] ^= 0x20;
        WriteHost(StatePath(), file);
    }
};

TEST_F(JukeboxState, WriterKilledAtAnyStepOfASaveLeavesTheOldOrTheNewState)
{
    enum Expect { kOld, kNew };
    const struct Case {
        const char *name;
        bool textForm; // the file is of the older form: the save writes a new file
        SaveStep step;
        Expect expect;
    } cases[] = {
        {"before the slot", false, SaveStep::kBeforeSlot, kOld},
        {"slot half written", false, SaveStep::kSlotHalfWritten, kOld},
        {"slot written", false, SaveStep::kSlotWritten, kNew},
        {"text form, before anything", true, SaveStep::kBeforeSlot, kOld},
        {"text form, new file written", true, SaveStep::kNewFileWritten, kOld},
        {"text form, new file renamed", true, SaveStep::kNewFileRenamed, kNew},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.textForm)
            MakeTextState();
        else
            MakeState();
        g_killAt = c.step;
        const pid_t child = ForkChild([] {
            SetSaveStepHook(KillAtChosenStep);
            std::string why;
            SetLatency(1000, &why); // a longer text: a torn slot differs from both
            return 1;               // not killed: the step was never reached
        });
        ASSERT_EQ(WaitChild(child), 128 + SIGKILL);

        const std::vector<std::string> lines = Describe();
        EXPECT_TRUE(Has(lines, "library LIB1 4"));
        EXPECT_TRUE(Has(lines, "platter PL1 LIB1 1 SIDEA 1 0 SIDEB 2 0"));
        EXPECT_TRUE(Has(lines, c.expect == kNew ? "latency 1000" : "latency 10"));
        EXPECT_EQ(ListedLibraries(), "LIB1");

        // What was left takes the next change.
        std::string why;
        ASSERT_EQ(SetLatency(30, &why), 0) << why;
        EXPECT_TRUE(Has(Describe(), "latency 30"));
        EXPECT_TRUE(Has(Describe(), "platter PL1 LIB1 1 SIDEA 1 0 SIDEB 2 0"));
    }
}

TEST_F(JukeboxState, DamagedSlotFallsBackToTheOtherAndAnUnreadableFileIsNeverOverwritten)
{
    const struct Case {
        const char *name;
        bool newer, older; // which slots to damage
        uint32_t slotSize; // written into the header instead, when not 0
        const char *libraries;
        const char *latency; // the line read, "" when nothing is
    } cases[] = {
        {"newer", true, false, 0, "LIB1", "latency 20"},
        {"older", false, true, 0, "LIB1", "latency 30"},
        {"both", true, true, 0, "rc 74", ""},
        {"slot size beyond any state", false, false, 0xFFFFFFF0u, "rc 74", ""},
        {"slot size below a record", false, false, 8, "rc 74", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MakeState();
        std::string why;
        ASSERT_EQ(SetLatency(20, &why), 0);
        ASSERT_EQ(SetLatency(30, &why), 0);
        const std::vector<KADL_STATE_SLOT> slots = Slots();
        ASSERT_EQ(slots.size(), 2u);
        const size_t newer = slots[1].ullGeneration > slots[0].ullGeneration ? 1 : 0;
        EXPECT_EQ(slots[newer].ullGeneration, slots[1 - newer].ullGeneration + 1);
        if (c.newer)
            DamageSlot(newer);
        if (c.older)
            DamageSlot(1 - newer);
        if (c.slotSize) {
            std::string file = ReadHost(StatePath());
            std::memcpy(file.data() + offsetof(KADL_STATE_HEADER, ulSlotSize), &c.slotSize, sizeof c.slotSize);
            WriteHost(StatePath(), file);
        }
        const std::string before = ReadHost(StatePath());

        EXPECT_EQ(ListedLibraries(), c.libraries);
        EXPECT_EQ(Has(Describe(), "latency 20"), std::string(c.latency) == "latency 20");
        EXPECT_EQ(Has(Describe(), "latency 30"), std::string(c.latency) == "latency 30");
        if (*c.latency == '\0') {
            EXPECT_NE(SetLatency(40, &why), 0);
            EXPECT_EQ(ReadHost(StatePath()), before);
        }
    }
}

TEST_F(JukeboxState, ProcessesSeeEachOthersChangesAndNoneIsLost)
{
    MakeState();
    // Enough platters from two processes at once that the state outgrows its
    // first slots and is moved to a file of larger ones meanwhile.
    constexpr int kEach = 250;
    std::vector<pid_t> children;
    for (const char *who : {"X", "Y"})
        children.push_back(ForkChild([who] {
            std::string why;
            for (int i = 0; i < kEach; ++i) {
                const std::string id = std::string("P") + who + std::to_string(i);
                if (DefinePlatter(id, id + "A", 0, id + "B", 0, &why) != 0)
                    return 1;
            }
            return 0;
        }));
    for (pid_t child : children)
        EXPECT_EQ(WaitChild(child), 0);
    const std::vector<std::string> lines = Describe();
    for (const char *who : {"X", "Y"})
        for (int i = 0; i < kEach; ++i) {
            const std::string id = std::string("P") + who + std::to_string(i);
            EXPECT_TRUE(Has(lines, "platter " + id + " - 0 " + id + "A 0 0 " + id + "B 0 0")) << id;
        }
    EXPECT_TRUE(Has(lines, "latency 10"));
    KADL_STATE_HEADER head{};
    std::memcpy(&head, ReadHost(StatePath()).data(), sizeof head);
    EXPECT_GT(head.ulSlotSize, 16u * 1024);

    // A result chosen here is taken by the next call of another process, once.
    std::string why;
    ASSERT_EQ(SetNextResult("libraries", KADL_RC_NOT_IN_LIBRARY, &why), 0);
    EXPECT_EQ(WaitChild(ForkChild([] { return ListedLibraries() == "rc 69" ? 0 : 1; })), 0);
    EXPECT_EQ(ListedLibraries(), "LIB1");

    // A mount of another process shows here, and its end there.
    const pid_t mounter = ForkChild([] {
        KADL_LIBRARY lib{};
        std::strcpy(lib.szName, "LIB1");
        char drive[KADL_DRIVE_SIZE] = {};
        if (KADLMOUNTVOLUME(&lib, "SIDEA", 0, 1, 1, 0, drive, 5) != 0 || std::string(drive) != "J:")
            return 1;
        for (;;) // holds the mount until killed
            DosSleep(1000);
    });
    std::optional<int16_t> seen;
    KADL_LIBRARY lib{};
    std::strcpy(lib.szName, "LIB1");
    for (int i = 0; i < 2000 && seen != KADL_SIDE_MOUNTED; ++i) {
        uint16_t count = 0;
        KADL_PLATTER *platters = nullptr;
        ASSERT_EQ(KADLLISTVOLUMES(&lib, &count, &platters), 0);
        ASSERT_EQ(count, 1u);
        seen = platters[0].side[0].sState;
        DosFreeMem(platters);
        if (seen != KADL_SIDE_MOUNTED)
            DosSleep(5);
    }
    EXPECT_EQ(seen, KADL_SIDE_MOUNTED);
    EXPECT_NE(PutOnShelf("PL1", &why), 0); // mounted in the other process
    EXPECT_EQ(WaitChild(ForkChild([] { return KADLDISMOUNTVOLUME(5) == KADL_RC_NO_SUCH_MOUNT ? 0 : 1; })), 0);
    kill(mounter, SIGKILL);
    WaitChild(mounter);
    // The dead mounter's mount is given up: the platter may go.
    EXPECT_EQ(PutOnShelf("PL1", &why), 0) << why;
}

TEST_F(JukeboxState, OlderTextFormIsReadAsItStandsAndConvertedAtItsFirstChange)
{
    MakeTextState();
    const std::string text = ReadHost(StatePath());
    EXPECT_EQ(ListedLibraries(), "LIB1");
    KADL_LIBRARY lib{};
    std::strcpy(lib.szName, "LIB1");
    uint16_t count = 0;
    KADL_PLATTER *platters = nullptr;
    ASSERT_EQ(KADLLISTVOLUMES(&lib, &count, &platters), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(std::string(platters[0].side[1].achLabel), "SIDEB");
    EXPECT_EQ(platters[0].side[1].ulSerial, 2u);
    EXPECT_EQ(platters[0].side[0].sState, KADL_SIDE_IN_SLOT);
    DosFreeMem(platters);
    EXPECT_EQ(ReadHost(StatePath()), text); // reading changed nothing, so wrote nothing

    char drive[KADL_DRIVE_SIZE] = {};
    ASSERT_EQ(KADLMOUNTVOLUME(&lib, "SIDEA", 0, 1, 1, 0, drive, 9), 0);
    EXPECT_STREQ(drive, "J:");
    const std::string converted = ReadHost(StatePath());
    EXPECT_EQ(converted.compare(0, 8, KADL_STATE_MAGIC), 0);
    const std::vector<std::string> lines = Describe();
    EXPECT_TRUE(Has(lines, "library LIB1 4"));
    EXPECT_TRUE(Has(lines, "latency 10"));
    EXPECT_TRUE(Has(lines, "drive J LIB1 PL1 0 0 0 9:" + std::to_string(getpid())));
    EXPECT_EQ(KADLDISMOUNTVOLUME(9), 0);
    const std::string dismounted = ReadHost(StatePath());
    EXPECT_EQ(KADLDISMOUNTVOLUME(9), KADL_RC_NO_SUCH_MOUNT);
    std::string why;
    EXPECT_EQ(SetLatency(10, &why), 0);
    EXPECT_EQ(ReadHost(StatePath()), dismounted); // a change to what it was writes nothing
}

} // namespace
