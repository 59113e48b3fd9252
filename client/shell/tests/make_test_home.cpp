// Writes a test program folder: make_test_home DIR HOST PORT[,PORT..] CHANNELS[,CHANNELS..] [PANES [IMAGECOUNT]]
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "shell_testing.h"

// Pairs each listed port with the channel count at the same place, making servers devsim1, devsim2
// and so on at one host, then writes the home and prints its operator login. Exits with 2 on
// missing arguments, 1 when writing fails.
int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: make_test_home DIR HOST PORTS CHANNELS [PANES [IMAGECOUNT]]\n");
    return 2;
  }
  shell::testing::TestHome home;
  home.folder = std::string(argv[1]) + "/";
  std::stringstream ports(argv[3]), channels(argv[4]);
  std::string p, c;
  int n = 0;
  while (std::getline(ports, p, ',')) {
    shell::testing::TestServer s;
    s.name = "devsim" + std::to_string(++n);
    s.host = argv[2];
    s.port = std::atoi(p.c_str());
    // With ports 9001,9002 and channels 8, devsim2 keeps TestServer's default count.
    if (std::getline(channels, c, ',')) s.channels = std::atoi(c.c_str());
    home.servers.push_back(s);
  }
  home.panes_filled = argc > 5 ? std::atoi(argv[5]) : 4;
  home.image_count = argc > 6 ? std::atoi(argv[6]) : 4;
  if (!shell::testing::WriteTestHome(home)) return 1;
  std::printf("operator: %s\npassword: %s\n", home.operator_name.c_str(), home.operator_password.c_str());
  return 0;
}
