#include "decode/PipelinedJob.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Where the two threads meet: how many blocks the I/O thread has read and
// the processing thread has expanded, under one lock. A thread waits only
// when it has nothing at all to do, and then for Batch blocks rather than
// one, and the other wakes it only once they are there: a sleep and a
// wake-up cost about as much as a block's copy. That cannot stall: the I/O
// thread waits only with the ring full of blocks read but not expanded (or
// the reading over), which the processing thread does not wait for.
class TRing
{
public:
    explicit TRing(uint64_t Batch)
        : Batch(Batch)
    { }

    // The I/O thread read a block; Last: the reading ended with it.
    void PutRead(bool Last)
    {
        bool wake = false;
        {
            std::lock_guard lock(Mutex);
            ++Read;
            ReadDone = ReadDone || Last;
            wake = WantRead > 0 && (Read >= WantRead || ReadDone);
        }
        if (wake)
            ReadCame.notify_one();
    }

    // For the processing thread: the count of blocks read, once it passes
    // Have (when it does not, after waiting for a batch or the end of the
    // reading). Nothing once the ring stopped or the reading ended at Have.
    std::optional<uint64_t> TakeRead(uint64_t Have)
    {
        std::unique_lock lock(Mutex);
        if (Read == Have && !ReadDone && !Stopped) {
            WantRead = Have + Batch;
            ReadCame.wait(lock, [&] { return Read >= WantRead || ReadDone || Stopped; });
            WantRead = 0;
        }
        if (Stopped || Read == Have)
            return std::nullopt;
        return Read;
    }

    // The processing thread expanded a block; false once the ring stopped.
    bool PutExpanded()
    {
        bool wake = false;
        {
            std::lock_guard lock(Mutex);
            if (Stopped)
                return false;
            ++Expanded;
            wake = WantExpanded > 0 && Expanded >= WantExpanded;
        }
        if (wake)
            ExpandedCame.notify_one();
        return true;
    }

    // The processing thread expands no more blocks: the I/O thread writes
    // those it did, then ends.
    void EndExpanding()
    {
        {
            std::lock_guard lock(Mutex);
            ExpandDone = true;
        }
        ExpandedCame.notify_one();
    }

    struct TExpanded
    {
        uint64_t Count = 0;
        bool Done = false; // no more will come
    };
    // For the I/O thread: the blocks expanded so far; with Wait and none
    // beyond Have, after waiting for a batch or the end of the expanding.
    // Nothing once the ring stopped.
    std::optional<TExpanded> TakeExpanded(uint64_t Have, bool Wait)
    {
        std::unique_lock lock(Mutex);
        if (Wait && Expanded == Have && !ExpandDone && !Stopped) {
            WantExpanded = Have + Batch;
            ExpandedCame.wait(lock,
                              [&] { return Expanded >= WantExpanded || ExpandDone || Stopped; });
            WantExpanded = 0;
        }
        if (Stopped)
            return std::nullopt;
        return TExpanded {Expanded, ExpandDone};
    }

    // Ends both sides at once: a failed write, an exception.
    void Stop()
    {
        {
            std::lock_guard lock(Mutex);
            Stopped = true;
        }
        ReadCame.notify_all();
        ExpandedCame.notify_all();
    }

private:
    const uint64_t Batch;
    std::mutex Mutex;
    std::condition_variable ReadCame, ExpandedCame;
    uint64_t Read = 0, Expanded = 0;
    uint64_t WantRead = 0, WantExpanded = 0; // what a waiting thread waits for; 0: none
    bool ReadDone = false, ExpandDone = false, Stopped = false;
};

} // namespace

TPipelinedJob::TPipelinedJob(TDecodeJob &Job, uint32_t SlotCount)
    : Job(Job)
    , SlotCount(std::max<uint32_t>(SlotCount, 1))
{ }

