/*
 * A storage-management server of the foreign platform, played by the test:
 * it serves "<server>ADMIN" on the test kit's isolator and answers the
 * storage-management orders as an object server of the maker's Unix does,
 * with its numbers in the other byte order and its volumes named by paths
 * (file systems of its machine, or volumes of the storage manager behind
 * "Holdrim: "). What it holds is what the test gives it and what the windows
 * write; every record is read and written through the order's one field table.
 */
#ifndef KQZ_SA_SMS_DOUBLE_H
#define KQZ_SA_SMS_DOUBLE_H

#include "kqzli.h"
#include "kqzsms.h"
#include "kqzsmswire.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kqz::syskit {

class SwappedStorageServer {
public:
    // A file system of the server's machine, as its drive query lists it.
    struct FileSystem {
        std::string path, description;
    };
    // What the server holds; the test fills it before the windows ask.
    struct Holdings {
        std::vector<SMSVOLUME> volumes;
        std::vector<SMSSTGCLASS> classes;
        std::vector<SMSSTGGROUP> groups;
        std::vector<SMSDEVMGR> devMgrs;
        std::vector<FileSystem> fileSystems;
        SMSSTAGER stager{};
        // Associations: (owner, member) by the owner's and the member's types.
        std::vector<std::pair<std::string, std::string>> classDevMgrs, groupClasses, groupVolumes;
    };
    // The orders the server was sent, by operation and entity.
    struct Seen {
        uint32_t op, entity;
        std::string name;
    };

    SwappedStorageServer() = default;
    SwappedStorageServer(const SwappedStorageServer &) = delete;
    SwappedStorageServer &operator=(const SwappedStorageServer &) = delete;
    ~SwappedStorageServer() { Stop(); }

    // Serves the endpoint of server: false when the isolator refused it.
    bool Start(const std::string &server)
    {
        if (IsoConnect("SMSDOUBL", &conn_) != NO_ERROR)
            return false;
        const std::string endpoint = server + "ADMIN";
        if (IsoInitServer(conn_, endpoint.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &server_) != NO_ERROR) {
            IsoDisconnect(conn_);
            conn_ = nullptr;
            return false;
        }
        thread_ = std::thread([this] { Serve(); });
        return true;
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (server_)
            IsoEndServer(conn_, server_);
        if (conn_)
            IsoDisconnect(conn_);
        server_ = nullptr;
        conn_ = nullptr;
    }

    // What it holds, read or changed under its lock.
    template <class F>
    auto With(F &&f)
    {
        std::lock_guard<std::mutex> hold(mu_);
        return f(held_);
    }
    std::vector<Seen> Orders()
    {
        std::lock_guard<std::mutex> hold(mu_);
        return seen_;
    }

    static constexpr uint32_t kOpUpdate = 1, kOpDelete = 2, kOpCreate = 3, kOpAssociate = 4, kOpDisassociate = 5,
                              kOpQuery = 6, kOpQueryAssociated = 7, kOpLogon = 8, kOpQueryDrives = 10;

private:
    using Field = smswire::Field;
    static constexpr std::size_t kRec = smswire::kRecordSize;
    // The server's answers: none found, a name in use, an association already
    // there or not there, and what this server does not keep.
    static constexpr uint16_t kRcNone = SMSA_RC_NO_NAME, kRcNameInUse = 9983, kRcAlreadyAssociated = 9958,
                              kRcNotAssociated = 9954, kRcNotHeld = SMSA_RC_TYPE;
    static constexpr uint32_t kAuthorityChange = 1;

    // One record of an order or a reply, in the other byte order.
    struct Seg {
        unsigned char *p;
        smswire::Form form;
        uint32_t U(const Field &f) const
        {
            uint32_t v = 0;
            smswire::Get(p, kRec, f, form, v);
            return v;
        }
        double D(const Field &f) const
        {
            double v = 0;
            smswire::GetF64(p, kRec, f, form, v);
            return v;
        }
        std::string T(const Field &f) const
        {
            const char *t = smswire::TextAt(p, kRec, f);
            return t ? std::string(t, strnlen(t, f.width)) : std::string();
        }
        void Put(const Field &f, uint32_t v) { smswire::Put(p, kRec, f, v, form); }
        void PutD(const Field &f, double v) { smswire::PutF64(p, kRec, f, v, form); }
        void PutT(const Field &f, const std::string &s)
        {
            if (char *t = smswire::TextAt(p, kRec, f)) {
                std::memset(t, 0, f.width + 1);
                std::memcpy(t, s.data(), std::min<std::size_t>(s.size(), f.width));
            }
        }
    };
    template <std::size_t N>
    static void Copy(char (&out)[N], const std::string &s)
    {
        std::memset(out, 0, N);
        std::memcpy(out, s.data(), std::min(s.size(), N - 1));
    }
    template <std::size_t N>
    static std::string Of(const char (&in)[N])
    {
        return std::string(in, strnlen(in, N));
    }

