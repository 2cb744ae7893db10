// kovrane-bridge: serves the simulated CAN bus to socketcand clients over TCP
// (raw mode), so that python-can and other CAN tools reach the simulated
// devices. The bridge holds one port on the bus for all its clients and
// passes frames between them itself (client_hub); connections in their
// handshake are served by the accepting thread (handshake), clients in raw
// mode by threads of their own (client_session).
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
#include "sim/bridge/client_hub.h"
#include "sim/bridge/client_session.h"
#include "sim/bridge/handshake.h"
#include "toolkit/stop_request.h"
#include "toolkit/tool_options.h"
#include "sim/hub/simhub.h"

namespace {

// Longest wait in one turn of Serve's loop. Stop requests, --duration, --count and finished
// sessions are looked at only between waits, so on a quiet bridge each may be noticed about 20 ms
// late.
constexpr std::uint32_t kPollMs = 20;
constexpr int kClientSendBuffer = 64 * 1024;
// The usage text repeats this value as plain digits, as it does the default address and the limit
// on waiting connections, so a change here needs the same change there.
constexpr std::uint32_t kDefaultHandshakeMs = 5000;

const char kUsage[] =
    "Usage: kovrane-bridge [OPTION...]\n"
    "Serves the simulated CAN bus (the bus named by --bus or KOVRANE_SIM_BUS) to socketcand\n"
    "clients over TCP, in the protocol's raw mode: python-can (interface \"socketcand\")\n"
    "and other CAN tools then send and receive the simulated devices' frames. A client\n"
    "opens the bus by its name (default \"kovrane\"). The bridge holds one port on the bus\n"
    "for all its clients and passes each client's frames to the others itself.\n"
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
    "Up to 64 clients are in raw mode at once, and up to 1024 connections wait in their\n"
    "handshake (the oldest gives way to a newer one). The bridge reads a client's frames no\n"
    "faster than the others take them: while another client that reads has no room for\n"
    "them in its queue (32768 frames), or a port of the bus that reads is more than half\n"
    "full (with wire timing: while the bridge's transmit queue is full), it reads nothing\n"
    "more from that client, so TCP slows a client that floods. A client that pauses up to\n"
    "3 s loses nothing; one whose full queue has not gone down for 5 s holds nobody back\n"
    "any more and loses its own frames, counted.\n"
    "\n"
    "Examples:\n"
    "  kovrane-bridge --ignore-stdin --duration 60000\n"
    "  kovrane-bridge --listen 127.0.0.1:0 --rate 125\n"
    "  kovrane-bridge --idle-limit 600000 --handshake-timeout 2000\n"
    "  kovrane-bridge --listen 192.168.10.5:29536 --allow-remote\n"
    "  python3 -c \"import can; bus = can.Bus(interface='socketcand', host='127.0.0.1',\n"
    "      port=29536, channel='kovrane'); print(bus.recv(5))\"\n"
    "  python3 -m can.logger -i socketcand -c kovrane --host=127.0.0.1 --port=29536 -f bus.log\n";

// Each initial value is the default that stays when its option is absent. The address stays text
// until main parses it, so error messages can show it as it was given. The bus name has no field:
// main gets it from CheckBusName.
struct BridgeOptions {
    const char* listen = "127.0.0.1:29536";
    bool allowRemote = false;
    std::uint32_t rate = 0;
    bridge::Framing framing = bridge::Framing::Separated;
    std::uint32_t handshakeMs = kDefaultHandshakeMs;
    std::uint32_t idleMs = 0;
    // Filled in through the pointer that ParseOptions puts in ToolCommand; Serve then reads the
    // duration, the count and whether to watch standard input.
    StopOptions stop;
};

ToolStart ParseOptions(int argc, char** argv, BridgeOptions& options)
{
    const ToolCommand command{"kovrane-bridge", kUsage, &options.stop};
    // Called with one argument at a time. The index comes by reference because an option such as
    // --rate is followed by its value in a second argument.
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
            // The upper limit is one day: 24 * 60 * 60 * 1000 = 86400000 ms, well within 32 bits.
            // Zero is accepted and means no limit.
            return Took(TakeNumberOption(argc, argv, i, NumberBase::Decimal, 0, 86400000, options.idleMs));
        }
        if (arg == "--framing") {
            // Still null if the option's value cannot be taken, so the failed return has to come
            // before the comparisons: a string_view must not be built from a null pointer.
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
        // Options the bridge shares with other tools, such as --count, --duration and
        // --ignore-stdin, end up here and are left to ParseToolOptions.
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
    // At most 63 characters are copied into the 64 zeroed ones, so the host is still terminated
    // for inet_pton.
    if (hostLength >= host.size()) {
        return false;
    }
    std::memcpy(host.data(), text, hostLength);
    std::uint32_t port = 0;
    // The limit of 65535 makes the later cast to u_short lossless. Port 0 passes too, and the
    // system then picks a free port at bind.
    if (ParseNumber(colon + 1, NumberBase::Decimal, 65535, port) != NumberParse::Ok) {
        return false;
    }
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    // inet_pton answers 0 for malformed text and -1 for an error, so only 1 counts as success. The
    // address already holds the family and port by then; callers may use it only after true.
    return inet_pton(AF_INET, host.data(), &address.sin_addr) == 1;
}

// Every accepted connection counts as a client here, even one that never reaches raw mode. The
// other counts arrive when a session is joined, and from the handshakes at the end.
struct Totals {
    std::uint32_t clients = 0;
    bridge::SessionCounts counts{};
};

// Owns the listening socket and closes it at the end of its scope, also when Open fails after
// creating it. Open is meant to be called once per object.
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
        // Has to be set before bind to take effect. It keeps another socket from binding the same
        // address and port, even one that asks for address reuse.
        setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                   sizeof exclusive);
        u_long nonBlocking = 1;
        // The steps run in this order and stop at the first that fails, so the error code Serve
        // prints belongs to that step. Without the non-blocking mode, Serve's accept loop would
        // hang after the last waiting connection.
        return bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               listen(socket_, SOMAXCONN) == 0 && ioctlsocket(socket_, FIONBIO, &nonBlocking) == 0;
    }
    std::uint16_t Port() const
    {
        // Asks the system rather than the options, because with port 0 the real port is known only
        // after bind.
        sockaddr_in bound{};
        int length = sizeof bound;
        getsockname(socket_, reinterpret_cast<sockaddr*>(&bound), &length);
        return ntohs(bound.sin_port);
    }
    SOCKET Socket() const { return socket_; }
    // A connection that waits to be accepted, or INVALID_SOCKET: the
    // listener does not block.
    SOCKET Accept() const { return accept(socket_, nullptr, nullptr); }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

