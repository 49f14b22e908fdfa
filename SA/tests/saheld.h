/*
 * The test kit's library server held still: its processes stopped (SIGSTOP)
 * until the holder goes, so that what a program asks it meanwhile stays
 * unanswered, and continued then. The walks of the administration program
 * and of the utilities scheduler share it.
 */
#ifndef KQZ_SA_HELD_H
#define KQZ_SA_HELD_H

#include "syskit.h"

#include <dirent.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kqz::syskit {

class HeldLibrary {
public:
    explicit HeldLibrary(std::vector<pid_t> pids) : pids_(std::move(pids))
    {
        for (pid_t p : pids_)
            held_ = kill(p, SIGSTOP) == 0 && held_;
    }
    explicit HeldLibrary(const System &system) : HeldLibrary(Processes(system)) {}
    ~HeldLibrary() { Release(); }
    HeldLibrary(const HeldLibrary &) = delete;
    HeldLibrary &operator=(const HeldLibrary &) = delete;
    // Whether every process was stopped.
    bool held() const { return held_; }
    void Release()
    {
        for (pid_t p : pids_)
            kill(p, SIGCONT);
        pids_.clear();
    }
    // Whether a request waits unread at one of the held processes: input
    // queued on one of their sockets, or a connection not yet taken. What is
    // asked of a held server stays there, so this tells that a program has
    // come to wait for it.
    bool Asked() const
    {
        std::set<unsigned long> inodes;
        for (pid_t p : pids_)
            SocketInodes(p, &inodes);
        return !inodes.empty() && UnreadOnAny(inodes);
    }
    // The library server's processes: its children and its main program.
    static std::vector<pid_t> Processes(const System &system)
    {
        std::vector<pid_t> library = system.ProcessesOf("KQZOLLCH");
        library.push_back(system.libraryPid());
        return library;
    }

private:
    static void SocketInodes(pid_t pid, std::set<unsigned long> *out)
    {
        const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
        DIR *d = opendir(dir.c_str());
        if (!d)
            return;
        while (const dirent *e = readdir(d)) {
            char link[64] = {};
            const std::string path = dir + "/" + e->d_name;
            const ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
            unsigned long inode = 0;
            if (n > 0 && std::sscanf(link, "socket:[%lu]", &inode) == 1)
                out->insert(inode);
        }
        closedir(d);
    }
    // The kernel's socket table, asked for the receive queue of every local
    // socket: a listening socket's gives the connections waiting to be taken.
    static bool UnreadOnAny(const std::set<unsigned long> &inodes)
    {
        const int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        if (nl < 0)
            return false;
        struct {
            nlmsghdr head;
            unix_diag_req req;
        } ask{};
        ask.head.nlmsg_len = sizeof ask;
        ask.head.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        ask.req.sdiag_family = AF_UNIX;
        ask.req.udiag_states = ~0u;
        ask.req.udiag_show = UDIAG_SHOW_RQLEN;
        bool unread = false, done = send(nl, &ask, sizeof ask, 0) != static_cast<ssize_t>(sizeof ask);
        alignas(nlmsghdr) char buf[16384];
        while (!done) {
            const ssize_t got = recv(nl, buf, sizeof buf, 0);
            if (got <= 0)
                break;
            auto left = static_cast<unsigned int>(got);
            for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
                if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                    done = true;
                    break;
                }
                const auto *m = static_cast<const unix_diag_msg *>(NLMSG_DATA(h));
                if (!inodes.count(m->udiag_ino))
                    continue;
                int attrs = static_cast<int>(h->nlmsg_len - NLMSG_LENGTH(sizeof *m));
                for (auto *a = reinterpret_cast<rtattr *>(const_cast<unix_diag_msg *>(m) + 1); RTA_OK(a, attrs);
                     a = RTA_NEXT(a, attrs)) {
                    unix_diag_rqlen q{};
                    if (a->rta_type == UNIX_DIAG_RQLEN && RTA_PAYLOAD(a) >= sizeof q) {
                        std::memcpy(&q, RTA_DATA(a), sizeof q);
                        unread = unread || q.udiag_rqueue > 0;
                    }
                }
            }
        }
        close(nl);
        return unread;
    }

    std::vector<pid_t> pids_;
    bool held_ = true;
};

} // namespace kqz::syskit

#endif
