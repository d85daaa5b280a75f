#pragma once
// The far end of a modem call in tests: a TCP listener or client on 127.0.0.1, blocking with
// bounded waits. Every wait gives up after its bound and reports failure.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TcpPeer {
    int listen_fd = -1;
    int fd = -1;       // the connection
    int port = 0;      // the listener's port

    TcpPeer() = default;
    ~TcpPeer();
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    // Listens on 127.0.0.1 at a free port (backlog `backlog`); false on failure.
    bool listen_any(int backlog = 4);
    // Waits up to `ms` for a call and accepts it.
    bool accept_within(int ms);
    // Connects to 127.0.0.1:port; false when refused.
    bool connect_to(int port);
    // Starts a connection without waiting for it to be answered.
    void connect_nowait(int port);
    // Sends everything (blocking).
    bool send_all(const std::vector<uint8_t>& data);
    // Whatever arrives within `ms` (non-blocking reads appended to `into`); returns false when
    // the other side closed the connection.
    bool receive_for(std::vector<uint8_t>* into, int ms);
    // Closes the connection; `reset` sends a reset instead of an orderly close.
    void close_connection(bool reset = false);
};

// A port of 127.0.0.1 that nothing listens on (bound a moment and let go).
int free_tcp_port();
