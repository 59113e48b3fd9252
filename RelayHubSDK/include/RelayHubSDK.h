/* The relay service library's interface: RELAYHUB_ functions, each returning an int result.
 *
 * The host starts a service; clients log in to it as to a device. Every decision (logins,
 * streams, talk, files, parameters) is the host's, asked through its RELAYHUB_SERVICECALLBACK.
 * Service and session handles are opaque ids: a session's handle (trans_instance of a request)
 * stays valid while the session lives and gives -3 afterwards.
 *
 * Handles and pointers are pointer-sized, so RELAYHUB_TRANSREQUESTINFO is larger here than the
 * 32-bit layout's 244 bytes; its fields are in the same order. The device client library's
 * VEXANET_TRANSREQUESTINFO is the same record without trans_instance.
 *
 * Beyond the 32-bit library's checks: a login reply the host leaves shorter than its channel
 * table or longer than 2916 bytes, or a device of more than 32 channels, fails the login; an
 * address with 5 refused logins in 60 s has its logins closed unasked for 30 s; login ids are
 * random and a connection or datagram naming one is taken only from the session's address.
 */
#ifndef RELAY_HUB_SDK_H
#define RELAY_HUB_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RELAYHUB_API __attribute__((visibility("default"))) int

typedef void* RELAYHUB_HANDLE;

#define RELAYHUB_ERR_FAIL (-1)
#define RELAYHUB_ERR_PARAM (-2)
#define RELAYHUB_ERR_POINTER (-3)
#define RELAYHUB_ERR_NOMEM (-4)
#define RELAYHUB_ERR_THREAD (-5)
#define RELAYHUB_ERR_SOCKET (-7)
#define RELAYHUB_ERR_REFUSED (-11) /* a parameter request the host refused, as the client sees it */

typedef struct RELAYHUB_SERVICECONFIG {
  char bind_ip[16];     /* local address of both listening sockets; not parsed: any */
  char multi_ip[16];    /* group of the multicast relay channels, announced at login */
  uint16_t multi_port;  /* first port of the multicast port runs */
  uint16_t listen_port; /* TCP and UDP */
} RELAYHUB_SERVICECONFIG;

/* What the service asks the host. Zero in every field a request does not name; every request
 * of a session carries the login's user_name and the session's trans_instance. */
typedef struct RELAYHUB_TRANSREQUESTINFO {
  uint32_t command;       /* RELAYHUB_CMD_* or RELAYHUB_EVT_* */
  RELAYHUB_HANDLE server; /* a registered device connection (events 0x5000x) */
  uint32_t device_type;
  char device_ip[16];     /* the session's DeviceInfo */
  uint16_t device_port;
  uint16_t unused30;
  uint32_t reserved32;
  char server_name[32];   /* the device the client asked for */
  char server_serial[48];
  char user_name[32];
  char password[32];      /* login only; wiped once the request has served */
  int32_t result;
  char client_ip[16];
  uint32_t client_port;
  uint32_t trans_mode;    /* 0 TCP, 1 UDP, 2 multicast */
  uint32_t stream_no;
  int32_t channel;
  uint32_t login_id;
  uint32_t channel_id;
  uint32_t param_type;
  void* data;             /* login: the area to fill; parameters: set data or the get buffer */
  uint32_t data_length;   /* its size; the host leaves the length it wrote */
  uint32_t value;         /* parameters: the header's value; a get leaves the bytes to return */
  RELAYHUB_HANDLE trans_instance; /* the session */
} RELAYHUB_TRANSREQUESTINFO;

#define RELAYHUB_CMD_LOGIN 0x8001u        /* check the login; write the 156-byte DeviceInfo */
#define RELAYHUB_CMD_OPEN_STREAM 0x8004u  /* may the client have this channel */
#define RELAYHUB_CMD_CLOSE_STREAM 0x8005u /* stop feeding that link (event) */
#define RELAYHUB_CMD_TALK 0x8008u
#define RELAYHUB_CMD_FILE_DATA 0x8015u
#define RELAYHUB_CMD_PARAM 0x8501u        /* set (data_length == value) or get (into data) */
#define RELAYHUB_EVT_DEVICE_REGISTER 0x50001u
#define RELAYHUB_EVT_DEVICE_REGISTERED 0x50002u
#define RELAYHUB_EVT_DEVICE_REGISTER_FAILED 0x50003u
#define RELAYHUB_EVT_GET_LOGIN_REPLY 0x50004u /* write the login reply payload, set data_length */

