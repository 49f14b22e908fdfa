/*
 * The simulated optical jukebox (kqz/kadl.h).
 *
 * Every call reads the state under the lock file's exclusive flock, changes
 * it and writes it back into the slot of the state file it did not read
 * (the form is in kqz/kadl.h), so a process killed half-way leaves the old
 * state or the new one. Writing in place rather than renaming a new file over
 * the old keeps a save to one write: a rename over a file whose data is not
 * yet on disk makes the file system flush it first, which cost milliseconds a
 * save. A mount that waits polls the state; a load's latency is spent
 * outside the lock with the drive marked as loading, so other drives work
 * meanwhile.
 */
#include "kqz/kadl.h"
#include "kqz/kadl_admin.h"

#include "kqz/dos_file.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kqz::kadl {
namespace {

namespace fs = std::filesystem;

// Labels are told apart by this many leading characters; DefinePlatter refuses a longer label, so
// a stored label is compared whole, while a caller's longer one is cut.
constexpr size_t kLabelCompare = 11;
constexpr ULONG kWaitPoll = 25; // ms between looks of a waiting mount

// Labels need not be unique across platters: DefinePlatter checks the platter's id alone, and
// TryMount takes the first match it meets, narrowed by the serial when one is given.
struct Side {
    std::string label;
    uint32_t serial = 0;
    int16_t state = 0; // chosen by the media command; 0: as the library finds it
};

struct Platter {
    std::string id;
    // ValidName refuses "-" as a name, so the mark can never be mistaken for a library or a
    // platter.
    std::string library; // "-": on the shelf
    // Slots count from 1; 0 goes with the shelf.
    unsigned slot = 0;
    Side side[2];
};

// A mount of a process: mount ids are the mounting process's own, so two
// mounters that share the jukebox never end each other's mounts, and the
// mounts of a process that died are given up.
struct MountRef {
    uint16_t id = 0;
    long pid = 0;
    bool operator==(const MountRef &) const = default;
};

MountRef Mine(uint16_t id)
{
    return MountRef{id, static_cast<long>(::getpid())};
}

bool Alive(long pid)
{
    // A process that ended but was not yet waited for counts as gone.
    return pid > 0 && DosProcessAlive(static_cast<PID>(pid));
}

// A drive keeps its platter after the last dismount. With platter set and mounts empty it is idle:
// a later mount of the same side is answered at once, and a mount of another platter may take the
// drive over.
struct Drive {
    char letter = 0;
    std::string library;
    std::string platter = "-";
    int side = -1;
    // Set by TryMount and cleared by FinishLoad, or by GiveUpTheDead when the loading process
    // died. It may be set while mounts is empty, after a dismount in mid-load, so an empty list
    // alone does not mean the drive is idle.
    bool loading = false;
    bool hidden = false;
    // Several mounts may share the drive when they ask for the same side; an empty list is written
    // to the state file as "-".
    std::vector<MountRef> mounts;
};

struct Library {
    std::string name;
    unsigned slots = 0;
};

// A place in the queue for a drive. The entry lives in the state file, so other processes see it,
// and its disappearance is how the waiting mount learns that it was dismounted.
struct Waiter {
    uint16_t mountId = 0;
    std::string library;
    uint16_t priority = 0;
    // Drawn from State::seq, which grows by one for each waiter, so it identifies the entry and
    // also settles the order among equal priorities.
    uint64_t seq = 0;
    long pid = 0;
};

struct State {
    unsigned latency = 0;
    uint64_t seq = 0;
    // Results chosen for the next call of a kind, used once. The map's sorted order gives equal
    // states equal text, which StateFile::Write relies on to skip a save that changes nothing.
    std::map<std::string, uint16_t> next;
    std::vector<Library> libraries;
    std::vector<Platter> platters;
    std::vector<Drive> drives;
    std::vector<Waiter> waiters;
};

std::string Dir()
{
    return std::string(KqzRootDir()) + "/JUKEBOX";
}

std::string SideDir(const std::string &platter, int side)
{
    return Dir() + "/PLATTERS/" + platter + (side == 0 ? "/A" : "/B");
}

// ---- the state file: one encoder, one decoder ----

std::string Encode(const State &s)
{
    // One record per line, with fields separated by single blanks. This holds together because
    // ValidName lets no blank into a name and because no field is left empty: Decode reads with
    // >>, which would take the next field in place of an empty one.
    std::ostringstream out;
    out << "latency " << s.latency << "\nseq " << s.seq << "\n";
    for (const auto &[call, rc] : s.next)
        out << "next " << call << ' ' << rc << "\n";
    for (const Library &l : s.libraries)
        out << "library " << l.name << ' ' << l.slots << "\n";
    for (const Platter &p : s.platters) {
        out << "platter " << p.id << ' ' << p.library << ' ' << p.slot;
        for (const Side &side : p.side)
            out << ' ' << side.label << ' ' << side.serial << ' ' << side.state;
        out << "\n";
    }
    for (const Drive &d : s.drives) {
        // For example "drive D LIB1 P7 0 0 1 3:1200,4:1311": side 0 of P7 is in drive D of LIB1,
        // not loading, hidden, and mounted as id 3 by process 1200 and as id 4 by process 1311.
        out << "drive " << d.letter << ' ' << d.library << ' ' << d.platter << ' ' << d.side << ' ' << d.loading << ' '
            << d.hidden << ' ';
        if (d.mounts.empty())
            out << '-';
        for (size_t i = 0; i < d.mounts.size(); ++i)
            out << (i ? "," : "") << d.mounts[i].id << ':' << d.mounts[i].pid;
        out << "\n";
    }
    for (const Waiter &w : s.waiters)
        out << "wait " << w.mountId << ' ' << w.library << ' ' << w.priority << ' ' << w.seq << ' ' << w.pid << "\n";
    return out.str();
}

State Decode(const std::string &text)
{
    State s;
    std::istringstream in(text);
    std::string line;
    // Lines of an unknown kind are passed over, and a library, platter, drive or wait line with a
    // missing or unreadable field is dropped whole rather than kept half filled. Empty text gives
    // the empty state. The field order must match Encode's.
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string kind;
        f >> kind;
        if (kind == "latency") {
            f >> s.latency;
        } else if (kind == "seq") {
            f >> s.seq;
        } else if (kind == "next") {
            std::string call;
            uint16_t rc = 0;
            if (f >> call >> rc)
                s.next[call] = rc;
        } else if (kind == "library") {
            Library l;
            if (f >> l.name >> l.slots)
                s.libraries.push_back(l);
        } else if (kind == "platter") {
            Platter p;
            if (f >> p.id >> p.library >> p.slot >> p.side[0].label >> p.side[0].serial >> p.side[0].state >>
                p.side[1].label >> p.side[1].serial >> p.side[1].state)
                s.platters.push_back(p);
        } else if (kind == "drive") {
            Drive d;
            std::string mounts;
            if (f >> d.letter >> d.library >> d.platter >> d.side >> d.loading >> d.hidden >> mounts) {
                std::istringstream m(mounts);
                for (std::string ref; std::getline(m, ref, ',');) {
                    MountRef r;
                    char colon = 0;
                    std::istringstream rf(ref);
                    // A "-" or a malformed entry adds no mount but does not cost the drive its
                    // record.
                    if (ref != "-" && rf >> r.id >> colon >> r.pid && colon == ':')
                        d.mounts.push_back(r);
                }
                s.drives.push_back(d);
            }
        } else if (kind == "wait") {
            Waiter w;
            if (f >> w.mountId >> w.library >> w.priority >> w.seq >> w.pid)
                s.waiters.push_back(w);
        }
    }
    return s;
}

