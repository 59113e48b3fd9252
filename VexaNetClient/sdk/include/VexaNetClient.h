/* The device network client library's interface: VEXANET_ functions, each returning an int
 * result code.
 *
 * Handles and user values are pointer-sized (32-bit words in the 32-bit layout). A handle names
 * one library object; a handle of any object that owns a socket may be given to
 * VEXANET_StopConnect. The format record and the window handle are the player library's
 * (VexaPlayerSDK.h).
 *
 * Results: 0 success; VEXANET_ERR_* below. Every function gives -2 for a null handle or a null
 * required pointer and -3 for a handle never handed out or already closed (VEXANET_CloseServer
 * too). No function calls back into the caller while holding a lock of its own; callbacks run on
 * library threads and their data live for the call only. A message callback may not close its
 * own server (-1).
 *
 * Beyond the 32-bit library's checks: a device announcing more than 32 channels is refused at
 * login (-10); a payload over 1 MiB on the command connection counts as a lost connection.
 */
#ifndef VEXA_NET_CLIENT_H
#define VEXA_NET_CLIENT_H

#include <stdint.h>

#include "VexaPlayerSDK.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXANET_API __attribute__((visibility("default"))) int

typedef void* VEXANET_HANDLE;

#define VEXANET_ERR_FAIL (-1)
#define VEXANET_ERR_PARAM (-2)
#define VEXANET_ERR_POINTER (-3)
#define VEXANET_ERR_NOMEM (-4)
#define VEXANET_ERR_THREAD (-5)
#define VEXANET_ERR_BUSY (-6)
#define VEXANET_ERR_SOCKET (-7)
#define VEXANET_ERR_CONNECT (-8)
#define VEXANET_ERR_SEND (-9)
#define VEXANET_ERR_NO_REPLY (-10)
#define VEXANET_ERR_USER_PASSWORD (-12)
#define VEXANET_ERR_RELAY_REFUSED (-11)
#define VEXANET_ERR_USER_FULL (-13)
#define VEXANET_ERR_NOT_FOUND (-14)
#define VEXANET_ERR_UPGRADING (-16)
#define VEXANET_ERR_BITMAP_SIZE (-17)
#define VEXANET_ERR_OPEN_FILE (-18)

/* Codes the message callback receives besides the device's own message codes. */
#define VEXANET_MSG_DISCONNECTED 0x70000u   /* value 0, no data; once per server */
#define VEXANET_MSG_CHANNEL_CLOSED 0x70001u /* value: channel index */
#define VEXANET_MSG_PICTURE_SIZE 0x90000u   /* value: channel; data: u16 width, height, stream, 0 */

/* 156 bytes. Set size to the bytes wanted (1..156) before VEXANET_GetServerInfo; it comes back
 * with the bytes copied. */
typedef struct VEXANET_DEVICEINFO {
  uint32_t size;
  uint32_t device_type;
  uint32_t address; /* IPv4 of the host opened, network byte order */
  char ip[16];      /* the device's own address text */
  uint32_t data_port;
  uint32_t channel_count;
  uint16_t alarm_inputs, alarm_outputs;
  char name[32];   /* zero-padded; 32 characters have no terminator */
  char serial[48];
  uint32_t version1, version2, build_date;
  uint32_t device_words[3];
  uint32_t port_counts[2];
  uint32_t device_word;
} VEXANET_DEVICEINFO;

typedef void (*VEXANET_MSGCALLBACK)(VEXANET_HANDLE server, uint32_t code, uint32_t value,
                                    const void* data, uint32_t length, uintptr_t user);

/* Logs in to a device. *server holds the new handle from before the connect on, so another
 * thread can cancel with VEXANET_StopConnect (-7); it is null again after a failure.
 * local_port 0: no bind; datagram 1: the command connection is UDP. */
VEXANET_API VEXANET_OpenServer(const char* name, const char* host, uint16_t port,
                               const char* user, const char* password, VEXANET_HANDLE* server,
                               uint16_t local_port, int datagram);
/* As VEXANET_OpenServer over TCP, the device named by its serial; *server is written only on
 * success. */
VEXANET_API VEXANET_OpenServerSerial(const char* serial, const char* host, uint16_t port,
                                     const char* user, const char* password,
                                     VEXANET_HANDLE* server, uint16_t local_port);
/* Closes the server's links, logs out and frees it. It returns once a message callback in
 * progress has returned: the host may then free its user value. From inside a callback of the
 * server: -1. */
