#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// A blocking client of the control port, as a logger or decoder runs it.
class PortClient
{
public:
    ~PortClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connectTo(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    // Sends one line and returns the reply line, without its line end.
    QByteArray ask(const QByteArray &line)
    {
        if (::send(m_fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) != line.size())
            return {};
        QByteArray reply;
        char c = 0;
        while (::recv(m_fd, &c, 1, 0) == 1) {
            if (c == '\n')
                return reply;
            reply += c;
        }
        return {};
    }

private:
    int m_fd = -1;
};
