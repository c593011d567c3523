// The yardstick for the lock's cost: a process that does nothing but Sleep(1) in a loop, as the
// lock worker does between its passes. Runs for the given number of seconds (default 10) and
// prints its pass rate; its CPU time is read from outside.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const LONGLONG end = start.QuadPart + static_cast<LONGLONG>(seconds * static_cast<double>(frequency.QuadPart));
    unsigned long passes = 0;
    do {
        Sleep(1);
        ++passes;
        QueryPerformanceCounter(&now);
    } while (now.QuadPart < end);
    double elapsed = static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    std::printf("%.1f\n", static_cast<double>(passes) / elapsed);
    return 0;
}