VEXANET_API VEXANET_CloseServer(VEXANET_HANDLE server);
VEXANET_API VEXANET_GetServerInfo(VEXANET_HANDLE server, VEXANET_DEVICEINFO* info);
/* Callback and user value change as one pair; a null callback stops the messages. */
VEXANET_API VEXANET_RegServerMsgCallback(VEXANET_HANDLE server, VEXANET_MSGCALLBACK callback,
                                         uintptr_t user);
/* The format of a channel's stream (0 main, 1 sub) as the login and the links found it. */
VEXANET_API VEXANET_GetAVInfoEx(VEXANET_HANDLE server, int channel, int stream,
                                VEXA_AVFORMAT* format);
/* Cancels a connect or open running on another thread for any library object. */
VEXANET_API VEXANET_StopConnect(VEXANET_HANDLE object);

/* Two-way talk. The device answers the talk request with the formats of both directions:
 * format 1 PCM or 100 G.726 (16 kbit/s in voice frames), channels, bits, rate. */
typedef struct VEXANET_TALKFORMAT {
  uint32_t recv_format, recv_channels, recv_bits, recv_rate; /* audio from the device */
  uint32_t send_format, send_channels, send_bits, send_rate; /* audio to the device */
} VEXANET_TALKFORMAT;

/* Talk with a logged-in device on a connection of its own. capture 1: the microphone feeds it;
 * 0: only VEXANET_TalkSendData does. The device's audio plays on the sound device.
 * -7 no connection, -9 or -10 no fitting answer to the talk request. */
VEXANET_API VEXANET_TalkOpen(VEXANET_HANDLE server, int capture, VEXANET_HANDLE* talk);
/* As VEXANET_TalkOpen by host name: logs in with user and password first (the talk keeps and
 * closes that login; a refused login gives its code), -2 when the host does not resolve. */
VEXANET_API VEXANET_TalkOpenEx(const char* host, uint16_t port, const char* user,
                               const char* password, int capture, VEXANET_HANDLE* talk);
VEXANET_API VEXANET_TalkGetParam(VEXANET_HANDLE talk, VEXANET_TALKFORMAT* format);
/* PCM in the send format; encoded and sent in pieces of 320 bytes. Also beside a running
 * microphone. */
VEXANET_API VEXANET_TalkSendData(VEXANET_HANDLE talk, const void* pcm, int length);
VEXANET_API VEXANET_TalkClose(VEXANET_HANDLE talk);
/* flags bit 0: the device's audio to device_path, bit 1: the sent PCM to microphone_path, as
 * WAVE files. A running recording is kept. -2 for a path of 260 bytes or more, -18 when a file
 * cannot be created. */
VEXANET_API VEXANET_Talk_StartRecord(VEXANET_HANDLE talk, const char* device_path,
                                     const char* microphone_path, int flags);
VEXANET_API VEXANET_Talk_StopRecord(VEXANET_HANDLE talk, int flags);

/* Broadcast talk: one audio source to up to 128 devices; the first member's format holds for
 * all. Member handles name members in Delete and Listen only (never VEXANET_TalkClose); closing
 * the broadcast closes its members. A member whose connection cannot take a packet at once
 * misses it, so a stalled device never holds back the others. */
VEXANET_API VEXANET_TalkBroadcastOpen(int capture, VEXANET_HANDLE* broadcast);
VEXANET_API VEXANET_TalkBroadcastClose(VEXANET_HANDLE broadcast);
/* -4 when 128 members are there (the new talk is closed, *talk null). */
VEXANET_API VEXANET_TalkBroadcastAddnew(VEXANET_HANDLE broadcast, VEXANET_HANDLE server,
                                        VEXANET_HANDLE* talk);
/* By host name, logging in with user and password first as VEXANET_TalkOpenEx does. */
VEXANET_API VEXANET_TalkBroadcastAddnewEx(VEXANET_HANDLE broadcast, const char* host,
                                          uint16_t port, const char* user, const char* password,
                                          VEXANET_HANDLE* talk);
VEXANET_API VEXANET_TalkBroadcastSendData(VEXANET_HANDLE broadcast, const void* pcm, int length);
VEXANET_API VEXANET_TalkBroadcastDelete(VEXANET_HANDLE broadcast, VEXANET_HANDLE talk);
/* Plays that member's audio; another member stops being listened to. A talk that is not this
 * broadcast's member leaves nobody listened to. */
VEXANET_API VEXANET_TalkBroadcastListen(VEXANET_HANDLE broadcast, VEXANET_HANDLE talk);
/* Stream links. */

