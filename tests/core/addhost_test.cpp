// Adding hosts from text: which lookups are made, duplicates, a full list, and a pasted listing
// through the real resolver.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "core/addhost.h"
#include "core/tolvohosts.h"
#include "base/textutils.h"
#include "support/messagerecorder.h"

namespace {

class AddHostTest : public ::testing::Test {
 protected:
  TManualClock clock{encodeDateTime(2026, 5, 1, 9, 0, 0)};
  TTolvoHosts list{clock};
  std::vector<std::string> lookups;  // "forward text" / "reverse text"
  std::map<std::string, std::string> answers;
  TMessageRecorder recorder;

  void SetUp() override {
    list.nameLookup = [this](const std::string& text, bool forward) {
      lookups.push_back((forward ? "forward " : "reverse ") + text);
      const auto found = answers.find(text);
      return found == answers.end() ? text : found->second;
    };
  }
};

TEST_F(AddHostTest, AnAddressWithoutReverseLookupIsTakenAsItIs) {
  TTolvoHost* host = list.addHost("127.0.0.7", false);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(lookups.empty());
  EXPECT_EQ(host->hostName, "127.0.0.7");
  EXPECT_EQ(host->ipAddress, "127.0.0.7");
  EXPECT_EQ(host->callingName, "127.0.0.7");
  EXPECT_EQ(host->timeout, 2000);
  EXPECT_EQ(host->interval, 4);
  EXPECT_EQ(list.hostAt(1), host);
}

TEST_F(AddHostTest, LookupsFollowTheKindOfText) {
  answers = {{"127.0.0.8", "eight.test"}, {"gw.example.org", "127.0.0.9"}};
  TTolvoHost* byAddress = list.addHost("127.0.0.8", true);
  ASSERT_NE(byAddress, nullptr);
  EXPECT_EQ(byAddress->hostName, "eight.test");
  EXPECT_EQ(byAddress->ipAddress, "127.0.0.8");
  EXPECT_EQ(byAddress->callingName, "eight.test");

  TTolvoHost* byName = list.addHost("gw.example.org", true);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->hostName, "gw.example.org");
  EXPECT_EQ(byName->ipAddress, "127.0.0.9");
  EXPECT_EQ(lookups, (std::vector<std::string>{"reverse 127.0.0.8", "forward gw.example.org"}))
      << "a name is only looked up forward, even with reverse lookups on";

  TTolvoHost* unresolved = list.addHost("nowhere.test", false);
  ASSERT_NE(unresolved, nullptr);
  EXPECT_EQ(unresolved->ipAddress, "nowhere.test");
  EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(AddHostTest, DuplicatesByNameOrAddressAreRefusedSilently) {
  answers = {{"router.lan.net", "127.0.0.5"}, {"Router.lan.net", "127.0.0.5"},
             {"Other.lan.net", "127.0.0.6"}};
  ASSERT_NE(list.addHost("router.lan.net", false), nullptr);
  EXPECT_EQ(list.addHost("router.lan.net", false), nullptr);
  EXPECT_EQ(list.addHost("127.0.0.5", false), nullptr);
  EXPECT_FALSE(list.hostExists("Router.lan.net")) << "names are compared case-sensitively";
  EXPECT_EQ(list.addHost("Router.lan.net", false), nullptr) << "refused through its address";
  EXPECT_NE(list.addHost("Other.lan.net", false), nullptr);
  EXPECT_EQ(list.hostCount(), 2);
  EXPECT_TRUE(list.hostExists("127.0.0.6"));
  EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(AddHostTest, TheTwoHundredFiftySixthHostIsDroppedSilently) {
  for (int i = 1; i <= 255; ++i) {
    auto host = list.newHost();
    host->ipAddress = host->hostName = "h" + std::to_string(i);
    ASSERT_TRUE(list.appendHost(host));
  }
  EXPECT_EQ(list.addHost("127.0.0.200", false), nullptr);
  EXPECT_EQ(list.hostCount(), 255);
  EXPECT_TRUE(recorder.messages().empty());
}

TEST_F(AddHostTest, TextThatIsNeitherIsShownAndStillAdded) {
  TTolvoHost* host = list.addHost("not a host!", true);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"not a host!"}));
  EXPECT_EQ(host->hostName, "not a host!");
  EXPECT_EQ(host->ipAddress, "not a host!");
  EXPECT_TRUE(lookups.empty());
}

