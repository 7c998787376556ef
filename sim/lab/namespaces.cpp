#include "lab/namespaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lab/limits.h"
#include "lab/output.h"
#include "lab/process.h"

namespace gwsim::lab {

namespace {

std::vector<std::string> entriesOf(const char *folder) {
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder)) {
        while (const dirent *e = readdir(dir)) {
            names.emplace_back(e->d_name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string recordOf(const std::string &run) { return std::string(kRecordFolder) + "/" + run; }

// A lock of that type (F_RDLCK, F_WRLCK) over the whole file.
struct flock wholeFile(short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    return l;
}

// Whether the run awlab-PID is alive: its gwsim holds a write lock on its
// record for its whole life (fcntl's, the process's own: no child of it
// has it, and it goes when the process ends, however it ends). A record
// that can be locked, or none, is a dead run's, whatever PID namespace the
// pid in its name was counted in.
bool runIsAlive(const std::string &pidText) { return recordIsHeld(recordOf(kRunPrefix + pidText)); }

int pidfdOpen(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfdSignal(int fd, int sig) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
#else
    (void)fd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

}  // namespace

NsIdentity namespaceOf(const std::string &file) {
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        return {};
    }
    return {st.st_dev, st.st_ino};
}

std::vector<pid_t> processesIn(const NsIdentity &ns) {
    std::vector<pid_t> pids;
    if (!ns.valid()) {
        return pids;
    }
    for (const std::string &name : entriesOf("/proc")) {
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        if (namespaceOf("/proc/" + name + "/ns/net") == ns) {
            pids.push_back(static_cast<pid_t>(std::atol(name.c_str())));
        }
    }
    return pids;
}

bool signalIn(pid_t pid, const NsIdentity &ns, int sig) {
    if (pid <= 1 || pid == getpid() || !ns.valid()) {
        return false;
    }
    const std::string nsFile = "/proc/" + std::to_string(pid) + "/ns/net";
    const int fd = pidfdOpen(pid);
    if (fd < 0) {
        // A kernel without pidfds (before 5.3): checked just before the kill.
        return errno == ENOSYS && namespaceOf(nsFile) == ns && kill(pid, sig) == 0;
    }
    // While the pidfd holds the process, pid is its: when the signal reaches
    // it, the namespace read before was its own.
    const bool sent = namespaceOf(nsFile) == ns && pidfdSignal(fd, sig) == 0;
    close(fd);
    return sent;
}

bool recordIsHeld(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct flock l = wholeFile(F_RDLCK);
    // Only a lock that another process holds refuses ours; this process
    // holds none on another run's record, and closing fd releases ours.
    const bool held = fcntl(fd, F_SETLK, &l) != 0 && (errno == EAGAIN || errno == EACCES);
    close(fd);
    return held;
}

std::string runOf(const std::string &ns) {
    const size_t prefix = sizeof kRunPrefix - 1;
    if (ns.rfind(kRunPrefix, 0) != 0) {
        return "";
    }
    const size_t dash = ns.find('-', prefix);
    if (dash == std::string::npos) {
        return "";
    }
    const std::string pid = ns.substr(prefix, dash - prefix);
    const std::string role = ns.substr(dash);
    const bool digits = !pid.empty() && pid.size() <= 9 && pid.find_first_not_of("0123456789") == std::string::npos;
    return digits && (role == "-isp" || role == "-gw") ? pid : "";
}

// The namespaces awlab-PID-* of runs that are gone (killed with SIGKILL,
// say): the processes still in them are killed, then the namespaces are
// deleted, and with them their devices; the records of runs that are gone
// go too.
void Namespaces::removeStale() {
    for (const std::string &ns : entriesOf(kNetnsFolder)) {
        const std::string pidText = runOf(ns);
        if (pidText.empty() || runIsAlive(pidText)) {
            continue;
        }
        const NsIdentity id = namespaceOf(std::string(kNetnsFolder) + "/" + ns);
        std::vector<std::string> killed;
        for (const pid_t pid : processesIn(id)) {
            const std::string comm = lastLine(readFile("/proc/" + std::to_string(pid) + "/comm"));
            if (signalIn(pid, id, SIGKILL)) {
                killed.push_back(comm + " (pid " + std::to_string(pid) + ")");
            }
        }
        std::string out;
        const bool gone = runCommand({"ip", "netns", "del", ns}, &out) == 0;
        std::string text = "lab: an earlier run (gwsim pid " + pidText + ") no longer exists: its namespace " + ns +
                           (gone ? " is removed, with its devices" : " cannot be removed: " + lastLine(out));
        if (!killed.empty()) {
            text += "; killed in it: ";
            for (size_t i = 0; i < killed.size(); ++i) {
                text += (i == 0 ? "" : ", ") + killed[i];
            }
        }
        story_.say(0, "lab", text, {str("stale", ns), flag("removed", gone)});
    }
    const size_t prefix = sizeof kRunPrefix - 1;
    for (const std::string &name : entriesOf(kRecordFolder)) {
        const std::string pidText = name.rfind(kRunPrefix, 0) == 0 ? name.substr(prefix) : "";
        if (!pidText.empty() && pidText.find_first_not_of("0123456789") == std::string::npos && !runIsAlive(pidText)) {
            unlink(recordOf(name).c_str());
        }
    }
}

// The run's record: its start time, in root's own folder, locked for the
// whole life of this process (recordIsHeld) before any namespace of the
// run exists. It is written whole and locked under a name of its own, then
// linked in: a record is never seen unlocked, and a live run's record of
// the same pid (in another PID namespace) is never replaced.
bool Namespaces::record(std::string *error) {
    mkdir(kRecordFolder, 0700);
    struct stat st;
    if (lstat(kRecordFolder, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0 || (st.st_mode & 022) != 0) {
        *error = std::string("the lab's record folder ") + kRecordFolder +
                 " is not a folder of root's own that only root can write";
        return false;
    }
    const std::string started = std::to_string(processStartTime(getpid())) + "\n";
    const std::string file = recordOf(run_);
    const std::string temp = std::string(kRecordFolder) + "/." + run_ + ".new";
    unlink(temp.c_str());  // a dead run's of this pid
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct flock l = wholeFile(F_WRLCK);
    if (fd < 0 || write(fd, started.data(), started.size()) != static_cast<ssize_t>(started.size()) ||
        fcntl(fd, F_SETLK, &l) != 0) {
        *error = "the lab cannot write its record " + temp + ": " + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
            unlink(temp.c_str());
        }
        return false;
    }
    const bool linked = link(temp.c_str(), file.c_str()) == 0;
    const int linkError = errno;
    unlink(temp.c_str());
    if (!linked) {
        close(fd);
        *error = "the lab cannot write its record " + file + ": " +
                 (linkError == EEXIST ? "a live run of pid " + std::to_string(getpid()) +
                                            " in another PID namespace holds it"
                                      : std::string(std::strerror(linkError)));
        return false;
    }
    record_ = file;
    recordFd_ = fd;
    return true;
}

bool Namespaces::build(bool eth1Up, bool vdsl, std::string *error, LinkLog *links) {
    removeStale();
    run_ = kRunPrefix + std::to_string(getpid());
    ispNs_ = run_ + "-isp";
    gwNs_ = run_ + "-gw";
    if (!record(error)) {
        return false;
    }
    std::string out;
    auto step = [&](const std::vector<std::string> &argv, bool *made) {
        if (runCommand(argv, &out) != 0) {
            *error = "the lab cannot be built: '" + joined(argv) + "' failed: " + lastLine(out);
            return false;
        }
        if (made != nullptr) {
            *made = true;
        }
        return true;
    };
    if (!step({"ip", "netns", "add", ispNs_}, &ispMade_) || !step({"ip", "netns", "add", gwNs_}, &gwMade_)) {
        return false;
    }
    links->watch(ispNs_);
    links->watch(gwNs_);
    if (!step({"ip", "link", "add", kIspEnd, "netns", ispNs_, "type", "veth", "peer", "name", kUplink, "netns", gwNs_},
              &vethMade_) ||
        !step({"ip", "-n", ispNs_, "link", "set", "lo", "up"}, nullptr) ||
        !step({"ip", "-n", gwNs_, "link", "set", "lo", "up"}, nullptr) ||
        !step({"ip", "-n", ispNs_, "addr", "add", kIspAddress, "dev", kIspEnd}, nullptr) ||
        !step({"ip", "-n", ispNs_, "link", "set", kIspEnd, eth1Up ? "up" : "down"}, nullptr) ||
        !step({"ip", "-n", gwNs_, "link", "set", kUplink, "up"}, nullptr)) {
        return false;
    }
    story_.say(0, "lab",
               "lab: network namespaces " + ispNs_ + " (ISP) and " + gwNs_ + " (gateway), cable " + kIspEnd + " <-> " +
                   kUplink + ", ISP at " + kIspAddress + ", ISP end " + (eth1Up ? "up" : "down"),
               {str("isp", ispNs_), str("gateway", gwNs_)});
    if (vdsl) {
        // The VDSL line as a second cable: the gateway's ptm0, the ISP's isp1.
        if (!step({"ip", "link", "add", kIspDsl, "netns", ispNs_, "type", "veth", "peer", "name", kPtm, "netns", gwNs_},
                  nullptr) ||
            !step({"ip", "-n", ispNs_, "link", "set", kIspDsl, "up"}, nullptr) ||
            !step({"ip", "-n", gwNs_, "link", "set", kPtm, "up"}, nullptr)) {
            return false;
        }
        story_.say(0, "lab", std::string("lab: the VDSL line is a second cable, ") + kIspDsl + " <-> " + kPtm);
    }
    return true;
}

bool Namespaces::hasVlan() {
    return runCommand({"ip", "-n", ispNs_, "link", "add", "link", kIspEnd, "name", kVlanProbeDevice, "type", "vlan",
                       "id", kVlanProbeId}) == 0 &&
           runCommand({"ip", "-n", ispNs_, "link", "del", kVlanProbeDevice}) == 0;
}

bool Namespaces::enterGateway(std::string *error) {
    origMnt_ = ::open("/proc/self/ns/mnt", O_RDONLY | O_CLOEXEC);
    origNet_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int gw = ::open((std::string(kNetnsFolder) + "/" + gwNs_).c_str(), O_RDONLY | O_CLOEXEC);
    if (origMnt_ < 0 || origNet_ < 0 || gw < 0) {
        *error = std::string("the lab cannot open the namespaces: ") + std::strerror(errno);
        if (gw >= 0) {
            close(gw);
        }
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        *error = std::string("the lab cannot make a mount namespace: ") + std::strerror(errno);
        close(gw);
        return false;
    }
    entered_ = true;
    const bool ok = mount("none", "/", "none", MS_SLAVE | MS_REC, nullptr) == 0 && setns(gw, CLONE_NEWNET) == 0;
    close(gw);
    if (!ok) {
        *error = std::string("the lab cannot enter the gateway's namespace: ") + std::strerror(errno);
        return false;
    }
    umount2("/sys", MNT_DETACH);
    if (mount(gwNs_.c_str(), "/sys", "sysfs", 0, nullptr) != 0) {
        *error = std::string("the lab cannot mount the gateway's sysfs: ") + std::strerror(errno);
        return false;
    }
    return true;
}

void Namespaces::leaveGateway() {
    if (entered_) {
        if (setns(origNet_, CLONE_NEWNET) != 0 || setns(origMnt_, CLONE_NEWNS) != 0) {
            story_.say(0, "lab", std::string("lab: cannot leave the gateway's namespace: ") + std::strerror(errno));
        }
        entered_ = false;
    }
}

void Namespaces::setIspLink(bool up) {
    std::string out;
    if (runCommand({"ip", "-n", ispNs_, "link", "set", kIspEnd, up ? "up" : "down"}, &out) != 0) {
        story_.say(1, "lab", "lab: the ISP end does not go " + std::string(up ? "up" : "down") + ": " + lastLine(out));
    }
}

void Namespaces::tearDown(std::vector<std::string> *gone) {
    if (vethMade_ && runCommand({"ip", "-n", ispNs_, "link", "del", kIspEnd}) == 0) {
        gone->push_back(std::string(kIspEnd) + " <-> " + kUplink);
    }
    vethMade_ = false;
    for (auto [made, ns] : {std::pair<bool *, std::string *>{&gwMade_, &gwNs_}, {&ispMade_, &ispNs_}}) {
        if (*made) {
            std::string out;
            if (runCommand({"ip", "netns", "del", *ns}, &out) == 0) {
                gone->push_back(*ns);
            } else {
                story_.say(0, "lab", "lab: cannot delete the namespace " + *ns + ": " + lastLine(out));
            }
            *made = false;
        }
    }
    if (!record_.empty()) {
        unlink(record_.c_str());
        record_.clear();
    }
    if (recordFd_ >= 0) {
        close(recordFd_);  // the lock goes with it
        recordFd_ = -1;
    }
    for (int *fd : {&origMnt_, &origNet_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

}  // namespace gwsim::lab
