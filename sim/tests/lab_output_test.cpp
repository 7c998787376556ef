// The lab's reading of its tools' output (lab/output.h) against output
// captured from the tools (lab_output/), and the namespace checks of the
// stale-run clean-up (lab/namespaces.h) that need no root.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lab/namespaces.h"
#include "lab/output.h"
#include "lab/process.h"

namespace {

using namespace gwsim::lab;

std::string fixture(const char *name) { return readFile(std::string(LAB_OUTPUT_DIR) + "/" + name); }

TEST(LabOutput, UdhcpcLeaseNamesAddressAndServer) {
    // The select line before it names the same address: the lease line counts.
    const std::optional<DhcpLease> lease = parseUdhcpc(fixture("udhcpc_lease.out"));
    ASSERT_TRUE(lease);
    EXPECT_EQ(lease->address, "10.77.0.100");
    EXPECT_EQ(lease->server, "10.77.0.1");
    EXPECT_FALSE(parseUdhcpc(fixture("udhcpc_no_answer.out")));
    EXPECT_FALSE(parseUdhcpc(""));
}

TEST(LabOutput, DiscoveryOfferNamesTheAccessConcentrator) {
    EXPECT_EQ(parseDiscovery(fixture("discovery_offer.out")), "awlab-4242-ac");
    EXPECT_EQ(parseDiscovery(fixture("discovery_timeout.out")), "");
}

TEST(LabOutput, PppdSessionUpOnlyWithItsAddresses) {
    const PppdSession s = parsePppd(fixture("pppd_probe_session.out"));
    EXPECT_TRUE(s.up);
    EXPECT_EQ(s.session, "1");
    EXPECT_EQ(s.peer, "02:aa:00:00:00:c8 via interface awp_x_1_0");
    EXPECT_EQ(s.ifname, "ppp0");
    EXPECT_EQ(s.local, "10.78.200.10");  // not the IPv6 link-local line before it
    EXPECT_EQ(s.remote, "10.78.200.1");
    EXPECT_TRUE(s.chap);
    EXPECT_FALSE(s.authFailed);

    // Up only at IPCP: the session, CHAP and IPv6's addresses alone are not.
    const std::string text = fixture("pppd_probe_session.out");
    EXPECT_FALSE(parsePppd(text.substr(0, text.find("local  IP address"))).up);

    // The connection's session device, renamed from ppp0 as the host names it.
    const PppdSession renamed = parsePppd(fixture("pppd_connection_session.out"));
    EXPECT_TRUE(renamed.up);
    EXPECT_EQ(renamed.session, "2");
    EXPECT_EQ(renamed.ifname, "pppoe-awn1");
    EXPECT_EQ(renamed.local, "10.78.200.11");

    // The session is there, its CHAP refused: never up.
    const PppdSession refused = parsePppd(fixture("pppd_chap_refused.out"));
    EXPECT_FALSE(refused.up);
    EXPECT_TRUE(refused.authFailed);
    EXPECT_FALSE(refused.chap);
}

TEST(LabOutput, InetOfTheConfiguredAddressOnly) {
    const std::string dhcp = fixture("ip_addr_dhcp.out");
    EXPECT_EQ(inetWith(dhcp, "10.77.0.100"), "inet 10.77.0.100/24 scope global awd_x_32_1");
    EXPECT_EQ(inetWith(dhcp, "10.77.0.10"), "");  // a prefix of the address is not it
    EXPECT_EQ(inetWith(fixture("ip_addr_ppp.out"), "10.78.100.11"),
              "inet 10.78.100.11 peer 10.78.100.1/32 scope global pppoe-awn1");
    EXPECT_EQ(inetWith("", "10.78.100.11"), "");
}

TEST(LabOutput, LinkNamesWithoutTheirParent) {
    EXPECT_EQ(linkNames(fixture("ip_link_macvlan.out")), (std::vector<std::string>{"awd_x_32_1", "awp_x_32_1"}));
    EXPECT_EQ(linkNames(""), std::vector<std::string>{});
}

TEST(LabOutput, LeasedMacByAddress) {
    const std::string leases = fixture("dnsmasq.leases");
    EXPECT_EQ(leasedMac(leases, "10.77.0.100"), "02:10:18:01:00:01");
    EXPECT_EQ(leasedMac(leases, "10.77.0.101"), "02:10:18:01:00:02");
    EXPECT_EQ(leasedMac(leases, "10.77.0.10"), "");
}

TEST(LabOutput, AtmtcpInterface) {
    EXPECT_EQ(parseAtmtcpInterface("Link 0: virtual interface 2\n"), 2);
    EXPECT_EQ(parseAtmtcpInterface("Link 0: virtual interface 0\n"), 0);
    EXPECT_EQ(parseAtmtcpInterface("atmtcp: connect: Connection refused\n"), -1);
}

TEST(LabOutput, StartTimeIsField22AfterTheCommand) {
    // A command name with blanks and parentheses does not shift the fields.
    const std::string tail = " S 1 1 1 0 -1 4194560 100 0 0 0 0 0 0 0 20 0 1 0 126140 3129344 397";
    EXPECT_EQ(startTimeOf("15698 (cat)" + tail), 126140u);
    EXPECT_EQ(startTimeOf("15698 (gwsim --lab) (x)" + tail), 126140u);
    EXPECT_EQ(startTimeOf("15698 (cat) S 1 1"), 0u);
    EXPECT_EQ(startTimeOf(""), 0u);
    EXPECT_EQ(startTimeOf(readFile("/proc/self/stat")), processStartTime(getpid()));
    EXPECT_NE(processStartTime(getpid()), 0u);
}

TEST(LabNamespaces, RunOfNamesOnlyTheLabsOwn) {
    struct Case {
        const char *name, *pid;
    };
    const Case cases[] = {
        {"awlab-123-isp", "123"}, {"awlab-123-gw", "123"},  {"awlab-123-ac", ""},
        {"awlab--gw", ""},        {"awlab-12a-gw", ""},     {"awlab-1234567890-gw", ""},
        {"xawlab-1-gw", ""},      {"awlab-check-4242", ""}, {"awlab-1-gw-x", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(runOf(c.name), c.pid) << c.name;
    }
}

// A process is signalled only while it is in the namespace named: not when
// the identity is another's, nor after it has gone.
TEST(LabNamespaces, SignalOnlyInsideTheNamespace) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const NsIdentity here = namespaceOf("/proc/self/ns/net");
    ASSERT_TRUE(here.valid());
    NsIdentity other = here;
    other.ino += 1;
    EXPECT_FALSE(signalIn(child, other, SIGKILL));
    EXPECT_FALSE(signalIn(child, NsIdentity{}, SIGKILL));
    const std::vector<pid_t> in = processesIn(here);
    EXPECT_NE(std::find(in.begin(), in.end(), child), in.end());
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0);  // still alive
    EXPECT_TRUE(signalIn(child, here, SIGKILL));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(signalIn(child, here, SIGKILL));     // reaped: nothing to signal
    EXPECT_FALSE(signalIn(getpid(), here, SIGKILL));  // never this process
}

}  // namespace