/* Largest parameter get a client can ask for (the reply buffer). */
#define RELAYHUB_MAX_PARAM_REPLY 65520u
/* The login reply payload area: 356 bytes and 80 per channel, at most 32 channels. */
#define RELAYHUB_LOGIN_REPLY_AREA 2916u

/* 0 allows. Event 0x50002 hands the host the server of a device that dialled in (its own now,
 * closed with RELAYHUB_CloseServer); 0x50003 carries the failed login's code in result (0: no
 * device connection could be made). Called on the service's threads, several at once (a login's 0x8001 and 0x50004 on
 * one thread); the record and its areas live for the call only. It may not stop the service
 * (RELAYHUB_StopService gives -1 there). */
typedef int (*RELAYHUB_SERVICECALLBACK)(RELAYHUB_HANDLE service, RELAYHUB_TRANSREQUESTINFO* info,
                                        void* user);

/* 0 and *service; -2 null or unreadable pointer, listening port 0, no callback, group
 * 0.0.0.0, first multicast port 0; -7 a socket or thread failure (a port in use); -5 the
 * clean-up thread; -4 no memory. */
RELAYHUB_API RELAYHUB_StartService(const RELAYHUB_SERVICECONFIG* config,
                                   RELAYHUB_SERVICECALLBACK callback, void* user,
                                   RELAYHUB_HANDLE* service);
/* Ends every thread and session, then 0 (a null or stale handle: 0; inside the callback: -1). */
RELAYHUB_API RELAYHUB_StopService(RELAYHUB_HANDLE service);
/* 0x8501 to the session's client: {length, type, channel, 0} and the data. -2 null session,
 * null data with a length, or a length over 65520; -3 a session that ended; -9 the client did
 * not take the packet whole in its time. */
RELAYHUB_API RELAYHUB_SendMessage(RELAYHUB_HANDLE session, uint32_t type, uint32_t channel,
                                  const void* data, uint32_t length);

/* One stream packet (its 24-byte head and at most 1300 fragment bytes) to the session's relay
 * channels of that number. -2 null session or packet, a fragment over 1300; -3 an ended
 * session; else 0 (channel 32 and above reach nobody). */
RELAYHUB_API RELAYHUB_SendOnePacket(RELAYHUB_HANDLE session, const void* packet,
                                    uint32_t channel);
/* A whole frame (its 16-byte FrameHead and video + audio bytes), cut into fragments of 1300
 * and sent in order; the user value is not sent. -2 null session or head, negative video
 * length, a frame over 8 MiB, null data with a length; -3 an ended session; else 0. */
RELAYHUB_API RELAYHUB_SendOneFrame(RELAYHUB_HANDLE session, const void* frame_head,
                                   const void* data, uint32_t user, uint32_t channel);
/* Ends the session's relay channel of that number and channel id, as the client's own close
 * would (a TCP link is closed, so the client sees its stream end); the host hears no 0x8005 of
 * it. -2 null session; -3 an ended session; -1 no such channel; else 0. */
RELAYHUB_API RELAYHUB_CloseStream(RELAYHUB_HANDLE session, uint32_t channel, uint32_t channel_id);


/* ---- The device client: devices and relaying hosts reached directly, and the servers of
 * devices that dialled in (event 0x50002's server). Every function gives 0 or a negative
 * RELAYHUB_ERR_* code; -2 for a null handle or a null required pointer, -3 for a handle never
 * handed out or already closed; out-handles are written only on success. Stream heads are
 * checked by their length only (at most 1324 bytes after the 8-byte head). No relay clients
 * are served from these servers: the host relays with the functions above. ---- */

