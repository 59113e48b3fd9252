/* The library's header compiles as C on its own. */
#include "RelayHubSDK.h"

int relayhub_header_in_c(void) {
  RELAYHUB_DEVICEINFO info = {0};
  RELAYHUB_CHANNELREQUEST request = {0};
  return (int)(sizeof info + sizeof request + sizeof(RELAYHUB_AVFORMAT));
}
