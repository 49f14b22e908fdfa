// What the benchmarks of storage management share: many volumes defined in
// the kit's object-server database beside its own, the patrons the
// storage-management logons name, and the storage-management server of the
// kit's object server for the length of a run.
#ifndef KQZ_BENCHSMS_H
#define KQZ_BENCHSMS_H

#include "sasmsserver.h"
#include "syskit.h"

#include "kqzlbdb.h"
#include "kqzlbsms.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kqz::bench {

// A storage-management patron: user id and password.
using SmsPatron = kqz::sa::sms::Patron;

// Volumes PREFIX000 ... (as many digits as the count needs, at least three)
// as copies of the kit's volume with bytes of room each, and the patrons, in
// the object server's database. Empty, or what failed.
inline std::string DefineSmsVolumes(int count, const std::string &prefix, double bytes,
                                    const std::vector<SmsPatron> &patrons)
{
    std::string failed;
    std::thread([&] {
        if (LbsStartUsingDB(syskit::kObjServer, "NULL", "NULL") != 0) {
            failed = "the object database cannot be used";
            return;
        }
        uint16_t found = 1;
        SMS_VOLUME *kit = nullptr;
        const int digits = std::max<int>(3, static_cast<int>(std::to_string(std::max(count - 1, 0)).size()));
        if (LbsQuerySMSVolume("", &found, &kit) != 0 || found != 1) {
            failed = "the kit's volume is not there";
        } else {
            for (int i = 0; i < count && failed.empty(); ++i) {
                SMS_VOLUME v = *kit;
                std::string number = std::to_string(i);
                number.insert(0, static_cast<size_t>(std::max<int>(0, digits - static_cast<int>(number.size()))), '0');
                std::snprintf(v.szLabel, sizeof v.szLabel, "%s", (prefix + number).c_str());
                v.lSerial = i + 1;
                v.dSize = v.dFreeSpace = bytes;
                if (const int16_t rc = LbsInsertSMSVolume(&v); rc != 0)
                    failed = "LbsInsertSMSVolume " + std::to_string(rc);
            }
        }
        void *p = kit;
        (void)LbsDeallocate(&p);
        if (failed.empty() && LbsCommitUnitOfWork() != 0)
            failed = "the definitions were not committed";
        (void)LbsStopUsingDB();
    }).join();
    return failed.empty() ? kqz::sa::sms::AddPatrons(syskit::kObjServer, patrons) : failed;
}

// The storage-management server of the kit's object server, until the run
// ends; its message boxes answered unattended.
class SmsServer {
public:
    explicit SmsServer(const char *program) : program_(program) {}
    SmsServer(const SmsServer &) = delete;
    SmsServer &operator=(const SmsServer &) = delete;
    ~SmsServer() { kqz::sa::sms::StopServer(&pid_); }
    bool Start()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pid_ = kqz::sa::sms::StartServer(program_, syskit::kObjServer, syskit::kObjConfig);
        return pid_ > 0;
    }

private:
    std::string program_;
    pid_t pid_ = -1;
};

} // namespace kqz::bench

#endif