#define RELAYHUB_ERR_BUSY (-6)
#define RELAYHUB_ERR_CONNECT (-8)
#define RELAYHUB_ERR_SEND (-9)
#define RELAYHUB_ERR_NO_REPLY (-10)
#define RELAYHUB_ERR_USER_PASSWORD (-12)
#define RELAYHUB_ERR_USER_FULL (-13)
#define RELAYHUB_ERR_NOT_FOUND (-14)
#define RELAYHUB_ERR_NO_DISK (-15)
#define RELAYHUB_ERR_UPGRADING (-16)
#define RELAYHUB_ERR_BITMAP_SIZE (-17)
#define RELAYHUB_ERR_OPEN_FILE (-18)

/* A stream's format: 40 bytes, as stored in record files. */
typedef struct RELAYHUB_AVFORMAT {
  uint32_t video_fourcc, width, height, video_kbps, frame_rate;
  uint32_t audio_format;
  uint16_t audio_channels, unused;
  uint32_t audio_sample_rate, audio_kbps, reserved;
} RELAYHUB_AVFORMAT;
typedef uintptr_t RELAYHUB_HWND;  /* a window of the host's window registry; 0: none */
typedef void* RELAYHUB_DISPLAY;   /* a playback's added display; null: its main one */
typedef struct RELAYHUB_RECT {
  int32_t left, top, right, bottom;
} RELAYHUB_RECT;

#define RELAYHUB_MSG_DISCONNECTED 0x70000u   /* value 0, no data; once per server */
#define RELAYHUB_MSG_CHANNEL_CLOSED 0x70001u /* value: channel index */
#define RELAYHUB_MSG_PICTURE_SIZE 0x90000u   /* value: channel; data: u16 width, height, stream, 0 */

/* 156 bytes. Set size to the bytes wanted (1..156) before RELAYHUB_GetServerInfo. */
typedef struct RELAYHUB_DEVICEINFO {
  uint32_t size;
  uint32_t device_type;
  uint32_t address; /* IPv4 of the host opened, network byte order */
  char ip[16];
  uint32_t data_port;
  uint32_t channel_count;
  uint16_t alarm_inputs, alarm_outputs;
  char name[32]; /* zero-padded; 32 characters have no terminator */
  char serial[48];
  uint32_t version1, version2, build_date;
  uint32_t device_words[3];
  uint32_t port_counts[2];
  uint32_t device_word;
} RELAYHUB_DEVICEINFO;

typedef void (*RELAYHUB_MSGCALLBACK)(RELAYHUB_HANDLE server, uint32_t code, uint32_t value,
                                     const void* data, uint32_t length, uintptr_t user);

#pragma pack(push, 1)
typedef struct RELAYHUB_FRAMEHEAD {
  uint32_t timestamp; /* ms */
  int32_t video_length;
  uint16_t audio_length, width, height;
  uint8_t key_frame;
  uint8_t codec; /* 0 H.264, 1 Motion JPEG, 2 MPEG-4, 255 none named */
} RELAYHUB_FRAMEHEAD;
typedef struct RELAYHUB_PACKETHEADER {
  uint8_t first_fragment;
  uint8_t channel;
  uint16_t data_length; /* at most 1300; the data follow the header */
  uint32_t fragment_index;
  RELAYHUB_FRAMEHEAD frame;
} RELAYHUB_PACKETHEADER;
/* 292 bytes: the state of a record file being written. */
typedef struct RELAYHUB_RECORDINFO {
  uint32_t new_file; /* the record callback sets 1 to switch to the name in file_name */
  char file_name[260];
  uint16_t start_time[8];
  uint32_t first_timestamp;
  uint32_t bytes_written;
  uint32_t duration; /* ms */
} RELAYHUB_RECORDINFO;
#pragma pack(pop)

/* 28 bytes in the 32-bit layout; 40 here, the window being pointer-sized. view 1: the library
 * shows the stream in window with a player of its own. */
typedef struct RELAYHUB_CHANNELREQUEST {
  uint32_t size;
  uint32_t stream;    /* 0 main, 1 sub */
  uint32_t transport; /* 0 TCP, 1 UDP, 2 multicast */
  RELAYHUB_HWND window;
  uint32_t view;
  uint32_t buffer_count;
  uint32_t flags; /* bit 0: the UDP request's value; bits 1-3: flip, mirror, enhancement */
} RELAYHUB_CHANNELREQUEST;

