/*
 * The optical library, simulated on a drive (kqz/dos_optical.h).
 *
 * The whole state lives in extended attributes: the library's in those of
 * the drive's directory, each platter's in its .VOL_INFO. Every change is
 * made under an exclusive flock of the drive's directory, taken by a fresh
 * open of it, so that threads and processes of the root take turns alike.
 * The load's latency is spent holding the lock: the library moves one
 * platter at a time.
 */
#include "optical.h"

#include "drive.h"
#include "kqz/bytes.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <unordered_map>

namespace kqz::optical {

// .VOL_INFO offsets.
constexpr size_t kCapacity32 = 0;
constexpr size_t kFree32 = 8;
constexpr size_t kSerial = 12;
constexpr size_t kFirst = 16;
constexpr size_t kSecond = 18;
constexpr size_t kLibraryWord = 20;
// The name begins where the short record ends, so a record of just OPTICAL_VOLINFO_SHORT bytes
// carries neither a name nor the 64-bit sizes.
constexpr size_t kName = OPTICAL_VOLINFO_SHORT;
constexpr size_t kCapacity64 = kName + OPTICAL_VOLINFO_NAME_SIZE;
constexpr size_t kFree64 = kCapacity64 + 8;
static_assert(kFree64 + 8 == OPTICAL_VOLINFO_SIZE);

std::string EncodeVolInfo(const VolInfo &v)
{
    std::string out(OPTICAL_VOLINFO_SIZE, '\0');
    auto *p = reinterpret_cast<uint8_t *>(out.data());
    // The 32-bit fields saturate instead of wrapping: a capacity of 5368709120 is stored there as
    // 4294967295, while the 64-bit field keeps the full number.
    auto cut = [](uint64_t n) { return static_cast<uint32_t>(std::min<uint64_t>(n, 0xFFFFFFFFu)); };
    bytes::PutLe32(p + kCapacity32, cut(v.capacity));
    bytes::PutLe32(p + kFree32, cut(v.free));
    bytes::PutLe32(p + kSerial, v.serial);
    bytes::PutLe16(p + kFirst, static_cast<uint16_t>(v.first));
    bytes::PutLe16(p + kSecond, v.second);
    bytes::PutLe32(p + kLibraryWord, v.libraryWord);
    // At most OPTICAL_VOLINFO_NAME_SIZE - 1 bytes are copied into the zero-filled record, so a
    // longer name is cut and the field still ends in a zero byte.
    std::memcpy(p + kName, v.name.data(), std::min<size_t>(v.name.size(), OPTICAL_VOLINFO_NAME_SIZE - 1));
    bytes::PutLe64(p + kCapacity64, v.capacity);
    bytes::PutLe64(p + kFree64, v.free);
    return out;
}

bool DecodeVolInfo(const void *value, size_t cb, VolInfo &v)
{
    // A missing attribute arrives as an empty value and is refused here, which is how the rest of
    // the code tells a platter from an ordinary directory. The check also keeps cb - kName below
    // from wrapping.
    if (cb < OPTICAL_VOLINFO_SHORT)
        return false;
    const auto *p = static_cast<const uint8_t *>(value);
    v = {};
    v.capacity = bytes::GetLe32(p + kCapacity32);
    v.free = bytes::GetLe32(p + kFree32);
    v.serial = bytes::GetLe32(p + kSerial);
    v.first = static_cast<int16_t>(bytes::GetLe16(p + kFirst));
    v.second = bytes::GetLe16(p + kSecond);
    v.libraryWord = bytes::GetLe32(p + kLibraryWord);
    const size_t nameRoom = std::min<size_t>(cb - kName, OPTICAL_VOLINFO_NAME_SIZE);
    v.name.assign(reinterpret_cast<const char *>(p + kName),
                  strnlen(reinterpret_cast<const char *>(p + kName), nameRoom));
    // A full record replaces the possibly saturated 32-bit sizes read above; a shorter one keeps
    // them.
    if (cb >= OPTICAL_VOLINFO_SIZE) {
        v.capacity = bytes::GetLe64(p + kCapacity64);
        v.free = bytes::GetLe64(p + kFree64);
    }
    return true;
}

namespace {

// Linux lets ordinary processes set extended attributes of their own on directories in the "user."
// namespace.
constexpr const char *kVolInfoAttr = "user." OPTICAL_VOL_INFO;
constexpr const char *kLibInfoAttr = "user." OPTICAL_LIB_INFO;
constexpr const char *kDrivesAttr = "user.KQZLIBRARY.DRIVES";
constexpr const char *kLatencyAttr = "user.KQZLIBRARY.LATENCY";
constexpr const char *kModeAttr = "user.KQZLIBRARY.MODE";
// Who holds probes open: "label pid count" lines. A process that died with
// probes open gives them up at the next load, so a killed mounter never
// leaves the library's drives held.
constexpr const char *kProbesAttr = "user.KQZLIBRARY.PROBES";

struct ProbeHolder {
    std::string label;
    long pid = 0;
    unsigned count = 0;
};

struct Library {
    unsigned drives = 1;
    ULONG latency = 0;
    ULONG mode = OPTICAL_MODE_NORMAL;
};

std::string GetAttr(const std::string &path, const char *name)
{
    // A value over 512 bytes makes getxattr fail, so it reads like a missing attribute: as an
    // empty string.
    char buf[512];
    ssize_t n = ::getxattr(path.c_str(), name, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

ULONG NumberAttr(const std::string &path, const char *name, ULONG fallback)
{
    std::string text = GetAttr(path, name);
    // Nine digits at most keep the number within 32 bits, 999999999 being the largest. A sign, a
    // blank or a tenth digit gives the fallback rather than an exception from stoul.
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return fallback;
    return static_cast<ULONG>(std::stoul(text));
}

Library ReadLibrary(const std::string &dir)
{
    Library lib;
    // A stored count of 0 is raised to 1, so Load has at least one drive to work with.
    lib.drives = std::max<ULONG>(1, NumberAttr(dir, kDrivesAttr, 1));
    lib.latency = NumberAttr(dir, kLatencyAttr, 0);
    lib.mode = NumberAttr(dir, kModeAttr, OPTICAL_MODE_NORMAL);
    return lib;
}

bool ReadPlatter(const std::string &dir, VolInfo &v)
{
    std::string value = GetAttr(dir, kVolInfoAttr);
    return DecodeVolInfo(value.data(), value.size(), v);
}

bool WritePlatter(const std::string &dir, const VolInfo &v)
{
    std::string value = EncodeVolInfo(v);
    return ::setxattr(dir.c_str(), kVolInfoAttr, value.data(), value.size(), 0) == 0;
}

// The drive of a path when it is an optical library, with its directory.
bool LibraryOf(const char *path, drive::ParsedPath &parsed, std::string &dir)
{
    if (drive::Parse(path, parsed) != NO_ERROR || parsed.drive == drive::kRootDrive)
        return false;
    if (drive::DriveKind(parsed.drive) != "OPTICAL")
        return false;
    return drive::DriveDir(parsed.drive, dir) == NO_ERROR;
}

// The drive's directory, locked for as long as it lives.
class LibraryLock {
public:
    // An flock belongs to the open file description, so a thread that already holds a LibraryLock
    // and builds a second one for the same directory blocks on itself. The helpers called under
    // the lock therefore take none. O_CLOEXEC keeps a program started by exec from inheriting the
    // descriptor and, with it, the lock.
    explicit LibraryLock(const std::string &dir) : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~LibraryLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // the lock goes with the descriptor
    }
    LibraryLock(const LibraryLock &) = delete;
    LibraryLock &operator=(const LibraryLock &) = delete;
    bool Ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// Every platter of the library: its directory's name.
std::vector<std::string> Platters(const std::string &dir)
{
    // The names are sorted because readdir promises no order; Load's choice of the platter to put
    // out then depends on the labels alone.
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            std::string name = e->d_name;
            VolInfo v;
            if (name != "." && name != ".." && ReadPlatter(dir + "/" + name, v))
                names.push_back(name);
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<ProbeHolder> ReadHolders(const std::string &dir)
{
    char buf[16384];
    ssize_t n = ::getxattr(dir.c_str(), kProbesAttr, buf, sizeof buf);
    std::vector<ProbeHolder> holders;
    std::istringstream in(n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string());
    ProbeHolder h;
    // Dead holders are dropped while reading, so callers see just the living ones. The stored list
    // still names them until a caller writes the result back.
    while (in >> h.label >> h.pid >> h.count)
        if (h.pid > 0 && DosProcessAlive(static_cast<PID>(h.pid))) // a zombie counts as gone
            holders.push_back(h);
    return holders;
}

void WriteHolders(const std::string &dir, const std::vector<ProbeHolder> &holders)
{
    std::ostringstream out;
    for (const ProbeHolder &h : holders)
        if (h.count)
            out << h.label << ' ' << h.pid << ' ' << h.count << '\n';
    const std::string text = out.str();
    ::setxattr(dir.c_str(), kProbesAttr, text.data(), text.size(), 0);
}

// Sets every platter's second state word to the probes live processes hold.
void SettleProbes(const std::string &dir, const std::vector<ProbeHolder> &holders)
{
    // The word is computed afresh from the holders rather than adjusted, so counts left by dead
    // processes disappear as well. If process 100 holds two probes of A and process 200 holds one,
    // A's word becomes 3. A platter whose word already agrees is not written.
    for (const std::string &name : Platters(dir)) {
        VolInfo v;
        if (!ReadPlatter(dir + "/" + name, v))
            continue;
        unsigned open = 0;
        for (const ProbeHolder &h : holders)
            open += h.label == name ? h.count : 0;
        if (v.second != open) {
            v.second = static_cast<uint16_t>(open);
            WritePlatter(dir + "/" + name, v);
        }
    }
}

// Counts one probe of this process more (delta 1) or less (-1).
void CountProbe(const std::string &dir, const std::string &label, int delta)
{
    // Reads, changes and rewrites the shared list, so the caller must hold the LibraryLock;
    // otherwise two processes could each overwrite the other's count.
    std::vector<ProbeHolder> holders = ReadHolders(dir);
    const long self = static_cast<long>(::getpid());
    auto it = std::find_if(holders.begin(), holders.end(),
                           [&](const ProbeHolder &h) { return h.label == label && h.pid == self; });
    // A decrement without a matching entry falls through both branches and changes nothing. An
    // entry that reaches 0 stays in the vector, where it adds nothing to the sum, and WriteHolders
    // leaves it out.
    if (it == holders.end() && delta > 0)
        holders.push_back(ProbeHolder{label, self, 1});
    else if (it != holders.end())
        it->count = delta > 0 ? it->count + 1 : it->count > 0 ? it->count - 1 : 0;
    WriteHolders(dir, holders);
    SettleProbes(dir, holders);
}

APIRET Load(const std::string &dir, const std::string &label)
{
    LibraryLock lock(dir);
    if (!lock.Ok())
        return ERROR_NOT_READY;
    const Library lib = ReadLibrary(dir);
    // Busy mode refuses the probe before any state is touched, even for a platter that is already
    // in a drive.
    if (lib.mode == OPTICAL_MODE_BUSY)
        return ERROR_BUSY_DRIVE;
    const std::string platterDir = dir + "/" + label;
    VolInfo mine;
    // BeforeOpen marks such an open as a probe all the same; the later Unload finds no entry for
    // it and leaves the counts alone.
    if (!ReadPlatter(platterDir, mine))
        return NO_ERROR; // not a platter: an ordinary file
    // Dead processes' probes are cleared before a platter is chosen, or one they had held would
    // still look in use and the load could end in ERROR_BUSY_DRIVE.
    const std::vector<ProbeHolder> holders = ReadHolders(dir);
    WriteHolders(dir, holders);
    SettleProbes(dir, holders);
    // Read again because SettleProbes may have changed the second word, and writing the older copy
    // back further down would restore the stale count.
    ReadPlatter(platterDir, mine);
    // A first word of 0 or below means the platter is in a drive, above 0 that it is out. One
    // already in a drive costs no latency and displaces nothing.
    if (mine.first <= 0) {
        CountProbe(dir, label, +1);
        return NO_ERROR;
    }
    // Worked case: with two drives, A idle, B probed and C wanted, loaded reaches 2 and idle is A,
    // so A goes out and C comes in. Were A probed too, idle would stay empty and the load would
    // fail with both left in place.
    unsigned loaded = 0;
    std::string idle; // a loaded platter without an open probe
    for (const std::string &name : Platters(dir)) {
        VolInfo v;
        if (name == label || !ReadPlatter(dir + "/" + name, v) || v.first > 0)
            continue;
        ++loaded;
        if (v.second == 0 && idle.empty())
            idle = name;
    }
    if (loaded >= lib.drives) {
        if (idle.empty())
            return ERROR_BUSY_DRIVE;
        VolInfo out;
        ReadPlatter(dir + "/" + idle, out);
        out.first = 1;
        WritePlatter(dir + "/" + idle, out);
    }
    // The displaced platter is already marked out and the wanted one not yet in, so a process that
    // dies during the wait leaves the drive empty and no probe counted.
    if (lib.latency)
        DosSleep(lib.latency);
    mine.first = 0;
    if (!WritePlatter(platterDir, mine))
        return ERROR_WRITE_FAULT;
    // Counted after the platter's record is written, so a failed write leaves no probe to give
    // back.
    CountProbe(dir, label, +1);
    return NO_ERROR;
}

void Unload(const std::string &dir, const std::string &label)
{
    // The platter stays in its drive; giving up the probe merely lets a later load displace it
    // once no other probe is open.
    LibraryLock lock(dir);
    CountProbe(dir, label, -1);
}

bool IsProbe(const drive::ParsedPath &parsed)
{
    // A probe is the file directly inside a platter's directory, so the path has two parts, the
    // label and the leaf. Case is ignored for the leaf alone.
    if (parsed.parts.size() != 2)
        return false;
    std::string leaf = parsed.parts[1];
    for (char &c : leaf)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return leaf == OPTICAL_PROBE_FILE;
}

// This table belongs to one process and lets Closed find the platter from a bare handle; the
// counts shared between processes live in kProbesAttr.
struct ProbeTable {
    std::mutex lock;
    std::unordered_map<HFILE, std::pair<std::string, std::string>> probes; // handle: library, platter
};

ProbeTable &Probes()
{
    static ProbeTable t;
    return t;
}

} // namespace

// Success with *probe set means Load has run and its count is pending: the caller must follow with
// ProbeOpened or ProbeOpenFailed. Counting before the real open keeps another process from
// displacing the platter in between.
APIRET BeforeOpen(const char *path, bool *probe)
{
    *probe = false;
    drive::ParsedPath parsed;
    std::string dir;
    if (!LibraryOf(path, parsed, dir))
        return NO_ERROR;
    // Failed mode refuses any path on the library, whereas busy mode is tested in Load and so
    // affects probes alone.
    if (ReadLibrary(dir).mode == OPTICAL_MODE_FAILED)
        return ERROR_NOT_READY;
    if (!IsProbe(parsed))
        return NO_ERROR;
    if (APIRET rc = Load(dir, parsed.parts[0]); rc != NO_ERROR)
        return rc;
    *probe = true;
    return NO_ERROR;
}

void ProbeOpened(const char *path, HFILE hf)
{
    drive::ParsedPath parsed;
    std::string dir;
    if (!LibraryOf(path, parsed, dir))
        return;
    // Load has already counted the probe; this just remembers which platter the handle stands for.
    std::lock_guard lk(Probes().lock);
    Probes().probes[hf] = {dir, parsed.parts[0]};
}

void ProbeOpenFailed(const char *path)
{
    drive::ParsedPath parsed;
    std::string dir;
    // No handle exists to be closed later, so the count taken by BeforeOpen is given back here.
    if (LibraryOf(path, parsed, dir))
        Unload(dir, parsed.parts[0]);
}

void Closed(HFILE hf)
{
    // The entry is copied out and erased under the mutex, but Unload runs after its release: it
    // may wait for the library's lock through another load's latency, and other handles should not
    // wait with it. A handle that is not in the table returns at once.
    std::pair<std::string, std::string> probe;
    {
        std::lock_guard lk(Probes().lock);
        auto it = Probes().probes.find(hf);
        if (it == Probes().probes.end())
            return;
        probe = it->second;
        Probes().probes.erase(it);
    }
    Unload(probe.first, probe.second);
}

APIRET BeforeQuery(const char *path)
{
    drive::ParsedPath parsed;
    std::string dir;
    // A query neither loads a platter nor waits for the lock, and busy mode does not stop it.
    if (LibraryOf(path, parsed, dir) && ReadLibrary(dir).mode == OPTICAL_MODE_FAILED)
        return ERROR_NOT_READY;
    return NO_ERROR;
}

} // namespace kqz::optical

using namespace kqz::optical;

APIRET KqzOpticalSetLibrary(ULONG ulDrive, ULONG cDrives, ULONG msLatency, ULONG ulMode)
{
    // A bad drive number wins over the other errors: drive 27 with cDrives 0 gives
    // ERROR_INVALID_DRIVE.
    if (ulDrive < 1 || ulDrive > 26 || cDrives == 0 || ulMode > OPTICAL_MODE_FAILED)
        return ulDrive < 1 || ulDrive > 26 ? ERROR_INVALID_DRIVE : ERROR_INVALID_PARAMETER;
    const int drive = static_cast<int>(ulDrive) - 1;
    std::string dir;
    if (kqz::drive::DriveKind(drive) != "OPTICAL" || kqz::drive::DriveDir(drive, dir) != NO_ERROR)
        return ERROR_INVALID_DRIVE;
    LibraryLock lock(dir);
    if (!lock.Ok())
        return ERROR_INVALID_DRIVE;
    // Each setting is stored as decimal text, the form NumberAttr reads. Holding the lock keeps a
    // load from seeing a mixture of old and new settings.
    for (auto [name, value] : {std::pair{kDrivesAttr, cDrives}, {kLatencyAttr, msLatency}, {kModeAttr, ulMode}}) {
        std::string text = std::to_string(value);
        if (::setxattr(dir.c_str(), name, text.data(), text.size(), 0) != 0)
            return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}

APIRET KqzOpticalAddPlatter(ULONG ulDrive, const char *pszLabel, ULONG ulSerial, uint64_t cbCapacity, uint64_t cbFree,
                            const char *pszName, ULONG ulLibraryWord)
{
    if (ulDrive < 1 || ulDrive > 26)
        return ERROR_INVALID_DRIVE;
    // A label may have up to 32 bytes. The name has no limit here, since EncodeVolInfo cuts it.
    if (!pszLabel || !*pszLabel || std::strlen(pszLabel) >= 33 || !pszName)
        return ERROR_INVALID_PARAMETER;
    const int drive = static_cast<int>(ulDrive) - 1;
    std::string dir;
    if (kqz::drive::DriveKind(drive) != "OPTICAL" || kqz::drive::DriveDir(drive, dir) != NO_ERROR)
        return ERROR_INVALID_DRIVE;
    // The label becomes a directory name: it is checked as one path component.
    kqz::drive::ParsedPath parsed;
    // Drive 3 with the label DISK1 is parsed as C:\DISK1, which must come back as exactly one
    // part.
    std::string path = std::string(1, static_cast<char>('A' + drive)) + ":\\" + pszLabel;
    if (kqz::drive::Parse(path.c_str(), parsed) != NO_ERROR || parsed.parts.size() != 1)
        return ERROR_INVALID_NAME;
    LibraryLock lock(dir);
    if (!lock.Ok())
        return ERROR_INVALID_DRIVE;
    const std::string platterDir = dir + "/" + pszLabel;
    // mkdir fails on an existing name, so adding a label twice gives ERROR_ACCESS_DENIED and
    // leaves the first platter's record as it was.
    if (::mkdir(platterDir.c_str(), 0700) != 0)
        return ERROR_ACCESS_DENIED;
    VolInfo v;
    v.capacity = cbCapacity;
    v.free = cbFree;
    v.serial = ulSerial;
    // A new platter starts outside the drives; its first probe brings it in through Load.
    v.first = 1;
    v.libraryWord = ulLibraryWord;
    v.name = pszName;
    const std::string lib = "KQZ optical library";
    if (!WritePlatter(platterDir, v) || ::setxattr(platterDir.c_str(), kLibInfoAttr, lib.data(), lib.size(), 0) != 0)
        return ERROR_ACCESS_DENIED;
    return NO_ERROR;
}
