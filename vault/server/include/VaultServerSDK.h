/* The record server library's interface: VAULTSERVER_ functions, each returning an int result.
 *
 * A listener (VAULTSERVER_Start) serves record clients on a TCP port. Every client logs in first;
 * the host's service callback decides that login and every later packet (non-zero refuses), and
 * answers file queries with VAULTSERVER_SendFilesInfoToClient. The library serves the opening,
 * reading and seeking of files itself, and only of names this listener sent, in a query answer,
 * to a session of the same login user: absolute names without "." or ".." parts; pictures are
 * regular files of at most 64 MiB. When a session ends the callback gets command 0x70000 once,
 * with no payload; a host returns 0 for commands it does not know. The callback's payload is the
 * library's and valid during the call only; it runs on the listener's threads and must not stop
 * its own listener (VAULTSERVER_Stop gives -1 from there).
 *
 * Limits: at most 100 sessions (a further login is refused with status 0x9002); a session packet
 * of more than 8 KiB ends its session; five refused logins from one address within 60 s close
 * that address's connections unanswered for 30 s. A session whose connection ended is forgotten:
 * its handle then gives -3.
 *
 * The recorder (VAULTSERVER_StartRecord) writes a live stream's fragments into a record file of
 * the player engine, with a callback before every frame that may drop it or switch files.
 *
 * Results: 0 success; -1 failure; -2 a null or bad argument; -3 an unknown or closed handle, or an
 * unknown record type; -4 out of memory; -7 socket, bind or listen failure; -9 not sent whole.
 * Handles and user values are pointer-sized (32-bit words in the 32-bit layout).
 */
#ifndef VAULT_SERVER_SDK_H
#define VAULT_SERVER_SDK_H

#include <stdint.h>

#include "VexaPlayerSDK.h" /* VEXA_AVFORMAT */

