// A clock of the calling thread's CPU time: bounds on the work a test does
// that hold however loaded the machine is (wall time does not).
#pragma once

#include <chrono>
#include <ctime>

namespace qlm::test {

struct ThreadCpuClock {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<ThreadCpuClock>;
    static constexpr bool is_steady = true;

    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(std::chrono::seconds(ts.tv_sec) +
                                   std::chrono::nanoseconds(ts.tv_nsec)));
    }
};

} // namespace qlm::test
