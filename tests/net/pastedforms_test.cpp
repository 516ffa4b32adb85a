// The forms people paste, looked at again where the candidate scan skipped a part.

#include <gtest/gtest.h>

#include "net/hosttext.h"
#include "net/pastedforms.h"

namespace {

const std::set<std::string> Local = {"localhost", "nas"};

// "kind host [reason]" of every host found in the part.
std::string found(const std::string& part) {
  std::string out;
  for (const TFormHost& h : hostsInForms(part, Local)) {
    static const char* const kinds[] = {"address", "ipv6", "name", "local", "block", "refused"};
    out += std::string(out.empty() ? "" : " | ") + kinds[static_cast<int>(h.kind)] + " " + h.host;
    if (!h.reason.empty()) out += " [" + h.reason + "]";
  }
  return out;
}

TEST(PastedForms, EachFormGivesItsHost) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"127.0.0.4,", "address 127.0.0.4"},
      {"127.0.0.4,127.0.0.5;", "address 127.0.0.4 | address 127.0.0.5"},
      {"127.0.0.4\t127.0.0.5", "address 127.0.0.4 | address 127.0.0.5"},
      {"\"127.0.0.6\"", "address 127.0.0.6"},
      {"'gw.example.org',", "name gw.example.org"},
      {"host=127.0.0.7", "address 127.0.0.7"},
      {"server=\"router.internal\"", "name router.internal"},
      {"127.0.0.8:80", "address 127.0.0.8"},
      {"127.0.0.1:", "address 127.0.0.1"},  // ping's "64 bytes from 127.0.0.1:"
      {"https://gw.example.org:8443/path?q=1", "name gw.example.org"},
      {"http://user:secret@127.0.0.9/", "address 127.0.0.9"},
      {"admin@127.0.0.10", "address 127.0.0.10"},
      {"ssh://[::1]:22", "ipv6 ::1"},
      {"::1,fe80::1%eth0", "ipv6 ::1 | ipv6 fe80::1%eth0"},
      {"example.com.,", "name example.com"},
      {"10.0.0.0/30,", "block 10.0.0.0/30"},
      {"localhost", "local localhost"},
      {"localhost:631", "local localhost"},
      {"icmp_seq=1", ""},
      {"ttl=64", ""},
      {"time=0.05", ""},
      {"ms,", ""},
      {"printer:9100", ""},
      {"<1", ""},
  };
  for (const auto& [part, expected] : table) EXPECT_EQ(found(part), expected) << part;
}

TEST(PastedForms, BadInputIsRefusedWithItsReasonOrLeftSilent) {
  const std::vector<std::pair<std::string, std::string>> table = {
      {"127.0.0.1:99999", "refused 127.0.0.1:99999 [the port 99999 is out of range (1 to 65535)]"},
      {"127.0.0.1:0", "refused 127.0.0.1:0 [the port 0 is out of range (1 to 65535)]"},
      {"host.example.org:http", "refused host.example.org:http [the port \"http\" is no number]"},
      {"ssh://[::1:22", "refused [::1:22 [no closing \"]\"]"},
      {"\"127.0.0.6", "address 127.0.0.6"},  // a quote that never closes
      {"x=999.1.2.3", "refused 999.1.2.3 [an octet above 255 (999)]"},
      {"0.0.0.0,", "refused 0.0.0.0 [0.0.0.0 is no host's address]"},
      {"224.0.0.1;", "refused 224.0.0.1 [a multicast address (224.0.0.0 to 239.255.255.255)]"},
      {"ff02::1,", "refused ff02::1 [a multicast address (ff00::/8)]"},
  };
  for (const auto& [part, expected] : table) EXPECT_EQ(found(part), expected) << part;
  // A part of 10 MB: bounded work, and nothing of it is taken as a host.
  EXPECT_EQ(found(std::string(10'000'000, 'a') + ",127.0.0.2"), "address 127.0.0.2");
}

TEST(PastedForms, APasswordIsNeverShown) {
  const std::string url = "https://admin:hunter2@gw.example.org:8443/x";
  const std::vector<TFormHost> hosts = hostsInForms(url, {});
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].source, "https://admin:***@gw.example.org:8443/x");
  EXPECT_EQ(reportableSource("user:pw@127.0.0.1"), "user:***@127.0.0.1");
  EXPECT_EQ(reportableSource(std::string(200, 'x')).size(), 80u);
}

TEST(PastedForms, UnpingableAddressesAndBlocks) {
  EXPECT_EQ(unpingableIpv4Reason("127.0.0.1"), "");
  EXPECT_EQ(unpingableIpv4Reason("255.255.255.255"), "the broadcast address");
  EXPECT_EQ(unpingableIpv4Reason("0.1.2.3"), "addresses 0.x.x.x stand for this network and cannot be pinged");
  EXPECT_EQ(unpingableIpv4Reason("1.2.3.0000256"), "an octet above 255 (0000256)");
  EXPECT_EQ(unpingableIpv4Reason(".1.2.3"), "a part of the address is empty");

  const auto block = parseAddressBlock("192.168.1.5/28");
  ASSERT_TRUE(block);
  EXPECT_TRUE(block->endsLeftOut);
  EXPECT_EQ(block->count, 14u);
  EXPECT_EQ(block->address(0), "192.168.1.1");
  EXPECT_EQ(block->address(13), "192.168.1.14");
  EXPECT_EQ(parseAddressBlock("10.0.0.0/31")->count, 2u);  // a point-to-point pair keeps both
  EXPECT_EQ(parseAddressBlock("224.0.0.0/28")->refusal,
            "holds 224.0.0.0: a multicast address (224.0.0.0 to 239.255.255.255)");
}

TEST(PastedForms, SingleLabelNamesOfEtcHosts) {
  EXPECT_EQ(singleLabelHostNames("127.0.0.1 localhost\n# 10.0.0.1 old\n::1 ip6-localhost ip6-loopback "
                                 "# x\n10.0.0.2 nas nas.home.arpa\n"),
            (std::set<std::string>{"localhost", "ip6-localhost", "ip6-loopback", "nas"}));
}

// The scan's own candidates stay as they were; what it skipped comes after, with its form.
TEST(PastedForms, LinePartsKeepTheScanAndAddTheForms) {
  const std::vector<THostPart> parts = hostParts("10.0.0.1 host=10.0.0.2 nas 10.0.0.3", Local);
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[1].text, "10.0.0.2");
  EXPECT_EQ(parts[1].source, "host=10.0.0.2");
  EXPECT_EQ(parts[2].kind, THostPartKind::LocalName);
  EXPECT_EQ(parts[2].source, "");
  EXPECT_EQ(parts[3].source, "");
}

}  // namespace
