#pragma once

#include <QHostAddress>
#include <QString>

// Where and how the page is served, read once at start from VELM.INI
// [MAREND] WEB_PORT (1..65535; absent, empty or 0: off), WEB_ADDRESS
// (empty or "localhost": 127.0.0.1; else a literal IPv4/IPv6 address) and
// WEB_MAX_CLIENTS (pages at once, default 32), and from the per-user
// settings [Web] CERT and KEY (PEM files; both set: HTTPS and WSS).
namespace web {

constexpr int DefaultMaxClients = 32;

struct WebSettings
{
    bool enabled = false;
    QHostAddress address;
    quint16 port = 0;
    int maxClients = DefaultMaxClients;
    QString certFile;
    QString keyFile;
    QString error;   // why a value was refused (the page then stays off)
};

WebSettings webSettings(const QString &portText, const QString &addressText, const QString &maxClientsText,
                        const QString &certFile, const QString &keyFile);

// Whether the page may be served with these settings: beyond the loopback
// only with an operator password. refusal says why not; warning is the one
// line for a page served beyond the loopback without TLS.
struct ServingDecision
{
    bool serve = false;
    QString refusal;
    QString warning;
};
ServingDecision servingDecision(const WebSettings &settings, bool operatorPasswordSet);

bool isLoopback(const QHostAddress &address);

} // namespace web
