/* The interface header as a C program includes it: compiled as C99 with warnings as errors. */
#include "VexaNetClient.h"

int vexanet_header_in_c(void);
int vexanet_header_in_c(void) {
  VEXANET_TRANSREQUESTINFO info = {0};
  VEXANET_SERVICECONFIG config = {{0}};
  VEXANET_DEVICEINFO device = {0};
  return (int)(sizeof info + sizeof config + sizeof device) + (int)info.command;
}