bool IsLoopback(const sockaddr_in& address)
{
    return (ntohl(address.sin_addr.s_addr) >> 24) == 127;
}

// A new connection: no delay for small writes, a bounded send buffer (what a
// client that stops reading leaves unread stays in its queue, counted), and
// no call on it ever blocks.
void SetUpConnection(SOCKET client)
{
    // Replies are short; with the delay on, TCP could hold one back until the data sent before it
    // is acknowledged.
    BOOL noDelay = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    int sendBuffer = kClientSendBuffer;
    setsockopt(client, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&sendBuffer), sizeof sendBuffer);
    // One thread serves all the handshakes, so a single blocking recv or send would stall every
    // other connection. Handshakes::ReadFrom relies on this mode when it takes WSAEWOULDBLOCK as
    // nothing to read yet.
    u_long nonBlocking = 1;
    ioctlsocket(client, FIONBIO, &nonBlocking);
}

// busName: the bus's name as the hub names it, the one channel that clients open.
int Serve(const BridgeOptions& options, const sockaddr_in& address, const BusNameText& busName)
{
    // The channel is a view of busName, not a copy, so busName must outlive the handshakes and the
    // sessions. It does: it belongs to main, which waits for this function.
    const bridge::BridgeSettings settings{busName.data(), options.rate, options.framing, options.handshakeMs,
                                          options.idleMs};
    Listener listener;
    if (!listener.Open(address)) {
        std::fprintf(stderr, "error: cannot listen on %s (%d)\n", options.listen, WSAGetLastError());
        return 1;
    }
    // The bridge's one port on the bus, for all its clients.
    bridge::ClientHub hub;
    if (!hub.Open(options.rate)) { // told why on standard error
        return 1;
    }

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
    // Standard output is buffered when it goes to a pipe; the flush lets a program that started
    // the bridge with port 0 read the chosen port at once.
    std::fflush(stdout);

    InstallStopRequest(options.stop.watchInput);
    // Keeps a reference to the hub, so it must be declared after it: locals are destroyed in
    // reverse order.
    bridge::Handshakes handshakes(settings, hub);
    // A null entry is a free one. Sessions stay in their entry from Start until they are joined.
    std::array<std::unique_ptr<bridge::ClientSession>, bridge::ClientHub::kMaxRawClients> sessions{};
    std::unique_ptr<bridge::ClientSession> starting; // in raw mode, waiting for a session entry
    Totals totals;
    // Keeps the total from falling when a session is reaped: one that wrote 30 frames and sent 12
    // leaves 42 here after its entry is emptied.
    std::uint32_t bridgedBefore = 0; // by sessions that have ended
    // Sessions whose client has gone are joined: their threads have ended.
    const auto reapFinished = [&] {
        for (auto& session : sessions) {
            // Join waits for both threads, so it is called only once the session says it has
            // finished; otherwise one live client would hold up this loop and with it every
            // handshake.
            if (session != nullptr && session->Finished()) {
                const bridge::SessionCounts counts = session->Join();
                totals.counts.Add(counts);
                bridgedBefore += counts.toClient + counts.fromClient;
                session.reset();
            }
        }
    };
    const ULONGLONG start = GetTickCount64();
    while (!StopRequested()) {
        // Zero means no limit. The 64-bit tick count does not wrap in practice, so the subtraction
        // is enough.
        if (options.stop.durationMs != 0 && GetTickCount64() - start >= options.stop.durationMs) {
            RequestStop("duration elapsed");
            break;
        }
        // The loop's only wait. It also answers the pending connections, and returns true when the
        // listener has a connection to accept.
        if (handshakes.Serve(listener.Socket(), kPollMs)) {
            for (SOCKET client = listener.Accept(); client != INVALID_SOCKET; client = listener.Accept()) {
                // Comes before Add, which sends the greeting straight away and needs the socket
                // non-blocking by then.
                SetUpConnection(client);
                // Handshakes owns the socket from here and may already have closed it if the
                // greeting failed, so it must not be used afterwards.
                handshakes.Add(client);
                ++totals.clients;
            }
        }
        // Done before the search for a free entry, so that an entry emptied in this turn can be
        // filled in the same turn.
        reapFinished();
        // A session that entered raw mode has a place in the hub; its entry
        // here may still be held by one that has left the hub and not yet
        // ended: it starts as soon as that one is reaped.
        if (starting == nullptr) {
            // While a session waits in starting, the next one stays inside Handshakes, which then
            // reads from no pending connection until it is taken. At most two sessions can
            // therefore wait for an entry.
            starting = handshakes.TakeReady();
        }
        if (starting != nullptr) {
            // With no free entry, the session stays in starting and the search is repeated next
            // turn. Moving it out leaves starting null, which allows the next one to be taken.
            auto free = std::find(sessions.begin(), sessions.end(), nullptr);
            if (free != sessions.end()) {
                *free = std::move(starting);
                (*free)->Start();
            }
        }
        std::uint32_t bridged = bridgedBefore;
        for (const auto& session : sessions) {
            if (session != nullptr) {
                bridged += session->Bridged();
            }
        }
        // Checked once a turn, so the bridge may pass N: with a count of 1000, a total of 990 in
        // one turn and 1040 in the next stops it at 1040.
        if (options.stop.count != 0 && bridged >= options.stop.count) {
            RequestStop("count reached");
        }
    }
    // All sessions are told to stop before any is joined, so their threads wind down side by side
    // and the waits do not add up.
    for (auto& session : sessions) {
        if (session != nullptr) {
            session->Stop();
        }
    }
    for (auto& session : sessions) {
        if (session != nullptr) {
            totals.counts.Add(session->Join());
            session.reset();
        }
    }
    // Follows the joins because session threads use the hub until they end.
    hub.Close();
    totals.counts.Add(handshakes.Counts());
    bridge::SessionCounts& counts = totals.counts;
    // counts refers to totals.counts, so the hub's own figures are added to the sums of the
    // sessions and the handshakes, and the summary shows one number for both.
    counts.overruns += hub.PortOverruns();
    counts.heldBack += hub.HeldBack();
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

// Returns 2 for an unusable address or bus name, 1 when the network, the listener or the hub
// cannot be started, and 0 after a requested stop. The arguments are checked before WSAStartup, so
// those early returns have nothing to clean up.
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
    // The listener and the handshakes are locals of Serve, so their sockets are closed by the time
    // it returns, before WSACleanup ends the use of the library.
    const int result = Serve(options, address, busName);
    WSACleanup();
    return result;
}
