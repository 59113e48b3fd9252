/* The player library's interface: 48 functions, each returning an int result code.
 *
 * Handles, display handles, window handles and user values are pointer-sized (32-bit words in
 * the 32-bit layout). A window handle is an id of the process-wide window registry
 * (vx/window_registry.h). Callbacks run on the player's play thread; a callback must not call
 * VEXAPLAYER_Stop, _CloseFile, _CloseStream, _SeekSecond, _FrameFront, _FrameBack or
 * _ReleaseInstance: from there they give -1 instead of waiting for the thread to end.
 *
 * Results: 0 success; -1 failure; -2 null pointer or value out of range; -3 unknown or released
 * handle; -4 out of memory or an object could not be created; -5 the play thread could not be
 * created; -20 no display to capture from; -21 neither ".asf" nor ".vxr"; -22 no media file open;
 * -23 no stream buffer.
 *
 * Codes added here: a speed that is not finite or not above 0 gives -2; an
 * InputOneFrame width or height outside 0..65535 gives -2, null data with a length -2, an audio
 * block over 65535 bytes -1; SetAvFormat on a running player gives -5 when its thread cannot be
 * made again; ReleaseInstance gives -3 for a released handle.
 */
#ifndef VEXA_PLAYER_SDK_H
#define VEXA_PLAYER_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXAPLAYER_API __attribute__((visibility("default"))) int

typedef void* VEXAPLAYER_HANDLE;
typedef void* VEXAPLAYER_DISPLAY; /* from VEXAPLAYER_AddDisplayWnd; null: the main display */
typedef uintptr_t VEXA_HWND;

typedef struct VEXA_RECT {
  int32_t left, top, right, bottom;
} VEXA_RECT;

typedef struct VEXA_AVFORMAT { /* 40 bytes, as stored in record files */
  uint32_t video_fourcc, width, height, video_kbps, frame_rate;
  uint32_t audio_format;
  uint16_t audio_channels, unused;
  uint32_t audio_sample_rate, audio_kbps, reserved;
} VEXA_AVFORMAT;

/* What the draw callback draws on: the display's RGB picture ({pixels, pitch, width, height}). */
typedef struct VEXA_CANVAS {
  uint8_t* pixels;
  int32_t pitch;
  int32_t width, height;
  int32_t kind; /* 1 RGB555, 2 RGB565, 3 RGB24, 4 RGB32 */
} VEXA_CANVAS;

typedef struct VEXA_PICTURE_SIZE {
  uint32_t width, height;
} VEXA_PICTURE_SIZE;

/* lParam of the size-change message (wParam 0) points to this record, valid while it is handled. */
typedef struct VEXA_SIZE_RECORD {
  uintptr_t player;
  uint16_t width, height;
} VEXA_SIZE_RECORD;

typedef void (*VEXAPLAYER_YUVCALLBACK)(const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                       int32_t width, int32_t height, int32_t y_pitch,
                                       uintptr_t user);
typedef void (*VEXAPLAYER_SIZECALLBACK)(int32_t width, int32_t height, uintptr_t user);
typedef void (*VEXAPLAYER_DRAWCALLBACK)(const VEXA_CANVAS* canvas, uintptr_t frame_user,
                                        const VEXA_PICTURE_SIZE* size, uintptr_t user);

