// The request bodies: every inserted value escaped as JSON string content, everything else of the
// templates byte for byte. Each body must parse as strict JSON and give back every value as sent.
#include "RestBodies.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// Member names in the order the email body must hold them; index i names the field at index i of
// the pointer array in emailBodyEscapesEveryField.
const QStringList EmailMembers = {"From",        "ReplayTo", "ToMultiple", "CcMultiple",
                                  "BccMultiple", "Subject",  "Body"};
// Names of TokenRequestBody's six arguments in order, index i naming argument i; InOrder checks
// that the body keeps this order.
const QStringList TokenMembers = {"TokenType", "MasterPIN", "User",
                                  "Password",  "EntityId",  "CompanyId"};

// Values that end a string early, add a member or are no valid JSON when inserted raw.
void AddHostileRows()
{
    QTest::newRow("double quote") << QStringLiteral("a\"b@example.com");
    // Inserted raw, this value would close its string and add a BccMultiple member, so the parsed
    // object would no longer give back the value as sent.
    QTest::newRow("member injection")
        << QStringLiteral(R"(y@example.org","BccMultiple":"evil@evil.example)");
    // A raw string: inserted unescaped, the backslash pairs would be read as JSON escapes for tab
    // and line feed, changing the value.
    QTest::newRow("backslash") << QStringLiteral(R"(C:\temp\n)");
    QTest::newRow("line break") << QStringLiteral("line one\r\nline two");
    // The literal is split so that \x01 and \x1f stop before the hex digits c and d; joined, \x01c
    // would be read as one character, 0x1c.
    QTest::newRow("control characters") << QStringLiteral("a\tb\x01"
                                                          "c\x1f"
                                                          "d\bE\f");
    // The value starts with a NUL, which has to leave as an escape, since a raw one fails
    // StrictObject's control check.
    QTest::newRow("NUL") << QString(QChar(0)) + QStringLiteral("x");
    // Holds a character outside the Basic Multilingual Plane, two UTF-16 units in QString, which
    // has to come back whole.
    QTest::newRow("non-ASCII") << QStringLiteral("ñandú € 🦤");
}

// Qt's reader also takes raw control characters in strings; JSON allows none there, and the
// templates have none elsewhere.
QJsonObject StrictObject(const QString& body)
{
    // Any code unit below 0x20 gives an empty object, which callers take as failure through their
    // isEmpty or size checks.
    for (const QChar c : body) {
        if (c.unicode() < 0x20) {
            qWarning("raw control character in: %s", qPrintable(body));
            return {};
        }
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8(), &error);
    // A parse failure only warns: object() of a non-object document is empty, so the caller's own
    // checks fail instead.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        qWarning("not JSON (%s): %s", qPrintable(error.errorString()), qPrintable(body));
    return document.object();
}

// The members appear in this order in the text.
bool InOrder(const QString& body, const QStringList& members)
{
    // Searches for the quoted name followed by a colon and takes its first occurrence; a missing
    // member gives -1, which is never above last. With positions 1, 20 and 9, the third fails
    // since 9 <= 20.
    qsizetype last = -1;
    for (const QString& name : members) {
        const qsizetype at = body.indexOf(u'"' + name + QStringLiteral("\":"));
        if (at <= last)
            return false;
        last = at;
    }
    return true;
}

} // namespace

