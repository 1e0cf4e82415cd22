#pragma once
// The sound devices of the PulseAudio server (or of PipeWire's PulseAudio
// service): a small owner of a libpulse connection, and the lists of capture
// and playback devices the recorder finds its adapter in.
//
// Capture devices are the server's sources without the monitors of sinks
// ("Monitor of Speaker (KM-7T_00123)" names the adapter too, but it records
// what the computer plays, not the telephone line); playback devices are the
// sinks. Both lists are in the server's index order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// libpulse's types, declared here so that users of the lists need not see
// the libpulse headers (they are typedefs of these structs).
struct pa_threaded_mainloop;
struct pa_context;
struct pa_operation;
struct pa_source_info;
struct pa_sink_info;

namespace km7t {

// One device as the recorder's enumeration sees it.
struct SoundDevice {
    std::uint32_t index = 0;    // the server's index; a device plugged in again gets a new one
    std::string name;           // the server's name ("km7t_mic"), stable across re-plugging
    std::string productName;    // the description, at most kMaxProductNameChars characters
    int channels = 0;           // channels of the device's own sample format
    std::uint32_t formats = 0;  // wave-format capability bits (kServerWaveFormats)

    bool operator==(const SoundDevice&) const = default;
};

// Product names are cut to 31 characters: a CP932 text of 31 double-byte
// characters and its terminator fit the 64-byte name fields of the shared block.
constexpr std::size_t kMaxProductNameChars = 31;

// The wave-format capability bits 0x1 to 0x80000: 11.025, 22.05, 44.1, 48 and
// 96 kHz, each mono and stereo, 8 and 16 bits. A sound server converts rate,
// channel count and sample width of every stream to the device's own format,
// so every device delivers all of these combinations (the server's limits,
// 384 kHz and 32 channels, are far above them) and every device reports all
// twenty bits, whatever its own format is.
constexpr std::uint32_t kServerWaveFormats = 0x000FFFFFu;

// The first `count` characters of the UTF-8 text `utf8` (never cut inside a
// character).
std::string CutToCharacters(std::string_view utf8, std::size_t count);

// The capture device a source is, or nothing for the monitor of a sink.
std::optional<SoundDevice> CaptureDeviceOf(const pa_source_info& source);
// The playback device a sink is.
SoundDevice PlaybackDeviceOf(const pa_sink_info& sink);

// Where the recorder's enumeration takes the device lists from.
class ISoundDeviceSource {
public:
    virtual ~ISoundDeviceSource() = default;
    // Fill `devices` with the capture (playback) devices in index order.
    // False when the sound server cannot be asked; `devices` is then empty.
    virtual bool Capture(std::vector<SoundDevice>& devices) = 0;
    virtual bool Playback(std::vector<SoundDevice>& devices) = 0;
};

// A connection to the sound server: a threaded main loop and a context on it,
// connected to the default server (PULSE_SERVER when set, else the user's
// session server; never spawns one). Every wait ends at the time-out given to
// the constructor or when the connection fails, so a hung server cannot hang
// the caller.
//
// Threads: libpulse runs the main loop on a thread of its own. A caller takes
// Lock before any libpulse call on context() or its streams and operations,
// and calls the Wait helpers with that lock held (they release it while
// waiting). Never from libpulse's own thread (its callbacks).
class PulseContext {
public:
    explicit PulseContext(std::string_view clientName,
                          std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    // Connected and not failed since. Takes the lock itself.
    bool IsReady() const;
    // Why the connection is not ready, or why the last wait failed.
    std::string error() const;

    class Lock {
    public:
        explicit Lock(const PulseContext& pulse);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* m_mainloop;
    };

    // With the lock held: waits until `operation` is done, then releases it.
    // False (and the operation cancelled) on time-out, on a failed
    // connection, when it was cancelled, or when `operation` is null (the
    // request could not be sent).
    bool Wait(pa_operation* operation);
    // With the lock held: waits until `done()` is true. `done` is evaluated
    // with the lock held; whoever makes it true must call Signal() (the
    // operations of Wait and the context's state changes signal by themselves).
    bool WaitUntil(const std::function<bool()>& done);
    // Wakes the waiters; for libpulse callbacks (which run with the lock held).
    void Signal();

    pa_context* context() const { return m_context; }
    pa_threaded_mainloop* mainloop() const { return m_mainloop; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    void Fail(std::string what);  // lock held

    std::chrono::milliseconds m_timeout;
    pa_threaded_mainloop* m_mainloop = nullptr;
    pa_context* m_context = nullptr;
    bool m_started = false;
    std::string m_error;  // guarded by the main loop's lock
};

// The device lists of the sound server. Connects on first use and again after
// the connection is lost (the server restarted, say). Thread-safe: the UI
// thread and a capture thread may enumerate at the same time.
class PulseSoundDevices final : public ISoundDeviceSource {
public:
    explicit PulseSoundDevices(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~PulseSoundDevices() override;

    bool Capture(std::vector<SoundDevice>& devices) override;
    bool Playback(std::vector<SoundDevice>& devices) override;

    // Why the last enumeration failed.
    std::string error() const;

private:
    PulseContext* Connect();  // m_mutex held

    std::chrono::milliseconds m_timeout;
    mutable std::mutex m_mutex;
    std::unique_ptr<PulseContext> m_pulse;
    std::string m_error;
};

}  // namespace km7t
