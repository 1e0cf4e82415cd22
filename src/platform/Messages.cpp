/*
 * Gives threads message queues and carries posted and sent messages between them. A post joins the
 * owner's queue and is handed out by Retrieve once the hooks have seen it. A send from another
 * thread waits in a separate list until the owner runs it in ServiceSent, and Complete passes the
 * result back to the sender, which waits on its own queue. Owners do this while retrieving,
 * waiting or sending themselves, so a thread that does none of these keeps its senders waiting.
 * Queues, windows and hooks are found by id in one registry.
 */
#include "Messages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace km7t {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Deadline = std::optional<SteadyClock::time_point>;  // empty = no limit

struct ThreadQueue;

// A SendMessage from another thread, waiting in the owner's queue.
struct SentCall {
    Message msg;
    // Shared, so the owner can still lock the sender's mutex in Complete after the sender has
    // timed out and its thread has ended.
    std::shared_ptr<ThreadQueue> sender;
    // Written by the owner under sender->mutex; the sender waits on sender->cv.
    bool done = false;
    // Stays false with done set when the window was gone or the owner's queue ended; Send then
    // reports failure.
    bool handled = false;
    LRESULT result = 0;
};

struct HookEntry {
    HHOOK id = 0;
    GetMessageHook fn;
    // Retrieve runs hooks from a copy of the list; this flag lets an unhook take effect on a copy
    // already made.
    std::atomic<bool> active{true};
};

struct PostedEntry {
    Message msg;
    // Finds the entry again after the lock was released for the hooks, when its place in the deque
    // may have changed.
    std::uint64_t seq = 0;
    bool hooked = false;  // the hook chain has seen (and possibly changed) it
};

struct ThreadQueue {
    explicit ThreadQueue(ThreadId threadId) : id(threadId) {}
    const ThreadId id;

    std::mutex mutex;
    std::condition_variable cv;  // only the owner thread waits on it
    bool ended = false;
    std::deque<PostedEntry> posted;
    std::uint64_t nextSeq = 0;
    std::deque<std::shared_ptr<SentCall>> sent;
    std::vector<std::shared_ptr<HookEntry>> hooks;  // oldest first

    // Held while the wake function runs, so replacing it waits for a running
    // call; never held together with `mutex`.
    std::mutex wakeMutex;
    std::function<void()> wake;
};

// FindWindow hands out a copy, so the handler object outlives a call in progress even if the
// window is unregistered meanwhile.
struct WindowEntry {
    std::shared_ptr<ThreadQueue> owner;
    std::shared_ptr<const WindowHandler> handler;
};

// The process-wide tables. No lock of a queue is ever taken while the
// registry's lock is held, nor the other way round.
struct Registry {
    std::mutex mutex;
    std::unordered_map<ThreadId, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<HWND, WindowEntry> windows;
    std::unordered_map<HHOOK, std::shared_ptr<ThreadQueue>> hooks;
    ThreadId lastThread = 0;
    HWND lastWindow = 0;
    HHOOK lastHook = 0;
};

// Never destroyed: an abandoned worker thread may still post while the
// process runs its static destructors.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The next free id after `last`, never below `first` (0 is never handed out).
template <typename Map>
std::uint32_t NextId(std::uint32_t& last, const Map& used, std::uint32_t first) {
    do {
        ++last;
        // Lifts the first id to `first` and also covers the wrap past the 32-bit maximum to 0.
        // Windows begin at 0x10000: from 0 the counter steps to 1, is raised to 0x10000, and the
        // next id is 0x10001.
        if (last < first) last = first;
    } while (used.count(last) != 0);
    return last;
}

void EndQueue(const std::shared_ptr<ThreadQueue>& queue);

// Ends the thread's queue when the thread ends.
struct ThreadBinding {
    std::shared_ptr<ThreadQueue> queue;
    ~ThreadBinding() {
        if (queue) EndQueue(queue);
    }
};
thread_local ThreadBinding t_binding;

