/*
 * Test fixture of the device managers: a fresh root whose DLL folder holds
 * the device manager under test, loaded by name through the kernel's module
 * calls as the mount manager loads it; a completion queue of the test's own;
 * and helpers that prepare drives and media in the root.
 */
#ifndef KQZ_DMFIXTURE_H
#define KQZ_DMFIXTURE_H

#include "fixture.h"
#include "kqzdevmgr.h"

#include <optional>
#include <string>

// The entries of one loaded device manager (null where it has none).
struct DevMgrEntries {
    PFN_DEVMGRINIT init = nullptr;
    PFN_DEVMGRMOUNTVOLUME mount = nullptr;
    PFN_DEVMGRDISMOUNTVOLUME dismount = nullptr;
    PFN_DEVMGRQUERYVOLUME query = nullptr;
    PFN_DEVMGRFASTQUERYVOLUME fastQuery = nullptr;
    PFN_DEVMGRQUERYONLINEVOLUMES online = nullptr;
    PFN_DEVMGRFREE free = nullptr;
};

class DevMgrTest : public FreshRoot {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the module into the root's DLL folder and loads it by name.
    void Load(const char *modulePath, const char *moduleName);
    // DevMgrInit with the bitmap and parameter text; the result record in result.
    uint16_t Init(uint32_t drives, const std::string &parameters = {}, const std::string &text = {});
    // DevMgrFree, once, when Init kept the device manager in service.
    uint16_t Free();

    // The next completion element, waiting at most ms; none when nothing came.
    std::optional<kqz::devmgr::Completion> NextCompletion(ULONG ms = 5000);
    // Whether the completion queue is empty after waiting ms.
    bool NoCompletion(ULONG ms = 200);

    // A key and a cleared information block.
    static MNT_VOLKEY Key(const std::string &label, uint32_t serial = 0);
    static MNT_VOLINFO Info();
    static kqz::devmgr::VolInfo Decode(const MNT_VOLINFO &info) { return kqz::devmgr::DecodeVolInfo(info); }

    // The host directory of a drive letter (DRIVES/<letter> under the root).
    std::string DriveDir(char letter) const;
    // Writes a label record into a host directory (created when missing).
    static void WriteLabel(const std::string &dir, const std::string &label, uint32_t serial,
                           std::optional<uint64_t> capacity = std::nullopt);
    // A fixed drive with a volume on it.
    void PrepareFixed(char letter, const std::string &label, uint32_t serial,
                      std::optional<uint64_t> capacity = std::nullopt);
    // Adds a line to the root's drive table.
    void AddDriveLine(char letter, const std::string &kind, const std::string &dir);

    // A diskette: a directory of the root's media with its label record.
    void MakeDiskette(const std::string &name, const std::string &label, uint32_t serial);
    // A removable drive (in the drive table) and what is in it.
    void MakeRemovableDrive(char letter);
    void Insert(char letter, const std::string &diskette);
    void Eject(char letter);

    // An optical library under a drive letter, and a platter in it.
    void MakeOpticalLibrary(char letter, ULONG drives = 1, ULONG latency = 0);
    void AddPlatter(char letter, const std::string &label, uint32_t serial, uint64_t capacity, uint64_t free,
                    const std::string &name = "PLATTER");

    static uint32_t Bit(char letter) { return 1u << (letter - 'A'); }

    DevMgrEntries dm;
    DEVMGR_INIT_RESULT result{};
    HQUEUE completion = 0;
    HMODULE module = 0;
    bool inService = false;
};

// statfs of a path that holds the text fails (as a file system that cannot
// give its allocation), or waits until StatfsNormal; the test program's own
// statfs stands in for the system's.
void StatfsFails(const char *pathPart);
void StatfsBlocks(const char *pathPart);
void StatfsNormal();
// Whether a statfs waits in StatfsBlocks now.
bool StatfsWaiting();

#endif
