#pragma once

#include "EntityRun.h"

#include <QStringList>
#include <QVector>

// Turns a run's reports into the lines of its log, in the order of the database list: a
// database's lines come together, and only once every database before it has been shown. With
// one connection that is the order in which things happen.
class EntityRunLog
{
public:
    explicit EntityRunLog(QStringList ADatabases);

    // Each returns the lines that may be shown now (often none).
    QStringList Started(int AIndex);
    QStringList Done(int AIndex, const EntityResult& AResult);

private:
    enum class State : quint8
    {
        Waiting,
        Running,
        Done
    };
    QStringList ShowReady();

    QStringList FDatabases;
    QVector<State> FStates;
    QVector<QString> FEndLines;
    int FHead = 0;
    bool FHeadStartShown = false;
};