// A thread gets its queue on first need, so calling CurrentThreadId is enough to make it reachable
// for posts.
std::shared_ptr<ThreadQueue> EnsureOwnQueue() {
    if (!t_binding.queue) {
        Registry& reg = TheRegistry();
        std::lock_guard lock(reg.mutex);
        const ThreadId id = NextId(reg.lastThread, reg.queues, 1);
        auto queue = std::make_shared<ThreadQueue>(id);
        reg.queues.emplace(id, queue);
        t_binding.queue = std::move(queue);
    }
    return t_binding.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(ThreadId thread) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    const auto it = reg.queues.find(thread);
    return it == reg.queues.end() ? nullptr : it->second;
}

std::optional<WindowEntry> FindWindow(HWND hwnd) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    const auto it = reg.windows.find(hwnd);
    if (it == reg.windows.end()) return std::nullopt;
    return it->second;
}

void Wake(ThreadQueue& queue) {
    std::lock_guard lock(queue.wakeMutex);
    // Runs with wakeMutex held, so the function must not replace the wake callback of this same
    // queue.
    if (queue.wake) queue.wake();
}

bool Post(const std::shared_ptr<ThreadQueue>& queue, const Message& msg) {
    if (!queue) return false;
    {
        std::lock_guard lock(queue->mutex);
        // Checked under the lock that EndQueue takes to set it: a post is either cleared there or
        // refused here, and none is left behind.
        if (queue->ended) return false;
        queue->posted.push_back(PostedEntry{msg, queue->nextSeq++, false});
    }
    queue->cv.notify_all();
    Wake(*queue);
    return true;
}

void Complete(const std::shared_ptr<SentCall>& call, bool handled, LRESULT result) {
    {
        // The sender tests `done` under this mutex before it sleeps, so the change cannot slip in
        // between the test and the sleep and be missed.
        std::lock_guard lock(call->sender->mutex);
        call->done = true;
        call->handled = handled;
        call->result = result;
    }
    call->sender->cv.notify_all();
}

void EndQueue(const std::shared_ptr<ThreadQueue>& queue) {
    {
        Registry& reg = TheRegistry();
        std::lock_guard lock(reg.mutex);
        const auto it = reg.queues.find(queue->id);
        // The id is free for another thread once erased, so the entry is removed only while it
        // still belongs to this queue.
        if (it != reg.queues.end() && it->second == queue) reg.queues.erase(it);
        std::erase_if(reg.windows, [&](const auto& w) { return w.second.owner == queue; });
        std::erase_if(reg.hooks, [&](const auto& h) { return h.second == queue; });
    }
    std::deque<std::shared_ptr<SentCall>> waiting;
    std::vector<std::shared_ptr<HookEntry>> hooks;
    {
        std::lock_guard lock(queue->mutex);
        if (queue->ended) return;
        // Leaving the registry stops new lookups; this flag stops callers that had already found
        // the queue.
        queue->ended = true;
        queue->posted.clear();
        waiting.swap(queue->sent);
        hooks.swap(queue->hooks);
    }
    for (const auto& hook : hooks) hook->active = false;
    // Senders waiting on this thread would otherwise wait for ever.
    for (const auto& call : waiting) Complete(call, false, 0);
    // Declared outside the block so that the old function, with whatever it captured, is destroyed
    // after wakeMutex is released.
    std::function<void()> oldWake;
    {
        std::lock_guard lock(queue->wakeMutex);
        oldWake.swap(queue->wake);
    }
}

// Carries out the messages other threads have sent to the calling thread.
void ServiceSent(const std::shared_ptr<ThreadQueue>& queue) {
    for (;;) {
        std::shared_ptr<SentCall> call;
        {
            std::lock_guard lock(queue->mutex);
            if (queue->sent.empty()) return;
            // Taken out before it runs. Send relies on this at a time-out: a call no longer in the
            // list is already in the owner's hands.
            call = std::move(queue->sent.front());
            queue->sent.pop_front();
        }
        const auto window = FindWindow(call->msg.hwnd);
        if (!window) {
            Complete(call, false, 0);
            continue;
        }
        // No lock is held here, so the handler may post, send or register windows.
        const LRESULT result = (*window->handler)(call->msg);
        Complete(call, true, result);
    }
}

