// The bridge's one port on the simulated bus, shared by all its clients in
// raw mode. A thread of its own reads the port and gives every frame to each
// client's queue; a frame that a client sends goes onto the bus through the
// port and to each other client's queue, as the bus would have delivered it
// (the bus gives a port's frames to the other ports only). Clients are
// therefore not bounded by the bus's 16 ports: the bridge serves up to
// kMaxRawClients of them on one.
//
// Pacing: a client's frames wait (the bridge reads no more from its socket,
// so TCP slows it down) while the queue of another client that reads has no
// room for them. A client whose queue has been full without a frame taken for
// kStallMs counts as not reading: it holds nobody back, and loses its own
// frames, counted. Frames for the bus's other ports are paced by BusPacing.
#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/bridge/bus_pacing.h"
#include "sim/bridge/client_queue.h"

namespace bridge {

class ClientHub {
public:
    static constexpr std::size_t kMaxRawClients = 64;
    static constexpr std::size_t kBatchFrames = 512; // frames taken from the port, or sent by a client, at once
    // A pause of up to 3 s of a reading client loses nothing; past this its
    // full queue holds nobody back any more.
    static constexpr ULONGLONG kStallMs = 5000;

    ClientHub() = default;
    ~ClientHub() { Close(); }
    ClientHub(const ClientHub&) = delete;
    ClientHub& operator=(const ClientHub&) = delete;

    // Opens the port (rate in kbit/s, 0 for any) and starts its reader; false,
    // told why on standard error (all 16 ports taken, with their holders),
    // when the bus gives none.
    bool Open(std::uint32_t rateKbit);
    void Close();
    int Port() const { return port_; }

    // A client's queue joins the fan-out; -1 when every place is taken.
    int Join(std::shared_ptr<ClientQueue> queue);
    void Leave(int place);
    std::size_t Clients() const;

    // Waits until every other reading client has room for `count` frames, or
    // until stop is set (false then). Counts the batches that waited.
    bool WaitForPeers(int place, std::size_t count, const std::atomic<bool>& stop);
    // Waits until the bus's other ports can take the next frame of the port
    // (BusPacing, one for all clients), or until stop is set (false then).
    bool WaitForBus(const std::atomic<bool>& stop);
    // Gives frames that a client sent onto the bus to every other client.
    void ToPeers(int place, const QueuedFrame* frames, std::size_t count);

    // Batches that waited for another client, and frames that waited for the bus.
    std::uint32_t HeldBack() const;
    std::uint32_t PortOverruns() const { return overruns_; }

private:
    void ReadPort();
    bool PeersHaveRoom(int place, std::size_t count, ULONGLONG now) const;

    int port_ = -1;
    mutable std::mutex lock_; // the places
    std::array<std::shared_ptr<ClientQueue>, kMaxRawClients> places_{};
    std::mutex pacingLock_; // one client at a time looks at the bus and waits for it
    BusPacing pacing_{-1};
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint32_t> heldBack_{0};
    std::uint32_t overruns_ = 0;
};

} // namespace bridge