VEXAPLAYER_API VEXAPLAYER_CreateInstance(VEXA_HWND main_window, VEXAPLAYER_HANDLE* out);
VEXAPLAYER_API VEXAPLAYER_ReleaseInstance(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_SetAvFormat(VEXAPLAYER_HANDLE player, const VEXA_AVFORMAT* format);
VEXAPLAYER_API VEXAPLAYER_GetAvFormat(VEXAPLAYER_HANDLE player, VEXA_AVFORMAT* format);
VEXAPLAYER_API VEXAPLAYER_SetDisplayWnd(VEXAPLAYER_HANDLE player, VEXA_HWND window,
                                        VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_RefreshWnd(VEXAPLAYER_HANDLE player, int ignored,
                                     VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_SetDisplayRect(VEXAPLAYER_HANDLE player, int on, const VEXA_RECT* rect,
                                         VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_SetVerticalFlip(VEXAPLAYER_HANDLE player, int on,
                                          VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_GetVerticalFlip(VEXAPLAYER_HANDLE player, int* on,
                                          VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_SetHorizontalMirror(VEXAPLAYER_HANDLE player, int on,
                                              VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_GetHorizontalMirror(VEXAPLAYER_HANDLE player, int* on,
                                              VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_SetEnhance(VEXAPLAYER_HANDLE player, int on);
VEXAPLAYER_API VEXAPLAYER_GetEnhance(VEXAPLAYER_HANDLE player, int* on);
VEXAPLAYER_API VEXAPLAYER_StartAudio(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_StopAudio(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_SetVolume(VEXAPLAYER_HANDLE player, int volume);
VEXAPLAYER_API VEXAPLAYER_GetVolume(VEXAPLAYER_HANDLE player, int* volume);
VEXAPLAYER_API VEXAPLAYER_SetSpeed(VEXAPLAYER_HANDLE player, double speed);
VEXAPLAYER_API VEXAPLAYER_GetSpeed(VEXAPLAYER_HANDLE player, double* speed);
VEXAPLAYER_API VEXAPLAYER_OpenStream(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_CloseStream(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_SetBuffer(VEXAPLAYER_HANDLE player, int minimum, int maximum);
VEXAPLAYER_API VEXAPLAYER_GetBuffer(VEXAPLAYER_HANDLE player, int* queued, int* minimum,
                                    int* maximum);
/* packet: a 24-byte StreamPacketHeader followed by its data. */
VEXAPLAYER_API VEXAPLAYER_InputOnePacket(VEXAPLAYER_HANDLE player, const void* packet,
                                         uintptr_t value);
VEXAPLAYER_API VEXAPLAYER_InputOneFrame(VEXAPLAYER_HANDLE player, int key, const void* video,
                                        int video_length, const void* audio, int audio_length,
                                        int width, int height, uint32_t timestamp, uintptr_t user);
VEXAPLAYER_API VEXAPLAYER_SetMsgHWnd(VEXAPLAYER_HANDLE player, uint32_t message, VEXA_HWND window);
VEXAPLAYER_API VEXAPLAYER_OpenFile(VEXAPLAYER_HANDLE player, const char* const* names, int count);
VEXAPLAYER_API VEXAPLAYER_CloseFile(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_Start(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_Stop(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_Pause(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_Resume(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_SeekSecond(VEXAPLAYER_HANDLE player, uint32_t seconds);
VEXAPLAYER_API VEXAPLAYER_GetPlayPos(VEXAPLAYER_HANDLE player, uint32_t* seconds);
/* name: at least 260 bytes. */
VEXAPLAYER_API VEXAPLAYER_GetCurFile(VEXAPLAYER_HANDLE player, char* name, uint32_t* offset);
VEXAPLAYER_API VEXAPLAYER_FrameFront(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_FrameBack(VEXAPLAYER_HANDLE player);
VEXAPLAYER_API VEXAPLAYER_FastBack(VEXAPLAYER_HANDLE player, uint32_t interval_ms);
VEXAPLAYER_API VEXAPLAYER_GetFileTime(VEXAPLAYER_HANDLE player, uint32_t* seconds);
VEXAPLAYER_API VEXAPLAYER_GetFileAVFormat(VEXAPLAYER_HANDLE player, VEXA_AVFORMAT* format);
VEXAPLAYER_API VEXAPLAYER_SetLoop(VEXAPLAYER_HANDLE player, int on);
VEXAPLAYER_API VEXAPLAYER_GetLoop(VEXAPLAYER_HANDLE player, int* on);
/* type 1: JPEG of the given quality; else a 24-bit BMP. size: the buffer's capacity in, the
 * picture's size out. */
VEXAPLAYER_API VEXAPLAYER_CaptureImage(VEXAPLAYER_HANDLE player, int type, int quality,
                                       uint8_t* buffer, uint32_t* size);
VEXAPLAYER_API VEXAPLAYER_SetDrawCallBack(VEXAPLAYER_HANDLE player,
                                          VEXAPLAYER_DRAWCALLBACK callback, uintptr_t user,
                                          VEXAPLAYER_DISPLAY display);
VEXAPLAYER_API VEXAPLAYER_SetYUVCallBack(VEXAPLAYER_HANDLE player,
                                         VEXAPLAYER_YUVCALLBACK callback, uintptr_t user);
VEXAPLAYER_API VEXAPLAYER_SetSizeChangeCallback(VEXAPLAYER_HANDLE player,
                                                VEXAPLAYER_SIZECALLBACK callback, uintptr_t user);
VEXAPLAYER_API VEXAPLAYER_AddDisplayWnd(VEXAPLAYER_HANDLE player, VEXA_HWND window,
                                        VEXAPLAYER_DISPLAY* display);
VEXAPLAYER_API VEXAPLAYER_RemoveDisplayWnd(VEXAPLAYER_HANDLE player, VEXAPLAYER_DISPLAY display);

#ifdef __cplusplus
}
#endif

#endif