/* A frame's head and a fragment's head, as the stream carries them (16 and 24 bytes). */
#pragma pack(push, 1)
typedef struct VEXANET_FRAMEHEAD {
  uint32_t timestamp; /* ms */
  int32_t video_length;
  uint16_t audio_length, width, height;
  uint8_t key_frame;
  uint8_t codec; /* 0 H.264, 1 Motion JPEG, 2 MPEG-4, 255 none named */
} VEXANET_FRAMEHEAD;
typedef struct VEXANET_PACKETHEADER {
  uint8_t first_fragment;
  uint8_t channel;
  uint16_t data_length; /* at most 1300; the data follow the header */
  uint32_t fragment_index;
  VEXANET_FRAMEHEAD frame;
} VEXANET_PACKETHEADER;
/* 292 bytes: the recording state of a link. */
typedef struct VEXANET_RECORDINFO {
  uint32_t new_file;    /* the record callback sets 1 to switch to the name in file_name */
  char file_name[260];
  uint16_t start_time[8]; /* local SYSTEMTIME of the current file's start */
  uint32_t first_timestamp;
  uint32_t bytes_written; /* frame data plus 16 per frame */
  uint32_t duration;      /* ms */
} VEXANET_RECORDINFO;
#pragma pack(pop)

/* 28 bytes in the 32-bit layout; 40 here, the window being pointer-sized. */
typedef struct VEXANET_CHANNELREQUEST {
  uint32_t size;
  uint32_t stream;    /* 0 main, 1 sub */
  uint32_t transport; /* 0 TCP, 1 UDP, 2 multicast */
  VEXA_HWND window;   /* for the library's own view */
  uint32_t view;
  uint32_t buffer_count;
  uint32_t flags; /* bit 0: the UDP request's value; bits 1-3: flip, mirror, enhancement */
} VEXANET_CHANNELREQUEST;

/* (channel, the fragment's header and its data, user value); the packet lives for the call. */
typedef void (*VEXANET_STREAMCALLBACK)(VEXANET_HANDLE channel,
                                       const VEXANET_PACKETHEADER* packet, uintptr_t user);
/* (channel, the link's recording state, head of the frame that begins, user value); non-zero
 * ends the recording. */
typedef int (*VEXANET_RECORDCALLBACK)(VEXANET_HANDLE channel, VEXANET_RECORDINFO* info,
                                      const VEXANET_FRAMEHEAD* head, uintptr_t user);

/* Opens the stream of a channel (0-based index below the channel count, else -2; transport
 * above 2: -2). -7 the link's socket, -1 the device did not start the stream. */
VEXANET_API VEXANET_OpenChannel(VEXANET_HANDLE server, int channel,
                                const VEXANET_CHANNELREQUEST* request, VEXANET_HANDLE* out);
/* Stops the link (the device is told) and frees it; -1 from the link's own callbacks (stream,
 * record, draw, picture). */
VEXANET_API VEXANET_CloseChannel(VEXANET_HANDLE channel);
/* Callback and user value change as one pair, after a call under way has returned. */
VEXANET_API VEXANET_SetNetStreamCallback(VEXANET_HANDLE channel, VEXANET_STREAMCALLBACK callback,
                                         uintptr_t user);
/* Fragment data bytes and frames received; either pointer may be null. */
VEXANET_API VEXANET_GetReceivedData(VEXANET_HANDLE channel, uint64_t* bytes, uint64_t* frames);
VEXANET_API VEXANET_GetAVInfo(VEXANET_HANDLE channel, VEXA_AVFORMAT* format);
/* kind 1 .asf, 2 .vxr (another: -1, the callback still stored); the file's extension is the
 * kind's. With a recording running only the callback changes. */
VEXANET_API VEXANET_StartRecord(VEXANET_HANDLE channel, int index, int kind, const char* path,
                                VEXANET_RECORDCALLBACK callback, uintptr_t user);
VEXANET_API VEXANET_StopRecord(VEXANET_HANDLE channel);
/* -1 when the link does not record. */
VEXANET_API VEXANET_GetRecordInfo(VEXANET_HANDLE channel, VEXANET_RECORDINFO* info);

/* The link's own view: a player of the library's, present while the view is on, showing the
 * stream in the display window (a window-registry id; windows added with VEXANET_AddDisplayWnd
 * show it too). Displays: null is the main display; another is one VEXANET_AddDisplayWnd gave,
 * valid until it is removed or the view stops. The main display's settings, the sound and
 * buffer settings and the callbacks are kept by the link and given to every new player.
 * Results: 0; -1 without a player where one is needed (AddDisplayWnd, RemoveDisplayWnd,
 * CaptureImage), for a display not the player's, or from the player's own callbacks for
 * StopView; -2 a null required pointer. */
