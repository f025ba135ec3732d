#include "frmMain/exchangeClock.h"

#include "hid/ApiDeclarations.h"

ExchangeClock::ExchangeClock() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency) != FALSE && frequency.QuadPart > 0)
        frequency_ = frequency.QuadPart;
    if (frequency_ % 1'000'000 == 0) perMicrosecond_ = frequency_ / 1'000'000;
    origin_ = std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
    originCount_ = now();
}

ExchangeClock::Count ExchangeClock::now() const {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}
