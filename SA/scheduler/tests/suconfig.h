/*
 * The scheduler's schedule records as another program of the workstation
 * (another workstation's scheduler) reads and writes them in the
 * configuration server: through a session of its own, logged on to the
 * library for its configuration ticket, the ticket presented.
 */
#ifndef KQZ_SU_CONFIG_H
#define KQZ_SU_CONFIG_H

#include "clientrun.h"
#include "kqzsucore.h"

#include "kqzapi.h"
#include "kqzcnftk.h"
#include "kqzlm.h"

#include <cstdint>
#include <string>

namespace kqz::su::steps {

// A configuration session with the user's ticket presented, or none
// (ok() false): the workstation names the session to the configuration server.
class ConfigSession {
public:
    ConfigSession(const char *library, const std::string &user, const std::string &password, const char *workstation)
    {
        session_ = walk::LogOnSession(library, user, password);
        if (!session_)
            return;
        CNFTICKET ticket{};
        RCSTRUCT rc{};
        rc_ = Qx3GetConfigTicket(session_, &ticket, &rc);
        if (rc_ == 0)
            rc_ = CnfLogon(LM_DEFAULT_SERVER, workstation, 0, &config_);
        if (rc_ == 0)
            rc_ = CnfPresentTicket(config_, &ticket);
    }
    ConfigSession(const ConfigSession &) = delete;
    ConfigSession &operator=(const ConfigSession &) = delete;
    ~ConfigSession()
    {
        if (config_)
            CnfLogoff(config_);
        if (session_)
            walk::LogOffSession(session_);
    }
    // 0 when the session is ready, else what failed (1 without a library session).
    APIRET rc() const { return session_ ? rc_ : 1; }

    // The record stored as its list name in the group (a server's name).
    APIRET Write(const char *group, const UtilSettings &rec) const
    {
        if (rc() != 0)
            return rc();
        const std::string data = EncodeSettings(rec);
        return CnfWriteData(config_, kSettingsList, group, rec.listName.c_str(), data.data(),
                            static_cast<ULONG>(data.size()), 0, nullptr);
    }
    // The record of the item in the group: 0 and *out, 2 when it is no
    // single record of its size, else the server's code.
    APIRET Read(const char *group, const char *item, UtilSettings *out) const
    {
        if (rc() != 0)
            return rc();
        ULONG count = 0;
        void *records = nullptr;
        APIRET r = CnfReadData(config_, kSettingsList, group, item, kSettingsBytes, 0, &count, &records, nullptr);
        if (r == 0 && (count != 1 ||
                       !DecodeSettings(static_cast<const uint8_t *>(records) + sizeof(CNFRECORD), kSettingsBytes, out)))
            r = 2;
        CnfFree(&records);
        return r;
    }

private:
    SIMSESSION *session_ = nullptr;
    LSTSESSION *config_ = nullptr;
    APIRET rc_ = 1;
};

} // namespace kqz::su::steps

#endif
