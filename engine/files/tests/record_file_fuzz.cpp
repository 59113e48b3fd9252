// Writes the input to a file of its own and checks, opens, reads and seeks it as a recording.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "asf_file.h"
#include "vxr_file.h"

#if FUZZ_VXR
using Reader = vx::CVxrFile;
static const char* kExtension = ".vxr";
#else
using Reader = vx::CAsfFile;
static const char* kExtension = ".asf";
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      "/tmp/vx_fuzz_record_" + std::to_string(getpid()) + kExtension;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  {
    Reader reader(nullptr);
    const char* names[] = {path.c_str(), path.c_str()};
    if (reader.Open(names, 2) == 0) {
      vx::FrameBlock* block = nullptr;
      for (int i = 0; i < 2000 && reader.ReadNextFrame(&block) == 0; ++i) {
      }
      for (vx::u32 t : {0u, 500u, 100000u}) {
        if (reader.SeekTime(t) == 0) reader.ReadNextFrame(&block);
      }
      for (int i = 0; i < 200 && reader.StepBack() == 0; ++i) {
      }
    }
  }
  std::remove(path.c_str());  // nothing is left behind when the run ends
  return 0;
}