TDecodeJob::TJobReport TPipelinedJob::Run()
{
    // That hook runs where the block is encoded, which here is the I/O
    // thread: a job that has it runs in turn on this thread instead.
    if (Job.OnBlockEncoded)
        return Job.RunJob();
    const TJobResult accepted = Job.BeginJob();
    if (accepted != TJobResult::Done)
        return Job.Halt(accepted);
    if (!Job.HeadWritten)
        return Job.EndJob(false, false); // as RunJob: no block follows a failed head

    std::vector<TJobBlock> slots(SlotCount);
    for (TJobBlock &slot : slots)
        Job.AllocateBlock(slot);
    TRing ring(std::max<uint32_t>(SlotCount / 2, 1));
    bool writeFailed = false;
    // An exception of the I/O thread (out of memory in a source) ends the
    // run and is thrown again here, on the caller's thread, as RunJob throws.
    std::exception_ptr failure;

    // The I/O thread: reads into free slots first, so that blocks wait for the
    // processor rather than it for them, and encodes the expanded ones into one burst.
    const auto io = [&] {
        std::vector<uint8_t> burst(std::max(Job.OutBlockRoom, WriteBurstBytes));
        uint32_t burstBytes = 0;
        const auto flush = [&] {
            const bool ok = burstBytes == 0 || Job.Sink.WriteBlock(burst.data(), burstBytes);
            burstBytes = 0;
            return ok;
        };
        // A block whose bytes end inside a frame (only the last one can) is
        // written on its own: a sink that refuses it must have taken the
        // blocks before, as in RunJob.
        const auto stage = [&](const TJobBlock &Block) {
            uint32_t skipFrames = 0;
            const uint32_t bytes = Job.WrittenBytes(Block, skipFrames);
            if (bytes == 0)
                return true;
            const bool wholeFrames = bytes % Job.OutFormat.JobBlockAlign == 0;
            if ((burstBytes + Job.OutBlockRoom > burst.size() || !wholeFrames) && !flush())
                return false;
            Job.EncodeStage(Block, skipFrames, bytes, burst.data() + burstBytes);
            burstBytes += bytes;
            return wholeFrames || flush();
        };
        uint64_t read = 0;
        uint64_t encoded = 0;
        bool readDone = false;
        const TJobBlock *previous = nullptr;
        for (;;) {
            const bool canRead = !readDone && read - encoded < SlotCount;
            const std::optional<TRing::TExpanded> expanded = ring.TakeExpanded(encoded, !canRead);
            if (!expanded)
                return;
            for (; encoded < expanded->Count; ++encoded) {
                if (!stage(slots[encoded % SlotCount])) {
                    // The disk is full or the file unusable: stop reading and
                    // processing, as RunJob stops after the failed write.
                    writeFailed = true;
                    ring.Stop();
                    return;
                }
            }
            if (expanded->Done)
                break;
            for (; !readDone && read - encoded < SlotCount; ++read) {
                TJobBlock &block = slots[read % SlotCount];
                Job.ReadStage(block, previous);
                // Once handed on, the slot's fields are the processor's; only
                // its input samples, which it does not write, are read again
                // here, as the next block's Previous.
                previous = &block;
                readDone = block.EndOfInput || block.ReadFailed;
                ring.PutRead(readDone);
            }
        }
        if (!flush())
            writeFailed = true;
    };

    bool started = true;
    bool mismatch = false;
    bool readFailed = false;
    {
        std::jthread ioThread;
        // Declared after the thread: an exception (of a hook too) that ends
        // this scope stops the ring, so that the thread ends before it is
        // joined.
        struct TStopper
        {
            TRing &Ring;
            ~TStopper() { Ring.Stop(); }
        } stopper {ring};

        try {
            ioThread = std::jthread([&] {
                try {
                    io();
                } catch (...) {
                    failure = std::current_exception();
                    ring.Stop();
                }
            });
        } catch (const std::system_error &) {
            started = false; // no thread to be had: nothing has been read yet
        }

        uint64_t expanded = 0;
        uint64_t available = 0;
        while (started && !Job.StopBeforeBlock()) {
            if (expanded == available) {
                const std::optional<uint64_t> read = ring.TakeRead(expanded);
                if (!read)
                    break; // the writing failed
                available = *read;
            }
            TJobBlock &block = slots[expanded % SlotCount];
            if (block.ReadFailed) {
                // As RunJob: the blocks before it are written, nothing after.
                readFailed = true;
                break;
            }
            if (!Job.ExpandStage(block)) {
                mismatch = true;
                break;
            }
            ++expanded;
            // Once handed on, the slot is the I/O thread's again.
            const bool last = block.EndOfInput;
            if (!ring.PutExpanded() || last)
                break;
        }
        ring.EndExpanding();
        if (ioThread.joinable())
            ioThread.join(); // after the I/O thread wrote what was expanded
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!started)
        return Job.RunBlocks();
    if (mismatch && !writeFailed)
        return Job.Halt(TJobResult::ProcessedCountMismatch);
    return Job.EndJob(!writeFailed, readFailed);
}
