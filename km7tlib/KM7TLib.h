#pragma once
/* KM7TLib: the KM-7T adapter's device library. Voice detection, removal
 * detection, the adapter's volumes and the handset's receive-line switch.
 * Audio itself goes through the sound devices.
 *
 * Every function has C linkage, takes 32-bit integers or pointers and returns
 * a 32-bit integer, 0 for success. Callable from the recorder's UI thread.
 *
 * On Linux the adapter is a pair of devices on the PulseAudio server (or
 * PipeWire's PulseAudio service): a capture source and a sink that the
 * recorder's adapter rule gives the adapter name. The library keeps one connection
 * to the server (PULSE_SERVER is honoured; no server is started) and one
 * opened adapter per process. Calls are serialised; each waits at most
 * 5 seconds for the server. km7tlib/README.md tells the details, among them
 * the voice detector's settings (KM7T_SetVoiceParams, and the environment
 * variables KM7T_VOICE_* that override them). */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KM7T_API __attribute__((visibility("default")))

/* Device events, posted as thread message `message` (0x800A) to the thread
 * given to KM7T_Init once both watches run; wParam 0, lParam one of these.
 * Events are posted from the library's own thread and never wait for the
 * recorder. Removal is posted once; after it no voice event follows. */
enum {
    KM7T_EVENT_REMOVED = 1,
    KM7T_EVENT_VOICE_ON = 2,
    KM7T_EVENT_VOICE_OFF = 3,
};

/* Results. Failures start at -101 so that they never read as the small
 * negative codes the recorder's own start-up uses around KM7T_Init. */
enum {
    KM7T_OK = 0,
    KM7T_ERR_ARGUMENT = -101,     /* null pointer, empty adapter name, thread 0, line not 0/1 */
    KM7T_ERR_NOT_OPEN = -102,     /* no KM7T_Init yet, or KM7T_UnInit since */
    KM7T_ERR_ALREADY_OPEN = -103, /* KM7T_Init again without KM7T_UnInit */
    KM7T_ERR_SERVER = -104,       /* the sound server cannot be reached, or the connection broke */
    KM7T_ERR_NO_SOURCE = -105,    /* no capture source (monitors excluded) is the adapter named */
    KM7T_ERR_NO_SINK = -106,      /* no sink is the adapter named */
    KM7T_ERR_OPERATION = -107,    /* the server refused an operation or did not answer in time */
    KM7T_ERR_REMOVED = -108,      /* the adapter has been removed */
    KM7T_ERR_INTERNAL = -109,     /* out of memory or another unexpected failure */
};

/* Master, receive (left channel), send (right channel), percent 0..100, and a
 * fourth value passed on as the preceding Get call left it (Get writes 0;
 * Set ignores it). Set clamps each percentage to 0..100. */
typedef struct KM7T_VOLUME {
    int32_t nMaster;
    int32_t nRecv;
    int32_t nSend;
    int32_t nReserved;
} KM7T_VOLUME;

/* The voice detector's thresholds and hold times: levels in dBFS (-120..0,
 * the louder channel's RMS in the telephone band), holds in milliseconds
 * (0..60000). */
typedef struct KM7T_VOICE_PARAMS {
    int32_t nOnLevelDb;  /* voice turns on at or above this level ... */
    int32_t nOffLevelDb; /* ... and off below this one */
    int32_t nOnHoldMs;   /* for this long without a break */
    int32_t nOffHoldMs;
} KM7T_VOICE_PARAMS;

/* The recording gain of each side as an amplitude factor times 65536. */
typedef struct KM7T_GAIN {
    int32_t nRecvQ16; /* left channel */
    int32_t nSendQ16; /* right channel */
} KM7T_GAIN;

/* Opens the adapter named `adapterName` (for example "KM-7T_00123"): the
 * first capture source and the first sink that the recorder's adapter rule
 * names so (the adapter name in the description, "Mic (KM-7T_00123)", or
 * "KM-7T_" and the serial number of the device's properties for a
 * description such as "KM-7T Analog Stereo"; km7tlib/README.md). `serial` is a 64-byte buffer holding the
 * recorder's SerialNumber setting; on success it holds the adapter's serial
 * number (the text after "KM-7T_" in the adapter name, when there is one,
 * kept as is with its leading zeros, cut to 63 bytes); otherwise it is left
 * as given. `serial` may be null. `threadId` is a thread id of the
 * recorder's message layer (not 0); `message` is posted to it as is.
 * Fails with KM7T_ERR_NO_SOURCE or KM7T_ERR_NO_SINK when the adapter is not
 * there. */
KM7T_API int32_t KM7T_Init(uint32_t threadId, uint32_t message, const char* adapterName,
                           char* serial);
/* The AdapterDevice setting for the next KM7T_Init: "SOURCE|SINK", each the
 * server name or the whole description of a device to take as the adapter
 * when nothing names it "KM-7T"; "" for none (the default). Callable before
 * KM7T_Init; kept across KM7T_UnInit. Null fails with KM7T_ERR_ARGUMENT. */
KM7T_API int32_t KM7T_SetAdapterDevice(const char* value);
/* The recording volumes. They never change what the line sounds like to the
 * voice detector: Set puts the capture source at its normal volume (0 dB)
 * and keeps the values as the recording gain (KM7T_GetRecGain): receive =
 * left, send = right, each (master / 30) * (side / 30) in amplitude, so
 * 30/30/30 records the line as it is and 0 is silence. Get gives back the
 * values of the last Set (30, 30, 30 before any). `mode` (0 = master
 * slider, 1 = all values) is accepted as given: all three values are
 * applied. */
