// A second library beside a running system, under the same root and the same
// isolator: its library server on a fresh library database (SQLite in the
// root's DB folder) and an object server of its own (its monitor KQZOLBMN
// with its family), with a fixed-disk volume on drive F: and its staging area
// on drive T:, so that the parts of the two libraries never share a store.
// The interchange demonstration and its benchmark move items from the
// system's library into this one.
#ifndef KQZ_CIF_SECONDLIB_H
#define KQZ_CIF_SECONDLIB_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kqz::cifdemo {

// The second library and its object server: the database name, short name,
// public endpoint and configuration, and the collection its parts go to.
inline constexpr const char *kSecondLibrary = "LIBSRV2";
inline constexpr const char *kSecondObjServer = "OBJLIB2";
inline constexpr const char *kSecondObjEndpoint = "NET.OBJLIB2";
inline constexpr const char *kSecondObjConfig = "CFG1";
inline constexpr const char *kSecondCollection = "WXN.CLLCT001";

class SecondLibrary {
public:
    SecondLibrary() = default;
    ~SecondLibrary() { Stop(); }
    SecondLibrary(const SecondLibrary &) = delete;
    SecondLibrary &operator=(const SecondLibrary &) = delete;

    // Makes the databases under KQZROOT (whose isolator must run, beside a
    // system on SQLite) with the administrator's password given, and starts
    // both servers, env (name=value) among their settings. False with *why
    // when a step failed; Stop takes down whatever started.
    bool Start(const std::string &adminPassword, std::string *why, const std::vector<std::string> &env = {});
    // Stops the object server with its stop program and the library server
    // with SIGTERM; what does not end within the bound is killed. Safe twice.
    void Stop();

    // The end of the logs of both servers, for a failure's output.
    std::string Logs() const;

private:
    bool MakeDatabases(const std::string &adminPassword, std::string *why);
    bool StartLibraryServer(std::string *why);
    bool StartObjectServer(std::string *why);
    std::vector<std::string> ServerEnv(std::vector<std::string> own) const;
    pid_t Spawn(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env,
                const std::string &log);

    std::string root_;
    std::vector<std::string> env_;
    pid_t library_ = -1, monitor_ = -1;
    std::vector<pid_t> started_;
};

} // namespace kqz::cifdemo

#endif
