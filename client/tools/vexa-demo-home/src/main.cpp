// vexa-demo-home --home DIR --host H --port P[,P2..] --channels N[,N2..]
//                [--device-user U]   (the device password in $VEXA_DEVICE_PASSWORD)
#include <cstdio>
#include <string>
#include <vector>

#include "demo_home/demo_home.h"
#include "devices/secret.h"
#include "vx/bytes.h"
#include "vx/code_page.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = demo_home::ParseDemoHomeArgs(args, &error);
  if (!options) {
    std::fprintf(stderr,
                 "vexa-demo-home: %s\nusage: vexa-demo-home --home DIR --host H --port P[,P2..] "
                 "--channels N[,N2..] [--device-user U]\n(the device password in $VEXA_DEVICE_PASSWORD)\n",
                 error.c_str());
    return 2;
  }
  demo_home::DemoHomeResult result;
  if (!demo_home::MakeDemoHome(*options, &result, &error)) {
    std::fprintf(stderr, "vexa-demo-home: %s\n", error.c_str());
    return 1;
  }
  // The one place the password is shown: to the person who asked for the folder.
  std::string password = vx::WideToUtf8(result.password);
  std::printf("operator: %s\npassword: %s\n", vx::WideToUtf8(result.operator_name).c_str(),
              password.c_str());
  vx::Wipe(password.data(), password.size());
  vx::Wipe(result.password.data(), result.password.size() * sizeof(char16_t));
  vx::Wipe(options->device_password.data(),
                      options->device_password.size() * sizeof(char16_t));
  return 0;
}
