// SPDX-License-Identifier: MIT
#include "tools/qrnview/Recorder.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace qrnview {

namespace {

// Frames in flight: one being encoded, one waiting, one being read back.
constexpr int kBuffers = 3;

double SecondsSince(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

} // namespace

// The worker thread captures this, so the state lives on the heap at a fixed address behind F.
struct TRecorder::TState {
    TFrameSchedule Schedule;
    TVideoEncoder Encoder;
    TOffscreenView View;
    TOffscreenView::TDraw Draw;
    std::string FileName;
    long long Steps = 0;
    long long Frames = 0;
    TTimes Times;

    // Each buffer holds Width * Height * 4 bytes; at any time each buffer index is either in Free,
    // in Queued, or held by Take or by the worker between their locks.
    std::vector<std::vector<uint8_t>> Buffers;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<int> Free, Queued; // buffer indices
    // Set by Stop; the worker then encodes whatever is still queued before it returns.
    bool Closing = false;
    std::exception_ptr Failure; // the worker's, taken over by the GUI thread
    double EncodeSeconds = 0;
    std::thread Worker;

    TState(const TRecordSettings& Settings, TOffscreenView::TDraw DrawScene)
        : Schedule(Settings.Video.Fps, Settings.StepSeconds), Encoder(Settings.Video),
          View(Settings.Video.Width, Settings.Video.Height), Draw(std::move(DrawScene)),
          FileName(Settings.Video.FileName) {
        // Four bytes per pixel; for example, 1280 x 720 gives 3,686,400 bytes per buffer.
        const size_t Bytes = static_cast<size_t>(View.Width()) * static_cast<size_t>(View.Height()) * 4;
        for (int I = 0; I < kBuffers; ++I) {
            Buffers.emplace_back(Bytes);
            Free.push_back(I);
        }
        // Started only after Buffers and Free are filled, since the worker reads both.
        Worker = std::thread([this] { Encode(); });
    }

    // Joins the worker before the members it uses are destroyed.
    ~TState() { Stop(); }

    void Stop() {
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Closing = true;
        }
        Changed.notify_all();
        // The joinable check makes a second Stop harmless, as when Finish has already stopped the
        // worker and the destructor runs.
        if (Worker.joinable()) Worker.join();
    }

    // The worker: encodes queued buffers in order until closed and drained.
    void Encode() {
        for (;;) {
            int Buffer = -1;
            bool Failed = false;
            {
                std::unique_lock<std::mutex> Guard(Lock);
                Changed.wait(Guard, [this] { return Closing || !Queued.empty(); });
                // Woken by Closing with nothing left queued: the drain is complete.
                if (Queued.empty()) return;
                Buffer = Queued.front();
                Queued.pop_front();
                // After a failure, later buffers are returned to Free without being encoded.
                Failed = Failure != nullptr;
            }
            const auto Start = std::chrono::steady_clock::now();
            std::exception_ptr Error;
            if (!Failed) try {
                    const std::vector<uint8_t>& Pixels = Buffers[static_cast<size_t>(Buffer)];
                    // Encoding runs outside the lock, so Take can draw and read the next frame
                    // meanwhile.
                    Encoder.AddFrame(Pixels.data(), static_cast<ptrdiff_t>(View.Width()) * 4, true);
                } catch (...) {
                    Error = std::current_exception();
                }
            {
                std::lock_guard<std::mutex> Guard(Lock);
                EncodeSeconds += SecondsSince(Start);
                // Only the first error is kept.
                if (Error && !Failure) Failure = Error;
                Free.push_back(Buffer);
            }
            // Wakes Take if it is waiting for a free buffer.
            Changed.notify_all();
        }
    }

    void RethrowFailure() {
        std::lock_guard<std::mutex> Guard(Lock);
        if (Failure) std::rethrow_exception(Failure);
    }

    // Draws and reads one frame, then queues it for the worker.
    void Take() {
        auto Start = std::chrono::steady_clock::now();
        int Buffer = -1;
        {
            std::unique_lock<std::mutex> Guard(Lock);
            // Blocks while every buffer is queued or being encoded; a failure wakes it so that it
            // rethrows instead.
            Changed.wait(Guard, [this] { return !Free.empty() || Failure; });
            if (Failure) std::rethrow_exception(Failure);
            Buffer = Free.front();
            Free.pop_front();
        }
        // This wait is the figure Times() reports as Wait.
        Times.Wait += SecondsSince(Start);
        Start = std::chrono::steady_clock::now();
        View.Draw(Draw);
        Times.Draw += SecondsSince(Start);
        Start = std::chrono::steady_clock::now();
        View.Read(Buffers[static_cast<size_t>(Buffer)].data());
        Times.Read += SecondsSince(Start);
        {
            std::lock_guard<std::mutex> Guard(Lock);
            Queued.push_back(Buffer);
        }
        Changed.notify_all();
        // Frames counts frames handed to the worker, not frames already encoded.
        ++Frames;
    }
};

TRecorder::TRecorder(const TRecordSettings& Settings, TOffscreenView::TDraw Draw)
    : F(std::make_unique<TState>(Settings, std::move(Draw))) {
    // Frame 0 is taken at construction, before any step.
    F->Take();
}

TRecorder::~TRecorder() = default;

void TRecorder::AfterStep() {
    ++F->Steps;
    // A loop, because one step may make several frames due; it takes none when the next frame
    // falls at a later step.
    while (F->Schedule.StepOf(F->Frames) <= F->Steps)
        F->Take();
}

void TRecorder::Finish() {
    const auto Start = std::chrono::steady_clock::now();
    // Stop lets the worker encode everything still queued before the failure check.
    F->Stop();
    F->RethrowFailure();
    // Reached only when no frame failed.
    F->Encoder.Finish();
    F->Times.Finish = SecondsSince(Start);
}

long long TRecorder::Steps() const {
    return F->Steps;
}

long long TRecorder::Frames() const {
    return F->Frames;
}

const std::string& TRecorder::FileName() const {
    return F->FileName;
}

TRecorder::TTimes TRecorder::Times() const {
    TTimes T = F->Times;
    std::lock_guard<std::mutex> Guard(F->Lock);
    // Encode is read under the lock because the worker adds to it; the other times are written by
    // Take and Finish.
    T.Encode = F->EncodeSeconds;
    return T;
}

} // namespace qrnview
