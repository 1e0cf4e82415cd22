#pragma once
// The message layer: window handles, posted and sent messages, per-thread
// message queues and get-message hooks, as the recorder's windows and
// threads talk to each other. It lives in a shared library of its own
// (km7t_messages) so that the program and the device library, which posts
// its device events into the program's UI thread, share one registry per
// process.
//
// Thread-safe throughout unless a function says otherwise.
//
// Who calls what:
// - Any thread: PostMessage, PostThreadMessage, SendMessage(Timeout),
//   IsWindow, GetWindowThreadId, ThreadHasQueue, RegisterWindow (naming any
//   owner thread that has a queue), SetGetMessageHook/UnhookGetMessageHook,
//   SetQueueWakeCallback.
// - Only the thread that owns the queue: PeekMessage, GetMessage,
//   WaitMessage, PostQuitMessage, EndThreadQueue. They always work on the
//   calling thread's own queue.
// - The owner thread of a window: DispatchMessage of that window's messages
//   and UnregisterWindow. Window handlers run only on their owner thread
//   (a SendMessage from another thread is carried out by the owner when it
//   next retrieves messages), so a window object may unregister itself and be
//   deleted on its owner thread without further locking.
//
// Queues: a thread gets its queue from CurrentThreadId() (or from the
// WorkerThread that created it) and loses it when it ends or calls
// EndThreadQueue(). An ended queue drops what it held, fails the senders
// waiting on it, unregisters the thread's windows and removes its hooks; a
// post to it fails.
//
// Sent messages are carried out before posted ones and never pass the
// get-message hooks; posted messages pass the hooks (newest first) exactly
// once, the first time PeekMessage or GetMessage meets them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>

namespace km7t {

using HWND = std::uint32_t;      // 0 = no window
using ThreadId = std::uint32_t;  // 0 = no thread
using HHOOK = std::uint32_t;     // 0 = no hook
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_QUIT = 0x0012;   // wParam = exit code
constexpr std::uint32_t WM_TIMER = 0x0113;  // wParam = timer id
constexpr std::uint32_t WM_APP = 0x8000;

struct Message {
    HWND hwnd = 0;  // 0 for thread messages
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// Waits without a time limit.
constexpr std::chrono::milliseconds kInfinite = std::chrono::milliseconds::max();

// ---- Threads and their queues ----------------------------------------------

// The calling thread's id; gives the thread a message queue on first use.
ThreadId CurrentThreadId();

// Appends a message to a thread's queue; false when the thread has no queue
// (ended or never asked for one).
bool PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam);

// Posts WM_QUIT with `exitCode` to the calling thread's own queue.
bool PostQuitMessage(int exitCode);

// True while `thread` has a queue that accepts posts.
bool ThreadHasQueue(ThreadId thread);

// Ends the calling thread's queue now instead of at thread exit (see above).
// A later CurrentThreadId() on the same thread starts a new queue with a new id.
void EndThreadQueue();

// Installs the function that is called whenever a message is posted or sent
// to `thread` (an empty function removes it). It runs on the posting thread,
// outside the queue's lock, and must only arrange for the owner to look at its
// queue soon (the Qt pump posts itself an event). Once this call returns with
// a new function, the previous one is no longer running or called. False when
// the thread has no queue.
bool SetQueueWakeCallback(ThreadId thread, std::function<void()> wake);

// ---- Windows ---------------------------------------------------------------

// A message target; its WindowProc runs on the owner thread.
class IWindow {
public:
    virtual ~IWindow() = default;
    virtual LRESULT WindowProc(const Message& msg) = 0;
};
using WindowHandler = std::function<LRESULT(const Message& msg)>;

// Gives `target` a new handle owned by `owner`, which must have a queue.
// 0 when it has none or the target is empty. The IWindow must outlive its
// registration.
HWND RegisterWindow(ThreadId owner, IWindow* target);
HWND RegisterWindow(ThreadId owner, WindowHandler handler);
// Forgets the handle; messages still queued for it are dispatched to nobody.
bool UnregisterWindow(HWND hwnd);
bool IsWindow(HWND hwnd);
// The window's owner thread, 0 for an unknown window.
ThreadId GetWindowThreadId(HWND hwnd);

// Registers in the constructor, unregisters in the destructor (owner thread).
class ScopedWindow {
public:
    ScopedWindow(ThreadId owner, WindowHandler handler)
        : m_hwnd(RegisterWindow(owner, std::move(handler))) {}
    ~ScopedWindow() {
        if (m_hwnd != 0) UnregisterWindow(m_hwnd);
    }
    ScopedWindow(const ScopedWindow&) = delete;
    ScopedWindow& operator=(const ScopedWindow&) = delete;
    HWND hwnd() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

// Queues the message for the window's owner thread; false for an unknown
// window or an owner whose queue has ended.
bool PostMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Runs the window's handler and returns its result. On the owner thread the
// handler runs at once; from another thread the message goes to the owner,
// and the caller waits, carrying out messages sent to its own thread in the
// meantime (two threads sending to each other do not deadlock; a calling
// thread without a queue is given one for this). Returns 0
// when the window is unknown or the owner's queue ends before it was handled.
LRESULT SendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// As SendMessage with a limit on the wait; true with `*result` set when the
// handler ran, false for an unknown window, an ended owner or a time-out (the
// message is then withdrawn if the owner has not started on it).
bool SendMessageTimeout(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                        std::chrono::milliseconds timeout, LRESULT* result);

// ---- Retrieving messages (calling thread's own queue) ----------------------

enum PeekMessageRemove : unsigned {
    PM_NOREMOVE = 0,
    PM_REMOVE = 1,
};

// Carries out pending sent messages, then returns the next posted message,
// if any, after the hooks have seen it; with PM_REMOVE it is taken off the
// queue. A message a hook consumes is gone even with PM_NOREMOVE.
bool PeekMessage(Message& msg, unsigned remove);

enum class GetMessageResult {
    kMessage,  // msg holds a message other than WM_QUIT
    kQuit,     // msg holds WM_QUIT (wParam = exit code)
    kTimeout,  // nothing arrived in time
};
// Waits up to `timeout` for a posted message, carrying out sent messages
// while it waits, and removes it from the queue. WM_QUIT is delivered in
// posting order like any other message.
GetMessageResult GetMessage(Message& msg, std::chrono::milliseconds timeout = kInfinite);

// Waits up to `timeout` until a posted message is waiting in the queue
// (returns at once when one already is), carrying out sent messages meanwhile.
// False on time-out. A hook may still consume the message that ended the wait.
bool WaitMessage(std::chrono::milliseconds timeout = kInfinite);

// Calls the handler of msg.hwnd and returns its result; 0 for thread
// messages and unknown windows. Called on the window's owner thread.
LRESULT DispatchMessage(const Message& msg);

// ---- Get-message hooks -----------------------------------------------------

// Sees a posted message before PeekMessage/GetMessage returns it, and may
// change it. Returning true consumes it: the hooks installed before this one
// do not see it and the retrieving call does not return it.
using GetMessageHook = std::function<bool(Message& msg)>;

// Installs a hook on `thread`'s queue, ahead of the hooks already there; it
// runs on that thread. 0 when the thread has no queue or the hook is empty.
HHOOK SetGetMessageHook(ThreadId thread, GetMessageHook hook);
// Removes a hook; from then on it is not called (also when removed by
// another hook while a message passes the chain).
bool UnhookGetMessageHook(HHOOK hook);

}  // namespace km7t