typedef void* VEXANET_DISPLAY;
/* (the display's RGB picture, the picture's size, user value), on the player's thread after the
 * picture is drawn and before it is shown; both records live for the call. */
typedef void (*VEXANET_DRAWCALLBACK)(const VEXA_CANVAS* canvas, const VEXA_PICTURE_SIZE* size,
                                     uintptr_t user);
/* Every decoded picture before it is drawn: planes valid for the call, chroma rows at half the
 * luma pitch. */
typedef VEXAPLAYER_YUVCALLBACK VEXANET_YUVCALLBACK;

/* -1 when the player cannot be made (a display window that is not a window, or a call from a
 * draw callback while the link has no player). */
VEXANET_API VEXANET_StartView(VEXANET_HANDLE channel);
/* -1 from a draw callback (deleting the player waits for its draws); from the stream or record
 * callback 0, and the player is deleted once that packet is handled. */
VEXANET_API VEXANET_StopView(VEXANET_HANDLE channel);
VEXANET_API VEXANET_SetDisplayWnd(VEXANET_HANDLE channel, VEXA_HWND window,
                                  VEXANET_DISPLAY display);
VEXANET_API VEXANET_RefreshWnd(VEXANET_HANDLE channel, VEXA_HWND window, VEXANET_DISPLAY display);
/* on 0: the whole picture; else the part rect names. */
VEXANET_API VEXANET_SetDisplayRect(VEXANET_HANDLE channel, int on, const VEXA_RECT* rect,
                                   VEXANET_DISPLAY display);
VEXANET_API VEXANET_AddDisplayWnd(VEXANET_HANDLE channel, VEXA_HWND window,
                                  VEXANET_DISPLAY* display);
VEXANET_API VEXANET_RemoveDisplayWnd(VEXANET_HANDLE channel, VEXANET_DISPLAY display);
VEXANET_API VEXANET_SetVerticalFlip(VEXANET_HANDLE channel, int on, VEXANET_DISPLAY display);
VEXANET_API VEXANET_GetVerticalFlip(VEXANET_HANDLE channel, int* on, VEXANET_DISPLAY display);
VEXANET_API VEXANET_SetHorizontalMirror(VEXANET_HANDLE channel, int on, VEXANET_DISPLAY display);
VEXANET_API VEXANET_GetHorizontalMirror(VEXANET_HANDLE channel, int* on, VEXANET_DISPLAY display);
VEXANET_API VEXANET_SetEnhance(VEXANET_HANDLE channel, int on);
VEXANET_API VEXANET_GetEnhance(VEXANET_HANDLE channel, int* on);
VEXANET_API VEXANET_StartAudio(VEXANET_HANDLE channel);
VEXANET_API VEXANET_StopAudio(VEXANET_HANDLE channel);
/* 0..10000 (else -2), default 10000. */
VEXANET_API VEXANET_SetVolume(VEXANET_HANDLE channel, int volume);
VEXANET_API VEXANET_GetVolume(VEXANET_HANDLE channel, int* volume);
/* Minimum buffered frames before playing, and the most kept. */
VEXANET_API VEXANET_SetBuffer(VEXANET_HANDLE channel, int minimum, int maximum);
/* All three pointers are required; without a player queued is 0. */
VEXANET_API VEXANET_GetBuffer(VEXANET_HANDLE channel, int* queued, int* minimum, int* maximum);
VEXANET_API VEXANET_SetDrawCallback(VEXANET_HANDLE channel, VEXANET_DRAWCALLBACK callback,
                                    uintptr_t user, VEXANET_DISPLAY display);
VEXANET_API VEXANET_SetYUVCallback(VEXANET_HANDLE channel, VEXANET_YUVCALLBACK callback,
                                   uintptr_t user);
/* type 1 JPEG (quality 1..100, 4:4:4), else a 24-bit BMP, of the current picture, written to
 * path (created or replaced). -1 without a picture or when the file cannot be written. */
VEXANET_API VEXANET_CaptureImage(VEXANET_HANDLE channel, int type, int quality, const char* path);
/* Device parameters (parameter blocks by type; the get type of a pair is the set type + 1).
 * Each waits up to 10 s for the device and gives its result (0, or -1 refused), or -2, -3, -4,
 * -9 send failed, -10 no reply. One request runs at a time per server; others wait their turn.
 * A get copies at most size bytes of the block. */
