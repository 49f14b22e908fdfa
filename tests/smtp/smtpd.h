// Starts the tests' loopback mail server (kqzsmtpd) and stops it again.
#ifndef KQZ_TEST_SMTPD_H
#define KQZ_TEST_SMTPD_H

#include <string>
#include <sys/types.h>
#include <vector>

namespace kqz::test {

class Smtpd {
public:
    struct Options {
        std::string maildirs;           // recipients' stores: <maildirs>/<LOCAL PART>
        std::vector<std::string> users; // accepted local parts; empty: any
        std::string account, password;  // AUTH wanted when account is not empty
    };
    Smtpd() = default;
    ~Smtpd() { Stop(); }
    Smtpd(const Smtpd &) = delete;
    Smtpd &operator=(const Smtpd &) = delete;

    // Starts the server and waits until it listens: its port, or 0 (with the
    // reason in Error()) when it did not come up.
    int Start(const Options &options);
    void Stop();
    int Port() const { return port_; }
    const std::string &Error() const { return error_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string dir_, error_;
};

} // namespace kqz::test

#endif
