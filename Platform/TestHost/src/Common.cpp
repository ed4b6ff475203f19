#include "TestHost/Common.h"

namespace TestHost {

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
