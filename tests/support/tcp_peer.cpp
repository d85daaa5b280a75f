/*
 * Plays the remote side of a TCP call over loopback sockets, either as the listener or as the
 * caller. A listen followed by an accept, or one of the two connect calls, fills the one
 * connection descriptor that sending, receiving and closing then use. The listening descriptor is
 * kept apart, so the port stays open after a connection is closed and another call can be
 * accepted.
 */
#include "support/tcp_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

TcpPeer::~TcpPeer()
{
    close_connection();
    if (listen_fd >= 0) close(listen_fd);
}

bool TcpPeer::listen_any(int backlog)
{
    listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd < 0) return false;
    sockaddr_in a = loopback(0);
    if (bind(listen_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listen_fd, backlog) != 0) return false;
    socklen_t len = sizeof a;
    // Port 0 in the bind let the kernel choose, so the number has to be read back.
    getsockname(listen_fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return true;
}

bool TcpPeer::accept_within(int ms)
{
    pollfd p{listen_fd, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return false;
    fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    return fd >= 0;
}

bool TcpPeer::connect_to(int to_port)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(to_port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
    close_connection();
    return false;
}

void TcpPeer::connect_nowait(int to_port)
{
    fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(to_port);
    if (fd >= 0) connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

bool TcpPeer::send_all(const std::vector<uint8_t>& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool TcpPeer::receive_for(std::vector<uint8_t>* into, int ms)
{
    pollfd p{fd, POLLIN, 0};
    // Silence counts as still connected. Only this first wait is bounded by `ms`; the loop then
    // drains what is there.
    if (poll(&p, 1, ms) != 1) return true;
    uint8_t buf[8192];
    for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) return false;
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        into->insert(into->end(), buf, buf + n);
    }
}

void TcpPeer::close_connection(bool reset)
{
    if (fd < 0) return;
    if (reset) {
        // Lingering for zero seconds makes close drop unsent data and send RST.
        const linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    close(fd);
    fd = -1;
}

int free_tcp_port()
{
    TcpPeer p;
    return p.listen_any() ? p.port : 0;
}