TEST_F(AddHostTest, AFailingLookupAddsNothing) {
  list.nameLookup = [](const std::string&, bool) -> std::string {
    throw std::runtime_error("lookup could not start");
  };
  EXPECT_THROW(list.addHost("gw.example.org", false), std::runtime_error);
  EXPECT_EQ(list.hostCount(), 0);
}

TEST_F(AddHostTest, Ipv6LiteralsAreAddressesInCanonicalForm) {
  answers = {{"::1", "six.test"}, {"only-six.example.org", "2001:db8::5"}};
  TTolvoHost* plain = list.addHost("0:0::0001", false);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->hostName, "::1");
  EXPECT_EQ(plain->ipAddress, "::1");
  EXPECT_TRUE(lookups.empty());
  EXPECT_EQ(list.addHost("::1", true), nullptr) << "the same address, written otherwise";
  EXPECT_EQ(lookups, std::vector<std::string>{"reverse ::1"});

  TTolvoHost* byName = list.addHost("only-six.example.org", false);
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName->ipAddress, "2001:db8::5");
  EXPECT_TRUE(recorder.messages().empty());
}

// The whole Add of one pasted text, part by part, and what its report says.
class AddReportTest : public AddHostTest {
 protected:
  TAddReport report;
  void paste(const std::string& text, bool reverse = false) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      for (const THostPart& part : hostParts(line)) addHostPart(list, part, reverse, report);
  }
  void fill(int count) {
    for (int i = 1; i <= count; ++i) {
      auto host = list.newHost();
      host->ipAddress = host->hostName = "h" + std::to_string(i);
      ASSERT_TRUE(list.appendHost(host));
    }
  }
};

TEST_F(AddReportTest, ReportNamesEveryPartThatWasNotAddedAndWhy) {
  answers = {{"gw.example.org", "127.0.0.9"}};
  fill(249);
  paste(" 1  gw.example.org (127.0.0.9)  1 ms\n"
        "lost.example.org\n"
        "::1 fe80::1%nosuchif0 fe80::1%bad;zone :: fe80::2\n"
        "router.internal\n"
        "x.internal y.internal\n"
        "10.1.0.0/28 10.2.0.0/0 10.3.0.0/33 10.4.0.0/22\n"
        "127.0.0.21 127.0.0.22 127.0.0.23 127.0.0.21\n");
  EXPECT_EQ(list.hostCount(), 255);
  EXPECT_EQ(report.added, 6);
  EXPECT_EQ(report.lines(),
            (std::vector<std::string>{
                "Added 6 hosts.",
                "lost.example.org: added, but the name does not resolve: its pings will fail",
                "fe80::2: added, but a link-local address needs its interface after \"%\" (such as "
                "fe80::2%eth0): its pings will fail",
                "Not added:",
                "  127.0.0.9: already in the list",
                "  fe80::1%nosuchif0: no network interface \"nosuchif0\" on this machine",
                "  fe80::1%bad;zone: no interface name or number after \"%\"",
                "  ::: the unspecified address is no host",
                "  router.internal: its last label \"internal\" is longer than four letters; offered below",
                "  x.internal: its last label \"internal\" is longer than four letters",
                "  y.internal: its last label \"internal\" is longer than four letters",
                "  10.1.0.0/28: a block of 14 addresses (its network and broadcast addresses left out); offered below",
                "  10.2.0.0/0: /0 is the whole IPv4 address space",
                "  10.3.0.0/33: /33 is longer than an IPv4 address (at most /32)",
                "  10.4.0.0/22: a /22 block holds 1024 addresses, more than 256",
                "  127.0.0.21: already in the list",
                "  127.0.0.23: the list is full (255 hosts)",
            }));
  ASSERT_EQ(report.offers.size(), 2u);
  EXPECT_EQ(report.offers[0].text, "router.internal");
  EXPECT_TRUE(report.offers[1].block);
}

