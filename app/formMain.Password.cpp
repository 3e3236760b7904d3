// Tab "Password Encrypt": the scrambled form of a password, as configuration files store it.
#include "formMain.h"

#include "Orv.Encrypt.h"
#include "PasswordKinds.h"

#include <QComboBox>
#include <QLineEdit>

void TfrmInstallMain::Button1Click(QObject* /*Sender*/)
{
    // The kind is the entry position of cboPassType; its texts are never read.
    const int kind = cboPassType->currentIndex();
    if (kind < 0 || kind >= PasswordKindCount)
        return;
    ediPasswordEncrpt->setText(ScrambleText(ediPassword->text(), PasswordKinds[kind].KeyIndex));
}