/* (channel, the fragment's header and its data, user value); the packet lives for the call. */
typedef void (*RELAYHUB_STREAMCALLBACK)(RELAYHUB_HANDLE channel,
                                        const RELAYHUB_PACKETHEADER* packet, uintptr_t user);
/* (object, the record file's state, head of the frame that begins, user); non-zero ends it. */
typedef int (*RELAYHUB_RECORDCALLBACK)(RELAYHUB_HANDLE object, RELAYHUB_RECORDINFO* info,
                                       const RELAYHUB_FRAMEHEAD* head, uintptr_t user);

/* Logs in to a device or a relaying host (local_port 0: no bind; datagram 1: UDP commands).
 * *server is null after a failure. */
RELAYHUB_API RELAYHUB_OpenServer(const char* name, const char* host, uint16_t port,
                                 const char* user, const char* password, RELAYHUB_HANDLE* server,
                                 uint16_t local_port, int datagram);
/* Closes the server's links, logs out and frees it; a server of a device that dialled in
 * leaves its service first. -1 from the server's own callbacks. */
RELAYHUB_API RELAYHUB_CloseServer(RELAYHUB_HANDLE server);
RELAYHUB_API RELAYHUB_GetServerInfo(RELAYHUB_HANDLE server, RELAYHUB_DEVICEINFO* info);
RELAYHUB_API RELAYHUB_RegServerMsgCallback(RELAYHUB_HANDLE server, RELAYHUB_MSGCALLBACK callback,
                                           uintptr_t user);
RELAYHUB_API RELAYHUB_GetAVInfoEx(RELAYHUB_HANDLE server, int channel, int stream,
                                  RELAYHUB_AVFORMAT* format);
/* A channel index at or above the channel count gives -2. */
RELAYHUB_API RELAYHUB_OpenChannel(RELAYHUB_HANDLE server, int channel,
                                  const RELAYHUB_CHANNELREQUEST* request, RELAYHUB_HANDLE* out);
RELAYHUB_API RELAYHUB_CloseChannel(RELAYHUB_HANDLE channel);
/* Exported under its plain name: ELF has no decorated stdcall names. */
RELAYHUB_API RELAYHUB_SetNetStreamCallback(RELAYHUB_HANDLE channel,
                                           RELAYHUB_STREAMCALLBACK callback, uintptr_t user);

RELAYHUB_API RELAYHUB_GetServerParam(RELAYHUB_HANDLE server, uint32_t type, int channel,
                                     void* buffer, uint32_t size, uint32_t value);
RELAYHUB_API RELAYHUB_SetServerParam(RELAYHUB_HANDLE server, uint32_t type, int channel,
                                     const void* block, uint32_t length, uint32_t value);
RELAYHUB_API RELAYHUB_UploadPTZFile(RELAYHUB_HANDLE server, const char* path);

typedef struct RELAYHUB_UPGRADEPROGRESS {
  uint32_t phase; /* 0 before sending, 1 sending blocks, 2 the device writes */
  const char* item;
  uint32_t item_percent;
  uint32_t total_percent;
  int32_t result;
} RELAYHUB_UPGRADEPROGRESS;
typedef void (*RELAYHUB_UPGRADECALLBACK)(RELAYHUB_HANDLE server,
                                         const RELAYHUB_UPGRADEPROGRESS* progress,
                                         uintptr_t user);
RELAYHUB_API RELAYHUB_GetUpFileInfo(const char* path, uint32_t* out);
RELAYHUB_API RELAYHUB_UpdateServer(RELAYHUB_HANDLE server, const char* path,
                                   RELAYHUB_UPGRADECALLBACK callback, uintptr_t user);

/* Two-way talk. capture 1: the microphone feeds it; 0: nothing is sent, the device's audio
 * plays. */
RELAYHUB_API RELAYHUB_TalkOpen(RELAYHUB_HANDLE server, int capture, RELAYHUB_HANDLE* talk);
/* Exported under its plain name. Logs in with user and password first. */
RELAYHUB_API RELAYHUB_TalkOpenEx(const char* host, uint16_t port, const char* user,
                                 const char* password, int capture, RELAYHUB_HANDLE* talk);
RELAYHUB_API RELAYHUB_TalkClose(RELAYHUB_HANDLE talk);

