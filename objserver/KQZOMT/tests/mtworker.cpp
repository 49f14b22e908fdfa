// A worker process of the mount manager's tests: MTWORKER SERVER OUT COMMAND ...
// It attaches, runs one command and writes what came of it to OUT:
//   mount LABEL CLASS TIMEOUT   LbsMountVolume, then LbsDismountVolume:
//                               "mount RC STATE LOCATION" and "dismount RC"
//   enter LABEL CLASS           MntMountVolume only, then waits to be killed:
//                               "entered ID"
//   cancel LABEL CLASS          MntMountVolume: "entered ID HEV"; once the file
//                               OUT.go exists "dismounting" and MntDismountVolume
//                               of it: "dismount RC", then "woken RC" (the mount's)
//   loop N SEED LABEL:CLASS...  N rounds of mount, query and dismount of a
//                               randomly chosen volume: "loop ROUNDS FAILURES"
#include "kqzomt.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string g_out;

void Out(const std::string &line)
{
    std::ofstream out(g_out, std::ios::app);
    out << line << std::endl;
}

struct Volume {
    std::string label;
    uint16_t cls;
};

Volume Parse(const std::string &text)
{
    size_t colon = text.find(':');
    return {text.substr(0, colon), static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1))};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    g_out = argv[2];
    std::string cmd = argv[3];
    MNT_CLIENTAREA *area = nullptr;
    MNT_RESULT r{};
    uint16_t rc = MntSetServerName(argv[1]);
    if (rc == 0)
        rc = static_cast<uint16_t>(LbsAllocateMounterSharedMem(&area));
    if (rc == 0)
        rc = MntInitSecondary(area, &r);
    if (rc != 0) {
        Out("attach " + std::to_string(rc));
        return 3;
    }
    if (cmd == "mount" && argc >= 7) {
        MNT_VOLINFO info{};
        uint16_t id = 0;
        rc = LbsMountVolume(area, argv[4], 0, static_cast<uint16_t>(std::atoi(argv[5])),
                            static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)), nullptr, &info, &id);
        Out("mount " + std::to_string(rc) + " " + std::to_string(info.usState) + " " + info.szLocation);
        if (rc == 0)
            Out("dismount " + std::to_string(LbsDismountVolume(id)));
    } else if (cmd == "enter" && argc >= 6) {
        kqz::devmgr::EncodeVolKey({argv[4], 0, static_cast<uint16_t>(std::atoi(argv[5]))}, &area->key);
        uint16_t id = 0;
        rc = MntMountVolume(&area->key, 2, 1, area->hev, &area->info, &id, &area->result);
        Out("entered " + std::to_string(rc == 0 ? id : 0));
        for (;;)
            DosSleep(1000);
    } else if (cmd == "cancel" && argc >= 6) {
        kqz::devmgr::EncodeVolKey({argv[4], 0, static_cast<uint16_t>(std::atoi(argv[5]))}, &area->key);
        uint16_t id = 0;
        rc = MntMountVolume(&area->key, 2, 1, area->hev, &area->info, &id, &area->result);
        Out("entered " + std::to_string(rc == 0 ? id : 0) + " " + std::to_string(area->hev));
        while (!std::filesystem::exists(g_out + ".go"))
            DosSleep(10);
        Out("dismounting");
        MNT_RESULT d{};
        Out("dismount " + std::to_string(MntDismountVolume(id, &d)));
        DosWaitEventSem(area->hev, SEM_INDEFINITE_WAIT);
        Out("woken " + std::to_string(area->result.ulRC));
    } else if (cmd == "loop" && argc >= 7) {
        int rounds = std::atoi(argv[4]);
        std::mt19937 random(static_cast<unsigned>(std::atoi(argv[5])));
        std::vector<Volume> volumes;
        for (int i = 6; i < argc; ++i)
            volumes.push_back(Parse(argv[i]));
        int failures = 0;
        for (int i = 0; i < rounds; ++i) {
            const Volume &v = volumes[random() % volumes.size()];
            MNT_VOLINFO info{};
            uint16_t id = 0;
            if (LbsMountVolume(area, v.label.c_str(), 0, v.cls, 30000, nullptr, &info, &id) != 0) {
                ++failures;
                continue;
            }
            MNT_VOLKEY key{};
            kqz::devmgr::EncodeVolKey({v.label, 0, v.cls}, &key);
            MNT_VOLINFO qinfo{};
            qinfo.usSize = MNT_VOLINFO_SIZE;
            MNT_RESULT qr{};
            if (MntQueryVolume(1, &key, &qinfo, random() % 2, &qr) != 0 || qinfo.usState == 0)
                ++failures;
            if (LbsDismountVolume(id) != 0)
                ++failures;
        }
        Out("loop " + std::to_string(rounds) + " " + std::to_string(failures));
    } else {
        Out("usage");
    }
    MntFreeMounter(&r);
    LbsFreeMounterSharedMem(area);
    return 0;
}
