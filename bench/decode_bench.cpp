// Decoding a large retrieveTrips answer, against a bare pugixml parse of the
// same bytes, plus the decode's peak heap use.
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

#include "bench/trip_response.h"
#include "service/response_reader.h"

namespace {

// Heap accounting for the peak-memory figure, only in the child run that
// measures it (ORVANTA_BENCH_PEAK set) so the timings carry no counting cost.
// There every allocation carries its size in front.
std::atomic<long long> g_current{0}, g_peak{0};

bool counting()
{
    static const bool on = std::getenv("ORVANTA_BENCH_PEAK") != nullptr;
    return on;
}

void* counted(size_t n)
{
    if (!counting())
        return std::malloc(n ? n : 1);
    auto* p = static_cast<size_t*>(std::malloc(n + 16));
    if (!p)
        return nullptr;
    *p = n;
    const long long now = g_current += (long long)n;
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return reinterpret_cast<char*>(p) + 16;
}

void uncounted(void* q)
{
    if (!q)
        return;
    if (!counting()) {
        std::free(q);
        return;
    }
    auto* p = reinterpret_cast<size_t*>(static_cast<char*>(q) - 16);
    g_current -= (long long)*p;
    std::free(p);
}

const std::string& response()
{
    static const std::string r = orvanta::bench::tripResponse(10000);
    return r;
}

void BM_BarePugixmlParse(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = response();
        auto doc = std::make_unique<pugi::xml_document>();
        state.ResumeTiming();
        benchmark::DoNotOptimize(doc->load_buffer_inplace(body.data(), body.size()));
        state.PauseTiming();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(response().size()));
}
BENCHMARK(BM_BarePugixmlParse)->Unit(benchmark::kMillisecond);

void BM_DecodeRetrieveTrips(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::string body = response();
        state.ResumeTiming();
        auto r = orvanta::service::readRetrieveTripsResponse(body);
        benchmark::DoNotOptimize(r.get());
        state.PauseTiming();
        r.reset();  // releasing the records is not part of decoding
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(response().size()));
}
BENCHMARK(BM_DecodeRetrieveTrips)->Unit(benchmark::kMillisecond);

// Best of `runs` timings of f(body), which returns what it made; the copy of the
// answer and the release of the result stay outside the clock.
template <class F>
double bestOf(int runs, F f)
{
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        std::string body = response();
        const auto t0 = std::chrono::steady_clock::now();
        auto made = f(body);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

}  // namespace

void* operator new(size_t n)
{
    if (void* p = counted(n))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    uncounted(p);
}
void operator delete(void* p, size_t) noexcept
{
    uncounted(p);
}

int main(int argc, char** argv)
{
    // A long-running process keeps its heap; without this every large block is
    // a fresh mmap and the figures measure page faults.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1024 << 20);
    pugi::set_memory_management_functions(counted, uncounted);
    const std::string& r = response();
    if (counting()) {
        const long long before = g_current.load();
        g_peak = before;
        size_t trips = 0;
        {
            std::string body = r;  // the answer as the transport hands it over
            auto rec = orvanta::service::readRetrieveTripsResponse(body);
            trips = rec->TripArray.value().size();
        }
        const double peakMb = double(g_peak.load() - before) / 1e6;
        const double sizeMb = double(r.size()) / 1e6;
        std::printf("response: %zu trips, %.1f MB\n", trips, sizeMb);
        std::printf("peak heap during decode (answer included): %.1f MB = %.2fx the answer (goal <= 4x)\n", peakMb,
                    peakMb / sizeMb);
        return 0;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double bare = bestOf(10, [](std::string& body) {
        auto doc = std::make_unique<pugi::xml_document>();
        doc->load_buffer_inplace(body.data(), body.size());
        return doc;
    });
    const double decode = bestOf(10,
                                 [](std::string& body) { return orvanta::service::readRetrieveTripsResponse(body); });

    const double sizeMb = double(r.size()) / 1e6;
    std::printf("\nbest of 10: bare parse %.1f ms, decode %.1f ms, ratio %.2fx (goal <= 1.5x)\n", bare, decode,
                decode / bare);
    std::printf("decode throughput: %.0f MB/s\n", sizeMb / (decode / 1000));
    std::fflush(stdout);
    // The peak in a child of our own, with the counting allocator on.
    setenv("ORVANTA_BENCH_PEAK", "1", 1);
    execl("/proc/self/exe", argv[0], static_cast<char*>(nullptr));
    return 1;
}