/* Disks and files on a device's own disk (a relaying host has none: the opens fail). */
RELAYHUB_API RELAYHUB_PartitionDisk(RELAYHUB_HANDLE server, const void* request);
RELAYHUB_API RELAYHUB_FormatDisk(RELAYHUB_HANDLE server, const void* request,
                                 RELAYHUB_HANDLE* format);
RELAYHUB_API RELAYHUB_GetFormatProgress(RELAYHUB_HANDLE format, void* block);
RELAYHUB_API RELAYHUB_CloseFormatHandle(RELAYHUB_HANDLE format);

typedef struct RELAYHUB_FINDDATETIME { /* 20 bytes */
  uint32_t year, month, day, hour, minute;
} RELAYHUB_FINDDATETIME;
typedef struct RELAYHUB_FILEENTRY { /* 76 bytes, as the device lists it */
  uint32_t word0, word4;
  char path[64];
  uint32_t word72;
} RELAYHUB_FILEENTRY;
typedef void (*RELAYHUB_FINDFILECALLBACK)(RELAYHUB_HANDLE search,
                                          const RELAYHUB_FINDDATETIME* when,
                                          const RELAYHUB_FILEENTRY* entry, uintptr_t user);
RELAYHUB_API RELAYHUB_ServerFindFile(RELAYHUB_HANDLE server, int channel, int kind, int spare,
                                     const RELAYHUB_FINDDATETIME* from,
                                     const RELAYHUB_FINDDATETIME* to,
                                     RELAYHUB_FINDFILECALLBACK callback, uintptr_t user,
                                     RELAYHUB_HANDLE* search);
RELAYHUB_API RELAYHUB_ServerFindFileEx(const char* host, uint16_t port, const char* user_name,
                                       const char* password, int channel, int kind, int spare,
                                       const RELAYHUB_FINDDATETIME* from,
                                       const RELAYHUB_FINDDATETIME* to,
                                       RELAYHUB_FINDFILECALLBACK callback, uintptr_t user,
                                       RELAYHUB_HANDLE* search);
RELAYHUB_API RELAYHUB_GetFindFileState(RELAYHUB_HANDLE search, int* state);
RELAYHUB_API RELAYHUB_CloseFindFile(RELAYHUB_HANDLE search);

typedef void (*RELAYHUB_PLAYDATACALLBACK)(RELAYHUB_HANDLE play, uint32_t type,
                                          const uint8_t* data, uint32_t length, uintptr_t user);
RELAYHUB_API RELAYHUB_PlayFileByName(RELAYHUB_HANDLE server, const char* name, int show,
                                     RELAYHUB_HWND window, RELAYHUB_HANDLE* play);
RELAYHUB_API RELAYHUB_PlayFileByNameEx(const char* host, uint16_t port, const char* user_name,
                                       const char* password, const char* name, int show,
                                       RELAYHUB_HWND window, RELAYHUB_HANDLE* play);
RELAYHUB_API RELAYHUB_PlayFileSetMsgHWnd(RELAYHUB_HANDLE play, uint32_t message,
                                         RELAYHUB_HWND window);
RELAYHUB_API RELAYHUB_PlayFileSetName(RELAYHUB_HANDLE play, const char* name);
RELAYHUB_API RELAYHUB_ClosePlayFile(RELAYHUB_HANDLE play);
RELAYHUB_API RELAYHUB_ControlPlayFile(RELAYHUB_HANDLE play, int code, int value, int* out);
RELAYHUB_API RELAYHUB_PlaySaveFile(RELAYHUB_HANDLE play, int type, const char* path,
                                   RELAYHUB_RECORDCALLBACK callback, uintptr_t user);
RELAYHUB_API RELAYHUB_StopPlaySave(RELAYHUB_HANDLE play);
RELAYHUB_API RELAYHUB_SetPlayCallback(RELAYHUB_HANDLE play, RELAYHUB_PLAYDATACALLBACK callback,
                                      uintptr_t user);
RELAYHUB_API RELAYHUB_PlayCaptureImage(RELAYHUB_HANDLE play, int type, int quality,
                                       const char* path);