Deadline DeadlineAfter(std::chrono::milliseconds timeout) {
    // Anything beyond a year is as good as no limit and must not overflow.
    if (timeout >= std::chrono::hours(24 * 366)) return std::nullopt;
    // A negative timeout becomes zero: what is ready now is still found, but there is no waiting.
    return SteadyClock::now() + std::max(timeout, std::chrono::milliseconds(0));
}

// Waits on the calling thread's own queue until `pred` holds; false on time-out.
template <typename Pred>
bool WaitOwn(ThreadQueue& queue, std::unique_lock<std::mutex>& lock, const Deadline& deadline,
             Pred pred) {
    if (!deadline) {
        queue.cv.wait(lock, pred);
        return true;
    }
    return queue.cv.wait_until(lock, *deadline, pred);
}

// The heart of PeekMessage and GetMessage.
bool Retrieve(Message& out, bool remove, bool wait, const Deadline& deadline) {
    const auto queue = EnsureOwnQueue();
    for (;;) {
        // Done on each pass, so sent messages run before a posted one is handed out, even in a
        // PeekMessage that finds nothing.
        ServiceSent(queue);
        std::unique_lock lock(queue->mutex);
        if (queue->posted.empty()) {
            if (!wait) return false;
            if (!queue->sent.empty()) continue;
            const bool arrived = WaitOwn(*queue, lock, deadline, [&] {
                return !queue->posted.empty() || !queue->sent.empty();
            });
            if (!arrived) return false;
            continue;
        }
        if (!queue->posted.front().hooked) {
            const std::uint64_t seq = queue->posted.front().seq;
            Message msg = queue->posted.front().msg;
            // Newest hook first. A copy is needed because the hooks run unlocked and may add or
            // remove hooks.
            const std::vector<std::shared_ptr<HookEntry>> chain(queue->hooks.rbegin(),
                                                                queue->hooks.rend());
            lock.unlock();
            bool consumed = false;
            for (const auto& hook : chain) {
                if (hook->active && hook->fn(msg)) {
                    consumed = true;
                    break;
                }
            }
            lock.lock();
            const auto it = std::find_if(queue->posted.begin(), queue->posted.end(),
                                         [&](const PostedEntry& e) { return e.seq == seq; });
            if (it == queue->posted.end()) continue;  // a hook retrieved it itself
            if (consumed) {
                queue->posted.erase(it);
                continue;
            }
            // Stores what the hooks made of the message and marks it, so a peek that leaves it in
            // the queue does not run the hooks on it again.
            it->msg = msg;
            it->hooked = true;
            if (it != queue->posted.begin()) continue;
        }
        out = queue->posted.front().msg;
        if (remove) queue->posted.pop_front();
        return true;
    }
}

