// Local stand-in for the ERP's REST API: the token, ping and e-mail services the console calls.
// Usage: velmor-rest-standin [--port N]   (0, the default, picks a free port)
// The first line on standard output is "listening on 127.0.0.1:PORT"; every accepted mail adds
// one line "MAIL {...}". Ctrl-C or SIGTERM ends it (their default action; nothing to clean up).

#include "RawHttpServer.h"
#include "StandInApi.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

void printLine(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Unknown";
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the ERP's REST API"));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    parser.addOption(portOption);
    parser.process(app);
    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    StandInApi api(printLine);
    RawHttpServer server([&api](const RawHttpRequest& request) -> std::optional<QByteArray> {
        const qsizetype query = request.target.indexOf('?');
        const QByteArray path = query < 0 ? request.target : request.target.first(query);
        const StandInApi::Reply reply = api.handle(request.method, QString::fromUtf8(path),
                                                   request.header("Authorization"), request.body);
        return RawHttpServer::response(reply.status, reasonPhrase(reply.status), "application/json",
                                       reply.json);
    });
    const quint16 actual = server.listen(static_cast<quint16>(port));
    if (actual == 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    printLine("listening on 127.0.0.1:" + QByteArray::number(actual));
    return app.exec();
}