VEXANET_API VEXANET_GetServerParam(VEXANET_HANDLE server, uint32_t type, int channel,
                                   void* buffer, uint32_t size, uint32_t value);
/* Type 0x10122 (PTZ control) returns once sent. The logo (0x1002C: 28-byte head, then a BMP
 * file) goes as 24-bit rows of sides rounded down to 16 (-17 beyond 10000 pixels or top-down);
 * the caller's block is not changed. A video block (0x10009) is checked first (-2). */
VEXANET_API VEXANET_SetServerParam(VEXANET_HANDLE server, uint32_t type, int channel,
                                   const void* block, uint32_t length, uint32_t value);
/* Sends a PTZ protocol file (read as text): -2 when it cannot be read or is empty. */
VEXANET_API VEXANET_UploadPTZFile(VEXANET_HANDLE server, const char* path);
/* Sends the device's 16-byte partition request. */
VEXANET_API VEXANET_PartitionDisk(VEXANET_HANDLE server, const void* request);

/* What the upgrade callback receives; 20 bytes in the 32-bit layout, here 32. */
typedef struct VEXANET_UPGRADEPROGRESS {
  uint32_t phase; /* 0 before sending, 1 sending blocks, 2 the device writes */
  const char* item; /* "FILE nn", the sub-file's number in the package */
  uint32_t item_percent;
  uint32_t total_percent;
  int32_t result; /* 0 going on; else the code that ended the upgrade (-8: server closed) */
} VEXANET_UPGRADEPROGRESS;
typedef void (*VEXANET_UPGRADECALLBACK)(VEXANET_HANDLE server,
                                        const VEXANET_UPGRADEPROGRESS* progress, uintptr_t user);

/* Checks a package: out receives {size, sub-file count, package word, 0}. -18 when it cannot be
 * opened, -2 when it is damaged. */
VEXANET_API VEXANET_GetUpFileInfo(const char* path, uint32_t* out);
/* Upgrades the device from a package on a thread of the library: 0 started, -16 while one
 * runs. The callback reports progress and the end; it may not close its server (-1). */
VEXANET_API VEXANET_UpdateServer(VEXANET_HANDLE server, const char* path,
                                 VEXANET_UPGRADECALLBACK callback, uintptr_t user);

/* One device found: type, name, serial, IP, MAC (6 bytes), web port, data port, mask, gateway,
 * multicast group, DNS server, multicast port, channel count, address mode, user value. The
 * texts are zero-terminated and, like the MAC, live for the call only. */
typedef void (*VEXANET_SEARCHCALLBACK)(uint32_t device_type, const char* name,
                                       const char* serial, const char* ip, const uint8_t* mac,
                                       uint32_t web_port, uint32_t data_port, const char* mask,
                                       const char* gateway, const char* multicast,
                                       const char* dns, uint32_t multicast_port,
                                       uint32_t channel_count, uint32_t address_mode,
                                       uintptr_t user);
/* Searches the multicast group 224.99.99.99:54321 from the interface of local_address (null or
 * empty: the system's choice): passes (at most 10; 0 until VEXANET_StopSearch) of interval_ms
 * each, every device reported once. 0, -6 a search runs, -7 socket, -5 thread. */
VEXANET_API VEXANET_SearchServers(uint32_t interval_ms, uint32_t passes,
                                  VEXANET_SEARCHCALLBACK callback, uintptr_t user,
                                  const char* local_address);
VEXANET_API VEXANET_StopSearch(void);
/* *state: 2 while a search runs, else 3. */
VEXANET_API VEXANET_GetSearchStatus(uint32_t* state);
/* Sends new network settings to the device with the MAC and waits up to 3 s for its answer:
 * the device's result, -7 socket, -1 no answer. */
VEXANET_API VEXANET_ConfigServer(const uint8_t* mac, const char* text1, const char* text2,
                                 const char* text3, const char* ip, uint32_t web_port,
                                 uint32_t data_port, const char* mask, const char* gateway,
                                 const char* multicast, const char* dns,
                                 uint32_t multicast_port, uint32_t address_mode,
                                 const char* local_address);

/* Files on a device's own disk: record search, playback, download, JPEG pictures, disks.
 * The *Ex forms log in to host and port with user and password first (a refused login gives its
 * code) and keep that login until the object is closed. An object's own callbacks may not close
 * it (-1). */
