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
 * -5 threads not started; -6 a search already runs; -7 socket or connect failure; -8 the HTTP
 * connection to the camera failed; -9 a request not sent whole; -10 no reply in time, a short or
 * bad reply, or a CGI reply other than 200; -11 network configuration refused; -12 user name or
 * password refused (at login, or a CGI reply 401); -13 user limit reached; -16 an upload already
 * runs; -18 a file that cannot be opened, read whole, is over 64 MiB or holds the upload's
 * boundary line "\r\n------ipcamera".
 *
 * Channels: LUMONET_OpenChannel gives a video handle and LUMONET_TalkOpen a talk handle of the
 * camera's one media channel; each is closed on its own (a closed handle gives -3 while the
 * other lives on) and the channel ends with the last. Closing the camera ends its channel: its
 * handles then give -3. A close from inside a stream callback gives -1.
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

/* The camera's reading of the channel open request: 28 bytes in the 32-bit layout, 32 here, the
 * window being pointer-sized; fill it by name. */
typedef struct LUMONET_CHANNELREQUEST {
  uint32_t size;       /* 28 in the 32-bit layout; not checked */
  uint32_t unused4;    /* not read */
  VEXA_HWND window;    /* a registered video window, for display */
  uint32_t display;    /* non-zero: the library shows the video itself in the window */
  uint32_t min_frames; /* frames its player buffers before showing */
  uint32_t audio;      /* non-zero: the camera's sound too */
  uint32_t unused24;   /* not read */
} LUMONET_CHANNELREQUEST;

/* On the channel's receive thread; the data are the library's and valid during the call. The
 * video is one whole JPEG picture; the sound IMA ADPCM, mono, 8000 Hz. Timestamps in ms. */
typedef void (*LUMONET_VideoCallback)(LUMONET_HANDLE channel, const uint8_t* jpeg, uint32_t length,
                                      uint32_t timestamp, uint32_t value, uint32_t width,
                                      uint32_t height, void* user);
typedef void (*LUMONET_AudioCallback)(LUMONET_HANDLE channel, const uint8_t* data,
                                      uint32_t length, uint32_t timestamp, void* user);

/* Search: once per camera, on the search thread; the texts and fields are valid during the call. */
typedef void (*LUMONET_SearchCallback)(const char* id, const char* name, const char* ip,
                                       const char* mask, const char* gateway, const char* dns,
                                       const uint8_t* field1, const uint8_t* field2,
                                       uint32_t port, uint32_t address_mode, void* user);

/* Upload progress (16 bytes): percent 0 to 100; the last call carries the result, 0 when the
 * camera answered 200, -12 for 401, -10 for another answer or none, or the failure. */
typedef struct LUMONET_UPGRADEPROGRESS {
  uint32_t kind;
  uint32_t percent;
  int32_t result;
  uint32_t zero;
} LUMONET_UPGRADEPROGRESS;
typedef void (*LUMONET_UpgradeCallback)(LUMONET_HANDLE camera,
                                        const LUMONET_UPGRADEPROGRESS* progress, void* user);

/* One search per process: each of passes (at most 10; 0 runs until LUMONET_StopSearch) sends a
 * broadcast to port 10000 and lasts interval ms. local: the local address to send from, or null. */
LUMONET_API LUMONET_SearchDevices(uint32_t interval, int passes, LUMONET_SearchCallback callback,
                                  void* user, const char* local);
LUMONET_API LUMONET_StopSearch(void);
/* *state: 2 while a search runs, else 3. */
LUMONET_API LUMONET_GetSearchStatus(uint32_t* state);
/* Re-addresses the camera of that id by broadcast; waits up to 3 s for its answer: 0, -12 user
 * name or password refused, -11 refused, a positive camera result, -1 no answer, -7, -5. The call
 * blocks: a caller with a user interface makes it off its UI thread. */
LUMONET_API LUMONET_ConfigDevice(const char* id, const char* user, const char* password,
                                 const char* ip, const char* mask, const char* gateway,
                                 const char* dns, uint16_t port, const char* local);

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
/* kind 0 firmware, 1 web pages; the upload runs on a thread of its own, one per camera (-16). */
LUMONET_API LUMONET_UpgradeDevice(LUMONET_HANDLE camera, uint32_t kind, const char* path,
                                  LUMONET_UpgradeCallback callback, void* user);
/* The camera's settings file: *data is the library's and valid until the next request on this
 * camera or its close. */
LUMONET_API LUMONET_BackupServerParam(LUMONET_HANDLE camera, const uint8_t** data,
                                      uint32_t* length);
/* Posts a settings file back, on the caller's thread. */
LUMONET_API LUMONET_RestoreServerParam(LUMONET_HANDLE camera, const char* path);

/* Channel 0 only (else -2). -10 no answer, -13 user limit, -1 refused, -7 no media connection,
 * -5 the display window is not a registered window or no thread. */
LUMONET_API LUMONET_OpenChannel(LUMONET_HANDLE camera, int channel,
                                const LUMONET_CHANNELREQUEST* request, LUMONET_HANDLE* handle);
LUMONET_API LUMONET_CloseChannel(LUMONET_HANDLE channel);
LUMONET_API LUMONET_ConnectAudio(LUMONET_HANDLE channel);
LUMONET_API LUMONET_DisconnectAudio(LUMONET_HANDLE channel);
LUMONET_API LUMONET_SetStreamCallback(LUMONET_HANDLE channel, LUMONET_VideoCallback video,
                                      void* video_user, LUMONET_AudioCallback audio,
                                      void* audio_user);
LUMONET_API LUMONET_GetAVInfo(LUMONET_HANDLE channel, VEXA_AVFORMAT* format);
LUMONET_API LUMONET_StartAudio(LUMONET_HANDLE channel);
LUMONET_API LUMONET_StopAudio(LUMONET_HANDLE channel);
LUMONET_API LUMONET_SetVolume(LUMONET_HANDLE channel, int volume);
LUMONET_API LUMONET_GetVolume(LUMONET_HANDLE channel, int* volume);
/* capture: the microphone feeds the talk; playback prepares a sound output. */
LUMONET_API LUMONET_TalkOpen(LUMONET_HANDLE camera, int capture, int playback,
                             LUMONET_HANDLE* talk);
LUMONET_API LUMONET_TalkClose(LUMONET_HANDLE talk);
/* 16-bit mono PCM at 8000 Hz. */
LUMONET_API LUMONET_TalkSendData(LUMONET_HANDLE talk, const void* pcm, uint32_t length);
/* Receive kind, channels, bits, rate, then the same of the send side (kind 2: IMA ADPCM). */
LUMONET_API LUMONET_TalkGetParam(LUMONET_HANDLE talk, int params[8]);

#ifdef __cplusplus
}
#endif

#endif