void ShowDrive(const Drive &d);

// ---- the state file's slots: one encoder, one decoder ----

constexpr uint32_t kFirstSlotSize = 16 * 1024;
// Far above any jukebox's state: a header claiming more is damaged, not read.
constexpr uint32_t kMaxSlotSize = 64u * 1024 * 1024;
constexpr size_t kMagicSize = sizeof(KADL_STATE_HEADER::achMagic);
static_assert(sizeof(KADL_STATE_MAGIC) - 1 == kMagicSize, "the magic fills its field");

// Atomic because a test may set the hook while another thread is saving.
std::atomic<void (*)(SaveStep)> g_saveStepHook{nullptr};

void Step(SaveStep step)
{
    // Loaded once, so the pointer tested is the pointer called even if the hook is changed in
    // between. The hook may end the process and never return, so whatever the step stands for must
    // already be done when it is called.
    if (auto hook = g_saveStepHook.load())
        hook(step);
}

uint64_t Checksum(uint64_t generation, uint32_t length, const char *text)
{
    // Each byte is mixed in by xor and multiplication, wrapping modulo 2^64, so the order of the
    // bytes counts. The generation and the length go in as well as the text: a slot whose record
    // is new but whose text is still partly old does not match.
    uint64_t h = 14695981039346656037ull;
    auto mix = [&h](const void *data, size_t n) {
        const auto *p = static_cast<const unsigned char *>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    };
    mix(&generation, sizeof generation);
    mix(&length, sizeof length);
    mix(text, length);
    return h;
}

// A slot's bytes: its record, then the text.
std::string EncodeSlot(const std::string &text, uint64_t generation)
{
    KADL_STATE_SLOT rec{};
    rec.ulMagic = KADL_STATE_SLOT_MAGIC;
    rec.ulLength = static_cast<uint32_t>(text.size());
    rec.ullGeneration = generation;
    rec.ullChecksum = Checksum(generation, rec.ulLength, text.data());
    std::string bytes(reinterpret_cast<const char *>(&rec), sizeof rec);
    return bytes + text;
}

struct Slot {
    uint64_t generation = 0;
    std::string text;
};

// The slot at an offset of the file, when it holds.
std::optional<Slot> DecodeSlot(int fd, off_t at, uint32_t slotSize)
{
    // Value-initialised, as is the header in Read, so that no field holds a stray value after a
    // short read.
    KADL_STATE_SLOT rec{};
    // The length is checked against the slot before it is used to size the buffer. The subtraction
    // cannot wrap, because Read has already refused a slot size not larger than the record.
    if (::pread(fd, &rec, sizeof rec, at) != static_cast<ssize_t>(sizeof rec) || rec.ulMagic != KADL_STATE_SLOT_MAGIC ||
        rec.ulLength > slotSize - sizeof rec)
        return std::nullopt;
    Slot slot{rec.ullGeneration, std::string(rec.ulLength, '\0')};
    if (::pread(fd, slot.text.data(), rec.ulLength, at + static_cast<off_t>(sizeof rec)) !=
            static_cast<ssize_t>(rec.ulLength) ||
        Checksum(rec.ullGeneration, rec.ulLength, slot.text.data()) != rec.ullChecksum)
        return std::nullopt;
    return slot;
}

