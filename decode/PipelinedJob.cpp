// SPDX-License-Identifier: GPL-3.0-or-later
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

// The encoded blocks, gathered into writes of about WriteBurstBytes on the
// I/O thread.
class TBurstWriter
{
public:
    TBurstWriter(TDecodeJob &Job, uint32_t BurstBytes)
        : Job(Job)
        , Burst(std::max(Job.OutBlockRoomBytes(), BurstBytes))
    { }

    // Encodes Block behind the blocks gathered so far, writing them first
    // when it would not fit. A block whose bytes end inside a frame (only
    // the last one can) is written on its own: a sink that refuses it must
    // have taken the blocks before, as in RunJob. False when a write failed.
    bool Add(const TJobBlock &Block)
    {
        uint32_t skipFrames = 0;
        const uint32_t bytes = Job.WrittenBytes(Block, skipFrames);
        if (bytes == 0)
            return true;
        const bool wholeFrames = bytes % Job.OutputFormat().FrameBytes() == 0;
        if ((GatheredBytes + Job.OutBlockRoomBytes() > Burst.size() || !wholeFrames) && !Flush())
            return false;
        Job.EncodeStage(Block, skipFrames, bytes, Burst.data() + GatheredBytes);
        GatheredBytes += bytes;
        return wholeFrames || Flush();
    }

    // Writes what was gathered; false when the sink took less.
    bool Flush()
    {
        const bool ok = GatheredBytes == 0 || Job.WriteEncoded(Burst.data(), GatheredBytes);
        GatheredBytes = 0;
        return ok;
    }

private:
    TDecodeJob &Job;
    std::vector<uint8_t> Burst;
    uint32_t GatheredBytes = 0;
};

// How the processing thread's loop ended.
struct TProcessingEnd
{
    bool Mismatch = false; // the processor did not take a whole block
    bool ReadFailed = false; // it met a block the source failed on
};

// One overlapped run of a job that began: the ring of slots, the I/O thread
// and the processing loop on the calling thread.
class TOverlappedRun
{
public:
    TOverlappedRun(TDecodeJob &Job, uint32_t SlotCount)
        : Job(Job)
        , SlotCount(SlotCount)
        , Slots(SlotCount)
        , Ring(std::max<uint32_t>(SlotCount / 2, 1))
    {
        for (TJobBlock &slot : Slots)
            Job.AllocateBlock(slot);
    }

    TDecodeJob::TJobReport Run()
    {
        bool started = false;
        TProcessingEnd end;
        {
            std::jthread ioThread;
            // Declared after the thread: an exception (of a hook too) that
            // ends this scope stops the ring, so that the thread ends before
            // it is joined.
            struct TStopper
            {
                TRing &Ring;
                ~TStopper() { Ring.Stop(); }
            } stopper {Ring};
            started = StartIoThread(ioThread);
            if (started)
                end = ProcessBlocks();
            Ring.EndExpanding();
            if (ioThread.joinable())
                ioThread.join(); // after the I/O thread wrote what was expanded
        }
        // An exception of the I/O thread (out of memory in a source) is
        // thrown again here, on the caller's thread, as RunJob throws it.
        if (Failure)
            std::rethrow_exception(Failure);
        if (!started)
            return Job.RunBlocks(); // nothing has been read yet
        if (end.Mismatch && !WriteFailed)
            return Job.Halt(TJobResult::ProcessedCountMismatch);
        return Job.EndJob(!WriteFailed, end.ReadFailed);
    }

private:
    // False when no thread can be had.
    bool StartIoThread(std::jthread &Thread)
    {
        try {
            Thread = std::jthread([this] {
                try {
                    RunIo();
                } catch (...) {
                    Failure = std::current_exception();
                    Ring.Stop();
                }
            });
        } catch (const std::system_error &) {
            return false;
        }
        return true;
    }

    // The I/O thread: reads into free slots first, so that blocks wait for
    // the processor rather than it for them, and encodes the expanded ones
    // into bursts.
    void RunIo()
    {
        TBurstWriter writer(Job, TPipelinedJob::WriteBurstBytes);
        for (;;) {
            const bool canRead = !ReadDone && Read - Encoded < SlotCount;
            const std::optional<TRing::TExpanded> expanded = Ring.TakeExpanded(Encoded, !canRead);
            if (!expanded || !WriteExpanded(writer, expanded->Count))
                return;
            if (expanded->Done)
                break;
            ReadAhead();
        }
        if (!writer.Flush())
            WriteFailed = true;
    }

    // Encodes the blocks expanded up to Count. False when a write failed:
    // the disk is full or the file unusable, so reading and processing stop,
    // as RunJob stops after the failed write.
    bool WriteExpanded(TBurstWriter &Writer, uint64_t Count)
    {
        for (; Encoded < Count; ++Encoded) {
            if (!Writer.Add(Slots[Encoded % SlotCount])) {
                WriteFailed = true;
                Ring.Stop();
                return false;
            }
        }
        return true;
    }

    // Reads into every free slot, up to the end of the input.
    void ReadAhead()
    {
        for (; !ReadDone && Read - Encoded < SlotCount; ++Read) {
            TJobBlock &block = Slots[Read % SlotCount];
            Job.ReadStage(block, Previous);
            // Once handed on, the slot's fields are the processor's; only
            // its input samples, which it does not write, are read again
            // here, as the next block's Previous.
            Previous = &block;
            ReadDone = block.EndOfInput || block.ReadFailed;
            Ring.PutRead(ReadDone);
        }
    }

    // The calling thread: the processor over each block read, in order.
    TProcessingEnd ProcessBlocks()
    {
        TProcessingEnd end;
        uint64_t expanded = 0;
        uint64_t available = 0;
        while (!Job.StopBeforeBlock()) {
            if (expanded == available) {
                const std::optional<uint64_t> read = Ring.TakeRead(expanded);
                if (!read)
                    break; // the writing failed
                available = *read;
            }
            TJobBlock &block = Slots[expanded % SlotCount];
            if (block.ReadFailed) {
                // As RunJob: the blocks before it are written, nothing after.
                end.ReadFailed = true;
                break;
            }
            if (!Job.ExpandStage(block)) {
                end.Mismatch = true;
                break;
            }
            ++expanded;
            // Once handed on, the slot is the I/O thread's again.
            const bool last = block.EndOfInput;
            if (!Ring.PutExpanded() || last)
                break;
        }
        return end;
    }

    TDecodeJob &Job;
    const uint32_t SlotCount;
    std::vector<TJobBlock> Slots;
    TRing Ring;
    // The I/O thread's, read by the calling thread once it joined.
    uint64_t Read = 0, Encoded = 0;
    bool ReadDone = false;
    const TJobBlock *Previous = nullptr;
    bool WriteFailed = false;
    std::exception_ptr Failure;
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
    if (!Job.HeadWritten())
        return Job.EndJob(false, false); // as RunJob: no block follows a failed head
    return TOverlappedRun(Job, SlotCount).Run();
}
