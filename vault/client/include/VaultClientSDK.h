/* The record client library's interface: VAULTCLIENT_ functions, each returning an int result.
 *
 * A server link (VAULTCLIENT_OpenServer) is one logged-in connection to a record server that
 * receives user messages (delivered to the message callback on the link's message thread; a
 * lost connection gives code 0x70000 once, with no data) and can send them. Each search
 * (VAULTCLIENT_FindStart) is a link of its own carrying one query: the find callback gets every
 * entry of the answer on the link's receive thread, then the status becomes 1. A search whose
 * connection breaks, or that has no answer within 60 s, also ends: its status is then 1 and
 * VAULTCLIENT_FindGetStatus returns -10.
 *
 * Each playback, picture and download is a session with a connection of its own. A playback
 * starts with control code 1 and posts its position (whole seconds) to its window, and -1 once
 * when the data ends or the connection is lost. A download reports its progress in percent and
 * -1 once every byte of the file has arrived; a download cut short fails with -1.
 *
 * Results: 0 success; -1 failure; -2 a null or bad argument, an unresolvable host or port 0;
 * -3 an unknown or closed handle; -4 out of memory; -7 connect failed; -8 file not created;
 * -9 not sent whole; -10 no or bad reply; -12 user name or password refused; -13 login refused
 * for another reason; -16 an upgrade of this link still runs.
 * Handles, windows and user values are pointer-sized (32-bit words in the 32-bit layout).
 */
#ifndef VAULT_CLIENT_SDK_H
#define VAULT_CLIENT_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VAULTCLIENT_API __attribute__((visibility("default"))) int

typedef void* VAULTCLIENT_HANDLE;
typedef uintptr_t VAULTCLIENT_WINDOW; /* a window of the process's window registry */

#define VAULTCLIENT_MSG_CONNECTION_LOST 0x70000

#pragma pack(push, 1)
typedef struct VAULTCLIENT_RECORDFILEQUERY { /* 56 bytes */
  char device[32];
  uint32_t channel;
  uint32_t kind;
  uint16_t start_year;
  uint8_t start_month, start_day, start_hour, start_minute;
  uint16_t end_year;
  uint8_t end_month, end_day, end_hour, end_minute;
  uint8_t reserved[4];
} VAULTCLIENT_RECORDFILEQUERY;

typedef struct VAULTCLIENT_RECORDFILEENTRY { /* 296 bytes */
  char name[260];    /* the full path on the server */
  uint16_t time[8];  /* year, month, day of week, day, hour, minute, second, milliseconds */
  uint32_t first_timestamp, last_timestamp;
  uint32_t size;     /* media bytes of a record file, the size of a picture */
  uint32_t duration; /* ms */
  uint32_t reserved;
} VAULTCLIENT_RECORDFILEENTRY;
#pragma pack(pop)

/* 32 bytes here (20 in the 32-bit layout, where the item pointer is a 32-bit word). */
typedef struct VAULTCLIENT_UPGRADEPROGRESS {
  uint32_t phase;        /* 1 sending, 2 server status */
  const char* item;      /* the current item name */
  uint32_t item_percent; /* sending: of the current block; status phase: the server's step */
  uint32_t total_percent;
  int32_t result;        /* 0, or the failure: -1 .. -6 */
} VAULTCLIENT_UPGRADEPROGRESS;

typedef void (*VAULTCLIENT_MsgCallback)(VAULTCLIENT_HANDLE link, uint32_t code, const void* data,
                                        uint32_t length, void* user);
typedef void (*VAULTCLIENT_FindCallback)(VAULTCLIENT_HANDLE link, uint32_t channel,
                                         const VAULTCLIENT_RECORDFILEENTRY* entry, void* user);
typedef void (*VAULTCLIENT_UpgradeCallback)(VAULTCLIENT_HANDLE link,
                                            VAULTCLIENT_UPGRADEPROGRESS* progress, void* user);