off_t SlotAt(int index, uint32_t slotSize)
{
    // Slots lie back to back after the header area. Index 2 gives the end of the second slot,
    // which Replace uses as the length of the whole file.
    return static_cast<off_t>(KADL_STATE_SLOTS_AT) + static_cast<off_t>(index) * slotSize;
}

bool WriteAll(int fd, const char *data, size_t n, off_t at)
{
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. On
    // failure the part already written stays; the checksum then tells a half-written slot from a
    // whole one.
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, data, n, at);
        if (done <= 0)
            return false;
        data += done;
        n -= static_cast<size_t>(done);
        at += done;
    }
    return true;
}

// The state file as read under the lock: its form, the slot read and its text.
class StateFile {
public:
    // kNone: nothing could be opened; kText: plain text without the magic; kSlots: a slot was
    // read; kDamaged: the magic is there but the slot size is out of range or neither slot holds.
    // Write refuses the last, so a damaged file is left as it is.
    enum class Form { kNone, kText, kSlots, kDamaged };

    explicit StateFile(std::string path) : path_(std::move(path)) {}
    ~StateFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StateFile(const StateFile &) = delete;
    StateFile &operator=(const StateFile &) = delete;

    // The state's text ("" when there is none or it cannot be read).
    const std::string &Read()
    {
        // The caller must hold the lock file's flock, as Locked does. The descriptor stays open
        // for Write, which goes in place into the same file.
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0)
            return text_;
        KADL_STATE_HEADER head{};
        if (::pread(fd_, &head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
            std::memcmp(head.achMagic, KADL_STATE_MAGIC, kMagicSize) != 0) {
            // A file shorter than the header, even an empty one, is also taken as text. It is
            // moved to the slotted form by the first Write that changes something.
            form_ = Form::kText;
            std::string all;
            char buf[16384];
            ssize_t n = 0;
            for (off_t at = 0; (n = ::pread(fd_, buf, sizeof buf, at)) > 0; at += n)
                all.append(buf, static_cast<size_t>(n));
            text_ = std::move(all);
            return text_;
        }
        // Assumed until a slot has proved good, so each early return below reports damage with an
        // empty text.
        form_ = Form::kDamaged;
        if (head.ulSlotSize <= sizeof(KADL_STATE_SLOT) || head.ulSlotSize > kMaxSlotSize)
            return text_;
        slotSize_ = head.ulSlotSize;
        std::optional<Slot> slots[2] = {DecodeSlot(fd_, SlotAt(0, slotSize_), slotSize_),
                                        DecodeSlot(fd_, SlotAt(1, slotSize_), slotSize_)};
        // The higher generation wins when both slots hold, otherwise the one that holds. With
        // generations 7 and 8 in slots 0 and 1, slot 1 is read and the next save puts 9 into slot
        // 0; if that save is cut short, slot 0 fails its checksum and 8 is read again.
        const int pick = slots[1] && (!slots[0] || slots[1]->generation > slots[0]->generation) ? 1 : 0;
        if (!slots[pick])
            return text_;
        form_ = Form::kSlots;
        active_ = pick;
        generation_ = slots[pick]->generation;
        text_ = std::move(slots[pick]->text);
        return text_;
    }

    bool Damaged() const { return form_ == Form::kDamaged; }

