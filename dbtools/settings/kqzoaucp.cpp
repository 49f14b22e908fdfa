// KQZOAUCP: copies one user's saved client settings for one library server
// to another user: the main record and every record under it.
#include "kqzaucfrec.h"
#include "kqzsettool.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace kqz;
using settool::AdminSession;
using settool::ShowCnfError;

constexpr int kDone = 0;
constexpr int kFailed = -1;
constexpr int kUsage = -2;

class Copier {
public:
    Copier(AdminSession &s, std::string from, std::string to, std::string item)
        : s_(s), from_(std::move(from)), to_(std::move(to)), item_(std::move(item))
    {
    }

    int Run()
    {
        std::vector<uint8_t> main;
        if (const APIRET rc = s_.Read(from_, aucf::kMainRecGroup, item_, aucf::kMainRecLen, &main); rc != NO_ERROR) {
            ShowCnfError(rc, "CnfReadData");
            return End(kFailed);
        }
        const std::optional<aucf::MainRec> m = aucf::DecodeMainRec(main);
        if (!m) {
            ShowCnfError(LM_RC_NO_ELEMENT, "CnfReadData");
            return End(kFailed);
        }
        Write(aucf::kMainRecGroup, item_, main);
        if (!CopyArray(aucf::kClassDataItem, aucf::kClassDataLen, aucf::ClassDataCount) ||
            !CopyArray(aucf::kViewDataItem, aucf::kViewDataLen, aucf::ViewDataCount) || !CopyAttributes())
            return End(kFailed);
        CopyWindowData(aucf::kViewWinDataItem, m->viewWinSize);
        CopyWindowData(aucf::kScanWinDataItem, m->scanWinSize);
        return End(kDone);
    }

private:
    int End(int code)
    {
        if (const APIRET rc = s_.Close(); rc != NO_ERROR)
            ShowCnfError(rc, "CnfLogoff");
        if (code == kDone)
            std::printf("settings: copied from %s to %s\n", from_.c_str(), to_.c_str());
        return code;
    }

    void Write(const std::string &group, const std::string &item, const std::vector<uint8_t> &data)
    {
        if (const APIRET rc = s_.Write(to_, group, item, data); rc != NO_ERROR)
            ShowCnfError(rc, "CnfWriteData");
    }

    static bool Missing(APIRET rc) { return rc == LM_RC_NO_ELEMENT || rc == LM_RC_NO_LIST; }

    // The whole array of an element: nullopt when there is none; false when
    // the first read failed otherwise, which ends the run.
    template <typename Count>
    bool ReadArray(const char *item, size_t entry, Count count, std::optional<std::vector<uint8_t>> *out)
    {
        out->reset();
        std::vector<uint8_t> bytes;
        const APIRET rc = s_.Read(from_, item_, item, entry, &bytes);
        if (Missing(rc))
            return true;
        if (rc != NO_ERROR) {
            ShowCnfError(rc, "CnfReadData");
            return false;
        }
        const std::optional<size_t> n = count(bytes);
        if (!n)
            return true;
        if (*n > 1) {
            if (const APIRET again = s_.Read(from_, item_, item, *n * entry, &bytes); again != NO_ERROR) {
                ShowCnfError(again, "CnfReadData");
                return true;
            }
        }
        *out = std::move(bytes);
        return true;
    }

    template <typename Count>
    bool CopyArray(const char *item, size_t entry, Count count)
    {
        std::optional<std::vector<uint8_t>> bytes;
        if (!ReadArray(item, entry, count, &bytes))
            return false;
        if (bytes)
            Write(item_, item, *bytes);
        return true;
    }

    bool CopyAttributes()
    {
        std::optional<std::vector<uint8_t>> bytes;
        if (!ReadArray(aucf::kAttributeDataItem, aucf::kAttributeDataLen, aucf::AttributeDataCount, &bytes))
            return false;
        if (!bytes)
            return true;
        const auto entries = aucf::DecodeAttributeData(*bytes);
        if (!entries)
            return true;
        std::vector<std::optional<std::vector<uint8_t>>> values;
        for (const aucf::AttributeData &e : *entries) {
            std::vector<uint8_t> v;
            const APIRET rc = s_.Read(from_, item_, aucf::AttributeItemName(e.attrId), e.valueSize, &v);
            if (rc != NO_ERROR)
                ShowCnfError(rc, "CnfReadData");
            values.push_back(rc == NO_ERROR ? std::optional(std::move(v)) : std::nullopt);
        }
        for (size_t i = 0; i < entries->size(); ++i)
            if (values[i])
                Write(item_, aucf::AttributeItemName((*entries)[i].attrId), *values[i]);
        Write(item_, aucf::kAttributeDataItem, *bytes);
        return true;
    }

    void CopyWindowData(const char *item, size_t size)
    {
        if (!size)
            return;
        std::vector<uint8_t> bytes;
        if (const APIRET rc = s_.Read(from_, item_, item, size, &bytes); rc != NO_ERROR) {
            ShowCnfError(rc, "CnfReadData");
            return;
        }
        Write(item_, item, bytes);
    }

    AdminSession &s_;
    std::string from_, to_, item_;
};

int Usage(const char *self)
{
    std::fprintf(stderr, "Usage: %s SourceID DestID LibServer\n\n", self);
    std::fprintf(stderr, "  e.g. %s USER1 USER2 LIBSRVR2\n\n", self);
    return kUsage;
}

int Run(int argc, char **argv)
{
    const char *self = argv[0];
    settool::AdminOptions o;
    int first = 0;
    std::string why;
    if (!settool::ParseOptions(argc, argv, false, &o, &first, &why)) {
        std::fprintf(stderr, "%s: %s\n", self, why.c_str());
        return kFailed;
    }
    if (argc - first != 3)
        return Usage(self);
    const std::string from = argv[first], to = argv[first + 1], server = argv[first + 2];
    const std::string item = settool::SettingsItem(server);
    if (item.empty()) {
        std::fprintf(stderr, "%s: the client keeps no settings for the library server %s.\n", self, server.c_str());
        return settool::kServerNameLong;
    }
    AdminSession s;
    if (!s.LogOn(o, server, self))
        return kFailed;
    char name[9];
    settool::MakeRandomLogonName(name);
    if (const APIRET rc = s.Open(kqz::settool::kConfigServer, name); rc != NO_ERROR) {
        ShowCnfError(rc, "CnfLogon");
        return kFailed;
    }
    return Copier(s, from, to, item).Run();
}

} // namespace

int main(int argc, char **argv)
{
    return Run(argc, argv);
}