VAULTCLIENT_API VAULTCLIENT_OpenServer(const char* host, uint16_t port, const char* user,
                                       const char* password, VAULTCLIENT_HANDLE* link);
VAULTCLIENT_API VAULTCLIENT_SetMsgCallback(VAULTCLIENT_HANDLE link, VAULTCLIENT_MsgCallback callback,
                                           void* user);
VAULTCLIENT_API VAULTCLIENT_FindStart(const char* host, uint16_t port, const char* user,
                                      const char* password, uint32_t value,
                                      const VAULTCLIENT_RECORDFILEQUERY* query,
                                      VAULTCLIENT_FindCallback callback, void* callback_user,
                                      VAULTCLIENT_HANDLE* link);
/* status: 1 finished, 0 running, -1 no query made. */
VAULTCLIENT_API VAULTCLIENT_FindGetStatus(VAULTCLIENT_HANDLE link, int* status);
VAULTCLIENT_API VAULTCLIENT_FindStop(VAULTCLIENT_HANDLE link);
VAULTCLIENT_API VAULTCLIENT_SendDataToServer(VAULTCLIENT_HANDLE link, uint32_t code,
                                             const void* data, uint32_t length);
/* Returns once a callback of the link in progress has returned; none runs after it. From
 * inside a callback of the link: -1. */
VAULTCLIENT_API VAULTCLIENT_CloseServer(VAULTCLIENT_HANDLE link);

VAULTCLIENT_API VAULTCLIENT_PlayByName(const char* host, uint16_t port, const char* user,
                                       const char* password, const char* name, int picture,
                                       VAULTCLIENT_WINDOW window, VAULTCLIENT_HANDLE* session);
VAULTCLIENT_API VAULTCLIENT_PlayClose(VAULTCLIENT_HANDLE session);
/* message goes to window with wParam the session and lParam the elapsed whole seconds when they
 * change, then -1 once the player has shown the last picture of the data (or of a connection
 * that was lost); again after a seek or restart that plays to the end; none after a stop. */
VAULTCLIENT_API VAULTCLIENT_PlaySetMsgHWnd(VAULTCLIENT_HANDLE session, uint32_t message,
                                           VAULTCLIENT_WINDOW window);
/* Codes: 1 start, 2 stop, 3 pause, 4 resume, 5 faster (n), 6 slower (n), 7 normal speed,
 * 8 speed 0.05, 9 sound on, 10 sound off, 11 volume, 12 volume out, 13 seek (ms), 14 position
 * (ms, -1 after the end), 15 duration (s). */
VAULTCLIENT_API VAULTCLIENT_PlayControl(VAULTCLIENT_HANDLE session, uint32_t code, int value,
                                        int* out);
/* type 1 JPEG with the quality, other types BMP. */
VAULTCLIENT_API VAULTCLIENT_PlayCaptureImage(VAULTCLIENT_HANDLE session, int type, int quality,
                                             const char* file);
/* writer type 1 .asf, 2 .vxr (the writer puts its own extension on the local name); with the
 * memory flag the file's bytes are written as they are. */
VAULTCLIENT_API VAULTCLIENT_DownloadByName(const char* host, uint16_t port, const char* user,
                                           const char* password, const char* name, int memory,
                                           const char* local_name, int writer_type,
                                           VAULTCLIENT_HANDLE* session);
VAULTCLIENT_API VAULTCLIENT_DownloadGetProgress(VAULTCLIENT_HANDLE session, int* progress);
VAULTCLIENT_API VAULTCLIENT_DownloadStop(VAULTCLIENT_HANDLE session);

VAULTCLIENT_API VAULTCLIENT_UpgradeServer(VAULTCLIENT_HANDLE link, const char* package,
                                          VAULTCLIENT_UpgradeCallback callback, void* user);

#ifdef __cplusplus
}
#endif

#endif
