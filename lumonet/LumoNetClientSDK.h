/* The camera library's interface: LUMONET_ functions, each returning an int result code.
 *
 * Handles and user values are pointer-sized (32-bit words in the 32-bit layout). A camera handle
 * comes from LUMONET_OpenServer and stays valid until LUMONET_CloseServer. Callbacks run on
 * library threads (the message callback) or on the calling thread (the Wi-Fi scan callback);
 * the data they receive are valid during the call only. The message callback must not call
 * LUMONET_CloseServer for its own camera: from there it gives -1.
 *
 * Results: 0 success; -1 failure or refusal (also: no CGI client, a close from the message
 * callback); -2 a null or bad argument; -3 an unknown or closed handle; -4 out of memory;
 * -5 threads not started; -7 socket or connect failure; -8 the HTTP connection to the camera
 * failed; -9 a request not sent whole; -10 no reply in time, a short or bad reply, or a CGI reply
 * other than 200; -12 user name or password refused (at login, or a CGI reply 401); -13 user
 * limit reached.
 *
 * Beyond the designed codes: GET and SET of parameters read the camera's HTTP status (401 gives
 * -12, another status or a cut reply -10, and a GET then leaves the block unchanged); a size
 * given (above 0) smaller than the code's block gives -2.
 */
#ifndef LUMO_NET_CLIENT_SDK_H
#define LUMO_NET_CLIENT_SDK_H

#include <stdint.h>

#include "VexaNetClient.h" /* VEXANET_DEVICEINFO */
#include "VexaPlayerSDK.h" /* VEXA_AVFORMAT */

#ifdef __cplusplus
extern "C" {
#endif

#define LUMONET_API __attribute__((visibility("default"))) int

typedef void* LUMONET_HANDLE;

/* The device information record every device library returns (156 bytes), filled whole. */
typedef VEXANET_DEVICEINFO LUMONET_DEVICEINFO;

/* Message codes. */
#define LUMONET_MSG_CONNECTION_LOST 0x7000 /* value 0, no data */
#define LUMONET_MSG_ALARM 0x7001           /* data: {u32 kind, 0, 0}, 12 bytes */

typedef void (*LUMONET_MsgCallback)(LUMONET_HANDLE camera, uint32_t code, uint32_t value,
                                    void* data, uint32_t length, void* user);
typedef void (*LUMONET_WifiScanCallback)(LUMONET_HANDLE camera, const char* bssid,
                                         const char* ssid, uint32_t mode, uint32_t security,
                                         void* user);

LUMONET_API LUMONET_OpenServer(const char* name, const char* address, uint16_t port,
                               const char* user, const char* password, LUMONET_HANDLE* camera);
LUMONET_API LUMONET_CloseServer(LUMONET_HANDLE camera);
LUMONET_API LUMONET_GetServerInfo(LUMONET_HANDLE camera, LUMONET_DEVICEINFO* info);
LUMONET_API LUMONET_SetMsgCallback(LUMONET_HANDLE camera, LUMONET_MsgCallback callback,
                                   void* user);
LUMONET_API LUMONET_GetAVInfoEx(LUMONET_HANDLE camera, int channel, VEXA_AVFORMAT* format);
/* code: a camera parameter code; block: the code's record; channel and size are not needed. */
LUMONET_API LUMONET_GetServerParam(LUMONET_HANDLE camera, uint32_t code, int channel, void* block,
                                   int size);
LUMONET_API LUMONET_SetServerParam(LUMONET_HANDLE camera, uint32_t code, int channel, void* block,
                                   int size);
LUMONET_API LUMONET_GetWifiScanResult(LUMONET_HANDLE camera, LUMONET_WifiScanCallback callback,
                                      void* user);

#ifdef __cplusplus
}
#endif

#endif
