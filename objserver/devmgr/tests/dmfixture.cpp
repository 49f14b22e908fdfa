#include "dmfixture.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

void DevMgrTest::SetUp()
{
    FreshRoot::SetUp();
    ASSERT_EQ(DosCreateQueue(&completion, QUE_FIFO, "\\QUEUES\\DMTESTDMQ"), NO_ERROR);
}

void DevMgrTest::TearDown()
{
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
