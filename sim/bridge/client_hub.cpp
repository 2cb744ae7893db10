// The bridge's one bus port shared by its clients: its reader, the fan-out of
// frames to the clients' queues and the pacing of the clients' senders.
#include "sim/bridge/client_hub.h"

#include "sim/attach/bus_attach.h"
#include "toolkit/wall_clock.h"

namespace bridge {
namespace {

constexpr std::uint32_t kPollMs = 50; // how often the port's reader looks at the stop request

} // namespace

bool ClientHub::Open(std::uint32_t rateKbit)
{
    port_ = AttachToBus("kovrane-bridge");
    if (port_ < 0) {
        return false;
    }
    simhub_port_set_rate(port_, rateKbit);
    simhub_port_take_error_frames(port_, 1); // written to the clients as "< error ... >"
    // Made anew because the pacing has to skip the port just opened, and before the reader thread
    // starts, as are the port's settings.
    pacing_ = BusPacing(port_);
    reader_ = std::thread([this] { ReadPort(); });
    return true;
}

void ClientHub::Close()
{
    // The reader uses port_, so it must have ended before the port is closed; when idle it sees
    // the flag within about 50 ms. The overruns are read while the port is still open. A second
    // call, as from the destructor, finds no thread and no port left.
    stopping_.store(true, std::memory_order_release);
    if (reader_.joinable()) {
        reader_.join();
    }
    if (port_ >= 0) {
        overruns_ = simhub_port_overruns(port_);
        simhub_port_close(port_);
        port_ = -1;
    }
}

int ClientHub::Join(std::shared_ptr<ClientQueue> queue)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < places_.size(); ++i) {
        if (places_[i] == nullptr) {
            places_[i] = std::move(queue);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ClientHub::Leave(int place)
{
    // ToPeers pushes under the same lock, so once this returns no push from the hub to this queue
    // is running or can start. A place of -1, from a failed Join, is ignored.
    std::lock_guard<std::mutex> guard(lock_);
    if (place >= 0 && static_cast<std::size_t>(place) < places_.size()) {
        places_[static_cast<std::size_t>(place)].reset();
    }
}

std::size_t ClientHub::Clients() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::size_t count = 0;
    for (const auto& queue : places_) {
        count += queue != nullptr ? 1 : 0;
    }
    return count;
}

bool ClientHub::PeersHaveRoom(int place, std::size_t count, ULONGLONG now) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < places_.size(); ++i) {
        if (static_cast<int>(i) != place && places_[i] != nullptr &&
            !places_[i]->HasRoomOrStalled(count, now, kStallMs)) {
            return false;
        }
    }
    return true;
}

bool ClientHub::WaitForPeers(int place, std::size_t count, const std::atomic<bool>& stop)
{
    if (PeersHaveRoom(place, count, GetTickCount64())) {
        return true;
    }
    // Counted once for the batch, however many rounds follow. lock_ is free during each sleep, so
    // clients can join, leave and get frames meanwhile.
    heldBack_.fetch_add(1, std::memory_order_relaxed);
    for (;;) {
        if (stop.load(std::memory_order_acquire)) {
            return false;
        }
        Sleep(1);
        if (PeersHaveRoom(place, count, GetTickCount64())) {
            return true;
        }
    }
}

bool ClientHub::WaitForBus(const std::atomic<bool>& stop)
{
    // The pacing's counters are plain members shared by all clients' senders, so one waits at a
    // time. Being separate from lock_, this lock lets the port's reader go on delivering frames
    // during the wait.
    std::lock_guard<std::mutex> guard(pacingLock_);
    return pacing_.WaitForRoom(stop);
}

std::uint32_t ClientHub::HeldBack() const
{
    return heldBack_.load(std::memory_order_relaxed) + pacing_.HeldBack();
}

void ClientHub::ToPeers(int place, const QueuedFrame* frames, std::size_t count)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (std::size_t i = 0; i < places_.size(); ++i) {
        if (static_cast<int>(i) != place && places_[i] != nullptr) {
            places_[i]->Push(frames, count);
        }
    }
}

void ClientHub::ReadPort()
{
    std::array<QueuedFrame, kBatchFrames> batch{};
    while (!stopping_.load(std::memory_order_acquire)) {
        // Waiting for the first frame in short spells keeps the stop flag in view; the zero waits
        // after it gather only what is already there, up to 512 frames in all.
        if (simhub_port_receive(port_, &batch[0].frame, kPollMs) != 1) {
            continue;
        }
        std::size_t count = 1;
        while (count < batch.size() && simhub_port_receive(port_, &batch[count].frame, 0) == 1) {
            ++count;
        }
        const std::uint64_t now = UnixMicroseconds();
        for (std::size_t i = 0; i < count; ++i) {
            batch[i].unixMicros = now;
        }
        // -1 matches no place, so every client gets these frames.
        ToPeers(-1, batch.data(), count);
    }
}

} // namespace bridge