RELAYHUB_API RELAYHUB_PlayFileGetAVInfo(RELAYHUB_HANDLE play, RELAYHUB_AVFORMAT* format);
RELAYHUB_API RELAYHUB_PlayFileSetDisplayRect(RELAYHUB_HANDLE play, int on, const RELAYHUB_RECT* rect,
                                             RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileAddDisplayWnd(RELAYHUB_HANDLE play, RELAYHUB_HWND window,
                                            RELAYHUB_DISPLAY* display);
RELAYHUB_API RELAYHUB_PlayFileRemoveDisplayWnd(RELAYHUB_HANDLE play, RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileSetDisplayWnd(RELAYHUB_HANDLE play, RELAYHUB_HWND window,
                                            RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileRefreshWnd(RELAYHUB_HANDLE play, RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileSetVerticalFlip(RELAYHUB_HANDLE play, int on,
                                              RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileGetVerticalFlip(RELAYHUB_HANDLE play, int* on,
                                              RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileSetHorizontalMirror(RELAYHUB_HANDLE play, int on,
                                                  RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileGetHorizontalMirror(RELAYHUB_HANDLE play, int* on,
                                                  RELAYHUB_DISPLAY display);
RELAYHUB_API RELAYHUB_PlayFileSetEnhance(RELAYHUB_HANDLE play, int on);
RELAYHUB_API RELAYHUB_PlayFileGetEnhance(RELAYHUB_HANDLE play, int* on);

RELAYHUB_API RELAYHUB_PlayJpgFile(RELAYHUB_HANDLE server, const char* name, RELAYHUB_HWND window,
                                  RELAYHUB_HANDLE* jpg);
RELAYHUB_API RELAYHUB_PlayJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                    const char* password, const char* name, RELAYHUB_HWND window,
                                    RELAYHUB_HANDLE* jpg);
RELAYHUB_API RELAYHUB_ClosePlayJpgFile(RELAYHUB_HANDLE jpg);
RELAYHUB_API RELAYHUB_GetJpgFileInfo(RELAYHUB_HANDLE jpg, int* width, int* height);
RELAYHUB_API RELAYHUB_PlayJpgFileSetName(RELAYHUB_HANDLE jpg, const char* name);
RELAYHUB_API RELAYHUB_RefreshJpgFile(RELAYHUB_HANDLE jpg);
RELAYHUB_API RELAYHUB_PlayJpgSetDisplayHwnd(RELAYHUB_HANDLE jpg, RELAYHUB_HWND window);

RELAYHUB_API RELAYHUB_DownloadByName(RELAYHUB_HANDLE server, const char* name,
                                     const char* local_path, int spare, int type,
                                     RELAYHUB_RECORDCALLBACK callback, uintptr_t user,
                                     RELAYHUB_HANDLE* download);
RELAYHUB_API RELAYHUB_DownloadByNameEx(const char* host, uint16_t port, const char* user_name,
                                       const char* password, const char* name,
                                       const char* local_path, int spare, int type,
                                       RELAYHUB_RECORDCALLBACK callback, uintptr_t user,
                                       RELAYHUB_HANDLE* download);
RELAYHUB_API RELAYHUB_DownloadSetName(RELAYHUB_HANDLE download, const char* name);
RELAYHUB_API RELAYHUB_StopDownloadFile(RELAYHUB_HANDLE download);
RELAYHUB_API RELAYHUB_GetDownloadProgress(RELAYHUB_HANDLE download, int* percent);
RELAYHUB_API RELAYHUB_GetDownloadInfo(RELAYHUB_HANDLE download, RELAYHUB_RECORDINFO* info);
RELAYHUB_API RELAYHUB_DownloadJpgFile(RELAYHUB_HANDLE server, const char* name,
                                      const char* local_path, RELAYHUB_HANDLE* download);
RELAYHUB_API RELAYHUB_DownloadJpgFileEx(const char* host, uint16_t port, const char* user_name,
                                        const char* password, const char* name,
                                        const char* local_path, RELAYHUB_HANDLE* download);
RELAYHUB_API RELAYHUB_StopDownloadJpgFile(RELAYHUB_HANDLE download);
RELAYHUB_API RELAYHUB_GetDownloadJpgProgress(RELAYHUB_HANDLE download, int* percent);

#ifdef __cplusplus
}
#endif

#endif /* RELAY_HUB_SDK_H */
