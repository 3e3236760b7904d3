/*
 * Holds back log lines so that each database's start and end lines come out in list order,
 * whatever order the workers report in. Started and Done record a state and the end text;
 * ShowReady then releases whatever the head of the list allows.
 */
#include "EntityRunLog.h"

#include "EntityUpdate.h"

EntityRunLog::EntityRunLog(QStringList ADatabases)
    : FDatabases(std::move(ADatabases)), FStates(FDatabases.size(), State::Waiting),
      FEndLines(FDatabases.size())
{
}

QStringList EntityRunLog::Started(int AIndex)
{
    FStates[AIndex] = State::Running;
    return ShowReady();
}

QStringList EntityRunLog::Done(int AIndex, const EntityResult& AResult)
{
    const QString& database = FDatabases.at(AIndex);
    FStates[AIndex] = State::Done;
    FEndLines[AIndex] = AResult.Outcome == EntityOutcome::Succeeded
                            ? UpdateDatabaseEndLine(database)
                            : UpdateDatabaseErrorLine(database, AResult.Message);
    return ShowReady();
}

QStringList EntityRunLog::ShowReady()
{
    QStringList lines;
    // Example with databases A and B: B finishes first, so nothing is shown. When A starts, its
    // start line appears. When A finishes, A's end line, B's start line and B's end line follow
    // together.
    while (FHead < FDatabases.size() && FStates.at(FHead) != State::Waiting) {
        if (!FHeadStartShown) {
            lines << UpdateDatabaseStartLine(FDatabases.at(FHead));
            FHeadStartShown = true;
        }
        if (FStates.at(FHead) != State::Done)
            break;
        lines << FEndLines.at(FHead);
        // Cleared once shown, so finished databases do not keep their text in memory.
        FEndLines[FHead].clear();
        ++FHead;
        FHeadStartShown = false;
    }
    return lines;
}
