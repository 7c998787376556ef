// The run's network namespaces: awlab-PID-isp (the ISP) and awlab-PID-gw
// (the gateway), the cable between them (and the VDSL line), this process's
// move into the gateway's namespace with a sysfs of its own, and the
// clean-up, its own and that of runs that are gone.
//
// A run is known by more than its pid: before it makes its namespaces it
// writes its record (its start time, field 22 of /proc/PID/stat) in root's
// own folder (/run/awlab/awlab-PID) and holds a write lock on it for its
// whole life. The namespaces awlab-N-* are a live run's only while the
// record awlab-N is locked (recordIsHeld): the lock is the process's own,
// so neither a new process with the pid, nor a process that calls itself
// gwsim, nor a pid read in another PID namespace (a run inside
// "unshare -p" is pid 2 there) keeps it. Any other's are stale: their
// processes are killed, each only once a pidfd holds it and it is seen in
// that namespace, and they are removed.
#ifndef GWSIM_LAB_NAMESPACES_H
#define GWSIM_LAB_NAMESPACES_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "lab/link.h"
#include "story.h"

namespace gwsim::lab {

// A network namespace's identity: device and inode of its nsfs file, as
// /run/netns/NAME and /proc/PID/ns/net show it.
struct NsIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool valid() const { return ino != 0; }
    bool operator==(const NsIdentity &o) const { return dev == o.dev && ino == o.ino; }
};
// Of a namespace file; invalid when there is none.
NsIdentity namespaceOf(const std::string &file);
// The live processes in the namespace (none when it is invalid).
std::vector<pid_t> processesIn(const NsIdentity &ns);
// Sends sig to pid only while pid is in ns: a pidfd holds the process, its
// namespace is read, and the signal goes through the pidfd, so that a pid
// reused in between gets nothing. True when the signal was sent.
bool signalIn(pid_t pid, const NsIdentity &ns, int sig);

// Whether a process holds a lock on the record file at path (a live run's
// record); false when there is none or no lock is held on it.
bool recordIsHeld(const std::string &path);

// The pid in a lab namespace's name, "awlab-PID-isp" or "awlab-PID-gw";
// "" for any other name.
std::string runOf(const std::string &ns);

class Namespaces {
public:
    explicit Namespaces(Story &story) : story_(story) {}
    Namespaces(const Namespaces &) = delete;
    Namespaces &operator=(const Namespaces &) = delete;

    // Removes stale runs' namespaces, records this run, and makes its
    // namespaces and the cable (ISP end up when eth1Up), with vdsl the VDSL
    // line too. False and the error when a step fails; what was made is
    // taken down by tearDown.
    // Each namespace's link events go to the link log from its making on.
    bool build(bool eth1Up, bool vdsl, std::string *error, LinkLog *links);
    // Whether this kernel makes 802.1Q devices (tried in the ISP's namespace).
    bool hasVlan();
    // As "ip netns exec" does: a mount namespace of this process's own, the
    // gateway's network namespace and its sysfs at /sys.
    bool enterGateway(std::string *error);
    bool entered() const { return entered_; }
    void leaveGateway();
    // The ISP's end of the cable up or down.
    void setIspLink(bool up);
    // The cable, the namespaces (with their devices) and the run's record.
    void tearDown(std::vector<std::string> *gone);

    const std::string &run() const { return run_; }  // awlab-PID
    const std::string &isp() const { return ispNs_; }
    const std::string &gateway() const { return gwNs_; }

private:
    void removeStale();
    bool record(std::string *error);

    Story &story_;
    std::string run_, ispNs_, gwNs_;
    std::string record_;  // the record's file, once written
    int recordFd_ = -1;   // holds the record's lock
    bool ispMade_ = false, gwMade_ = false, vethMade_ = false;
    int origMnt_ = -1, origNet_ = -1;
    bool entered_ = false;
};

}  // namespace gwsim::lab

#endif
