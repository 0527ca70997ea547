// Cost of composing the training tones (all 47 characters) at 20, 60 and 150 CPM, the memory the
// composed bank takes at 20 CPM (the largest bank), and the heap kept by banks recomposed on one
// thread, as the training's composer does, with the program's allocation settings.
// Usage: componi_bench [runs] [recompositions]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "display/sidetone.h"
#include "platform/memory_bounds.h"
#include "training/tone_bank.h"

namespace {

long residentKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

std::size_t bankBytes(const dittix::training::ToneBank& bank) {
    std::size_t bytes = 0;
    for (const auto& tone : bank.tones) {
        bytes += tone->size() * sizeof(std::int16_t);
    }
    return bytes;
}

#if defined(__GLIBC__)
// The bytes the allocator's heaps (the main one and every thread's) take from the system, not
// counting blocks that have mappings of their own.
double heapMb() {
    return static_cast<double>(mallinfo2().arena) / 1e6;
}

// Banks composed again and again on one thread, four at 20 CPM and four at 150 in turn, each
// replacing the one before after it is made, while the main thread allocates small strings: the
// heap read after every fifty, against the size of a 150-CPM bank (whose buffers come from the
// heap; the 20-CPM ones have mappings of their own).
void recompose(const dittix::platform::SampleBuffer& sine, int times) {
    using dittix::training::ToneBank;
    std::mutex lock;
    std::condition_variable changed;
    int wanted = 0;  // the speed asked for, 0 when none
    bool made = false;
    bool ending = false;
    std::shared_ptr<const ToneBank> bank;
    std::thread composer([&] {
        std::unique_lock held(lock);
        for (;;) {
            changed.wait(held, [&] { return ending || wanted != 0; });
            if (ending) {
                return;
            }
            const int cpm = std::exchange(wanted, 0);
            held.unlock();
            std::shared_ptr<const ToneBank> next = dittix::training::componiBank(sine, cpm);
            held.lock();
            std::swap(bank, next);
            made = true;
            changed.notify_all();
            held.unlock();
            next.reset();
            held.lock();
        }
    });
    std::vector<std::string> strings;
    std::size_t fastBank = 0;
    double first = 0.0;
    double most = 0.0;
    unsigned seed = 1;
    for (int round = 1; round <= times; ++round) {
        const int cpm = (round - 1) / 4 % 2 == 0 ? 20 : 150;
        std::unique_lock held(lock);
        wanted = cpm;
        made = false;
        changed.notify_all();
        held.unlock();
        for (int i = 0; i < 200; ++i) {
            seed = seed * 1103515245U + 12345U;
            strings.emplace_back(16 + seed % 2000, 'x');
            if (strings.size() > 300) {
                strings.erase(strings.begin() + static_cast<long>(seed % strings.size()));
            }
        }
        held.lock();
        changed.wait(held, [&] { return made; });
        if (cpm == 150) {
            fastBank = bankBytes(*bank);
        }
        held.unlock();
        if (round % 50 == 0) {
            const double mb = heapMb();
            first = first == 0.0 ? mb : first;
            most = std::max(most, mb);
        }
    }
    {
        const std::lock_guard held(lock);
        ending = true;
        changed.notify_all();
    }
    composer.join();
    std::printf(
        "%d banks recomposed: heap %.1f MB after the first 50, %.1f MB at most, %.1f MB "
        "at the end; a bank at 150 CPM is %.1f MB\n",
        times, first, most, heapMb(), static_cast<double>(fastBank) / 1e6);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    using namespace dittix;
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    const int recompositions = argc > 2 ? std::atoi(argv[2]) : 1000;
    // As in the program: every bank in fresh mappings, given back when freed.
    platform::keepLargeBlocksMapped();
    const platform::SampleBuffer sine = display::makeSineTable(800.0);
    for (const int cpm : {20, 60, 150}) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const auto bank = training::componiBank(sine, cpm);
            const auto end = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
            if (bank->tones[0] == nullptr) {
                return 1;
            }
        }
        std::sort(ms.begin(), ms.end());
        std::printf("componi at %3d CPM: median %.2f ms  worst %.2f ms  (%d runs)\n", cpm,
                    ms[ms.size() / 2], ms.back(), runs);
    }
    const long before = residentKib();
    const auto bank = training::componiBank(sine, 20);
    std::printf("bank at 20 CPM: %.1f MB of samples; resident memory grew by %.1f MB\n",
                static_cast<double>(bankBytes(*bank)) / 1e6,
                static_cast<double>(residentKib() - before) / 1e3);
#if defined(__GLIBC__)
    recompose(sine, recompositions);
#else
    (void)recompositions;
#endif
    return 0;
}