TEST_F(AddReportTest, OfferedNamesAndBlocksAreAddedOnRequest) {
  answers = {{"router.internal", "127.0.0.30"}, {"six.internal", "::1"}};
  EXPECT_EQ(addNamedHost(list, "router.internal", report), TAddOutcome::Added);
  EXPECT_EQ(addNamedHost(list, "six.internal", report), TAddOutcome::Added);
  EXPECT_EQ(addNamedHost(list, "gone.internal", report), TAddOutcome::NotResolved);
  EXPECT_EQ(addNamedHost(list, "router.internal", report), TAddOutcome::Duplicate);
  EXPECT_EQ(list.hostAt(1)->ipAddress, "127.0.0.30");
  EXPECT_EQ(list.hostAt(1)->callingName, "router.internal");
  EXPECT_EQ(list.hostAt(2)->ipAddress, "::1");
  EXPECT_EQ(list.hostCount(), 2);

  fill(250);  // three slots left for a block of six, one of whose addresses is listed already
  auto first = list.newHost();
  first->ipAddress = first->hostName = "127.0.1.1";
  ASSERT_TRUE(list.appendHost(first));
  TAddReport blockReport;
  int asked = 0;
  addAddressBlock(list, *parseAddressBlock("127.0.1.0/29"), false, blockReport, [&] { return ++asked > 0; });
  EXPECT_EQ(list.hostCount(), 255);
  EXPECT_EQ(blockReport.added, 2);
  EXPECT_EQ(blockReport.lines(), (std::vector<std::string>{"Added 2 hosts.", "Not added:",
                                                           "  127.0.1.1: already in the list",
                                                           "  127.0.1.4 to 127.0.1.6: the list is full (255 hosts)"}));
  EXPECT_TRUE(recorder.messages().empty());
}

// A paste from a spreadsheet, a config file, a browser and a terminal: every form gives its host,
// and every part that was not added is named with its reason.
TEST_F(AddReportTest, APasteOfEveryFormAddsExactlyItsHosts) {
  answers = {{"gw.example.org", "127.0.0.20"}, {"localhost", "127.0.0.1"}};
  std::istringstream lines(
      "127.0.0.4, 127.0.0.5;\n"
      "127.0.0.14,127.0.0.15\t127.0.0.16\n"
      "\"127.0.0.6\" 'gw.example.org'\n"
      "host=127.0.0.7 127.0.0.8:80 [::1]:8080\n"
      "https://admin:hunter2@127.0.0.11:8443/path root@127.0.0.12\n"
      "localhost lost.example.org, 127.0.0.13:99999 \"[::2\n"
      "999.1.2.3 0.0.0.0 255.255.255.255 224.0.0.1 10.9.0.0/30\n");
  for (std::string line; std::getline(lines, line);)
    for (const THostPart& part : hostParts(line, {"localhost"})) addHostPart(list, part, false, report);
  std::vector<std::string> addresses;
  for (int slot = 1; slot <= list.hostCount(); ++slot) addresses.push_back(list.hostAt(slot)->ipAddress);
  EXPECT_EQ(addresses, (std::vector<std::string>{"127.0.0.4", "127.0.0.5", "127.0.0.14", "127.0.0.15",
                                                 "127.0.0.16", "127.0.0.6", "127.0.0.20", "127.0.0.7",
                                                 "127.0.0.8", "::1", "127.0.0.11", "127.0.0.12",
                                                 "::2"}));
  EXPECT_EQ(report.lines(),
            (std::vector<std::string>{
                "Added 13 hosts.",
                "127.0.0.4: added from \"127.0.0.4,\"",
                "127.0.0.5: added from \"127.0.0.5;\"",
                "127.0.0.14: added from \"127.0.0.14,127.0.0.15\t127.0.0.16\"",
                "127.0.0.15: added from \"127.0.0.14,127.0.0.15\t127.0.0.16\"",
                "127.0.0.16: added from \"127.0.0.14,127.0.0.15\t127.0.0.16\"",
                "127.0.0.6: added from \"\"127.0.0.6\"\"",
                "gw.example.org: added from \"'gw.example.org'\"",
                "127.0.0.7: added from \"host=127.0.0.7\"",
                "127.0.0.8: added from \"127.0.0.8:80\"",
                "127.0.0.11: added from \"https://admin:***@127.0.0.11:8443/path\"",
                "127.0.0.12: added from \"root@127.0.0.12\"",
                "Not added:",
                "  localhost: a name without a dot, known to /etc/hosts; offered below",
                "  lost.example.org (from \"lost.example.org,\"): the name does not resolve; offered below",
                "  127.0.0.13:99999: the port 99999 is out of range (1 to 65535)",
                "  999.1.2.3: an octet above 255 (999)",
                "  0.0.0.0: 0.0.0.0 is no host's address",
                "  255.255.255.255: the broadcast address",
                "  224.0.0.1: a multicast address (224.0.0.0 to 239.255.255.255)",
                "  10.9.0.0/30: a block of 2 addresses (its network and broadcast addresses left out); offered below",
            }));
  // "[::2 without its "]" is cut at "[" by the scan, which takes ::2 as it always did.
  ASSERT_EQ(report.offers.size(), 3u);
  EXPECT_EQ(addNamedHost(list, report.offers[0].text, report, report.offers[0].evenUnresolved),
            TAddOutcome::Added);
  EXPECT_EQ(addNamedHost(list, report.offers[1].text, report, report.offers[1].evenUnresolved),
            TAddOutcome::AddedUnresolved);
  EXPECT_EQ(list.hostAt(15)->ipAddress, "lost.example.org");
}

