#include "dmfixture.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include "kqz/dos_optical.h"
#include "kqz/media.h"
#include <fstream>
#include <mutex>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

enum class StatfsMode { Normal, Fail, Block };
std::mutex gStatfsLock;
std::condition_variable gStatfsCv;
StatfsMode gStatfsMode = StatfsMode::Normal;
std::string gStatfsPart;
std::atomic<int> gStatfsWaiting{0};

void SetStatfs(StatfsMode mode, const char *part)
{
    {
        std::lock_guard lk(gStatfsLock);
        gStatfsMode = mode;
        gStatfsPart = part ? part : "";
    }
    gStatfsCv.notify_all();
}

} // namespace

extern "C" int statfs(const char *path, struct statfs *buf)
{
    {
        std::unique_lock lk(gStatfsLock);
        if (gStatfsMode != StatfsMode::Normal && std::string(path).find(gStatfsPart) != std::string::npos) {
            if (gStatfsMode == StatfsMode::Fail) {
                errno = EIO;
                return -1;
            }
            ++gStatfsWaiting;
            gStatfsCv.wait(lk, [] { return gStatfsMode != StatfsMode::Block; });
            --gStatfsWaiting;
        }
    }
    return static_cast<int>(::syscall(SYS_statfs, path, buf));
}

void StatfsFails(const char *pathPart)
{
    SetStatfs(StatfsMode::Fail, pathPart);
}

void StatfsBlocks(const char *pathPart)
{
    SetStatfs(StatfsMode::Block, pathPart);
}

void StatfsNormal()
{
    SetStatfs(StatfsMode::Normal, nullptr);
}

bool StatfsWaiting()
{
    return gStatfsWaiting.load() > 0;
}

void DevMgrTest::SetUp()
{
    FreshRoot::SetUp();
    ASSERT_EQ(DosCreateQueue(&completion, QUE_FIFO, "\\QUEUES\\DMTESTDMQ"), NO_ERROR);
}

void DevMgrTest::TearDown()
{
    StatfsNormal();
    if (inService && dm.free)
        dm.free();
    if (module)
        DosFreeModule(module);
    if (completion)
        DosCloseQueue(completion);
    FreshRoot::TearDown();
}

void DevMgrTest::Load(const char *modulePath, const char *moduleName)
{
    fs::copy_file(modulePath, root + "/DLL/" + moduleName + ".so", fs::copy_options::overwrite_existing);
    char failed[256];
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, moduleName, &module), NO_ERROR) << failed;
    auto resolve = [&](const char *name, auto &slot) {
        PFN fn = nullptr;
        if (DosQueryProcAddr(module, 0, name, &fn) == NO_ERROR)
            slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(reinterpret_cast<void *>(fn));
    };
    resolve(DEVMGR_ENTRY_INIT, dm.init);
    resolve(DEVMGR_ENTRY_MOUNTVOLUME, dm.mount);
    resolve(DEVMGR_ENTRY_DISMOUNTVOLUME, dm.dismount);
    resolve(DEVMGR_ENTRY_QUERYVOLUME, dm.query);
    resolve(DEVMGR_ENTRY_FASTQUERYVOLUME, dm.fastQuery);
    resolve(DEVMGR_ENTRY_QUERYONLINEVOLUMES, dm.online);
    resolve(DEVMGR_ENTRY_FREE, dm.free);
    ASSERT_TRUE(dm.init && dm.mount && dm.dismount && dm.free);
}

uint16_t DevMgrTest::Init(uint32_t drives, const std::string &parameters, const std::string &text)
{
    DEVMGR_INIT block;
    kqz::devmgr::EncodeInit({drives, text, parameters, completion, 0}, &block);
    result = {DEVMGR_INIT_RESULT_SIZE, 0};
    uint16_t rc = dm.init(&block, &result);
    inService = rc < DEVMGR_ERROR_FIRST;
    return rc;
}

uint16_t DevMgrTest::Free()
{
    inService = false;
    return dm.free();
}

std::optional<kqz::devmgr::Completion> DevMgrTest::NextCompletion(ULONG ms)
{
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *data = nullptr;
    if (DosReadQueueTimed(completion, &rq, &cb, &data, ms, nullptr) != NO_ERROR)
        return std::nullopt;
    kqz::devmgr::Completion c;
    bool ok = kqz::devmgr::DecodeCompletion(rq.ulData, cb, data, &c);
    if (data)
        DosFreeMem(data);
    if (!ok)
        return std::nullopt;
    return c;
}

bool DevMgrTest::NoCompletion(ULONG ms)
{
    return !NextCompletion(ms).has_value();
}

MNT_VOLKEY DevMgrTest::Key(const std::string &label, uint32_t serial)
{
    MNT_VOLKEY key{};
    kqz::devmgr::EncodeVolKey({label, serial, 7}, &key);
    return key;
}

MNT_VOLINFO DevMgrTest::Info()
{
    MNT_VOLINFO info{};
    info.usSize = MNT_VOLINFO_SIZE;
    return info;
}

std::string DevMgrTest::DriveDir(char letter) const
{
    return root + "/DRIVES/" + letter;
}

void DevMgrTest::WriteLabel(const std::string &dir, const std::string &label, uint32_t serial,
                            std::optional<uint64_t> capacity)
{
    fs::create_directories(dir);
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", serial);
    std::string record = "label=" + label + "\nserial=" + hex + "\n";
    if (capacity)
        record += "capacity=" + std::to_string(*capacity) + "\n";
    WriteHost(dir + "/" + DRIVE_LABEL_FILE, record);
}

void DevMgrTest::PrepareFixed(char letter, const std::string &label, uint32_t serial, std::optional<uint64_t> capacity)
{
    WriteLabel(DriveDir(letter), label, serial, capacity);
}

void DevMgrTest::AddDriveLine(char letter, const std::string &kind, const std::string &dir)
{
    std::ofstream(root + "/" + DRIVE_TABLE, std::ios::app) << letter << ' ' << kind << ' ' << dir << '\n';
}

void DevMgrTest::MakeDiskette(const std::string &name, const std::string &label, uint32_t serial)
{
    std::string why;
    ASSERT_EQ(kqz::media::MakeDiskette(name, label, serial, &why), 0) << why;
}

void DevMgrTest::MakeRemovableDrive(char letter)
{
    AddDriveLine(letter, "REMOVABLE", std::string("DRIVES/") + letter);
    fs::create_directories(root + "/DRIVES");
}

void DevMgrTest::Insert(char letter, const std::string &diskette)
{
    std::string why;
    ASSERT_EQ(kqz::media::Insert(letter, diskette, &why), 0) << why;
}

void DevMgrTest::Eject(char letter)
{
    std::string why;
    ASSERT_EQ(kqz::media::Eject(letter, &why), 0) << why;
}

void DevMgrTest::MakeOpticalLibrary(char letter, ULONG drives, ULONG latency)
{
    AddDriveLine(letter, "OPTICAL", std::string("DRIVES/") + letter);
    fs::create_directories(DriveDir(letter));
    ASSERT_EQ(KqzOpticalSetLibrary(static_cast<ULONG>(letter - 'A' + 1), drives, latency, OPTICAL_MODE_NORMAL),
              NO_ERROR);
}

void DevMgrTest::AddPlatter(char letter, const std::string &label, uint32_t serial, uint64_t capacity, uint64_t free,
                            const std::string &name)
{
    ASSERT_EQ(KqzOpticalAddPlatter(static_cast<ULONG>(letter - 'A' + 1), label.c_str(), serial, capacity, free,
                                   name.c_str(), 0x5150),
              NO_ERROR);
}