bool Send(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam, const Deadline& deadline,
          LRESULT* result) {
    const auto window = FindWindow(hwnd);
    if (!window) return false;
    const Message msg{hwnd, message, wParam, lParam};
    // A send within one thread calls the handler directly; queued, it would wait for the very
    // thread that is waiting.
    if (window->owner == t_binding.queue) {
        *result = (*window->handler)(msg);
        return true;
    }
    const auto self = EnsureOwnQueue();
    const auto target = window->owner;
    auto call = std::make_shared<SentCall>();
    call->msg = msg;
    call->sender = self;
    {
        std::lock_guard lock(target->mutex);
        // A call added after EndQueue had emptied the list would never be completed.
        if (target->ended) return false;
        target->sent.push_back(call);
    }
    target->cv.notify_all();
    Wake(*target);
    for (;;) {
        // Serves incoming sends while waiting. If A sends to B and B's handler sends back to A,
        // both would otherwise wait for each other.
        ServiceSent(self);
        std::unique_lock lock(self->mutex);
        if (call->done) {
            *result = call->result;
            return call->handled;
        }
        if (!self->sent.empty()) continue;
        const bool woken =
            WaitOwn(*self, lock, deadline, [&] { return call->done || !self->sent.empty(); });
        if (woken) continue;
        // The own mutex is released before the target's is taken; two threads timing out on each
        // other could otherwise deadlock.
        lock.unlock();
        // Timed out: withdraw the message unless the owner has taken it.
        std::lock_guard targetLock(target->mutex);
        const auto it = std::find(target->sent.begin(), target->sent.end(), call);
        if (it != target->sent.end()) target->sent.erase(it);
        // False does not prove that the handler did not run. If the owner had taken the call, it
        // still finishes it and writes the result into the shared SentCall, where it is no longer
        // read.
        return false;
    }
}

HWND Register(ThreadId owner, WindowHandler handler) {
    if (!handler) return 0;
    auto shared = std::make_shared<const WindowHandler>(std::move(handler));
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    // Lookup and insertion share one lock with the clean-up in EndQueue, so no window can be added
    // for a queue that has just left the registry.
    const auto queue = reg.queues.find(owner);
    if (queue == reg.queues.end()) return 0;
    const HWND hwnd = NextId(reg.lastWindow, reg.windows, 0x10000);
    reg.windows.emplace(hwnd, WindowEntry{queue->second, std::move(shared)});
    return hwnd;
}

}  // namespace

ThreadId CurrentThreadId() {
    return EnsureOwnQueue()->id;
}

bool PostThreadMessage(ThreadId thread, std::uint32_t message, std::uintptr_t wParam,
                       std::intptr_t lParam) {
    return Post(FindQueue(thread), Message{0, message, wParam, lParam});
}

bool PostQuitMessage(int exitCode) {
    return Post(EnsureOwnQueue(), Message{0, WM_QUIT, static_cast<std::uintptr_t>(exitCode), 0});
}

bool ThreadHasQueue(ThreadId thread) {
    return FindQueue(thread) != nullptr;
}

void EndThreadQueue() {
    if (!t_binding.queue) return;
    const auto queue = std::move(t_binding.queue);
    // Emptied before EndQueue so the thread's exit does not end the queue again. A later call that
    // needs a queue creates a fresh one.
    t_binding.queue.reset();
    EndQueue(queue);
}

bool SetQueueWakeCallback(ThreadId thread, std::function<void()> wake) {
    const auto queue = FindQueue(thread);
    if (!queue) return false;
    {
        std::lock_guard lock(queue->wakeMutex);
        // Waits for a running wake call. After the swap the previous function is neither running
        // nor called again, so what it refers to may go.
        queue->wake.swap(wake);
    }
    return true;  // the previous function is destroyed here, outside the lock
}

HWND RegisterWindow(ThreadId owner, IWindow* target) {
    if (target == nullptr) return 0;
    // Holds a plain pointer: the target must outlive its registration and any handler call still
    // running.
    return Register(owner, [target](const Message& msg) { return target->WindowProc(msg); });
}

HWND RegisterWindow(ThreadId owner, WindowHandler handler) {
    return Register(owner, std::move(handler));
}

bool UnregisterWindow(HWND hwnd) {
    Registry& reg = TheRegistry();
    std::lock_guard lock(reg.mutex);
    // Does not wait for a running handler. Messages already posted stay queued, and
    // DispatchMessage returns 0 for them.
    return reg.windows.erase(hwnd) != 0;
}

bool IsWindow(HWND hwnd) {
    return FindWindow(hwnd).has_value();
}

ThreadId GetWindowThreadId(HWND hwnd) {
    const auto window = FindWindow(hwnd);
    return window ? window->owner->id : 0;
}

