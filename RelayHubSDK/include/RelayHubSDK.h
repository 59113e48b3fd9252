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

/* 0 allows. Called on the service's threads, several at once (a login's 0x8001 and 0x50004 on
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
 * null data with a length, or a length over 65520; -3 a session that ended. */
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

#ifdef __cplusplus
}
#endif

#endif /* RELAY_HUB_SDK_H */