// 300 addresses for 40 free slots: the report names the range that found no slot.
TEST_F(AddReportTest, APasteLongerThanTheFreeSlotsNamesWhatWasLeftOut) {
  fill(215);
  std::string text;
  for (int i = 0; i < 300; ++i) text += "127.0." + std::to_string(1 + i / 200) + "." + std::to_string(1 + i % 200) + ",";
  paste(text);
  EXPECT_EQ(report.added, 40);
  EXPECT_EQ(report.lines().back(), "  260 parts from 127.0.1.41 to 127.0.2.100: the list is full (255 hosts)");
}

// A paste far larger than any listing: it ends in bounded time and its report stays small.
TEST_F(AddReportTest, HugePasteEndsQuicklyWithABoundedReport) {
  std::string text;
  for (int i = 0; i < 40000; ++i) {
    const std::string n = std::to_string(i);
    text += n + "  host" + n + ".example.internal (10." + std::to_string(i / 65536) + "." +
            std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + ")  fe80::" + n +
            "%lo  0.5 ms\n";
  }
  const auto start = std::chrono::steady_clock::now();
  paste(text);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(list.hostCount(), 255);
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(report.notAdded.size(), TAddReport::MaxListed);
  EXPECT_EQ(report.lines().size(), TAddReport::MaxListed + 4);  // and one line for the full list
  // Every part is accounted for: 40,000 names, 40,000 addresses, and the 10,000 fe80::n that are
  // IPv6 literals (from n = 10000 on, n is no group of four hex digits).
  EXPECT_EQ(report.added + report.notAdded.size() + report.notAddedUnlisted + report.leftOutFull, 90000u);
}

// The real resolver. Only lookups that /etc/hosts answers are made, so nothing leaves the machine:
// the pasted addresses are added without reverse lookups.
TEST(AddHostResolver, APastedTraceListingAddsEachHostOnceInOrder) {
  TTolvoHosts list;
  const std::string listing =
      "traceroute to localhost (127.0.0.1), 30 hops max, 60 byte packets\n"
      " 1  localhost (127.0.0.1)  0.045 ms  0.012 ms  0.010 ms\n"
      " 2  127.0.0.2  0.101 ms * 0.090 ms\n"
      " 3  * * *\n"
      " 4  localhost [127.0.0.3]  1.204 ms  1.100 ms  1.090 ms\n"
      " 5  127.0.0.4 (127.0.0.4)  2.3 ms  2.1 ms  *\n"
      " 6  127.0.0.2  0.2 ms\n";
  auto paste = [&] {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
      for (const std::string& candidate : hostCandidates(line)) list.addHost(candidate, false);
  };
  paste();
  std::vector<std::string> added;
  for (int slot = 1; slot <= list.hostCount(); ++slot) added.push_back(list.hostAt(slot)->ipAddress);
  EXPECT_EQ(added, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"}));
  paste();
  EXPECT_EQ(list.hostCount(), 4) << "pasting the listing again adds nothing";
}

TEST(AddHostResolver, ReverseLookupOfLoopbackNamesTheHost) {
  std::ifstream hostsFile("/etc/hosts");
  std::string hosts((std::istreambuf_iterator<char>(hostsFile)), std::istreambuf_iterator<char>());
  if (hosts.find("127.0.0.1 localhost") == std::string::npos &&
      hosts.find("127.0.0.1\tlocalhost") == std::string::npos)
    GTEST_SKIP() << "/etc/hosts does not name 127.0.0.1 localhost; the lookup would leave the machine";
  TTolvoHosts list;
  TTolvoHost* host = list.addHost("127.0.0.1", true);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->hostName, "localhost");
  EXPECT_EQ(host->ipAddress, "127.0.0.1");
}

}  // namespace
