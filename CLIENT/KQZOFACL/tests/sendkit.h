// The tests' send module put into a root's DLL folder and loaded as the fax
// client's send module, with what its dialog saw.
#ifndef KQZ_FA_SENDKIT_H
#define KQZ_FA_SENDKIT_H

#include "faprivate.h"
#include "sendseen.h"

#include "kqz/dos_proc.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TestSendModule {
public:
    // Puts the module (or, with real false, a file that is no module) into the root and has
    // the fax client load it: whether the module's own entries were found.
    bool Install(const std::string &root, bool real = true)
    {
        const std::filesystem::path dll = std::filesystem::path(root) / "DLL" / "FXSSEND.so";
        std::filesystem::remove(dll);
        if (real)
            std::filesystem::copy_file(KQZ_TEST_SEND_MODULE, dll);
        else
            std::ofstream(dll) << "not a module";
        kqz::fa::LoadSendModule();
        seen_ = nullptr;
        hold_ = nullptr;
        reset_ = nullptr;
        answer_ = nullptr;
        const HMODULE h = kqz::fa::G().sendModule.load();
        if (!h)
            return false;
        seen_ = reinterpret_cast<PFNSENDSEEN>(Proc(h, SEND_SEEN_ENTRY));
        hold_ = reinterpret_cast<PFNSENDHOLD>(Proc(h, SEND_HOLD_ENTRY));
        reset_ = reinterpret_cast<PFNSENDRESET>(Proc(h, SEND_RESET_ENTRY));
        answer_ = reinterpret_cast<PFNSENDANSWER>(Proc(h, SEND_ANSWER_ENTRY));
        Reset();
        return seen_ && hold_ && reset_ && answer_;
    }
    // Takes the spool's own send module (the build's) instead: whether it was loaded.
    bool UseTheSpools(const std::string &root)
    {
        std::filesystem::remove(std::filesystem::path(root) / "DLL" / "FXSSEND.so");
        // The tests' module goes with the load, and its entries with it.
        kqz::fa::LoadSendModule();
        seen_ = nullptr;
        hold_ = nullptr;
        reset_ = nullptr;
        answer_ = nullptr;
        return kqz::fa::G().sendModule.load() != 0;
    }
    std::vector<SendSeen> Seen() const
    {
        std::vector<SendSeen> out;
        if (seen_)
            seen_(&out);
        return out;
    }
    // Whether the dialog waits before it returns.
    void Hold(bool hold) const
    {
        if (hold_)
            hold_(hold);
    }
    // What the dialog returns from now on.
    void Answer(uint16_t answer) const
    {
        if (answer_)
            answer_(answer);
    }
    // Forgets what was seen and lets a held dialog return.
    void Reset() const
    {
        if (reset_)
            reset_();
    }

private:
    static void (*Proc(HMODULE h, const char *name))()
    {
        PFN p = nullptr;
        return DosQueryProcAddr(h, 0, name, &p) == NO_ERROR ? reinterpret_cast<void (*)()>(p) : nullptr;
    }
    PFNSENDSEEN seen_ = nullptr;
    PFNSENDHOLD hold_ = nullptr;
    PFNSENDRESET reset_ = nullptr;
    PFNSENDANSWER answer_ = nullptr;
};

#endif
