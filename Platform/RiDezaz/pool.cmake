# Dynamic worker-thread pool on Boost.Asio; futures of PostTask from Boost.Thread.
find_package(Boost 1.74 REQUIRED COMPONENTS thread)
list(APPEND RIDEZAZ_SOURCES ${CMAKE_CURRENT_LIST_DIR}/src/ThreadPool.cpp)
list(APPEND RIDEZAZ_LIBS Boost::thread Threads::Threads)