    // Writes a changed text: the slot not read, or a new file when the text
    // outgrows a slot or the file is not yet of the slotted form.
    bool Write(const std::string &text)
    {
        if (form_ == Form::kDamaged)
            return false;
        // Callers may save freely: an unchanged state costs no write. A file that does not exist
        // yet is written in any case.
        if (text == text_ && form_ != Form::kNone)
            return true;
        Step(SaveStep::kBeforeSlot);
        const std::string bytes = EncodeSlot(text, generation_ + 1);
        // Any form but kSlots has no second slot to write to, so text files and first saves go
        // through a new file as well.
        if (form_ != Form::kSlots || bytes.size() > slotSize_)
            return Replace(bytes, text);
        const int other = 1 - active_;
        // With a hook set, the first half is written and the step called; the full write below
        // then starts again from the slot's beginning, so the finished slot is the same as without
        // a hook.
        if (g_saveStepHook.load()) {
            // A torn write, for a test that stops the writer in the middle.
            if (!WriteAll(fd_, bytes.data(), bytes.size() / 2, SlotAt(other, slotSize_)))
                return false;
            Step(SaveStep::kSlotHalfWritten);
        }
        if (!WriteAll(fd_, bytes.data(), bytes.size(), SlotAt(other, slotSize_)))
            return false;
        Step(SaveStep::kSlotWritten);
        // Changed after the write has succeeded: after a failure active_ still names the good
        // slot, and a further Write goes to the same other slot again instead of over the good
        // one.
        active_ = other;
        ++generation_;
        text_ = text;
        return true;
    }

private:
    // A new file with the slot in slot 0 and slot 1 empty, renamed over the old.
    bool Replace(const std::string &bytes, const std::string &text)
    {
        // Keeps the doubling below within kMaxSlotSize, the largest slot Read accepts: at the
        // limit of 32 MiB the size stops at exactly 64 MiB.
        if (bytes.size() > kMaxSlotSize / 2)
            return false;
        uint32_t size = kFirstSlotSize;
        // A slot gets at least twice the room needed now, so that growth does not force a new file
        // at each save. 10 000 bytes need 20 000, so 16 384 is doubled to 32 768.
        while (size < bytes.size() * 2)
            size *= 2;
        KADL_STATE_HEADER head{};
        std::memcpy(head.achMagic, KADL_STATE_MAGIC, kMagicSize);
        head.ulSlotSize = size;
        std::string file(static_cast<size_t>(SlotAt(2, size)), '\0');
        std::memcpy(file.data(), &head, sizeof head);
        file.replace(static_cast<size_t>(SlotAt(0, size)), bytes.size(), bytes);
        const std::string tmp = path_ + ".tmp";
        // O_TRUNC clears what a writer killed before its rename may have left under this name. A
        // fixed name is enough, since the lock admits one writer at a time.
        const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        if (!WriteAll(fd, file.data(), file.size(), 0)) {
            ::close(fd);
            return false;
        }
        Step(SaveStep::kNewFileWritten);
        // The old file keeps its name until this succeeds, so a stop at any earlier point leaves
        // the old state readable.
        if (::rename(tmp.c_str(), path_.c_str()) != 0) {
            ::close(fd);
            return false;
        }
        Step(SaveStep::kNewFileRenamed);
        if (fd_ >= 0)
            ::close(fd_);
        // The old descriptor refers to the file just replaced; later saves through it would be
        // lost, so the new file's descriptor takes its place.
        fd_ = fd;
        form_ = Form::kSlots;
        slotSize_ = size;
        active_ = 0;
        ++generation_;
        text_ = text;
        return true;
    }

    std::string path_;
    int fd_ = -1;
    Form form_ = Form::kNone;
    uint32_t slotSize_ = 0;
    int active_ = 0;
    // Stays 0 for a missing or text file, so the first slot written has generation 1. Replace goes
    // on counting rather than starting over.
    uint64_t generation_ = 0;
    std::string text_;
};