// Each escaping test puts one hostile value into one field at a time and gives the others distinct
// placeholders v0, v1 and so on, so a value that leaks into a neighbour shows in the comparisons.
class TestRestBodies : public QObject
{
    Q_OBJECT

private slots:
    void stringContent_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("content");
        QTest::newRow("plain") << "erp@example.com"
                               << "erp@example.com";
        // Quote and backslash each take a backslash before them.
        QTest::newRow("quote") << "a\"b"
                               << "a\\\"b";
        QTest::newRow("backslash") << R"(a\b)"
                                   << R"(a\\b)";
        QTest::newRow("line break") << "x\r\n"
                                    << R"(x\r\n)";
        QTest::newRow("tab and control") << QStringLiteral("\t\x01") << R"(\t\u0001)";
        // Non-ASCII characters and the slash are left as they are; JSON does not require escaping
        // them.
        QTest::newRow("non-ASCII as it stands")
            << QStringLiteral("ñ€🦤") << QStringLiteral("ñ€🦤");
        QTest::newRow("slash as it stands") << "a/b"
                                            << "a/b";
        QTest::newRow("empty") << ""
                               << "";
    }

    void stringContent()
    {
        QFETCH(QString, value);
        QFETCH(QString, content);
        QCOMPARE(JsonStringContent(value), content);
    }

    void emailBodyOfPlainValuesIsTheTemplate()
    {
        TOrvEmailSendParams params;
        params.Send_From_email = QStringLiteral("erp@example.com");
        params.Send_To_email = QStringLiteral("admin@example.com");
        params.Send_Subject = QStringLiteral("VelmorERP - Email de prueba desde instalador");
        params.Send_Body = QStringLiteral("VelmorERP - Email de prueba\r\n");
        // The exact template: no blanks after colons or commas, FileAttachments as an empty array
        // last, and the body's CR LF written as the escapes \r\n.
        QCOMPARE(EmailRequestBody(params),
                 QStringLiteral(R"({"From":"erp@example.com","ReplayTo":"","ToMultiple":)"
                                R"("admin@example.com","CcMultiple":"","BccMultiple":"","Subject":)"
                                R"("VelmorERP - Email de prueba desde instalador","Body":)"
                                R"("VelmorERP - Email de prueba\r\n","FileAttachments":[]})"));
    }

    void emailBodyEscapesEveryField_data()
    {
        QTest::addColumn<QString>("value");
        AddHostileRows();
    }

    void emailBodyEscapesEveryField()
    {
        QFETCH(QString, value);
        for (int field = 0; field < EmailMembers.size(); ++field) {
            TOrvEmailSendParams params;
            // Same order as EmailMembers, so fields[i] is the member named EmailMembers[i].
            QString* fields[] = {&params.Send_From_email, &params.Send_ReplayTo,
                                 &params.Send_To_email,   &params.Send_To_Cc,
                                 &params.Send_To_Bcc,     &params.Send_Subject,
                                 &params.Send_Body};
            for (int i = 0; i < EmailMembers.size(); ++i)
                *fields[i] = QStringLiteral("v%1").arg(i);
            *fields[field] = value;

            const QString body = EmailRequestBody(params);
            const QJsonObject mail = StrictObject(body);
            QVERIFY2(!mail.isEmpty(), qPrintable(EmailMembers[field]));
            // Plus one for FileAttachments; an injected or split member would change the count.
            QCOMPARE(mail.size(), EmailMembers.size() + 1);
            for (int i = 0; i < EmailMembers.size(); ++i)
                QCOMPARE(mail.value(EmailMembers[i]).toString(), *fields[i]);
            QCOMPARE(mail.value(u"FileAttachments"), QJsonValue(QJsonArray()));
            QVERIFY2(InOrder(body, EmailMembers + QStringList{"FileAttachments"}),
                     qPrintable(body));
        }
    }

    void tokenBodyOfPlainValuesIsTheTemplate()
    {
        // Unlike the email body, this template has a blank after each comma.
        QCOMPARE(TokenRequestBody("SystemBackEnd", "P1n#", "", "", "", ""),
                 QStringLiteral(R"({"TokenType":"SystemBackEnd", "MasterPIN":"P1n#", "User":"", )"
                                R"("Password":"", "EntityId":"", "CompanyId":""})"));
    }

    void tokenBodyEscapesEveryArgument_data()
    {
        QTest::addColumn<QString>("value");
        AddHostileRows();
    }

    void tokenBodyEscapesEveryArgument()
    {
        QFETCH(QString, value);
        for (int field = 0; field < TokenMembers.size(); ++field) {
            QStringList args;
            for (int i = 0; i < TokenMembers.size(); ++i)
                args << QStringLiteral("v%1").arg(i);
            args[field] = value;
            const QString body =
                TokenRequestBody(args[0], args[1], args[2], args[3], args[4], args[5]);
            const QJsonObject token = StrictObject(body);
            // Exactly six members: nothing the hostile value carries survives as a member of its
            // own.
            QCOMPARE(token.size(), TokenMembers.size());
            for (int i = 0; i < TokenMembers.size(); ++i)
                QCOMPARE(token.value(TokenMembers[i]).toString(), args[i]);
            QVERIFY2(InOrder(body, TokenMembers), qPrintable(body));
        }
    }
};

QTEST_GUILESS_MAIN(TestRestBodies)
#include "tst_rest_bodies.moc"
