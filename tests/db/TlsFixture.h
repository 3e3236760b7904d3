#pragma once

#include "OwnServer.h"
#include "TestSandbox.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <memory>

// Certificates made with openssl at test time, and a server of the test's own that offers TLS
// with whichever of them the test puts in place.
//
// In the folder: authorities "ca" and "otherca"; server certificates "server" (ca, for
// 127.0.0.1), "wrongname" (ca, for db.example.invalid only) and "foreign" (otherca, for
// 127.0.0.1); the client certificate "client" (ca). Each as NAME.pem with its key NAME-key.pem.
class TlsFixture
{
    // Before the server: removed only after the server that reads it is gone.
    QTemporaryDir FFolder;

public:
    // Makes the certificates and starts the server; false (with Error set) when either failed.
    bool Start(const MySqlSandbox& AShared)
    {
        if (!FFolder.isValid())
            return fail(QStringLiteral("no temporary folder"));
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            return fail(QStringLiteral("openssl not installed (scripts/install-deps)"));
        if (!authority("ca", "Velmor prueba CA") || !authority("otherca", "Otra autoridad") ||
            !certificate("server", "ca", "127.0.0.1", "IP:127.0.0.1") ||
            !certificate("wrongname", "ca", "db.example.invalid", "DNS:db.example.invalid") ||
            !certificate("foreign", "otherca", "127.0.0.1", "IP:127.0.0.1") ||
            !certificate("client", "ca", "velmor", "DNS:velmor") || !copyAsLive("server"))
            return false;
        Server = std::make_unique<OwnServer>(AShared);
        if (!Server->Start({QStringLiteral("--ssl-ca=") + File("ca"),
                            QStringLiteral("--ssl-cert=") + File("live"),
                            QStringLiteral("--ssl-key=") + Key("live")}))
            return fail(QStringLiteral("the TLS server did not start"));
        return true;
    }

    // The server presents certificate ANAME to the connections opened from now on.
    bool Present(const QString& AName)
    {
        if (!copyAsLive(AName))
            return false;
        FixtureConnection sql(Server->Sandbox);
        return sql.exec({QStringLiteral("FLUSH SSL")});
    }

    QString Folder() const { return FFolder.path(); }
    QString File(const QString& AName) const { return FFolder.filePath(AName + ".pem"); }
    QString Key(const QString& AName) const { return FFolder.filePath(AName + "-key.pem"); }

    std::unique_ptr<OwnServer> Server;
    QString Error;

private:
    bool fail(const QString& AWhy)
    {
        Error = AWhy;
        return false;
    }

    bool openssl(const QStringList& AArguments)
    {
        QProcess run;
        run.setWorkingDirectory(FFolder.path());
        run.start(QStringLiteral("openssl"), AArguments);
        if (run.waitForFinished(60000) && run.exitStatus() == QProcess::NormalExit &&
            run.exitCode() == 0)
            return true;
        return fail(
            QStringLiteral("openssl %1: %2")
                .arg(AArguments.join(' '), QString::fromLocal8Bit(run.readAllStandardError())));
    }

    bool authority(const QString& AName, const QString& ACommonName)
    {
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-keyout",
                        Key(AName), "-out", File(AName), "-subj", "/CN=" + ACommonName});
    }

    // A certificate for ACommonName with the subject alternative name ASan, signed by AAuthority.
    bool certificate(const QString& AName, const QString& AAuthority, const QString& ACommonName,
                     const QString& ASan)
    {
        const QString request = FFolder.filePath(AName + ".csr");
        const QString extensions = FFolder.filePath(AName + ".ext");
        QFile ext(extensions);
        if (!ext.open(QIODevice::WriteOnly) ||
            ext.write("subjectAltName=" + ASan.toUtf8() + "\n") < 0)
            return fail(QStringLiteral("cannot write ") + extensions);
        ext.close();
        return openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", Key(AName), "-out",
                        request, "-subj", "/CN=" + ACommonName}) &&
               openssl({"x509", "-req", "-in", request, "-CA", File(AAuthority), "-CAkey",
                        Key(AAuthority), "-CAcreateserial", "-days", "2", "-out", File(AName),
                        "-extfile", extensions});
    }

    bool copyAsLive(const QString& AName)
    {
        for (const auto& [from, to] :
             {std::pair{File(AName), File("live")}, std::pair{Key(AName), Key("live")}}) {
            QFile::remove(to);
            if (!QFile::copy(from, to))
                return fail(QStringLiteral("cannot copy ") + from);
        }
        return true;
    }
};