#ifdef __cplusplus
extern "C" {
#endif

#define VAULTSERVER_API __attribute__((visibility("default"))) int

typedef void* VAULTSERVER_HANDLE;

/* Commands. */
#define VAULTSERVER_CMD_LOGIN 0x9001        /* payload: user[32], password[32] */
#define VAULTSERVER_CMD_QUERY 0x9003        /* payload: VAULTSERVER_RECORDFILEQUERY */
#define VAULTSERVER_CMD_FILE 0x9004         /* payload: the 272-byte file request */
#define VAULTSERVER_CMD_USER_MESSAGE 0x81F4 /* payload: {code, 0, 0, length} and the data */
#define VAULTSERVER_CMD_SESSION_ENDED 0x70000

#pragma pack(push, 1)
typedef struct VAULTSERVER_RECORDFILEQUERY { /* 56 bytes */
  char device[32];
  uint32_t channel;
  uint32_t kind;
  uint16_t start_year;
  uint8_t start_month, start_day, start_hour, start_minute;
  uint16_t end_year;
  uint8_t end_month, end_day, end_hour, end_minute;
  uint8_t reserved[4];
} VAULTSERVER_RECORDFILEQUERY;

typedef struct VAULTSERVER_RECORDFILEENTRY { /* 296 bytes */
  char name[260];    /* the full path; a client asks for the file by exactly this name */
  uint16_t time[8];  /* year, month, day of week, day, hour, minute, second, milliseconds */
  uint32_t first_timestamp, last_timestamp;
  uint32_t size;     /* media bytes of a record file, the size of a picture */
  uint32_t duration; /* ms */
  uint32_t new_file; /* 0 on the wire; a recorder's request for a new file */
} VAULTSERVER_RECORDFILEENTRY;

typedef struct VAULTSERVER_FRAMEHEAD { /* 16 bytes */
  uint32_t timestamp;
  uint32_t video_length;
  uint16_t audio_length, width, height;
  uint8_t key_frame, codec;
} VAULTSERVER_FRAMEHEAD;
#pragma pack(pop)

typedef struct VAULTSERVER_CLIENTINFO { /* 28 bytes */
  uint32_t size;    /* set to 28 by the caller */
  char address[16]; /* dotted IPv4 text */
  uint16_t port;
  uint8_t reserved[6];
} VAULTSERVER_CLIENTINFO;

typedef int (*VAULTSERVER_ServiceCallback)(VAULTSERVER_HANDLE listener, VAULTSERVER_HANDLE session,
                                           uint32_t command, const void* payload,
                                           uint32_t length, void* user);
typedef int (*VAULTSERVER_BeforeFrameCallback)(VAULTSERVER_HANDLE recorder,
                                               VAULTSERVER_RECORDFILEENTRY* entry,
                                               const VAULTSERVER_FRAMEHEAD* frame, void* user);

/* Listens on port (0 picks one) of bind_host's first IPv4 address (null or "": any); -2 without
 * a callback or listener, -1 when bind_host names no address. A service without its host's
 * callback would admit everybody: it never runs without one. */
VAULTSERVER_API VAULTSERVER_Start(uint16_t port, VAULTSERVER_ServiceCallback callback, void* user,
                                  VAULTSERVER_HANDLE* listener, const char* bind_host,
                                  void* unused);
VAULTSERVER_API VAULTSERVER_Stop(VAULTSERVER_HANDLE listener);
/* -2 for a null callback: the running service keeps the one it has. */
VAULTSERVER_API VAULTSERVER_SetMsgCallback(VAULTSERVER_HANDLE listener,
                                           VAULTSERVER_ServiceCallback callback, void* user);
/* Fills the record when its size is at least 28; 0 either way. */
VAULTSERVER_API VAULTSERVER_GetClientInfo(VAULTSERVER_HANDLE session, VAULTSERVER_CLIENTINFO* info);
/* Only inside the callback for a session's 0x9004 open, on its thread: the host hands over the
 * file it checked, opened (a readable descriptor), and the library serves that file instead of
 * opening the name again. 0: the library owns the descriptor (also when the open is refused);
 * -1 elsewhere, -2 a negative descriptor, -3 an unknown session (the descriptor stays the
 * caller's). */
VAULTSERVER_API VAULTSERVER_ServeOpenedFile(VAULTSERVER_HANDLE session, int fd);
/* One query answer: the query and count entries (-2 above 16 MiB in all). */
VAULTSERVER_API VAULTSERVER_SendFilesInfoToClient(VAULTSERVER_HANDLE session,
                                                  const VAULTSERVER_RECORDFILEQUERY* query,
                                                  const VAULTSERVER_RECORDFILEENTRY* entries,
                                                  uint32_t count);
/* One packet of that command with the data as payload: 0 when all went out, else -1. */
VAULTSERVER_API VAULTSERVER_SendDataToClient(VAULTSERVER_HANDLE session, uint32_t command,
                                             const void* data, uint32_t length);

/* type 1 .asf, 2 .vxr (the name's extension is replaced by the writer's own); -3 another type;
 * the writer's error and no handle when the file cannot be made. */
VAULTSERVER_API VAULTSERVER_StartRecord(const char* file_name, int type, const VEXA_AVFORMAT* format,
                                        VAULTSERVER_BeforeFrameCallback callback, void* user,
                                        VAULTSERVER_HANDLE* recorder);
/* One stream fragment (the 24-byte fragment head and its data): 0 taken, -1 before the first
 * key frame or dropped by the callback, -2 a fragment outside its frame, or the writer's error. */
VAULTSERVER_API VAULTSERVER_SendOnePacket(VAULTSERVER_HANDLE recorder, const void* packet);
VAULTSERVER_API VAULTSERVER_SetBeforeFrameCallback(VAULTSERVER_HANDLE recorder,
                                                   VAULTSERVER_BeforeFrameCallback callback,
                                                   void* user);
VAULTSERVER_API VAULTSERVER_GetRecordInfo(VAULTSERVER_HANDLE recorder,
                                          VAULTSERVER_RECORDFILEENTRY* entry);
VAULTSERVER_API VAULTSERVER_StopRecord(VAULTSERVER_HANDLE recorder);

#ifdef __cplusplus
}
#endif

#endif
