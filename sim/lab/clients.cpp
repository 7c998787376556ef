/*
 * Runs a child process for a probe or lasting connection and turns what it printed into events.
 * add() starts the client unless it is parked; after that poll() drives it, reaping a process that
 * ended, parsing its output file, and marking the client up or setting the time of the next try.
 * udhcpc and pppoe-discovery are judged when they end, pppd while it still runs, in pollSession().
 * The fields pid, up, parked and restartAt together hold a client's state, so a change to one has
 * to fit the others. Retries happen only when poll() is called again.
 */
#include "lab/clients.h"

#include <sys/wait.h>

#include "lab/limits.h"
#include "lab/output.h"
#include "lab/process.h"

namespace gwsim::lab {

namespace {

// pppd's exit status when the peer refused the credentials.
constexpr int kPppdAuthFailed = 19;

// The dot matters: with kUplink as eth1, the VLAN device eth1.7 counts and eth10 does not.
bool onUplink(const std::string &device) {
    return device == kUplink || device.rfind(std::string(kUplink) + ".", 0) == 0;
}

}  // namespace

// The start comes before the move into the list, so that the stored copy has the pid and the
// output file. The reference returned holds only until the list changes, since a later add() or
// remove() may move the elements.
Client &Clients::add(Client c) {
    if (!c.parked) {
        start(c);
    }
    clients_.push_back(std::move(c));
    return clients_.back();
}

// A probe and a connection may share a name, so owner and flag must both match. The erase
// invalidates the iterator, hence the return right after it; an unknown owner changes nothing.
void Clients::remove(const std::string &owner, bool connection) {
    for (auto c = clients_.begin(); c != clients_.end(); ++c) {
        if (c->connection == connection && c->owner == owner) {
            stop(*c);
            clients_.erase(c);
            return;
        }
    }
}

void Clients::stopAll() {
    for (Client &c : clients_) {
        stop(c);
    }
    clients_.clear();
}

// Has to make the same choice as start(), or the name differs from the program that runs.
const char *Clients::nameOf(const Client &c) const {
    return c.proto == "dhcp" ? "udhcpc" : kernel_.ppp ? "pppd" : "pppoe-discovery";
}

// The client must stay in the foreground (-f, nodetach), or c.pid would name a process that ends
// at once while the real one runs on unwatched. maxfail 1 makes pppd end after one failed attempt,
// which leaves the pace of the retries to poll().
void Clients::start(Client &c) {
    std::vector<std::string> argv;
    if (c.proto == "dhcp") {
        // -q ends udhcpc once it has a lease, the moment poll() waits for. With /bin/true as its
        // script the lease is not applied to the device; for a connection, configure() does that.
        argv = {"udhcpc", "-f",        "-q", "-i", c.device,
                "-s",     "/bin/true", "-t", "3",  "-T",
                "1",      "-A",        "1",  "-x", "hostname:" + ns_.run()};
    } else if (kernel_.ppp) {
        // A real session: pppd's PPPoE plug-in on the device, with the
        // section's credentials; it stays while the session is up.
        argv = {"pppd",
                "plugin",
                "pppoe.so",
                "nic-" + c.device,
                "user",
                c.username,
                "password",
                c.password,
                "noauth",
                "nodetach",
                "maxfail",
                "1",
                "noipdefault",
                "nodefaultroute",
                "lcp-echo-interval",
                "0",
                "noccp",
                "logfd",
                "2"};
        // Without a name of its own the session gets the kernel's next pppN; parsePppd() reports
        // the device in either case.
        if (!c.ifname.empty()) {
            argv.insert(argv.end(), {"ifname", c.ifname});
        }
    } else {
        argv = {"pppoe-discovery", "-I", c.device, "-t", "1", "-a", "1"};
    }
    // Named by a number: the owner's name comes from the committed file.
    c.output = dir_ + "/client-" + std::to_string(++runs_) + ".out";
    c.pid = startCommand(argv, c.output);
    c.up = false;
    // Only this copy, meant for the trace, hides the password; the client was started with the
    // real one.
    std::vector<std::string> shown = argv;
    for (size_t i = 0; i + 1 < shown.size(); ++i) {
        if (shown[i] == "password") {
            shown[i + 1] = "********";
        }
    }
    std::vector<Field> fields = {str("owner", c.owner), str("command", joined(shown))};
    for (Field &f : pidFields(c.pid)) {
        fields.push_back(std::move(f));
    }
    story_.trace("lab_client", std::move(fields));
}

// Leaves up as it was, because carrierChanged() reads it afterwards to decide on an event. The pid
// of -1 makes a second stop() harmless and keeps poll() from waiting for a child already ended.
void Clients::stop(Client &c) {
    if (c.pid > 0) {
        endChild(c.pid);
        c.pid = -1;
    }
}

// A lasting connection's lease on its device: the address goes on it, and
// the kernel's word on the device is the story's.
std::string Clients::configure(const std::string &device, const std::string &address) {
    std::string out;
    // The result is not checked here: the command also fails when the address is already there, as
    // after a carrier that came back. configuredOn() asks the kernel instead.
    runCommand({"ip", "addr", "add", address + "/24", "dev", device}, &out);
    return configuredOn(device, address);
}

std::string Clients::configuredOn(const std::string &device, const std::string &address) {
    std::string out;
    if (runCommand({"ip", "-o", "-4", "addr", "show", "dev", device}, &out) == 0) {
        const std::string inet = inetWith(out, address);
        if (!inet.empty()) {
            return ", configured on " + device + " (" + inet + ")";
        }
    }
    return ", but " + address + " is not on " + device;
}

void Clients::carrierChanged(bool carrier, std::vector<LabEvent> *events) {
    for (Client &c : clients_) {
        if (!c.connection || !onUplink(c.device)) {
            continue;
        }
        // A connection still asking is stopped without an event, since nobody was told it was up.
        // Parked then keeps poll() from restarting it, and only a parked client starts when the
        // carrier returns, so a repeated "up" makes no second process.
        if (!carrier) {
            stop(c);
            if (c.up) {
                LabEvent d;
                d.kind = LabEvent::Kind::connectionDown;
                d.name = c.owner;
                d.device = c.device;
                d.proto = c.proto;
                d.detail = "eth1 lost its carrier";
                events->push_back(d);
            }
            c.up = false;
            c.parked = true;
        } else if (c.parked) {
            c.parked = false;
            start(c);
        }
    }
}

void Clients::poll(uint64_t now, std::vector<LabEvent> *events) {
    for (Client &c : clients_) {
        // pppd runs as long as its session, so waiting for its end, as below, would report the
        // session too late.
        if (c.pid > 0 && c.proto == "pppoe" && kernel_.ppp) {
            pollSession(c, now, events);
            continue;
        }
        if (c.pid > 0) {
            int status = 0;
            if (waitpid(c.pid, &status, WNOHANG) != c.pid) {
                continue;
            }
            c.pid = -1;
            const std::string text = readFile(c.output);
            // Both are needed, exit status 0 and a result that can be parsed; otherwise detail
            // stays empty and the client is tried again after kRetryMillis. A client that
            // succeeded has pid -1 and up set, so neither branch of poll() touches it again.
            const bool exited0 = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            LabEvent e;
            e.kind = c.connection ? LabEvent::Kind::connectionUp : LabEvent::Kind::probeUp;
            e.name = c.owner;
            e.device = c.device;
            e.proto = c.proto;
            if (c.proto == "dhcp") {
                const std::optional<DhcpLease> lease = parseUdhcpc(text);
                if (exited0 && lease) {
                    e.detail = "lease of " + lease->address + " from the DHCP server " + lease->server;
                    const std::string mac = leasedMac(readFile(leaseFile_), lease->address);
                    if (!mac.empty()) {
                        e.detail += ", leased to " + mac;
                    }
                    if (c.connection) {
                        e.detail += configure(c.device, lease->address);
                    }
                }
            } else {
                const std::string ac = parseDiscovery(text);
                if (exited0 && !ac.empty()) {
                    e.detail = "offer (PADO) from the access concentrator " + ac;
                }
            }
            if (!e.detail.empty()) {
                c.up = true;
                events->push_back(e);
            } else {
                c.restartAt = now + kRetryMillis;
            }
        } else if (!c.up && !c.parked && now >= c.restartAt) {
            start(c);
        }
    }
}

// A pppd client: up once IPCP has the addresses (not on the offer alone);
// when it ends, the session is gone, and a refusal is said once.
void Clients::pollSession(Client &c, uint64_t now, std::vector<LabEvent> *events) {
    // The end is looked for before the output is read: in the other order, a pppd ending in
    // between would lose its last lines.
    int status = 0;
    const bool ended = waitpid(c.pid, &status, WNOHANG) == c.pid;
    const std::string text = readFile(c.output);
    const PppdSession s = parsePppd(text);
    LabEvent e;
    e.name = c.owner;
    e.device = c.device;
    e.proto = c.proto;
    // This also runs for a pppd that has already ended. A connection that came up and ended
    // between two polls therefore gives connectionUp and then connectionDown in one call.
    if (!c.up && s.up) {
        e.kind = c.connection ? LabEvent::Kind::connectionUp : LabEvent::Kind::probeUp;
        e.detail = "PPPoE session " + s.session + " with " + s.peer + ", user " + c.username + " accepted (" +
                   (s.chap ? "CHAP" : "PAP") + "), local " + s.local + " remote " + s.remote + " on " + s.ifname;
        if (c.connection) {
            e.detail += configuredOn(s.ifname, s.local);
        }
        c.up = true;
        events->push_back(e);
    }
    if (!ended) {
        return;
    }
    c.pid = -1;
    c.restartAt = now + kRetryMillis;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (c.up) {
        c.up = false;
        // A probe's session ends without an event, as LabEvent has no kind for it; poll() starts
        // pppd again once restartAt is reached.
        if (c.connection) {
            e.kind = LabEvent::Kind::connectionDown;
            e.detail = "pppd ended (exit status " + std::to_string(code) + ")";
            events->push_back(e);
        }
    } else if (!c.said) {
        c.said = true;
        const bool refused = code == kPppdAuthFailed || s.authFailed;
        story_.say(2, "lab_session",
                   "kernel: pppd on " + c.device + ": " +
                       (refused ? "authentication refused by the access concentrator (user " + c.username + ")"
                                : "no session (exit status " + std::to_string(code) + "): " + lastLine(text)) +
                       "; it asks again, the probe stays down",
                   {str("device", c.device), flag("refused", refused)});
    }
}

}  // namespace gwsim::lab