#define VEXANET_ERR_NO_DISK (-15)

typedef struct VEXANET_FINDDATETIME { /* 20 bytes */
  uint32_t year, month, day, hour, minute;
} VEXANET_FINDDATETIME;

typedef struct VEXANET_FILEENTRY { /* 76 bytes, as the device lists it */
  uint32_t word0, word4;
  char path[64]; /* zero-terminated; play and download take it as the file name */
  uint32_t word72;
} VEXANET_FILEENTRY;

typedef void (*VEXANET_FINDFILECALLBACK)(VEXANET_HANDLE search, const VEXANET_FINDDATETIME* when,
                                         const VEXANET_FILEENTRY* entry, uintptr_t user);
/* Searches channel's record files of kind (0: all, whole days; else that kind, hour by hour)
 * from..to (both inclusive, to the minute) on a thread of its own; spare is not used. -2 when to
 * lies before from (nothing is made). */
VEXANET_API VEXANET_ServerFindFile(VEXANET_HANDLE server, int channel, int kind, int spare,
                                   const VEXANET_FINDDATETIME* from,
                                   const VEXANET_FINDDATETIME* to,
                                   VEXANET_FINDFILECALLBACK callback, uintptr_t user,
                                   VEXANET_HANDLE* search);
VEXANET_API VEXANET_ServerFindFileEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, int channel, int kind, int spare,
                                     const VEXANET_FINDDATETIME* from,
                                     const VEXANET_FINDDATETIME* to,
                                     VEXANET_FINDFILECALLBACK callback, uintptr_t user,
                                     VEXANET_HANDLE* search);
/* *state: -1 created, 0 running, 1 finished, or the negative code that ended the search. */
VEXANET_API VEXANET_GetFindFileState(VEXANET_HANDLE search, int* state);
/* Stops a running search at once (a query in progress is given up) and frees it. */
VEXANET_API VEXANET_CloseFindFile(VEXANET_HANDLE search);

/* request: 12 bytes {disk from 0, partition 0 or 1, a word for the device}. -15 when the
 * device's disk table has no such formattable partition (nothing is sent then). */
VEXANET_API VEXANET_FormatDisk(VEXANET_HANDLE server, const void* request, VEXANET_HANDLE* format);
/* block: the device's 8-byte progress record. */
VEXANET_API VEXANET_GetFormatProgress(VEXANET_HANDLE format, void* block);
VEXANET_API VEXANET_CloseFormatHandle(VEXANET_HANDLE format);

/* Playback of a remote .vxr file. type 1: the file's VEXA_AVFORMAT (40 bytes); type 0: one
 * frame (VEXANET_FRAMEHEAD, video, audio). The format comes before the first frame after the
 * callback was set. */
typedef void (*VEXANET_PLAYDATACALLBACK)(VEXANET_HANDLE play, uint32_t type, const uint8_t* data,
                                         uint32_t length, uintptr_t user);
/* Opens the file (show 1: a player of its own shows it in window); code 1 of
 * VEXANET_ControlPlayFile starts it. */
VEXANET_API VEXANET_PlayFileByName(VEXANET_HANDLE server, const char* name, int show,
                                   VEXA_HWND window, VEXANET_HANDLE* play);
VEXANET_API VEXANET_PlayFileByNameEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, const char* name, int show,
                                     VEXA_HWND window, VEXANET_HANDLE* play);
/* message goes to window with wParam the play handle and lParam the position in whole seconds
 * when it changes, then -1 once at the end: once the last picture was shown (at the end of the
 * data without a player); again after a seek or restart that plays to the end; none after a
 * stop. */
VEXANET_API VEXANET_PlayFileSetMsgHWnd(VEXANET_HANDLE play, uint32_t message, VEXA_HWND window);
/* Another file on the same object (the flow stops first). */
VEXANET_API VEXANET_PlayFileSetName(VEXANET_HANDLE play, const char* name);
VEXANET_API VEXANET_ClosePlayFile(VEXANET_HANDLE play);
/* code: 1 play, 2 stop, 3 pause, 4 resume, 5 speed value, 6 speed 1/value (value > 0),
 * 7 speed 1, 8 speed 0.05, 9 sound on, 10 off, 11 volume value (0..10000), 12 *out volume,
 * 13 seek to value ms, 14 *out played ms (-1 after the end), 15 *out file seconds. Else -2. */
VEXANET_API VEXANET_ControlPlayFile(VEXANET_HANDLE play, int code, int value, int* out);
/* type 1 .asf, 2 .vxr (else -4); the record callback sees each key frame before it is written
 * and may switch files (new_file, file_name) or end the saving (non-zero). */
