#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A throwaway folder that hands out a new file for every set of bytes written to it.
class ScratchDir : public QTemporaryDir
{
public:
    // Writes the bytes, exactly, to a new file in the folder and returns its path.
    QString write(const QByteArray& bytes)
    {
        const QString path = filePath(QStringLiteral("f%1.ini").arg(++m_count));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write test file %s", qPrintable(path));
        return path;
    }

private:
    int m_count = 0;
};