// The state, locked while this lives; Save writes it back.
class Locked {
public:
    Locked() : file_(Dir() + "/STATE")
    {
        std::error_code ec;
        fs::create_directories(Dir(), ec);
        // The lock is a file of its own because Replace renames STATE: a flock on STATE itself
        // would stay with the replaced file. A flock belongs to the open descriptor, so threads of
        // one process exclude each other too, and a thread that creates a second Locked while it
        // holds one waits for itself forever.
        fd_ = ::open((Dir() + "/STATE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
        // Read after the lock is taken, so that no other holder's change falls between the read
        // and the save.
        state = Decode(file_.Read());
        // Runs at each taking of the lock, so what dead processes held is given up before the
        // caller looks at the state, including a waiting mount at each poll.
        if (Ok() && GiveUpTheDead())
            Save();
    }
    ~Locked()
    {
        // Closing the descriptor releases the flock. Changes to state that were not saved are
        // dropped here, which lets a call return an error half-way without undoing anything.
        if (fd_ >= 0)
            ::close(fd_);
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
    // On false, state may simply be empty. The administration calls do not ask; their Save fails
    // in the same cases.
    bool Ok() const { return fd_ >= 0 && !file_.Damaged(); }
    bool Save() { return fd_ >= 0 && file_.Write(Encode(state)); }
    // The chosen result of the next call of a kind, taken.
    std::optional<uint16_t> TakeNext(const std::string &call)
    {
        auto it = state.next.find(call);
        if (it == state.next.end())
            return std::nullopt;
        // Saved at once, so the result is used up even though the caller returns without a save of
        // its own. A chosen 0 also ends the call before its work, since callers test whether there
        // is a result and not its value.
        uint16_t rc = it->second;
        state.next.erase(it);
        Save();
        return rc;
    }
    State state;

private:
    // Drops the mounts and waits of processes that are gone; whether any were.
    bool GiveUpTheDead()
    {
        bool changed = std::erase_if(state.waiters, [](const Waiter &w) { return !Alive(w.pid); }) != 0;
        for (Drive &d : state.drives) {
            if (std::erase_if(d.mounts, [](const MountRef &r) { return !Alive(r.pid); }) == 0)
                continue;
            changed = true;
            // The process that would have called FinishLoad is gone; without this the drive would
            // count as loading for good and never be picked for another platter.
            if (d.mounts.empty() && d.loading) {
                d.loading = false;
                ShowDrive(d);
            }
        }
        return changed;
    }
    StateFile file_;
    int fd_ = -1;
};

bool SameLabel(const std::string &a, const std::string &b)
{
    return a.substr(0, kLabelCompare) == b.substr(0, kLabelCompare);
}

bool ValidName(const std::string &s, size_t max)
{
    // These names become fields of the state file, and platter ids become directory names, so
    // blanks and '/' must stay out. The one name "-" is the mark for none.
    if (s.empty() || s.size() > max || s == "-")
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    });
}

uint16_t Bad(std::string *why, const std::string &reason)
{
    if (why)
        *why = reason;
    return KADL_RC_BAD_ARGUMENT;
}

// Shows a drive's side under its letter (or nothing).
void ShowDrive(const Drive &d)
{
    char dir[CCHMAXPATH * 4];
    // Drives are numbered from 1 for A, so D is 4.
    if (KqzQueryDriveDir(static_cast<ULONG>(d.letter - 'A' + 1), dir, sizeof dir) != NO_ERROR)
        return;
    std::error_code ec;
    // The old link goes first, whatever it points to; removing a link leaves the platter's
    // directory and its files alone. symlink_status looks at the link itself, so a link to a
    // missing directory is found too.
    if (fs::is_symlink(fs::symlink_status(dir, ec)))
        fs::remove(dir, ec);
    if (fs::exists(fs::symlink_status(dir, ec)))
        return; // a real directory is not ours to replace
    if (d.platter != "-" && d.side >= 0 && !d.hidden) {
        fs::create_directories(fs::path(dir).parent_path(), ec);
        fs::create_directory_symlink(SideDir(d.platter, d.side), dir, ec);
    }
}

Platter *FindPlatter(State &s, const std::string &id)
{
    for (Platter &p : s.platters)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Where a mount stands: attached (drive), loading into a drive, or waiting.
struct Attempt {
    // With rc 0 and wait false, drive is set. It points into the State given to TryMount and is of
    // no use once that state is gone.
    uint16_t rc = 0;
    Drive *drive = nullptr;
    bool load = false;
    bool wait = false;
};

// Decides one attempt on the state in memory; the caller saves. The state is changed when a drive
// is given, either by joining a side already in place or by starting a load. An error or a wait
// leaves it as it was.
Attempt TryMount(State &s, const std::string &library, const std::string &label, uint32_t serial, uint16_t mountId)
{
    Attempt a;
    auto lib =
        std::find_if(s.libraries.begin(), s.libraries.end(), [&](const Library &l) { return l.name == library; });
    if (lib == s.libraries.end()) {
        a.rc = KADL_RC_UNREACHABLE;
        return a;
    }
    Platter *platter = nullptr;
    int side = -1;
    // The first match in the order of definition is taken, side A before side B. A serial of 0
    // accepts any serial.
    for (Platter &p : s.platters)
        for (int i = 0; i < 2 && !platter; ++i)
            if (p.library == library && SameLabel(p.side[i].label, label) &&
                (serial == 0 || p.side[i].serial == serial)) {
                platter = &p;
                side = i;
            }
    if (!platter) {
        a.rc = KADL_RC_NOT_IN_LIBRARY;
        return a;
    }
    Drive *holding = nullptr;
    for (Drive &d : s.drives)
        if (d.library == library && d.platter == platter->id)
            holding = &d;
    // The wanted side is already in place, so the mount joins those there without a load.
    if (holding && holding->side == side && !holding->loading) {
        holding->mounts.push_back(Mine(mountId));
        a.drive = holding;
        return a;
    }
    if (holding && !holding->mounts.empty()) {
        a.wait = true; // its other side is in use, or it is being loaded
        return a;
    }
    // Drives are tried in this order: the idle one that holds the platter on its other side, as
    // one platter cannot be in two drives; then the first empty one; then the first idle one,
    // whose platter gives way. That platter's library and slot never changed, so it counts as in
    // its slot again.
    Drive *pick = holding;
    for (Drive &d : s.drives)
        if (!pick && d.library == library && d.platter == "-")
            pick = &d;
    for (Drive &d : s.drives)
        if (!pick && d.library == library && d.mounts.empty() && !d.loading)
            pick = &d;
    if (!pick) {
        a.wait = true;
        return a;
    }
    pick->platter = platter->id;
    pick->side = side;
    pick->loading = true;
    // The mount is entered before the load is over, so that KADLDISMOUNTVOLUME can end it
    // meanwhile and other mounts see the drive as taken.
    pick->mounts = {Mine(mountId)};
    ShowDrive(*pick); // nothing shows while the robot moves
    a.drive = pick;
    a.load = true;
    return a;
}

bool FirstWaiter(const State &s, const Waiter &me)
{
    // The larger priority number goes first, then the smaller seq: priority 5 with seq 9 goes
    // before priority 3 with seq 4. Waiters for other libraries do not count.
    for (const Waiter &w : s.waiters)
        if (w.library == me.library && w.mountId != me.mountId &&
            (w.priority > me.priority || (w.priority == me.priority && w.seq < me.seq)))
            return false;
    return true;
}

uint16_t FinishLoad(char letter, uint16_t mountId, unsigned latency)
{
    // Must run without a Locked in the calling thread: the sleep would hold up every other user of
    // the jukebox, and the Locked below would wait on the caller's.
    if (latency)
        DosSleep(latency);
    Locked l;
    // The drive is looked up again by its letter, because the state was read afresh after the
    // sleep.
    for (Drive &d : l.state.drives)
        if (d.letter == letter) {
            d.loading = false;
            ShowDrive(d);
            // A dismount during the load has ended the mount already.
            bool still = std::find(d.mounts.begin(), d.mounts.end(), Mine(mountId)) != d.mounts.end();
            l.Save();
            return still ? 0 : KADL_RC_CANCELLED;
        }
    return KADL_RC_UNREACHABLE;
}

// Tries until the mount is attached, refused or cancelled. Each pass takes the lock, decides,
// saves and lets go; the sleeps lie outside it, so that other processes can dismount and free a
// drive. Waiting has no time limit.
uint16_t Mount(const std::string &library, const std::string &label, uint32_t serial, uint16_t priority, bool wait,
               char *drive, uint16_t mountId)
{
    Waiter me;
    bool waiting = false;
    for (;;) {
        Attempt a;
        unsigned latency = 0;
        char letter = 0;
        {
            Locked l;
            if (!l.Ok())
                return KADL_RC_UNREACHABLE;
            // The chosen result is taken on the first pass alone, so a mount already in the queue
            // does not use up one set for a later call.
            if (!waiting) {
                if (auto next = l.TakeNext("mount"))
                    return *next;
            } else {
                auto it = std::find_if(l.state.waiters.begin(), l.state.waiters.end(),
                                       [&](const Waiter &w) { return w.mountId == me.mountId && w.seq == me.seq; });
                // The entry was removed from the queue, as KADLDISMOUNTVOLUME does for a mount
                // that is still waiting.
                if (it == l.state.waiters.end())
                    return KADL_RC_CANCELLED;
                if (!FirstWaiter(l.state, me)) {
                    a.wait = true;
                }
            }
            if (!a.wait) {
                a = TryMount(l.state, library, label, serial, mountId);
                // The library or platter may have gone while the mount waited, for instance
                // through PutOnShelf. The entry must leave the queue with the error, or it would
                // hold back the waiters behind it.
                if (a.rc != 0 && waiting) {
                    std::erase_if(l.state.waiters, [&](const Waiter &w) { return w.seq == me.seq; });
                    l.Save();
                }
                if (a.rc != 0)
                    return a.rc;
            }
            if (a.wait && !waiting) {
                if (!wait)
                    return KADL_RC_NO_DRIVE;
                // The raised seq and the new entry go out in the same save, so no two waiters get
                // the same number. The copy in me outlives the lock and finds the entry again at
                // the next pass.
                me = Waiter{mountId, library, priority, ++l.state.seq, static_cast<long>(::getpid())};
                l.state.waiters.push_back(me);
                waiting = true;
                l.Save();
            } else if (!a.wait) {
                // Leaving the queue and entering the mount are one save, so no other process sees
                // the mount in both places or in neither.
                if (waiting)
                    std::erase_if(l.state.waiters, [&](const Waiter &w) { return w.seq == me.seq; });
                latency = l.state.latency;
                letter = a.drive->letter; // the state goes with the lock
                l.Save();
            }
        }
        if (a.wait) {
            DosSleep(kWaitPoll);
            continue;
        }
        std::snprintf(drive, KADL_DRIVE_SIZE, "%c:", letter);
        return a.load ? FinishLoad(drive[0], mountId, latency) : 0;
    }
}

} // namespace

uint16_t DefineLibrary(const std::string &name, unsigned slots, const std::string &driveLetters, std::string *why)
{
    if (!ValidName(name, KADL_LIBRARY_SIZE - 1))
        return Bad(why, "a library name holds 1 to 32 letters, digits, '_', '.' or '-'");
    if (driveLetters.empty() || slots == 0)
        return Bad(why, "a library has at least one slot and one drive");
    Locked l;
    for (char c : driveLetters) {
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (letter < 'A' || letter > 'Z')
            return Bad(why, "drive letters are A to Z");
        // The drives added by earlier turns of this loop are checked too, so a letter given twice,
        // as in "DD", is refused. Nothing reaches the file before the Save at the end.
        for (const Drive &d : l.state.drives)
            if (d.letter == letter)
                return Bad(why, std::string("drive ") + letter + ": belongs to a library already");
        Drive d;
        d.letter = letter;
        d.library = name;
        l.state.drives.push_back(d);
    }
    for (const Library &lib : l.state.libraries)
        if (lib.name == name)
            return Bad(why, "the library exists");
    l.state.libraries.push_back(Library{name, slots});
    return l.Save() ? 0 : Bad(why, "the state cannot be written");
}

uint16_t DefinePlatter(const std::string &id, const std::string &labelA, uint32_t serialA, const std::string &labelB,
                       uint32_t serialB, std::string *why)
{
    if (!ValidName(id, 32) || !ValidName(labelA, kLabelCompare) || !ValidName(labelB, kLabelCompare))
        return Bad(why, "ids and labels hold letters, digits, '_', '.' or '-' (labels at most 11)");
    Locked l;
    if (FindPlatter(l.state, id))
        return Bad(why, "the platter exists");
    Platter p;
    p.id = id;
    p.library = "-";
    p.side[0] = Side{labelA, serialA, 0};
    p.side[1] = Side{labelB, serialB, 0};
    // The directories and label records are made before the platter enters the state, so a platter
    // that can be mounted has something to show. If the save fails they stay, and a later
    // definition with the same id writes the records again.
    for (int i = 0; i < 2; ++i) {
        fs::create_directories(SideDir(id, i));
        char record[128];
        std::snprintf(record, sizeof record, "label=%s\nserial=%08X\ncapacity=%llu\n", p.side[i].label.c_str(),
                      p.side[i].serial, static_cast<unsigned long long>(KADL_SIDE_CAPACITY));
        std::ofstream(SideDir(id, i) + "/" + DRIVE_LABEL_FILE) << record;
    }
    l.state.platters.push_back(p);
    return l.Save() ? 0 : Bad(why, "the state cannot be written");
}

uint16_t PutInSlot(const std::string &id, const std::string &library, std::string *why)
{
    Locked l;
    Platter *p = FindPlatter(l.state, id);
    auto lib = std::find_if(l.state.libraries.begin(), l.state.libraries.end(),
                            [&](const Library &x) { return x.name == library; });
    if (!p || lib == l.state.libraries.end())
        return Bad(why, "no such platter or library");
    // Takes the lowest free number: with slots 1 and 3 of 4 taken, slot 2. The platter's own slot
    // counts as free, so a platter already in the library can be put there again even when it is
    // full.
    for (unsigned slot = 1; slot <= lib->slots; ++slot) {
        bool taken = false;
        for (const Platter &q : l.state.platters)
            taken = taken || (q.library == library && q.slot == slot && q.id != id);
        if (!taken) {
            p->library = library;
            p->slot = slot;
            return l.Save() ? 0 : Bad(why, "the state cannot be written");
        }
    }
    return Bad(why, "every slot of the library is taken");
}

uint16_t PutOnShelf(const std::string &id, std::string *why)
{
    Locked l;
    Platter *p = FindPlatter(l.state, id);
    if (!p)
        return Bad(why, "no such platter");
    // All drives are checked before any is changed. An idle drive that still holds the platter is
    // no obstacle and is emptied below.
    for (const Drive &d : l.state.drives)
        if (d.platter == id && (!d.mounts.empty() || d.loading))
            return Bad(why, "the platter is mounted");
    for (Drive &d : l.state.drives)
        if (d.platter == id) {
            d.platter = "-";
            d.side = -1;
            ShowDrive(d);
        }
    p->library = "-";
    p->slot = 0;
    return l.Save() ? 0 : Bad(why, "the state cannot be written");
}

uint16_t SetLatency(unsigned milliseconds, std::string *why)
{
    Locked l;
    l.state.latency = milliseconds;
    return l.Save() ? 0 : Bad(why, "the state cannot be written");
}

uint16_t SetNextResult(const std::string &call, uint16_t result, std::string *why)
{
    if (call != "mount" && call != "dismount" && call != "volumes" && call != "libraries")
        return Bad(why, "the call is mount, dismount, volumes or libraries");
    Locked l;
    l.state.next[call] = result;
    return l.Save() ? 0 : Bad(why, "the state cannot be written");
}

uint16_t SetSideState(const std::string &label, int16_t state, std::string *why)
{
    Locked l;
    for (Platter &p : l.state.platters)
        for (Side &s : p.side)
            if (s.label == label) {
                // Any value but 0 replaces the state that KADLLISTVOLUMES works out; mounting does
                // not look at it.
                s.state = state;
                return l.Save() ? 0 : Bad(why, "the state cannot be written");
            }
    return Bad(why, "no side of that label");
}

uint16_t HideDrive(char letter, bool hidden, std::string *why)
{
    Locked l;
    letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    for (Drive &d : l.state.drives)
        if (d.letter == letter) {
            d.hidden = hidden;
            // During a load the flag is just stored, and FinishLoad acts on it when it shows the
            // drive.
            if (!d.loading)
                ShowDrive(d);
            return l.Save() ? 0 : Bad(why, "the state cannot be written");
        }
    return Bad(why, "no jukebox drive of that letter");
}

void SetSaveStepHook(void (*hook)(SaveStep step))
{
    g_saveStepHook = hook;
}

std::vector<std::string> Describe()
{
    Locked l;
    std::vector<std::string> lines;
    // The listing is the state file's own text, so its lines have the form Encode gives them.
    // Taking the lock has already removed the mounts and waits of dead processes.
    std::istringstream in(Encode(l.state));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace kqz::kadl

using namespace kqz::kadl;

extern "C" {

uint16_t KADLLISTLIBRARIES(uint16_t *pusCount, KADL_LIBRARY **ppLibraries)
{
    if (!pusCount || !ppLibraries)
        return KADL_RC_BAD_ARGUMENT;
    *pusCount = 0;
    *ppLibraries = nullptr;
    Locked l;
    if (!l.Ok())
        return KADL_RC_UNREACHABLE;
    if (auto next = l.TakeNext("libraries"))
        return *next;
    const size_t n = l.state.libraries.size();
    // No library is a success with count 0 and a null list, so a caller must look at the count
    // before the pointer.
    if (n == 0)
        return 0;
    void *mem = nullptr;
    // The block is handed to the caller; nothing here keeps or frees it.
    if (DosAllocMem(&mem, static_cast<ULONG>(n * sizeof(KADL_LIBRARY)), PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
        return KADL_RC_UNREACHABLE;
    auto *libs = static_cast<KADL_LIBRARY *>(mem);
    for (size_t i = 0; i < n; ++i) {
        std::memset(&libs[i], 0, sizeof libs[i]);
        std::snprintf(libs[i].szName, sizeof libs[i].szName, "%s", l.state.libraries[i].name.c_str());
    }
    *pusCount = static_cast<uint16_t>(n);
    *ppLibraries = libs;
    return 0;
}

uint16_t KADLLISTVOLUMES(const KADL_LIBRARY *pLibrary, uint16_t *pusCount, KADL_PLATTER **ppPlatters)
{
    if (!pLibrary || !pusCount || !ppPlatters)
        return KADL_RC_BAD_ARGUMENT;
    *pusCount = 0;
    *ppPlatters = nullptr;
    // The length is bounded by the field, so a name that fills it without a closing zero is not
    // read past its end.
    const std::string library(pLibrary->szName, strnlen(pLibrary->szName, sizeof pLibrary->szName));
    Locked l;
    if (!l.Ok())
        return KADL_RC_UNREACHABLE;
    if (auto next = l.TakeNext("volumes"))
        return *next;
    if (std::none_of(l.state.libraries.begin(), l.state.libraries.end(),
                     [&](const Library &x) { return x.name == library; }))
        return KADL_RC_UNREACHABLE;
    // The pointers lead into l.state.platters, so that vector must not change while they are in
    // use.
    std::vector<const Platter *> in;
    for (const Platter &p : l.state.platters)
        if (p.library == library)
            in.push_back(&p);
    std::sort(in.begin(), in.end(), [](const Platter *a, const Platter *b) { return a->slot < b->slot; });
    if (in.empty())
        return 0;
    void *mem = nullptr;
    if (DosAllocMem(&mem, static_cast<ULONG>(in.size() * sizeof(KADL_PLATTER)), PAG_READ | PAG_WRITE | PAG_COMMIT) !=
        NO_ERROR)
        return KADL_RC_UNREACHABLE;
    auto *out = static_cast<KADL_PLATTER *>(mem);
    for (size_t i = 0; i < in.size(); ++i) {
        std::memset(&out[i], 0, sizeof out[i]);
        for (int s = 0; s < 2; ++s) {
            const Side &side = in[i]->side[s];
            std::memcpy(out[i].side[s].achLabel, side.label.data(), std::min<size_t>(side.label.size(), kLabelCompare));
            out[i].side[s].ulSerial = side.serial;
            // A side in no drive is in its slot; one in a drive is mounted or merely in the drive,
            // depending on whether mounts remain. A drive still loading already carries its mount,
            // so its side is listed as mounted.
            int16_t state = KADL_SIDE_IN_SLOT;
            for (const Drive &d : l.state.drives)
                if (d.platter == in[i]->id && d.side == s)
                    state = d.mounts.empty() ? KADL_SIDE_IN_DRIVE : KADL_SIDE_MOUNTED;
            out[i].side[s].sState = side.state ? side.state : state;
        }
    }
    *pusCount = static_cast<uint16_t>(in.size());
    *ppPlatters = out;
    return 0;
}

uint16_t KADLMOUNTVOLUME(const KADL_LIBRARY *pLibrary, const char *pszLabel, uint32_t ulSerial, uint16_t usPriority,
                         uint16_t usOne, uint16_t usWait, char *pszDrive, uint16_t usMountId)
{
    (void)usOne;
    if (!pLibrary || !pszLabel || !pszDrive)
        return KADL_RC_BAD_ARGUMENT;
    // Cleared first, so a mount refused before it gets a drive leaves an empty string and not an
    // old letter.
    pszDrive[0] = '\0';
    const std::string library(pLibrary->szName, strnlen(pLibrary->szName, sizeof pLibrary->szName));
    return Mount(library, std::string(pszLabel, strnlen(pszLabel, KADL_LABEL_SIZE)), ulSerial, usPriority, usWait != 0,
                 pszDrive, usMountId);
}

uint16_t KADLDISMOUNTVOLUME(uint16_t usMountId)
{
    Locked l;
    if (!l.Ok())
        return KADL_RC_UNREACHABLE;
    if (auto next = l.TakeNext("dismount"))
        return *next;
    // The process id is part of the match, so a process cannot end another's mount that happens to
    // have the same id.
    const MountRef mine = Mine(usMountId);
    // A mount still in the queue is ended by removing its entry; the thread waiting in Mount finds
    // it gone at its next poll and answers KADL_RC_CANCELLED.
    if (std::erase_if(l.state.waiters, [&](const Waiter &w) { return w.mountId == mine.id && w.pid == mine.pid; }) !=
        0) {
        l.Save();
        return 0;
    }
    for (Drive &d : l.state.drives) {
        auto it = std::find(d.mounts.begin(), d.mounts.end(), mine);
        if (it != d.mounts.end()) {
            // The platter stays in the drive and its link stays in place, so mounting the same
            // side again needs no load. If the drive is still loading, FinishLoad finds the mount
            // missing and answers KADL_RC_CANCELLED.
            d.mounts.erase(it);
            l.Save();
            return 0;
        }
    }
    return KADL_RC_NO_SUCH_MOUNT;
}

} // extern "C"
