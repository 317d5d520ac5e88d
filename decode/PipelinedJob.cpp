#include "decode/PipelinedJob.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Slot numbers pass from stage to stage through three queues under one lock.
// A queue never holds more than the slots there are, so handing on never
// waits; only taking does. A taker that finds its queue empty may ask to be
// woken only once several slots are there: fewer sleeps and wake-ups per
// block, each of which costs about as much as a block's copy. That cannot
// stall as long as the two batched queues ask for at most half the slots each:
// with all three stages waiting, every slot lies in a queue, so one of them
// holds at least half.
class TSlotQueues
{
public:
    enum TQueue {
        Free, // for the reader to fill
        Read, // for the processor
        Expanded, // for the writer
        QueueCount
    };

    // Ignored once Queue is closed.
    void Put(TQueue Queue, uint32_t Slot)
    {
        bool wake = false;
        {
            std::lock_guard lock(Mutex);
            if (Closed[Queue])
                return;
            Queues[Queue].push_back(Slot);
            wake = Queues[Queue].size() == Wanted[Queue];
        }
        if (wake)
            Changed[Queue].notify_one();
    }

    // The next slot of Queue; when it is empty, waits until it holds Batch
    // slots. Nothing once Queue is closed: at once for Free and Read (reading
    // ahead stops), for Expanded once it is empty (every block processed is
    // written). One taker per queue.
    std::optional<uint32_t> Take(TQueue Queue, uint32_t Batch = 1)
    {
        std::unique_lock lock(Mutex);
        std::deque<uint32_t> &queue = Queues[Queue];
        if (queue.empty() && !Closed[Queue]) {
            Wanted[Queue] = Batch;
            Changed[Queue].wait(lock, [&] { return Closed[Queue] || queue.size() >= Batch; });
            Wanted[Queue] = 0;
        }
        if (queue.empty() || (Closed[Queue] && Queue != Expanded))
            return std::nullopt;
        const uint32_t slot = queue.front();
        queue.pop_front();
        return slot;
    }

    void CloseAll()
    {
        {
            std::lock_guard lock(Mutex);
            Closed.fill(true);
        }
        for (std::condition_variable &changed : Changed)
            changed.notify_all();
    }

private:
    std::mutex Mutex;
    std::array<std::condition_variable, QueueCount> Changed;
    std::array<std::deque<uint32_t>, QueueCount> Queues;
    std::array<size_t, QueueCount> Wanted {}; // what a waiting taker waits for; 0: none
    std::array<bool, QueueCount> Closed {};
};

} // namespace

TPipelinedJob::TPipelinedJob(TDecodeJob &Job, uint32_t SlotCount)
    : Job(Job)
    , SlotCount(std::max<uint32_t>(SlotCount, 1))
{ }

TDecodeJob::TJobReport TPipelinedJob::Run()
{
    // That hook runs where the block is encoded, which here is the writing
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
    TSlotQueues queues;
    // The processor, the slowest stage, takes every block at once; the reader
    // and the writer work in bursts.
    const uint32_t batch = std::max<uint32_t>(SlotCount / 2, 1);
    std::atomic<bool> writeFailed {false};
    // An exception of a stage's thread (out of memory in a source) ends the
    // run and is thrown again here, on the caller's thread, as RunJob throws.
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto Guarded = [&](auto Stage) {
        return [&, Stage] {
            try {
                Stage();
            } catch (...) {
                {
                    std::lock_guard lock(failureLock);
                    if (!failure)
                        failure = std::current_exception();
                }
                queues.CloseAll();
            }
        };
    };
    bool started = true;
    bool mismatch = false;
    bool readFailed = false;
    {
        std::jthread reader, writer;
        // Declared after the threads: whatever ends this scope, the queues
        // close and both threads end before they are joined.
        struct TCloser
        {
            TSlotQueues &Queues;
            ~TCloser() { Queues.CloseAll(); }
        } closer {queues};

        try {
            reader = std::jthread(Guarded([&] {
                const TJobBlock *previous = nullptr;
                while (const std::optional<uint32_t> slot = queues.Take(TSlotQueues::Free, batch)) {
                    TJobBlock &block = slots[*slot];
                    Job.ReadStage(block, previous);
                    previous = &block;
                    // Once handed on, the slot's fields are the next stages';
                    // only its input samples, which no other stage writes,
                    // are read again here, as the next block's Previous.
                    const bool last = block.EndOfInput || block.ReadFailed;
                    queues.Put(TSlotQueues::Read, *slot);
                    if (last)
                        break;
                }
            }));
            writer = std::jthread(Guarded([&] {
                while (const std::optional<uint32_t> slot
                       = queues.Take(TSlotQueues::Expanded, batch)) {
                    const TJobBlock &block = slots[*slot];
                    if (!Job.WriteStage(block)) {
                        // The disk is full or the file unusable: stop reading
                        // and processing, as RunJob stops after the failed write.
                        writeFailed = true;
                        queues.CloseAll();
                        break;
                    }
                    if (block.EndOfInput)
                        break;
                    queues.Put(TSlotQueues::Free, *slot);
                }
            }));
        } catch (const std::system_error &) {
            started = false; // no thread to be had: nothing has been read yet
        }

        // The reader starts once both threads exist.
        for (uint32_t i = 0; started && i < SlotCount; ++i)
            queues.Put(TSlotQueues::Free, i);
        while (started && !Job.StopBeforeBlock()) {
            const std::optional<uint32_t> slot = queues.Take(TSlotQueues::Read);
            if (!slot)
                break; // the writer failed
            TJobBlock &block = slots[*slot];
            if (block.ReadFailed) {
                // As RunJob: the blocks before it are written, nothing after.
                readFailed = true;
                break;
            }
            if (!Job.ExpandStage(block)) {
                mismatch = true;
                break;
            }
            const bool last = block.EndOfInput;
            queues.Put(TSlotQueues::Expanded, *slot);
            if (last)
                break;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (!started)
        return Job.RunBlocks();
    if (mismatch && !writeFailed)
        return Job.Halt(TJobResult::ProcessedCountMismatch);
    return Job.EndJob(!writeFailed, readFailed);
}
