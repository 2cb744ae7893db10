// kovrane-bridge: serves the simulated CAN bus to socketcand clients over TCP
// (raw mode), so that python-can and other CAN tools reach the simulated
// devices. Each client gets its own port on the bus.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "sim/attach/bus_attach.h"
#include "sim/bridge/client_session.h"
#include "toolkit/stop_request.h"
#include "toolkit/tool_options.h"
#include "sim/hub/simhub.h"

namespace {

constexpr std::uint32_t kPollMs = 50;
constexpr std::uint32_t kMaxClients = 8; // clients past `open`: the bus has 16 ports for every process on it
// Connections served at once, those still in the handshake included. When
// all are taken, the oldest connection that holds no client slot gives way.
constexpr std::size_t kMaxConnections = 32;
constexpr int kClientSendBuffer = 64 * 1024;
constexpr std::uint32_t kDefaultHandshakeMs = 5000;

const char kUsage[] =
    "Usage: kovrane-bridge [OPTION...]\n"
    "Serves the simulated CAN bus (the bus named by --bus or KOVRANE_SIM_BUS) to socketcand\n"
    "clients over TCP, in the protocol's raw mode: python-can (interface \"socketcand\")\n"
    "and other CAN tools then send and receive the simulated devices' frames. A client\n"
    "opens the bus by its name (default \"kovrane\"); each client gets a port of its own.\n"
    "\n"
    "Options:\n"
    "  --listen ADDR:PORT  address to listen on (default 127.0.0.1:29536); port 0 takes a\n"
    "                      free port and prints it\n"
    "  --allow-remote      allow an ADDR that is not a loopback address (127.x.x.x): the\n"
    "                      protocol has no authentication, so every host that reaches ADDR\n"
    "                      may then send on the simulated bus (keep it behind a firewall,\n"
    "                      or reach a loopback bridge through an SSH tunnel instead)\n"
    "  --rate KBIT         bit rate of the clients' ports in kbit/s, 0 for any (default 0)\n"
    "  --bus NAME          the bus, in place of KOVRANE_SIM_BUS (1 to 63 letters, digits,\n"
    "                      '-', '_' or '.'); clients open it by this name\n"
    "  --framing MODE      separated (default): each message after the handshake begins\n"
    "                      with a line feed, which python-can 4.1 needs to lose no frame;\n"
    "                      standard: messages follow each other with nothing between\n"
    "  --handshake-timeout MS  a client that is not in raw mode MS ms after it connected\n"
    "                      is told so and disconnected (default 5000, 0 for no limit)\n"
    "  --idle-limit MS     a client in raw mode that sends nothing for MS ms is told so and\n"
    "                      disconnected (default 0: no limit; python-can 4.1 sends no\n"
    "                      keep-alive, and a client that only listens never writes)\n"
    "  --count N           stop after N frames bridged (both ways together)\n"
    "  --duration MS       stop after MS ms\n"
    "  --ignore-stdin      do not read standard input\n"
    "  -h, --help          this text\n"
    "  --version           the version of this program\n"
    "\n"
    "It stops on Ctrl-C, when its console is closed, after --count or --duration, or when a\n"
    "line \"quit\" or the end of standard input is read (unless --ignore-stdin). A summary\n"
    "with the frames each way and those lost to a full queue goes to standard error.\n"
    "\n"
    "At most 8 clients hold the bus at once, each from its \"< open >\" on. The bridge reads a\n"
    "client's frames no faster than the bus takes them: while another port that reads is\n"
    "more than half full (or, with wire timing, the client's transmit queue is full) it\n"
    "reads nothing more from that client, so TCP slows a client that floods the bus.\n"
    "\n"
    "Examples:\n"
    "  kovrane-bridge --ignore-stdin --duration 60000\n"
    "  kovrane-bridge --listen 127.0.0.1:0 --rate 125\n"
    "  kovrane-bridge --idle-limit 600000 --handshake-timeout 2000\n"
    "  kovrane-bridge --listen 192.168.10.5:29536 --allow-remote\n"
    "  python3 -c \"import can; bus = can.Bus(interface='socketcand', host='127.0.0.1',\n"
    "      port=29536, channel='kovrane'); print(bus.recv(5))\"\n"
    "  python3 -m can.logger -i socketcand -c kovrane --host=127.0.0.1 --port=29536 -f bus.log\n";

struct BridgeOptions {
    const char* listen = "127.0.0.1:29536";
    bool allowRemote = false;
    std::uint32_t rate = 0;
    bridge::Framing framing = bridge::Framing::Separated;
    std::uint32_t handshakeMs = kDefaultHandshakeMs;
    std::uint32_t idleMs = 0;
    StopOptions stop;
};

ToolStart ParseOptions(int argc, char** argv, BridgeOptions& options)
{
    const ToolCommand command{"kovrane-bridge", kUsage, &options.stop};
    return ParseToolOptions(argc, argv, command, [&](std::string_view arg, int& i) {
        if (arg == "--listen") {
            return Took(TakeTextOption(argc, argv, i, options.listen));
        }
        if (arg == "--bus") {
            return Took(TakeBusOption(argc, argv, i));
        }
        if (arg == "--allow-remote") {
            options.allowRemote = true;
            return OptionResult::taken;
        }
        if (arg == "--rate") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 1000, options.rate));
        }
        if (arg == "--handshake-timeout") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 3600000, options.handshakeMs));
        }
        if (arg == "--idle-limit") {
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 86400000, options.idleMs));
        }
        if (arg == "--framing") {
            const char* mode = nullptr;
            if (!TakeTextOption(argc, argv, i, mode)) {
                return OptionResult::failed;
            }
            if (std::string_view(mode) == "separated") {
                options.framing = bridge::Framing::Separated;
            } else if (std::string_view(mode) == "standard") {
                options.framing = bridge::Framing::Standard;
            } else {
                std::fprintf(stderr, "error: --framing takes separated or standard, not %s\n", mode);
                return OptionResult::failed;
            }
            return OptionResult::taken;
        }
        return OptionResult::notMine;
    });
}