    void Serve()
    {
        while (!stop_) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (IsoReceive(server_, 200, &msg, &cb, &from) != NO_ERROR || !msg)
                continue;
            if (IsoIsNotice(msg)) {
                ISOMSGHDR head{};
                std::memcpy(&head, msg, sizeof head);
                if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT)
                    IsoDefEndClientProc(server_, msg);
                else
                    IsoFreeMsg(server_, msg);
                continue;
            }
            std::vector<unsigned char> order(static_cast<unsigned char *>(msg), static_cast<unsigned char *>(msg) + cb);
            IsoFreeMsg(server_, msg);
            if (order.size() < kRec)
                continue;
            std::vector<unsigned char> reply = Answer(order, from);
            auto *out = static_cast<unsigned char *>(IsoAllocMsg(from, smswire::kMsgCode, reply.size()));
            if (!out)
                continue;
            std::memcpy(out + sizeof(ISOMSGHDR), reply.data() + sizeof(ISOMSGHDR), reply.size() - sizeof(ISOMSGHDR));
            if (IsoSend(from, 0, reply.size(), out, ISO_SEND_WHOLE) != NO_ERROR)
                IsoFreeMsg(from, out);
        }
    }

    // The reply's records: its head in the first, then one per entity.
    struct Reply {
        std::vector<unsigned char> bytes;
        smswire::Form form;
        uint32_t entity;
        Seg At(std::size_t k)
        {
            if (bytes.size() < (k + 1) * kRec)
                bytes.resize((k + 1) * kRec, 0);
            Seg s{bytes.data() + k * kRec, form};
            s.Put(smswire::field::kCode, smswire::kOrderCode);
            s.Put(smswire::field::kEntity, entity);
            return s;
        }
        std::vector<unsigned char> Done(uint16_t rc, std::size_t count)
        {
            Seg s = At(0);
            s.Put(smswire::field::kResult, rc);
            s.Put(smswire::field::kCount, static_cast<uint32_t>(count));
            return std::move(bytes);
        }
    };

    std::vector<unsigned char> Answer(std::vector<unsigned char> &order, HISO from)
    {
        namespace f = smswire::field;
        const smswire::Form form = smswire::Form::Flag(true, from);
        Seg o{order.data(), form};
        const uint32_t op = o.U(f::kOperation), entity = o.U(f::kEntity);
        Reply r{{}, form, entity};
        std::lock_guard<std::mutex> hold(mu_);
        seen_.push_back({op, entity, Key(o, op, entity)});
        switch (op) {
        case kOpLogon: {
            r.At(0).Put(f::kLogonResult, kAuthorityChange);
            return r.Done(0, 0);
        }
        case kOpQueryDrives: {
            const auto &fs = held_.fileSystems;
            for (std::size_t k = 0; k < fs.size(); ++k) {
                Seg s = r.At(k);
                s.PutT(f::kDriveText, fs[k].description);
                s.PutT(f::kDriveName, fs[k].path);
            }
            return r.Done(fs.empty() ? kRcNone : 0, fs.size());
        }
        case kOpQuery: return Query(r, entity, Key(o, op, entity));
        case kOpQueryAssociated: return Associated(r, o, entity);
        case kOpCreate:
        case kOpUpdate: return Write(r, o, entity, op == kOpCreate ? std::string() : o.T(f::kKey));
        case kOpAssociate:
        case kOpDisassociate: return Associate(r, o, entity, op == kOpAssociate);
        case kOpDelete: return Delete(r, entity, o.T(f::kKey));
        default: return r.Done(kRcNotHeld, 0);
        }
    }

    // The name an order names its entity by.
    static std::string Key(const Seg &o, uint32_t op, uint32_t entity)
    {
        namespace f = smswire::field;
        if (op == kOpUpdate || op == kOpDelete)
            return o.T(f::kKey);
        switch (entity) {
        case SMS_ENTITY_VOLUME: return o.T(f::kVolName);
        case SMS_ENTITY_STGCLASS: return o.T(f::kClassName);
        case SMS_ENTITY_STGGROUP: return o.T(f::kGroupName);
        case SMS_ENTITY_DEVMGR: return o.T(f::kDevModule);
        default: return {};
        }
    }

    static void PutVolume(Seg s, const SMSVOLUME &v)
    {
        namespace f = smswire::field;
        s.PutT(f::kVolText, Of(v.szText));
        s.PutT(f::kVolName, Of(v.szVolumeName));
        s.PutT(f::kVolBase, Of(v.szVolumeBase));
        s.Put(f::kVolValue, v.usValue);
        s.PutT(f::kVolText8, Of(v.szText8));
        s.PutT(f::kVolStgClass, Of(v.szStgClassName));
        s.PutD(f::kVolSize, v.dSize);
        s.PutD(f::kVolFree, v.dFreeSpace);
        s.Put(f::kVolAttributes, v.ulAttributes);
        s.Put(f::kVolMediaType, v.usMediaType);
        s.Put(f::kVolBuckets, v.usBuckets);
        s.Put(f::kVolStatus, static_cast<unsigned char>(v.chStatus));
        s.PutT(f::kVolOffline, Of(v.szOfflineLoc));
    }
    static SMSVOLUME VolumeOf(const Seg &s)
    {
        namespace f = smswire::field;
        SMSVOLUME v{};
        v.ulEntityType = SMS_ENTITY_VOLUME;
        v.usRecLength = SMS_RECLEN_VOLUME;
        Copy(v.szText, s.T(f::kVolText));
        Copy(v.szVolumeName, s.T(f::kVolName));
        Copy(v.szVolumeBase, s.T(f::kVolBase));
        Copy(v.szText8, s.T(f::kVolText8));
        Copy(v.szStgClassName, s.T(f::kVolStgClass));
        v.dSize = s.D(f::kVolSize);
        v.dFreeSpace = s.D(f::kVolFree);
        v.ulAttributes = s.U(f::kVolAttributes);
        v.usMediaType = static_cast<USHORT>(s.U(f::kVolMediaType));
        v.usBuckets = static_cast<USHORT>(s.U(f::kVolBuckets));
        v.chStatus = static_cast<char>(s.U(f::kVolStatus));
        Copy(v.szOfflineLoc, s.T(f::kVolOffline));
        return v;
    }
    static void PutClass(Seg s, const SMSSTGCLASS &c)
    {
        namespace f = smswire::field;
        s.Put(f::kClassAttributes, c.ulAttributes);
        s.Put(f::kClassValue, c.ulValue);
        s.PutT(f::kClassName, Of(c.szStgClassName));
    }
    static void PutDevMgr(Seg s, const SMSDEVMGR &d)
    {
        namespace f = smswire::field;
        s.PutT(f::kDevModule, Of(d.szDevMgrName));
        s.PutT(f::kDevText8, Of(d.szText8));
        // The kind is the text's eighth character, a digit.
        s.Put(f::kDevDigit, static_cast<unsigned char>('0' + d.usDigit % 10));
        s.Put(f::kDevFlag, d.ulUseDrives);
        s.PutT(f::kDevText, Of(d.szText));
    }

    std::vector<unsigned char> Query(Reply &r, uint32_t entity, const std::string &name)
    {
        namespace f = smswire::field;
        std::size_t n = 0;
        auto named = [&](const std::string &have) { return name.empty() || have == name; };
        switch (entity) {
        case SMS_ENTITY_VOLUME:
            for (const SMSVOLUME &v : held_.volumes)
                if (named(Of(v.szVolumeName)))
                    PutVolume(r.At(n++), v);
            break;
        case SMS_ENTITY_STGCLASS:
            for (const SMSSTGCLASS &c : held_.classes)
                if (named(Of(c.szStgClassName)))
                    PutClass(r.At(n++), c);
            break;
        case SMS_ENTITY_STGGROUP:
            for (const SMSSTGGROUP &g : held_.groups)
                if (named(Of(g.szStgGroupName)))
                    r.At(n++).PutT(f::kGroupName, Of(g.szStgGroupName));
            break;
        case SMS_ENTITY_DEVMGR:
            for (const SMSDEVMGR &d : held_.devMgrs)
                if (named(Of(d.szDevMgrName)))
                    PutDevMgr(r.At(n++), d);
            break;
        case SMS_ENTITY_STAGER: {
            // The staging area is one record; its id travels in the server's own order.
            const SMSSTAGER &st = held_.stager;
            Seg s = r.At(n++);
            std::memcpy(s.p + f::kStaId.offset, &st.usStagingId, sizeof st.usStagingId);
            s.PutD(f::kStaSizeMb, st.dSize);
            s.PutD(f::kStaUsed, st.dSpaceUsed);
            s.Put(f::kStaStart, st.usStartPct);
            s.Put(f::kStaStop, st.usStopPct);
            s.PutT(f::kStaPath, Of(st.szPath));
            break;
        }
        default: break;
        }
        return r.Done(n ? 0 : kRcNone, n);
    }

    // The names associated with the given one, each in the field of the wanted type.
    std::vector<unsigned char> Associated(Reply &r, const Seg &o, uint32_t wanted)
    {
        namespace f = smswire::field;
        std::vector<std::string> names;
        auto owners = [&](const std::vector<std::pair<std::string, std::string>> &pairs, const std::string &member) {
            for (const auto &[owner, m] : pairs)
                if (m == member)
                    names.push_back(owner);
        };
        auto members = [&](const std::vector<std::pair<std::string, std::string>> &pairs, const std::string &owner) {
            for (const auto &[o2, member] : pairs)
                if (o2 == owner)
                    names.push_back(member);
        };
        const uint32_t given = o.U(f::kAssocKind);
        if (wanted == SMS_ENTITY_DEVMGR)
            members(held_.classDevMgrs, o.T(f::kClassName));
        else if (wanted == SMS_ENTITY_STGGROUP && given == SMS_ENTITY_VOLUME)
            owners(held_.groupVolumes, o.T(f::kVolName));
        else if (wanted == SMS_ENTITY_STGGROUP && given == SMS_ENTITY_STGCLASS)
            owners(held_.groupClasses, o.T(f::kClassName));
        else if (wanted == SMS_ENTITY_VOLUME)
            members(held_.groupVolumes, o.T(f::kGroupName));
        else if (wanted == SMS_ENTITY_STGCLASS)
            members(held_.groupClasses, o.T(f::kGroupName));
        for (std::size_t k = 0; k < names.size(); ++k) {
            Seg s = r.At(k);
            switch (wanted) {
            case SMS_ENTITY_DEVMGR: s.PutT(f::kDevModule, names[k]); break;
            case SMS_ENTITY_STGGROUP: s.PutT(f::kGroupName, names[k]); break;
            case SMS_ENTITY_STGCLASS: s.PutT(f::kClassName, names[k]); break;
            default: s.PutT(f::kVolName, names[k]); break;
            }
        }
        return r.Done(names.empty() ? static_cast<uint16_t>(SMSA_RC_NONE_ASSOCIATED) : 0, names.size());
    }

    // A device manager's update: its texts and flag, and the drive field as it came.
    std::vector<unsigned char> WriteDevMgr(Reply &r, const Seg &o, const std::string &old)
    {
        namespace f = smswire::field;
        auto &mgrs = held_.devMgrs;
        const auto it =
            std::find_if(mgrs.begin(), mgrs.end(), [&](const SMSDEVMGR &d) { return Of(d.szDevMgrName) == old; });
        if (old.empty() || it == mgrs.end())
            return r.Done(old.empty() ? kRcNotHeld : kRcNone, 0);
        Copy(it->szDevMgrName, o.T(f::kDevModule));
        Copy(it->szText, o.T(f::kDevText));
        Copy(it->szParameters, o.T(f::kDevParameters));
        it->ulUseDrives = o.U(f::kDevFlag);
        it->ulDrives = o.U(f::kDevDrives);
        return r.Done(0, 0);
    }

    // A group's update: its name, in its associations too.
    std::vector<unsigned char> WriteGroup(Reply &r, const Seg &o, const std::string &old)
    {
        auto &groups = held_.groups;
        const auto it = std::find_if(groups.begin(), groups.end(),
                                     [&](const SMSSTGGROUP &g) { return Of(g.szStgGroupName) == old; });
        if (old.empty() || it == groups.end())
            return r.Done(old.empty() ? kRcNotHeld : kRcNone, 0);
        const std::string name = o.T(smswire::field::kGroupName);
        Copy(it->szStgGroupName, name);
        for (auto *pairs : {&held_.groupClasses, &held_.groupVolumes})
            for (auto &[owner, member] : *pairs)
                if (owner == old)
                    owner = name;
        return r.Done(0, 0);
    }

    // A volume created, or written over the one of the old name.
    std::vector<unsigned char> Write(Reply &r, const Seg &o, uint32_t entity, const std::string &old)
    {
        if (entity == SMS_ENTITY_DEVMGR)
            return WriteDevMgr(r, o, old);
        if (entity == SMS_ENTITY_STGGROUP)
            return WriteGroup(r, o, old);
        if (entity != SMS_ENTITY_VOLUME)
            return r.Done(kRcNotHeld, 0);
        const SMSVOLUME v = VolumeOf(o);
        auto &vols = held_.volumes;
        auto at = [&](const std::string &name) {
            return std::find_if(vols.begin(), vols.end(),
                                [&](const SMSVOLUME &h) { return Of(h.szVolumeName) == name; });
        };
        if (old.empty()) {
            if (at(Of(v.szVolumeName)) != vols.end())
                return r.Done(kRcNameInUse, 0);
            vols.push_back(v);
            return r.Done(0, 0);
        }
        const auto it = at(old);
        if (it == vols.end())
            return r.Done(kRcNone, 0);
        *it = v;
        return r.Done(0, 0);
    }

    std::vector<unsigned char> Associate(Reply &r, const Seg &o, uint32_t member, bool add)
    {
        namespace f = smswire::field;
        const std::string owner = o.T(f::kKey);
        std::vector<std::pair<std::string, std::string>> *pairs = nullptr;
        std::string name;
        switch (member) {
        case SMS_ENTITY_DEVMGR:
            pairs = &held_.classDevMgrs;
            name = o.T(f::kDevModule);
            break;
        case SMS_ENTITY_STGCLASS:
            pairs = &held_.groupClasses;
            name = o.T(f::kClassName);
            break;
        case SMS_ENTITY_VOLUME:
            pairs = &held_.groupVolumes;
            name = o.T(f::kVolName);
            break;
        default: return r.Done(kRcNotHeld, 0);
        }
        const std::pair<std::string, std::string> pair{owner, name};
        const auto it = std::find(pairs->begin(), pairs->end(), pair);
        if (add) {
            if (it != pairs->end())
                return r.Done(kRcAlreadyAssociated, 0);
            pairs->push_back(pair);
        } else {
            if (it == pairs->end())
                return r.Done(kRcNotAssociated, 0);
            pairs->erase(it);
        }
        // A volume in a group is assigned; one that left its last group is not.
        if (member == SMS_ENTITY_VOLUME)
            for (SMSVOLUME &v : held_.volumes)
                if (Of(v.szVolumeName) == name) {
                    const bool inAny =
                        std::any_of(pairs->begin(), pairs->end(), [&](const auto &p) { return p.second == name; });
                    v.chStatus = inAny ? 'A' : 'U';
                }
        return r.Done(0, 0);
    }

    std::vector<unsigned char> Delete(Reply &r, uint32_t entity, const std::string &name)
    {
        if (entity != SMS_ENTITY_VOLUME)
            return r.Done(kRcNotHeld, 0);
        auto &vols = held_.volumes;
        const auto before = vols.size();
        vols.erase(
            std::remove_if(vols.begin(), vols.end(), [&](const SMSVOLUME &v) { return Of(v.szVolumeName) == name; }),
            vols.end());
        return r.Done(vols.size() == before ? kRcNone : 0, 0);
    }

    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *server_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    Holdings held_;
    std::vector<Seen> seen_;
};

} // namespace kqz::syskit

#endif