bool PostMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    const auto window = FindWindow(hwnd);
    if (!window) return false;
    return Post(window->owner, Message{hwnd, message, wParam, lParam});
}

LRESULT SendMessage(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // A failed send and a handler's own 0 look the same here; SendMessageTimeout tells them apart.
    if (!Send(hwnd, message, wParam, lParam, std::nullopt, &result)) return 0;
    return result;
}

bool SendMessageTimeout(HWND hwnd, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                        std::chrono::milliseconds timeout, LRESULT* result) {
    LRESULT local = 0;
    const bool ok = Send(hwnd, message, wParam, lParam, DeadlineAfter(timeout), &local);
    if (ok && result != nullptr) *result = local;
    return ok;
}

bool PeekMessage(Message& msg, unsigned remove) {
    return Retrieve(msg, (remove & PM_REMOVE) != 0, false, std::nullopt);
}

GetMessageResult GetMessage(Message& msg, std::chrono::milliseconds timeout) {
    // On a time-out msg is left as the caller passed it.
    if (!Retrieve(msg, true, true, DeadlineAfter(timeout))) return GetMessageResult::kTimeout;
    return msg.message == WM_QUIT ? GetMessageResult::kQuit : GetMessageResult::kMessage;
}

bool WaitMessage(std::chrono::milliseconds timeout) {
    const auto queue = EnsureOwnQueue();
    const Deadline deadline = DeadlineAfter(timeout);
    for (;;) {
        ServiceSent(queue);
        std::unique_lock lock(queue->mutex);
        // The hooks have not necessarily seen the message yet and may still consume it, so a
        // PeekMessage after true can come back empty.
        if (!queue->posted.empty()) return true;
        if (!queue->sent.empty()) continue;
        const bool arrived = WaitOwn(
            *queue, lock, deadline, [&] { return !queue->posted.empty() || !queue->sent.empty(); });
        if (!arrived) return false;
    }
}

LRESULT DispatchMessage(const Message& msg) {
    if (msg.hwnd == 0) return 0;
    const auto window = FindWindow(msg.hwnd);
    if (!window) return 0;
    // Runs on the calling thread without checking that it owns the window.
    return (*window->handler)(msg);
}

HHOOK SetGetMessageHook(ThreadId thread, GetMessageHook hook) {
    if (!hook) return 0;
    auto entry = std::make_shared<HookEntry>();
    entry->fn = std::move(hook);
    std::shared_ptr<ThreadQueue> queue;
    {
        Registry& reg = TheRegistry();
        std::lock_guard lock(reg.mutex);
        const auto it = reg.queues.find(thread);
        if (it == reg.queues.end()) return 0;
        queue = it->second;
        entry->id = NextId(reg.lastHook, reg.hooks, 1);
        reg.hooks.emplace(entry->id, queue);
    }
    std::lock_guard lock(queue->mutex);
    // The queue may have ended since the registry was unlocked; EndQueue has then removed the
    // hook's id as well.
    if (queue->ended) return 0;
    queue->hooks.push_back(entry);
    return entry->id;
}

bool UnhookGetMessageHook(HHOOK hook) {
    std::shared_ptr<ThreadQueue> queue;
    {
        Registry& reg = TheRegistry();
        std::lock_guard lock(reg.mutex);
        const auto it = reg.hooks.find(hook);
        if (it == reg.hooks.end()) return false;
        queue = it->second;
        reg.hooks.erase(it);
    }
    std::shared_ptr<HookEntry> removed;
    {
        std::lock_guard lock(queue->mutex);
        const auto it = std::find_if(queue->hooks.begin(), queue->hooks.end(),
                                     [&](const auto& h) { return h->id == hook; });
        if (it == queue->hooks.end()) return false;
        removed = *it;
        queue->hooks.erase(it);
    }
    // Keeps the hook from being started again but does not wait for a call already running on the
    // queue's thread.
    removed->active = false;
    return true;
}

}  // namespace km7t
