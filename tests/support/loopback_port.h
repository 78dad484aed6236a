#pragma once
// Loopback ports for servers a test or benchmark starts.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// A loopback port nobody listens on: bound and held, so connections to it are refused and no
// other server (one binding any free port) takes it, until Release lets its user bind it.
class TReservedPort {
public:
    TReservedPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            Release();
            throw std::runtime_error("no free loopback port");
        }
        port_ = ntohs(address.sin_port);
    }
    TReservedPort(const TReservedPort&) = delete;
    TReservedPort& operator=(const TReservedPort&) = delete;
    ~TReservedPort() { Release(); }

    int Port() const { return port_; }
    void Release()
    {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    int port_ = 0;
};

// A loopback port that was free a moment ago, for a program that binds it itself.
inline int FreeLoopbackPort()
{
    return TReservedPort().Port();
}
