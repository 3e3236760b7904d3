#include "SqlStatements.h"

QString SqlBlockSplit::Text(const QString& ABlock, int AIndex) const
{
    const SqlStatement& s = Statements.at(AIndex);
    return ABlock.mid(s.Offset, s.Length);
}

SqlBlockSplit SplitSqlBlock(const QString&)
{
    return {};
}

int ResumeStatement(const SqlBlockSplit&, int AFailed, bool)
{
    return AFailed;
}