// "ADDR:PORT" with a dotted IPv4 address.
bool ParseListen(const char* text, sockaddr_in& address)
{
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon == text || colon[1] == '\0') {
        return false;
    }
    std::array<char, 64> host{};
    const std::size_t hostLength = static_cast<std::size_t>(colon - text);
    if (hostLength >= host.size()) {
        return false;
    }
    std::memcpy(host.data(), text, hostLength);
    std::uint32_t port = 0;
    if (ParseNumber(colon + 1, NumberBase::Decimal, 65535, port) != NumberParse::Ok) {
        return false;
    }
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    return inet_pton(AF_INET, host.data(), &address.sin_addr) == 1;
}

struct Totals {
    std::uint32_t clients = 0;
    bridge::SessionCounts counts{};
    void Add(const bridge::SessionCounts& session)
    {
        counts.toClient += session.toClient;
        counts.fromClient += session.fromClient;
        counts.errors += session.errors;
        counts.overruns += session.overruns;
        counts.refused += session.refused;
        counts.timedOut += session.timedOut;
        counts.heldBack += session.heldBack;
    }
};

class Listener {
public:
    ~Listener()
    {
        if (socket_ != INVALID_SOCKET) {
            closesocket(socket_);
        }
    }
    bool Open(const sockaddr_in& address)
    {
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_ == INVALID_SOCKET) {
            return false;
        }
        BOOL exclusive = TRUE;
        setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive);
        return bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               listen(socket_, SOMAXCONN) == 0;
    }
    std::uint16_t Port() const
    {
        sockaddr_in bound{};
        int length = sizeof bound;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
        return ntohs(bound.sin_port);
    }
    // A new connection within the wait, or INVALID_SOCKET.
    SOCKET Accept(std::uint32_t waitMs) const
    {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(socket_, &ready);
        timeval wait{0, static_cast<long>(waitMs * 1000)};
        if (select(0, &ready, nullptr, nullptr, &wait) != 1) {
            return INVALID_SOCKET;
        }
        return accept(socket_, nullptr, nullptr);
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

bool IsLoopback(const sockaddr_in& address)
{
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// busName: the bus's name as the hub names it, the one channel that clients open.
int Serve(const BridgeOptions& options, const sockaddr_in& address, const BusNameText& busName)
{
    bridge::ClientSlots slots(kMaxClients);
    const bridge::BridgeSettings settings{busName.data(), options.rate, options.framing, options.handshakeMs,
                                          options.idleMs, &slots};
    Listener listener;
    if (!listener.Open(address)) {
        std::fprintf(stderr, "error: cannot listen on %s (%d)\n", options.listen, WSAGetLastError());
        return 1;
    }
    // The hub is attached before the first client, so that a bus problem shows at once.
    const int probe = AttachToBus("kovrane-bridge");
    if (probe < 0) {
        return 1;
    }
    simhub_port_close(probe);

    char host[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address.sin_addr, host, sizeof host);
    const unsigned port = listener.Port();
    std::printf("kovrane-bridge: listening on %s:%u, channel '%s'\n", host, port, busName.data());
    // Who may connect, as plainly as the address allows.
    if (IsLoopback(address)) {
        std::printf("kovrane-bridge: accepting connections from this computer only\n");
    } else if (address.sin_addr.s_addr == htonl(INADDR_ANY)) {
        std::printf("kovrane-bridge: accepting connections from any host that can reach port %u of any address "
                    "of this computer, without authentication\n",
                    port);
    } else {
        std::printf("kovrane-bridge: accepting connections from any host that can reach %s:%u, without "
                    "authentication\n",
                    host, port);
    }
    std::fflush(stdout);

    InstallStopRequest(options.stop.watchInput);
    std::array<std::unique_ptr<bridge::ClientSession>, kMaxConnections> sessions{};
    std::array<std::uint64_t, kMaxConnections> acceptedAs{}; // the order of the connections
    std::uint64_t accepted = 0;
    Totals totals;
    std::uint32_t bridgedBefore = 0; // by sessions that have ended
    // Sessions whose client has gone give their slot and bus port back.
    const auto reapFinished = [&] {
        for (auto& session : sessions) {
            if (session != nullptr && session->Finished()) {
                const bridge::SessionCounts counts = session->Join();
                totals.Add(counts);
                bridgedBefore += counts.toClient + counts.fromClient;
                session.reset();
            }
        }
    };
    const ULONGLONG start = GetTickCount64();
    while (!StopRequested()) {
        if (options.stop.durationMs != 0 && GetTickCount64() - start >= options.stop.durationMs) {
            RequestStop("duration elapsed");
            break;
        }
        const SOCKET client = listener.Accept(kPollMs);
        reapFinished();
        std::uint32_t bridged = bridgedBefore;
        for (const auto& session : sessions) {
            if (session != nullptr) {
                bridged += session->Bridged();
            }
        }
        if (client != INVALID_SOCKET) {
            BOOL noDelay = TRUE;
            setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
            // What a client that stops reading leaves unread stays bounded;
            // beyond it, its bus port overruns and counts.
            int sendBuffer = kClientSendBuffer;
            setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
            auto free = std::find(sessions.begin(), sessions.end(), nullptr);
            if (free == sessions.end()) {
                // A storm of connections that never open: the oldest of them
                // gives way, so that a client that completes its handshake
                // always gets in.
                std::size_t oldest = kMaxConnections;
                for (std::size_t i = 0; i < kMaxConnections; ++i) {
                    if (!sessions[i]->HoldsSlot() && (oldest == kMaxConnections || acceptedAs[i] < acceptedAs[oldest])) {
                        oldest = i;
                    }
                }
                if (oldest != kMaxConnections) {
                    sessions[oldest]->Stop();
                    totals.Add(sessions[oldest]->Join());
                    sessions[oldest].reset();
                    free = sessions.begin() + static_cast<std::ptrdiff_t>(oldest);
                }
            }
            if (free == sessions.end()) {
                closesocket(client);
            } else {
                *free = std::make_unique<bridge::ClientSession>(client, settings);
                acceptedAs[static_cast<std::size_t>(free - sessions.begin())] = ++accepted;
                (*free)->Start();
                ++totals.clients;
            }
        }
        if (options.stop.count != 0 && bridged >= options.stop.count) {
            RequestStop("count reached");
        }
    }
    for (auto& session : sessions) {
        if (session != nullptr) {
            session->Stop();
        }
    }
    for (auto& session : sessions) {
        if (session != nullptr) {
            totals.Add(session->Join());
            session.reset();
        }
    }
    const bridge::SessionCounts& counts = totals.counts;
    std::fprintf(stderr,
                 "kovrane-bridge: %u clients, %u frames to clients, %u frames from clients, %u lost to a full "
                 "queue, %u refused by a full transmit queue, %u errors answered, %u timed out, %u held back for the bus (%s)\n",
                 static_cast<unsigned>(totals.clients), static_cast<unsigned>(counts.toClient),
                 static_cast<unsigned>(counts.fromClient), static_cast<unsigned>(counts.overruns),
                 static_cast<unsigned>(counts.refused), static_cast<unsigned>(counts.errors),
                 static_cast<unsigned>(counts.timedOut), static_cast<unsigned>(counts.heldBack),
                 StopReason());
    StopCompleted();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    BridgeOptions options;
    const ToolStart parsed = ParseOptions(argc, argv, options);
    if (parsed != ToolStart::run) {
        return ExitStatusOf(parsed);
    }
    sockaddr_in address{};
    if (!ParseListen(options.listen, address)) {
        std::fprintf(stderr,
                     "error: --listen takes ADDR:PORT with an IPv4 address and a decimal port (0 to 65535), not %s\n",
                     options.listen);
        return 2;
    }
    BusNameText busName{};
    if (!CheckBusName(busName)) {
        return 2;
    }
    if (!IsLoopback(address) && !options.allowRemote) {
        std::fprintf(stderr,
                     "error: %s is not a loopback address, and the socketcand protocol has no authentication: every "
                     "host that reaches it could send on the simulated bus. Give --allow-remote to serve it all the "
                     "same (behind a firewall), or keep the bridge on 127.0.0.1 and reach it through an SSH tunnel\n",
                     options.listen);
        return 2;
    }
    WSADATA winsock{};
    if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) {
        std::fprintf(stderr, "error: the network library cannot be started\n");
        return 1;
    }
    const int result = Serve(options, address, busName);
    WSACleanup();
    return result;
}
