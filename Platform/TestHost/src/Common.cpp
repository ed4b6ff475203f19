/*
 * Keeps a process-wide register that gives each live buffer a serial number, and a mutex-guarded
 * log of contract problems. A buffer registers on creation and unregisters when it goes. A holder
 * that stored a buffer's serial can then tell whether that same buffer still lives, even if
 * another buffer later took its address.
 */
#include "TestHost/Common.h"

#include <unordered_map>

namespace TestHost {

namespace {
struct Register {
    std::mutex mutex;
    std::unordered_map<const void*, std::uint64_t> live;  // guarded by mutex
    std::uint64_t next = 0;                               // guarded by mutex
};
// A function-local static is built on first use, and its initialization is thread-safe.
Register& TheRegister() {
    static Register r;
    return r;
}
}  // namespace

std::uint64_t LiveBuffers::Register(const void* buffer) {
    auto& r = TheRegister();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Serials start at 1, so 0 from SerialOf means "not live". Registering an address again
    // replaces its serial with a new one.
    return r.live[buffer] = ++r.next;
}

void LiveBuffers::Unregister(const void* buffer) {
    auto& r = TheRegister();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.live.erase(buffer);
}

std::uint64_t LiveBuffers::SerialOf(const void* buffer) {
    auto& r = TheRegister();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.live.find(buffer);
    return it == r.live.end() ? 0 : it->second;
}

void ProblemLog::Add(std::string text) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_problems.push_back(std::move(text));
}

std::vector<std::string> ProblemLog::All() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problems;
}

bool ProblemLog::Empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_problems.empty();
}

void ProblemLog::Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_problems.clear();
}

}  // namespace TestHost
