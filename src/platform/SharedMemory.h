#pragma once
// A named POSIX shared-memory block (mode 0600) mapped whole for reading and
// writing. The owner creates it at start-up and unlinks it at exit, so other
// programs of the same user can open it by name while the recorder runs.
#include <cstddef>
#include <string>

namespace km7t {

class SharedMemory {
public:
    enum Result : int {
        kOk = 0,
        kCreateFailed = -1,   // shm_open / ftruncate failed
        kMapFailed = -2,      // mmap failed
        kAlreadyExists = -3,  // the name is held by another user's block
    };

    SharedMemory() = default;
    ~SharedMemory();
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;

    // Creates the block `name` ("/Palomera") of `size` bytes, zero-filled, and
    // maps it. A block of that name left by the same user (a crashed run; the
    // single-instance lock guarantees no live run holds it) is unlinked and
    // created anew. One of another user is kAlreadyExists. On failure
    // `errorText` receives the system's text for the error.
    int Create(const std::string& name, std::size_t size, std::string* errorText = nullptr);

    // Unmaps, closes and unlinks the block; safe to call more than once.
    void Close();
    // Unlinks the name only: other programs no longer find the block, while
    // this process keeps its mapping (for a thread that may still use it).
    void Unlink();

    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool isOpen() const { return m_data != nullptr; }

private:
    std::string m_name;
    int m_fd = -1;
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

}  // namespace km7t