VEXANET_API VEXANET_PlaySaveFile(VEXANET_HANDLE play, int type, const char* path,
                                 VEXANET_RECORDCALLBACK callback, uintptr_t user);
VEXANET_API VEXANET_StopPlaySave(VEXANET_HANDLE play);
VEXANET_API VEXANET_SetPlayCallback(VEXANET_HANDLE play, VEXANET_PLAYDATACALLBACK callback,
                                    uintptr_t user);
/* type 1 JPEG of quality, else BMP; -1 without player, -18 when path cannot be created. */
VEXANET_API VEXANET_PlayCaptureImage(VEXANET_HANDLE play, int type, int quality,
                                     const char* path);
VEXANET_API VEXANET_PlayFileGetAVInfo(VEXANET_HANDLE play, VEXA_AVFORMAT* format);
/* The display calls act on the player (display null: the main one); without one the settings
 * are kept for the next (add and remove give -1). */
VEXANET_API VEXANET_PlayFileSetDisplayRect(VEXANET_HANDLE play, int on, const VEXA_RECT* rect,
                                           VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileAddDisplayWnd(VEXANET_HANDLE play, VEXA_HWND window,
                                          VEXAPLAYER_DISPLAY* display);
VEXANET_API VEXANET_PlayFileRemoveDisplayWnd(VEXANET_HANDLE play, VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileSetDisplayWnd(VEXANET_HANDLE play, VEXA_HWND window,
                                          VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileRefreshWnd(VEXANET_HANDLE play, VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileSetVerticalFlip(VEXANET_HANDLE play, int on,
                                            VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileGetVerticalFlip(VEXANET_HANDLE play, int* on,
                                            VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileSetHorizontalMirror(VEXANET_HANDLE play, int on,
                                                VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileGetHorizontalMirror(VEXANET_HANDLE play, int* on,
                                                VEXAPLAYER_DISPLAY display);
VEXANET_API VEXANET_PlayFileSetEnhance(VEXANET_HANDLE play, int on);
VEXANET_API VEXANET_PlayFileGetEnhance(VEXANET_HANDLE play, int* on);

/* Download of a remote .vxr file to local_path (type 1 .asf, 2 .vxr; the writer puts its own
 * extension on the path); spare is not used. The record callback may cut the output at key
 * frames. The local file is finished by VEXANET_StopDownloadFile. */
VEXANET_API VEXANET_DownloadByName(VEXANET_HANDLE server, const char* name,
                                   const char* local_path, int spare, int type,
                                   VEXANET_RECORDCALLBACK callback, uintptr_t user,
                                   VEXANET_HANDLE* download);
VEXANET_API VEXANET_DownloadByNameEx(const char* host, uint16_t port, const char* user_name,
                                     const char* password, const char* name,
                                     const char* local_path, int spare, int type,
                                     VEXANET_RECORDCALLBACK callback, uintptr_t user,
                                     VEXANET_HANDLE* download);
/* Ends the running transfer and downloads another remote file into the same local file. */
VEXANET_API VEXANET_DownloadSetName(VEXANET_HANDLE download, const char* name);
VEXANET_API VEXANET_StopDownloadFile(VEXANET_HANDLE download);
/* *percent 0..99 while it runs, -1 once complete. -1 (with *percent below 100) when the download
 * failed: the local file could not be made or written, or the transfer broke off. */
VEXANET_API VEXANET_GetDownloadProgress(VEXANET_HANDLE download, int* percent);
/* The 292-byte recording state: file name, first timestamp, bytes and duration of the file. */
VEXANET_API VEXANET_GetDownloadInfo(VEXANET_HANDLE download, VEXANET_RECORDINFO* info);

/* A remote JPEG picture shown stretched over window once it has come whole. */
VEXANET_API VEXANET_PlayJpgFile(VEXANET_HANDLE server, const char* name, VEXA_HWND window,
                                VEXANET_HANDLE* jpg);
VEXANET_API VEXANET_PlayJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                  const char* password, const char* name, VEXA_HWND window,
                                  VEXANET_HANDLE* jpg);
VEXANET_API VEXANET_ClosePlayJpgFile(VEXANET_HANDLE jpg);
/* Waits up to 3 s for the picture: 0 with its size (null outputs skipped), else -1. */
VEXANET_API VEXANET_GetJpgFileInfo(VEXANET_HANDLE jpg, int* width, int* height);
VEXANET_API VEXANET_PlayJpgFileSetName(VEXANET_HANDLE jpg, const char* name);
VEXANET_API VEXANET_RefreshJpgFile(VEXANET_HANDLE jpg);
VEXANET_API VEXANET_PlayJpgSetDisplayHwnd(VEXANET_HANDLE jpg, VEXA_HWND window);

/* A remote JPEG picture written to local_path once it has come whole (never in part). */
VEXANET_API VEXANET_DownloadJpgFile(VEXANET_HANDLE server, const char* name,
                                    const char* local_path, VEXANET_HANDLE* download);
VEXANET_API VEXANET_DownloadJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                      const char* password, const char* name,
                                      const char* local_path, VEXANET_HANDLE* download);
VEXANET_API VEXANET_StopDownloadJpgFile(VEXANET_HANDLE download);
/* As VEXANET_GetDownloadProgress; -1 once the file is written. */
VEXANET_API VEXANET_GetDownloadJpgProgress(VEXANET_HANDLE download, int* percent);

/* The listening service: relayed clients log in as to a device and are served from this
 * library's own device connections; devices that dial in become server handles. */
typedef struct VEXANET_SERVICECONFIG {
  char bind_ip[16];     /* local address of both listening sockets; not parsed: any */
  char multi_ip[16];    /* group of the multicast relay channels, announced at login */
  uint16_t multi_port;  /* first port of the multicast port runs */
  uint16_t listen_port; /* TCP and UDP */
} VEXANET_SERVICECONFIG;

/* What the service asks the host. Zero in every field a request does not name. Handles and the
 * data pointer are pointer-sized (240 bytes in the 32-bit layout). */
typedef struct VEXANET_TRANSREQUESTINFO {
  uint32_t command;       /* 0x8001 login, 0x8004 stream, 0x8005 stream closed, 0x8008 talk,
                             0x8015 files, 0x8501 parameter; VEXANET_EVT_* */
  VEXANET_HANDLE server;  /* the device connection relayed, or the one a device registered */
  uint32_t device_type;
  char device_ip[16];
  uint16_t device_port;
  uint16_t unused30;
  uint32_t reserved32;
  char server_name[32];
  char server_serial[48];
  char user_name[32];     /* a client's login; written by the host for a registering device */
  char password[32];      /* as user_name; wiped once the request has served */
  int32_t result;         /* VEXANET_EVT_DEVICE_REGISTER_FAILED: the login's code */
  char client_ip[16];
  uint32_t client_port;
  uint32_t trans_mode;    /* 0 TCP, 1 UDP, 2 multicast */
  uint32_t stream_no;
  int32_t channel;
  uint32_t login_id;
  uint32_t channel_id;
  uint32_t param_type;
  void* data;             /* a parameter set's data */
  uint32_t data_length;
  uint32_t value;
} VEXANET_TRANSREQUESTINFO;

#define VEXANET_EVT_DEVICE_REGISTER 0x50001u        /* allow, and write user_name, password */
#define VEXANET_EVT_DEVICE_REGISTERED 0x50002u      /* server: a server handle to close */
#define VEXANET_EVT_DEVICE_REGISTER_FAILED 0x50003u

/* 0 allows. Called on the service's threads, several at once; it may not stop the service
 * (VEXANET_StopService gives -1 there). */
typedef int (*VEXANET_SERVICECALLBACK)(VEXANET_HANDLE service, VEXANET_TRANSREQUESTINFO* info,
                                       void* user);

/* -2 null pointer, -3 unreadable configuration or handle place, -4 no memory, -7 any start
 * failure (port 0, no callback, group 0.0.0.0, first multicast port 0, a port in use). */
VEXANET_API VEXANET_StartService(const VEXANET_SERVICECONFIG* config,
                                 VEXANET_SERVICECALLBACK callback, void* user,
                                 VEXANET_HANDLE* service);
VEXANET_API VEXANET_StopService(VEXANET_HANDLE service);
/* The DeviceInfo of this library's device connection with that name (or serial): as
 * VEXANET_GetServerInfo; -14 when there is none. */
VEXANET_API VEXANET_GetRelayHubInfo(VEXANET_HANDLE service, const char* name,
                                    VEXANET_DEVICEINFO* info);
VEXANET_API VEXANET_GetRelayHubInfoSerial(VEXANET_HANDLE service, const char* serial,
                                          VEXANET_DEVICEINFO* info);

#ifdef __cplusplus
}
#endif

#endif