KM7T_API int32_t KM7T_GetDevRecVolume(KM7T_VOLUME* volume);
KM7T_API int32_t KM7T_SetDevRecVolume(int32_t mode, const KM7T_VOLUME* volume);
/* The adapter's sink: channel 0 (left) = receive, channel 1 (right) = send,
 * each scaled by master * side / 10000 in amplitude. Get gives back exactly
 * what the last Set gave while the server still holds those channel
 * volumes; otherwise master = the louder channel in percent (at most 100)
 * and each side = its channel in percent of the louder one (100 each when
 * both are 0). */
KM7T_API int32_t KM7T_GetDevPlayVolume(KM7T_VOLUME* volume);
KM7T_API int32_t KM7T_SetDevPlayVolume(int32_t mode, const KM7T_VOLUME* volume);
/* The recorder's own playback volume: kept (clamped), nothing is applied on
 * the server. */
KM7T_API int32_t KM7T_SetAppPlayVolume(int32_t mode, const KM7T_VOLUME* volume);
/* 0 = the handset hears the telephone line, 1 = the computer's playback.
 * The adapter's line switch has no counterpart on the sound server: the
 * state is kept and shown as the property km7t.recv_line ("0" or "1") of
 * the library's client on the server (KM7T_Init sets it to "0"). Fails with
 * KM7T_ERR_SERVER when the server cannot be told. */
KM7T_API int32_t KM7T_SetRecvLine(int32_t line);
/* Starts the removal watch: the server removing the adapter's source, or
 * the server itself going away, is the removal (event 1). */
KM7T_API int32_t KM7T_DevRemDetect(int32_t reserved);
/* Starts the voice watch: the adapter's source is read continuously (8 kHz)
 * and judged by signal level with two thresholds and two hold times. */
KM7T_API int32_t KM7T_VoiceDetect(int32_t reserved);
/* Sets the detector's thresholds and hold times for the next
 * KM7T_VoiceDetect (callable before KM7T_Init too; kept across
 * KM7T_UnInit); a running voice watch takes them at once, starting again
 * from silence (a voice that was on is posted off first). A value out of
 * range fails with KM7T_ERR_ARGUMENT and changes nothing. Environment
 * variables KM7T_VOICE_* override them. */
KM7T_API int32_t KM7T_SetVoiceParams(const KM7T_VOICE_PARAMS* params);
/* The recording gain of the last KM7T_SetDevRecVolume (unity, 65536, before
 * any). */
KM7T_API int32_t KM7T_GetRecGain(KM7T_GAIN* gain);
/* *state = 1 while voice is on the line, 0 otherwise (0 when not open). */
KM7T_API int32_t KM7T_GetVoiceDetStat(int32_t* state);
/* *centiDbfs = the line's current level as the voice detector measures it
 * (the louder channel in the telephone band, over its last 10 ms analysis
 * frame), in hundredths of dBFS, at least -9600 (silence). -9600 while the
 * voice watch does not run and after the removal. When not open the level
 * is -9600 and the result KM7T_ERR_NOT_OPEN. */
KM7T_API int32_t KM7T_GetLineLevel(int32_t* centiDbfs);
/* The voice watch's line, shared with the caller, so that a program that
 * also keeps the line (a recorder's pre-roll) needs no record stream of its
 * own: the server then paces one stream instead of two. Optional entry
 * points: look them up with dlsym and fall back to a stream of your own
 * where the library has none.
 *
 * KM7T_SetLineTap(tap, context, info) hands every piece the voice watch
 * reads to `tap`, in stream order, on the library's thread with its lock
 * held: 16-bit signed frames in the format `info` gives (8 kHz, 2 channels,
 * receive left, send right), a piece the server lost as silence of its
 * length. `tap` must return quickly and must not call a KM7T_ function.
 * Once the line ends (the adapter removed, the server gone, KM7T_UnInit)
 * `tap` is called once with frames null and frameCount 0, and nothing
 * follows. A null `tap` removes it; no call follows the return. Fails with
 * KM7T_ERR_NOT_OPEN while no voice watch runs, KM7T_ERR_REMOVED after the
 * removal. `info` may be null. */
typedef void (*KM7T_LINE_TAP)(void* context, const int16_t* frames, uint32_t frameCount);
typedef struct KM7T_LINE_INFO {
    uint32_t nSourceIndex; /* the adapter's capture source on the server */
    uint32_t nSamplesPerSec;
    uint32_t nChannels;
    uint32_t nBitsPerSample;
} KM7T_LINE_INFO;
KM7T_API int32_t KM7T_SetLineTap(KM7T_LINE_TAP tap, void* context, KM7T_LINE_INFO* info);
/* Waits (at most `timeoutMs`) until the tap has had every sample the source
 * took before the call: the source hands the line over in pieces of 100 ms,
 * so the end of a recording may still be on its way. */
KM7T_API int32_t KM7T_ReadLineUpToNow(int32_t timeoutMs);
/* Stops both watches, disconnects and frees everything; no event is posted
 * after it returns. Safe to call again; KM7T_Init may follow. */
KM7T_API int32_t KM7T_UnInit(void);

#ifdef __cplusplus
}
#endif
